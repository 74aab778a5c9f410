// The hall kit files the page carries in its JSON block "hallfiles":
// { dir, port, packed } where packed is base64 of the gzip of
// { name → text, or base64 for binary files }. Packed, the kit weighs a third
// of its plain text in the page, and a phone that never makes the kit never
// reads it; the files are unpacked (the browser's DecompressionStream) the
// first time the kit or the roster template is asked for. A block with the
// files in the clear ({ dir, port, files }) is read too. The hall server sends
// the page without the packed files ({ dir, port, src }): they are fetched
// from `src` the first time they are asked for.

export const BINARY = /\.(xlsx|zip|png|ico|exe)$/i;

let cache;

// The block's plain fields: { dir, port, files (null while packed), packed, src }.
export function hallKit(doc = globalThis.document) {
  if (cache !== undefined) return cache;
  cache = null;
  try {
    const el = doc && doc.getElementById('hallfiles');
    if (el) {
      const j = JSON.parse(el.textContent);
      if (j && typeof j === 'object') {
        const packed = typeof j.packed === 'string' ? j.packed : null;
        const src = !packed && !j.files && typeof j.src === 'string' ? j.src : null;
        cache = { dir: j.dir || '', port: j.port || 8081, files: packed || src ? null : j.files || {}, packed, src };
      }
    }
  } catch { cache = null; }
  return cache;
}

function b64bytes(s) {
  const bin = atob(s);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

async function gunzip(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).text();
}

let unpacking = null;

// The kit's files { name → text, or base64 for binary files }, or null when
// the page has none or its packed copy is damaged.
export function hallFiles() {
  const k = hallKit();
  if (!k) return Promise.resolve(null);
  if (k.files) return Promise.resolve(k.files);
  if (!unpacking) {
    const packed = k.src ? fetch(k.src).then(r => (r.ok ? r.json() : null)).then(j => j && j.packed) : Promise.resolve(k.packed);
    unpacking = packed.then(p => gunzip(b64bytes(p))).then(text => {
      const files = JSON.parse(text);
      return files && typeof files === 'object' ? files : null;
    }).catch(() => null);
  }
  return unpacking;
}

export async function hallFileNames() {
  const files = await hallFiles();
  return files ? Object.keys(files) : [];
}

// Bytes of a kit file (UTF-8 for text files), or null when the page has none
// or a binary copy is damaged.
export async function hallFile(name) {
  const files = await hallFiles();
  const v = files && files[name];
  if (typeof v !== 'string') return null;
  if (BINARY.test(name)) { try { return b64bytes(v); } catch { return null; } }
  return new TextEncoder().encode(v);
}

// Text of a text kit file, or null.
export async function hallText(name) {
  const files = await hallFiles();
  const v = files && files[name];
  return typeof v === 'string' && !BINARY.test(name) ? v : null;
}
