// The short form of the hall rehearsal: two mats, one age group, every bout
// fought through two granted remotes by keys and buttons, the server killed
// once and the hall's traffic cut once in the middle of it. Nothing recorded
// may be lost or doubled, and the page's places and team standings must equal
// an independent count from the results in the server's data file.
import test from 'node:test';
import assert from 'node:assert/strict';
import { rehearse } from './lib/rehearsal.mjs';

test('a short tournament day: two mats, one server kill, one 10 s cut', { timeout: 600000 }, async () => {
  const r = await rehearse({ mats: 2, kills: ['live'], cuts: 1, seed: 5, log: t => console.log('# ' + t) });
  console.log('# ' + JSON.stringify(r.summary));
  assert.equal(r.faults.length, 2, 'both faults were injected');
  assert.ok(r.stats.bouts >= 25, 'the day fought its bouts: ' + r.stats.bouts);
  assert.ok(Object.keys(r.stats.courses).length >= 6, 'many courses of a bout: ' + JSON.stringify(r.stats.courses));
  assert.deepEqual(r.file, r.logs, 'every remote\'s log equals the data file: nothing lost, nothing twice');
  assert.equal(r.finished, true, 'every category finished');
  assert.deepEqual(r.shownPlaces, r.countedPlaces, 'places on «Итоги» equal the independent count');
  assert.deepEqual(r.shownTeams, r.countedTeams, 'team standings equal the independent count');
  assert.equal(r.finishedChips, r.countedPlaces.length);
  assert.deepEqual(r.behind, [], 'every watching screen caught up with the server');
  assert.deepEqual(r.errors, []);
});
