// Advertising rules: when the layer shows on a scoreboard and the info board,
// the info board's breaks, picture times, the tab's values and the slides' text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { layerShows, infoTurn, itemSec, whenValue, secValue, sizeText, moveItem, mediaId, extOfName, kindOf, hostOf, WHEN_DEFAULTS } from '../ad-rules.js';
import { slideLines, wrapLines, SLIDES } from '../ad-slides.js';

const T = 1_700_000_000_000;
const ITEMS = [{ id: 'm1', type: 'image' }, { id: 'm2', type: 'video' }];
const ads = (over = {}) => Object.assign({ items: ITEMS, when: {} }, over);
const board = (phase, extra = {}) => Object.assign(
  JE.newBoard({ id: 'c1' }, { id: 'm1' }, { name: 'А Б' }, { name: 'В Г' }, { time: 240 }, 1, 'zeved'), { phase }, extra);
const ended = board('end', { winner: 'a', endAt: T });

test('scoreboard layer: free mat, after the match, never during a bout, break mode, all items off', () => {
  const cases = [
    // [name, ads, board, now, shows]
    ['free mat, idle on', ads(), null, T, true],
    ['free mat, idle off', ads({ when: { idle: false } }), null, T, false],
    ['free mat, idle off, break on', ads({ when: { idle: false }, breakOn: true }), null, T, true],
    ['pair called', ads(), board('ready'), T, false],
    ['pair called, break on', ads({ breakOn: true }), board('ready'), T, true],
    ['bout live, break on', ads({ breakOn: true }), board('live'), T, false],
    ['bout paused, break on', ads({ breakOn: true }), board('paused'), T, false],
    ['judges deciding, break on', ads({ breakOn: true }), board('decision'), T, false],
    ['end: before afterSec', ads(), ended, T + 5999, false],
    ['end: at afterSec', ads(), ended, T + 6000, true],
    ['end: last moment of showSec', ads(), ended, T + 17999, true],
    ['end: after showSec the result stays', ads(), ended, T + 18000, false],
    ['end: afterSec 0 shows at once', ads({ when: { afterSec: 0, showSec: 12 } }), ended, T, true],
    ['end: after off', ads({ when: { after: false } }), ended, T + 7000, false],
    ['end: no endAt', ads(), board('end', { winner: 'a' }), T + 7000, false],
    ['end: break on', ads({ breakOn: true }), ended, T + 1, true],
    ['all items off', ads({ items: ITEMS.map(i => ({ ...i, on: false })) }), null, T, false],
    ['all items off, break on', ads({ items: ITEMS.map(i => ({ ...i, on: false })), breakOn: true }), ended, T + 7000, false],
    ['no advertising at all', {}, null, T, false],
  ];
  for (const [name, a, b, now, want] of cases) assert.equal(layerShows({ kind: 'tablo', ads: a, board: b, now, until: 0 }), want, name);
  assert.equal(layerShows({ kind: '', ads: ads({ breakOn: true }), now: T }), false, 'other screens never');
  assert.equal(layerShows({ kind: '', ads: {}, now: T, preview: true }), true, 'the preview always');
});

test('info board: a break of showSec after every infoEvery turns, the counter stands still while it lasts', () => {
  let st = { pages: 0, until: 0 };
  const a = ads({ when: { infoEvery: 3, showSec: 12 } });
  const turns = [];
  for (let t = 12000; t <= 84000; t += 12000) {
    const r = infoTurn(st, a, T + t);
    st = r;
    turns.push([t / 1000, r.pause, layerShows({ kind: 'info', ads: a, now: T + t, until: r.until })]);
  }
  assert.deepEqual(turns, [
    [12, false, false], [24, false, false],
    [36, true, true],                          // the third turn opens the break, the page stands …
    [48, false, false],                        // … and turns when it is over, 12 s later
    [60, false, false], [72, false, false], [84, true, true],
  ]);
  assert.deepEqual(infoTurn({ pages: 2 }, ads({ when: { infoEvery: 3, showSec: 0 } }), T), { pause: false, pages: 0, until: 0 }, 'no time to show: the page turns');
  st = { pages: 0, until: T + 12000 };
  assert.deepEqual(infoTurn(st, a, T + 5000), { pause: true, pages: 0, until: T + 12000 }, 'asked during the break: hold, not counted');
  assert.equal(infoTurn({ pages: 2 }, ads({ breakOn: true }), T).pause, true, 'break mode holds the info board');
  assert.equal(layerShows({ kind: 'info', ads: ads({ breakOn: true }), now: T, until: 0 }), true);
  assert.deepEqual(infoTurn({ pages: 2 }, ads({ when: { info: false } }), T), { pause: false, pages: 2, until: 0 }, 'info off: not counted');
  assert.deepEqual(infoTurn({ pages: 2 }, { items: [] , breakOn: true }, T), { pause: false, pages: 2, until: 0 }, 'nothing to show: never held');
});

test('picture times, typed values and the small helpers', () => {
  const w = WHEN_DEFAULTS;
  assert.deepEqual([itemSec({ sec: 5 }, w), itemSec({}, w), itemSec({ sec: 1 }, w), itemSec({}, { imgSec: 20 })], [5, 8, 2, 20]);
  assert.deepEqual(['1', '', '0', '15', 'x'].map(secValue), [2, 8, 8, 15, 8], 'a picture time is stored at least 2 s');
  assert.deepEqual(['-3', '', '7', '2,5'].map(whenValue), [0, 0, 7, 2.5]);
  assert.deepEqual([sizeText(100), sizeText(1536), sizeText(1048576), sizeText(1572864)], ['1 КБ', '2 КБ', '1,0 МБ', '1,5 МБ']);
  const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  assert.deepEqual(moveItem(items, 'b', -1).map(i => i.id), ['b', 'a', 'c']);
  assert.equal(moveItem(items, 'c', 1), items, 'no move past the end');
  assert.match(mediaId(T, () => 0.5), /^m[0-9a-z]+i{4}$/);
  assert.deepEqual([extOfName('Фото.JPG'), extOfName('x'), kindOf('video/mp4'), kindOf('image/png'), kindOf('text/plain')], ['.jpg', '', 'video', 'image', '']);
  assert.deepEqual([hostOf('tablo-3'), hostOf('info'), hostOf('x')], [{ kind: 'tablo', mat: 3 }, { kind: 'info' }, { kind: '' }]);
});

test('slides: text from the tournament, the welcome slide without a name', () => {
  assert.equal(SLIDES.length, 6);
  assert.deepEqual(slideLines('welcome', { name: '', date: '2026-05-17', place: 'Олимп' }, 'самбо'), ['Добро пожаловать!', 'Соревнования по самбо', '17.05.2026 · Олимп']);
  assert.deepEqual(slideLines('welcome', { name: 'Кубок', date: '' }, 'самбо'), ['Добро пожаловать!', 'Кубок', '']);
  assert.equal(slideLines('thanks', { orgName: 'Спорткомитет' }, '')[1], 'Организатор: Спорткомитет');
  assert.equal(slideLines('thanks', {}, '')[1], 'Организаторам, судьям и тренерам');
  assert.equal(slideLines('pause', {}, '')[2], '');
  const measure = t => t.length * 10;
  assert.deepEqual(wrapLines('раз два три четыре пять шесть семь', 100, 3, measure), ['раз два', 'три четыре', 'пять шесть'], 'cut to 3 lines');
  assert.deepEqual(wrapLines('одно', 10, 3, measure), ['одно'], 'a long word stands alone');
});
