// Minimal zip reader for spreadsheets: finds the central directory, lists the
// parts and reads one part as UTF-8 text. Only "stored" and "deflate" entries
// occur in workbooks, and the central directory always carries the real sizes
// (the local header may hold zeros when the writer streamed the data).

const EOCD = 0x06054b50;
const CEN = 0x02014b50;

// No list of a tournament comes near this once unpacked; a part that inflates
// past it is a zip bomb (a 1 MB file can unpack to a gigabyte and take the tab
// down with it), so it is refused while it unpacks, not after.
export const MAX_PART = 64 * 1024 * 1024;

// A part that would unpack past MAX_PART.
export class PartTooBig extends Error {
  constructor() { super('zip part too big'); }
}

// Raw-deflate decompression with the platform's own stream decoder (browsers
// and Node 18+ have it), read piece by piece and stopped as soon as the
// output passes `limit`. Tests or older hosts may pass another one in.
export async function inflateRaw(bytes, limit = MAX_PART) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let n = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    n += value.length;
    if (n > limit) {
      reader.cancel().catch(() => {});
      throw new PartTooBig();
    }
    parts.push(value);
  }
  const out = new Uint8Array(n);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

const utf8 = new TextDecoder('utf-8');

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new Error('not zip');
}

// Opens a zip archive held in memory. Returns { names, has(path), text(path) }:
// text resolves to the part's text, or null when the archive has no such part.
export function openZip(data, inflate = inflateRaw) {
  const b = asBytes(data);
  const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
  let end = -1;
  for (let i = b.length - 22; i >= 0; i--) {
    if (dv.getUint32(i, true) === EOCD) { end = i; break; }
  }
  if (end < 0) throw new Error('not zip');
  const count = dv.getUint16(end + 10, true);
  let p = dv.getUint32(end + 16, true);
  const entries = new Map();
  for (let n = 0; n < count && p + 46 <= b.length && dv.getUint32(p, true) === CEN; n++) {
    const nameLen = dv.getUint16(p + 28, true);
    const extraLen = dv.getUint16(p + 30, true);
    const commentLen = dv.getUint16(p + 32, true);
    const name = utf8.decode(b.subarray(p + 46, p + 46 + nameLen));
    entries.set(name, {
      method: dv.getUint16(p + 10, true),
      size: dv.getUint32(p + 20, true),
      full: dv.getUint32(p + 24, true),
      local: dv.getUint32(p + 42, true),
    });
    p += 46 + nameLen + extraLen + commentLen;
  }
  const find = path => entries.get(String(path).replace(/^\//, ''));
  return {
    names: [...entries.keys()],
    has: path => !!find(path),
    async text(path) {
      const e = find(path);
      if (!e) return null;
      if (e.local + 30 > b.length) throw new Error('bad zip entry');
      const start = e.local + 30 + dv.getUint16(e.local + 26, true) + dv.getUint16(e.local + 28, true);
      if (start + e.size > b.length) throw new Error('bad zip entry');
      // the stated size may lie (the decoder's own limit is the real guard), but an honest big one costs no unpacking
      if (e.full > MAX_PART || e.size > MAX_PART) throw new PartTooBig();
      const raw = b.subarray(start, start + e.size);
      const out = e.method === 0 ? raw : await inflate(raw, MAX_PART);
      if (out.length > MAX_PART) throw new PartTooBig();
      return utf8.decode(out);
    },
  };
}
