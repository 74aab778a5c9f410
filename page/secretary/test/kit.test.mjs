import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zip, crc32, dosTime } from '../kit/zip.js';
import { pageHtml, collectParts } from '../kit/standalone.js';
import { kitEntries, hallData } from '../card-hallkit.js';

const tmp = mkdtempSync(join(tmpdir(), 'kit-test-'));
process.on('exit', () => rmSync(tmp, { recursive: true, force: true }));

// What Python's zipfile sees in an archive: per entry the name, the UTF-8
// flag, the Unix mode, the DOS time, the CRC and the bytes (hex).
function pyRead(file) {
  const py = `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
out = []
for i in z.infolist():
    out.append({'name': i.filename, 'utf8': bool(i.flag_bits & 0x800), 'mode': oct(i.external_attr >> 16),
                'dirbit': i.external_attr & 0x10, 'method': i.compress_type, 'made': i.create_system,
                'time': list(i.date_time), 'crc': i.CRC, 'data': z.read(i).hex()})
print(json.dumps(out))`;
  return JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
}

test('CRC-32 and the MS-DOS time stamp', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xCBF43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
  const d = new Date(2026, 11, 16, 13, 7, 59);
  assert.deepEqual(dosTime(d), { time: 13 * 2048 + 7 * 32 + 29, date: 46 * 512 + 12 * 32 + 16 });
});

test('the zip writer: stored entries with UTF-8 names and Unix modes that zipfile, unzip and zipinfo accept', () => {
  const bytes = Uint8Array.from([0, 1, 2, 255, 254, 80, 75, 3, 4]);
  const entries = [
    { name: 'kit/start.command', data: '#!/bin/sh\necho "Пуск"\n', exec: true },
    { name: 'kit/Протокол «1».txt', data: 'текст' },
    { name: 'kit/bin.xlsx', data: bytes },
    { name: 'kit/empty.txt', data: '' },
    { name: 'kit/arhiv', dir: true },
  ];
  const when = new Date(2026, 4, 1, 9, 30, 14);
  const file = join(tmp, 'a.zip');
  writeFileSync(file, zip(entries, when));
  const got = pyRead(file);
  const hex = s => Buffer.from(s).toString('hex');
  assert.deepEqual(got.map(e => [e.name, e.mode, e.dirbit, e.data]), [
    ['kit/start.command', '0o100755', 0, hex('#!/bin/sh\necho "Пуск"\n')],
    ['kit/Протокол «1».txt', '0o100644', 0, hex('текст')],
    ['kit/bin.xlsx', '0o100644', 0, Buffer.from(bytes).toString('hex')],
    ['kit/empty.txt', '0o100644', 0, ''],
    ['kit/arhiv/', '0o40755', 16, ''],
  ]);
  for (const e of got) {
    assert.deepEqual([e.utf8, e.method, e.made], [true, 0, 3], e.name);
    assert.deepEqual(e.time, [2026, 5, 1, 9, 30, 14]);
  }
  execFileSync('unzip', ['-tq', file]);
  const info = execFileSync('zipinfo', [file], { encoding: 'utf8' });
  assert.match(info, /-rwxr-xr-x .* stor .* kit\/start\.command/);
  assert.match(info, /drwxr-xr-x .* stor .* kit\/arhiv\//);
  assert.match(info, /5 files, 45 bytes uncompressed, 45 bytes compressed: {2}0\.0%/);
});

test('kit entries: the kit files in code-unit order (scripts executable), the page, the template, the data file on request, the folder arhiv/', () => {
  const kit = { dir: 'set', port: 8081, files: { 'start.command': 'c', 'README.txt': 'r', 'server.py': 's', 'shablon-zayavki.xlsx': 'QUJD', 'razreshit-v-brandmauere.bat': 'f', 'LICENZIYA.txt': 'l', 'start.bat': 'b' } };
  const tpl = Uint8Array.from([65, 66, 67]);
  const rows = e => [e.name, !!e.exec, !!e.dir];
  const base = [
    ['set/LICENZIYA.txt', false, false], ['set/README.txt', false, false],
    ['set/razreshit-v-brandmauere.bat', true, false], ['set/server.py', false, false],
    ['set/start.bat', true, false], ['set/start.command', true, false], ['set/index.html', false, false],
  ];
  assert.deepEqual(kitEntries(kit, '<p>', { template: tpl }).map(rows), [...base, ['set/shablon-zayavki.xlsx', false, false], ['set/arhiv/', false, true]]);
  assert.deepEqual(kitEntries(kit, '<p>').map(rows), [...base, ['set/arhiv/', false, true]]);
  const data = hallData({
    settings: { name: 'Кубок', adminId: 'dev1', adminPin: 'x1', sound: { t: 1 } },
    athletes: { a: { id: 'a' } }, cats: { c: { id: 'c' } }, tatami: { t1: { seq: 1 } }, devices: { d: {} }, grants: { d: {} }, archive: { h: {} },
  });
  assert.deepEqual(data, {
    meta: { settings: { name: 'Кубок', sound: { t: 1 } } }, athletes: { a: { id: 'a' } }, cats: { c: { id: 'c' } },
    tatami: { t1: { seq: 1 } }, devices: {}, grants: {}, archive: {},
  });
  const withData = kitEntries(kit, '<p>', { template: tpl, data });
  assert.deepEqual(withData.slice(-2).map(e => e.name), ['set/turnir-data.json', 'set/arhiv/']);
  assert.deepEqual(JSON.parse(withData.at(-2).data), data);
});

const built = join(process.env.APP_DIR || 'build/app', 'index.html');

test('the page written again from its own parts is the built page byte for byte, and closes no script early', { skip: !existsSync(built) && 'the page is not built' }, () => {
  const page = readFileSync(built, 'utf8');
  // the engine's script is text the loader runs; the sport line and the loader run as they are
  const own = [...page.matchAll(/<script data-own( type="text\/x-engine")?>([\s\S]*?)<\/script>\n/g)];
  assert.deepEqual(own.map(m => !!m[1]), [true, false, false]);
  const parts = [...page.matchAll(/<script type="text\/x-part" data-name="([^"]+)"( data-deps="[^"]*")?( data-lazy)?( data-packed)?>([\s\S]*?)<\/script>\n/g)]
    .map(m => ({ name: m[1], deps: m[2] ? m[2].slice(12, -1).split(' ') : [], lazy: !!m[3], packed: !!m[4], text: m[5] }));
  const hall = /<script type="application\/json" id="hallfiles">([\s\S]*?)<\/script>/.exec(page)[1];
  const css = /<style id="appcss">([\s\S]*?)<\/style>/.exec(page)[1];
  const title = /<title>([^<]*)<\/title>/.exec(page)[1];
  assert.deepEqual(parts.filter(p => p.lazy).map(p => [p.name, p.packed]), [['later', true]]);
  assert.equal(pageHtml({ title, css, scripts: own.map(m => m[2]), parts, hall }), page);
  // one closing tag per script element: no text inside one closes it
  assert.equal(page.match(/<\/script/gi).length, 4 + parts.length);
  // a text that would close its element is escaped, also a second time
  const part = { name: 'p', deps: ['c'], lazy: false, text: 'x="</script>"' };
  const tricky = pageHtml({ title: 'a<b>', css: 'x</style>', scripts: ['s="</script>"', '<!--', 'z'], parts: [part], hall: '{}' });
  assert.equal(tricky.match(/<\/script/gi).length, 5);
  assert.equal(tricky.match(/<\/style/gi).length, 1);
  assert.ok(tricky.includes('<title>a&lt;b&gt;</title>'));
  assert.ok(tricky.includes('<script type="text/x-part" data-name="p" data-deps="c">x="<\\/script>"</script>'));
  assert.equal(pageHtml({ title: 't', css: '', scripts: ['s="<\\/script>"', '', ''], hall: '{}' }).match(/<\/script/gi).length, 4);
});

test('a page rebuilds itself from its own parts, but not when the hall server kept its kit files or a part', () => {
  const partEl = (name, attrs, textContent) => ({ textContent, getAttribute: a => attrs[a] ?? null, hasAttribute: a => a in attrs });
  const doc = (block, parts) => ({
    querySelectorAll: sel => (sel === 'script[data-own]' ? ['e', 's', 'loader'].map(textContent => ({ textContent })) : parts),
    getElementById: id => (id === 'hallfiles' ? { textContent: block } : id === 'appcss' ? { textContent: 'css' } : null),
  });
  const packed = JSON.stringify({ dir: 'kit', port: 8081, packed: 'H4sI' });
  const start = partEl('app', { 'data-name': 'app', 'data-deps': 'c' }, 'import"./c.js"');
  const later = partEl('later', { 'data-name': 'later', 'data-deps': 'c', 'data-lazy': '', 'data-packed': '' }, 'H4sI');
  assert.deepEqual(collectParts(doc(packed, [start, later])), {
    scripts: ['e', 's', 'loader'], hall: packed, css: 'css',
    parts: [{ name: 'app', deps: ['c'], lazy: false, packed: false, text: 'import"./c.js"' }, { name: 'later', deps: ['c'], lazy: true, packed: true, text: 'H4sI' }],
  });
  assert.equal(collectParts(doc(JSON.stringify({ dir: 'kit', port: 8081, src: '/hallfiles.json' }), [start])), null);
  const kept = partEl('later', { 'data-name': 'later', 'data-lazy': '', 'data-src': '/pageparts.json' }, '');
  assert.equal(collectParts(doc(packed, [start, kept])), null);
});
