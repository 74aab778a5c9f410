// Roster and weigh-in figures in Chromium against the real hall server:
//   - reading and merging a 2000-row XLSX, writes included (goal ≤ 1.5 s)
//   - the same 2000 rows as an OpenDocument sheet (.ods), same goal
//   - one weight entry, from Enter to the next weight input focused (goal ≤ 30 ms)
//   - the "Участники" list rendered with 2000 athletes (goal ≤ 80 ms)
// Medians of several runs, timed inside the page. Figures only, never asserted.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ExcelJS from 'exceljs';
import { startServer, launchBrowser } from '../e2e/lib/harness.mjs';
import { makeZip } from '../page/secretary/roster/test/fixtures.mjs';
import { median } from './lib/stats.mjs';

const N = 2000;
const ms = v => v.toFixed(1);

async function workbook(path) {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('Заявка');
  ws.addRow(['#', 'Пол', 'Весовая категория', 'ФИО', 'ИАС ID', 'Дата рождения', 'Спортивное звание', 'Вес', 'Клуб', 'Округ', 'Регион', 'Тренер']);
  for (let i = 0; i < N; i++) {
    ws.addRow([i + 1, i % 3 ? 'мужской' : 'женский', 'Спортивное самбо', `Фамилия${i} Имя${i % 97} Отчество`, String(100000 + i),
      new Date(Date.UTC(2008 + (i % 8), i % 12, (i % 28) + 1)), '1ю', String(30 + (i % 50)), 'Клуб ' + (i % 40), 'ЦАО', 'Москва', 'Тренер ' + (i % 60)]);
  }
  await wb.xlsx.writeFile(path);
}

// The same rows as an office suite stores them in its own format: typed date
// and number cells, and the sheet's empty rest as repeated rows and cells.
function odsSheet(path) {
  const esc = v => String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const str = v => `<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>${esc(v)}</text:p></table:table-cell>`;
  const num = v => `<table:table-cell office:value-type="float" office:value="${v}" calcext:value-type="float"><text:p>${v}</text:p></table:table-cell>`;
  const date = d => `<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="${d.toISOString().slice(0, 10)}" calcext:value-type="date"><text:p>${d.toISOString().slice(0, 10)}</text:p></table:table-cell>`;
  const rest = '<table:table-cell table:number-columns-repeated="1012"/>';
  const rows = ['<table:table-row>' + ['#', 'Пол', 'Весовая категория', 'ФИО', 'ИАС ID', 'Дата рождения', 'Спортивное звание', 'Вес', 'Клуб', 'Округ', 'Регион', 'Тренер'].map(str).join('') + rest + '</table:table-row>'];
  for (let i = 0; i < N; i++) {
    rows.push('<table:table-row table:style-name="ro1">' + num(i + 1) + str(i % 3 ? 'мужской' : 'женский') + str('Спортивное самбо') +
      str(`Фамилия${i} Имя${i % 97} Отчество`) + str(String(100000 + i)) + date(new Date(Date.UTC(2008 + (i % 8), i % 12, (i % 28) + 1))) +
      str('1ю') + num(30 + (i % 50)) + str('Клуб ' + (i % 40)) + str('ЦАО') + str('Москва') + str('Тренер ' + (i % 60)) + rest + '</table:table-row>');
  }
  rows.push('<table:table-row table:number-rows-repeated="1046575"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>');
  const content = '<?xml version="1.0" encoding="UTF-8"?><office:document-content ' +
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" ' +
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" ' +
    'office:version="1.3"><office:body><office:spreadsheet><table:table table:name="Заявка">' +
    '<table:table-column table:number-columns-repeated="1024"/>' + rows.join('') + '</table:table></office:spreadsheet></office:body></office:document-content>';
  writeFileSync(path, makeZip([
    { name: 'mimetype', data: 'application/vnd.oasis.opendocument.spreadsheet', method: 0 },
    { name: 'content.xml', data: content },
  ]));
}

const dir = mkdtempSync(join(tmpdir(), 'bench-roster-'));
const xlsx = join(dir, 'zayavka-2000.xlsx');
const ods = join(dir, 'zayavka-2000.ods');
await workbook(xlsx);
odsSheet(ods);
const srv = await startServer();
const browser = await launchBrowser();
const rows = [];
try {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'ru-RU' });
  const page = await ctx.newPage();
  await page.goto(srv.url + '/#turnir');
  await page.waitForSelector('[data-act="startNew"]');
  await page.click('[data-act="startNew"]');
  await page.waitForFunction(() => window.__judo.state.settings);
  await page.evaluate(() => {
    const s = window.__judo.state.settings;
    window.__judo.store.set('meta', 'settings', { ...s, date: '2026-12-19', ages: window.JE.DEFAULT_SETTINGS(2026, 'zeved').ages });
    location.hash = '#uchastniki';
  });
  await page.waitForSelector('input[data-chg="rosterFile"]');

  // 1. file read + merge + writes: from the file input's change to the toast
  async function loadTimes(file) {
    const loads = [];
    for (let run = 0; run < 5; run++) {
      await page.evaluate(() => {
        const ids = Object.keys(window.__judo.state.athletes);
        if (ids.length) window.__judo.store.setMany(ids.map(id => ({ col: 'athletes', id, val: null })));
        window.__bench = {};
        document.addEventListener('change', e => { if (e.target.dataset.chg === 'rosterFile') window.__bench.t0 = performance.now(); }, { capture: true, once: true });
        const toast = document.querySelector('#toast');
        new MutationObserver((_, obs) => {
          if (/^Загружено: \d+/.test(toast.textContent) && !window.__bench.t1) { window.__bench.t1 = performance.now(); obs.disconnect(); }
        }).observe(toast, { childList: true, characterData: true, subtree: true });
      });
      await page.waitForFunction(() => !Object.keys(window.__judo.state.athletes).length);
      // the emptied list is drawn again: the file input must be the new one
      await page.waitForSelector('.roster-list .empty');
      await page.focus('input[data-chg="rosterFile"]');
      await page.setInputFiles('input[data-chg="rosterFile"]', file);
      await page.waitForFunction(() => window.__bench.t1);
      const r = await page.evaluate(() => ({ dt: window.__bench.t1 - window.__bench.t0, n: Object.keys(window.__judo.state.athletes).length, text: document.querySelector('#toast').textContent }));
      if (r.n !== N) throw new Error('loaded ' + r.n + ' athletes: ' + r.text);
      loads.push(r.dt);
    }
    return loads;
  }
  rows.push(['XLSX 2000 rows: read, merge, write', await loadTimes(xlsx), 1500]);
  rows.push(['ODS 2000 rows: read, merge, write', await loadTimes(ods), 1500]);

  // 2. the list with 2000 athletes, from a filter change: the render pass
  // itself, and until every row is in place and laid out
  await page.waitForFunction(n => +document.getElementById('rlist')?.dataset.rows === n, N);
  const passes = [], whole = [];
  for (let i = 0; i < 12; i++) {
    const r = await page.evaluate(async value => {
      const sel = document.querySelector('[data-chg="fG"]');
      sel.value = value;
      const t0 = performance.now();
      sel.dispatchEvent(new Event('change', { bubbles: true }));
      void document.body.offsetHeight;
      const t1 = performance.now();
      const want = Object.values(window.__judo.state.athletes).filter(a => !value || a.g === value).length;
      // in place: the list holds every row, drawn or (a windowed list) kept
      // in its spacers with the rows of the view drawn
      const done = () => {
        const b = document.getElementById('rlist');
        return b && +b.dataset.rows === want && (b.querySelector('.rl-pad') || b.querySelectorAll('.r').length === want);
      };
      while (!done()) await new Promise(res => setTimeout(res, 0));
      void document.body.offsetHeight;
      return [t1 - t0, performance.now() - t0];
    }, i % 2 ? '' : 'm');
    if (i % 2) { passes.push(r[0]); whole.push(r[1]); }
  }
  const shown = await page.evaluate(() => +document.getElementById('rlist').dataset.rows);
  if (shown !== N) throw new Error('list shows ' + shown);
  rows.push(['"Участники" list, 2000 athletes: render pass', passes, 80]);
  rows.push(['"Участники" list, 2000 athletes: all rows in place', whole, 80]);

  // 3. weight entries on the weigh-in tab with 2000 rows: Enter -> next input focused
  await page.evaluate(() => { location.hash = '#vzveshivanie'; });
  await page.waitForSelector('[data-kg]');
  await page.evaluate(() => {
    window.__w = [];
    document.addEventListener('keydown', e => { if (e.key === 'Enter' && e.target.dataset.kg !== undefined) window.__w.push([performance.now()]); }, true);
    document.addEventListener('focusin', e => { const last = window.__w[window.__w.length - 1]; if (last && last.length === 1 && e.target.dataset.kg !== undefined) last.push(performance.now()); }, true);
  });
  const first = await page.$eval('[data-kg]', el => el.dataset.kg);
  await page.focus(`[data-kg="${first}"]`);
  for (let i = 0; i < 25; i++) {
    await page.keyboard.type(String(30 + i) + ',5');
    await page.keyboard.press('Enter');
  }
  await page.waitForFunction(() => window.__w.length === 25 && window.__w.every(x => x.length === 2));
  const entries = await page.evaluate(() => window.__w.map(([a, b]) => b - a));
  const weighed = await page.evaluate(() => Object.values(window.__judo.state.athletes).filter(a => a.kg != null).length);
  if (weighed !== 25) throw new Error('weighed ' + weighed);
  rows.push(['one weight entry, Enter to next input', entries, 30]);
} finally {
  await browser.close();
  await srv.stop();
  srv.cleanup();
  rmSync(dir, { recursive: true, force: true });
}

console.log('Roster and weigh-in in Chromium (ms, median of the runs; goals are for this 2-core machine)');
console.log('| what | runs | median | min | max | goal |');
console.log('|---|---|---|---|---|---|');
for (const [what, xs, goal] of rows) {
  console.log(`| ${what} | ${xs.length} | ${ms(median(xs))} | ${ms(Math.min(...xs))} | ${ms(Math.max(...xs))} | ≤ ${goal} |`);
}
