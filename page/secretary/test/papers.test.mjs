import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { longDate, minText, catWord } from '../../common/docs.js';
import { chessDoc, awardsDoc, matsDoc } from '../papers.js';

test('long dates, minutes as text and the count word', () => {
  assert.equal(longDate('2026-03-05'), '5 марта 2026 г.');
  assert.equal(longDate('2026-12-31'), '31 декабря 2026 г.');
  assert.equal(longDate(''), '');
  assert.deepEqual([0, 45.4, 59.6, 60, 125].map(minText), ['0 мин', '45 мин', '1 ч 00 мин', '1 ч 00 мин', '2 ч 05 мин']);
  const words = { 1: 'категория', 2: 'категории', 4: 'категории', 5: 'категорий', 11: 'категорий', 12: 'категорий', 14: 'категорий', 21: 'категория', 22: 'категории', 111: 'категорий', 0: 'категорий' };
  for (const [n, w] of Object.entries(words)) assert.equal(catWord(Number(n)), w, n);
});

const S = { sport: 'zeved', tatami: 2, gap: 0.5, name: 'Кубок', date: '2026-03-05', place: 'Зал', ages: [{ id: 'u9', name: 'До 9 лет', time: 90 }] };
const seeded = seed => () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };

function category(n, sys, w = '30') {
  const athletes = {};
  const roster = [];
  for (let i = 0; i < n; i++) { const id = 'a' + w + '_' + i; athletes[id] = { id, name: 'Борец' + i + ' Иван', club: 'К' + (i % 5) }; roster.push(id); }
  const c = JE.drawCategory({ id: 'u9_m_' + w, age: 'u9', g: 'm', w, tatami: 1, order: 1, sysChoice: sys, roster }, athletes, S, 1, seeded(n));
  return { c: { ...c, roster, title: 'До 9 лет, М, до ' + w + ' кг' }, athletes };
}

test('a bracket too big for one readable sheet runs on over as many sheets as it needs, every bout printed once', () => {
  const rvOf = c => JE.resolver(c, S);
  // [athletes, system, fewest sheets]
  for (const [n, sys, least] of [[8, 'repf', 1], [17, 'ko', 1], [24, 'repf', 2], [32, 'ko', 2], [33, 'ko', 2], [64, 'repf', 5], [64, 'repfin', 5], [7, 'groups', 1]]) {
    const { c, athletes } = category(n, sys);
    const doc = chessDoc([c], S, athletes, rvOf);
    const sheets = doc.split('<div class="sheet">').slice(1);
    const total = sheets.length;
    assert.ok(total >= least, `${n} ${sys}: ${total} sheets`);
    const nums = sheets.flatMap(part => [...part.matchAll(/<b>№(\d+)<\/b>/g)].map(m => Number(m[1])));
    assert.deepEqual(nums.sort((a, b) => a - b), c.matches.map(m => Number(m.id.slice(1))).sort((a, b) => a - b), `${n} ${sys}: every bout once`);
    sheets.forEach((sh, i) => {
      assert.ok(sh.includes('Кубок') && sh.includes('5 марта 2026 г.') && sh.includes('Зал'), 'the tournament on every sheet');
      if (total > 1) assert.ok(sh.includes('лист ' + (i + 1) + ' из ' + total), `${n} ${sys}: sheet ${i + 1} numbered`);
      assert.equal(/Продолжение — на листе \d+:/.test(sh), i + 1 < total, `${n} ${sys}: sheet ${i + 1} says where it continues`);
      assert.equal(/Оценки:/.test(sh), i + 1 === total, 'the legend closes the last sheet');
      assert.match(sh, /Главный судья соревнований/);
    });
    if (JE.isElimination(sys) && total > 1) {
      // the final is in the last part of the tree, never cut from its semifinals
      const fin = c.matches.find(m => m.stage === 'final');
      const at = sheets.findIndex(sh => sh.includes('<b>№' + fin.id.slice(1) + '</b>'));
      assert.match(sheets[at], /Основная сетка: [^<]*финал/);
    }
  }
});

test('award sheet counts the places to be given; categories by mat sums athletes, bouts and time', () => {
  let { c, athletes } = category(8, 'repf', '40');
  for (let guard = 0; guard < 50; guard++) {
    const rv = JE.resolver(c, S);
    const m = c.matches.find(x => rv.st(x.id).status === 'ready');
    if (!m) break;
    const st = rv.st(m.id);
    c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: 'a', type: 'chist', a: {}, b: {}, sec: 60 } } : x)) };
  }
  const aw = awardsDoc([c], S, athletes, x => JE.resolver(x, S));
  assert.match(aw, /Нужно наград: 1 место — <b>1<\/b>, 2 место — <b>1<\/b>, 3 место — <b>2<\/b>/);
  const w = { mat: 'Ковёр', overMats: 'по коврам' };
  const doc = matsDoc([c], S, w, athletes, () => ({ all: 11 }));
  // 11 bouts × (90 s + 0,5 min) = 22 min
  assert.match(doc, /Всего схваток: 11\. Время — примерно: схватка плюс 0,5 мин на вызов и смену пар\./);
  assert.match(doc, /<b>Итого<\/b><\/td><td class="num"><b>8<\/b><\/td><td class="num"><b>11<\/b><\/td><td><b>≈ 22 мин<\/b>/);
  assert.match(doc, /Ковёр № 2<\/h2>[\s\S]*?<p>Категорий нет\.<\/p>/);
});
