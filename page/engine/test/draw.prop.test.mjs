// Random categories played to the end with random results: every system
// finishes, places everyone once, and a changed result touches only its branch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { buildDraw, EMPTY, UNK } from '../draw.js';
import { resolver } from '../resolver.js';
import { computePlaces } from '../places.js';
import { lcg, withRes, res } from './fixtures.mjs';

const SYSTEMS = ['auto', 'rr', 'groups', 'fours', 'ko', 'repf', 'repfin'];
const SPORTS = ['zeved', 'judo', 'games'];
const TYPES = { zeved: ['chist', 'points', 'act', 'fusen'], judo: ['ippon', 'waza', 'yuko', 'hantei'], games: ['early', 'points', 'warn'] };

const categoryArb = (min = 1) => fc.record({
  n: fc.integer({ min, max: 64 }),
  system: fc.constantFrom(...SYSTEMS),
  sport: fc.constantFrom(...SPORTS),
  clubs: fc.array(fc.integer({ min: 0, max: 6 }), { minLength: 64, maxLength: 64 }),
  leaders: fc.uniqueArray(fc.integer({ min: 0, max: 63 }), { maxLength: 8 }),
  seed: fc.integer({ min: 1, max: 2 ** 30 }),
});

function makeCat({ n, system, clubs, leaders, seed }, s) {
  const list = Array.from({ length: n }, (_, i) => ({
    id: 'x' + i, club: clubs[i] ? 'club' + clubs[i] : '', seed: leaders.includes(i) ? leaders.indexOf(i) + 1 : 0,
  }));
  const d = buildDraw(list, system, s, lcg(seed));
  return { id: 'c', drawnAt: 1, ath: list.map(x => x.id), ...d };
}

// Plays every ready bout with a random winner, type and duration; a group tie
// no rule breaks is settled the way the secretary does, by a manual order.
function playOut(cat, s, rnd) {
  for (let guard = 0; guard < 5000; guard++) {
    const rv = resolver(cat, s);
    const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
    if (m) {
      const types = TYPES[s.sport];
      const r = res(rv.st(m.id), rnd() < 0.5 ? 'a' : 'b', types[Math.floor(rnd() * types.length)], { sec: 1 + Math.floor(rnd() * 300) });
      cat = withRes(cat, m.id, r);
      continue;
    }
    const open = Object.keys(cat.groups || {}).filter(g => { const t = rv.group(g); return t.complete && t.unresolved; });
    if (!open.length) return cat;
    const mo = { ...(cat.manualOrder || {}) };
    for (const g of open) mo[g] = rv.group(g).rows.map(r => r.id);
    cat = { ...cat, manualOrder: mo };
  }
  throw new Error('did not finish');
}

// Matches whose state may depend on match id (itself included).
function downstream(cat, id) {
  const refsOf = m => [m.a, m.b].filter(Boolean);
  const feeds = (m, x) => refsOf(m).some(r =>
    ((r.t === 'w' || r.t === 'l') && r.m === x.id) || (r.t === 'ld' && r.qf === x.id) ||
    (r.t === 'g' && x.group === r.g));
  const out = new Set([id]);
  for (let grown = true; grown;) {
    grown = false;
    for (const m of cat.matches) {
      if (out.has(m.id)) continue;
      if (cat.matches.some(x => out.has(x.id) && feeds(m, x))) { out.add(m.id); grown = true; }
    }
  }
  return out;
}

const stateKey = s => [s.status, s.a, s.b, s.winner].join('|');

test('random categories finish, place everyone once, and a changed result touches only its branch', () => {
  fc.assert(fc.property(categoryArb(), fc.integer({ min: 1, max: 2 ** 30 }), fc.nat(), (arb, playSeed, pick) => {
    const s = { sport: arb.sport };
    const rnd = lcg(playSeed);
    const cat = playOut(makeCat(arb, s), s, rnd);
    const rv = resolver(cat, s);
    const pl = computePlaces(cat, s, rv);
    assert.equal(pl.finished, true);
    const athletes = cat.slots.filter(id => id && id !== EMPTY);
    assert.equal(athletes.length, arb.n);
    const ids = pl.rows.map(r => r.id);
    assert.equal(new Set(ids).size, ids.length, 'one place per athlete');
    assert.deepEqual([...ids].sort(), [...athletes].sort(), 'every athlete has a place');
    // within each table of places, the k-th best place is at most k
    const byGroup = new Map();
    for (const r of pl.rows) byGroup.set(r.group || '', (byGroup.get(r.group || '') || []).concat(r.place));
    for (const places of byGroup.values()) {
      places.sort((a, b) => a - b).forEach((p, k) => assert.ok(p >= 1 && p <= k + 1, `place ${p} at rank ${k + 1}: ${places}`));
    }
    // change one result: only its own branch may change state
    const done = cat.matches.filter(m => rv.st(m.id).status === 'done');
    if (!done.length) return;
    const m = done[pick % done.length];
    const flipped = withRes(cat, m.id, { ...m.res, win: m.res.win === 'a' ? 'b' : 'a' });
    const rv2 = resolver(flipped, s);
    const branch = downstream(cat, m.id);
    for (const x of cat.matches) {
      if (!branch.has(x.id)) assert.equal(stateKey(rv2.st(x.id)), stateKey(rv.st(x.id)), `${x.id} outside the branch of ${m.id}`);
    }
    assert.equal(rv2.st(m.id).winner, rv.st(m.id).loser);
  }), { numRuns: 150 });
});

test('leaders 1 and 2 meet only in the final of the main bracket (brackets of 8 or more)', () => {
  fc.assert(fc.property(categoryArb(5), fc.integer({ min: 1, max: 2 ** 30 }), (arb, playSeed) => {
    const system = ['ko', 'repf', 'repfin'][arb.seed % 3];
    const s = { sport: 'judo' };
    const cat = makeCat({ ...arb, system, leaders: [0, 1, ...arb.leaders.filter(i => i > 1 && i < arb.n)].slice(0, 8) }, s);
    assert.ok(cat.slots.length >= 8);
    const half = cat.slots.length / 2;
    assert.notEqual(cat.slots.indexOf('x0') < half, cat.slots.indexOf('x1') < half);
    const played = playOut(cat, s, lcg(playSeed));
    const rv = resolver(played, s);
    for (const m of played.matches) {
      const st = rv.st(m.id);
      const both = [st.a, st.b].includes('x0') && [st.a, st.b].includes('x1');
      if (both && typeof m.round === 'number') assert.equal(m.stage, 'final');
    }
  }), { numRuns: 120 });
});

test('two clubs of two: clubmates never meet in round one', () => {
  fc.assert(fc.property(fc.integer({ min: 4, max: 64 }), fc.constantFrom('ko', 'repf', 'repfin'), fc.integer({ min: 1, max: 2 ** 30 }), (n, system, seed) => {
    const list = Array.from({ length: n }, (_, i) => ({ id: 'x' + i, club: i < 2 ? 'Альфа' : i < 4 ? 'Бета' : '', seed: 0 }));
    const d = buildDraw(list, system, {}, lcg(seed));
    const club = id => (list.find(x => x.id === id) || {}).club || '';
    for (let j = 0; j < d.slots.length; j += 2) {
      const [p, q] = [d.slots[j], d.slots[j + 1]];
      if (p && q) assert.ok(!club(p) || club(p) !== club(q), `positions ${j}, ${j + 1}`);
    }
    assert.ok(![EMPTY, UNK].some(x => d.slots.includes(x)));
  }), { numRuns: 200 });
});
