import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scoreText, resultText, boutBox, groupView, viewCtx } from '../../common/bracket.js';
import { JE } from '../../engine/index.js';

test('score and result texts of a bout, winner first', () => {
  const judo = (i, w, y) => ({ i, w, y, s: 0, h: 0 });
  const sambo = (p4, p2, p1, hold, w) => ({ p4, p2, p1, hold, w, h4: 0, h2: 0 });
  const cases = [
    // result, sport, side first, expected score
    [{ a: judo(0, 2, 1), b: judo(0, 0, 0) }, 'judo', 'a', '2W Y : 0'],
    [{ a: judo(1, 1, 3), b: judo(0, 1, 0) }, 'judo', 'b', 'W : I W 3Y'],
    [{ a: sambo(1, 1, 0, 2, 0), b: sambo(0, 0, 1, 0, 2) }, 'zeved', 'a', '9 : 1'],
    [{ a: sambo(0, 0, 0, 0, 3), b: sambo(0, 0, 0, 0, 0) }, 'zeved', 'b', '3 : 0'],
    [{ a: { p: 2, w: 0 }, b: { p: 1, w: 2 } }, 'games', 'a', '3 : 1'],
    [{ manual: true, a: judo(0, 0, 0), b: judo(0, 0, 0) }, 'zeved', 'a', ''],
    [{ manual: true, a: judo(0, 0, 0), b: judo(0, 0, 0) }, 'judo', 'a', '0 : 0'],
  ];
  for (const [res, sport, side, want] of cases) assert.equal(scoreText(res, sport, side), want, JSON.stringify(res));
  assert.equal(resultText({ win: 'b', type: 'fusen', a: sambo(0, 0, 0, 0, 0), b: sambo(0, 1, 0, 0, 0), sec: 95 }, 'zeved'), 'НЯ 2 : 0 1:35');
  assert.equal(resultText({ win: 'a', type: 'chist', manual: true, a: judo(0, 0, 0), b: judo(0, 0, 0), sec: 0 }, 'zeved'), 'Ч');
});

test('bout boxes and cross tables escape names and show what is known', () => {
  const athletes = { p: { name: '<b>Иванов</b> Иван Иванович', club: 'Клуб "А"' }, q: { name: 'Петров Пётр', club: '' } };
  const ctx = viewCtx({ sport: 'zeved' }, athletes, { t1: { catId: 'c', matchId: 'm2' } });
  const cat = {
    id: 'c', system: 'rr', slots: ['p', 'q'], groups: { all: [0, 1] }, seeds: { p: 5 },
    matches: [
      { id: 'm1', stage: 'rr', group: 'all', label: 'Круговая', a: { t: 's', i: 0 }, b: { t: 's', i: 1 },
        res: { aId: 'p', bId: 'q', win: 'b', type: 'sub', a: {}, b: {}, sec: 61 } },
      { id: 'm2', label: 'Финал', a: { t: 'w', m: 'm1' }, b: { t: 'w', m: 'm3' }, res: null },
      { id: 'm3', label: 'Полуфинал', a: { t: 's', i: 0 }, b: { t: 's', i: 1 }, res: null },
    ],
  };
  const rv = JE.resolver(cat, { sport: 'zeved' });
  const done = String(boutBox(ctx, cat, cat.matches[0], rv.st('m1')));
  assert.ok(done.includes('&lt;b&gt;Иванов&lt;/b&gt; И.'), done);
  assert.ok(done.includes('<i class="seed">ПМ1</i>'));
  assert.ok(done.includes('data-act="openMatch" data-m="m1"'));
  assert.ok(/class="side sb w"/.test(done));
  assert.ok(done.includes('<span class="res">Бл 0 : 0 1:01</span>'));
  const pending = String(boutBox(ctx, cat, cat.matches[1], rv.st('m2')));
  assert.ok(pending.includes('на ковре') && pending.includes('Победитель №3'), pending);
  assert.ok(!pending.includes('data-act'), 'a pending bout cannot be opened');
  const judoCtx = viewCtx({ sport: 'judo' }, athletes, { t1: { catId: 'c', matchId: 'm2' } });
  assert.ok(String(boutBox(judoCtx, cat, cat.matches[1], rv.st('m2'))).includes('<em>на татами</em>'), 'judo names its mat');
  const table = String(groupView(ctx, cat, rv, 'all'));
  assert.ok(table.includes('<td class="lost">· 0 : 0 1:01</td>') && table.includes('<td class="won">Бл 0 : 0 1:01</td>'), table);
  assert.ok(table.includes('Баллы в круге') && !table.includes('<h3>'));
});
