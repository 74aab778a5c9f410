import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { state, catList, catDoc, sportSwitchWrites, normalise, setBuildSportForTest } from '../state.js';
import { sampleTournament } from '../samples.js';

test('switching a drawn sambo tournament to judo: brackets and mat states go, every weighed athlete is placed anew', () => {
  setBuildSportForTest('');
  const t = sampleTournament('zeved', false, 'dev', Date.UTC(2026, 2, 1));
  t.settings.date = '2026-03-01';
  const ids = Object.keys(t.athletes);
  // one chosen by hand into a group, one who did not appear, one not weighed
  t.athletes[ids[0]] = { ...t.athletes[ids[0]], ageManual: true };
  t.athletes[ids[1]] = { ...t.athletes[ids[1]], status: 'out' };
  t.athletes[ids[2]] = { ...t.athletes[ids[2]], kg: null, cat: null, status: 'reg' };
  Object.assign(state, { settings: t.settings, athletes: t.athletes, cats: {}, tatami: {} });
  const cats = {};
  for (const c of catList()) cats[c.id] = catDoc(JE.drawCategory(c, state.athletes, t.settings, 5, () => 0.5));
  state.cats = cats;
  state.tatami = { t1: { matchId: 'm1', seq: 3 }, t2: { matchId: 'm2', seq: 1 } };
  assert.ok(Object.keys(cats).length >= 5);

  const writes = sportSwitchWrites('judo');
  const s = writes[0].val;
  assert.deepEqual([writes[0].col, s.sport, s.ages.map(g => g.id), s.name, s.demo], ['meta', 'judo', ['u9'], t.settings.name, true]);
  const deleted = writes.filter(w => w.val === null).map(w => w.col + '/' + w.id).sort();
  assert.deepEqual(deleted, [...Object.keys(cats).map(id => 'cats/' + id), 'tatami/t1', 'tatami/t2'].sort());
  const after = { ...state.athletes };
  for (const w of writes) if (w.col === 'athletes') after[w.id] = w.val;
  const ns = normalise(s, 2026);
  for (const a of Object.values(after)) {
    const age = JE.ageGroupFor(ns, a.by, 2026);
    const cat = age == null || a.kg == null ? null : JE.weightFor(ns, age, a.g, a.kg);
    assert.deepEqual([a.age, a.cat, a.ageManual], [age, cat, false], a.name);
    assert.equal(a.status, a.id === ids[1] ? 'out' : cat ? 'ok' : 'reg', a.name);
  }
  const weighed = Object.values(after).filter(a => a.kg != null && a.status !== 'out');
  assert.equal(weighed.length, 54);
  assert.ok(weighed.every(a => a.age === 'u9' && a.cat && a.status === 'ok'));
  setBuildSportForTest('zeved');
});
