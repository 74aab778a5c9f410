// Weigh-in rules on one athlete document; each returns a new document.
import { JE } from '../../engine/index.js';

// Typed weight -> kilograms, or 0 for "no weight" (empty, zero, not a number).
// A negative number is a slip of the keyboard, never a weight: it clears too,
// instead of putting the athlete into the lightest class.
export function parseKg(text) {
  const n = parseFloat(String(text == null ? '' : text).trim().replace(',', '.'));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function withWeight(a, text, settings) {
  const kg = parseKg(text);
  if (!kg) return { ...a, kg: null, cat: null, status: 'reg' };
  const cat = a.age ? JE.weightFor(settings, a.age, a.g, kg) : null;
  return { ...a, kg, cat: cat || null, status: cat ? 'ok' : 'reg' };
}

export function toggledOut(a) {
  if (a.status === 'out') return { ...a, status: a.cat ? 'ok' : 'reg' };
  return { ...a, status: 'out' };
}
