// CSV/TSV parser for roster exports. The delimiter is chosen from the first
// non-blank line: tab, else ";", else ",".
export function csvDelimiter(text) {
  const first = text.split(/\r\n|\r|\n/).find(l => l.trim() !== '') || '';
  return first.includes('\t') ? '\t' : first.includes(';') ? ';' : ',';
}

export function parseCsv(text) {
  const d = csvDelimiter(text);
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') { field += '"'; i++; } else quoted = false;
      } else field += ch;
    } else if (ch === '"' && field === '') {
      quoted = true;
    } else if (ch === d) {
      row.push(field); field = '';
    } else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i++;
      row.push(field); rows.push(row);
      row = []; field = '';
    } else field += ch;
  }
  if (field !== '' || row.length) { row.push(field); rows.push(row); }
  return rows;
}
