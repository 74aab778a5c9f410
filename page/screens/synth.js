// Sound signals computed in plain JavaScript, with no audio API in sight: the
// synthesised end-signal presets sample by sample, and the oscillator plans of
// the gong, the fallback buzzer and the hold-limit beep. The player (sound.js)
// only hands these numbers to the browser's audio context, so everything that
// decides what the hall hears is testable here.

export const SOUND_DEFAULTS = Object.freeze({ type: 'gong', vol: 0.8, len: 4, data: '' });

// Preset key → name shown on the Tournament tab, in the order of the list.
export const PRESETS = Object.freeze([
  ['gong', 'Гонг'],
  ['klarnet', 'Кларнетовый гудок'],
  ['klarnet2', 'Кларнетовый гудок (ниже)'],
  ['kvinta', 'Гудок-квинта'],
  ['kristall', 'Кристальный'],
  ['custom', 'Свой звук из файла'],
]);
export const SYNTH_KEYS = Object.freeze(['klarnet', 'klarnet2', 'kvinta', 'kristall']);
export const PEAK = 0.85;
export const MAX_FILE = 300000;

export function presetName(key) {
  const p = PRESETS.find(x => x[0] === key);
  return p ? p[1] : '';
}

// Saved sound settings: defaults, overlaid by what is stored, overlaid by a change.
export function soundSettings(stored, change) {
  return Object.assign({}, SOUND_DEFAULTS, stored && typeof stored === 'object' ? stored : {}, change || {});
}

const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
const num = (x, dflt) => (typeof x === 'number' && isFinite(x) ? x : (x !== '' && x != null && isFinite(+x) ? +x : dflt));

// The volume and length the end signal actually uses.
export function signalVol(s) { return clamp(num(s && s.vol, SOUND_DEFAULTS.vol), 0, 1); }
export function signalLen(s) { return clamp(num(s && s.len, SOUND_DEFAULTS.len), 0.3, 5); }

// What the typed length field stores: 0.5–5 s, and 4 when empty or 0.
export function typedLen(text) {
  const v = num(String(text == null ? '' : text).replace(',', '.').trim(), 0);
  return v ? clamp(v, 0.5, 5) : 4;
}

// ---- sample buffers --------------------------------------------------------

export function fadeIn(buf, n) {
  const N = Math.max(1, Math.round(n));
  for (let s = 0; s < N && s < buf.length; s++) buf[s] *= s / N;
  return buf;
}

// The s-th sample from the end (the last one is s = 0) is multiplied by s / N.
export function fadeOut(buf, n) {
  const N = Math.max(1, Math.round(n));
  for (let s = 0; s < N && s < buf.length; s++) buf[buf.length - 1 - s] *= s / N;
  return buf;
}

export function normalise(buf, peak = PEAK) {
  let m = 0;
  for (let i = 0; i < buf.length; i++) { const a = Math.abs(buf[i]); if (a > m) m = a; }
  if (m > 0) { const k = peak / m; for (let i = 0; i < buf.length; i++) buf[i] *= k; }
  return buf;
}

// Sum of odd-harmonic partials, each harmonic h at A / h^1.3.
export function additive(partials, seconds, rate) {
  const n = Math.round(seconds * rate);
  const buf = new Float32Array(n);
  const terms = [];
  for (const p of partials) for (const h of p.h) terms.push([2 * Math.PI * p.f * h, p.a / Math.pow(h, 1.3)]);
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    let v = 0;
    for (const [w, a] of terms) v += a * Math.sin(w * t);
    buf[i] = v;
  }
  fadeIn(buf, 0.06 * rate);
  fadeOut(buf, 0.4 * rate);
  return buf;
}

// Second-order low-pass (the standard audio biquad), direct form I, in place.
export function lowpass(buf, rate, f0, q) {
  const w0 = 2 * Math.PI * f0 / rate, cw = Math.cos(w0), alpha = Math.sin(w0) / (2 * q);
  const a0 = 1 + alpha;
  const b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = b0, a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
  let x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (let i = 0; i < buf.length; i++) {
    const x = buf[i];
    const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    buf[i] = y;
  }
  return buf;
}

// y[n] = x[n] + g · y[n − D]
export function comb(x, delay, gain) {
  const y = new Float32Array(x.length);
  for (let i = 0; i < x.length; i++) y[i] = x[i] + (i >= delay ? gain * y[i - delay] : 0);
  return y;
}

function kvinta(rate) {
  const n = Math.round(1.6 * rate);
  const buf = new Float32Array(n);
  const frac = x => x - Math.floor(x);
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    buf[i] = (2 * frac(196 * t) - 1) + 0.5 * (2 * frac(294 * t) - 1);
  }
  lowpass(buf, rate, 1000, Math.SQRT1_2);
  fadeIn(buf, 0.04 * rate);
  fadeOut(buf, 0.35 * rate);
  return buf;
}

function kristall(rate) {
  const n = Math.round(1.5 * rate), tail = Math.round(1 * rate);
  const dry = new Float32Array(n + tail);
  for (let i = 0; i < n; i++) {
    const t = i / rate;
    let v = 0;
    for (const f of [523, 784]) v += Math.sin(2 * Math.PI * f * t + 2 * Math.exp(-3 * t) * Math.sin(2 * Math.PI * 3.5 * f * t));
    dry[i] = v * Math.exp(-1.5 * t);
  }
  const out = Float32Array.from(dry);
  for (const [d, g] of [[0.029, 0.55], [0.043, 0.50], [0.061, 0.45], [0.089, 0.40]]) {
    const c = comb(dry, Math.round(d * rate), g);
    for (let i = 0; i < out.length; i++) out[i] += 0.2 * c[i];
  }
  return out;
}

// One preset's samples at the given rate, normalised to the peak of 0.85.
export function synthPreset(key, rate) {
  let buf;
  if (key === 'klarnet') buf = additive([{ f: 233, a: 1, h: [1, 3, 5, 7, 9] }, { f: 294, a: 0.5, h: [1, 3, 5] }], 1.6, rate);
  else if (key === 'klarnet2') buf = additive([{ f: 196, a: 1, h: [1, 3, 5, 7, 9] }, { f: 247, a: 0.5, h: [1, 3, 5, 7, 9] }], 1.6, rate);
  else if (key === 'kvinta') buf = kvinta(rate);
  else if (key === 'kristall') buf = kristall(rate);
  else return null;
  return normalise(buf, PEAK);
}

// ---- oscillator plans --------------------------------------------------------
// A plan is a list of oscillators: {type, freq, stop, env: [[op, value, time]]}
// with op 'set' (setValueAtTime), 'lin' (linear ramp) or 'exp' (exponential
// ramp), all times in seconds from the start of the sound.

// Buzzer tone envelope: 0.0001 → peak in 0.02 s, held, down to 0.0001 at the end.
export function toneEnv(peak, dur) {
  return [['set', 0.0001, 0], ['lin', peak, 0.02], ['set', peak, Math.max(0.03, dur - 0.08)], ['lin', 0.0001, dur]];
}

export function buzzerPlan(v, L) {
  if (!(v > 0)) return [];
  return [
    { type: 'square', freq: 220, env: toneEnv(0.18 * v, L), stop: L + 0.05 },
    { type: 'sawtooth', freq: 110, env: toneEnv(0.12 * v, L), stop: L + 0.05 },
  ];
}

// Three sines falling exponentially from 0.45 v / (k + 1) to 0.001 at L. An
// exponential ramp cannot start at 0, so volume 0 plays no oscillator at all.
export function gongPlan(v, L) {
  if (!(v > 0)) return [];
  return [196, 392, 523].map((freq, k) => ({
    type: 'sine', freq, stop: L,
    env: [['set', 0.45 * v / (k + 1), 0], ['exp', 0.001, L]],
  }));
}

// The hold-limit beep sounds even at volume 0: its volume is kept within 0.05–1.
export function beepPlan(vol) {
  const v = clamp(num(vol, SOUND_DEFAULTS.vol), 0.05, 1);
  return [{ type: 'sine', freq: 1000, stop: 1.05, env: [['set', 0, 0], ['lin', 0.5 * v, 0.01], ['set', 0.5 * v, 0.9], ['lin', 0, 1.0]] }];
}

// What the end signal plays for the given settings: a synthesised preset, the
// custom file, or oscillators (gong; buzzer is the fallback of a custom sound
// that cannot be decoded).
export function signalPlan(s) {
  const v = signalVol(s), L = signalLen(s);
  const type = s && s.type;
  if (type === 'custom' && s.data) return { kind: 'custom', data: s.data, vol: v, fallback: buzzerPlan(v, L) };
  if (SYNTH_KEYS.includes(type)) return { kind: 'buffer', key: type, vol: v };
  return { kind: 'osc', oscs: gongPlan(v, L) };
}

// The base-64 part of a data address, as bytes.
export function dataBytes(dataUrl) {
  const i = String(dataUrl || '').indexOf(',');
  const b64 = i >= 0 ? dataUrl.slice(i + 1) : String(dataUrl || '');
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let k = 0; k < bin.length; k++) out[k] = bin.charCodeAt(k);
  return out;
}
