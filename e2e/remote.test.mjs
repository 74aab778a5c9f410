// The mat remote against the real hall server, as the referee table uses it:
// a paired remote device calls pairs, runs bouts by keys and buttons, and
// records them; a second browser context reads the board documents from the
// server as a plain observer. The remote's clock is Playwright's installed
// clock: time flows by itself, and a hold "of 12 s" is the clock jumped
// forward by exactly 12 s (the page's own 150 ms loop fires once on the jump),
// so nothing depends on how fast this machine is.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;

before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

// ---- a small hall: four athletes in one drawn category on mat 1 ---------------

const NAMES = ['Соколов Артём Игоревич', 'Кузнецов Даниил Сергеевич', 'Волков Максим Андреевич', 'Морозов Егор Павлович'];
const CLUBS = ['СШОР №3', 'Динамо', 'Самбо-70', 'Юность'];

function hallData(sport, { system = 'ko', gs = 0 } = {}) {
  const s = JE.DEFAULT_SETTINGS(2026, sport);
  Object.assign(s, { name: 'Кубок города', date: '2026-12-16', place: 'Спорткомплекс «Олимп»', tatami: 2, tatamiSet: true, adminId: 'main-dev' });
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs, m: ['60', '70', '70+'], f: ['50'], x: [], start: '' }];
  s.matCrew = { 1: { chief: ['Лебедев Олег'], ref: ['Смирнова Анна', ''], side: [], sec: [] } };
  const athletes = {};
  NAMES.forEach((name, i) => {
    const id = 'a' + (i + 1);
    athletes[id] = { id, name, dob: '2005-03-0' + (i + 1), by: 2005, g: 'm', club: CLUBS[i], region: 'Москва', rank: 'КМС', level: '', decl: '60', age: 'sen', ageManual: false, kg: 59, cat: '60', status: 'ok' };
  });
  const base = JE.catId('sen', 'm', '60');
  const id = sport === 'games' ? base + '-s1' : base;
  const cat = { id, age: 'sen', g: 'm', w: '60', tatami: 1, order: 1, sysChoice: system, roster: Object.keys(athletes) };
  if (sport === 'games') Object.assign(cat, { base, stage: 's1' });
  const drawn = JE.drawCategory(cat, athletes, s, Date.now(), () => 0.3);
  delete drawn.roster;
  return { meta: { settings: s }, athletes, cats: { [id]: drawn }, tatami: {}, devices: {}, grants: { 'rem-1': { role: 'tatami-1', at: 1 }, 'tab-1': { role: 'tablo-1', at: 1 } }, archive: {} };
}

// opts.main: no main computer recorded yet, and the browser on the server's
// own computer (it becomes the main one); otherwise every browser is a remote device.
async function hall(sport, opts = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'hall-remote-'));
  cpSync(APP, dir, { recursive: true });
  const data = hallData(sport, opts);
  if (opts.main) delete data.meta.settings.adminId;
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  return startServer({ dir, remoteOnly: !opts.main });
}

// The remote: a device paired as the mat remote of mat 1, its clock installed.
async function openRemote(srv, viewport = { width: 1366, height: 768 }, device = 'rem-1', screen = 'tatami-1', clock = true) {
  const ctx = await browser.newContext({ viewport });
  await ctx.addInitScript(dev => {
    localStorage.setItem('dm-device', dev);
    // count the sounds the page schedules: the gong is three oscillators, the beep one
    window.__sounds = 0;
    const C = window.AudioContext;
    for (const m of ['createOscillator', 'createBufferSource']) {
      const orig = C.prototype[m];
      C.prototype[m] = function () { window.__sounds++; return orig.call(this); };
    }
  }, device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  if (clock) await page.clock.install();
  await page.goto(srv.url + '/#' + screen);
  await page.locator(screen.startsWith('tatami') ? '.remote' : '#view').waitFor();
  return { ctx, page, errors };
}

// A plain reader of the server's change feed, in a context of its own.
async function openObserver(srv) {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(srv.url + '/api/ping');
  await page.evaluate(() => {
    window.__boards = [];
    (async () => {
      let since = -1;
      for (;;) {
        try {
          const j = await (await fetch('/api/changes?since=' + since)).json();
          for (const it of j.ch || []) if (it.col === 'tatami') window.__boards.push(it);
          since = j.rev;
          window.__ready = true;
        } catch (e) { await new Promise(r => setTimeout(r, 200)); }
      }
    })();
  });
  await page.waitForFunction(() => window.__ready === true);
  return {
    ctx,
    // every board change of mat 1 up to the one with seq `last`
    async boards(last) {
      await page.waitForFunction(n => window.__boards.some(it => it.id === 't1' && it.val && it.val.seq === n), last);
      return page.evaluate(() => window.__boards);
    },
  };
}

const serverData = async srv => (await (await fetch(srv.url + '/api/changes?since=0')).json()).full;
// The server's copy once `ok(data)` holds: writes travel after the page has moved on.
async function serverWhen(srv, ok, page) {
  for (let until = Date.now() + 15000; ;) {
    const d = await serverData(srv);
    if (ok(d)) return d;
    if (Date.now() > until) throw new Error('the server never got there');
    if (page) await page.clock.fastForward(200);
    await new Promise(r => setTimeout(r, 50));
  }
}
const resOn = (d, b) => d.cats[b.catId].matches.find(x => x.id === b.matchId).res;
const board = page => page.evaluate(() => window.__judo.state.tatami.t1 || null);
const waitBoard = (page, pred, arg) => page.waitForFunction(([p, a]) => {
  const b = window.__judo.state.tatami.t1;
  return !!b && new Function('b', 'a', 'return ' + p)(b, a);
}, [pred, arg]);
const tick = (page, ms) => page.clock.fastForward(ms);
const btn = (page, sel) => page.locator(sel).click();

// Runs the regular time down to `leftMs` with the clock stopped (−10 and −1
// buttons), one press at a time, each waited for on the board.
async function runDown(page, leftMs) {
  for (;;) {
    const rem = (await board(page)).time.remain;
    const step = rem - 10000 >= leftMs ? 10000 : rem - 1000 >= leftMs ? 1000 : 0;
    if (!step) return;
    await btn(page, `[data-act=adj][data-d="-${step}"]`);
    await waitBoard(page, 'b.time.remain === a', rem - step);
  }
}

// Every board the observer saw: in order, seq rising, up to the last one written.
async function checkFeed(obs, finalSeq) {
  const feed = await obs.boards(finalSeq);
  const seqs = feed.filter(it => it.id === 't1' && it.val).map(it => it.val.seq);
  assert.ok(seqs.length > 10, 'the observer saw the bout');
  for (let i = 1; i < seqs.length; i++) assert.ok(seqs[i] > seqs[i - 1], `seq rises: ${seqs[i - 1]} then ${seqs[i]}`);
  assert.equal(seqs[seqs.length - 1], finalSeq, 'the last board written reached the observer');
}

test('sambo: a bout run by keys and buttons, recorded with its record sheet, the next pair called at once', async () => {
  const srv = await hall('zeved');
  const obs = await openObserver(srv);
  const { ctx, page, errors } = await openRemote(srv);
  try {
    assert.match(await page.locator('.crew').innerText(), /Руководитель ковра: Лебедев Олег · Арбитр: Смирнова Анна/);
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    const first = await board(page);
    await page.locator('.desk-h').filter({ hasText: 'Полуфинал, схватка №1' }).waitFor();
    await btn(page, '[data-act=undo]');
    await page.locator('#toast').filter({ hasText: 'Отменять нечего' }).waitFor();

    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "live"');
    await page.keyboard.press('2');                                   // red: 2 points
    await btn(page, '.sp.side-a [data-act=osae]');
    await tick(page, 12000);                                          // a hold of 12 s …
    await btn(page, '[data-act=toketa]');                             // … released: 2 points
    await waitBoard(page, 'b.score.a.hold === 2');
    await btn(page, '.sp.side-b [data-act=osae]');
    await tick(page, 21000);                                          // a hold of 21 s ends by itself at the next pass
    await waitBoard(page, 'b.score.b.h4 === 1 && !b.osae.side');
    await btn(page, '.sp.side-a [data-act=pain]');                    // submission hold, let go
    await tick(page, 5000);
    await btn(page, '[data-act=painStop]');
    await page.keyboard.press('4');                                   // warnings: remark to each
    await page.keyboard.press('0');
    await waitBoard(page, 'b.score.a.w === 1 && b.score.b.w === 1');

    await btn(page, '.tbox.med.side-b [data-act=medToggle]');          // the doctor: the clock stops first
    await waitBoard(page, 'b.phase === "paused" && b.med && b.med.b.start > 0');
    await tick(page, 30000);
    await btn(page, '.tbox.med.side-b [data-act=medToggle]');
    await waitBoard(page, 'b.med.b.start === 0');
    assert.match(await page.locator('.rec-b .rec-med').innerText(), /✚ Врач: 0:3\d/);

    // The notes field: Space types a blank there instead of starting the bout; the
    // text stays through redraws and is saved 600 ms after the last key.
    await page.locator('#secnote').click();
    await page.keyboard.type('Протест тренера отклонён');
    await tick(page, 700);
    await waitBoard(page, 'b.note === "Протест тренера отклонён"');
    assert.equal((await board(page)).phase, 'paused');
    assert.equal(await page.locator('#secnote').inputValue(), 'Протест тренера отклонён');
    await page.locator('.desk-h').click();

    await page.keyboard.press('Space');                               // restart, stop, and undo the stop
    await waitBoard(page, 'b.phase === "live"');
    await tick(page, 5000);
    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "paused"');
    const stopped = await board(page);
    await btn(page, '[data-act=undo]');
    await waitBoard(page, 'b.phase === "live" && b.time.running && b.seq > a', stopped.seq);
    assert.equal((await board(page)).time.remain, stopped.time.remain, 'the clock runs on from the time it showed at the stop');

    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "paused"');
    await runDown(page, 3000);
    await page.keyboard.press('Space');
    const heard = await page.evaluate(() => window.__sounds);
    await tick(page, 3200);                                           // time up: 4 : 4, decided by the chain
    await waitBoard(page, 'b.phase === "end"');
    await page.waitForFunction(n => window.__sounds === n + 3, heard);  // the gong: three oscillators
    const ended = await board(page);
    // equal points and technical points; only blue has a 4-point action (rule 3)
    assert.deepEqual([ended.winner, ended.winType, JE.zevedPts(ended, 'a'), JE.zevedPts(ended, 'b')], ['b', 'points', 4, 4]);
    assert.ok(ended.endAt > 0);
    await page.locator('.winbar').filter({ hasText: 'Победа: Волков Максим Андреевич' }).waitFor();

    // Nothing moves an ended bout: Space and a digit key change nothing.
    await page.keyboard.press('Space');
    await page.keyboard.press('1');
    assert.equal((await board(page)).seq, ended.seq);

    // The record sheet prints through a hidden A4 frame, and folds away in this window.
    await btn(page, '[data-act=secPrint]');
    const frame = await page.waitForFunction(() => [...document.querySelectorAll('iframe')].find(f => f.srcdoc.includes('Судейская записка')) ? true : null);
    assert.ok(frame);
    assert.match(await page.evaluate(() => [...document.querySelectorAll('iframe')].find(f => f.srcdoc.includes('Судейская записка')).srcdoc),
      /Ковёр 1 · схватка №1 \(Полуфинал\) · время схватки 4:00[\s\S]*Заметки:<\/b> Протест тренера отклонён[\s\S]*Секретарь ________________/);
    // The side letters print on light red and light blue: the page's screen colours must not win in the document.
    const letters = await page.waitForFunction(() => {
      const f = [...document.querySelectorAll('iframe')].find(x => x.srcdoc.includes('Судейская записка'));
      const tds = f && f.contentDocument ? [...f.contentDocument.querySelectorAll('td.rec-letter')] : [];
      return tds.length === 2 ? tds.map(td => getComputedStyle(td).backgroundColor) : null;
    });
    assert.deepEqual(await letters.jsonValue(), ['rgb(246, 196, 196)', 'rgb(196, 214, 246)']);
    await page.getByRole('button', { name: 'Свернуть' }).click();
    await page.getByRole('button', { name: 'Развернуть' }).waitFor();
    assert.equal(await page.locator('.rec').count(), 0);
    await page.getByRole('button', { name: 'Развернуть' }).click();

    const silent = await page.evaluate(() => window.__sounds);
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(page, 'b.matchId !== a && b.phase === "ready"', first.matchId);
    const next = await board(page);
    const data = await serverWhen(srv, d => resOn(d, first) && d.tatami.t1 && d.tatami.t1.matchId === next.matchId);
    const m = data.cats[first.catId].matches.find(x => x.id === first.matchId);
    assert.equal(m.res.win, 'b');
    assert.equal(m.res.type, 'points');
    assert.equal(m.res.note, 'Протест тренера отклонён');
    assert.deepEqual(m.res.log.a.map(p => p[1]), ['2', '(2)', 'О']);
    assert.deepEqual(m.res.log.b.map(p => p[1]), ['(4)', 'О', '✚']);
    const holds = ended.log.filter(e => e.e === 'osae').map(e => [e.side, e.ms >= 10000 && e.ms < 20000 ? 'two' : e.ms >= 20000 ? 'four' : 'none']);
    assert.deepEqual(holds, [['a', 'two'], ['b', 'four']], 'the 12 s hold scored 2, the 21 s one stopped by itself with 4');
    assert.ok(m.res.log.medB >= 30000 && m.res.log.medA === 0);
    assert.ok(data.tatami.t1 && data.tatami.t1.matchId === next.matchId, 'the next pair is on the server');
    await checkFeed(obs, next.seq);
    assert.ok(next.seq > ended.seq, 'the new pair continues the count');
    assert.equal(await page.evaluate(() => window.__sounds), silent, 'calling the next pair sounds nothing');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await obs.ctx.close(); await srv.stop(); srv.cleanup();
  }
});

test('judo: golden score after a tie, won by the first score; games: a stage-1 bout ends early at 3 points', async () => {
  const srv = await hall('judo', { gs: 0 });
  const obs = await openObserver(srv);
  const { ctx, page, errors } = await openRemote(srv);
  try {
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    await page.keyboard.press('Space');
    await page.keyboard.press('3');                                   // yuko each
    await page.keyboard.press('9');
    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "paused" && b.score.b.y === 1');
    await runDown(page, 2000);
    await page.keyboard.press('Space');
    await tick(page, 2200);
    await waitBoard(page, 'b.gs && b.phase === "paused"');
    await page.locator('.clockbox.gs .cap').filter({ hasText: 'Золотой счёт' }).waitFor();
    const bellAtGs = (await board(page)).bell;
    await page.keyboard.press('Space');
    await tick(page, 10000);
    await page.locator('#rclock').filter({ hasText: /^\+0:1\d$/ }).waitFor();
    await page.keyboard.press('8');                                   // blue waza-ari wins at once
    await waitBoard(page, 'b.phase === "end"');
    const ended = await board(page);
    assert.deepEqual([ended.winner, ended.winType, ended.bell], ['b', 'waza', bellAtGs + 1]);
    // the record sheet's scale has grown to 4:30 for golden score, with a one-minute ruler
    const ruler = await page.locator('.rec-ruler span').evaluateAll(els => els.map(e => [e.textContent, e.style.left]));
    assert.deepEqual(ruler.map(r => r[0]), ['0:00', '1:00', '2:00', '3:00', '4:00']);
    assert.equal(ruler.at(-1)[1], '88.89%');
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(page, 'b.matchId !== a', ended.matchId);
    const m = { res: resOn(await serverWhen(srv, d => resOn(d, ended)), ended) };
    assert.deepEqual([m.res.win, m.res.type, m.res.gs, m.res.sec], ['b', 'waza', true, 250]);
    assert.deepEqual(m.res.log.b.map(p => p[1]), ['Y', 'W']);
    assert.ok(m.res.log.b[1][0] >= 250000, 'the waza-ari stands at 4:00 plus 10 s of golden score');
    await checkFeed(obs, (await board(page)).seq);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await obs.ctx.close(); await srv.stop(); srv.cleanup();
  }

  const games = await hall('games', { system: 'fours' });
  const r = await openRemote(games);
  try {
    await r.page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(r.page, 'b.phase === "ready"');
    await r.page.keyboard.press('Space');
    for (let i = 0; i < 3; i++) await r.page.keyboard.press('1');
    await waitBoard(r.page, 'b.phase === "end"');
    const b = await board(r.page);
    assert.deepEqual([b.winner, b.winType, b.score.a.p], ['a', 'early', 3]);
    await r.page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(r.page, 'b.matchId !== a', b.matchId);
    const m = { res: resOn(await serverWhen(games, d => resOn(d, b)), b) };
    assert.deepEqual([m.res.win, m.res.type, m.res.log.a.map(p => p[1])], ['a', 'early', ['1', '1', '1']]);
    await btn(r.page, '[data-act=unload]');                           // the next pair taken off again: nothing recorded
    await r.page.getByRole('button', { name: 'Снять', exact: true }).click();
    await r.page.locator('.free').filter({ hasText: 'Ковёр 1 свободен' }).waitFor();
    assert.equal(await board(r.page), null);
    assert.deepEqual(r.errors, []);
  } finally {
    await r.ctx.close(); await games.stop(); games.cleanup();
  }
});

test('an ended bout not yet recorded: calling another pair asks first; notes typed just before recording are kept', async () => {
  const srv = await hall('zeved');
  const { ctx, page, errors } = await openRemote(srv);
  try {
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    await page.keyboard.press('Space');
    await page.keyboard.press('1');
    await page.keyboard.press('1');                                   // 8 points ahead: the bout ends
    await waitBoard(page, 'b.phase === "end"');
    const ended = await board(page);

    // the other semi-final is called over the unrecorded result: a question, and «Отмена» keeps it
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await page.locator('#modal .dlg-t').filter({ hasText: 'результат не записан' }).waitFor();
    await btn(page, '[data-act=askNo]');
    assert.equal((await board(page)).matchId, ended.matchId);

    // notes typed, and «Записать» pressed before the 600 ms pause is over (the clock stands still)
    await page.clock.pauseAt(Date.now() + 60000);
    await page.locator('#secnote').click();
    await page.keyboard.type('Травма кисти');
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(page, 'b.matchId !== a', ended.matchId);
    const res = resOn(await serverWhen(srv, d => resOn(d, ended)), ended);
    assert.equal(res.note, 'Травма кисти');
    assert.equal((await board(page)).note || '', '', 'the next pair starts without the notes');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await srv.stop();
    srv.cleanup();
  }
});

test('recording and calling the next pair: a resting athlete in the queue\'s first pair is asked about, the order stays', async () => {
  // a round robin of three (every bout ready at once) and a pair of 70 kg after it on mat 1
  const data = hallData('zeved');
  const s = data.meta.settings;
  for (const [id, name] of [['a5', 'Лебедев Иван Олегович'], ['a6', 'Новиков Кирилл Ильич']]) {
    data.athletes[id] = { ...data.athletes.a1, id, name, cat: '70', kg: 69 };
  }
  const draw = (w, order, roster) => {
    const c = JE.drawCategory({ id: JE.catId('sen', 'm', w), age: 'sen', g: 'm', w, tatami: 1, order, sysChoice: 'auto', roster }, data.athletes, s, Date.now(), () => 0.3);
    delete c.roster;
    return c;
  };
  data.cats = { sen_m_60: draw('60', 1, ['a1', 'a2', 'a3']), sen_m_70: draw('70', 2, ['a5', 'a6']) };
  const dir = mkdtempSync(join(tmpdir(), 'hall-remote-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  const srv = await startServer({ dir, remoteOnly: true });
  const { ctx, page, errors } = await openRemote(srv);
  const short = id => data.athletes[id].name.split(' ').slice(0, 2).join(' ');
  const fightAndRecord = async () => {
    const b = await board(page);
    await page.keyboard.press('Space');
    await page.keyboard.press('1');
    await page.keyboard.press('1');
    await waitBoard(page, 'b.phase === "end"');
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    return b;
  };
  const question = () => page.locator('#modal:not([hidden]) .dlg-t');
  try {
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    const first = await fightAndRecord();
    // both of the queue's next pairs of 60 kg hold one of the two who just fought
    const rest1 = [first.a.id, first.b.id];
    const q = await question().innerText();
    assert.match(q, new RegExp(`^(${rest1.map(short).join('|')}) отдыхает ещё 10 мин\\. Вызвать следующую пару без отдыхающих \\((${short('a5')}|${short('a6')}) — (${short('a5')}|${short('a6')})\\)\\?$`));
    assert.equal(await page.locator('#modal [data-act=askNo]').innerText(), 'Всё равно эту');
    await page.getByRole('button', { name: 'Всё равно эту' }).click();
    await waitBoard(page, 'b.catId === "sen_m_60" && b.phase === "ready" && b.matchId !== a', first.matchId);

    // the second bout of 60 kg: now everyone of the next 60 kg bout rests; «Вызвать её» calls 70 kg
    const second = await fightAndRecord();
    assert.match(await question().innerText(), / и .* отдыхают ещё 10 мин\. /);
    await page.getByRole('button', { name: 'Вызвать её' }).click();
    await waitBoard(page, 'b.catId === "sen_m_70" && b.phase === "ready"');
    // the queue's order is unchanged: the resting 60 kg bout still heads it, with its chips
    const head = page.locator('.rq-list li').first();
    assert.match(await head.locator('.rq-cat').innerText(), /60/);
    assert.equal(await head.locator('.chip.rest').count(), 2);

    // nobody else to call: the resting pair is called as before, without a question
    await fightAndRecord();
    await waitBoard(page, 'b.catId === "sen_m_60" && b.phase === "ready"');
    assert.equal(await question().count(), 0);
    assert.notEqual((await board(page)).matchId, second.matchId);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await srv.stop();
    srv.cleanup();
  }
});

test('the hall server goes away for 15 s in the middle of a bout: the remote runs on, and everything arrives after the restart', async () => {
  const srv = await hall('zeved');
  const { ctx, page, errors } = await openRemote(srv);
  let again;
  try {
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    await page.keyboard.press('Space');
    await page.keyboard.press('3');
    await waitBoard(page, 'b.score.a.p1 === 1');
    await serverWhen(srv, d => d.tatami.t1 && d.tatami.t1.score.a.p1 === 1);
    await srv.stop();
    const shown = await page.locator('#rclock').innerText();
    await tick(page, 15000);                                           // 15 s of bout time without the server
    await page.locator('#rclock').filter({ hasNotText: shown }).waitFor();
    await page.keyboard.press('1');                                   // 4 points, then 4 more: the bout ends (8 ahead)
    await page.keyboard.press('1');
    await waitBoard(page, 'b.phase === "end" && b.winType === "adv"');
    await page.locator('.net.bad').waitFor();
    const ended = await board(page);

    again = await startServer({ dir: srv.dir, port: srv.port, remoteOnly: true });
    // the store retries on its own timers, which run on the page's clock
    await serverWhen(again, d => d.tatami.t1 && d.tatami.t1.seq === ended.seq, page);
    await page.locator('.net.ok').waitFor();
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(page, 'b.matchId !== a', ended.matchId);
    const m = { res: resOn(await serverWhen(again, d => resOn(d, ended), page), ended) };
    assert.deepEqual([m.res.win, m.res.type, m.res.log.a.map(p => p[1])], ['a', 'adv', ['1', '4', '4']]);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await again?.stop();
    srv.cleanup();
  }
});

test('a power cut takes the server\'s last second of writes: after the restart the remote\'s stop and score are still there and reach the server', async () => {
  const srv = await hall('zeved');
  const { ctx, page, errors } = await openRemote(srv);
  const file = join(srv.dir, 'turnir-data.json');
  let again;
  try {
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "live"');
    const live = await board(page);
    // the data file as the server's saver left it with the bout running
    let saved;
    for (let until = Date.now() + 15000; ;) {
      saved = readFileSync(file, 'utf8');
      const t1 = JSON.parse(saved).tatami.t1;
      if (t1 && t1.seq === live.seq) break;
      if (Date.now() > until) throw new Error('the running bout never reached the data file');
      await new Promise(r => setTimeout(r, 100));
    }
    await page.keyboard.press('2');
    await page.keyboard.press('Space');
    await waitBoard(page, 'b.phase === "paused" && b.score.a.p2 === 1');
    const paused = await board(page);
    await serverWhen(srv, d => d.tatami.t1.seq === paused.seq);
    // killed before its next save: the file still holds the running bout
    await srv.kill();
    writeFileSync(file, saved);
    again = await startServer({ dir: srv.dir, port: srv.port, remoteOnly: true });
    const d = await serverWhen(again, x => x.tatami.t1 && x.tatami.t1.seq === paused.seq, page);
    assert.equal(d.tatami.t1.phase, 'paused');
    assert.equal(d.tatami.t1.score.a.p2, 1);
    await page.locator('.net.ok').waitFor();
    assert.equal((await board(page)).phase, 'paused', 'the remote still shows the bout stopped');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close();
    await again?.stop();
    srv.cleanup();
  }
});

test('sounds: the remote and the mat scoreboard with its sound on hear the end signal and the hold-limit beep, a new pair rings nothing', async () => {
  const srv = await hall('zeved');
  const { ctx, page, errors } = await openRemote(srv);
  const tab = await openRemote(srv, undefined, 'tab-1', 'tablo-1', false);
  const heard = p => p.evaluate(() => window.__sounds);
  try {
    await tab.page.evaluate(() => window.__judo.A.snd());             // the scoreboard's "Включить звук"
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await tab.page.waitForFunction(() => !!window.__judo.state.tatami.t1);
    await page.keyboard.press('Space');
    await btn(page, '.sp.side-a [data-act=pain]');
    await tick(page, 61000);                                           // a submission hold of 60 s: one beep each
    await waitBoard(page, 'b.beep === 1 && b.phase === "paused"');
    await page.waitForFunction(() => window.__sounds === 1);
    await tab.page.waitForFunction(() => window.__sounds === 1);
    await page.keyboard.press('1');
    await page.keyboard.press('1');                                    // 8 ahead: the end signal, a gong of three tones
    await waitBoard(page, 'b.phase === "end"');
    await page.waitForFunction(() => window.__sounds === 4);
    await tab.page.waitForFunction(() => window.__sounds === 4);
    const ended = await board(page);
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await waitBoard(page, 'b.matchId !== a', ended.matchId);
    await tab.page.waitForFunction(m => window.__judo.state.tatami.t1 && window.__judo.state.tatami.t1.matchId !== m, ended.matchId);
    await btn(page, '[data-act=undo]');                                // nothing to undo after a call: no write, no sound
    assert.deepEqual([await heard(page), await heard(tab.page)], [4, 4]);
    assert.deepEqual([...errors, ...tab.errors], []);
  } finally {
    await ctx.close(); await tab.ctx.close(); await srv.stop(); srv.cleanup();
  }
});

test('looks: every phase of the remote at 1366×768 and 1024×768, sambo and judo', async () => {
  for (const sport of ['zeved', 'judo']) {
    for (const width of [1366, 1024]) {
      const srv = await hall(sport, { gs: 60 });
      const { ctx, page, errors } = await openRemote(srv, { width, height: 768 });
      const shot = async phase => {
        await page.screenshot({ path: join(SHOTS, `remote-${sport}-${width}-${phase}.png`) });
        const fit = await page.evaluate(() => ({
          wide: document.documentElement.scrollWidth <= innerWidth,
          clock: document.getElementById('rclock') ? parseFloat(getComputedStyle(document.getElementById('rclock')).fontSize) : 99,
          sides: document.querySelector('.sides') ? document.querySelector('.sides').getBoundingClientRect().bottom : 0,
        }));
        assert.ok(fit.wide, `${sport} ${width} ${phase}: no sideways scrolling`);
        assert.ok(fit.clock >= 60, `${sport} ${width} ${phase}: the clock is large`);
        assert.ok(fit.sides <= 768, `${sport} ${width} ${phase}: both side panels fit on the screen`);
      };
      try {
        await shot('free');
        await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
        await waitBoard(page, 'b.phase === "ready"');
        await btn(page, '.tbox.ns.side-b [data-act=nsToggle]');
        await tick(page, 31000);
        await waitBoard(page, sport === 'judo' ? 'b.ns.b.start > 0' : 'b.score.b.w === 1');
        await shot('ready');
        await page.keyboard.press('Space');
        await page.keyboard.press('3');
        await page.keyboard.press('9');
        await btn(page, '.sp.side-a [data-act=osae]');
        await tick(page, 3000);
        if (sport === 'zeved') await btn(page, '.sp.side-b [data-act=pain]');
        await tick(page, 1000);
        await shot('live');
        await page.keyboard.press('Space');
        await btn(page, '.tbox.med.side-b [data-act=medToggle]');
        await tick(page, 12000);
        await shot('paused');
        await btn(page, '.tbox.med.side-b [data-act=medToggle]');
        await runDown(page, 1000);
        await page.keyboard.press('Space');
        await tick(page, 1200);
        if (sport === 'judo') {
          await waitBoard(page, 'b.gs');
          await page.keyboard.press('Space');
          await tick(page, 20000);
          await shot('golden');
          await tick(page, 41000);
          await waitBoard(page, 'b.phase === "decision"');
          await shot('decision');
          await btn(page, '[data-act=decide][data-s=a]');
        }
        await waitBoard(page, 'b.phase === "end"');
        await shot('end');
        await btn(page, '[data-act=manual]');
        await page.locator('.dlg .winpick').waitFor();
        await page.screenshot({ path: join(SHOTS, `remote-${sport}-${width}-manual.png`) });
        await btn(page, '.dlg [data-act=close]');
        assert.deepEqual(errors, []);
      } finally {
        await ctx.close(); await srv.stop(); srv.cleanup();
      }
    }
  }
});

// What does not fit a phone: elements past the window's edges (the record
// sheet scrolls sideways inside its own box), buttons on top of each other or
// of the clock.
function misfits() {
  const W = document.documentElement.clientWidth, out = [];
  const shown = e => e.getClientRects().length > 0;
  for (const e of document.querySelectorAll('#view *')) {
    if (!shown(e) || e.closest('.rec-wrap')) continue;
    const r = e.getBoundingClientRect();
    if (r.right > W + 0.5 || r.left < -0.5) out.push('off the edge: ' + (e.className || e.tagName) + ' ' + (e.textContent || '').trim().slice(0, 20));
  }
  const boxes = [...document.querySelectorAll('#view button, #view .btn, #rclock')].filter(shown);
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const [x, y] = [boxes[i], boxes[j]];
      if (x.contains(y) || y.contains(x)) continue;
      const a = x.getBoundingClientRect(), b = y.getBoundingClientRect();
      if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) out.push('overlap: ' + x.textContent.trim() + ' / ' + y.textContent.trim());
    }
  }
  // the clock's digits wider than its box run under the time buttons
  const clock = document.getElementById('rclock');
  if (clock && clock.scrollWidth > clock.clientWidth + 1) out.push('the clock is wider than its place');
  return [...new Set(out)];
}

test('a phone upright (390×844) and on its side (844×390): nothing of the remote runs off the screen or overlaps', async () => {
  const srv = await hall('zeved');
  const { ctx, page, errors } = await openRemote(srv, { width: 390, height: 844 });
  try {
    const check = async phase => {
      for (const [w, h] of [[390, 844], [844, 390]]) {
        await page.setViewportSize({ width: w, height: h });
        await page.screenshot({ path: join(SHOTS, `remote-phone-${w}x${h}-${phase}.png`), fullPage: true });
        assert.deepEqual(await page.evaluate(misfits), [], `${w}×${h} ${phase}`);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `${w}×${h} ${phase}: no sideways scrolling`);
      }
    };
    await check('free');
    await page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' }).click();
    await waitBoard(page, 'b.phase === "ready"');
    await btn(page, '.tbox.ns.side-b [data-act=nsToggle]');
    await tick(page, 31000);
    await waitBoard(page, 'b.score.b.w === 1');
    await check('ready');
    await page.keyboard.press('Space');
    await btn(page, '.sp.side-a [data-act=osae]');
    await tick(page, 3000);
    await check('live');
    await page.keyboard.press('1');
    await page.keyboard.press('1');
    await waitBoard(page, 'b.phase === "end"');
    await check('end');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await srv.stop(); srv.cleanup();
  }
});

// A tiny valid WAV file: 16-bit mono, a few samples of a tone.
function wav(samples = 800, rate = 8000) {
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + samples * 2, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) b.writeInt16LE(Math.round(8000 * Math.sin(i / 3)), 44 + i * 2);
  return b;
}

test('sound settings on the Tournament tab; the mat tabs follow a mat number beyond the tournament', async () => {
  const srv = await hall('zeved', { main: true });
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  await ctx.addInitScript(() => {
    window.__sounds = { osc: 0, buf: 0 };
    const C = window.AudioContext;
    const o = C.prototype.createOscillator, b = C.prototype.createBufferSource;
    C.prototype.createOscillator = function () { window.__sounds.osc++; return o.call(this); };
    C.prototype.createBufferSource = function () { window.__sounds.buf++; return b.call(this); };
  });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  const sound = () => page.evaluate(() => window.__judo.state.settings.sound || {});
  const heard = () => page.evaluate(() => ({ ...window.__sounds }));
  const toast = t => page.locator('#toast').filter({ hasText: t }).waitFor();
  try {
    await page.goto(srv.url + '/#turnir');
    const card = page.locator('.snd');
    await card.getByText('Звучит на пульте и на табло (на табло нажмите «Включить звук»). Настройка одна для всех устройств.').waitFor();
    assert.deepEqual(await card.locator('.snd-try button').allInnerTexts(),
      ['▶ Гонг', '▶ Кларнетовый гудок', '▶ Кларнетовый гудок (ниже)', '▶ Гудок-квинта', '▶ Кристальный']);

    await card.locator('select[data-chg=sndType]').selectOption('klarnet');
    await page.waitForFunction(() => (window.__judo.state.settings.sound || {}).type === 'klarnet');
    await page.waitForFunction(() => window.__sounds.buf === 1);       // the chosen preset plays

    await card.locator('input[data-chg=sndVol]').evaluate(el => { el.value = '0.5'; el.dispatchEvent(new Event('change', { bubbles: true })); });
    await page.waitForFunction(() => window.__judo.state.settings.sound.vol === 0.5);
    await card.getByText('Громкость: 50%').waitFor();
    await card.locator('input[data-chg=sndLen]').fill('7');
    await card.locator('input[data-chg=sndLen]').dispatchEvent('change');
    await page.waitForFunction(() => window.__judo.state.settings.sound.len === 5);

    await card.locator('select[data-chg=sndType]').selectOption('custom');
    await toast('Сначала загрузите файл со звуком');
    assert.equal(await page.locator('.snd select[data-chg=sndType]').inputValue(), 'klarnet');

    const file = page.locator('.snd input[data-chg=sndFile]');
    await file.setInputFiles({ name: 'big.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(300001) });
    await toast('Файл больше 300 КБ. Возьмите короткий звук (1–3 секунды).');
    assert.equal((await sound()).type, 'klarnet');

    let before = await heard();
    await file.setInputFiles({ name: 'svistok.wav', mimeType: 'audio/wav', buffer: wav() });
    await toast('Свой звук загружен');
    await page.waitForFunction(() => window.__judo.state.settings.sound.type === 'custom');
    assert.match((await sound()).data, /^data:audio\/wav;base64,UklGR/);
    await page.waitForFunction(n => window.__sounds.buf === n + 1, before.buf);   // the file itself, decoded
    await page.locator('.snd .chip').filter({ hasText: 'Свой звук загружен' }).waitFor();

    before = await heard();
    await file.setInputFiles({ name: 'broken.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('not a sound at all') });
    await toast('Свой звук загружен');
    await page.waitForFunction(n => window.__sounds.osc === n + 2, before.osc);   // an undecodable file: the buzzer

    await page.locator('.snd-try button', { hasText: 'Кристальный' }).dblclick();
    await toast('Выбран сигнал: Кристальный');
    await page.waitForFunction(() => window.__judo.state.settings.sound.type === 'kristall');

    await page.goto(srv.url + '/#tatami-5');
    await page.locator('.remote').waitFor();
    assert.deepEqual(await page.locator('.mtab').allInnerTexts(), ['Ковёр 1', 'Ковёр 2', 'Ковёр 3', 'Ковёр 4', 'Ковёр 5']);
    assert.equal(await page.locator('.mtab.on').innerText(), 'Ковёр 5');
    await page.locator('.free').filter({ hasText: 'Ковёр 5 свободен' }).waitFor();
    await page.locator('.rq').getByText('Готовых схваток нет. Проведите жеребьёвку и назначьте категории на этот ковёр.').waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await srv.stop(); srv.cleanup();
  }
});
