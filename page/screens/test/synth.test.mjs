import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  synthPreset, fadeIn, fadeOut, comb, lowpass, signalPlan, beepPlan, typedLen, signalLen, soundSettings,
  PEAK, SYNTH_KEYS,
} from '../synth.js';

const RATE = 44100;
const maxAbs = b => b.reduce((m, x) => Math.max(m, Math.abs(x)), 0);

test('every synthesised preset has its length, a peak of exactly 0.85 and silent ends', () => {
  const seconds = { klarnet: 1.6, klarnet2: 1.6, kvinta: 1.6, kristall: 2.5 };
  for (const key of SYNTH_KEYS) {
    for (const rate of [RATE, 48000]) {
      const b = synthPreset(key, rate);
      assert.equal(b.length, Math.round(seconds[key] * rate), key + ' length');
      assert.equal(maxAbs(b), Math.fround(PEAK), key + ' peak');
      assert.equal(Math.abs(b[0]), 0, key + ' starts from silence');
    }
  }
  // the clarinets and the fifth fade out to exactly 0; the bell rings out in its reverberation tail
  for (const key of ['klarnet', 'klarnet2', 'kvinta']) assert.equal(Math.abs(synthPreset(key, RATE).at(-1)), 0, key);
  const k = synthPreset('kristall', RATE);
  assert.ok(maxAbs(k.subarray(Math.round(1.55 * RATE))) > 0.001, 'the reverberation sounds after the dry 1.5 s');
  assert.equal(synthPreset('gong', RATE), null);
});

test('fades scale sample s by s / N from the start and from the end', () => {
  assert.deepEqual([...fadeIn(new Float64Array(6).fill(1), 4)], [0, 0.25, 0.5, 0.75, 1, 1]);
  assert.deepEqual([...fadeOut(new Float64Array(6).fill(1), 4)], [1, 1, 0.75, 0.5, 0.25, 0]);
  assert.deepEqual([...fadeIn(new Float64Array(3).fill(1), 0)], [0, 1, 1], 'N is at least 1');
});

test('the clarinet is the sum of its odd harmonics at A / h^1.3', () => {
  const b = synthPreset('klarnet', RATE);
  const raw = t => [[233, 1, [1, 3, 5, 7, 9]], [294, 0.5, [1, 3, 5]]]
    .reduce((s, [f, a, hs]) => s + hs.reduce((u, h) => u + a * Math.sin(2 * Math.PI * f * h * t) / h ** 1.3, 0), 0);
  // outside the fades the buffer is the formula times one normalising factor
  const i1 = Math.round(0.3 * RATE), i2 = Math.round(0.71 * RATE) + 17;
  const k = b[i1] / raw(i1 / RATE);
  assert.ok(Math.abs(b[i2] - k * raw(i2 / RATE)) < 1e-5);
});

test('the comb filter feeds back its own output', () => {
  assert.deepEqual([...comb(Float32Array.from([1, 0, 0, 0, 0, 0, 0]), 2, 0.5)], [1, 0, 0.5, 0, 0.25, 0, 0.125]);
});

test('the low-pass of the fifth passes 100 Hz and damps 5 kHz', () => {
  const amp = f => {
    const b = new Float64Array(RATE / 2);
    for (let i = 0; i < b.length; i++) b[i] = Math.sin(2 * Math.PI * f * i / RATE);
    return maxAbs(lowpass(b, RATE, 1000, Math.SQRT1_2).subarray(RATE / 4));
  };
  assert.ok(Math.abs(amp(100) - 1) < 0.01);
  assert.ok(Math.abs(amp(1000) - Math.SQRT1_2) < 0.01, 'Butterworth: −3 dB at the cut-off');
  assert.ok(amp(5000) < 0.05);
});

test('the end signal plan follows type, volume and length', () => {
  const cases = [
    // settings → kind, oscillator count, stop of the first oscillator
    [{ type: 'klarnet', len: 4 }, 'buffer', 0, null],       // a preset's length is its own: 1.6 s, not 4
    [{ type: 'old-value', len: 2 }, 'osc', 3, 2],           // unknown key → gong
    [{ type: 'custom', data: '' }, 'osc', 3, 4],            // custom without a sound → gong
    [{ type: 'gong', vol: 0 }, 'osc', 0, null],             // volume 0 → silent
    [{ type: 'gong', len: 9 }, 'osc', 3, 5],                // length limited to 5 s
  ];
  for (const [s, kind, n, stop] of cases) {
    const p = signalPlan(soundSettings(s));
    assert.equal(p.kind, kind, JSON.stringify(s));
    if (kind === 'osc') {
      assert.equal(p.oscs.length, n, JSON.stringify(s));
      if (stop != null) assert.equal(p.oscs[0].stop, stop);
    }
  }
  const c = signalPlan(soundSettings({ type: 'custom', data: 'data:audio/wav;base64,AAAA', vol: 0.5, len: 2 }));
  assert.equal(c.kind, 'custom');
  assert.deepEqual(c.fallback.map(o => [o.type, o.freq, o.stop, o.env[1][1]]), [['square', 220, 2.05, 0.09], ['sawtooth', 110, 2.05, 0.06]]);
  const g = signalPlan(soundSettings({ vol: 1, len: 3 }));
  assert.deepEqual(g.oscs.map(o => [o.freq, o.env[0][1]]), [[196, 0.45], [392, 0.225], [523, 0.15]]);
  assert.deepEqual(g.oscs[0].env[1], ['exp', 0.001, 3]);
});

test('the hold-limit beep sounds even at volume 0', () => {
  assert.equal(beepPlan(0)[0].env[1][1], 0.05 * 0.5);
  assert.equal(beepPlan(1)[0].env[1][1], 0.5);
  assert.deepEqual(beepPlan(0.8)[0].env.map(e => e[2]), [0, 0.01, 0.9, 1.0]);
  assert.equal(beepPlan(0.8)[0].stop, 1.05);
});

test('typed length and signal length limits', () => {
  for (const [text, len] of [['', 4], ['0', 4], ['7', 5], ['0.2', 0.5], ['2,5', 2.5], ['abc', 4]]) assert.equal(typedLen(text), len, text);
  assert.equal(signalLen({ len: 0.1 }), 0.3);
  assert.deepEqual(soundSettings({ vol: 0.3 }, { type: 'kvinta' }), { type: 'kvinta', vol: 0.3, len: 4, data: '' });
});
