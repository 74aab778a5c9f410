// Builds the page: one HTML file with the style sheet (fonts embedded), the QR
// encoder, the engine, the sport line, the hall kit block and the application.
//   node page/build.mjs          → $APP_DIR/index.html (default build/app)
import { build, transform } from 'esbuild';
import { readFileSync, writeFileSync, readdirSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
// the page decodes the kit by the same rule the build encodes it
import { BINARY } from './data/hallfiles.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PAGE = join(ROOT, 'page');
const APP_DIR = resolve(ROOT, process.env.APP_DIR || 'build/app');
const ENGINE_INDEX = join(PAGE, 'engine', 'index.js');
const require = createRequire(import.meta.url);

export const SPORT = 'zeved';
const TITLE = 'Ливарта соревнований по самбо';
const KIT_DIR = 'livarta-sambo-set-zala';
const KIT_PORT = 8081;
// The page's own icon, inline: the hall server serves no /favicon.ico, and a page saved to disk keeps it.
const ICON = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='32' height='32' viewBox='0 0 32 32'%3E%3Crect width='32' height='32' rx='6' fill='%23b3202c'/%3E%3Ccircle cx='16' cy='16' r='9' fill='none' stroke='%23fff' stroke-width='3'/%3E%3C/svg%3E";
const KIT_FILES = ['server.py', 'README.txt', 'LICENZIYA.txt', 'start.bat', 'start.command', 'razreshit-v-brandmauere.bat', 'shablon-zayavki.xlsx'];

// Text that goes inside <script> must not close it early.
const scriptSafe = s => s.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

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

// @font-face rules of the bundled faces, files as data URLs (Cyrillic and Latin).
function fontCss() {
  const faces = [['golos-text', [400, 500, 600, 700]], ['oswald', [400, 500]]];
  let css = '';
  for (const [pkg, weights] of faces) {
    const dir = dirname(require.resolve(`@fontsource/${pkg}/package.json`));
    for (const wgt of weights) {
      const src = readFileSync(join(dir, `${wgt}.css`), 'utf8');
      for (const subset of ['cyrillic', 'latin']) {
        const re = new RegExp(`/\\* ${pkg}-${subset}-${wgt}-normal \\*/\\s*@font-face\\s*{([^}]*)}`);
        const m = re.exec(src);
        if (!m) throw new Error(`font ${pkg} ${subset} ${wgt} not found`);
        const family = /font-family:\s*([^;]+);/.exec(m[1])[1];
        const range = /unicode-range:\s*([^;]+);/.exec(m[1])[1];
        const data = readFileSync(join(dir, 'files', `${pkg}-${subset}-${wgt}-normal.woff2`)).toString('base64');
        css += `@font-face{font-family:${family};font-style:normal;font-display:swap;font-weight:${wgt};src:url(data:font/woff2;base64,${data}) format('woff2');unicode-range:${range}}`;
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
  return fontCss() + min;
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
  // "<" as \u003c: the block sits inside a script element
  return JSON.stringify({ dir: KIT_DIR, port: KIT_PORT, files }).replace(/</g, '\\u003c');
}

export async function buildPage() {
  mkdirSync(APP_DIR, { recursive: true });
  await runTools();
  const qr = await bundle({
    stdin: { contents: "import qrcode from 'qrcode-generator'; window.qrcode = qrcode;", resolveDir: ROOT, loader: 'js' },
  });
  const engine = await bundle({ entryPoints: [join(PAGE, 'engine', 'main.js')] });
  const app = await bundle({ entryPoints: [join(PAGE, 'app.js')], plugins: [engineAsGlobal] });
  const css = await styles();
  const htmlText = `<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${TITLE}</title>
<link rel="icon" href="${ICON}">
<style id="appcss">${css.replace(/<\/(style)/gi, '<\\/$1')}</style>
</head>
<body>
<header id="top"></header>
<main id="view"><p class="boot">Загружаем программу…</p></main>
<noscript><p class="noscript">Включите JavaScript в настройках браузера: без него программа не работает.</p></noscript>
<div id="modal" hidden><div class="dlg" role="dialog" aria-modal="true"></div></div>
<div id="toast" role="status" hidden></div>
<script data-own>${scriptSafe(qr)}</script>
<script data-own>${scriptSafe(engine)}</script>
<script data-own>window.__SPORT='${SPORT}';</script>
<script type="application/json" id="hallfiles">${hallKit()}</script>
<script data-own>${scriptSafe(app)}</script>
</body>
</html>
`;
  const out = join(APP_DIR, 'index.html');
  writeFileSync(out, htmlText);
  return { out, bytes: Buffer.byteLength(htmlText), parts: { css: css.length, qr: qr.length, engine: engine.length, app: app.length } };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const r = await buildPage();
  const kb = n => (n / 1024).toFixed(1) + ' KB';
  console.log(`page: ${r.out} ${kb(r.bytes)} (styles ${kb(r.parts.css)}, QR ${kb(r.parts.qr)}, engine ${kb(r.parts.engine)}, application ${kb(r.parts.app)})`);
}
