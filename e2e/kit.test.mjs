// The hall kit, end to end: a tournament entered in the page opened from a
// file is packed with «Скачать сеть зала», checked by unzip, zipinfo and
// Python's zipfile, unpacked into a fresh folder and started there with
// python3 server.py; the page from that server has the same tournament,
// becomes the main computer, and another device connects to it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { launchBrowser, APP, watchErrors, steadyPort, winAllBouts } from './lib/harness.mjs';

const DIR = 'livarta-sambo-set-zala';
const KIT_FILES = ['LICENZIYA.txt', 'README.txt', 'razreshit-v-brandmauere.bat', 'server.py', 'start.bat', 'start.command'];
const tmp = mkdtempSync(join(tmpdir(), 'kit-e2e-'));
const procs = new Set();
let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => {
  await browser.close();
  for (const p of procs) p.kill('SIGKILL');
  rmSync(tmp, { recursive: true, force: true });
});

// The kit card, wherever the page shows it; placed by hand where this
// build has no tab for it.
async function kitCard(page) {
  await page.evaluate(() => {
    window.__judo.shell.nav('svyaz');
    if (!document.querySelector('[data-act=hallDownload]')) {
      document.querySelector('#view').insertAdjacentHTML('beforeend', String(window.__judo.shell.card('hallkit')));
    }
  });
  await page.waitForSelector('[data-act=hallDownload]');
}

async function download(page, name, box) {
  await kitCard(page);
  if (box !== undefined) await page.setChecked('#f_hallData', box);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act=hallDownload]')]);
  assert.equal(dl.suggestedFilename(), DIR + '.zip');
  const file = join(tmp, name);
  await dl.saveAs(file);
  return file;
}

// Per entry: name, UTF-8 flag, Unix mode, method and the bytes (base64).
function entries(file) {
  const py = `
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([{'name': i.filename, 'utf8': bool(i.flag_bits & 0x800), 'mode': oct(i.external_attr >> 16),
                   'method': i.compress_type, 'data': base64.b64encode(z.read(i)).decode()} for i in z.infolist()]))`;
  return JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8', maxBuffer: 1 << 26 }));
}

function waitPing(url, ms = 20000) {
  const until = Date.now() + ms;
  return (async () => {
    for (;;) {
      try { if ((await fetch(url + '/api/ping')).ok) return; } catch { /* not up yet */ }
      if (Date.now() > until) throw new Error('no answer from ' + url);
      await new Promise(r => setTimeout(r, 50));
    }
  })();
}

// A device elsewhere in the hall: connections reach the server from
// 127.0.0.2, which it does not count as its own computer.
function remoteDoor(port) {
  const srv = net.createServer(c => {
    const up = net.connect({ host: '127.0.0.1', port, localAddress: '127.0.0.2' });
    c.pipe(up).pipe(c);
    const end = () => { c.destroy(); up.destroy(); };
    c.on('error', end); up.on('error', end); c.on('close', end); up.on('close', end);
  });
  return new Promise(r => srv.listen(0, '127.0.0.1', () => r({ port: srv.address().port, close: () => srv.close() })));
}

const playCat = (page, id) => page.evaluate(winAllBouts, [id, 61]);

// What the draw tab shows: the category list and one category with its bouts.
async function drawView(page, cat) {
  await page.evaluate(() => { location.hash = '#setki'; });
  await page.click(`[data-act="catSel"][data-c="${cat}"]`);
  await page.waitForSelector(`.crow.on [data-c="${cat}"]`);
  return { list: await page.innerText('.catlist'), cat: await page.innerText('.catview') };
}

test('a tournament from a file moves onto a hall server through the kit', { timeout: 180000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 }, acceptDownloads: true, locale: 'ru-RU' });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + APP + '/index.html');
  await page.click('[data-act=demo]:not([data-big])');
  await page.waitForSelector('.tiles');
  await page.evaluate(() => window.__judo.shell.nav('setki'));
  await page.click('[data-act=drawAll]');
  await page.waitForFunction(() => Object.keys(window.__judo.state.cats).length >= 5);
  const catIds = await page.evaluate(() => Object.values(window.__judo.state.cats).filter(c => c.matches.length > 1).map(c => c.id).sort());
  await playCat(page, catIds[0]);
  await playCat(page, catIds[1]);
  const shown = await drawView(page, catIds[0]);
  assert.match(shown.list, /6 из 6/);
  // the site files of the same results
  await page.evaluate(() => window.__judo.shell.nav('sayt'));
  const line = await page.textContent('.sayt .card p:not(.muted)');
  const m = /^Категорий завершено: (\d+) из (\d+)\. Строк в итогах: (\d+)\.( Не все категории завершены — в файл попадут текущие результаты\.)?$/.exec(line);
  assert.ok(m, line);
  assert.equal(+m[2], catIds.length + await page.evaluate(() => Object.values(window.__judo.state.cats).filter(c => c.matches.length <= 1).length));
  assert.ok(+m[3] > 0 && !!m[4] === +m[1] < +m[2]);
  const [csvDl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act=siteCsv]')]);
  assert.equal(csvDl.suggestedFilename(), 'itogi-dlya-sayta.csv');
  const csv = readFileSync(await csvDl.path(), 'utf8');
  assert.ok(csv.startsWith('\uFEFFСоревнование;Пример: открытое первенство клуба\r\n'));
  assert.equal(csv.split('\r\n').length - 1, 9 + +m[3], 'seven heading lines, a blank one, the header and the rows');
  const [jsonDl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act=siteJson]')]);
  assert.equal(JSON.parse(readFileSync(await jsonDl.path(), 'utf8')).rows.length, +m[3]);
  assert.ok(await page.locator('.tbl.site tbody tr').count() > 0, 'the prize winners to check');

  // the main computer of this browser and a PIN stay behind
  await page.evaluate(() => { const J = window.__judo; J.store.set('meta', 'settings', { ...J.state.settings, adminPin: 'x1y2', sound: { type: 'gong' } }); });
  const before = await page.evaluate(() => JSON.parse(JSON.stringify(window.__judo.state)));
  assert.ok(before.settings.adminId);

  // with the box: the data file; without it none
  const withData = await download(page, 'with.zip');
  assert.equal(await page.isChecked('#f_hallData'), true, 'ticked when there are athletes');
  const without = await download(page, 'without.zip', false);
  assert.deepEqual(errors, []);

  execFileSync('unzip', ['-tq', withData]);
  const info = execFileSync('zipinfo', [withData], { encoding: 'utf8' });
  const modes = Object.fromEntries([...info.matchAll(/^([-d]\S{9}) .* (\S+)$/gm)].map(m => [m[2], m[1]]));
  assert.deepEqual(modes, {
    [`${DIR}/LICENZIYA.txt`]: '-rw-r--r--', [`${DIR}/README.txt`]: '-rw-r--r--',
    [`${DIR}/razreshit-v-brandmauere.bat`]: '-rwxr-xr-x', [`${DIR}/server.py`]: '-rw-r--r--',
    [`${DIR}/start.bat`]: '-rwxr-xr-x', [`${DIR}/start.command`]: '-rwxr-xr-x',
    [`${DIR}/index.html`]: '-rw-r--r--', [`${DIR}/shablon-zayavki.xlsx`]: '-rw-r--r--',
    [`${DIR}/turnir-data.json`]: '-rw-r--r--', [`${DIR}/arhiv/`]: 'drwxr-xr-x',
  });
  const got = entries(withData);
  assert.deepEqual(got.map(e => e.name), [...KIT_FILES, 'index.html', 'shablon-zayavki.xlsx', 'turnir-data.json', 'arhiv/'].map(n => DIR + '/' + n));
  assert.ok(got.every(e => e.utf8 && e.method === 0));
  const bytes = e => Buffer.from(e.data, 'base64');
  for (const n of [...KIT_FILES, 'index.html', 'shablon-zayavki.xlsx']) {
    assert.ok(bytes(got.find(e => e.name === DIR + '/' + n)).equals(readFileSync(join(APP, n))), n + ' as served');
  }
  const data = JSON.parse(bytes(got.find(e => e.name.endsWith('turnir-data.json'))).toString('utf8'));
  assert.deepEqual(Object.keys(data).sort(), ['archive', 'athletes', 'cats', 'devices', 'grants', 'meta', 'tatami']);
  assert.equal('adminId' in data.meta.settings || 'adminPin' in data.meta.settings, false);
  assert.deepEqual([data.athletes, data.cats, data.meta.settings.name], [before.athletes, before.cats, before.settings.name]);
  assert.deepEqual(entries(without).map(e => e.name).filter(n => n.endsWith('.json')), []);

  // without settings there is nothing to carry, box or not
  const fresh = await browser.newContext({ acceptDownloads: true });
  const empty = await fresh.newPage();
  await empty.goto('file://' + APP + '/index.html');
  await empty.waitForSelector('.welcome');
  assert.deepEqual(entries(await download(empty, 'empty.zip', true)).map(e => e.name).filter(n => n.endsWith('.json')), []);
  await fresh.close();

  // unpacked in a fresh folder and started there
  const hall = join(tmp, 'hall');
  execFileSync('unzip', ['-q', withData, '-d', hall]);
  const folder = join(hall, DIR);
  assert.ok(statSync(join(folder, 'arhiv')).isDirectory());
  assert.equal(statSync(join(folder, 'start.command')).mode & 0o777, 0o755);
  const port = await steadyPort();
  const proc = spawn('python3', ['server.py', String(port)], { cwd: folder, stdio: 'ignore', env: { ...process.env, HALL_WAIT: '2' } });
  procs.add(proc);
  const url = 'http://127.0.0.1:' + port;
  await waitPing(url);

  const main = await ctx.newPage();
  const mainErrors = watchErrors(main);
  await main.goto(url + '/#turnir');
  await main.waitForFunction(() => window.__judo.state.settings && window.__judo.state.settings.adminId === window.__judo.access.id);
  assert.equal(await main.textContent('#net'), 'Сеть зала подключена');
  const now = await main.evaluate(() => JSON.parse(JSON.stringify(window.__judo.state)));
  assert.deepEqual([now.athletes, now.cats], [before.athletes, before.cats]);
  assert.equal(now.settings.adminPin, undefined, 'no PIN came along');
  assert.equal(await main.locator('.tiles .tile b').first().textContent(), '56');
  assert.deepEqual(await drawView(main, catIds[0]), shown, 'the same draw and results on screen');
  // the server keeps the main computer
  const full = await (await fetch(url + '/api/changes?since=-1')).json();
  assert.equal(full.full.meta.settings.adminId, await main.evaluate(() => window.__judo.access.id));

  // a device elsewhere in the hall waits with its code, and gets a screen
  const door = await remoteDoor(port);
  const dctx = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const dev = await dctx.newPage();
  await dev.goto('http://127.0.0.1:' + door.port + '/#turnir');
  await dev.waitForSelector('.waiting .code');
  const d = await dev.evaluate(() => ({ id: window.__judo.access.id, code: window.__judo.access.code }));
  assert.equal(await dev.textContent('.waiting .code'), d.code);
  await main.waitForFunction(id => !!window.__judo.state.devices[id], d.id);
  await main.evaluate(id => window.__judo.store.set('grants', id, { role: 'full', extra: [], revoked: false, at: Date.now() }), d.id);
  await dev.waitForFunction(() => document.querySelector('.brand .tname')?.textContent === 'Пример: открытое первенство клуба');
  assert.equal(await dev.evaluate(() => Object.keys(window.__judo.state.athletes).length), 56);
  door.close();
  await dctx.close();
  assert.deepEqual(mainErrors, []);
  await ctx.close();
});

test('the page saved from the kit works when opened from a file', { timeout: 60000 }, async () => {
  const file = join(tmp, 'hall', DIR, 'index.html');
  assert.ok(existsSync(file), 'unpacked by the test before');
  const text = readFileSync(file, 'utf8');
  // one closing tag for each script element: own scripts, the kit block, the application's parts
  assert.equal((text.match(/<\/script/gi) || []).length, (text.match(/^<script[ >]/gm) || []).length, 'no script is closed early');
  const ctx = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  const page = await ctx.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + file);
  await page.waitForSelector('.welcome');
  assert.equal(await page.evaluate(() => window.__judo.store.mode), 'local');
  await page.click('[data-act=startNew]');
  await page.waitForSelector('form[data-submit=saveTurnir]');
  // it can pack itself again
  await kitCard(page);
  assert.equal(await page.locator('[data-act=hallDownload]').count(), 1);
  assert.deepEqual(errors, []);
  await ctx.close();
});
