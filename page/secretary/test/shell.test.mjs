import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRoute, forcedRoute, visibleTabs, registerModules, TABS, sameSignature, signature, ui } from '../shell.js';
import { state } from '../../data/state.js';
import { html, raw, esc } from '../html.js';

test('markup helper escapes data and keeps markup', () => {
  const name = '<img src=x onerror=alert(1)> "Иванов" & Co\'';
  const out = String(html`<p title="${name}">${name}${html`<b>${'<i>'}</b>`}${raw('<hr>')}${[1, '<', null, false, undefined, 0]}</p>`);
  assert.equal(out, '<p title="&lt;img src=x onerror=alert(1)&gt; &quot;Иванов&quot; &amp; Co&#39;">&lt;img src=x onerror=alert(1)&gt; &quot;Иванов&quot; &amp; Co&#39;<b>&lt;i&gt;</b><hr>1&lt;0</p>');
  assert.equal(esc(null), '');
});

test('address fragments name routes', () => {
  const cases = [
    ['#turnir', { route: 'turnir' }], ['setki', { route: 'setki' }], ['tatami-2', { route: 'tatami', tat: 2 }],
    ['tablo-12', { route: 'tablo', tat: 12 }], ['tablo', { route: 'tablo' }], ['uchtablo', { route: 'uchtablo' }],
    ['vesy', { route: 'vesy' }], ['tatami-123', null], ['tatami-0', null], ['nothing', null], ['', null],
  ];
  for (const [f, want] of cases) assert.deepEqual(parseRoute(f), want, f);
});

test('tabs by role', () => {
  registerModules([{ routes: Object.fromEntries(TABS.map(([k]) => [k, () => ''])) }]);
  const keys = role => visibleTabs(role).map(t => t[0]);
  assert.equal(keys('admin').length, 16);
  assert.deepEqual(keys('full'), TABS.map(t => t[0]).filter(k => k !== 'svyaz'));
  assert.deepEqual(keys('glavsud'), ['sudi', 'setki', 'glavsud', 'itogi', 'otchet', 'sayt', 'pechat']);
  assert.deepEqual(keys('nagrada'), ['nagrada', 'itogi']);
  for (const r of ['tatami-1', 'tablo-1', 'info', 'uchtablo', 'vesy', '']) assert.deepEqual(keys(r), [], r);
});

test('a paired device is held on its screen', () => {
  const cases = [
    // [role, route, tat] → [route, tat]
    ['tatami-3', 'turnir', 1, 'tatami', 3],
    ['tablo-2', 'tatami', 1, 'tablo', 2],
    ['info', 'setki', 1, 'info', 1],
    ['vesy', 'turnir', 1, 'vesy', 1],
    ['uchtablo', 'turnir', 1, 'uchtablo', 1],
    ['glavsud', 'uchastniki', 1, 'glavsud', 1],
    ['glavsud', 'itogi', 1, 'itogi', 1],
    ['glavsud', 'tablo', 2, 'tablo', 2],
    ['nagrada', 'itogi', 1, 'itogi', 1],
    ['nagrada', 'setki', 1, 'nagrada', 1],
    ['full', 'svyaz', 1, 'turnir', 1],
    ['full', 'setki', 1, 'setki', 1],
  ];
  for (const [role, route, tat, r2, t2] of cases) assert.deepEqual(forcedRoute(role, route, tat), { route: r2, tat: t2 }, role + ' ' + route);
});

test('render signatures compare element by element, by identity', () => {
  const a = {}, b = {};
  assert.equal(sameSignature([a, 'turnir', 1], [a, 'turnir', 1]), true);
  assert.equal(sameSignature([a, 'turnir', 1], [{}, 'turnir', 1]), false);
  assert.equal(sameSignature([a, b], [a, b, 'x']), false);
});

test('a screen\'s redraw needs decide which board changes change the signature', () => {
  registerModules([{ redraw: { tablo: { ownBoard: true, otherBoards: false } } }]);
  const board = (matchId, score) => ({ matchId, phase: 'live', score });
  const changes = route => {
    Object.assign(ui, { route, tat: 1 });
    state.tatami = { t1: board('m1', 0), t2: board('m2', 0) };
    const after = edit => { const before = signature(); edit(); return !sameSignature(before, signature()); };
    return {
      ownScore: after(() => { state.tatami = { ...state.tatami, t1: board('m1', 1) }; }),
      otherPair: after(() => { state.tatami = { ...state.tatami, t2: board('m9', 0) }; }),
    };
  };
  // the scoreboard: every change of its own board, never another mat's pair
  assert.deepEqual(changes('tablo'), { ownScore: true, otherPair: false });
  // a screen that declares nothing: the pairs of the mats, not their scores
  assert.deepEqual(changes('setki'), { ownScore: false, otherPair: true });
});
