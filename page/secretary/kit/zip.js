// A small zip writer for the hall kit: stored (uncompressed) entries, UTF-8
// names, Unix modes, so that unpacking on Linux or a Mac keeps the start
// scripts executable. Every number is little-endian.

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

// CRC-32 of the zip format (reflected 0xEDB88320, start and final xor 0xFFFFFFFF).
export function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// MS-DOS time and date of a local time (two seconds resolution).
export function dosTime(d) {
  return {
    time: d.getHours() * 2048 + d.getMinutes() * 32 + Math.floor(d.getSeconds() / 2),
    date: (d.getFullYear() - 1980) * 512 + (d.getMonth() + 1) * 32 + d.getDate(),
  };
}

const MODE_DIR = 0o40755, MODE_EXEC = 0o100755, MODE_FILE = 0o100644;
const UTF8_NAMES = 0x0800;

// entries: [{name, data (string or Uint8Array), dir, exec}] → the archive's bytes.
export function zip(entries, now = new Date()) {
  const enc = new TextEncoder();
  const { time, date } = dosTime(now);
  const items = entries.map(e => {
    const dir = !!e.dir;
    const name = enc.encode(dir && !e.name.endsWith('/') ? e.name + '/' : e.name);
    const data = dir ? new Uint8Array(0) : typeof e.data === 'string' ? enc.encode(e.data) : e.data;
    const mode = dir ? MODE_DIR : e.exec ? MODE_EXEC : MODE_FILE;
    return { name, data, crc: crc32(data), attr: (mode * 65536 + (dir ? 0x10 : 0)) >>> 0 };
  });
  let local = 0, central = 0;
  for (const it of items) { local += 30 + it.name.length + it.data.length; central += 46 + it.name.length; }
  const out = new Uint8Array(local + central + 22);
  const v = new DataView(out.buffer);
  let p = 0;
  const u16 = x => { v.setUint16(p, x, true); p += 2; };
  const u32 = x => { v.setUint32(p, x >>> 0, true); p += 4; };
  const put = b => { out.set(b, p); p += b.length; };
  for (const it of items) {
    it.offset = p;
    u32(0x04034B50); u16(20); u16(UTF8_NAMES); u16(0); u16(time); u16(date);
    u32(it.crc); u32(it.data.length); u32(it.data.length); u16(it.name.length); u16(0);
    put(it.name); put(it.data);
  }
  const cdStart = p;
  for (const it of items) {
    u32(0x02014B50); u16(0x0314); u16(20); u16(UTF8_NAMES); u16(0); u16(time); u16(date);
    u32(it.crc); u32(it.data.length); u32(it.data.length); u16(it.name.length); u16(0); u16(0);
    u16(0); u16(0); u32(it.attr); u32(it.offset);
    put(it.name);
  }
  const cdSize = p - cdStart;
  u32(0x06054B50); u16(0); u16(0); u16(items.length); u16(items.length);
  u32(cdSize); u32(cdStart); u16(0);
  return out;
}
