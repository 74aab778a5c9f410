// The hall's displays in Chromium against the real hall server: a mat
// scoreboard beside the mat remote in another context, the scoreboard's
// figures and bars from boards written to the server, the info board (columns,
// estimates, final pages) and the participants' board. Time on the displays
// is Playwright's page clock: a hold "of 12 s" is the clock run 12 s forward
// after the hold's start arrived, so nothing depends on this machine's speed.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
let browser;
before(async () => { browser = await launchBrowser(); mkdirSync(SHOTS, { recursive: true }); });
after(async () => { await browser?.close(); });

// ---- a hall: categories of `size` athletes over `mats` mats -------------------------

const SUR = ['Соколов', 'Кузнецов', 'Волков', 'Морозов', 'Лебедев', 'Новиков', 'Козлов', 'Павлов', 'Семёнов', 'Голубев', 'Виноградов', 'Богданов', 'Воробьёв', 'Фёдоров', 'Михайлов', 'Беляев'];
const FIR = ['Артём', 'Даниил', 'Максим', 'Егор', 'Иван', 'Михаил', 'Кирилл'];
const CLUBS = ['СШОР №3', 'Динамо', 'Самбо-70', 'Юность', 'ЦСКА', 'Спартак', 'Локомотив', 'Торпедо', 'Олимп'];

// `done` categories played out to the end (side a wins every bout).
function hallData({ sport = 'zeved', mats = 2, cats = 1, size = 4, done = 0, start = '', names = [], now = Date.now() } = {}) {
  const s = JE.DEFAULT_SETTINGS(2026, sport);
  Object.assign(s, { name: 'Кубок города', place: 'Спорткомплекс «Олимп»', date: '2026-12-16', tatami: mats, tatamiSet: true });
  const ws = Array.from({ length: cats }, (_, i) => String(30 + 2 * i));
  s.ages = [{ id: 'sen', name: '', y1: 1990, y2: 2012, time: 240, gs: 0, m: ws, f: [], x: [], start }];
  const athletes = {}, docs = {};
  let k = 0;
  ws.forEach((w, ci) => {
    const roster = [];
    for (let j = 0; j < size; j++) {
      const id = 'a' + (++k);
      const name = names[k - 1] || SUR[k % SUR.length] + ' ' + FIR[k % FIR.length] + ' Петрович';
      athletes[id] = { id, name, g: 'm', club: CLUBS[k % CLUBS.length], region: '', rank: 'КМС', age: 'sen', kg: +w - 1, cat: w, status: 'ok' };
      roster.push(id);
    }
    const base = JE.catId('sen', 'm', w);
    const id = sport === 'games' ? base + '-s1' : base;
    const c0 = { id, age: 'sen', g: 'm', w, tatami: (ci % mats) + 1, order: ci + 1, sysChoice: size === 4 ? 'ko' : 'auto', roster };
    if (sport === 'games') Object.assign(c0, { base, stage: 's1' });
    let c = JE.drawCategory(c0, athletes, s, now, () => 0.3);
    delete c.roster;
    for (let n = 0; ci < done && n < 100; n++) {
      const rv = JE.resolver(c, s);
      const m = c.matches.find(x => rv.st(x.id).status === 'ready');
      if (!m) break;
      const st = rv.st(m.id);
      const res = { aId: st.a, bId: st.b, win: 'a', type: 'points', a: {}, b: {}, sec: 100, gs: false, at: now - 600000 + n * 1000, tatami: c.tatami };
      c = { ...c, matches: c.matches.map(x => (x.id === m.id ? { ...x, res } : x)) };
    }
    docs[id] = c;
  });
  return { meta: { settings: s }, athletes, cats: docs, tatami: {}, devices: {}, grants: {}, archive: {} };
}

async function hall(data, remoteOnly = false) {
  const dir = mkdtempSync(join(tmpdir(), 'hall-boards-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  return startServer({ dir, remoteOnly });
}

// Writes a board as the server's own computer would (no device needed on loopback).
let seq = 1;
async function putBoard(srv, board, id = 't1') {
  const val = board ? { ...board, seq: seq++ } : null;
  const r = await fetch(srv.url + '/api/set', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ col: 'tatami', id, val }) });
  assert.equal(r.status, 200);
}

async function openPage(srv, fragment, viewport, opts = {}) {
  const ctx = await browser.newContext({ viewport });
  if (opts.device) await ctx.addInitScript(dev => localStorage.setItem('dm-device', dev), opts.device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.clock.install(opts.time != null ? { time: opts.time } : {});
  await page.goto(srv.url + '/#' + fragment);
  if (opts.paused) {
    // from here on the page's time moves only when the test runs it forward
    await page.locator('#view > div').first().waitFor();
    await page.clock.pauseAt(typeof opts.paused === 'number' ? opts.paused : (await pageNow(page)) + 1000);
  }
  return { ctx, page, errors };
}

// Runs a paused page clock on in small steps until `fn(arg)` holds in the page
// (the data arrive over the network; what follows runs on the page's timers).
async function until(page, fn, arg) {
  for (let i = 0; i < 400; i++) {
    if (await page.evaluate(fn, arg)) return;
    await page.clock.runFor(20);
    await new Promise(r => setTimeout(r, 10));
  }
  throw new Error('the page never got there: ' + fn);
}

// A board of the first ready bout of the hall's first category.
function boardOf(data, sport, opts = {}) {
  const s = data.meta.settings;
  const c = Object.values(data.cats)[0];
  const rv = JE.resolver(c, s);
  const m = c.matches.find(x => rv.st(x.id).status === 'ready');
  const st = rv.st(m.id);
  const ref = id => ({ id, name: data.athletes[id].name, club: data.athletes[id].club, region: '' });
  const b = JE.newBoard(c, m, ref(st.a), ref(st.b), s.ages[0], 1, sport);
  b.catName = (sport === 'games' ? 'Игра «Борьба за поясок»: ' : '') + 'Мужчины и женщины, М, до 30 кг';
  return Object.assign(b, opts);
}

const pageNow = page => page.evaluate(() => Date.now());
const text = (page, sel) => page.locator(sel).first().innerText();
// Width of a bar's fill as a share of the bar.
const fill = (page, id) => page.evaluate(i => {
  const el = document.getElementById(i + '-fill');
  return el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width;
}, id);

// After the test has jumped a paused clock forward, the display has heard
// nothing from the server in that (page) time and shows its «no connection»
// mark: the page's time is run on in small steps, with real time for the
// answers, until it has heard the server again. For screenshots of a hall that is up.
async function heard(page) {
  for (let i = 0; i < 200; i++) {
    if (await page.evaluate(() => { const el = document.getElementById('lost-mark'); return !el || el.hidden; })) return;
    await page.clock.runFor(150);
    await new Promise(r => setTimeout(r, 30));
  }
  throw new Error('the display never heard the server again');
}

// Puts a board and waits until the scoreboard shows it.
async function show(srv, page, b, ready = '.tb-head') {
  await putBoard(srv, b);
  await until(page, ([n, sel]) => !!document.querySelector(`.tablo[data-seq="${n}"] ${sel}`), [seq - 1, ready]);
}

// ---- scoreboard beside the remote --------------------------------------------------

test('scoreboard beside the remote: every keyed score arrives; a clock 7 s apart agrees after the next start', async () => {
  const data = hallData({ sport: 'zeved' });
  data.meta.settings.adminId = 'main-dev';
  data.grants = { 'rem-1': { role: 'tatami-1', at: 1 }, 'tab-1': { role: 'tablo-1', at: 1 } };
  const srv = await hall(data, true);
  // Both page clocks stand still, the scoreboard's exactly 7 s behind the remote's.
  const T = Date.UTC(2026, 11, 16, 8, 0, 0);
  const rem = await openPage(srv, 'tatami-1', { width: 1366, height: 768 }, { device: 'rem-1', time: T, paused: T + 10000 });
  const tab = await openPage(srv, 'tablo-1', { width: 1280, height: 720 }, { device: 'tab-1', time: T - 7000, paused: T + 3000 });
  try {
    await until(tab.page, () => !!document.querySelector('.tb-idle') && /Приготовиться вес до 30 кг/.test(document.querySelector('.tb-idle').textContent));
    await rem.page.locator('.rq-list [data-act=load]').first().click();
    await until(tab.page, () => !!document.querySelector('.tb-board'));
    await rem.page.keyboard.press('Space');
    // the start arrives (in real time) while the scoreboard's clock stands
    for (let i = 0; !(await tab.page.evaluate(() => { const b = window.__judo.state.tatami.t1; return !!(b && b.time.running); })); i++) {
      assert.ok(i < 500, 'the start never arrived');
      await new Promise(r => setTimeout(r, 20));
    }
    const apart = (await pageNow(tab.page)) - (await pageNow(rem.page));
    assert.ok(Math.abs(apart + 7000) < 1000, `clocks ${apart} ms apart`);
    // then both clocks run on by the same 61.2 s
    await rem.page.clock.runFor(61200);
    await tab.page.clock.runFor(61200);
    assert.equal(Number(await tab.page.locator('.tablo').getAttribute('data-off')), apart, 'the scoreboard counts from the arrival');
    const [r, t] = await Promise.all([
      rem.page.evaluate(() => JE.remainMs(window.__judo.state.tatami.t1, Date.now())),
      tab.page.evaluate(() => JE.remainMs(window.__judo.state.tatami.t1, Date.now() - Number(document.querySelector('.tablo').dataset.off))),
    ]);
    assert.ok(Math.abs(r - t) <= 300, `remote ${r} ms, scoreboard ${t} ms`);
    assert.equal(await text(tab.page, '#tb-clock'), await text(rem.page, '#rclock'));
    assert.equal(await text(tab.page, '#tb-clock'), '2:59');
    await rem.page.clock.resume();
    await tab.page.clock.resume();

    // Every score key of both sides reaches the scoreboard: points, marks, activity.
    for (const key of ['3', '9', '2', '8', '4', '0', '1', '0', '7', '4']) {
      await rem.page.keyboard.press(key);
      const b = await rem.page.evaluate(() => window.__judo.state.tatami.t1);
      await tab.page.locator(`.tablo[data-seq="${b.seq}"]`).waitFor();
      for (const side of ['a', 'b']) {
        assert.equal(await text(tab.page, `.tb-row.side-${side} .tb-pts`), String(JE.zevedPts(b, side)), `key ${key}, side ${side}`);
        const mark = ['', 'З', 'П1', 'П2', 'С'][Math.min(4, b.score[side].w)];
        assert.equal((await tab.page.locator(`.tb-row.side-${side} .tb-pen`).textContent()).trim(), mark, `key ${key}, mark ${side}`);
      }
    }
    // The lead tag follows the board's leading side.
    const b = await rem.page.evaluate(() => window.__judo.state.tatami.t1);
    const lead = JE.leadSide(b);
    assert.ok(lead);
    assert.equal(await tab.page.locator(`.tb-row.side-${lead} .tb-lead`).count(), 1);
    assert.equal(await tab.page.locator('.tb-lead').count(), 1);
    assert.deepEqual(rem.errors.concat(tab.errors), []);
  } finally {
    await rem.ctx.close(); await tab.ctx.close(); await srv.stop();
  }
});

test('a display that loses the server says so after 5 s and takes the mark away soon after the server is back', async () => {
  const data = hallData({ sport: 'zeved' });
  let srv = await hall(data);
  // real time here: the mark follows answers that travel in real time
  const pages = [await openPage(srv, 'tablo-1', { width: 1280, height: 720 }), await openPage(srv, 'info', { width: 1280, height: 720 })];
  const marks = () => Promise.all(pages.map(p => p.page.evaluate(() => { const el = document.getElementById('lost-mark'); return el && !el.hidden ? el.textContent : ''; })));
  try {
    await putBoard(srv, JE.Board.hajime(boardOf(data, 'zeved'), Date.now()));
    await pages[0].page.locator('.tb-board').waitFor();
    await pages[1].page.locator('.iclock').first().waitFor();
    // connected and quiet (the long poll says nothing for a while): no mark
    await new Promise(r => setTimeout(r, 6500));
    assert.deepEqual(await marks(), ['', '']);
    const { dir, port } = srv;
    await srv.stop();
    const stopped = Date.now();
    for (let i = 0; (await marks()).some(t => !t); i++) {
      assert.ok(i < 300, 'no mark 30 s after the server went away');
      await new Promise(r => setTimeout(r, 100));
    }
    assert.ok(Date.now() - stopped >= 4000, 'the mark came before 5 s without an answer');
    assert.deepEqual(await marks(), ['Нет связи с сервером зала', 'Нет связи с сервером зала']);
    // not over the score: the mark and the figures of both sides do not meet
    const over = await pages[0].page.evaluate(() => {
      const m = document.getElementById('lost-mark').getBoundingClientRect();
      return [...document.querySelectorAll('.tb-pts, #tb-clock')].some(e => {
        const r = e.getBoundingClientRect();
        return r.left < m.right && m.left < r.right && r.top < m.bottom && m.top < r.bottom;
      });
    });
    assert.equal(over, false, 'the mark covers the score or the clock');
    await pages[0].page.screenshot({ path: join(SHOTS, 'tablo-lost-1280.png') });
    srv = await startServer({ dir, port });
    const back = Date.now();
    while ((await marks()).some(Boolean)) {
      assert.ok(Date.now() - back < 2500, 'the mark stayed after the server came back');
      await new Promise(r => setTimeout(r, 50));
    }
    assert.deepEqual(pages.flatMap(p => p.errors), []);
  } finally {
    for (const p of pages) await p.ctx.close();
    await srv.stop();
  }
});

// ---- scoreboard figures from boards written to the server ---------------------------

test('scoreboard 7 s apart from the remote: a hold and a submission ending while the clock runs never throw the clock back', async () => {
  const data = hallData({ sport: 'zeved' });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'tablo-1', { width: 1280, height: 720 }, { paused: true });
  // The remote's clock runs 7 s ahead of the scoreboard's. Arrivals are awaited
  // in real time while the scoreboard's clock stands, so they take no page time.
  const remoteNow = async () => (await pageNow(page)) + 7000;
  const send = async b => {
    await putBoard(srv, b);
    for (let i = 0; !(await page.evaluate(n => (window.__judo.state.tatami.t1 || {}).seq === n, seq - 1)); i++) {
      assert.ok(i < 500, 'the board never arrived');
      await new Promise(r => setTimeout(r, 20));
    }
    await until(page, n => !!document.querySelector(`.tablo[data-seq="${n}"]`), seq - 1);
    return b;
  };
  // what the remote shows against what the scoreboard shows, at this moment
  const agree = async (b, what) => {
    const r = JE.remainMs(b, await remoteNow());
    const t = await page.evaluate(() => JE.remainMs(window.__judo.state.tatami.t1, Date.now() - Number(document.querySelector('.tablo').dataset.off)));
    assert.ok(Math.abs(r - t) <= 300, `${what}: remote ${r} ms, scoreboard ${t} ms`);
    assert.equal(await text(page, '#tb-clock'), JE.fmtClock(r), what);
  };
  try {
    const ready = await send(boardOf(data, 'zeved'));
    let b = await send(JE.Board.hajime(ready, await remoteNow()));
    await page.clock.runFor(10200);
    await agree(b, 'running');
    b = await send(JE.Board.osae(b, 'a', await remoteNow()));
    await page.clock.runFor(12000);
    await agree(b, 'during the hold');
    b = await send(JE.Board.toketa(b, await remoteNow()));
    await agree(b, 'the hold ended');
    await page.clock.runFor(5000);
    await agree(b, '5 s after the hold');
    b = await send(JE.Board.pain(b, 'b', await remoteNow()));
    await page.clock.runFor(20000);
    await agree(b, 'during the submission hold');
    b = await send(JE.Board.painStop(b, await remoteNow()));
    await agree(b, 'the submission ended');
    await page.clock.runFor(7000);
    await agree(b, '7 s after the submission');
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await srv.stop();
  }
});


test('scoreboard: hold and submission bars, judo marks and cards, a long surname, the lead tag', async () => {
  // surnames of 14 letters
  const data = hallData({ sport: 'zeved', names: ['Ампилогиевский Артём', 'Преображенский Даниил', 'Старокадомский Максим', 'Коломенцевский Егор'] });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'tablo-1', { width: 1280, height: 720 }, { paused: true });
  try {
    let now = await pageNow(page);
    const ready = boardOf(data, 'zeved');
    const live = JE.Board.hajime(ready, now - 30000);
    await show(srv, page, JE.Board.osae(live, 'a', now));
    // (the clock loop runs every 150 ms: the figures are read a little after the whole second)
    await page.clock.runFor(12200);
    assert.equal(await text(page, '#tb-hold-s'), '12');
    { const f = await fill(page, 'tb-hold'); assert.ok(Math.abs(f - 0.6) < 0.02, 'bar at 12 s: ' + f); }
    assert.equal(await page.locator('.tb-hold .mk').count(), 1);
    assert.equal(await text(page, '.tb-hold small'), 'Удержание');
    await page.clock.runFor(13000);
    assert.equal(await text(page, '#tb-hold-s'), '20');
    assert.ok(Math.abs(await fill(page, 'tb-hold') - 1) < 0.01, 'full at 25 s');

    // A pair called on another mat does not redraw this mat's scoreboard.
    const drawn = await page.evaluate(() => window.__judo.shell.renders());
    await putBoard(srv, { ...ready, tatami: 2 }, 't2');
    await until(page, () => !!window.__judo.state.tatami.t2);
    await page.clock.runFor(500);
    assert.equal(await page.evaluate(() => window.__judo.shell.renders()), drawn, 'another mat redrew the scoreboard');

    // The surname of 14 letters at 10/14 of the size of the given name.
    const [big, small] = await page.locator('.tb-row.side-a .nw').evaluateAll(els => els.map(e => parseFloat(getComputedStyle(e).fontSize)));
    assert.equal((await text(page, '.tb-row.side-a .nw')).length, 14);
    assert.ok(Math.abs(big / small - 10 / 14) < 0.01, `${big} / ${small}`);

    now = await pageNow(page);
    await show(srv, page, JE.Board.pain(JE.Board.hajime(ready, now - 60000), 'b', now));
    await page.clock.runFor(45200);
    assert.equal(await text(page, '#tb-pain-s'), '45');
    assert.ok(Math.abs(await fill(page, 'tb-pain') - 0.75) < 0.02, 'three quarters at 45 s');

    // Lead tag: the leading side, none at a tie, none at the end.
    now = await pageNow(page);
    const tie = JE.Board.hajime(ready, now);
    await show(srv, page, tie);
    assert.equal(await page.locator('.tb-lead').count(), 0, 'tie');
    const blue = JE.Board.add(tie, 'b', 'p2', 1, now + 1);
    await show(srv, page, blue);
    assert.equal(await page.locator('.tb-row.side-b .tb-lead').count(), 1);
    await show(srv, page, JE.Board.finishManual(blue, 'b', 'points', now + 2), '.tb-win');
    assert.equal(await page.locator('.tb-lead').count(), 0, 'end');
    assert.match(await text(page, '.tb-win'), new RegExp(blue.b.name.toUpperCase() + '[\\s\\S]*По баллам'));

    // A long category heading is shrunk in steps until it fits its box.
    await show(srv, page, { ...JE.Board.hajime(ready, now), catName: 'Юноши и девушки 14–16 лет (2010–2012 г.р.), спортсмены первого и второго года, М, до 60 кг' });
    const fit = await page.evaluate(() => {
      const box = document.getElementById('tb-cat');
      const inner = box.firstElementChild;
      return { f: Number(box.style.getPropertyValue('--fit')), w: inner.scrollWidth - box.clientWidth, h: inner.offsetHeight - box.clientHeight };
    });
    assert.ok(fit.f < 1 && fit.f >= 0.5, 'factor ' + fit.f);
    assert.ok(fit.w <= 1 && fit.h <= 1, `still over by ${fit.w} × ${fit.h} px at ${fit.f}`);
    await heard(page);
    await page.screenshot({ path: join(SHOTS, 'tablo-long-heading-1280.png') });

    // Judo: marks at a quarter and a half; three shido show the red card.
    now = await pageNow(page);
    const j = boardOf(data, 'judo');
    await show(srv, page, JE.Board.osae(JE.Board.hajime(j, now - 1000), 'b', now));
    assert.deepEqual(await page.locator('.tb-hold .mk').evaluateAll(els => els.map(e => e.style.left)), ['25%', '50%']);
    let js = JE.Board.add(JE.Board.hajime(j, now), 'a', 's', 1, now);
    await show(srv, page, js);
    assert.equal(await page.locator('.side-a .pcard.yellow.lit').count(), 1);
    js = JE.Board.add(JE.Board.add(js, 'a', 's', 1, now), 'a', 's', 1, now);
    await show(srv, page, js);
    assert.equal(await page.locator('.side-a .pcard.red').count(), 1);
    assert.equal(await page.locator('.side-a .pcard.yellow').count(), 0);
    assert.deepEqual(errors, []);
  } finally {
    await ctx.close(); await srv.stop();
  }
});

test('scoreboard read from afar: «Ё» and «Й» of a two-line name clear the line above; headings and hold labels at 3 vh; the next pair\'s rank whole', async () => {
  const data = hallData({ sport: 'zeved', names: ['Алексеев Семён', 'Воробьёв Йосиф', 'Соколов Артём', 'Кузнецов Даниил'] });
  for (const a of Object.values(data.athletes)) Object.assign(a, { club: 'СШОР №3 имени Героя Советского Союза А. П. Маресьева', rank: 'МСМК' });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'tablo-1', { width: 1920, height: 1080 }, { paused: true });
  try {
    const now = await pageNow(page);
    await show(srv, page, JE.Board.osae(JE.Board.hajime(boardOf(data, 'zeved'), now - 30000), 'a', now));
    for (const side of ['a', 'b']) {
      const m = await page.locator(`.tb-row.side-${side} .tb-nm`).evaluate(el => {
        const cs = getComputedStyle(el.querySelector('.nw'));
        const g = document.createElement('canvas').getContext('2d');
        g.font = cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
        const [n1, n2] = el.querySelectorAll('.nw');
        return {
          gap: n2.getBoundingClientRect().top - n1.getBoundingClientRect().top,   // one baseline to the next
          up: Math.max(g.measureText('Ё').actualBoundingBoxAscent, g.measureText('Й').actualBoundingBoxAscent),
          down: g.measureText(n1.textContent).actualBoundingBoxDescent,
          text: el.innerText,
        };
      });
      assert.ok(m.gap >= m.up + m.down, `${m.text}: lines ${m.gap} px apart, «Ё» rises ${m.up} px over a line that falls ${m.down} px`);
    }
    const px = await page.evaluate(() => ['.tb-penh', '.tb-hold small'].map(s => parseFloat(getComputedStyle(document.querySelector(s)).fontSize)));
    for (const p of px) assert.ok(p >= 0.03 * 1080 - 0.5, 'type at ' + px);
    await heard(page);
    await page.screenshot({ path: join(SHOTS, 'tablo-yo-1920.png') });
    const cut = await page.locator('.tb-penh').evaluate(e => [e.scrollWidth, e.clientWidth]);
    assert.ok(cut[0] <= cut[1], '«Предупреждения» is cut: ' + cut);
    // the next pair in the footer: a club too long for the column is cut, the rank beside it never
    const next = await page.evaluate(() => {
      const box = document.querySelector('.tb-next').getBoundingClientRect();
      return [...document.querySelectorAll('.tb-ncr')].map(el => {
        const rank = el.lastElementChild.getBoundingClientRect();
        return { text: el.textContent, whole: rank.right <= box.right + 0.5 && rank.left >= box.left };
      });
    });
    assert.equal(next.length, 2);
    for (const n of next) assert.ok(n.whole && /,\sМСМК$/.test(n.text), JSON.stringify(n));
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); await srv.stop(); }
});

test('scoreboard screenshots: idle, hold, golden score and win banner for each sport at three sizes (4:3 too)', async () => {
  for (const sport of ['zeved', 'judo', 'games']) {
    const data = hallData({ sport, size: 4, cats: 2, names: ['Константинопольский Артём'] });
    const srv = await hall(data);
    try {
      for (const viewport of [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }, { width: 1024, height: 768 }]) {
        await putBoard(srv, null);
        const { ctx, page, errors } = await openPage(srv, 'tablo-1', viewport, { paused: true });
        const shot = async name => { await heard(page); await page.screenshot({ path: join(SHOTS, `tablo-${sport}-${name}-${viewport.width}.png`) }); };
        await until(page, () => !!document.querySelector('.tb-idle'));
        await shot('idle');
        let now = await pageNow(page);
        let b = JE.Board.hajime(boardOf(data, sport), now - 20000);
        b = JE.Board.add(b, 'a', sport === 'judo' ? 'w' : sport === 'games' ? 'p' : 'p2', 1, now - 15000);
        b = JE.Board.add(b, 'b', sport === 'judo' ? 's' : 'w', 1, now - 14000);
        if (sport !== 'games') b = JE.Board.osae(b, 'a', now);
        await show(srv, page, b);
        await page.clock.runFor(12000);
        await shot('hold');
        if (sport !== 'judo') {
          // the remark is drawn in the text face, never in the figures' face where «З» is a 3
          const f = await page.locator('.tb-row.side-b .pmark').evaluate(el => [el.textContent, el.className, getComputedStyle(el).fontFamily]);
          assert.equal(f[0], 'З');
          assert.match(f[1], /\bzmark\b/);
          assert.match(f[2], /^"?Golos Text/);
        }
        if (sport === 'games') {
          // the event of the games stands over the points; penalties by their letters
          assert.equal(await text(page, '.tb-stagehead'), 'БОРЬБА ЗА ПОЯСОК');
          assert.equal(await page.locator('.tb-row.side-b .pmark').textContent(), 'З');
          assert.equal(await text(page, '.tb-row.side-a .tb-pts'), '1');
        }
        now = await pageNow(page);
        const gs = JE.clone(b);
        Object.assign(gs, { gs: true, phase: 'live', osae: { side: null, since: 0 }, med: { b: { acc: 0, start: now } } });
        gs.time = { ...gs.time, running: true, since: now, remain: 0, gsMs: 0 };
        await show(srv, page, gs);
        await page.clock.runFor(35000);
        assert.equal(await text(page, '.tb-gs'), 'ЗОЛОТОЙ СЧЁТ');
        assert.match(await text(page, '#tb-clock'), /^\+0:3[56]$/);
        await shot('golden');
        await show(srv, page, JE.Board.finishManual(b, 'a', sport === 'judo' ? 'ippon' : 'points', now), '.tb-win');
        await shot('win');
        // nothing runs out of its column: names, figures and the clock fit their widths
        const over = await page.evaluate(() => [...document.querySelectorAll('.tb-row > *, .tb-foot > *, .tb-head > *')]
          .filter(el => el.scrollWidth > el.clientWidth + 2).map(el => el.className));
        assert.deepEqual(over, [], `${sport} ${viewport.width}`);
        assert.deepEqual(errors, []);
        await ctx.close();
      }
    } finally { await srv.stop(); }
  }
});

// ---- info board ---------------------------------------------------------------------

test('info board: six mats paged three at a time, estimates from the group start, the side column by page', async () => {
  const T = new Date(2026, 11, 16, 9, 30).getTime();
  const data = hallData({ mats: 6, cats: 6, size: 4, done: 1, start: '10:00', now: T });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'info', { width: 1920, height: 1080 }, { time: T });
  try {
    await page.locator('.imat').first().waitFor();
    const mats = () => page.locator('.imat').evaluateAll(els => els.map(e => +e.dataset.mat));
    const tops = await page.locator('.imat').evaluateAll(els => els.map(e => Math.round(e.getBoundingClientRect().top)));
    assert.deepEqual(await mats(), [1, 2, 3]);
    assert.equal(new Set(tops).size, 1, 'one row of mats');
    assert.match(await text(page, '.imatpage'), /КОВРЫ 1–3\s+стр\. 1 из 2/i);
    // mat 1 had its category played out: its results; mat 2 waits for 10:00
    assert.match(await text(page, '.imat[data-mat="1"]'), /Итоги этого ковра/i);
    assert.equal(await text(page, '.imat[data-mat="2"] .iup li b'), '≈ 10:00');
    assert.match(await text(page, '.imat[data-mat="2"] h2'), /КОВЁР 2\s+32\u00a0кг/i);
    assert.match(await text(page, '.iside h3'), /Последние результаты/i);
    await page.clock.runFor(12000);
    assert.deepEqual(await mats(), [4, 5, 6]);
    assert.match(await text(page, '.imatpage'), /КОВРЫ 4–6\s+стр\. 2 из 2/i);
    assert.match(await text(page, '.iside h3'), /Призёры/i);
    await page.clock.runFor(12000);
    assert.deepEqual(await mats(), [1, 2, 3]);
    await heard(page);
    await page.screenshot({ path: join(SHOTS, 'info-6mats-1920.png') });
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); await srv.stop(); }
});

test('info board final mode: ten categories and the team table on three pages, then the first again', async () => {
  const data = hallData({ mats: 4, cats: 10, size: 4, done: 10 });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'info', { width: 1920, height: 1080 }, { paused: true });
  try {
    await until(page, () => !!document.querySelector('.ifinal'));
    const heads = [];
    for (let i = 0; i < 4; i++) {
      heads.push(await text(page, '.ifinal h2'));
      if (i === 0) assert.equal(await page.locator('.icard').count(), 8);
      if (i === 1) assert.equal(await page.locator('.icard').count(), 2);
      await page.clock.runFor(12000);
    }
    assert.match(heads[0], /Итоги по весовым категориям\s+стр\. 1 из 3/);
    assert.match(heads[1], /Итоги по весовым категориям\s+стр\. 2 из 3/);
    assert.match(heads[2], /Итоги соревнований\s+стр\. 3 из 3/);
    assert.match(heads[3], /стр\. 1 из 3/);
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); await srv.stop(); }
});

// Puts a running bout of the `ci`-th category on its mat's board, with the
// long heading of a younger age group and a round that must stay readable.
async function runningBout(srv, page, data, ci, T) {
  const c = Object.values(data.cats)[ci];
  const s = data.meta.settings;
  const rv = JE.resolver(c, s);
  const m = c.matches.find(x => rv.st(x.id).status === 'ready');
  const ref = id => ({ id, name: data.athletes[id].name, club: data.athletes[id].club, region: '' });
  let b = JE.newBoard(c, m, ref(rv.st(m.id).a), ref(rv.st(m.id).b), s.ages[0], 1, 'zeved');
  Object.assign(b, { catName: 'Юноши 12–13 лет (2013–2014 г. р.), до ' + c.w + ' кг', label: '1/8 финала' });
  b = JE.Board.add(JE.Board.hajime(b, await pageNow(page)), 'a', 'p2', 1, T);
  await putBoard(srv, b, 't' + c.tatami);
}

// Font sizes of the info board's visible text (corner buttons and advertising
// aside; the names, scores and clocks of the bouts marked big), and whether
// the weight and round of each current bout and the names of the upcoming
// pairs show whole.
const infoType = page => page.evaluate(() => {
  const sizes = [];
  const walk = document.createTreeWalker(document.querySelector('.info'), NodeFilter.SHOW_TEXT);
  for (let n; (n = walk.nextNode());) {
    const el = n.parentElement;
    if (!n.textContent.trim() || el.closest('.corner, .ad-layer')) continue;
    const r = el.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    const big = !!el.closest('.iup-p, .icur-a .inm b, .isc, .iclock');
    sizes.push({ px: parseFloat(getComputedStyle(el).fontSize), big, text: n.textContent.trim().slice(0, 24) });
  }
  const cut = [...document.querySelectorAll('.icur-t')].flatMap(t => {
    const box = t.getBoundingClientRect();
    return [...t.querySelectorAll('.iw, .ilbl')].filter(el => {
      const r = el.getBoundingClientRect();
      return r.right > box.right + 1 || r.bottom > box.bottom + 1 || el.scrollWidth > el.clientWidth + 1;
    }).map(el => el.textContent);
  });
  const names = [...document.querySelectorAll('.iup-p span:not(.unk)')].filter(el => el.scrollWidth > el.clientWidth + 1).map(el => el.textContent);
  return { sizes, cut, names, heads: [...document.querySelectorAll('.icur-t')].map(t => t.innerText) };
});

test('info board across the hall: 4 mats at 1920 × 1080 with nothing under 24 px and the bouts at 30 px, 8 mats paged, 720 p', async () => {
  const T = new Date(2026, 11, 16, 9, 30).getTime();
  for (const [mats, viewport] of [[4, { width: 1920, height: 1080 }], [8, { width: 1920, height: 1080 }], [4, { width: 1280, height: 720 }]]) {
    const data = hallData({ mats, cats: 3 * mats, size: 5, done: 2, start: '10:00', now: T });
    const srv = await hall(data);
    const { ctx, page, errors } = await openPage(srv, 'info', viewport, { time: T, paused: true });
    try {
      for (let ci = 2; ci < Math.min(2 + mats, 3 * mats); ci++) await runningBout(srv, page, data, ci, T);
      await until(page, n => document.querySelectorAll('.iclock').length === n, Math.min(mats, 4));
      await page.clock.runFor(5200);
      assert.equal(await text(page, '.iclock'), '3:55');
      await heard(page);
      const what = `${mats} mats ${viewport.width}`;
      const type = await infoType(page);
      assert.deepEqual(type.cut, [], what + ': weight and round of the bout whole');
      for (const h of type.heads) assert.equal(h.replace(/\s+/g, ' '), `до ${h.match(/\d+/)[0]} кг, 1/8 финала`, what);
      assert.deepEqual(type.names, [], what + ': upcoming names cut');
      if (viewport.width === 1920) {
        const small = type.sizes.filter(x => x.px < 24).map(x => x.text + ' ' + x.px);
        assert.deepEqual(small, [], what + ': text under 24 px');
        const bouts = type.sizes.filter(x => x.big);
        assert.ok(bouts.length >= 3 * 4, what);
        assert.deepEqual(bouts.filter(x => x.px < 30).map(x => x.text + ' ' + x.px), [], what + ': bouts under 30 px');
      }
      assert.equal(await page.locator('.imat').count(), 4, what + ': four mats a page');
      await page.screenshot({ path: join(SHOTS, `info-${mats}mats-${viewport.width}.png`) });
      if (mats === 8) {
        await page.clock.runFor(12000);
        assert.deepEqual(await page.locator('.imat').evaluateAll(els => els.map(e => +e.dataset.mat)), [5, 6, 7, 8]);
        await heard(page);
        await page.screenshot({ path: join(SHOTS, 'info-8mats-1920-p2.png') });
      }
      assert.deepEqual(errors, []);
    } finally { await ctx.close(); await srv.stop(); }
  }
});

// ---- participants' board ------------------------------------------------------------

test('participants\' board on a phone: the weights, an undrawn one dimmed, a bracket without a working button', async () => {
  const data = hallData({ mats: 2, cats: 3, size: 6, done: 1 });
  const last = Object.values(data.cats)[2];
  Object.assign(last, { drawnAt: 0, matches: [], slots: [] });
  Object.values(data.athletes).slice(0, 2).forEach((a, i) => { a.club = ['Ёлочка', 'Яуза'][i]; });
  const srv = await hall(data);
  const { ctx, page, errors } = await openPage(srv, 'uchtablo', { width: 390, height: 844 });
  try {
    await page.locator('.uch-w').first().waitFor();
    assert.deepEqual(await page.locator('.uch-w span').allInnerTexts(), ['6 чел. · завершена', '6 чел. · идёт', '6 чел. · нет жеребьёвки']);
    // the coach's clubs follow the board's first draw, in alphabetical order (Ё beside Е, not after Я)
    const clubs = [...new Set(Object.values(data.athletes).map(a => a.club))].sort(new Intl.Collator('ru').compare);
    await page.waitForFunction(n => document.querySelectorAll('.uch-my select option').length === n + 1, clubs.length);
    assert.deepEqual((await page.locator('.uch-my select option').allInnerTexts()).slice(1), clubs);
    assert.equal(await page.locator('.uch-w.dim').count(), 1);
    assert.equal(await text(page, '.uch-t span'), 'Спорткомплекс «Олимп», 16.12.2026');
    await page.screenshot({ path: join(SHOTS, 'uchtablo-390.png') });
    await page.locator('.uch-w.dim').click();
    assert.match(await text(page, '.uch-body'), /Жеребьёвка ещё не проведена\. Участники: /);
    await page.getByRole('button', { name: '← Все весовые категории' }).click();
    await page.locator('.uch-w').nth(1).click();
    await page.locator('.uchcat .bout').first().waitFor();
    assert.equal(await page.locator('.uch-body [data-act]').count(), 0, 'no element of the bracket carries an action');
    assert.equal(await page.locator('.uch-body button').count(), 0);
    await page.screenshot({ path: join(SHOTS, 'uchtablo-cat-390.png'), fullPage: true });
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= 390, 'the page itself does not scroll sideways: ' + wide);
    // the rounds one under another: nothing of the bracket beyond the screen, nothing scrolls
    const boxes = await page.locator('.uchcat .rnd').evaluateAll(els => els.map(e => e.getBoundingClientRect().right));
    assert.ok(boxes.length > 1 && boxes.every(r => r <= 390), 'rounds end at ' + boxes);
    assert.equal(await page.locator('.uchcat .tree').evaluate(t => t.scrollWidth <= t.clientWidth), true);
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); await srv.stop(); }
});

test('participants\' board on a phone: a round robin of five fits the width, the coach\'s fields at 16 px', async () => {
  const srv = await hall(hallData({ cats: 1, size: 5, done: 1 }));
  const { ctx, page, errors } = await openPage(srv, 'uchtablo', { width: 390, height: 844 });
  try {
    await page.locator('.uch-w').first().click();
    await page.locator('.uchcat .xt').first().waitFor();
    const fit = await page.locator('.uchcat .xt').first().evaluate(t => ({ right: t.getBoundingClientRect().right, wrap: t.parentElement.scrollWidth <= t.parentElement.clientWidth, cells: [...t.querySelectorAll('td')].every(td => td.getBoundingClientRect().right <= 390 && td.scrollWidth <= td.clientWidth + 1) }));
    assert.deepEqual(fit.right <= 390 && fit.wrap && fit.cells, true, JSON.stringify(fit));
    await page.screenshot({ path: join(SHOTS, 'uchtablo-rr-390.png'), fullPage: true });
    await page.getByRole('button', { name: '← Все весовые категории' }).click();
    const sizes = await page.locator('.my-f select, .my-f input').evaluateAll(els => els.map(e => parseFloat(getComputedStyle(e).fontSize)));
    assert.ok(sizes.length && sizes.every(px => px >= 16), 'fields at ' + sizes);
    assert.deepEqual(errors, []);
  } finally { await ctx.close(); await srv.stop(); }
});

// ---- a coach's own athletes and the call to the mat ------------------------------------

test('a coach follows a club on the phone; the info board calls the athlete to the mat while the no-show clock runs', async () => {
  const data = hallData({ sport: 'zeved' });
  data.meta.settings.adminId = 'main-dev';
  data.grants = { 'rem-1': { role: 'tatami-1', at: 1 }, 'inf-1': { role: 'info', at: 1 } };
  const c = Object.values(data.cats)[0];
  const rv = JE.resolver(c, data.meta.settings);
  const first = rv.st(c.matches.find(x => rv.st(x.id).status === 'ready').id);
  const mine = data.athletes[first.a];
  const short = mine.name.split(' ').slice(0, 2).join(' ');
  const srv = await hall(data, true);
  const coach = await openPage(srv, 'uchtablo', { width: 390, height: 844 }, { device: 'coach-1' });
  const writes = [];
  coach.page.on('request', r => { if (r.method() === 'POST' && /\/api\/set/.test(r.url())) writes.push(r.url()); });
  const rem = await openPage(srv, 'tatami-1', { width: 1366, height: 768 }, { device: 'rem-1' });
  const inf = await openPage(srv, 'info', { width: 1920, height: 1080 }, { device: 'inf-1' });
  try {
    await coach.page.locator('.uch-my select').selectOption(mine.club);
    await coach.page.getByRole('button', { name: 'Показать' }).click();
    const line = coach.page.locator('.my-a').filter({ hasText: short });
    await line.filter({ hasText: /Следующая: Ковёр 1 · Полуфинал · соперник: / }).waitFor();
    assert.match(await line.innerText(), /взвешен · 29 кг/);
    await coach.page.reload();
    await line.filter({ hasText: 'Следующая' }).waitFor();                 // the choice stays on the phone

    await rem.page.locator('.rq-list [data-act=load]').first().click();
    const t0 = Date.now();                                                // the board is on its way
    await line.filter({ hasText: 'вызван на ковёр 1' }).waitFor();
    assert.ok(Date.now() - t0 < 1000, `called after ${Date.now() - t0} ms`);

    await rem.page.locator('[data-act=nsToggle][data-s=a]').click();
    const strip = inf.page.locator('.icall-i');
    await strip.waitFor();
    assert.match(await strip.innerText(), new RegExp(`Вызов на ковёр\\s+${short.toUpperCase()}\\s+красный\\s+Ковёр 1`, 'i'));
    await inf.page.clock.runFor(3200);
    assert.match(await inf.page.locator('.icall-ms').innerText(), /^0:0[3-9]$/);
    await rem.page.keyboard.press('Space');                               // the bout starts: the call is over
    await strip.waitFor({ state: 'detached' });

    await rem.page.keyboard.press('1');                                   // 4 + 4: won by 8 points
    await rem.page.keyboard.press('1');
    await rem.page.locator('[data-act=commit]').click();
    await line.filter({ hasText: /Следующая: Ковёр 1 · Финал · ждёт соперника/ }).waitFor();
    // no age group has a start time: the info board estimates nothing
    assert.ok(await inf.page.locator('.imat[data-mat="1"] .iup li').count() > 0);
    assert.equal(await inf.page.locator('.iup').filter({ hasText: '≈' }).count(), 0);
    assert.deepEqual(writes, [], 'the coach\'s phone wrote nothing');
    await coach.page.screenshot({ path: join(SHOTS, 'uchtablo-my-390.png') });
    assert.deepEqual(coach.errors.concat(rem.errors, inf.errors), []);
  } finally {
    await coach.ctx.close(); await rem.ctx.close(); await inf.ctx.close(); await srv.stop();
  }
});
