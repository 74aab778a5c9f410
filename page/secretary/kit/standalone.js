// The page as one HTML file. The build writes it from its bundles; a running
// page writes it again from its own parts (the four own scripts, the hall kit
// block, the application's parts and the style sheet) so that it can be saved and carried to a
// computer without this file. Both use pageHtml, so the two never drift.
import { esc } from '../html.js';

// The tags are put together at run time: this module's own text ends up
// inside a script element itself and must hold neither a closing tag nor
// another own-script tag (a bundler would join two plain literals again).
const tag = (...p) => p.join('');
const OWN = tag('<script', ' data-own>');
// The engine's script is text of a type the browser does not run: the
// loader runs it (see startPage in page/loader.js).
const ENGINE = tag('<script', ' data-own type="text/x-engine">');
const PART = tag('<script', ' type="text/x-part"');
const END_SCRIPT = tag('</', 'script>');
const END_STYLE = tag('</', 'style>');

// Text placed inside an element must not close it early (idempotent: an
// already escaped text stays as it is).
export const scriptSafe = s => String(s).replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
const styleSafe = s => String(s).replace(/<\/(style)/gi, '<\\/$1');

// The page's own icon, inline: the hall server serves no /favicon.ico, and a page saved to disk keeps it.
const ICON = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='32' height='32' viewBox='0 0 32 32'%3E%3Crect width='32' height='32' rx='6' fill='%23b3202c'/%3E%3Ccircle cx='16' cy='16' r='9' fill='none' stroke='%23fff' stroke-width='3'/%3E%3C/svg%3E";

// A part of the application (see page/loader.js): a module's text the
// browser does not run; the loader links and imports it.
const partHtml = p => PART + ' data-name="' + esc(p.name) + '"' + (p.deps.length ? ' data-deps="' + esc(p.deps.join(' ')) + '"' : '') +
  (p.lazy ? ' data-lazy' : '') + (p.packed ? ' data-packed' : '') + '>' + scriptSafe(p.text) + END_SCRIPT + '\n';

// parts: { title, css, scripts: [engine (run by the loader), sport line, loader],
// parts: the application's parts [{ name, deps, lazy, packed, text }], hall (JSON text) }
export function pageHtml({ title, css, scripts, parts = [], hall }) {
  const own = (s, open = OWN) => open + scriptSafe(s) + END_SCRIPT + '\n';
  return '<!doctype html>\n<html lang="ru">\n<head>\n<meta charset="utf-8">\n' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    '<title>' + esc(title) + '</title>\n' +
    '<link rel="icon" href="' + ICON + '">\n' +
    '<style id="appcss">' + styleSafe(css) + END_STYLE + '\n</head>\n<body>\n' +
    '<header id="top"></header>\n' +
    '<main id="view"><p class="boot">Загружаем программу…</p></main>\n' +
    '<noscript><p class="noscript">Включите JavaScript в настройках браузера: без него программа не работает.</p></noscript>\n' +
    '<div id="modal" hidden><div class="dlg" role="dialog" aria-modal="true"></div></div>\n' +
    '<div id="toast" role="status" hidden></div>\n' +
    own(scripts[0], ENGINE) + own(scripts[1]) +
    '<script type="application/json" id="hallfiles">' + scriptSafe(hall) + END_SCRIPT + '\n' +
    parts.map(partHtml).join('') +
    own(scripts[2]) +
    '</body>\n</html>\n';
}

// The parts of a loaded page, or null when any is missing.
export function collectParts(doc) {
  if (!doc || typeof doc.querySelectorAll !== 'function') return null;
  const hall = doc.getElementById('hallfiles');
  // a page from the hall server has its kit's files on the server, not in it
  if (!hall || /"src"\s*:/.test(hall.textContent)) return null;
  const scripts = [...doc.querySelectorAll('script[data-own]')].map(s => s.textContent);
  const css = doc.getElementById('appcss');
  if (scripts.length < 3 || !css) return null;
  const parts = [];
  for (const el of doc.querySelectorAll('script[type="text/x-part"]')) {
    // a part the hall server kept back (data-src) is not in this page
    if (el.hasAttribute('data-src')) return null;
    const deps = el.getAttribute('data-deps');
    parts.push({ name: el.getAttribute('data-name'), deps: deps ? deps.split(' ') : [], lazy: el.hasAttribute('data-lazy'), packed: el.hasAttribute('data-packed'), text: el.textContent });
  }
  return { scripts: scripts.slice(0, 3), parts, hall: hall.textContent, css: css.textContent };
}

// Collected once, when the application starts: later changes to the document
// (dialogs, frames) never reach the copy.
const parts = collectParts(globalThis.document);

export const hasStandalone = () => !!parts;

// The standalone page of this running page, or null.
export function standalonePage(title = globalThis.document && globalThis.document.title) {
  return parts ? pageHtml({ ...parts, title: title || '' }) : null;
}
