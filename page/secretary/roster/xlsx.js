// Reads the first sheet of an XLSX workbook into rows of cell texts, with the
// workbook's 1904 date flag. Dates stay day numbers here; the column detection
// turns them into dates where a birth date is expected.
import { openZip, inflateRaw } from './zip.js';
import { all, kids, partReader } from './xml.js';

const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

// All <t> texts of a string item or inline string, without phonetic guides.
function runsText(node) {
  let s = '';
  for (const t of all(node, 't')) {
    let up = t.parentNode, phonetic = false;
    while (up && up !== node) { if (up.localName === 'rPh') { phonetic = true; break; } up = up.parentNode; }
    if (!phonetic) s += t.textContent;
  }
  return s;
}

// "AB12" -> 27; no letters -> -1
export function colIndex(ref) {
  const m = /^[A-Za-z]+/.exec(ref || '');
  if (!m) return -1;
  let n = 0;
  for (const ch of m[0].toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

function relId(sheet) {
  const v = sheet.getAttributeNS(REL_NS, 'id');
  if (v) return v;
  // strict workbooks use another relationships namespace
  for (const a of Array.from(sheet.attributes)) {
    if (a.localName === 'id' && /relationships$/.test(a.namespaceURI || '')) return a.value;
  }
  return '';
}

// opts: parseXml(text) -> Document (default: the browser's DOMParser),
//       inflate(bytes) -> Promise<bytes> (default: raw-deflate stream decoder)
export async function readXlsx(data, opts = {}) {
  const xml = partReader(openZip(data, opts.inflate || inflateRaw), opts.parseXml);

  const wb = await xml('xl/workbook.xml', true);
  const sheet = all(wb, 'sheet')[0];
  if (!sheet) throw new Error('no sheet');
  const rid = relId(sheet);
  const rels = await xml('xl/_rels/workbook.xml.rels', true);
  const rel = all(rels, 'Relationship').find(r => r.getAttribute('Id') === rid);
  if (!rel) throw new Error('no sheet relationship');
  const target = rel.getAttribute('Target') || '';
  const sheetPath = target.startsWith('/') ? target : 'xl/' + target;

  const pr = all(wb, 'workbookPr')[0];
  const d1904 = pr ? pr.getAttribute('date1904') : '';
  const date1904 = d1904 === '1' || d1904 === 'true';

  const sstDoc = await xml('xl/sharedStrings.xml', false);
  const shared = sstDoc ? all(sstDoc, 'si').map(runsText) : [];

  const ws = await xml(sheetPath, true);
  const rows = [];
  for (const row of all(ws, 'row')) {
    const cells = [];
    let next = 0;
    for (const c of kids(row, 'c')) {
      let col = colIndex(c.getAttribute('r'));
      if (col < 0) col = next;
      next = col + 1;
      const type = c.getAttribute('t');
      const v = kids(c, 'v')[0];
      let value;
      if (type === 's') value = v ? (shared[parseInt(v.textContent, 10)] ?? '') : '';
      else if (type === 'inlineStr') value = kids(c, 'is').map(runsText).join('');
      else value = v ? v.textContent : '';
      while (cells.length < col) cells.push('');
      cells[col] = value;
    }
    rows.push(cells);
  }
  return { rows, date1904 };
}
