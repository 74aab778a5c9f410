// The hall kit files the page carries in its JSON block "hallfiles":
// { dir, port, files: { name → text, or base64 for binary files } }.

export const BINARY = /\.(xlsx|zip|png|ico|exe)$/i;

let cache;

export function hallKit(doc = globalThis.document) {
  if (cache !== undefined) return cache;
  cache = null;
  try {
    const el = doc && doc.getElementById('hallfiles');
    if (el) {
      const j = JSON.parse(el.textContent);
      if (j && typeof j === 'object') cache = { dir: j.dir || '', port: j.port || 8081, files: j.files || {} };
    }
  } catch { cache = null; }
  return cache;
}

export function hallFileNames() {
  const k = hallKit();
  return k ? Object.keys(k.files) : [];
}

function b64bytes(s) {
  const bin = atob(s);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// Bytes of a kit file (UTF-8 for text files), or null when the page has none
// or a binary copy is damaged.
export function hallFile(name) {
  const k = hallKit();
  const v = k && k.files[name];
  if (typeof v !== 'string') return null;
  if (BINARY.test(name)) { try { return b64bytes(v); } catch { return null; } }
  return new TextEncoder().encode(v);
}

// Text of a text kit file, or null.
export function hallText(name) {
  const k = hallKit();
  const v = k && k.files[name];
  return typeof v === 'string' && !BINARY.test(name) ? v : null;
}
