import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sampleTournament, sampleRandom, womanSurname, SAMPLE_NAME } from '../samples.js';

const NOW = Date.UTC(2026, 5, 1, 10);
// Everything but the ids, which carry the time of creation.
const people = t => Object.values(t.athletes).map(({ id, ...a }) => a);

test('the generator is the one every hall shares', () => {
  const r = sampleRandom(7);
  assert.deepEqual([r(), r()].map(x => Math.round(x * 233280)), [(7 * 9301 + 49297) % 233280, (((7 * 9301 + 49297) % 233280) * 9301 + 49297) % 233280]);
  assert.deepEqual(['Иванов', 'Коваль', 'Толстой'].map(womanSurname), ['Иванова', 'Коваля', 'Толстой']);
});

test('the small sample is the same on every run: 56 names, years, clubs and weights', () => {
  const one = sampleTournament('zeved', false, 'dev1', NOW);
  const two = sampleTournament('zeved', false, 'dev2', NOW + 86400000, () => 0.99);
  assert.deepEqual(people(one), people(two));
  const list = people(one);
  assert.equal(list.length, 56);
  assert.equal(new Set(list.map(a => a.name)).size, 56);
  assert.equal(list.filter(a => a.g === 'f').length, 14);
  assert.ok(list.every((a, i) => (a.g === 'f') === (i % 4 === 3)));
  assert.ok(list.every(a => a.by >= 2018 && a.by <= 2019 && a.kg >= 18 && a.kg <= 40 && a.kg * 2 === Math.round(a.kg * 2)));
  assert.ok(list.every(a => a.status === 'ok' && a.cat && a.decl === a.cat && a.age === 'u9' && a.rank === 'б/р' && a.region === ''));
  assert.ok(new Set(list.map(a => a.club)).size <= 6);
  const ids = Object.keys(one.athletes);
  assert.ok(ids.every((id, i) => id.endsWith(String(i)) && one.athletes[id].id === id));
  const s = one.settings;
  assert.deepEqual([s.name, s.place, s.demo, s.sport, s.adminId, s.tatami], [SAMPLE_NAME.small, 'Спортивный зал', true, 'zeved', 'dev1', 3]);
  assert.deepEqual(s.ages.map(g => [g.id, g.name, g.y1, g.y2, g.min, g.max]), [['u9', '2018–2019 г.р.', 2018, 2019, 7, 8]]);
  assert.ok(s.judge && s.secretary);
});

test('the large sample: the same 180 names, weights that vary, one group per sport', () => {
  let seed = 1;
  const noise = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  const a = sampleTournament('zeved', true, 'd', NOW);
  const b = sampleTournament('zeved', true, 'd', NOW, noise);
  const [pa, pb] = [people(a), people(b)];
  assert.equal(pa.length, 180);
  assert.deepEqual(pa.map(x => [x.name, x.by, x.dob, x.club, x.rank, x.g]), pb.map(x => [x.name, x.by, x.dob, x.club, x.rank, x.g]));
  assert.notDeepEqual(pa.map(x => x.kg), pb.map(x => x.kg));
  assert.deepEqual([pa.filter(x => x.g === 'm').length, pa.filter(x => x.g === 'f').length], [120, 60]);
  assert.ok(pa.every(x => x.kg >= 24 && x.kg <= 70 && x.region === 'Москва' && x.status === 'ok'));
  assert.deepEqual([a.settings.name, a.settings.tatami], [SAMPLE_NAME.big, 4]);
  const groups = sp => sampleTournament(sp, true, 'd', NOW).settings.ages.map(g => [g.id, g.name, g.min, g.max]);
  assert.deepEqual(groups('zeved'), [['s11', '2014–2016 г.р.', 10, 12]]);
  assert.deepEqual(groups('judo'), [['u13', '2014–2016 г.р.', 10, 12]]);
  // the games have no u9 of their own: their first group, for 2018–2019
  assert.deepEqual(groups('games'), [['u7', '2018–2019 г.р.', 7, 8]]);
  const games = people(sampleTournament('games', true, 'd', NOW));
  assert.ok(games.every(x => x.g === 'x' && x.kg >= 18 && x.kg <= 40 && x.cat));
});
