// Papers and people in Chromium against the real hall server: every printed
// document rendered to PDF by Chromium and read back with poppler (pdfinfo,
// pdftotext, pdftoppm for a look by eye), the results table read by Python's
// csv module, the print path (preview, hidden frame, self-printing file inside
// a frame), and the judges tab: import, crews by hand and by draw, final referees.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, cpSync, writeFileSync, readFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import ExcelJS from 'exceljs';
import { ROOT, APP, startServer, launchBrowser, watchErrors } from './lib/harness.mjs';
import { JE } from '../page/engine/index.js';
import { awardsDoc } from '../page/secretary/papers.js';
import { docFrame } from '../page/common/docs.js';

const SHOTS = join(ROOT, 'e2e', 'shots');
const OUT = mkdtempSync(join(tmpdir(), 'papers-'));
let browser;
before(async () => { mkdirSync(SHOTS, { recursive: true }); browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

// ---------------------------------------------------------------- a hall with drawn categories

const PANEL = [
  { name: 'Иванов Иван Петрович', role: 'Главный судья соревнований', cat: 'ВК', city: 'Москва', org: 'ФСМ' },
  { name: 'Петров Пётр Сергеевич', role: 'Зам. главного судьи', cat: 'ВК', city: 'Тверь', org: 'ФСТ' },
  { name: 'Сидорова Анна Ивановна', role: 'Главный секретарь', cat: '1К', city: 'Москва', org: 'ФСМ' },
];

// seeded random source: the same draw every run
const seeded = seed => () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };

function playOut(cat, s) {
  for (let guard = 0; guard < 500; guard++) {
    const rv = JE.resolver(cat, s);
    const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
    if (!m) return cat;
    const st = rv.st(m.id);
    cat = { ...cat, matches: cat.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: guard % 3 ? 'a' : 'b', type: 'chist', a: {}, b: {}, sec: 65 + guard, at: 1 } } : x)) };
  }
  return cat;
}

// [weight class, athletes, system, mat, played out]
const PLAN = [['30', 33, 'ko', 1, false], ['33', 32, 'ko', 1, false], ['36', 64, 'repf', 2, false], ['40', 8, 'repf', 2, true], ['22', 1, 'auto', 0, false]];
const ODD = ['Кот; "Малыш" Иван', 'Ёлкин Семён «Сёма»'];

function hallData({ panel = PANEL, sport = 'zeved' } = {}) {
  const s = JE.DEFAULT_SETTINGS(2026, sport);
  Object.assign(s, { name: 'Первенство города', date: '2026-03-05', place: 'Спорткомплекс «Олимп»', tatami: 2, tatamiSet: true, judges: panel });
  if (sport === 'games') s.ages = JE.initialAges('games', 2026);
  const age = s.ages.find(a => a.id === 'u9') || s.ages[0];
  const athletes = {}, cats = {};
  let k = 0;
  const plan = sport === 'games' ? [[String((age.m || [])[2] || '24'), 6, 'fours', 1, true]] : PLAN;
  for (const [w, n, sys, mat, play] of plan) {
    const ids = [];
    for (let i = 0; i < n; i++, k++) {
      const id = 'a' + String(k).padStart(3, '0');
      const name = play && i < ODD.length ? ODD[i] : `Борец${k} Иван Петрович`;
      athletes[id] = { id, name, dob: `201${8 + (k % 2)}-0${1 + (k % 9)}-1${k % 10}`, by: 2018 + (k % 2), g: 'm', club: 'Клуб ' + (k % 7), region: 'Москва', coach: '', rank: 'б/р', ias: 'IAS' + k, level: k % 2 ? 'new' : '', decl: w, age: age.id, ageManual: false, kg: Number(w) - 0.5, cat: w, status: 'ok', late: false };
      ids.push(id);
    }
    if (n < 2) continue;
    const stages = sport === 'games' ? JE.STAGES.map(st => st.k) : [''];
    for (const st of stages) {
      const base = JE.catId(age.id, 'm', w);
      const id = st ? base + '-' + st : base;
      let cat = { id, age: age.id, g: 'm', w, tatami: mat, order: k, sysChoice: sys, roster: ids, ...(st ? { base, stage: st } : {}) };
      cat = JE.drawCategory(cat, athletes, s, 1000, seeded(k + 7 + st.length));
      delete cat.roster;
      cats[id] = play ? playOut(cat, s) : cat;
    }
  }
  return { meta: { settings: s }, athletes, cats, tatami: {}, devices: {}, grants: {}, archive: {} };
}

async function hall(t, opts) {
  const dir = mkdtempSync(join(tmpdir(), 'hall-papers-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(hallData(opts)));
  const srv = await startServer({ dir });
  t.after(async () => { await srv.stop(); srv.cleanup(); });
  return srv;
}

async function secretary(t, srv, route) {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'ru-RU', acceptDownloads: true });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto(srv.url + '/#' + route);
  await page.waitForFunction(() => window.__judo && window.__judo.state.settings && window.__judo.state.settings.adminId);
  await page.waitForSelector('.' + route);
  return { page, errors, ctx };
}

async function waitToast(page, re) {
  await page.waitForFunction(src => !document.querySelector('#toast').hidden && new RegExp(src).test(document.querySelector('#toast').textContent), re.source);
  return page.locator('#toast').textContent();
}

// ---------------------------------------------------------------- PDFs

// The document as Chromium prints it, read back with poppler.
async function toPdf(doc, name, shot = true) {
  const page = await browser.newPage();
  await page.setContent(doc, { waitUntil: 'load' });
  await page.waitForFunction(() => !document.querySelector('.sheet') || document.documentElement.getAttribute('data-fit') === '1');
  await page.evaluate(() => document.fonts.ready);
  const file = join(OUT, name + '.pdf');
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  const zooms = await page.evaluate(() => [...document.querySelectorAll('.sheet')].map(s => Number(s.getAttribute('data-zoom'))));
  await page.close();
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  if (shot) execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '2', file, join(SHOTS, 'pdf-' + name)]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
  return { pages: Number(/Pages:\s+(\d+)/.exec(info)[1]), w: Number(size[1]), h: Number(size[2]), text, zooms, file, pageTexts: text.split('\f').slice(0, -1) };
}

// The pages of a PDF that hold nothing but a signature block (and the page number).
const SIGN_WORDS = /стр\. \d+ из \d+|ф\.и\.о\.|подпись|Главный судья соревнований|Главный секретарь|Зам\. главного судьи|Судья на взвешивании|Врач соревнований|Представитель[а-яё ]*|[А-ЯЁ]\.(?:[А-ЯЁ]\.)? [А-ЯЁ][а-яё-]+|,/g;
const signOnly = pdf => pdf.pageTexts.map((x, i) => [i + 1, x]).filter(([, x]) => /подпись/.test(x) && !x.replace(SIGN_WORDS, '').trim()).map(([i]) => i);
// Every page of a document of several pages carries «стр. N из M» in its margin.
function numbered(pdf, what) {
  if (pdf.pages < 2) return;
  pdf.pageTexts.forEach((x, i) => assert.match(x, new RegExp('стр\\. ' + (i + 1) + ' из ' + pdf.pages + '\\b'), what + ', page ' + (i + 1)));
}
// Heights (pt) of the words matching `re` as pdftotext -bbox reads them.
const nameHeights = (file, re) => [...execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' })
  .matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)]
  .filter(m => re.test(m[3])).map(m => Number(m[2]) - Number(m[1]));
// sizes of every page of a PDF: [[w, h], …]
const pageSizes = file => execFileSync('pdfinfo', ['-f', '1', '-l', '99', file], { encoding: 'utf8' })
  .split('\n').map(l => /Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/.exec(l)).filter(Boolean).map(m => [Math.round(m[1]), Math.round(m[2])]);

async function preview(page, sel) {
  await page.click(sel);
  await page.waitForSelector('.dprev iframe');
  const p = await page.evaluate(() => window.__judo.ui.docPrev);
  return p;
}
const closeDlg = page => page.click('.dprev [data-act="close"]');

test('documents of the «Печать» tab as Chromium prints them', async t => {
  const srv = await hall(t);
  const { page, errors } = await secretary(t, srv, 'pechat');
  await page.screenshot({ path: join(SHOTS, 'pechat.png'), fullPage: true });
  assert.match(await page.locator('.pechat').textContent(), /Категорий со схватками: 4/);
  assert.match(await page.locator('.pechat').textContent(), /К печати: 4 категории/);
  assert.match(await page.locator('.pechat').textContent(), /Завершено: 1 из 4 категории/);

  // brackets: 33 athletes on two sheets, 32 on one, 64 with repechage on two that fit their zoom
  const weights = await page.locator('select[data-k="w"] option').allTextContents();
  assert.deepEqual(weights.slice(1), ['2018–2019 г.р., М, до 30 кг', '2018–2019 г.р., М, до 33 кг', '2018–2019 г.р., М, до 36 кг', '2018–2019 г.р., М, до 40 кг']);
  const chessFor = async w => {
    await page.selectOption('select[data-k="w"]', { label: w });
    await page.waitForFunction(() => /К печати: 1 категория/.test(document.querySelector('.pechat').textContent));
    const p = await preview(page, '[data-act="prView"][data-a="printChessSel"]');
    await closeDlg(page);
    assert.equal(p.name, 'shakhmatki.html');
    return p.doc;
  };
  // every sheet is read at 7 pt or more: 33 athletes on three sheets (halves, then final and places), 32 likewise
  const k33 = await toPdf(await chessFor('2018–2019 г.р., М, до 30 кг'), 'chess-33');
  assert.equal(k33.pages, 3);
  assert.match(k33.text, /лист 1 из 3/);
  assert.match(k33.text, /Продолжение — на листе 2: нижняя половина сетки\./);
  assert.match(k33.text, /Лист 3 из 3: финал и места; начало — на листе 1\./);
  assert.deepEqual([Math.round(k33.w), Math.round(k33.h)], [595, 842]);
  const k32 = await toPdf(await chessFor('2018–2019 г.р., М, до 33 кг'), 'chess-32');
  assert.equal(k32.pages, 3);
  assert.match(k32.text, /Оценки: Ч — Чистая победа; Бл — Болевой приём/);
  const k64 = await toPdf(await chessFor('2018–2019 г.р., М, до 36 кг'), 'chess-64');
  assert.equal(k64.pages, 5);
  assert.match(k64.text, /Утешительные и за 3-е место/);
  for (const k of [k33, k32, k64]) {
    const h = nameHeights(k.file, /^Борец\d+$/);
    assert.ok(h.length >= 32, 'names found: ' + h.length);
    assert.ok(Math.min(...h) >= 7, 'smallest name ' + Math.min(...h) + ' pt');
    // the tournament at the head of every sheet
    assert.equal((k.text.match(/Первенство города\s+5 марта 2026 г\.\s+Спорткомплекс «Олимп»/g) || []).length, k.pages);
  }
  // signatures from the panel, «И.О. Фамилия»
  for (const n of ['И.П. Иванов', 'П.С. Петров', 'А.И. Сидорова']) assert.ok(k64.text.includes(n), n);

  // all four at once, each category on its own sheets
  await page.selectOption('select[data-k="w"]', '');
  const allDoc = await preview(page, '[data-act="prView"][data-a="printChessSel"]');
  await closeDlg(page);
  assert.equal((await toPdf(allDoc.doc, 'chess-all', false)).pages, 3 + 3 + 5 + 1);

  // award sheet: a repechage bracket gives two third places
  const aw = await toPdf((await preview(page, '[data-act="prView"][data-a="printAwards"]')).doc, 'awards');
  await closeDlg(page);
  assert.equal(aw.pages, 1);
  assert.ok(aw.w > aw.h, 'landscape');
  assert.match(aw.text, /Нужно наград: 1 место — 1, 2 место — 1, 3 место — 2/);
  assert.match(aw.text, /не завершена/);

  // categories by mat
  const matsDoc = (await preview(page, '[data-act="prView"][data-a="printMats"]')).doc;
  // header cells print black on light blue, number cells light blue and centred
  const look = await browser.newPage();
  await look.setContent(matsDoc);
  assert.deepEqual(await look.evaluate(() => {
    const th = getComputedStyle(document.querySelector('th')), td = getComputedStyle(document.querySelector('td.num'));
    return [th.color, th.backgroundColor, td.backgroundColor, td.textAlign];
  }), ['rgb(0, 0, 0)', 'rgb(220, 230, 241)', 'rgb(220, 230, 241)', 'center']);
  await look.close();
  const mats = await toPdf(matsDoc, 'mats');
  await closeDlg(page);
  assert.match(mats.text, /Распределение весовых категорий по коврам/);
  assert.match(mats.text, /Ковёр № 1/);
  assert.match(mats.text, /Ковёр № 2/);
  assert.match(mats.text, /Без схваток \(один участник\)/);
  assert.match(mats.text, /Итого/);
  assert.match(mats.text, /5 марта 2026|05\.03\.2026/);

  // preview, then «Печать»: the hidden A4 frame gets exactly the previewed text under its name
  const shown = await preview(page, '[data-act="prView"][data-a="printAwards"]');
  await page.evaluate(() => { window.__printed = 0; });
  await page.click('.dprev [data-act="docPrev"]');
  const frame = page.locator('iframe[data-file]');
  await frame.waitFor({ state: 'attached' });
  assert.equal(await frame.getAttribute('data-file'), 'nagradnoy-list.html');
  assert.equal(await frame.evaluate(f => f.srcdoc), shown.doc);
  assert.deepEqual(await frame.evaluate(f => [f.offsetWidth, f.offsetHeight]), [794, 1123]);

  // one category's bracket saved as a file that prints itself (the draw tab's «Сохранить для печати»)
  const [dl] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.__judo.A.chessSave({ c: 'u9_m_40' }))]);
  assert.equal(dl.suggestedFilename(), 'shakhmatka-u9_m_40.html');
  const saved = readFileSync(await dl.path(), 'utf8');
  assert.match(saved, /setTimeout\(function\(\)\{window\.print\(\)\},300\)/);
  assert.equal((saved.match(/class="sheet"/g) || []).length, 1);
  assert.deepEqual(errors, []);
});

test('a signature block never stands alone on a page: it takes the last rows with it', async () => {
  // tables of growing length: one of them ends right at the foot of page 1
  const signs = [['Главный судья соревнований', 'Иванов Иван Петрович'], ['Главный секретарь', 'Сидорова Анна Ивановна']];
  for (let n = 36; n <= 50; n += 2) {
    const rows = Array.from({ length: n }, (_, i) => `<tr><td class="num">${i + 1}</td><td>Участник ${i + 1}</td></tr>`).join('');
    const pdf = await toPdf(docFrame('Итоги соревнования', `<table><tbody>${rows}</tbody></table>`, signs), 'signs-' + n, false);
    assert.deepEqual(signOnly(pdf), [], n + ' rows');
    numbered(pdf, n + ' rows');
  }
});

test('award sheet: long place lists start on the first sheet, under its header', async () => {
  const s = JE.DEFAULT_SETTINGS(2026, 'zeved');
  Object.assign(s, { name: 'Первенство города', judges: PANEL });
  const athletes = {};
  const cats = ['30', '33', '36', '40'].map((w, j) => {
    const roster = [];
    for (let i = 0; i < 30; i++) {
      const id = `w${w}_${i}`;
      athletes[id] = { id, name: `Борец${w}-${i} Иван`, club: 'Спортивная школа олимпийского резерва № ' + (i % 5), g: 'm', age: 'u9', cat: w, status: 'ok' };
      roster.push(id);
    }
    const c = JE.drawCategory({ id: JE.catId('u9', 'm', w), age: 'u9', g: 'm', w, tatami: 1, order: j, sysChoice: 'repf', roster }, athletes, s, 1000, seeded(j + 3));
    return { ...playOut(c, s), roster };
  });
  const doc = String(awardsDoc(cats, s, athletes, c => JE.resolver(c, s)));
  const pdf = await toPdf(doc, 'awards-long', false);
  const first = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', pdf.file, '-'], { encoding: 'utf8' });
  assert.match(first, /Нужно наград/);
  for (const w of ['30', '33', '36', '40']) assert.match(first, new RegExp('Борец' + w + '-'), w + ' kg: its list begins on sheet 1');
});

test('«Итоги»: the printable protocol is saved as a file, the results table reads back in Python', async t => {
  const srv = await hall(t);
  const { page, errors } = await secretary(t, srv, 'itogi');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="protocol"]')]);
  assert.equal(dl.suggestedFilename(), 'protokol.html');
  const doc = readFileSync(await dl.path(), 'utf8');
  assert.match(doc, /id="docfont"/);
  assert.match(doc, /onclick="window.print\(\)"/);
  const pr = await toPdf(doc, 'protocol');
  for (const re of [/Протокол соревнований/, /Командный зачёт/, /Ход соревнований/, /Красный\s+Синий/, /Судейская коллегия/, /Главный судья соревнований/]) assert.match(pr.text, re);
  // three categories still running say so instead of printing empty tables
  assert.equal((pr.text.match(/Категория не завершена\./g) || []).length, 3);
  assert.equal((pr.text.match(/Мест пока нет\./g) || []).length, 3);
  assert.deepEqual(signOnly(pr), []);
  numbered(pr, 'protocol');

  const [cs] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="csv"]')]);
  const file = join(OUT, 'rezultaty.csv');
  await cs.saveAs(file);
  const raw = readFileSync(file);
  assert.deepEqual([...raw.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const rows = JSON.parse(execFileSync('python3', ['-c',
    'import csv,json,sys\nwith open(sys.argv[1], newline="", encoding="utf-8-sig") as f: print(json.dumps(list(csv.reader(f, delimiter=";"))))', file], { encoding: 'utf8' }));
  assert.deepEqual(rows[0], ['Категория', 'Место', 'Спортсмен', 'Дата рождения', 'Уровень', 'ID IAS', 'Организация', 'Регион или округ']);
  assert.ok(rows.slice(1).every(r => r.length === 8));
  for (const n of ODD) assert.equal(rows.filter(r => r[2] === n).length, 1, n);
  assert.equal(rows.filter(r => /до 40 кг$/.test(r[0])).length, 8);
  assert.deepEqual(errors, []);
});

test('games: «Обе игры» prints one landscape sheet per game', async t => {
  const srv = await hall(t, { sport: 'games' });
  const { page, errors } = await secretary(t, srv, 'pechat');
  const labels = await page.locator('[data-act="printAwards"]').allTextContents();
  assert.deepEqual(labels, ['Игра «Борьба за поясок»', 'Игра «Перевёртыши»', 'Обе игры']);
  const p = await preview(page, '[data-act="prView"][data-a="printAwards"]:not([data-stage])');
  const pdf = await toPdf(p.doc, 'awards-games');
  assert.equal(pdf.pages, 2);
  for (const [w, h] of pageSizes(pdf.file)) assert.ok(w > h, 'landscape');
  assert.match(pdf.text, /Наградной лист: Игра «Борьба за поясок»/);
  assert.match(pdf.text, /Наградной лист: Игра «Перевёртыши»/);
  await closeDlg(page);
  const one = await preview(page, '[data-act="prView"][data-a="printAwards"][data-stage="s2"]');
  assert.equal(one.name, 'nagradnoy-list-s2.html');
  assert.deepEqual(errors, []);
});

test('inside another page\'s frame a document is saved as a file that opens the print dialog itself', async t => {
  const srv = await hall(t);
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true });
  t.after(() => ctx.close());
  const page = await ctx.newPage();
  await page.setContent(`<iframe src="${srv.url}/#pechat" style="width:1300px;height:850px"></iframe>`);
  const app = page.frames().find(f => f !== page.mainFrame());
  await app.waitForSelector('.pechat [data-act="printMats"]');
  assert.match(await app.locator('.pechat').textContent(), /браузер не разрешает печатать напрямую/);
  const [dl] = await Promise.all([page.waitForEvent('download'), app.click('.pechat button.pri[data-act="printMats"]')]);
  assert.equal(dl.suggestedFilename(), 'raspredelenie-po-kovram.html');
  await app.waitForFunction(() => /Документ сохранён файлом raspredelenie-po-kovram\.html\. Откройте его — окно печати появится само\./.test(document.querySelector('#toast').textContent));
  const file = join(OUT, 'self-print.html');
  await dl.saveAs(file);
  // the saved file asks for the print dialog by itself, 300 ms after loading
  const viewer = await ctx.newPage();
  await viewer.addInitScript(() => {
    window.addEventListener('load', () => { window.__loadAt = performance.now(); });
    window.print = () => { window.__printed = (window.__printed || 0) + 1; window.__printAt = performance.now(); };
  });
  await viewer.goto('file://' + file);
  await viewer.waitForFunction(() => window.__printed === 1);
  // a timer never fires early: the dialog came at least 300 ms after the file loaded
  assert.ok(await viewer.evaluate(() => window.__printAt - window.__loadAt >= 299));
});

// The document a print button sends to the hidden A4 frame, with its file name.
async function printed(page, sel) {
  await page.evaluate(() => document.querySelectorAll('iframe[data-file]').forEach(f => f.remove()));
  await page.click(sel);
  const f = page.locator('iframe[data-file]');
  await f.waitFor({ state: 'attached' });
  return { name: await f.getAttribute('data-file'), doc: await f.evaluate(x => x.srcdoc) };
}

// ---------------------------------------------------------------- judges

// windows-1251 bytes of a text (Cyrillic, «ё», ASCII)
function cp1251(text) {
  const out = [];
  for (const ch of text) {
    const c = ch.codePointAt(0);
    if (c < 128) out.push(c);
    else if (c >= 0x410 && c <= 0x44f) out.push(c - 0x410 + 0xc0);
    else if (c === 0x401) out.push(0xa8);
    else if (c === 0x451) out.push(0xb8);
    else if (c === 0xab) out.push(0xab);
    else if (c === 0xbb) out.push(0xbb);
    else out.push(0x3f);
  }
  return Buffer.from(out);
}

test('judges: import twice adds nobody, crews by hand and by draw, final referees, the remote shows the crew', async t => {
  const srv = await hall(t, { panel: [{ name: 'Иванов Иван Петрович', role: 'Главный судья соревнований', cat: '', city: '', org: '' }] });
  const { page, errors } = await secretary(t, srv, 'sudi');
  const file = page.locator('input[data-chg="judgesFile"]');
  const judges = () => page.evaluate(() => window.__judo.state.settings.judges);

  // an XLSX with a «ФИО судьи» header and categories as people type them
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Судьи');
  ws.addRow(['№', 'ФИО судьи', 'Должность', 'Категория', 'Город', 'Организация']);
  const rows = [['Иванов Иван Петрович', 'главный судья', 'всероссийская', 'Москва', 'ФСМ'],
    ['Зайцев Олег', 'арбитр', 'I кат.', 'Тверь', 'СШ 1'], ['Волкова Ольга', 'руководитель ковра', '1к', 'Тверь', 'СШ 2'],
    ['Орлов Павел', 'хронометрист', '1 категория', 'Клин', 'СШ 3'], ['Соколова Яна', 'Главный секретарь', 'ЮС', 'Москва', 'ФСМ']];
  rows.forEach((r, i) => ws.addRow([i + 1, ...r]));
  const xlsx = Buffer.from(await wb.xlsx.writeBuffer());
  await file.setInputFiles({ name: 'sudi.xlsx', mimeType: 'application/octet-stream', buffer: xlsx });
  assert.match(await waitToast(page, /Список судей загружен/), /^Список судей загружен: добавлено 4, дополнено 2\./);
  let js = await judges();
  assert.deepEqual(js.map(j => [j.name, j.role, j.cat]), [
    ['Иванов Иван Петрович', 'Главный судья соревнований', 'ВК'], ['Зайцев Олег', 'Арбитр', '1К'], ['Волкова Ольга', 'Руководитель ковра', '1К'],
    ['Орлов Павел', 'Судья-секундометрист', '1К'], ['Соколова Яна', 'Главный секретарь', 'ЮС']]);
  assert.equal((await page.evaluate(() => window.__judo.state.settings.secretary)), 'Соколова Яна');
  await page.evaluate(() => { document.querySelector('#toast').hidden = true; });
  await file.setInputFiles({ name: 'sudi.xlsx', mimeType: 'application/octet-stream', buffer: xlsx });
  assert.match(await waitToast(page, /Список судей загружен/), /^Список судей загружен: добавлено 0\./);

  // a windows-1251 CSV with a «Судья» header: the known judge keeps his position, new ones join
  const csv = 'Судья;Должность;Категория;Город;Организация\r\nЗайцев Олег;Главный секретарь;2к;Клин;СШ 1\r\nЁжиков Семён;Арбитр;II;Тверь;СШ 2\r\nКлимов Ян;;3 кат;Тверь;СШ 1\r\nМухина Ева;Арбитр;;Москва;СШ 3\r\n';
  await page.evaluate(() => { document.querySelector('#toast').hidden = true; });
  await file.setInputFiles({ name: 'sudi.csv', mimeType: 'text/csv', buffer: cp1251(csv) });
  assert.match(await waitToast(page, /Список судей загружен/), /^Список судей загружен: добавлено 3\./);
  js = await judges();
  assert.deepEqual(js.find(j => j.name === 'Зайцев Олег'), { name: 'Зайцев Олег', role: 'Арбитр', cat: '1К', city: 'Тверь', org: 'СШ 1' });
  assert.equal(js.find(j => j.name === 'Ёжиков Семён').cat, '2К');
  await page.screenshot({ path: join(SHOTS, 'sudi.png'), fullPage: true });

  // by hand: a judge chosen for mat 2 leaves mat 1 with the toast
  await page.selectOption('select[data-chg="crewSet"][data-t="1"][data-k="ref"][data-i="0"]', 'Зайцев Олег');
  await page.waitForFunction(() => (window.__judo.state.settings.matCrew || {})[1]?.ref[0] === 'Зайцев Олег');
  await page.selectOption('select[data-chg="crewSet"][data-t="2"][data-k="ref"][data-i="1"]', 'Зайцев Олег');
  assert.equal(await waitToast(page, /перенесён/), 'Зайцев Олег перенесён сюда (раньше: Ковёр 1)');
  let crew = await page.evaluate(() => window.__judo.state.settings.matCrew);
  assert.deepEqual([crew[1].ref, crew[2].ref], [['', ''], ['', 'Зайцев Олег']]);

  // the draw places every free judge, never the chief judge or the secretary
  await page.click('[data-act="crewAuto"]');
  assert.match(await waitToast(page, /жеребьёвкой/), /^Судьи расставлены жеребьёвкой: равномерно по коврам/);
  crew = await page.evaluate(() => window.__judo.state.settings.matCrew);
  const placed = Object.values(crew).flatMap(c => Object.values(c).flat()).filter(Boolean).sort();
  assert.deepEqual(placed, ['Волкова Ольга', 'Ёжиков Семён', 'Зайцев Олег', 'Климов Ян', 'Мухина Ева', 'Орлов Павел'].sort());
  assert.equal(crew[2].ref[1], 'Зайцев Олег');
  assert.equal(await page.locator('.cfree').textContent(), 'Все судьи расставлены.');

  // final referees: the same judge cannot hold two slots of one final
  await page.click('[data-act="finalsToggle"]');
  const fin = page.locator('select[data-chg="finRef"]').first();
  const [c, m] = [await fin.getAttribute('data-c'), await fin.getAttribute('data-m')];
  const slot = k => `select[data-chg="finRef"][data-c="${c}"][data-m="${m}"][data-k="${k}"]`;
  await page.selectOption(slot(0), 'Мухина Ева');
  await page.waitForFunction(([key]) => (window.__judo.state.settings.finalRefs || {})[key]?.[0] === 'Мухина Ева', [c + '|' + m]);
  await page.selectOption(slot(1), 'Мухина Ева');
  await page.waitForFunction(([key]) => (window.__judo.state.settings.finalRefs || {})[key]?.[1] === 'Мухина Ева', [c + '|' + m]);
  assert.deepEqual((await page.evaluate(() => window.__judo.state.settings.finalRefs))[c + '|' + m], ['', 'Мухина Ева', '']);
  assert.ok((await page.locator(slot(1) + ' option').allTextContents()).every(o => o !== 'Соколова Яна'), 'a secretary is no final referee');
  await page.click('[data-act="finalsAuto"]');
  await waitToast(page, /Судьи распределены/);
  const refs = await page.evaluate(() => window.__judo.state.settings.finalRefs);
  for (const r of Object.values(refs)) assert.equal(new Set(r.filter(Boolean)).size, r.filter(Boolean).length);
  assert.equal(refs[c + '|' + m][1], 'Мухина Ева', 'a filled slot is kept');
  await page.screenshot({ path: join(SHOTS, 'sudi-crews.png'), fullPage: true });

  // the crew sheet and the finals sheet with the two signatures
  const crewDoc = await printed(page, '[data-act="crewPrint"]');
  assert.equal(crewDoc.name, 'sudi-kovry.html');
  const crewPdf = await toPdf(crewDoc.doc, 'sudi-kovry');
  assert.match(crewPdf.text, /Распределение судей по коврам/);
  assert.match(crewPdf.text, /Зайцев Олег/);
  assert.ok(crewPdf.text.includes('И.П. Иванов') && crewPdf.text.includes('Я. Соколова'));
  assert.doesNotMatch(crewPdf.text, /Зам\. главного судьи/);
  const finDoc = await printed(page, '[data-act="finalsPrint"]');
  assert.equal(finDoc.name, 'sudi-finaly.html');
  const finPdf = await toPdf(finDoc.doc, 'sudi-finaly');
  assert.match(finPdf.text, /Судейство финалов и схваток за 3-е место/);

  // the mat remote shows the crew line of its mat
  await page.evaluate(() => { location.hash = '#tatami-2'; });
  await page.waitForSelector('.remote .crew');
  assert.match(await page.locator('.remote .crew').textContent(), /Арбитр: .*Зайцев Олег/);
  assert.deepEqual(errors, []);
});

test('typed but unsaved judges and report notes survive a redraw that another change causes', async t => {
  const srv = await hall(t);
  const { page, errors } = await secretary(t, srv, 'sudi');
  // another device's write: an unrelated athlete changes, the view is drawn again
  const elsewhere = async () => {
    const before = await page.evaluate(() => window.__judo.shell.renders());
    await page.evaluate(() => { const J = window.__judo; const a = J.state.athletes.a000; J.store.set('athletes', a.id, { ...a, rank: a.rank === 'КМС' ? 'б/р' : 'КМС' }); });
    await page.waitForFunction(n => window.__judo.shell.renders() > n, before);
  };
  await page.fill('#jn_1', 'Петров Пётр Ильич');
  await page.selectOption('#jc_1', '1К');
  await page.locator('.jpanel h2').click();
  await elsewhere();
  assert.equal(await page.inputValue('#jn_1'), 'Петров Пётр Ильич');
  assert.equal(await page.inputValue('#jc_1'), '1К');
  await page.click('form[data-submit="saveJudges"] [type=submit]');
  await page.waitForFunction(() => window.__judo.state.settings.judges[1].name === 'Петров Пётр Ильич');

  await page.evaluate(() => window.__judo.shell.nav('otchet'));
  await page.fill('.rmain textarea[name="viol"]', 'Одно предупреждение тренеру.');
  await page.fill('.ract textarea[name="note"]', 'Табло на ковре 2 заменено.');
  await page.locator('.rmain h2').click();
  await elsewhere();
  assert.equal(await page.inputValue('.rmain textarea[name="viol"]'), 'Одно предупреждение тренеру.');
  assert.equal(await page.inputValue('.ract textarea[name="note"]'), 'Табло на ковре 2 заменено.');
  await page.click('.rmain [type=submit]');
  await page.waitForFunction(() => (window.__judo.state.settings.mainRep || {}).viol === 'Одно предупреждение тренеру.');
  assert.deepEqual(errors, []);
});

test('signature lines stay empty without a panel', async t => {
  const srv = await hall(t, { panel: [] });
  const { page, errors } = await secretary(t, srv, 'pechat');
  const p = await preview(page, '[data-act="prView"][data-a="printMats"]');
  assert.equal((p.doc.match(/<div class="sgn">&nbsp;<\/div><div class="sgc">ф\.и\.о\.<\/div>/g) || []).length, 2);
  const pdf = await toPdf(p.doc, 'mats-nopanel', false);
  assert.match(pdf.text, /Главный судья соревнований/);
  assert.doesNotMatch(pdf.text, /Зам\. главного судьи/);
  assert.deepEqual(errors, []);
});

// ---------------------------------------------------------------- the official report

const REPORT_PANEL = [
  ...PANEL,
  { name: 'Врачёва Ольга Николаевна', role: 'Врач соревнований', cat: '', city: 'Москва', org: '' },
  { name: 'Весов Пётр Ильич', role: 'Судья на взвешивании', cat: '2К', city: 'Клин', org: '' },
];

async function reportHall(t, panel) {
  const data = hallData({ panel });
  Object.assign(data.meta.settings, { days: 3, address: 'г. Тверь, ул. Спортивная, 1', venueRep: 'Залов Илья', orgName: 'Федерация самбо Тверской области', orgRep: 'Оргов Олег' });
  const dir = mkdtempSync(join(tmpdir(), 'hall-report-'));
  cpSync(APP, dir, { recursive: true });
  writeFileSync(join(dir, 'turnir-data.json'), JSON.stringify(data));
  const srv = await startServer({ dir });
  t.after(async () => { await srv.stop(); srv.cleanup(); });
  return srv;
}

test('the official report: every document as Chromium prints it, the full report in order', async t => {
  const srv = await reportHall(t, REPORT_PANEL);
  const { page, errors } = await secretary(t, srv, 'otchet');
  await page.screenshot({ path: join(SHOTS, 'otchet.png'), fullPage: true });
  const texts = {};
  for (const k of ['title', 'actHall', 'weigh', 'mandate', 'doctor', 'main', 'judges', 'protocols', 'results', 'team']) {
    const p = await preview(page, `[data-act="docView"][data-k="${k}"]`);
    await closeDlg(page);
    const pdf = await toPdf(p.doc, 'report-' + k);
    texts[k] = pdf.text;
    assert.deepEqual(signOnly(pdf), [], k + ': a page with nothing but signatures');
    numbered(pdf, k);
  }
  assert.match(texts.title, /Сроки проведения: 05\.03\.2026 – 07\.03\.2026/);
  assert.match(texts.title, /Иванов Иван Петрович, ВК \(г\. Москва\)/);
  assert.match(texts.title, /г\. Тверь, 2026 г\./);
  assert.match(texts.actHall, /Залов Илья/);
  assert.match(await page.locator('.ract .hint').textContent(), /из вкладки «Судьи» \(Иванов Иван Петрович; Врачёва Ольга Николаевна\)\. Дата осмотра — накануне соревнования \(4 марта 2026 г\.\)\./);
  assert.match(texts.actHall, /04\.03\.2026 нами было обследовано спортсооружение/);
  assert.match(texts.weigh, /Всего участников\s+138/);
  assert.match(texts.weigh, /П\.И\. Весов/);
  assert.match(texts.mandate, /Протокол мандатной комиссии/);
  assert.match(texts.doctor, /Всего: 138/);
  assert.match(texts.doctor, /О\.Н\. Врачёва/);
  assert.match(texts.main, /Схваток проведено\s+\d+ из \d+/);
  assert.match(texts.judges, /Главный секретарь\s+Сидорова Анна Ивановна/);
  assert.match(texts.results, /5-6/);
  assert.match(texts.team, /Очки за места: 1:7, 2:5, 3:3, 5:1/);

  const all = await preview(page, '[data-act="docViewAll"]');
  assert.equal(all.name, 'polnyy-otchet.html');
  await closeDlg(page);
  const full = await toPdf(all.doc, 'report-full');
  assert.deepEqual(signOnly(full), [], 'full report: a page with nothing but signatures');
  numbered(full, 'full report');
  const at = re => full.text.search(re);
  const marks = [/ОТЧЁТ\s/, /АКТ ПРИЁМА МЕСТА/, /Протокол взвешивания/, /Протокол мандатной комиссии/, /Отчёт руководителя медицинской службы/,
    /Отчёт главного судьи соревнования/, /Список судейской коллегии/, /Протокол соревнований/, /Итоги соревнования/, /Итоги в командном зачёте/].map(at);
  assert.ok(marks.every((x, i) => x >= 0 && (i === 0 || x > marks[i - 1])), JSON.stringify(marks));
  assert.ok(full.pages >= 14, 'every document on its own pages: ' + full.pages);
  assert.deepEqual(errors, []);
});

test('the official report without judges: every signature and official a blank line', async t => {
  const srv = await reportHall(t, []);
  const { page, errors } = await secretary(t, srv, 'otchet');
  for (const k of ['title', 'weigh', 'results']) {
    const p = await preview(page, `[data-act="docView"][data-k="${k}"]`);
    await closeDlg(page);
    assert.doesNotMatch(p.doc, /Иванов|Сидорова|Весов/, k);
    const pdf = await toPdf(p.doc, 'report-nojudges-' + k, k === 'title');
    if (k === 'title') assert.match(pdf.text, /Главный судья соревнований:\s+Главный секретарь соревнований:/);
  }
  assert.match(await page.locator('.ract').textContent(), /Не заполнено: главный судья, врач — в акте на этих местах будут линии для записи от руки\./);
  // the chief judge's assessments: a number of doctors' teams and an emptied text that falls back to the standard wording
  await page.fill('form[data-submit="reportNoteSave"] input[name="brig"]', '3');
  await page.fill('form[data-submit="reportNoteSave"] textarea[name="level"]', '');
  await page.click('form[data-submit="reportNoteSave"] button[type="submit"]');
  assert.equal(await waitToast(page, /Сведения/), 'Сведения для отчёта главного судьи сохранены');
  const mr = await page.evaluate(() => window.__judo.state.settings.mainRep);
  assert.deepEqual([mr.brig, mr.level], ['3', 'Турнир прошёл на высоком организационном уровне.']);
  const main = await preview(page, '[data-act="docView"][data-k="main"]');
  assert.match(main.doc, /осуществляли <b>3<\/b> бригады врачей/);
  assert.deepEqual(errors, []);
});

test('the act edited by hand prints as edited; pasted scripts never reach the stored act', async t => {
  const srv = await reportHall(t, REPORT_PANEL);
  const { page, errors } = await secretary(t, srv, 'otchet');
  await page.click('[data-act="actEdit"]');
  const frame = page.frameLocator('iframe.actedit');
  await frame.locator('.act').waitFor();
  assert.equal(await frame.locator('html').evaluate(el => el.ownerDocument.designMode), 'on');
  // typed text and a paste that carries a script element, a handler and a script URL
  await frame.locator('.act p').nth(1).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Дописано вручную.');
  await frame.locator('.act').evaluate(el => el.insertAdjacentHTML('beforeend',
    '<p id="pasted">Вставка<img src="x:y" onerror="window.top.__pwned=1"><a href="javascript:window.top.__pwned=2">ссылка</a><script>window.top.__pwned=3</script></p>'));
  await page.click('[data-act="actEdSave"]');
  assert.equal(await waitToast(page, /Исправления акта/), 'Исправления акта сохранены');
  // the server's copy
  let stored;
  for (let i = 0; i < 100; i++) {
    stored = (await (await fetch(srv.url + '/api/changes?since=0')).json()).full.meta.settings.act || {};
    if (stored.custom) break;
    await new Promise(r => setTimeout(r, 50));
  }
  assert.match(stored.custom, /Дописано вручную\./);
  assert.match(stored.custom, /Вставка/);
  assert.doesNotMatch(stored.custom, /<script|onerror|javascript:/i);
  assert.match(await page.locator('.ract').textContent(), /Акт исправлен вручную/);

  // the data change; the act stays as edited
  await page.evaluate(() => { const J = window.__judo; J.store.set('meta', 'settings', { ...J.state.settings, name: 'Новое название турнира' }); });
  const p = await preview(page, '[data-act="docView"][data-k="actHall"]');
  await closeDlg(page);
  assert.match(p.doc, /Дописано вручную\./);
  assert.doesNotMatch(p.doc, /Новое название турнира/);
  // opened on its own, the printed act runs no script and asks for nothing
  const viewer = await browser.newPage();
  const requests = [];
  await viewer.route('**/*', r => { requests.push(r.request().url()); r.abort(); });
  await viewer.setContent(p.doc.replace(/<button[^>]*print\(\)[^>]*>[\s\S]*?<\/button>/, ''), { waitUntil: 'load' });
  await viewer.locator('#pasted a').click();
  assert.equal(await viewer.evaluate(() => window.__pwned || 0), 0);
  assert.deepEqual(requests, []);
  await viewer.close();

  // back to the template: the data come back
  await page.click('[data-act="actReset"]');
  await page.click('[data-act="askYes"]');
  assert.equal(await waitToast(page, /по шаблону/), 'Акт снова собирается по шаблону');
  const back = await preview(page, '[data-act="docView"][data-k="actHall"]');
  assert.match(back.doc, /Новое название турнира/);
  assert.doesNotMatch(back.doc, /Дописано вручную/);
  assert.equal(await page.evaluate(() => window.__pwned || 0), 0);
  assert.deepEqual(errors, []);
});

// ---------------------------------------------------------------- diplomas

// Word boxes of one page of a PDF in pt: [{xMin, yMin, xMax, yMax, word}]
function words(file, pageNo) {
  const x = execFileSync('pdftotext', ['-bbox', '-f', String(pageNo), '-l', String(pageNo), file, '-'], { encoding: 'utf8' });
  return [...x.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(m => ({ xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4], word: m[5] }));
}
const MM = 72 / 25.4;
// the box of the line that holds `first`, joined with the words right after it on the same line
function lineBox(ws, first) {
  const i = ws.findIndex(w => w.word === first);
  assert.ok(i >= 0, first + ' on the page');
  const line = ws.filter(w => Math.abs(w.yMin - ws[i].yMin) < 2);
  return { x0: Math.min(...line.map(w => w.xMin)), x1: Math.max(...line.map(w => w.xMax)), y0: ws[i].yMin };
}

test('diplomas: ceremony order, positions in millimetres with and without the printer shift, capitals, a drag at scale 2.6', async t => {
  const srv = await hall(t);
  const { page, errors } = await secretary(t, srv, 'pechat');
  const setDip = d => page.evaluate(dip => { const J = window.__judo; J.store.set('meta', 'settings', { ...J.state.settings, diploma: dip }); }, d);
  const printed = () => page.evaluate(() => { const J = window.__judo; J.ui.dipCat = 'u9_m_40'; J.ui.pv = true; J.A.dipPrint({}); const d = J.ui.docPrev; J.shell.closeDialog(); return d; });
  await setDip({ fields: { coach: { on: true } } });
  let p = await printed();
  assert.equal(p.name, 'diplomy.html');
  const a = await toPdf(p.doc, 'diplomy');
  assert.equal(a.pages, 4);
  assert.deepEqual([Math.round(a.w), Math.round(a.h)], [595, 842]);
  const placeOn = n => words(a.file, n).find(w => /^\d$/.test(w.word)).word;
  assert.deepEqual([1, 2, 3, 4].map(placeOn), ['3', '3', '2', '1']);
  assert.doesNotMatch(a.text, /Тренер:/, 'no coach, no text before it');
  // the name line: centred on x = 105 mm, its top at y = 138 mm
  const nameOf = n => words(a.file, n).find(w => /^(Борец\d+|Кот;|Ёлкин)$/.test(w.word)).word;
  const box = lineBox(words(a.file, 4), nameOf(4));
  assert.ok(Math.abs((box.x0 + box.x1) / 2 - 105 * MM) < 2, 'centre ' + (box.x0 + box.x1) / 2);
  assert.ok(box.y0 >= 138 * MM - 1 && box.y0 <= 138 * MM + 8, 'top ' + box.y0);

  // the printer shift moves every printed field; the other order; capitals
  await setDip({ fields: { coach: { on: true } }, dx: 10, dy: -5, rev: false, upper: true });
  await page.waitForFunction(() => window.__judo.state.settings.diploma.dx === 10);
  p = await printed();
  const b = await toPdf(p.doc, 'diplomy-shift');
  assert.deepEqual([1, 2, 3, 4].map(n => words(b.file, n).find(w => /^\d$/.test(w.word)).word), ['1', '2', '3', '3']);
  assert.match(b.text, /1 МЕСТО/);
  const shifted = lineBox(words(b.file, 1), words(b.file, 1).find(w => /^(БОРЕЦ\d+|КОТ;|ЁЛКИН)$/.test(w.word)).word);
  const place1 = lineBox(words(a.file, 4), '1'), place1s = lineBox(words(b.file, 1), '1');
  assert.ok(Math.abs((place1s.x0 + place1s.x1) / 2 - (place1.x0 + place1.x1) / 2 - 10 * MM) < 1.5, 'shift right');
  assert.ok(Math.abs(place1s.y0 - place1.y0 + 5 * MM) < 1, 'shift up');
  assert.ok(Math.abs((shifted.x0 + shifted.x1) / 2 - 115 * MM) < 2);
  execFileSync('pdftoppm', ['-png', '-r', '40', '-f', '1', '-l', '1', b.file, join(SHOTS, 'pdf-diplom-shift')]);

  // the designer's sheet at scale 2.6: 0.2 mm of travel only selects, a real drag moves by whole half millimetres
  await setDip({});
  await page.waitForFunction(() => !window.__judo.state.settings.diploma.dx);
  await page.evaluate(() => { document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas'); });
  assert.equal(await page.locator('#dipEd').getAttribute('data-scale'), '2.6');
  await page.screenshot({ path: join(SHOTS, 'diplom-designer.png'), fullPage: true });
  await page.locator('#dipEd .dipf[data-k="name"]').scrollIntoViewIfNeeded();
  const el = await page.locator('#dipEd .dipf[data-k="name"]').boundingBox();
  const [x0, y0] = [el.x + el.width / 2, el.y + el.height / 2];
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move(x0 + 0.52, y0);
  await page.mouse.up();
  // selected, redrawn, nothing stored
  await page.waitForFunction(() => window.__judo.ui.dipF === 'name' && !document.querySelector('#dipEd'));
  assert.equal(((await page.evaluate(() => window.__judo.state.settings.diploma.fields)) || {}).name, undefined);
  await page.evaluate(() => { document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas'); });
  assert.equal(await page.locator('#dipEd .dipf.sel').getAttribute('data-k'), 'name');
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  await page.mouse.move(x0 + 13, y0, { steps: 3 });
  await page.mouse.move(x0 + 26, y0 - 13, { steps: 3 });
  await page.mouse.up();
  await page.waitForFunction(() => (window.__judo.state.settings.diploma.fields || {}).name);
  assert.deepEqual(await page.evaluate(() => window.__judo.state.settings.diploma.fields.name), { x: 115, y: 133 });
  // a new tournament on this computer (settings without a layout) starts with the layout made here
  await page.evaluate(() => { const J = window.__judo; const s = { ...J.state.settings }; delete s.diploma; J.store.set('meta', 'settings', s); });
  await page.waitForFunction(() => !('diploma' in window.__judo.state.settings));
  await page.evaluate(() => { document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas'); });
  assert.match(await page.locator('#dipEd .dipf[data-k="name"]').getAttribute('style'), new RegExp('left:' + 115 * 2.6 + 'px;top:' + 133 * 2.6 + 'px'));
  assert.match(await page.locator('#view').textContent(), /Макет хранится в турнире и на этом компьютере: новый турнир здесь начнётся с него\./);

  // the scan of the empty blank stays in this browser, as a JPEG, and lies under the sheet
  await page.evaluate(() => { document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas'); });
  await page.locator('input[data-chg="dipBgFile"]').setInputFiles(join(SHOTS, 'pdf-diplom-shift-1.png'));
  assert.equal(await waitToast(page, /Скан загружен/), 'Скан загружен — он виден только в редакторе на этом устройстве');
  assert.match(await page.evaluate(() => localStorage.getItem('dm-dip-bg')), /^data:image\/jpeg;base64,/);
  assert.equal(await page.evaluate(() => 'diploma' in window.__judo.state.settings && JSON.stringify(window.__judo.state.settings).includes('data:image')), false);
  await page.evaluate(() => { document.querySelector('#view').innerHTML = window.__judo.shell.card('diplomas'); });
  assert.match(await page.locator('#dipEd').getAttribute('style'), /background-image:url\('data:image\/jpeg/);
  assert.deepEqual(errors, []);
});
