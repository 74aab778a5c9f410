// The rooms of the page and what each may import, as the table in
// page/README.md says: every import of every module is checked against it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname, relative, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The "Rooms" table: room name, its paths (in backticks), the rooms it may import.
export function readRooms(readme) {
  const at = readme.indexOf('\n## Rooms');
  assert.ok(at >= 0, 'page/README.md has a "## Rooms" section');
  const rows = readme.slice(at).split('\n').filter(l => l.startsWith('|')).slice(2);
  const rooms = [];
  for (const line of rows) {
    const cells = line.split('|').slice(1, -1).map(c => c.trim());
    if (cells.length < 4) break;
    const paths = [...cells[1].matchAll(/`([^`]+)`/g)].map(m => m[1]);
    const may = cells[3] === '—' ? [] : cells[3].split(',').map(x => x.trim());
    rooms.push({ name: cells[0], paths, may });
  }
  return rooms;
}

// The room of a file (path relative to page/, with "/"): the longest path that holds it.
export function roomOf(rooms, file) {
  let best = null, len = -1;
  for (const r of rooms) {
    for (const p of r.paths) {
      const hit = p.endsWith('/') ? file.startsWith(p) : file === p;
      if (hit && p.length > len) { best = r; len = p.length; }
    }
  }
  return best;
}

// Relative module paths a source imports or re-exports, static or dynamic.
export function importsOf(src) {
  const code = src.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const out = [];
  for (const re of [/\b(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\s*\(?\s*['"]([^'"]+)['"]/g]) {
    for (const m of code.matchAll(re)) if (m[1].startsWith('.')) out.push(m[1]);
  }
  return [...new Set(out)];
}

// Every import of `files` ({path relative to page/ → source}) the table does not allow.
export function wrongImports(rooms, files) {
  const bad = [];
  for (const [file, src] of Object.entries(files)) {
    const from = roomOf(rooms, file);
    if (!from) continue;
    for (const imported of importsOf(src)) {
      const target = normalize(join(dirname(file), imported)).split(sep).join('/');
      const to = roomOf(rooms, target);
      if (to === from || (to && from.may.includes(to.name))) continue;
      bad.push(`${file} imports ${imported} (${to ? 'room ' + to.name : 'outside the rooms'}; ${from.name} may import ${from.may.join(', ') || 'only itself'})`);
    }
  }
  return bad;
}

function pageModules() {
  const files = {};
  const walk = dir => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) { if (e.name !== 'node_modules' && e.name !== 'test') walk(p); }
      else if (/\.(js|mjs)$/.test(e.name)) files[relative(PAGE, p).split(sep).join('/')] = readFileSync(p, 'utf8');
    }
  };
  walk(PAGE);
  return files;
}

const ROOMS = readRooms(readFileSync(join(PAGE, 'README.md'), 'utf8'));

test('the rooms table is read: every room, its paths and what it may import', () => {
  assert.deepEqual(ROOMS.map(r => r.name), ['engine', 'data', 'shell', 'common', 'secretary', 'screens', 'styles']);
  const names = new Set(ROOMS.map(r => r.name));
  for (const r of ROOMS) {
    assert.ok(r.paths.length, r.name + ' names its files');
    for (const m of r.may) assert.ok(names.has(m), `${r.name} may import ${m}: a room of the table`);
  }
  assert.equal(roomOf(ROOMS, 'secretary/shell/render.js').name, 'shell');
  assert.equal(roomOf(ROOMS, 'secretary/html.js').name, 'shell');
  assert.equal(roomOf(ROOMS, 'secretary/tab-setki.js').name, 'secretary');
  assert.equal(roomOf(ROOMS, 'app.js'), null);
});

test('every module of the page imports only what its room may', () => {
  const files = pageModules();
  assert.ok(Object.keys(files).length > 50, 'the page modules are found');
  assert.deepEqual(wrongImports(ROOMS, files), []);
});

test('an import across the table is found, in every form a module can write it', () => {
  const files = {
    'engine/x.js': "import { state } from '../data/state.js';",
    'data/x.js': "export { a } from '../screens/mat.js';",
    'screens/x.js': "import {\n  today,\n} from '../secretary/tab-uchastniki.js';\nimport { html } from '../secretary/html.js';",
    'common/x.js': "const m = await import('../screens/remote.js');",
    'secretary/x.js': "// import { x } from '../screens/mat.js';\nimport { docFrame } from '../common/docs.js';",
  };
  assert.deepEqual(wrongImports(ROOMS, files).map(s => s.split(' (')[0]), [
    'engine/x.js imports ../data/state.js',
    'data/x.js imports ../screens/mat.js',
    'screens/x.js imports ../secretary/tab-uchastniki.js',
    'common/x.js imports ../screens/remote.js',
  ]);
});
