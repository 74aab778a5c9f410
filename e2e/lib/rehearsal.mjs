// A tournament day rehearsed against the real hall server and the real page:
// the main computer weighs in through the weigh-in tablet, draws and spreads
// the categories, grants every device through the device tab, and the mat
// remotes fight every bout by keys and buttons while the server is killed and
// the hall's traffic is cut. Each remote keeps its own log of what it recorded;
// at the end the logs must equal the server's data file and the places and
// team standings the page shows must equal an independent count.
// Used by e2e/rehearsal-short.mjs (the short form) and bench/rehearsal/day.mjs
// (the whole day, with its printed summary).
import { mkdtempSync, cpSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP, ROOT } from './harness.mjs';
import { placesOf, teams } from './count.mjs';
import { JE } from '../../page/engine/index.js';

const YEAR = new Date().getFullYear();
const sleep = ms => new Promise(r => setTimeout(r, ms));

// A seeded random source, so that a failing day can be run again as it was.
export function seeded(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

// The page's own chance (the sample's weights, the draw) from the day's seed,
// so that a day can be run again as it was; `null` gives the browser's back.
function seedPage(page, seed) {
  return page.evaluate(seed => {
    if (seed === null) { if (window.__random) Math.random = window.__random; return; }
    window.__random = window.__random || Math.random;
    let s = seed >>> 0;
    Math.random = () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
  }, seed);
}

// ---- the entry list -------------------------------------------------------------

const SURNAMES = ['Орлов', 'Беляев', 'Титов', 'Комаров', 'Зуев', 'Герасимов', 'Мухин', 'Блинов', 'Рябов', 'Шарапов', 'Абрамов', 'Ефимов', 'Носов', 'Гуляев', 'Фомин', 'Лаптев'];
const FIRST = ['Артём', 'Глеб', 'Лев', 'Марк', 'Савелий', 'Тимур', 'Фёдор', 'Платон', 'Мирон', 'Остап', 'Яков', 'Эмиль'];
const CLUBS = ['СШОР «Витязь»', 'ДЮСШ № 3', 'Клуб «Самбист»', 'СК «Олимп»', 'ЦСП «Динамо-юниор»'];

// Athletes of one boys' age group: `sizes` gives how many weigh in per weight
// class (in the order of the group's classes), `noShows` more are entered but
// never come to the scales. Weights are what the scales will read.
export function entryList(settings, sizes, noShows, rnd) {
  const g = settings.ages[0];
  const athletes = {}, scale = {};
  let n = 0;
  const add = (w, weigh) => {
    const i = n++;
    const id = 'r' + String(i).padStart(3, '0');
    const lim = parseFloat(w), lo = parseFloat(g.m[g.m.indexOf(w) - 1] || lim - 3);
    const kg = Math.round((lo + 0.5 + rnd() * (lim - lo - 0.6)) * 2) / 2;
    const name = SURNAMES[i % SURNAMES.length] + ' ' + FIRST[Math.floor(i / SURNAMES.length) % FIRST.length] + (i >= SURNAMES.length * FIRST.length ? ' ' + i : '');
    athletes[id] = {
      id, name, dob: g.y1 + '-03-' + String(1 + (i % 28)).padStart(2, '0'), by: g.y1, g: 'm', club: CLUBS[Math.floor(rnd() * CLUBS.length)],
      coach: '', rank: 'б/р', region: '', ias: '', level: '', decl: w, age: g.id, ageManual: false, kg: null, cat: null, status: 'reg',
    };
    if (weigh) scale[id] = kg;
  };
  sizes.forEach((k, i) => { for (let j = 0; j < k; j++) add(g.m[i], true); });
  for (let j = 0; j < noShows; j++) add(g.m[j % sizes.length], false);
  return { athletes, scale };
}

// ---- devices --------------------------------------------------------------------

async function openDevice(day, device, frag, { clock = false, clockAt = 0, viewport = { width: 1366, height: 768 } } = {}) {
  const ctx = await day.browser.newContext({ viewport });
  await ctx.addInitScript(dev => localStorage.setItem('dm-device', dev), device);
  const page = await ctx.newPage();
  // thirty-odd pages on two cores, all catching up at once after a restart:
  // a click's wait for a steady button follows that pace, not a quiet machine's
  page.setDefaultTimeout(90000);
  const errors = watchErrors(page);
  if (clock) await page.clock.install();
  // a television whose own clock is wrong: its time runs, from the wrong start
  if (clockAt) await page.clock.install({ time: clockAt });
  await page.goto(day.url + '/' + frag, { timeout: 120000 });
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0, null, { timeout: 120000 });
  const dev = { device, frag, ctx, page, errors, fresh: 0, gaps: [] };
  trailResults(day, device, page);
  // every answer of the change feed is a fresh state; the gaps between them are kept
  page.on('response', r => {
    if (!r.url().includes('/api/changes') || !r.ok()) return;
    const t = Date.now();
    if (dev.fresh) dev.gaps.push([dev.fresh, t]);
    dev.fresh = t;
  });
  day.devices.push(dev);
  return dev;
}

// Every result any device sends, as it changes, with when and who: when a
// remote's log and the data file disagree, this says which write did it.
function trailResults(day, device, page) {
  page.on('request', q => {
    if (q.method() !== 'POST' || !/\/api\/setm?$/.test(q.url())) return;
    let body;
    try { body = JSON.parse(q.postData() || '{}'); } catch { return; }
    for (const it of body.items || [body]) {
      if (!it || it.col !== 'cats' || !it.val) continue;
      for (const m of it.val.matches || []) {
        const k = it.id + '|' + m.id, r = m.res ? m.res.type + ' ' + m.res.win : null;
        if (day.trail.last.get(k) === r) continue;
        day.trail.last.set(k, r);
        day.trail.list.push({ s: Math.round((Date.now() - day.t0) / 100) / 10, device, k, res: r });
      }
    }
  });
  if (!device.startsWith('dev-rem')) return;
  // what a remote hears of results: an answer that takes one back, and how it came
  const known = new Map();
  page.on('response', async q => {
    const u = q.url();
    if (!/\/api\/(changes|setm?)(\?|$)/.test(u)) return;
    let body;
    try { body = JSON.parse(await q.text()); } catch { return; }
    const s = Math.round((Date.now() - day.t0) / 100) / 10;
    if (!/changes/.test(u)) { day.trail.list.push({ s, device, k: 'answer', res: 'rev ' + body.rev + ' run ' + body.run }); return; }
    const docs = body.full ? Object.values(body.full.cats || {}).map(val => ({ id: val.id, val })) : (body.ch || []).filter(c => c.col === 'cats');
    for (const { id, val } of docs) {
      for (const m of (val && val.matches) || []) {
        const k = id + '|' + m.id, r = m.res ? m.res.type + ' ' + m.res.win : null;
        if (known.get(k) && !r) day.trail.list.push({ s, device, k, res: 'heard null (' + (body.full ? 'full' : 'ch') + ' since ' + u.split('since=')[1] + ' rev ' + body.rev + ' run ' + body.run + ')' });
        known.set(k, r);
      }
    }
  });
}

// The main computer grants the screen the device asks for, on its device tab.
async function grant(day, dev) {
  const row = day.main.page.locator(`tr[data-dev="${dev.device}"]`);
  try {
    await row.locator('[data-act=devAllow]').click({ timeout: 120000 });
  } catch (e) {
    const seen = await day.main.page.evaluate(id => JSON.stringify({ dev: window.__judo.state.devices[id] || null, grant: window.__judo.state.grants[id] || null, route: window.__judo.ui.route, renders: window.__judo.shell.renders(), now: Date.now() }), dev.device);
    const asks = await dev.page.evaluate(() => JSON.stringify({ access: window.__judo.access, text: document.body.innerText.slice(0, 300) }));
    const srv = await (await fetch(day.url + '/api/changes?since=0')).json();
    throw new Error('no «Разрешить» for ' + dev.device + '\nmain: ' + seen + '\nrow: ' + (await row.count() ? await row.innerText() : 'none') + '\ndevice: ' + asks + '\nserver: ' + JSON.stringify(srv.full.devices[dev.device] || null));
  }
  await dev.page.waitForFunction(() => !document.querySelector('.waiting'), null, { timeout: 120000 });
}

// Waits in the page for `pred(J, arg)` (a function's source) to hold, up to ms.
function until(page, pred, arg, ms = 90000) {
  return page.waitForFunction(([p, a]) => new Function('J', 'a', 'return (' + p + ')(J, a)')(window.__judo, a), [String(pred), arg], { timeout: ms, polling: 50 });
}

// ---- one bout, as a referee table runs it ------------------------------------------

const COURSES = ['throw', 'sub', 'points', 'adv', 'hold', 'penalties', 'medical', 'noshow', 'time'];

async function fight(rem, course, rnd, day) {
  const { page, mat } = rem;
  const bd = () => page.evaluate(m => window.__judo.state.tatami['t' + m] || null, mat);
  const wait = (pred, ms) => until(page, `(J, m) => { const b = J.state.tatami['t' + m]; return !!b && (${pred})(b); }`, mat, ms);
  const side = rnd() < 0.5 ? 'a' : 'b';
  const other = side === 'a' ? 'b' : 'a';
  const key = { a: { p4: '1', p2: '2', p1: '3', w: '4' }, b: { p4: '7', p2: '8', p1: '9', w: '0' } };
  const press = async k => { await page.keyboard.press(k); };
  const start = async () => { await press('Space'); await wait('b => b.phase === "live"'); };
  const timeOut = async () => {
    const b = await bd();
    await page.clock.fastForward(Math.max(0, b.time.remain) + 1500);
  };
  if (course === 'noshow') {
    await page.locator(`.tbox.ns.side-${other} [data-act=nsToggle]`).click();
    await page.clock.fastForward(125000);
  } else {
    await start();
    await day.hook(rem, 'live');
    try {
      await steps(course);
    } catch (e) {
      // A fault on this mat (the remote reloaded, the server away) can take
      // longer than the bout has left: time runs out, as it would for a slow
      // referee, and the course stops there. Anything else is a fault.
      const b = await bd();
      if (!b || (b.phase !== 'end' && b.phase !== 'decision')) throw e;
      day.stats.cutShort = (day.stats.cutShort || 0) + 1;
    }
  }
  await wait('b => b.phase === "end" || b.phase === "decision"', 60000);
  if ((await bd()).phase === 'decision') await page.locator(`[data-act=decide][data-s="${side}"]`).click();
  await wait('b => b.phase === "end"');
  return bd();

  // the course of the bout after its start, by keys and buttons
  async function steps(course) {
    if (course === 'throw') {
      await press(key[side].p2);
      await page.locator(`[data-act=sc][data-s="${side}"][data-k="tv"]`).click();
    } else if (course === 'sub') {
      await page.locator(`.sp.side-${side} [data-act=pain]`).click();
      await page.clock.fastForward(4000);
      await page.locator(`[data-act=sc][data-s="${side}"][data-k="sub"]`).click();
    } else if (course === 'adv') {
      await press(key[side].p4); await press(key[side].p4);
    } else if (course === 'penalties') {
      for (let i = 0; i < 6 && (await bd()).phase !== 'end'; i++) {
        await press(key[other].w);
        await wait(`b => (b.score.${other}.w || 0) >= ${i + 1} || b.phase === "end"`);
      }
    } else if (course === 'hold') {
      await press(key[other].p1);
      await page.locator(`.sp.side-${side} [data-act=osae]`).click();
      await page.clock.fastForward(21000);
      await wait(`b => !b.osae || !b.osae.side`);
      await timeOut();
    } else if (course === 'medical') {
      await press(key[side].p2);
      await press('Space');
      await wait('b => b.phase === "paused"');
      await page.locator(`.tbox.med.side-${other} [data-act=medToggle]`).click();
      await page.clock.fastForward(20000);
      await page.locator(`.tbox.med.side-${other} [data-act=medToggle]`).click();
      await wait(`b => b.med && b.med.${other}.start === 0`);
      await start();
      await timeOut();
    } else if (course === 'points') {
      await press(key[side].p2); await press(key[other].p1); await press(key[side].p1);
      await wait(`b => b.score.${side}.p2 === 1`);
      await timeOut();
    } else {
      // time runs out on an equal score: the chain of rules, or the judges, decide
      await press(key.a.p1); await press(key.b.p1);
      await wait('b => b.score.a.p1 === 1 && b.score.b.p1 === 1');
      await timeOut();
    }
  }
}

// A step that did not come, with what the remote showed: its board, its dialog, its screen.
async function shown(rem, e, what) {
  const { page, mat } = rem;
  const shot = join(ROOT, 'e2e', 'shots', 'rehearsal-mat-' + mat + '.png');
  await page.screenshot({ path: shot }).catch(() => {});
  const seen = await page.evaluate(m => JSON.stringify({ board: window.__judo.state.tatami['t' + m] || null, modal: (document.getElementById('modal') || {}).hidden === false ? document.getElementById('modal').innerText : '' }), mat).catch(() => '');
  e.message += '\n' + what + ' on mat ' + mat + ', screen ' + shot + '\n' + seen;
  return e;
}

// A remote fights its mat's queue until nothing is left on it.
async function runMat(day, rem) {
  const { page, mat } = rem;
  const board = () => page.evaluate(m => window.__judo.state.tatami['t' + m] || null, mat);
  // at most 400 bouts, and at most two minutes of waiting for a pair to call
  for (let guard = 0, since = Date.now(); guard < 400 && Date.now() - since < 120000; guard++) {
    if (day.failed) return;
    let b = await board();
    if (!b) {
      const first = page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' });
      if (!(await first.count())) {
        guard--;
        // a mat is through when no bout of its categories is left to fight (byes and void bouts never are)
        if (await page.evaluate(m => window.__judo.state.cats && Object.values(window.__judo.state.cats).every(c => +c.tatami !== m
          || !(c.matches || []).some(x => !x.res && ['ready', 'pending'].includes(window.JE.resolver(c, window.__judo.state.settings).st(x.id).status))), mat)) return;
        await page.clock.fastForward(1000);
        await sleep(200);
        continue;
      }
      await first.click();
      await until(page, '(J, m) => !!J.state.tatami["t" + m]', mat);
      b = await board();
    }
    if (b.phase === 'end') {
      // a bout that ended before a reload or a restart: recorded as it stands
    } else if (b.phase !== 'ready') {
      // a bout found running after a reload: it is finished by points
      b = await fight(rem, 'adv', day.rnd, day);
    } else {
      const course = day.courses[day.courseAt++ % day.courses.length];
      try {
        b = await fight(rem, course, day.rnd, day);
      } catch (e) {
        throw await shown(rem, e, 'course ' + course);
      }
      day.stats.courses[course] = (day.stats.courses[course] || 0) + 1;
    }
    const win = b.winner === 'a' ? b.a.id : b.b.id;
    rem.log.push({ cat: b.catId, match: b.matchId, win, type: b.winType, s: Math.round((Date.now() - day.t0) / 100) / 10 });
    day.recorded++;
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click().catch(async e => { throw await shown(rem, e, 'recording'); });
    await day.hook(rem, 'commit');
    await until(page, '(J, a) => { const b = J.state.tatami["t" + a[0]]; return !b || b.matchId !== a[1]; }', [mat, b.matchId])
      .catch(async e => { throw await shown(rem, e, 'the next pair after recording ' + b.matchId); });
    day.stats.bouts++;
    since = Date.now();
  }
  // what was left on the mat, and what its remote showed
  const left = await page.evaluate(m => {
    const J = window.__judo, out = [];
    for (const c of Object.values(J.state.cats)) {
      if (+c.tatami !== m) continue;
      const r = window.JE.resolver(c, J.state.settings);
      for (const x of c.matches || []) if (!x.res) out.push(c.id + '/' + x.id + ' ' + JSON.stringify(r.st(x.id)));
    }
    return { left: out.slice(0, 20), board: J.state.tatami['t' + m] || null, queue: (document.querySelector('.rq-list') || {}).innerText || '' };
  }, mat).catch(e => String(e));
  throw new Error('mat ' + mat + ' did not finish its queue\n' + JSON.stringify(left).slice(0, 3000));
}

// Every device of the day comes from 127.0.0.1, where a real hall gives each
// its own address: the server's cap of connections per address is raised to
// what thirty-odd devices hold (a long poll and a few keep-alive sockets each).
const HALL_ENV = { HALL_CONN_PER_ADDR: '400' };

// ---- faults ------------------------------------------------------------------------

// CPU seconds and peak memory of the running server process, added to the day's figures.
function serverFigures(day) {
  try {
    const pid = day.srv.proc.pid;
    const stat = readFileSync('/proc/' + pid + '/stat', 'utf8').split(') ')[1].split(' ');
    const cpu = (Number(stat[11]) + Number(stat[12])) / 100;
    const hwm = Number((/VmHWM:\s+(\d+)/.exec(readFileSync('/proc/' + pid + '/status', 'utf8')) || [])[1] || 0);
    day.server.cpu += cpu;
    day.server.peakKb = Math.max(day.server.peakKb, hwm);
  } catch { /* not on Linux: no figures */ }
}

async function killServer(day, label) {
  const t0 = Date.now();
  serverFigures(day);
  await day.srv.kill();
  await sleep(1500);
  day.srv = await startServer({ dir: day.dir, port: day.port, remoteOnly: true, env: HALL_ENV });
  const back = Date.now();
  day.windows.push([t0, back]);
  // The referee does not wait for every screen of the hall to come back: the
  // mat that served the moment goes on while the recovery is measured.
  const fault = { fault: 'сервер убит (SIGKILL) и запущен снова ' + label, ms: back - t0, recover: null };
  day.faults.push(fault);
  day.later.push(recovery(day, back).then(ms => { fault.recover = ms; }));
}

// How long after `from` every device had a fresh answer of the change feed again.
async function recovery(day, from) {
  for (let i = 0; i < 1200; i++) {
    if (day.devices.every(d => (d.fresh || 0) >= from)) return Date.now() - from;
    await sleep(50);
  }
  return null;
}

async function cutTraffic(day, ms) {
  const t0 = Date.now();
  await Promise.all(day.devices.map(d => d.ctx.setOffline(true)));
  await sleep(ms);
  await Promise.all(day.devices.map(d => d.ctx.setOffline(false)));
  const back = Date.now();
  day.windows.push([t0, back]);
  day.faults.push({ fault: 'связь всех устройств прервана на ' + ms / 1000 + ' с', ms: back - t0, recover: await recovery(day, back) });
}

// ---- the day -----------------------------------------------------------------------

const serverData = async url => (await (await fetch(url + '/api/changes?since=0')).json()).full;

// opts: { mats, sample (the 180-athlete sample instead of `sizes`), sizes (per
// weight class), noShows, kills (kinds: 'any', 'live' mid-bout, 'commit' right
// after recording), cuts, cutMs, tablos, watchers (info board, chief judge,
// award group), phones, clockOff (ms a scoreboard's clock is off), reload (one
// remote reloaded mid-bout), seed, log }
export async function rehearse(opts) {
  const {
    mats = 2, sample = false, sizes = [1, 3, 4, 5, 8], noShows = 2, kills = ['any'], cuts = 1, cutMs = 10000,
    tablos = 1, watchers = false, phones = 0, clockOff = 0, reload = false, papers = false, seed = 1, log = () => {},
  } = opts;
  const rnd = seeded(seed);
  const day = {
    rnd, devices: [], faults: [], windows: [], recorded: 0, failed: null, courseAt: Math.floor(rnd() * COURSES.length),
    courses: COURSES, stats: { bouts: 0, courses: {} }, t0: Date.now(), server: { cpu: 0, peakKb: 0 },
    want: {}, writes: new Map(), seen: [], papers, later: [], trail: { last: new Map(), list: [] },
  };
  // faults that wait for a moment on a mat: the first remote to reach it serves it
  day.hook = async (rem, moment) => {
    const w = day.want[moment];
    if (!w || w.taken) return;
    w.taken = true;
    await w.run(rem);
    w.done();
  };
  const at = (moment, run) => new Promise(done => { day.want[moment] = { run, done }; });

  const settings = JE.DEFAULT_SETTINGS(YEAR, 'zeved');
  const group = { ...settings.ages.find(g => g.id === 's11'), time: 60 };
  Object.assign(settings, { name: 'Репетиция дня', date: YEAR + '-12-16', place: 'Спортзал', tatami: mats, tatamiSet: true, adminId: 'main-dev', ages: [group], minRest: 0 });

  day.dir = mkdtempSync(join(tmpdir(), 'hall-day-'));
  cpSync(APP, day.dir, { recursive: true });
  writeFileSync(join(day.dir, 'turnir-data.json'), JSON.stringify({ meta: { settings }, athletes: {}, cats: {}, tatami: {}, devices: {}, grants: {}, archive: {} }));
  day.srv = await startServer({ dir: day.dir, remoteOnly: true, env: HALL_ENV });
  day.port = day.srv.port; day.url = day.srv.url;
  day.browser = await launchBrowser();
  try {
    day.main = await openDevice(day, 'main-dev', '#svyaz', { viewport: { width: 1366, height: 900 } });
    const mainPage = day.main.page;
    let athletes, scale;
    if (sample) {
      // the 180-athlete sample, as the secretary opens it; its weights become
      // what the scales will read, and the entry list waits for the weigh-in
      await mainPage.evaluate(() => window.__judo.shell.runBatch([{ col: 'meta', id: 'settings', val: null }]));
      await mainPage.evaluate(() => { location.hash = '#turnir'; });
      await seedPage(mainPage, seed);
      await mainPage.locator('[data-act=demo][data-big="1"]').click();
      await until(mainPage, J => Object.keys(J.state.athletes).length === 180, null, 60000);
      await seedPage(mainPage, null);
      athletes = await mainPage.evaluate(() => window.__judo.state.athletes);
      scale = {};
      const ids = Object.keys(athletes);
      const gone = new Set();
      while (gone.size < noShows) gone.add(ids[Math.floor(rnd() * ids.length)]);
      for (const id of ids) {
        if (!gone.has(id)) scale[id] = athletes[id].kg;
        athletes[id] = { ...athletes[id], kg: null, cat: null, status: 'reg' };
      }
      await mainPage.evaluate(m => {
        const J = window.__judo, s = J.state.settings;
        const ages = s.ages.map(g => ({ ...g, time: 60 }));
        return J.shell.runBatch([{ col: 'meta', id: 'settings', val: { ...s, ages, minRest: 0, tatami: m, tatamiSet: true } }]);
      }, mats);
    } else {
      ({ athletes, scale } = entryList(settings, sizes, noShows, rnd));
    }
    await mainPage.evaluate(list => window.__judo.shell.runBatch(list.map(a => ({ col: 'athletes', id: a.id, val: a }))), Object.values(athletes));
    await until(mainPage, '(J, n) => Object.values(J.state.athletes).filter(a => !a.kg).length === n', Object.keys(athletes).length, 60000);
    await mainPage.evaluate(() => { location.hash = '#svyaz'; });
    log('entry list: ' + Object.keys(athletes).length + ' athletes');

    // the weigh-in tablet, granted, weighs everyone who came
    const vesy = await openDevice(day, 'dev-vesy', '#vesy', { viewport: { width: 1024, height: 1366 } });
    await grant(day, vesy);
    await vesy.page.locator('.vesy').waitFor();
    for (const [id, kg] of Object.entries(scale)) {
      const input = vesy.page.locator(`input[data-kg="${id}"]`);
      await input.fill(String(kg).replace('.', ','));
      await input.press('Enter');
    }
    await until(vesy.page, '(J, w) => Object.entries(w).every(([id, kg]) => J.state.athletes[id].kg === kg)', scale, 60000);
    await until(mainPage, '(J, n) => Object.values(J.state.athletes).filter(a => a.kg).length === n', Object.keys(scale).length, 60000);
    log('weighed: ' + Object.keys(scale).length + ', no-shows: ' + noShows);

    // the draw, spread over the mats
    await mainPage.evaluate(() => { location.hash = '#setki'; });
    await seedPage(mainPage, seed + 1);
    await mainPage.locator('[data-act="drawAll"]').click();
    await mainPage.locator('#toast').filter({ hasText: 'Жеребьёвка проведена' }).waitFor({ timeout: 60000 });
    await seedPage(mainPage, null);
    const cats = await mainPage.evaluate(() => window.__judo.state.cats);
    day.stats.cats = Object.keys(cats).length;
    log('drawn: ' + Object.values(cats).map(c => c.id + ' ' + c.system + ' mat ' + c.tatami).join(', '));

    // remotes, scoreboards and the other screens, each granted on the device tab
    await mainPage.evaluate(() => { location.hash = '#svyaz'; });
    day.remotes = [];
    for (let m = 1; m <= mats; m++) {
      const r = await openDevice(day, 'dev-rem-' + m, '#tatami-' + m, { clock: true });
      await grant(day, r);
      await r.page.locator('.remote').waitFor();
      Object.assign(r, { mat: m, log: [] });
      // the moment each board left the remote, for the delivery time to the scoreboard
      r.page.on('request', q => {
        if (q.method() !== 'POST' || !/\/api\/setm?$/.test(q.url())) return;
        let body;
        try { body = JSON.parse(q.postData() || '{}'); } catch { return; }
        for (const it of body.items || [body]) {
          if (it && it.col === 'tatami' && it.val && it.val.seq) {
            const k = it.id + '|' + it.val.matchId + '|' + it.val.seq;
            if (!day.writes.has(k)) day.writes.set(k, Date.now());
          }
        }
      });
      day.remotes.push(r);
    }
    day.tablos = [];
    for (let m = 1; m <= tablos; m++) {
      const off = m === 2 ? clockOff : 0;
      const t = await openDevice(day, 'dev-tablo-' + m, '#tablo-' + m, { viewport: { width: 1280, height: 720 }, clockAt: off ? Date.now() + off : 0 });
      await grant(day, t);
      await t.page.locator('.tablo').waitFor();
      t.off = off;
      // the scoreboard notes, by the real clock, when each board first showed
      await t.page.exposeFunction('__seen', (k, skew) => { if (!off) day.seen.push([k, Date.now()]); });
      await t.page.evaluate(m => {
        let last = '';
        setInterval(() => {
          const b = window.__judo.state.tatami['t' + m];
          const k = b ? 't' + m + '|' + b.matchId + '|' + b.seq : '';
          if (k && k !== last) { last = k; window.__seen(k); }
        }, 20);
      }, m);
      day.tablos.push(t);
    }
    day.tablo = day.tablos[0];
    if (watchers) {
      for (const [dev, frag, sel] of [['dev-info', '#info', '#view'], ['dev-glavsud', '#glavsud', '#view'], ['dev-nagrada', '#nagrada', '#view']]) {
        const w = await openDevice(day, dev, frag, { viewport: { width: 1280, height: 800 } });
        await grant(day, w);
        await w.page.locator(sel).waitFor();
      }
    }
    for (let i = 0; i < phones; i++) {
      await openDevice(day, 'phone-' + i, '#uchtablo', { viewport: { width: 390, height: 844 } });
      if (i % 5 === 4) log('coach phones: ' + (i + 1));
    }
    log('devices on line: ' + day.devices.length);

    // the award group marks every category that is ready, as it becomes ready
    const award = watchers && day.devices.find(d => d.device === 'dev-nagrada');
    const awarding = award && (async () => {
      day.awarded = 0;
      while (!day.done && !day.failed) {
        const b = award.page.locator('[data-act=awardDone]').first();
        if (await b.count()) {
          const c = await b.getAttribute('data-c');
          await b.click().catch(() => {});
          await until(award.page, '(J, c) => !!(J.state.cats[c] || {}).awarded', c, 30000).then(() => day.awarded++).catch(() => {});
        } else await sleep(500);
      }
    })();

    // every bout, with the faults injected while the mats fight
    const total = await mainPage.evaluate(() => Object.values(window.__judo.state.cats).reduce((n, c) => n + (c.matches || []).length, 0));
    const plan = [...kills.map(k => ['kill', k]), ...Array.from({ length: cuts }, () => ['cut'])];
    if (reload) plan.splice(1, 0, ['reload']);
    const faults = (async () => {
      for (const [i, [kind, how]] of plan.entries()) {
        const mark = Math.floor((0.1 + 0.75 * (i + rnd() * 0.5) / plan.length) * total * 0.8);
        for (let g = 0; g < 12000 && day.recorded < mark && !day.done && !day.failed; g++) await sleep(50);
        if (day.done || day.failed) return;
        if (kind === 'kill' && how === 'any') await killServer(day, 'после ' + day.recorded + ' записанных схваток');
        else if (kind === 'kill') {
          await Promise.race([at(how, () => killServer(day, how === 'live' ? 'посреди схватки' : 'сразу после «Записать и вызвать следующую»')), waitDone(day)]);
        } else if (kind === 'reload') {
          await Promise.race([at('live', async rem => {
            const t0 = Date.now();
            await rem.page.reload();
            await rem.page.locator('.remote').waitFor();
            await until(rem.page, '(J, m) => !!J.state.tatami["t" + m]', rem.mat);
            day.faults.push({ fault: 'пульт ковра ' + rem.mat + ' перезагружен посреди схватки', ms: Date.now() - t0 });
          }), waitDone(day)]);
        } else await cutTraffic(day, cutMs);
        if (day.faults.length) log(day.faults[day.faults.length - 1].fault);
      }
    })();
    try {
      await Promise.all(day.remotes.map(r => runMat(day, r).catch(e => { day.failed = day.failed || e; throw e; })));
    } finally {
      day.done = true;
      await faults;
      await awarding;
      await Promise.all(day.later);
    }
    log('bouts recorded: ' + day.recorded);
    const report = await finalCheck(day);
    serverFigures(day);
    report.summary = summary(day, report);
    return report;
  } finally {
    await day.browser.close();
    await day.srv.stop();
    // what the day left, for a look afterwards: the data file, the logs, the trail of results
    const kept = join(tmpdir(), 'hall-day-seed-' + seed);
    try {
      cpSync(join(day.dir, 'turnir-data.json'), kept + '.json');
      writeFileSync(kept + '-trail.json', JSON.stringify({ logs: (day.remotes || []).map(r => r.log), trail: day.trail.list }));
    } catch { /* nothing to keep */ }
    day.srv.cleanup();
  }
}

const champions = (counted, name) => Object.values(counted).flatMap(pl => Object.entries(pl).filter(([, p]) => p === 1).map(([id]) => name(id)));

// The papers of the day as the secretary makes them: the results protocol (a
// file), the award sheet, the brackets and the full report (previews). Answers
// per document what is wrong with it: champions missing, «undefined» or «NaN».
async function papers(day, names) {
  const page = day.main.page;
  const docs = {};
  const hash = h => page.evaluate(x => { location.hash = x; }, h);
  const preview = async sel => {
    await page.locator(sel).first().click();
    await page.locator('.dprev iframe').waitFor({ timeout: 60000 });
    const d = await page.evaluate(() => window.__judo.ui.docPrev.doc);
    await page.locator('.dprev [data-act="close"]').click();
    return d;
  };
  await hash('#itogi');
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.locator('[data-act="protocol"]').click()]);
  docs.protocol = readFileSync(await dl.path(), 'utf8');
  await hash('#pechat');
  docs.awards = await preview('[data-act="prView"][data-a="printAwards"]');
  docs.brackets = await preview('[data-act="prView"][data-a="printChessSel"]');
  await hash('#otchet');
  docs.report = await preview('[data-act="docViewAll"]');
  const faults = {};
  for (const [k, d] of Object.entries(docs)) {
    const bad = [];
    if (/>[^<]*\b(undefined|NaN|null)\b/.test(d)) bad.push('undefined/NaN/null in the text');
    if (k === 'protocol' || k === 'awards') for (const n of names) if (!d.includes(n)) bad.push('no ' + n);
    if (d.length < 2000) bad.push('only ' + d.length + ' characters');
    faults[k] = bad;
  }
  return faults;
}

const waitDone = async day => { while (!day.done && !day.failed) await sleep(200); };

function summary(day, report) {
  const inWindow = t => day.windows.some(([a, b]) => t >= a && t <= b + 2000);
  const delivery = [];
  for (const [k, t] of day.seen) {
    const w = day.writes.get(k);
    if (w && !inWindow(w)) delivery.push(t - w);
  }
  delivery.sort((a, b) => a - b);
  const q = p => (delivery.length ? delivery[Math.min(delivery.length - 1, Math.floor(p * delivery.length))] : null);
  const cuts = day.windows;
  let stale = { ms: 0, device: '' };
  for (const d of day.devices) {
    for (const [a, b] of d.gaps) {
      // a gap that overlaps a fault window is what that fault cost, not staleness
      if (cuts.some(([x, y]) => a <= y && b >= x)) continue;
      if (b - a > stale.ms) stale = { ms: b - a, device: d.device, atS: Math.round((a - day.t0) / 1000) };
    }
  }
  return {
    bouts: day.stats.bouts, categories: day.stats.cats, courses: day.stats.courses, devices: day.devices.length,
    wallS: Math.round(report.wallMs / 1000), serverCpuS: Math.round(day.server.cpu * 10) / 10, serverPeakMb: Math.round(day.server.peakKb / 1024),
    deliveryMs: { p50: q(0.5), p99: q(0.99), n: delivery.length }, longestWithoutFreshStateMs: stale,
    boutsCutShortByTime: day.stats.cutShort || 0, awarded: day.awarded, faults: day.faults,
  };
}

// ---- the end of the day: nothing lost, nothing twice, and the same places everywhere ---

async function finalCheck(day) {
  const logs = day.remotes.flatMap(r => r.log);
  const want = logs.length;
  // the server's copy once every recorded result has arrived there
  let data;
  for (let i = 0; i < 300; i++) {
    data = await serverData(day.url);
    const n = Object.values(data.cats).reduce((k, c) => k + (c.matches || []).filter(m => m.res).length, 0);
    if (n >= want) break;
    for (const r of day.remotes) await r.page.clock.fastForward(1000);
    await sleep(100);
  }
  // and in the data file on disk
  let file;
  for (let i = 0; i < 100; i++) {
    file = JSON.parse(readFileSync(join(day.dir, 'turnir-data.json'), 'utf8'));
    if (JSON.stringify(file.cats) === JSON.stringify(data.cats)) break;
    await sleep(100);
  }
  const inFile = [];
  for (const c of Object.values(file.cats)) for (const m of c.matches || []) {
    if (m.res) inFile.push({ cat: c.id, match: m.id, win: m.res.win === 'a' ? m.res.aId : m.res.bId, type: m.res.type });
  }
  const key = e => [e.cat, e.match, e.win, e.type].join('|');
  const report = {
    logs: logs.map(key).sort(), file: inFile.map(key).sort(),
    faults: day.faults, stats: day.stats, wallMs: Date.now() - day.t0,
    trail: day.trail.list, remoteLogs: day.remotes.map(r => r.log),
  };

  // the independent count, and what the page's «Итоги» tab shows
  const counted = {};
  let finished = true;
  for (const c of Object.values(file.cats)) {
    if (!c.drawnAt) continue;
    const p = placesOf(c, file.meta.settings);
    finished = finished && p.finished;
    counted[c.id] = p.places;
  }
  report.finished = finished;
  const name = id => file.athletes[id].name;
  // categories as lists of «place name», in a stable order: a document has no title of its own
  const byFirst = lists => lists.filter(l => l.length).sort((x, y) => x.join().localeCompare(y.join()));
  report.countedPlaces = byFirst(Object.values(counted).map(pl => Object.entries(pl).map(([id, p]) => p + ' ' + name(id)).sort()));
  report.countedTeams = teams(Object.values(counted), file.athletes, file.meta.settings.teamPts).map(r => [r.club, r.g, r.s, r.b, r.f, r.pts].join(' '));

  const main = day.main.page;
  await until(main, '(J, n) => Object.values(J.state.cats).reduce((k, c) => k + (c.matches || []).filter(m => m.res).length, 0) === n', inFile.length, 60000);
  await main.evaluate(() => { location.hash = '#itogi'; });
  await main.locator('.itogi').waitFor();
  report.shownPlaces = byFirst(await main.evaluate(() => [...document.querySelectorAll('.itogi .icat')].map(el =>
    [...el.querySelectorAll('table.places tbody tr')].map(tr => tr.children[0].textContent.trim() + ' ' + tr.children[1].textContent.trim()).sort())));
  report.shownTeams = await main.evaluate(() => [...document.querySelectorAll('.itogi .team tbody tr')].map(tr => [...tr.children].slice(1).map(td => td.textContent.trim().replace(',', '.')).join(' ')));
  report.finishedChips = await main.locator('.itogi .icat .chip', { hasText: 'завершена' }).count();

  if (day.papers) report.papers = await papers(day, champions(counted, name));

  // every watching screen (scoreboards, info board, chief judge, award group,
  // coach phones, the weigh-in tablet) converges on the server's results
  const watching = day.devices.filter(d => d !== day.main && !day.remotes.includes(d));
  report.behind = [];
  await Promise.all(watching.map(d => until(d.page, '(J, n) => Object.values(J.state.cats).reduce((k, c) => k + (c.matches || []).filter(m => m.res).length, 0) === n', inFile.length, 60000)
    .catch(() => report.behind.push(d.device))));
  report.errors = day.devices.flatMap(d => d.errors.map(e => d.device + ': ' + e));
  return report;
}
