// The burned-in scoreboard's texts per sport, and that a frame draws the two
// panels where they belong (a recording 2D context stands in for the canvas).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { sideTexts, stateWord, drawOverlay, overlayZones } from '../video-overlay.js';

const T = 1_700_000_000_000;
const fresh = sport => JE.newBoard({ id: 'c1', title: 'Игра «Борьба за поясок»' }, { id: 'm1' }, { name: 'Иванов Иван', club: 'Динамо' }, { name: 'Петров Пётр' }, { time: 120 }, 2, sport);
const withScore = (b, side, s) => Object.assign({}, b, { score: Object.assign({}, b.score, { [side]: Object.assign({}, b.score[side], s) }) });

test('score and penalty texts, the state word', () => {
  let b = withScore(fresh('zeved'), 'a', { p4: 1, p2: 1 });
  b = withScore(b, 'b', { w: 2 });
  assert.deepEqual([sideTexts(b, 'a'), sideTexts(b, 'b')], [['7', ''], ['0', 'пр 2']], 'sambo: the opponent\'s 2nd warning gives 1 point');
  const g = withScore(fresh('games'), 'a', { p: 2, w: 1 });
  assert.deepEqual(sideTexts(g, 'a'), ['2', 'З']);
  const j = withScore(fresh('judo'), 'a', { i: 1, w: 1, y: 2, s: 1 });
  assert.deepEqual([sideTexts(j, 'a'), sideTexts(j, 'b')], [['I 1 2', 'ш 1'], ['0 0', '']]);
  assert.deepEqual([
    stateWord(Object.assign({}, b, { phase: 'end', winner: 'b' })), stateWord(Object.assign({}, b, { phase: 'end', winner: null })),
    stateWord(Object.assign({}, b, { phase: 'decision' })), stateWord(Object.assign({}, b, { phase: 'live' })), stateWord(b),
  ], ['ПОБЕДА СИНЕГО', 'КОНЕЦ', 'РЕШЕНИЕ СУДЕЙ', '', 'ПАУЗА']);
});

function recorder() {
  const calls = [];
  const g = new Proxy({ calls }, {
    get(t, k) {
      if (k in t) return t[k];
      if (k === 'createLinearGradient') return () => ({ addColorStop() {} });
      return (...a) => calls.push([k, ...a]);
    },
    set(t, k, v) { calls.push(['=' + String(k), v]); return true; },
  });
  return g;
}

test('a frame: the mini scoreboard at the top right, the record sheet at the bottom right, nothing without a board', () => {
  const b = Object.assign(fresh('games'), { log: [{ e: 'score', side: 'a', kind: 'p', delta: 1, at: 5000 }] });
  const g = recorder();
  drawOverlay(g, 1280, 720, b, { mat: 2, matWord: 'Ковёр', now: T, wall: T });
  const texts = g.calls.filter(c => c[0] === 'fillText');
  const at = t => texts.find(c => c[1] === t);
  assert.ok(at('Ковёр 2  ·  «Борьба за поясок»'), 'the title strip, the games title without «Игра »');
  assert.ok(at('ИВАНОВ И.') && at('ПЕТРОВ П.'), 'short names in capitals');
  assert.ok(at('2:00'), 'the clock');
  const rows = g.calls.filter(c => c[0] === 'fillRect' && c[4] === 27 && c[3] === 307);
  assert.deepEqual(rows.map(c => [c[1], c[2]]), [[889, 25], [889, 52]], 'two rows of 64 × 0.425 px, right edge 12 px from the side');
  assert.ok(at('СУДЕЙСКАЯ ЗАПИСКА')[3] > 600, 'the sheet sits at the bottom');
  assert.ok(texts.some(c => c[1] === '1' && c[2] > 860), 'the score mark on the timeline');
  const none = recorder();
  drawOverlay(none, 1280, 720, null, { mat: 2, matWord: 'Ковёр', now: T, wall: T });
  assert.equal(none.calls.length, 0);
});

test('the small texts are at least 11 px at 720p and grow with the picture', () => {
  const b = Object.assign(fresh('zeved'), { phase: 'end', winner: 'a', log: [{ e: 'score', side: 'a', kind: 'p2', delta: 1, at: 5000 }] });
  b.a = Object.assign({}, b.a, { club: 'Динамо' });
  const wall = new Date(T).toLocaleTimeString('ru-RU');
  for (const [H, min] of [[720, 11], [1080, 16.5]]) {
    const g = recorder();
    drawOverlay(g, H * 16 / 9, H, b, { mat: 1, matWord: 'Ковёр', now: T, wall: T });
    // the font in force at each text
    let f = '';
    const sizes = {}, widths = {};
    for (const c of g.calls) {
      if (c[0] === '=font') f = c[1];
      if (c[0] === 'fillText') { sizes[c[1]] = +/(\d+)px/.exec(f)[1]; widths[c[1]] = c[4]; }
    }
    // the clock panel is 170 × 0.425 px wide at 720p: the state word is narrowed into it
    assert.ok(widths['ПОБЕДА КРАСНОГО'] < Math.round(170 * H / 720 / 2 * 0.85), `${H}p: narrowed to ${widths['ПОБЕДА КРАСНОГО']} px`);
    for (const t of ['Ковёр 1  ·  Игра «Борьба за поясок»', 'Динамо', 'ПОБЕДА КРАСНОГО', wall, '0:00']) {
      assert.ok(sizes[t] >= Math.floor(min), `${H}p: «${t}» at ${sizes[t]} px`);
    }
  }
});

// Everything a drawing call can cover: its box widened by the shadow in
// force. Texts are taken as wide as 0.7 em per character (or their maxWidth),
// as tall as their font; text running on past the right edge is cut by the canvas.
function drawnBoxes(calls, W) {
  let st = { font: '', textAlign: 'start', shadowBlur: 0, shadowOffsetY: 0 };
  const stack = [], out = [];
  for (const [k, ...a] of calls) {
    if (k === 'save') stack.push(Object.assign({}, st));
    else if (k === 'restore') st = stack.pop();
    else if (k[0] === '=') st[k.slice(1)] = a[0];
    else {
      let box = null;
      if (k === 'fillRect' || k === 'strokeRect') box = [a[0], a[1], a[0] + a[2], a[1] + a[3]];
      else if (k === 'arc') box = [a[0] - a[2], a[1] - a[2], a[0] + a[2], a[1] + a[2]];
      else if (k === 'fillText') {
        const px = +/(\d+)px/.exec(st.font)[1], w = a[3] || Array.from(a[0]).length * 0.7 * px;
        const x0 = st.textAlign === 'right' ? a[1] - w : st.textAlign === 'center' ? a[1] - w / 2 : a[1];
        box = [x0, a[2] - px / 2, Math.min(W, x0 + w), a[2] + px / 2];
      }
      if (box) {
        const s = st.shadowBlur + Math.abs(st.shadowOffsetY) + 2;    // a line's width too
        out.push({ k, t: a[0], box: [box[0] - s, box[1] - s, Math.min(W, box[2] + s), box[3] + s] });
      }
    }
  }
  return out;
}

test('the overlay draws only inside its two zones, at every size and with long names, clubs and many marks', () => {
  const long = 'Константинопольский-Щедровицкий Александр';
  const busy = Object.assign(fresh('judo'), { phase: 'end', winner: 'b', catName: 'Юноши и девушки 2010–2011 г.р., св. 100 кг, финал утешительный',
    a: { name: long, club: 'Спортивная школа олимпийского резерва № 1 имени героя' }, b: { name: long, club: 'СШОР' } });
  busy.log = Array.from({ length: 14 }, (_, k) => ({ e: k % 3 ? 'score' : 'pen', side: k % 2 ? 'a' : 'b', kind: k % 3 ? 'w' : 's', delta: 1, at: 1000 + k * 9000 }));
  const plain = Object.assign(fresh('zeved'), { phase: 'decision', log: [{ e: 'score', side: 'a', kind: 'p4', delta: 1, at: 5000 }] });
  for (const [W, H] of [[1280, 720], [1920, 1080], [640, 360], [640, 480]]) {
    const zones = overlayZones(W, H);
    assert.ok(zones.every(z => z.every(v => v % 2 === 0) && z[0] + z[2] <= W && z[1] + z[3] <= H), `${W}×${H}: even boxes inside the frame ${JSON.stringify(zones)}`);
    for (const b of [busy, plain, fresh('games')]) {
      const g = recorder();
      drawOverlay(g, W, H, b, { mat: 3, matWord: 'Ковёр', now: T + 200000, wall: T });
      const drawn = drawnBoxes(g.calls, W);
      assert.ok(drawn.length > 20, 'something was drawn');
      const out = drawn.filter(({ box: [x0, y0, x1, y1] }) => !zones.some(([zx, zy, zw, zh]) => x0 >= zx && y0 >= zy && x1 <= zx + zw && y1 <= zy + zh));
      assert.deepEqual(out, [], `${W}×${H} ${b.sport}: drawn outside ${JSON.stringify(zones)}`);
    }
  }
});
