// Roster text files come either as UTF-8 or, from older spreadsheet exports,
// as windows-1251. Strict UTF-8 first: windows-1251 Cyrillic is never valid
// UTF-8, so a failure there means the file is the older encoding.
export function decodeText(data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  let s;
  try {
    s = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    s = new TextDecoder('windows-1251').decode(bytes);
  }
  return s.charCodeAt(0) === 0xfeff ? s.slice(1) : s;
}
