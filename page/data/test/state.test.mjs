import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { state, eff, normalise, catList, buildCatList, newSettings, reassignWrites, backupCopy, catDoc, newAthId, setBuildSportForTest } from '../state.js';

const Y = 2025;
const zeved = (over = {}) => ({ ...JE.DEFAULT_SETTINGS(Y, 'zeved'), date: '2025-03-01', ...over });

test('effective settings: mats, team points, games groups and labels', () => {
  const games = JE.DEFAULT_SETTINGS(Y, 'games');
  const four = [...games.ages, ...JE.GAMES_EXTRA(Y), { ...games.ages[0], id: 'g1' }];
  const cases = [
    // [stored fields, field read, expected]
    [{ sport: 'zeved', tatami: 2 }, 'tatami', 3],
    [{ sport: 'judo', tatami: 2 }, 'tatami', 3],
    [{ sport: 'games', tatami: 2 }, 'tatami', 2],
    [{ sport: 'zeved', tatami: 2, tatamiSet: true }, 'tatami', 2],
    [{ sport: 'zeved', tatami: 4 }, 'tatami', 4],
    [{ teamPts: '1:10,2:7,3:5,5:3' }, 'teamPts', '1:7, 2:5, 3:3, 5:1'],
    [{ teamPts: ' 1:10, 2:7, 3:5, 5:3, 7:1 ' }, 'teamPts', '1:7, 2:5, 3:3, 5:1'],
    [{ teamPts: '1:10,2:7,3:5' }, 'teamPts', '1:10,2:7,3:5'],
    [{ sport: 'games', ages: four }, 'ages', a => a.length === 3 && a.map(g => g.id).join() === 'u7,u9,u11'],
    [{ sport: 'zeved', ages: [{ id: 'sen', min: 18, max: 99 }] }, 'ages', a => a[0].name === '2007 г.р. и старше'],
    [{ sport: 'zeved', ages: [{ id: 's12', name: 'x', y1: 2011, y2: 2013 }] }, 'ages', a => a[0].name === '2011–2013 г.р.'],
  ];
  for (const [stored, key, want] of cases) {
    const doc = Object.freeze({ ...stored });
    const got = normalise(doc, Y, 'zeved')[key];
    if (typeof want === 'function') assert.ok(want(got), JSON.stringify(stored));
    else assert.equal(got, want, JSON.stringify(stored));
    assert.deepEqual(doc, stored, 'the stored document is never changed by reading');
  }
});

test('effective settings are cached by identity and default to the build sport', () => {
  setBuildSportForTest('zeved');
  state.settings = null;
  const d = eff();
  assert.equal(d.sport, 'zeved');
  assert.match(d.ages[0].name, /^\d{4}–\d{4} г\.р\.$/, 'defaults carry birth-year labels too');
  assert.equal(eff(), d);
  state.settings = zeved({ name: 'A' });
  const e1 = eff();
  assert.notEqual(e1, d);
  assert.equal(eff(), e1);
  state.settings = { ...state.settings };
  assert.notEqual(eff(), e1);
});

function ath(id, age, g, cat, status = 'ok') { return { id, age, g, cat, kg: cat ? 30 : null, status }; }

test('category list: derived from athletes, stored categories kept, stale and titles, sort order', () => {
  const s = normalise(zeved({ ages: [JE.DEFAULT_SETTINGS(Y, 'zeved').ages[1], JE.DEFAULT_SETTINGS(Y, 'zeved').ages[0]] }), Y);
  // ages order: u9 first, then u7
  const athletes = {
    a1: ath('a1', 'u9', 'm', '30'), a2: ath('a2', 'u9', 'm', '30'), a3: ath('a3', 'u9', 'f', '40+'),
    a4: ath('a4', 'u7', 'm', '18'), a5: ath('a5', 'u9', 'm', '30', 'out'), a6: ath('a6', 'u9', 'x', '22'),
    a7: ath('a7', 'u9', 'm', '33'), a8: ath('a8', 'u9', 'm', '40+'), a9: ath('a9', 'u9', 'm', '40'),
  };
  const cats = {
    u9_m_30: { id: 'u9_m_30', age: 'u9', g: 'm', w: '30', drawnAt: 5, ath: ['a1', 'a5'], tatami: 2, roster: ['zz'] },
    gone_m_50: { id: 'gone_m_50', age: 'gone', g: 'm', w: '50', drawnAt: 7, ath: ['q'] },
  };
  const list = buildCatList(athletes, cats, s);
  assert.deepEqual(list.map(c => c.id), ['gone_m_50', 'u9_x_22', 'u9_m_30', 'u9_m_33', 'u9_m_40', 'u9_m_40p', 'u9_f_40p', 'u7_m_18']);
  const c30 = list.find(c => c.id === 'u9_m_30');
  assert.deepEqual(c30.roster, ['a1', 'a2']);
  assert.equal(c30.tatami, 2);
  assert.equal(c30.stale, true);
  assert.equal(c30.title, '2017–2018 г.р., М, до 30 кг');
  const gone = list.find(c => c.id === 'gone_m_50');
  assert.deepEqual(gone.roster, []);
  assert.equal(gone.title, 'gone, М, до 50 кг');
  const fresh = list.find(c => c.id === 'u9_m_33');
  assert.deepEqual([fresh.system, fresh.tatami, fresh.order, fresh.stale], ['auto', 0, 999, false]);
  assert.equal(list.find(c => c.id === 'u9_x_22').title.split(', ')[1], 'Mix');
  assert.equal(list.find(c => c.id === 'u9_f_40p').title, '2017–2018 г.р., Ж, св. 40 кг');
  // the stored form drops the derived fields
  assert.deepEqual(Object.keys(catDoc(c30)).filter(k => ['roster', 'stale', 'title'].includes(k)), []);
});

test('category list in the games: one category per stage, stage 1 before stage 2', () => {
  const s = normalise({ ...JE.DEFAULT_SETTINGS(Y, 'games'), date: '2025-05-01' }, Y);
  const athletes = { a1: ath('a1', 'u7', 'm', '20'), a2: ath('a2', 'u7', 'f', '18') };
  const list = buildCatList(athletes, {}, s);
  assert.deepEqual(list.map(c => c.id), ['u7_m_20-s1', 'u7_f_18-s1', 'u7_m_20-s2', 'u7_f_18-s2']);
  const c = list[0];
  assert.deepEqual([c.base, c.stage], ['u7_m_20', 's1']);
  assert.ok(c.title.startsWith('Игра «Борьба за поясок»: 2018–2019 г.р., М, '));
});

test('catList is cached while the collections stay the same objects', () => {
  state.settings = zeved();
  state.athletes = { a1: ath('a1', 'u9', 'm', '30') };
  state.cats = {};
  const l1 = catList();
  assert.equal(catList(), l1);
  state.athletes = { ...state.athletes, a2: ath('a2', 'u9', 'm', '30') };
  assert.notEqual(catList(), l1);
  assert.deepEqual(catList()[0].roster, ['a1', 'a2']);
});

test('new tournament: initial groups of the sport, this device, today', () => {
  const now = Date.UTC(2026, 11, 16, 23, 30);
  const z = newSettings('zeved', 'dev1', now);
  assert.deepEqual(z.ages.map(g => [g.id, g.y1, g.y2]), [['u9', 2018, 2019]]);
  assert.deepEqual([z.sport, z.adminId, z.date, z.tatami], ['zeved', 'dev1', '2026-12-16', 3]);
  const g = newSettings('games', 'dev1', now);
  assert.deepEqual([g.ages.length, g.ages[0].id, g.tatami, g.minRest], [1, 'u7', 2, 3]);
});

test('re-assigning athletes keeps manual groups unless forced', () => {
  state.settings = zeved({ ages: JE.DEFAULT_SETTINGS(Y, 'zeved').ages.filter(g => ['u9', 'u11'].includes(g.id)) });
  state.athletes = {
    same: { id: 'same', by: 2017, g: 'm', kg: 30, age: 'u9', cat: '30', status: 'ok' },
    moved: { id: 'moved', by: 2015, g: 'm', kg: 30, age: 'u9', cat: '30', status: 'ok' },
    manual: { id: 'manual', by: 2015, g: 'm', kg: 30, age: 'u9', cat: '30', status: 'ok', ageManual: true },
    out: { id: 'out', by: 2015, g: 'm', kg: 30, age: 'u9', cat: '30', status: 'out' },
    noKg: { id: 'noKg', by: 2000, g: 'f', kg: null, age: 'u9', cat: null, status: 'reg' },
  };
  const w = Object.fromEntries(reassignWrites(false).map(x => [x.id, x.val]));
  assert.deepEqual(Object.keys(w).sort(), ['moved', 'noKg', 'out']);
  assert.deepEqual([w.moved.age, w.moved.cat, w.moved.status], ['u11', '30', 'ok']);
  assert.equal(w.out.status, 'out');
  assert.deepEqual([w.noKg.age, w.noKg.cat, w.noKg.status], [null, null, 'reg']);
  const f = Object.fromEntries(reassignWrites(true).map(x => [x.id, x.val]));
  assert.deepEqual([f.manual.age, f.manual.ageManual], ['u11', false]);
});

test('backup copy holds settings and the two maps, never the PIN hash', () => {
  state.settings = zeved({ adminId: 'd1', adminPin: 'abc' });
  state.athletes = { a: { id: 'a' } };
  state.cats = { c: { id: 'c' } };
  const b = backupCopy();
  assert.deepEqual(Object.keys(b), ['settings', 'athletes', 'cats']);
  assert.equal(b.settings.adminId, 'd1');
  assert.equal('adminPin' in b.settings, false);
  assert.equal(state.settings.adminPin, 'abc');
});

test('athlete ids', () => {
  const ids = new Set(Array.from({ length: 500 }, () => newAthId()));
  assert.equal(ids.size, 500);
  for (const id of ids) assert.match(id, /^a[0-9a-z]{13,}$/);
  assert.equal(newAthId(2).length, newAthId().length + 2);
});

test('loading a copy: damaged, not a copy, another sport; this hall keeps its main computer, PIN and sound', async () => {
  const { parseCopy, copySettings, restoreWrites } = await import('../state.js');
  setBuildSportForTest('zeved');
  const cases = [
    ['{not json', 'Файл копии повреждён'],
    ['{"settings":{},"athletes":{}}', 'Это не копия турнира'],
    ['[1,2]', 'Это не копия турнира'],
    ['{"settings":{"sport":"games"},"athletes":{},"cats":{}}', 'Это копия турнира по виду «Игры в борьбу». Откройте её в программе для этого вида спорта.'],
    ['{"settings":{},"athletes":{},"cats":{}}', 'Это копия турнира по виду «Дзюдо». Откройте её в программе для этого вида спорта.'],
  ];
  for (const [text, msg] of cases) assert.equal(parseCopy(text).error, msg, text);
  assert.equal(parseCopy('{"settings":{"sport":"games"},"athletes":{},"cats":{}}').ms, 6000);
  // The hall server's data file (and its safety copies) holds the settings under meta.
  const saved = parseCopy(JSON.stringify({ meta: { settings: { sport: 'zeved', name: 'Файл зала' } }, athletes: { a1: {} }, cats: {}, tatami: {} })).copy;
  assert.deepEqual(saved, { settings: { sport: 'zeved', name: 'Файл зала' }, athletes: { a1: {} }, cats: {} });
  assert.equal(parseCopy('{"meta":{},"athletes":{},"cats":{}}').error, 'Это не копия турнира');
  const copy = parseCopy(JSON.stringify({ settings: { sport: 'zeved', name: 'Old', adminId: 'theirs', adminPin: 'x', sound: { t: 1 } }, athletes: { a2: { id: 'a2' } }, cats: { c2: { id: 'c2' } } })).copy;
  assert.ok(copy);
  assert.deepEqual(copySettings(copy, { adminId: 'ours', adminPin: true }), { sport: 'zeved', name: 'Old', adminId: 'ours', adminPin: true });
  state.settings = { sport: 'zeved', adminId: 'ours' };
  state.athletes = { a1: { id: 'a1' }, a2: { id: 'a2', old: 1 } };
  state.cats = { c1: {} };
  state.tatami = { t1: { matchId: 'm' } };
  const w = restoreWrites(copy).map(x => [x.col, x.id, x.val && x.val.id]);
  assert.deepEqual(w, [['meta', 'settings', undefined], ['athletes', 'a1', null], ['athletes', 'a2', 'a2'], ['cats', 'c1', null], ['cats', 'c2', 'c2'], ['tatami', 't1', null]]);
});

test('clearing deletes everything but the history; a sport switch re-assigns by force', async () => {
  const { clearWrites, sportSwitchWrites } = await import('../state.js');
  state.settings = zeved();
  state.athletes = { a: { id: 'a', by: 2018, g: 'm', kg: 20, age: 'u9', cat: '22', status: 'ok', ageManual: true } };
  state.cats = { c: {} };
  state.tatami = { t1: {} };
  state.archive = { h: {} };
  assert.deepEqual(clearWrites().map(x => x.col + '/' + x.id + '=' + x.val), ['athletes/a=null', 'cats/c=null', 'tatami/t1=null', 'meta/settings=null']);
  const w = sportSwitchWrites('games');
  assert.equal(w[0].val.sport, 'games');
  assert.deepEqual(w[0].val.ages.map(g => g.id), ['u7']);
  assert.deepEqual(w.slice(1, 3).map(x => x.col + '/' + x.id), ['cats/c', 'tatami/t1']);
  const a = w[3].val;
  assert.deepEqual([a.age, a.cat, a.ageManual, a.status], ['u7', '20', false, 'ok']);
});
