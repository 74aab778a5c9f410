import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

test('hall kit files: text as UTF-8, binary from base64, damaged or missing as null', async () => {
  const bytes = Uint8Array.from([0x50, 0x4b, 3, 4, 255, 0]);
  const block = JSON.stringify({ dir: 'kit', port: 8081, files: { 'README.txt': 'Привет </script>', 'shablon-zayavki.xlsx': Buffer.from(bytes).toString('base64'), 'bad.xlsx': '%%%' } }).replace(/</g, '\\u003c');
  globalThis.document = { getElementById: id => (id === 'hallfiles' ? { textContent: block } : null) };
  const { hallFile, hallText, hallKit, hallFileNames } = await import('../hallfiles.js');
  assert.deepEqual([hallKit().dir, hallKit().port], ['kit', 8081]);
  assert.deepEqual(hallFileNames(), ['README.txt', 'shablon-zayavki.xlsx', 'bad.xlsx']);
  assert.equal(hallText('README.txt'), 'Привет </script>');
  assert.equal(new TextDecoder().decode(hallFile('README.txt')), 'Привет </script>');
  assert.deepEqual([...hallFile('shablon-zayavki.xlsx')], [...bytes]);
  assert.equal(hallText('shablon-zayavki.xlsx'), null);
  assert.equal(hallFile('bad.xlsx'), null);
  assert.equal(hallFile('start.bat'), null);
  delete globalThis.document;
});

const app = process.env.APP_DIR || 'build/app';
const file = join(process.cwd(), app, 'index.html');

test('the built page carries the kit files of its folder and its own parts in order', { skip: !existsSync(file) && 'the page is not built' }, () => {
  const page = readFileSync(file, 'utf8');
  const m = /<script type="application\/json" id="hallfiles">([^<]*)<\/script>/.exec(page);
  assert.ok(m, 'the hallfiles block');
  const kit = JSON.parse(m[1]);
  assert.deepEqual([kit.dir, kit.port], ['livarta-sambo-set-zala', 8081]);
  assert.equal(kit.files['server.py'], readFileSync(join(app, 'server.py'), 'utf8'));
  const own = [...page.matchAll(/<script data-own>/g)].map(x => x.index);
  assert.equal(own.length, 4);
  assert.ok(own[2] < m.index && m.index < own[3], 'the kit block stands before the application');
  assert.ok(page.includes("<script data-own>window.__SPORT='zeved';</script>"), 'the sport line');
  assert.ok(/<style id="appcss">@font-face\{font-family:['"]?Golos Text/.test(page.slice(0, 2000)), 'the fonts lead the style sheet');
});
