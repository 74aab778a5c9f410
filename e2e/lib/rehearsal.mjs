// A tournament day rehearsed against the real hall server and the real page:
// the main computer weighs in through the weigh-in tablet, draws and spreads
// the categories, grants every device through the device tab, and the mat
// remotes fight every bout by keys and buttons while the server is killed and
// the hall's traffic is cut. Each remote keeps its own log of what it recorded;
// at the end the logs must equal the server's data file and the places and
// team standings the page shows must equal an independent count.
// Used by e2e/rehearsal.test.mjs (the short form) and bench/rehearsal/day.mjs
// (the whole day, with its printed summary).
import { mkdtempSync, cpSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, watchErrors, APP } from './harness.mjs';
import { placesOf, teams } from './count.mjs';
import { JE } from '../../page/engine/index.js';

const YEAR = new Date().getFullYear();
const sleep = ms => new Promise(r => setTimeout(r, ms));

// A seeded random source, so that a failing day can be run again as it was.
export function seeded(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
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

async function openDevice(day, device, frag, { clock = false, viewport = { width: 1366, height: 768 } } = {}) {
  const ctx = await day.browser.newContext({ viewport });
  await ctx.addInitScript(dev => localStorage.setItem('dm-device', dev), device);
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  if (clock) await page.clock.install();
  await page.goto(day.url + '/' + frag);
  await page.waitForFunction(() => window.__judo && window.__judo.shell.renders() > 0);
  const dev = { device, frag, ctx, page, errors };
  day.devices.push(dev);
  return dev;
}

// The main computer grants the screen the device asks for, on its device tab.
async function grant(day, dev) {
  const row = day.main.page.locator(`tr[data-dev="${dev.device}"]`);
  await row.locator('[data-act=devAllow]').click({ timeout: 30000 });
  await dev.page.waitForFunction(() => !document.querySelector('.waiting'), null, { timeout: 30000 });
}

// Waits in the page for `pred(J, arg)` (a function's source) to hold, up to ms.
function until(page, pred, arg, ms = 30000) {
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
  await wait('b => b.phase === "end" || b.phase === "decision"', 60000);
  if ((await bd()).phase === 'decision') await page.locator(`[data-act=decide][data-s="${side}"]`).click();
  await wait('b => b.phase === "end"');
  return bd();
}

// A remote fights its mat's queue until nothing is left on it.
async function runMat(day, rem) {
  const { page, mat } = rem;
  const board = () => page.evaluate(m => window.__judo.state.tatami['t' + m] || null, mat);
  for (let guard = 0; guard < 400; guard++) {
    if (day.failed) return;
    let b = await board();
    if (!b) {
      const first = page.locator('.rq-list li').first().getByRole('button', { name: 'Вызвать' });
      if (!(await first.count())) {
        if (await page.evaluate(m => window.__judo.state.cats && Object.values(window.__judo.state.cats).every(c => +c.tatami !== m
          || !(c.matches || []).some(x => !x.res && window.JE.resolver(c, window.__judo.state.settings).st(x.id).status !== 'done')), mat)) return;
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
      b = await fight(rem, course, day.rnd, day);
      day.stats.courses[course] = (day.stats.courses[course] || 0) + 1;
    }
    const win = b.winner === 'a' ? b.a.id : b.b.id;
    rem.log.push({ cat: b.catId, match: b.matchId, win, type: b.winType });
    day.recorded++;
    await page.getByRole('button', { name: 'Записать и вызвать следующую' }).click();
    await until(page, '(J, a) => { const b = J.state.tatami["t" + a[0]]; return !b || b.matchId !== a[1]; }', [mat, b.matchId]);
    day.stats.bouts++;
  }
  throw new Error('mat ' + mat + ' did not finish its queue');
}

// ---- faults ------------------------------------------------------------------------

async function killServer(day, label) {
  const t0 = Date.now();
  await day.srv.kill();
  await sleep(1500);
  day.srv = await startServer({ dir: day.dir, port: day.port, remoteOnly: true });
  day.faults.push({ fault: 'сервер убит (SIGKILL) и запущен снова: ' + label, ms: Date.now() - t0 });
}

async function cutTraffic(day, ms) {
  const t0 = Date.now();
  await Promise.all(day.devices.map(d => d.ctx.setOffline(true)));
  await sleep(ms);
  await Promise.all(day.devices.map(d => d.ctx.setOffline(false)));
  day.faults.push({ fault: 'связь всех устройств прервана на ' + ms / 1000 + ' с', ms: Date.now() - t0 });
}

// ---- the day -----------------------------------------------------------------------

const serverData = async url => (await (await fetch(url + '/api/changes?since=0')).json()).full;

// opts: { mats, sizes (per weight class), noShows, kills, cuts, cutMs, seed, log }
export async function rehearse(opts) {
  const { mats = 2, sizes = [1, 3, 4, 5, 8], noShows = 2, kills = 1, cuts = 1, cutMs = 10000, seed = 1, log = () => {} } = opts;
  const rnd = seeded(seed);
  const day = {
    rnd, devices: [], faults: [], recorded: 0, failed: null, courseAt: Math.floor(rnd() * COURSES.length),
    courses: COURSES, stats: { bouts: 0, courses: {} }, t0: Date.now(),
  };
  const settings = JE.DEFAULT_SETTINGS(YEAR, 'zeved');
  const group = { ...settings.ages.find(g => g.id === 's11'), time: 60 };
  Object.assign(settings, { name: 'Репетиция дня', date: YEAR + '-12-16', place: 'Спортзал', tatami: mats, tatamiSet: true, adminId: 'main-dev', ages: [group], minRest: 0 });
  const { athletes, scale } = entryList(settings, sizes, noShows, rnd);

  day.dir = mkdtempSync(join(tmpdir(), 'hall-day-'));
  cpSync(APP, day.dir, { recursive: true });
  writeFileSync(join(day.dir, 'turnir-data.json'), JSON.stringify({ meta: { settings }, athletes: {}, cats: {}, tatami: {}, devices: {}, grants: {}, archive: {} }));
  day.srv = await startServer({ dir: day.dir, remoteOnly: true });
  day.port = day.srv.port; day.url = day.srv.url;
  day.browser = await launchBrowser();
  try {
    // the main computer: the entry list, then the device tab
    day.main = await openDevice(day, 'main-dev', '#svyaz', { viewport: { width: 1366, height: 900 } });
    await day.main.page.evaluate(list => window.__judo.shell.runBatch(list.map(a => ({ col: 'athletes', id: a.id, val: a }))), Object.values(athletes));
    await until(day.main.page, '(J, n) => Object.keys(J.state.athletes).length === n', Object.keys(athletes).length);
    log('entry list: ' + Object.keys(athletes).length + ' athletes');

    // the weigh-in tablet, granted, weighs everyone who came
    const vesy = await openDevice(day, 'dev-vesy', '#vesy', { viewport: { width: 1024, height: 1366 } });
    await grant(day, vesy);
    await vesy.page.locator('.vesy').waitFor();
    for (const [id, kg] of Object.entries(scale)) {
      const input = vesy.page.locator(`input[data-kg="${id}"]`);
      await input.fill(String(kg).replace('.', ','));
      await input.press('Enter');
      await until(vesy.page, '(J, a) => J.state.athletes[a[0]].kg === a[1]', [id, kg]);
    }
    await until(day.main.page, '(J, n) => Object.values(J.state.athletes).filter(a => a.kg).length === n', Object.keys(scale).length);
    log('weighed: ' + Object.keys(scale).length + ', no-shows: ' + noShows);

    // the draw, spread over the mats
    await day.main.page.evaluate(() => { location.hash = '#setki'; });
    await day.main.page.locator('[data-act="drawAll"]').click();
    const drawn = sizes.filter(Boolean).length;
    await until(day.main.page, '(J, n) => Object.values(J.state.cats).filter(c => c.drawnAt).length === n', drawn);
    const cats = await day.main.page.evaluate(() => window.__judo.state.cats);
    day.stats.cats = Object.keys(cats).length;
    log('drawn: ' + Object.values(cats).map(c => c.id + ' ' + c.system + ' mat ' + c.tatami).join(', '));

    // remotes and a scoreboard, each granted on the device tab
    await day.main.page.evaluate(() => { location.hash = '#svyaz'; });
    day.remotes = [];
    for (let m = 1; m <= mats; m++) {
      const r = await openDevice(day, 'dev-rem-' + m, '#tatami-' + m, { clock: true });
      await grant(day, r);
      await r.page.locator('.remote').waitFor();
      Object.assign(r, { mat: m, log: [] });
      day.remotes.push(r);
    }
    day.tablo = await openDevice(day, 'dev-tablo-1', '#tablo-1', { viewport: { width: 1920, height: 1080 } });
    await grant(day, day.tablo);
    await day.tablo.page.locator('.tablo').waitFor();

    // every bout, with the faults injected while the mats fight
    const total = await day.main.page.evaluate(() => Object.values(window.__judo.state.cats).reduce((n, c) => n + (c.matches || []).length, 0));
    const faults = (async () => {
      const plan = [];
      for (let i = 0; i < kills; i++) plan.push(['kill', (i + 1) / (kills + cuts + 1)]);
      for (let i = 0; i < cuts; i++) plan.push(['cut', (kills + i + 1) / (kills + cuts + 1)]);
      plan.sort((x, y) => x[1] - y[1]);
      for (const [kind, at] of plan) {
        for (let g = 0; g < 6000 && day.recorded < Math.floor(at * total * 0.8) && !day.done && !day.failed; g++) await sleep(50);
        if (day.done || day.failed) return;
        if (kind === 'kill') await killServer(day, 'после ' + day.recorded + ' записанных схваток');
        else await cutTraffic(day, cutMs);
        log(day.faults[day.faults.length - 1].fault);
      }
    })();
    try {
      await Promise.all(day.remotes.map(r => runMat(day, r).catch(e => { day.failed = day.failed || e; throw e; })));
    } finally {
      day.done = true;
      await faults;
    }
    log('bouts recorded: ' + day.recorded);
    return await finalCheck(day);
  } finally {
    await day.browser.close();
    await day.srv.stop();
    day.srv.cleanup();
  }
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

  // the scoreboard converges on the server's results
  await until(day.tablo.page, '(J, n) => Object.values(J.state.cats).reduce((k, c) => k + (c.matches || []).filter(m => m.res).length, 0) === n', inFile.length, 60000);
  report.errors = day.devices.flatMap(d => d.errors.map(e => d.device + ': ' + e));
  return report;
}
