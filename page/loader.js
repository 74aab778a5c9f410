// The page's own loader: the application travels as module parts, each a
// text block `<script type="text/x-part" data-name data-deps>` that the
// browser does not run. This small classic script makes each part a Blob URL
// (the parts it imports first, their names in its text replaced by their
// URLs) and imports the start part. A part the opening screens never use
// (the secretary's tabs, the mat remote, documents) is imported only when it
// is first wanted. Such a part travels packed (gzip in base64, `data-packed`);
// the hall server sends the page without its text (the block then names where
// to fetch it, `data-src`), so a phone neither downloads nor compiles it. A
// page from disk carries every part.

export const START = 'app';

// A part's text with the names of the parts it imports ("./chunk-X.js", as
// the bundler writes them) replaced by their URLs.
export function linkPart(text, urls) {
  let out = String(text);
  for (const [name, url] of Object.entries(urls)) out = out.split(JSON.stringify('./' + name + '.js')).join(JSON.stringify(url));
  return out;
}

// The parts' blocks of a document: name → { deps, text (null when the
// server kept it back), src, packed (the text is gzip in base64) }.
export function readParts(doc) {
  const parts = {};
  for (const el of doc.querySelectorAll('script[type="text/x-part"]')) {
    const src = el.getAttribute('data-src');
    parts[el.getAttribute('data-name')] = {
      deps: (el.getAttribute('data-deps') || '').split(' ').filter(Boolean),
      text: src ? null : el.textContent, src, packed: el.hasAttribute('data-packed'),
    };
  }
  return parts;
}

// { part: name → promise of the part's module, url: name → promise of its
// linked Blob URL }. A failed fetch is forgotten, so the next use tries again.
export function partLoader(parts, { fetchJson, makeUrl, load, unpack }) {
  const urls = {};
  const fetched = {};
  const textOf = name => {
    const p = parts[name];
    if (!p) return Promise.reject(new Error('no part ' + name));
    if (p.text != null) return p.packed ? unpack(p.text) : Promise.resolve(p.text);
    if (!fetched[p.src]) {
      fetched[p.src] = fetchJson(p.src).catch(e => { delete fetched[p.src]; throw e; });
    }
    return fetched[p.src].then(all => {
      if (!all || typeof all[name] !== 'string') throw new Error('no part ' + name);
      return all[name];
    });
  };
  const urlOf = name => {
    if (!urls[name]) {
      urls[name] = Promise.all(parts[name] ? parts[name].deps.map(d => urlOf(d).then(u => [d, u])) : [])
        .then(pairs => textOf(name).then(text => makeUrl(linkPart(text, Object.fromEntries(pairs)))))
        .catch(e => { delete urls[name]; throw e; });
    }
    return urls[name];
  };
  return { part: name => urlOf(name).then(load), url: urlOf };
}

// The start part and every part it imports, at any depth, in that order.
export function startOrder(parts, start = START) {
  const order = [];
  const visit = n => {
    if (order.includes(n)) return;
    for (const d of parts[n] ? parts[n].deps : []) visit(d);
    order.push(n);
  };
  visit(start);
  return order;
}

export function startPage(win = globalThis) {
  const doc = win.document;
  const makeUrl = text => win.URL.createObjectURL(new win.Blob([text], { type: 'text/javascript' }));
  const parts = readParts(doc);
  const { part, url } = partLoader(parts, {
    fetchJson: src => win.fetch(src, { cache: 'no-store' }).then(r => {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }),
    makeUrl,
    load: url => import(url),
    unpack: b64 => {
      const bin = win.atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return new win.Response(new win.Blob([bytes]).stream().pipeThrough(new win.DecompressionStream('gzip'))).text();
    },
  });
  win.__pagePart = part;
  const failed = e => {
    const v = doc.getElementById('view');
    if (v) v.textContent = 'Программа не запустилась в этом браузере: обновите браузер или откройте страницу в другом (' + (e && e.message ? e.message : e) + ').';
  };
  // The engine's script, the page's first own script, travels as text the
  // browser does not run where it stands (run inline, its compiling held a
  // slow phone's start for a tenth of a second). It runs first, then every
  // part the start part needs, then the start part: one module script
  // element each, run in the order they are put in the page (async off), so
  // the browser fetches and compiles them all at once, away from the main
  // thread, instead of finding one import after another. Module script
  // elements, not import(): such an element holds the page's load event until
  // it has run, as the one inline script did before (the page's start-up is
  // the same to whoever waits for load).
  const engine = doc.querySelector('script[data-own]');
  Promise.all(startOrder(parts).map(url)).then(urls => {
    for (const u of engine ? [makeUrl(engine.textContent), ...urls] : urls) {
      const s = doc.createElement('script');
      s.type = 'module';
      s.async = false;
      s.src = u;
      s.onerror = () => failed(new Error('модуль не загрузился'));
      doc.body.appendChild(s);
    }
  }, failed);
}
