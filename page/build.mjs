// Builds the page: one HTML file with the style sheet (fonts embedded), the
// engine, the sport line, the hall kit block, the application's parts and
// their loader.
//   node page/build.mjs          → $APP_DIR/index.html (default build/app)
import { build, transform } from 'esbuild';
import { readFileSync, writeFileSync, readdirSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { gzipSync } from 'node:zlib';
import subsetFont from 'subset-font';
// the page decodes the kit by the same rule the build encodes it
import { BINARY } from './data/hallfiles.js';
// the running page writes its standalone copy with the same function
import { pageHtml } from './secretary/kit/standalone.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PAGE = join(ROOT, 'page');
const APP_DIR = resolve(ROOT, process.env.APP_DIR || 'build/app');
const ENGINE_INDEX = join(PAGE, 'engine', 'index.js');
const require = createRequire(import.meta.url);

export const SPORT = 'zeved';
const TITLE = 'Ливарта соревнований по самбо';
const KIT_DIR = 'livarta-sambo-set-zala';
const KIT_PORT = 8081;
// The most the page may weigh: two hundred phones load it over the hall's
// shared Wi-Fi (gzip on the wire). The build fails above it. The hall kit and
// the application's part loaded on first use travel packed; the embedded
// fonts and the start of the application are most of the rest.
export const PAGE_BUDGET = 800 * 1024;
const KIT_FILES = ['server.py', 'README.txt', 'LICENZIYA.txt', 'start.bat', 'start.command', 'razreshit-v-brandmauere.bat', 'shablon-zayavki.xlsx'];

async function bundle(opts) {
  const r = await build({
    bundle: true, write: false, format: 'iife', minify: process.env.PAGE_MINIFY !== '0', target: ['es2020'],
    legalComments: 'none', charset: 'utf8', logLevel: 'error', ...opts,
  });
  return r.outputFiles[0].text.trim();
}

// Every import of the engine's index inside the application is window.JE, so
// the engine travels in the page once.
const engineAsGlobal = {
  name: 'engine-as-global',
  setup(b) {
    b.onResolve({ filter: /engine[\\/]index\.js$/ }, a => {
      const p = resolve(a.resolveDir, a.path);
      return p === ENGINE_INDEX ? { path: p, namespace: 'je-global' } : undefined;
    });
    b.onLoad({ filter: /.*/, namespace: 'je-global' }, () => ({
      contents: 'export const JE = window.JE; export default window.JE;', loader: 'js',
    }));
  },
};

// The sanitizer builds its tables and a document of its own when its module
// runs, a tenth of a phone's start-up; only a hand-edited act needs it, so the
// page runs that module the first time anything of it is used.
// The recorder's thread takes a few pure functions from modules that also
// register screens and actions when the page loads; in the thread nothing of
// that may run (and it would cost the page a few kilobytes): the page's own
// modules count as free of side effects there, so only what is used is kept.
const pureModules = {
  name: 'pure-modules',
  setup(b) {
    b.onResolve({ filter: /^\.\.?\// }, a => ({ path: join(a.resolveDir, a.path), sideEffects: false }));
  },
};

const lazySanitizer = {
  name: 'lazy-sanitizer',
  setup(b) {
    b.onResolve({ filter: /^dompurify$/ }, a => (a.namespace === 'lazy-sanitizer' ? undefined : { path: 'dompurify', namespace: 'lazy-sanitizer' }));
    b.onLoad({ filter: /.*/, namespace: 'lazy-sanitizer' }, () => ({
      // a required module runs when first required, not with the bundle
      contents: "let real = null; const get = () => real || (real = require('dompurify'));" +
        ' export default new Proxy({}, { get: (_, k) => get()[k] });',
      loader: 'js', resolveDir: ROOT,
    }));
  },
};

// @font-face rules of the bundled faces, files as data URLs (Cyrillic and Latin).
// Golos Text is the variable face: one file per subset carries every weight the
// page uses (400–800), 17 KB smaller than four static weights. Oswald's two
// static weights are smaller than its variable file, so they stay. Limiting the
// weight axis to the used range made the files larger, so the axis stays whole.
// Each face: package, file prefix, and its files as [file weight, css file, font-weight].
const FACES = [
  ['@fontsource-variable/golos-text', 'golos-text', [['wght', 'index.css', '400 900']]],
  ['@fontsource/oswald', 'oswald', [['400', '400.css', '400'], ['500', '500.css', '500']]],
];
// The layout features a browser applies by itself, plus the tabular figures
// the clocks and tables ask for; the faces' other features are never used.
const FONT_FEATURES = ['rvrn', 'ccmp', 'locl', 'mark', 'mkmk', 'kern', 'liga', 'clig', 'calt', 'rlig', 'tnum'];

const span = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

// The characters the embedded faces keep: printable ASCII, every Cyrillic
// letter the face carries (names are typed by secretaries, also for athletes
// from neighbouring countries), the punctuation people type, and every other
// character the page's own sources write (its texts and symbols). Anything
// else (an accented Latin letter in a foreign name) is drawn by the system's
// face, as it was before for the ranges the page never embedded.
function pageChars() {
  const cps = new Set([...span(0x20, 0x7e), ...span(0x400, 0x52f), 0x301,
    0xa0, 0xab, 0xbb, 0xb0, 0xb1, 0xb7, 0xd7, ...span(0x2010, 0x2027), ...span(0x2030, 0x203a), 0x202f, 0x2116, 0x2212]);
  const walk = dir => readdirSync(dir, { withFileTypes: true }).flatMap(e =>
    e.isDirectory() ? (e.name === 'test' ? [] : walk(join(dir, e.name)))
      : /\.(js|css)$/.test(e.name) && !/\.test\./.test(e.name) ? [join(dir, e.name)] : []);
  for (const f of walk(PAGE)) {
    for (const ch of readFileSync(f, 'utf8')) if (ch.codePointAt(0) > 0x7e) cps.add(ch.codePointAt(0));
  }
  return cps;
}

// «U+0400-045F, U+2116» → the code points it names
function rangePoints(range) {
  return range.split(',').flatMap(part => {
    const [a, b] = part.trim().replace(/^U\+/i, '').split('-').map(h => parseInt(h, 16));
    return span(a, b ?? a);
  });
}

// sorted code points → «U+400-45F,U+2116»
function rangeText(points) {
  const out = [];
  for (let i = 0; i < points.length; i++) {
    let j = i;
    while (j + 1 < points.length && points[j + 1] === points[j] + 1) j++;
    const h = n => n.toString(16).toUpperCase();
    out.push(j > i ? `U+${h(points[i])}-${h(points[j])}` : `U+${h(points[i])}`);
    i = j;
  }
  return out.join(',');
}

async function fontCss() {
  const wanted = pageChars();
  let css = '';
  for (const [pkgName, pkg, files] of FACES) {
    const dir = dirname(require.resolve(`${pkgName}/package.json`));
    for (const [file, cssFile, weight] of files) {
      const src = readFileSync(join(dir, cssFile), 'utf8');
      for (const subset of ['cyrillic', 'latin']) {
        const re = new RegExp(`/\\* ${pkg}-${subset}-${file}-normal \\*/\\s*@font-face\\s*{([^}]*)}`);
        const m = re.exec(src);
        if (!m) throw new Error(`font ${pkg} ${subset} ${file} not found`);
        // the variable package names its family «… Variable»: the page knows one name
        const family = /font-family:\s*([^;]+);/.exec(m[1])[1].replace(/ Variable'$/, "'");
        const points = rangePoints(/unicode-range:\s*([^;]+);/.exec(m[1])[1]).filter(c => wanted.has(c)).sort((a, b) => a - b);
        const format = /format\('([^']+)'\)/.exec(m[1])[1];
        const whole = readFileSync(join(dir, 'files', `${pkg}-${subset}-${file}-normal.woff2`));
        // the same file and characters give the same bytes: the standalone page stays identical
        const cut = await subsetFont(whole, String.fromCodePoint(...points), { targetFormat: 'woff2', keepFeatures: FONT_FEATURES });
        css += `@font-face{font-family:${family};font-style:normal;font-display:swap;font-weight:${weight};src:url(data:font/woff2;base64,${cut.toString('base64')}) format('${format}');unicode-range:${rangeText(points)}}`;
      }
    }
  }
  return css;
}

async function styles() {
  const dir = join(PAGE, 'styles');
  const files = existsSync(dir) ? readdirSync(dir).filter(f => f.endsWith('.css')).sort() : [];
  const own = files.map(f => readFileSync(join(dir, f), 'utf8')).join('\n');
  const min = (await transform(own, { loader: 'css', minify: true, logLevel: 'error' })).code;
  return (await fontCss()) + min;
}

async function runTools() {
  const dir = join(PAGE, 'tools');
  if (!existsSync(dir)) return;
  for (const f of readdirSync(dir).filter(f => f.endsWith('.mjs')).sort()) {
    const mod = await import(pathToFileURL(join(dir, f)).href);
    if (typeof mod.default === 'function') await mod.default({ appDir: APP_DIR, root: ROOT });
  }
}

function hallKit() {
  const files = {};
  for (const name of KIT_FILES) {
    const p = join(APP_DIR, name);
    if (!existsSync(p) || !statSync(p).isFile()) continue;
    const buf = readFileSync(p);
    files[name] = BINARY.test(name) ? buf.toString('base64') : buf.toString('utf8');
  }
  // packed: the page carries a third of the plain text and reads none of it
  // until the kit is made (mtime 0: the same files make the same page)
  const packed = gzipSync(Buffer.from(JSON.stringify(files)), { level: 9 });
  packed.writeUInt32LE(0, 4);
  return JSON.stringify({ dir: KIT_DIR, port: KIT_PORT, packed: packed.toString('base64') });
}

// The application as module parts (see page/loader.js): the start entry
// (page/app.js: the shell and the hall's display screens), the part loaded on
// first use (page/app-later.js) and the chunks both share, which the bundler
// finds. Each part: { name, deps (the parts it imports), lazy, packed, text }, in an
// order where a part comes after those it imports.
async function appParts(plugins, define) {
  const r = await build({
    bundle: true, write: false, format: 'esm', splitting: true, outdir: '/parts', minify: process.env.PAGE_MINIFY !== '0',
    target: ['es2020'], legalComments: 'none', charset: 'utf8', logLevel: 'error', plugins, define,
    entryPoints: { app: join(PAGE, 'app.js'), later: join(PAGE, 'app-later.js') }, chunkNames: 'c-[hash]',
  });
  const all = r.outputFiles.map(f => {
    const name = f.path.replace(/^.*[\\/]/, '').replace(/\.js$/, '');
    return { name, text: f.text.trim() };
  });
  const names = all.map(p => p.name);
  // a part names each part it imports as "./name.js" (also a dynamic import)
  for (const p of all) p.deps = names.filter(n => n !== p.name && p.text.includes(JSON.stringify('./' + n + '.js')));
  // what the start part needs, at any depth, is sent with the page
  const eager = new Set();
  const need = n => { if (eager.has(n)) return; eager.add(n); for (const d of all.find(p => p.name === n).deps) need(d); };
  need('app');
  const ordered = [];
  const place = p => { if (ordered.includes(p)) return; for (const d of p.deps) place(all.find(q => q.name === d)); ordered.push(p); };
  for (const p of all) place(p);
  // a part loaded on first use travels packed, as the hall kit does (gzip in
  // base64, mtime 0: the same text makes the same page): a third of its text
  return ordered.map(p => {
    if (eager.has(p.name)) return { name: p.name, deps: p.deps, lazy: false, text: p.text };
    const packed = gzipSync(Buffer.from(p.text), { level: 9 });
    packed.writeUInt32LE(0, 4);
    return { name: p.name, deps: p.deps, lazy: true, packed: true, text: packed.toString('base64'), plain: p.text.length };
  });
}

export async function buildPage() {
  mkdirSync(APP_DIR, { recursive: true });
  await runTools();
  const engine = await bundle({ entryPoints: [join(PAGE, 'engine', 'main.js')] });
  // The recorder's thread travels inside the application as text; the page
  // starts it with its own engine script in front (see screens/video.js).
  const videoWorker = await bundle({ entryPoints: [join(PAGE, 'screens', 'video-worker.js')], plugins: [engineAsGlobal, pureModules] });
  const parts = await appParts([engineAsGlobal, lazySanitizer], { __VIDEO_WORKER__: JSON.stringify(videoWorker) });
  const loader = await bundle({ stdin: { contents: "import { startPage } from './loader.js'; startPage();", resolveDir: PAGE, loader: 'js' } });
  const app = parts.reduce((n, p) => n + (p.plain || p.text.length), loader.length);
  const css = await styles();
  const htmlText = pageHtml({ title: TITLE, css, scripts: [engine, `window.__SPORT='${SPORT}';`, loader], parts, hall: hallKit() });
  const out = join(APP_DIR, 'index.html');
  const bytes = Buffer.byteLength(htmlText);
  if (bytes > PAGE_BUDGET) {
    throw new Error(`the page is ${(bytes / 1024).toFixed(1)} KB, over its budget of ${PAGE_BUDGET / 1024} KB ` +
      `(styles ${(css.length / 1024).toFixed(1)} KB, engine ${(engine.length / 1024).toFixed(1)} KB, application ${(app / 1024).toFixed(1)} KB)`);
  }
  writeFileSync(out, htmlText);
  const lazy = parts.filter(p => p.lazy).reduce((n, p) => n + p.plain, 0);
  return { out, bytes, parts: { css: css.length, engine: engine.length, app, lazy } };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  let r;
  try { r = await buildPage(); } catch (e) { console.error('page build failed: ' + e.message); process.exit(1); }
  const kb = n => (n / 1024).toFixed(1) + ' KB';
  console.log(`page: ${r.out} ${kb(r.bytes)} (styles ${kb(r.parts.css)}, engine ${kb(r.parts.engine)}, application ${kb(r.parts.app)}, of it on first use ${kb(r.parts.lazy)})`);
}
