// Roster text files come either as UTF-8 or, from older spreadsheet exports,
// as windows-1251. Strict UTF-8 first: windows-1251 Cyrillic is never valid
// UTF-8, so a failure there means the file is the older encoding. A file that
// starts with a UTF-16 byte-order mark ("Unicode text" of office suites) is
// read as UTF-16.
export function decodeText(data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const wide = bytes[0] === 0xff && bytes[1] === 0xfe ? 'utf-16le' : bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : '';
  let s;
  if (wide) s = new TextDecoder(wide).decode(bytes);
  else {
    try {
      s = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      s = new TextDecoder('windows-1251').decode(bytes);
    }
  }
  return s.charCodeAt(0) === 0xfeff ? s.slice(1) : s;
}
