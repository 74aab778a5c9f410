import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync, gunzipSync } from 'node:zlib';

// A fresh copy of the module for each block: it reads the block once.
async function withBlock(block, n) {
  globalThis.document = { getElementById: id => (id === 'hallfiles' ? { textContent: block } : null) };
  try {
    const mod = await import('../hallfiles.js?' + n);
    mod.hallKit();
    return mod;
  } finally { delete globalThis.document; }
}

test('hall kit files, in the clear or packed: text as UTF-8, binary from base64, damaged or missing as null', async () => {
  const bytes = Uint8Array.from([0x50, 0x4b, 3, 4, 255, 0]);
  const files = { 'README.txt': 'Привет </script>', 'shablon-zayavki.xlsx': Buffer.from(bytes).toString('base64'), 'bad.xlsx': '%%%' };
  const packed = gzipSync(Buffer.from(JSON.stringify(files))).toString('base64');
  // a page from the hall server: the packed files come from the server on first use
  const served = [];
  const realFetch = globalThis.fetch;
  globalThis.fetch = async url => { served.push(url); return { ok: url === '/hallfiles.json', json: async () => ({ dir: 'kit', port: 8081, packed }) }; };
  const forms = [['clear', { files }], ['packed', { packed }], ['served', { src: '/hallfiles.json' }]];
  for (const [form, fields] of forms) {
    const { hallFile, hallText, hallKit, hallFileNames } = await withBlock(JSON.stringify({ dir: 'kit', port: 8081, ...fields }).replace(/</g, '\\u003c'), form);
    assert.deepEqual([hallKit().dir, hallKit().port], ['kit', 8081], form);
    assert.deepEqual(await hallFileNames(), ['README.txt', 'shablon-zayavki.xlsx', 'bad.xlsx'], form);
    assert.equal(await hallText('README.txt'), 'Привет </script>', form);
    assert.equal(new TextDecoder().decode(await hallFile('README.txt')), 'Привет </script>', form);
    assert.deepEqual([...await hallFile('shablon-zayavki.xlsx')], [...bytes], form);
    assert.equal(await hallText('shablon-zayavki.xlsx'), null, form);
    assert.equal(await hallFile('bad.xlsx'), null, form);
    assert.equal(await hallFile('start.bat'), null, form);
  }
  assert.deepEqual(served, ['/hallfiles.json'], 'fetched once');
  // the server without the files: the kit has a name but no files
  const gone = await withBlock(JSON.stringify({ dir: 'kit', port: 8081, src: '/nothing.json' }), 'gone');
  assert.equal(gone.hallKit().dir, 'kit');
  assert.equal(await gone.hallFile('README.txt'), null);
  globalThis.fetch = realFetch;
  // a damaged packed copy: the kit has a name but no files
  const broken = await withBlock(JSON.stringify({ dir: 'kit', port: 8081, packed: packed.slice(0, 30) }), 'broken');
  assert.equal(broken.hallKit().dir, 'kit');
  assert.equal(await broken.hallFile('README.txt'), null);
  assert.deepEqual(await broken.hallFileNames(), []);
});

const app = process.env.APP_DIR || 'build/app';
const file = join(process.cwd(), app, 'index.html');

test('the built page carries the kit files of its folder and its own parts in order', { skip: !existsSync(file) && 'the page is not built' }, () => {
  const page = readFileSync(file, 'utf8');
  const m = /<script type="application\/json" id="hallfiles">([^<]*)<\/script>/.exec(page);
  assert.ok(m, 'the hallfiles block');
  const kit = JSON.parse(m[1]);
  assert.deepEqual([kit.dir, kit.port], ['livarta-sambo-set-zala', 8081]);
  const files = JSON.parse(gunzipSync(Buffer.from(kit.packed, 'base64')).toString('utf8'));
  assert.equal(files['server.py'], readFileSync(join(app, 'server.py'), 'utf8'));
  assert.deepEqual(Buffer.from(files['shablon-zayavki.xlsx'], 'base64'), readFileSync(join(app, 'shablon-zayavki.xlsx')));
  const own = [...page.matchAll(/<script data-own[ >]/g)].map(x => x.index);
  assert.equal(own.length, 3);
  assert.ok(own[1] < m.index && m.index < own[2], 'the kit block stands before the application');
  assert.ok(page.includes("<script data-own>window.__SPORT='zeved';</script>"), 'the sport line');
  assert.ok(/<style id="appcss">@font-face\{font-family:['"]?Golos Text/.test(page.slice(0, 2000)), 'the fonts lead the style sheet');
});
