// Weigh-in rules on one athlete document; each returns a new document.
import { JE } from '../engine/index.js';

export const KG_MIN = 10;
export const KG_MAX = 250;

// Whether the athlete has been weighed.
export const hasKg = a => a.kg != null && a.kg !== '';

// Typed weight -> {kg} (0: no weight, for an empty field or zero) or {error}
// with the message for the scales. Only a whole number of kilograms with an
// optional fraction is a weight: «12abc» or «-40» is a slip of the keyboard,
// and «695» is «69,5» with the comma missed; taking either would put the
// athlete into a wrong category without a word.
export function readKg(text) {
  const t = String(text == null ? '' : text).trim();
  if (!t) return { kg: 0 };
  if (!/^\d{1,3}([.,]\d{1,3})?$/.test(t)) return { error: 'Вес «' + t + '» не прочитан: введите число килограммов, например 44,5.' };
  const kg = parseFloat(t.replace(',', '.'));
  if (kg === 0) return { kg: 0 };
  if (kg < KG_MIN || kg > KG_MAX) return { error: 'Вес ' + t + ' кг вне пределов от ' + KG_MIN + ' до ' + KG_MAX + ' кг. Не пропущена ли запятая (например, 69,5)?' };
  return { kg };
}

// Kilograms of a typed weight; 0 for no weight and for text that is no weight.
export function parseKg(text) {
  const r = readKg(text);
  return r.error ? 0 : r.kg;
}

// The athlete with the typed weight; the athlete itself (nothing changed) when
// the text is no weight (see readKg).
export function withWeight(a, text, settings) {
  const r = readKg(text);
  if (r.error) return a;
  const kg = r.kg;
  if (!kg) return { ...a, kg: null, cat: null, status: 'reg' };
  const cat = a.age ? JE.weightFor(settings, a.age, a.g, kg) : null;
  return { ...a, kg, cat: cat || null, status: cat ? 'ok' : 'reg' };
}

export function toggledOut(a) {
  if (a.status === 'out') return { ...a, status: a.cat ? 'ok' : 'reg' };
  return { ...a, status: 'out' };
}
