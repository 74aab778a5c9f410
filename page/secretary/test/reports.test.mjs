import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { DOCS, reportDoc, fullReport, rankClass, rankShown, brigWord, period, resultPlaces, actMissing } from '../reports.js';
import { periodLong } from '../../common/docs.js';

test('rank classes, the word for doctors\' teams, the period of a tournament, shared places', () => {
  const ranks = [['1 разряд', '1 р.'], ['1р', '1 р.'], ['1 взр.', '1 р.'], ['КМС', 'КМС'], ['', 'б/р'], ['б / р', 'б/р'], ['без разряда', 'б/р'],
    ['2 юношеский', '2 юн'], ['1ю', '1 юн'], ['юн. 3', '3 юн'], ['МСМК', 'МСМК'], ['мс', 'МС'], ['Почётный', 'почетный']];
  for (const [r, want] of ranks) assert.equal(rankShown(rankClass(r)), want, r);
  assert.deepEqual(['1', '3', '11', '', '21', '12', '5'].map(brigWord), ['бригада', 'бригады', 'бригад', 'бригады', 'бригада', 'бригад', 'бригад']);
  assert.equal(period({ date: '2026-03-05', days: 3 }), '05.03.2026 – 07.03.2026');
  assert.equal(period({ date: '2026-02-27', days: 3 }), '27.02.2026 – 01.03.2026');
  assert.equal(period({ date: '2026-03-05' }), '5 марта 2026 г.');
  assert.equal(period({ date: '' }), '');
  assert.deepEqual(resultPlaces([{ place: 1 }, { place: 2 }, { place: 3 }, { place: 3 }, { place: 5 }, { place: 5 }, { place: 3, sub: 2 }]), ['1', '2', '3', '3', '5-6', '5-6', '3(2)']);
});

const S = {
  sport: 'zeved', tatami: 2, gap: 0.5, name: 'Кубок', date: '2026-03-05', days: 3, place: 'Зал «Олимп»', address: 'г. Тверь, ул. Спортивная, 1', teamPts: '1:7, 2:5, 3:3, 5:1',
  ages: [{ id: 'u9', name: 'До 9 лет', time: 90 }],
  judges: [{ name: 'Иванов Иван Петрович', role: 'Главный судья соревнований', cat: 'ВК', city: 'Тверь' }, { name: 'Врачёва Ольга', role: 'Врач соревнований', cat: '', city: '' }],
};

function fixture(s = S) {
  const athletes = {};
  const roster = [];
  for (let i = 0; i < 8; i++) {
    const id = 'a' + i;
    athletes[id] = { id, name: 'Борец' + i + ' Иван', club: 'К' + (i % 3), rank: ['1 разряд', 'КМС', ''][i % 3], g: 'm', age: 'u9', cat: '30', kg: 29.5, status: 'ok', dob: '2018-01-0' + (i + 1), coach: 'Тренер' };
    roster.push(id);
  }
  let c = JE.drawCategory({ id: 'u9_m_30', age: 'u9', g: 'm', w: '30', tatami: 1, order: 1, sysChoice: 'repf', roster }, athletes, s, 1, () => 0.4);
  c = { ...c, roster, title: 'До 9 лет, М, до 30 кг' };
  for (let k = 0; k < 40; k++) {
    const rv = JE.resolver(c, s);
    const m = c.matches.find(x => rv.st(x.id).status === 'ready');
    if (!m) break;
    const st = rv.st(m.id);
    c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: 'a', type: 'chist', a: {}, b: {}, sec: 70, at: 1e12 + k * 1e5, tatami: 1 } } : x)) };
  }
  return { s, athletes, cats: [c], rvOf: x => JE.resolver(x, s), est: JE.boutEstimator(s), w: { mat: 'Ковёр', mats: 'ковры', matGen: 'ковра', overMats: 'по коврам' }, teams: [], sanitize: t => t };
}

test('every document is built; the results share 5th places and the credentials count ranks', () => {
  const ctx = fixture();
  for (const d of DOCS) assert.match(reportDoc(d.k, ctx), /^<!doctype html>/, d.k);
  assert.match(reportDoc('title', ctx), /Сроки проведения:<\/b> 05\.03\.2026 – 07\.03\.2026/);
  assert.match(reportDoc('title', ctx), /Иванов Иван Петрович, ВК \(г\. Тверь\)/);
  assert.match(reportDoc('title', ctx), /<div class="tp-city">г\. Тверь, 2026 г\.<\/div>/);
  const res = reportDoc('results', ctx);
  assert.equal((res.match(/>5-6</g) || []).length, 2);
  assert.equal((res.match(/class="num y">3</g) || []).length, 2);
  const mand = reportDoc('mandate', ctx);
  assert.match(mand, /<th class="vert">б\/р<\/th><th class="vert">1 р\.<\/th><th class="vert">КМС<\/th>/);
  assert.match(reportDoc('main', ctx), /Схваток проведено<\/td><td>11 из 11/);
  assert.match(reportDoc('main', ctx), /осуществляли <span class="blank"[^>]*>&nbsp;<\/span> бригады врачей/);
  const full = fullReport(ctx);
  assert.equal((full.match(/<section class="rsec/g) || []).length, DOCS.length);
  const order = DOCS.map(d => full.indexOf({ title: 'ОТЧЁТ', actHall: 'АКТ ПРИЁМА', weigh: 'Протокол взвешивания', mandate: 'Протокол мандатной', doctor: 'медицинской службы', main: 'Отчёт главного судьи', judges: 'Список судейской', protocols: 'Протокол соревнований', results: 'Итоги соревнования', team: 'Очки за места' }[d.k]));
  assert.ok(order.every((x, i) => x > 0 && (i === 0 || x > order[i - 1])), JSON.stringify(order));
  assert.equal((full.match(/class="pbar"/g) || []).length, 1);
});

test('the chief judge\'s report counts the bouts of a running category as its bracket will have them, like the paper of the mats', () => {
  // 6 athletes in a bracket of 8: which repechage bouts turn into byes is known only as results come in
  const athletes = {};
  const roster = [];
  for (let i = 0; i < 6; i++) { athletes['b' + i] = { id: 'b' + i, name: 'Борец' + i + ' Иван', club: 'К' + i, g: 'm', age: 'u9', cat: '30', kg: 29, status: 'ok' }; roster.push('b' + i); }
  let c = { ...JE.drawCategory({ id: 'u9_m_30', age: 'u9', g: 'm', w: '30', tatami: 1, order: 1, sysChoice: 'repf', roster }, athletes, S, 1, () => 0.3), roster, title: 'До 9 лет, М, до 30 кг' };
  const ctx = { ...fixture(), athletes, cats: [c] };
  const count = () => /Схваток проведено<\/td><td>(\d+) из (\d+)/.exec(reportDoc('main', { ...ctx, cats: [c], est: JE.boutEstimator(S) })).slice(1).map(Number);
  const counts = [], steps = [];
  for (let k = 0; k < 20; k++) {
    counts.push(count()); steps.push(c);
    const rv = JE.resolver(c, S);
    const m = c.matches.find(x => rv.st(x.id).status === 'ready');
    if (!m) break;
    const st = rv.st(m.id);
    c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: k % 2 ? 'a' : 'b', type: 'chist', a: {}, b: {}, sec: 60 } } : x)) };
  }
  const [done, all] = count();
  assert.equal(done, all, 'a finished category: every bout counted is fought');
  // at every step the same total as the paper of the mats and the estimate card
  assert.deepEqual(counts.map(x => x[1]), steps.map(x => JE.boutEstimate(x, S).all), JSON.stringify(counts));
});

test('the act names the hall once, whatever words the place begins with', () => {
  const said = place => /что спортивный зал ([\s\S]*?)<br>/.exec(reportDoc('actHall', { ...fixture(), s: { ...S, place } }))[1].trim();
  for (const [place, want] of [['спортивный зал СШОР «Юность»', '<b><i>СШОР «Юность»</i></b>'], ['Спортивный зал, ДЮСШ № 2', '<b><i>ДЮСШ № 2</i></b>'],
    ['Спортивный зал', ''], ['Спорткомплекс «Олимп»', '<b><i>Спорткомплекс «Олимп»</i></b>'], ['Спортивный зальчик', '<b><i>Спортивный зальчик</i></b>']]) assert.equal(said(place), want, place);
  assert.match(said(''), /class="blank"/);
});

test('the whole period of a tournament in words', () => {
  const cases = [[{ date: '2026-03-14', days: 3 }, '14–16 марта 2026 г.'], [{ date: '2026-03-30', days: 3 }, '30 марта – 1 апреля 2026 г.'],
    [{ date: '2026-12-31', days: 2 }, '31 декабря 2026 г. – 1 января 2027 г.'], [{ date: '2026-03-05', days: 1 }, '5 марта 2026 г.'], [{ date: '2026-03-05' }, '5 марта 2026 г.'], [{ date: '' , days: 2 }, '']];
  for (const [s, want] of cases) assert.equal(periodLong(s), want, JSON.stringify(s));
  // a three-day tournament: the doctor's item 3, the chief judge's «Дата»
  const ctx = fixture();
  assert.match(reportDoc('doctor', ctx), /3\. Дата проведения:<\/b> 5–7 марта 2026 г\./);
  assert.match(reportDoc('main', ctx), /Дата<\/td><td>05\.03\.2026 – 07\.03\.2026</);
});

test('without judges every person is a blank line; the act names what is missing', () => {
  const ctx = fixture({ ...S, judges: [], address: '', venueRep: '' });
  const title = reportDoc('title', ctx);
  assert.equal((title.match(/class="wline" style="width:260px/g) || []).length, 2);
  for (const k of ['weigh', 'main', 'judges', 'results', 'team', 'actHall']) {
    const doc = reportDoc(k, ctx);
    assert.doesNotMatch(doc, /Иванов/, k);
    assert.match(doc, /<div class="sgn">&nbsp;<\/div><div class="sgc">ф\.и\.о\.<\/div>/, k);
  }
  assert.deepEqual(actMissing(ctx.s), ['адрес спортсооружения', 'представитель проводящей организации', 'представитель спортсооружения', 'главный судья', 'врач']);
  // a hand-edited act prints as stored, whatever the data say
  const edited = fixture({ ...S, act: { custom: '<p>Наш акт</p>' } });
  assert.match(reportDoc('actHall', edited), /<div class="act"><p>Наш акт<\/p><\/div>/);
  assert.doesNotMatch(reportDoc('actHall', edited), /АКТ ПРИЁМА/);
});
