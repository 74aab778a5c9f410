// Reads the first sheet of an OpenDocument spreadsheet (.ods, the own format
// of the free office suites) into rows of cell texts, the same shape the XLSX
// reader gives. Typed cells give their stored value, not the text shown: a
// date becomes DD.MM.YYYY, a number its plain value («46.5», not «46,5»).
import { openZip, inflateRaw } from './zip.js';
import { all, kids, partReader } from './xml.js';

const TABLE = 'urn:oasis:names:tc:opendocument:xmlns:table:1.0';
const OFFICE = 'urn:oasis:names:tc:opendocument:xmlns:office:1.0';
const TEXT = 'urn:oasis:names:tc:opendocument:xmlns:text:1.0';

// A sheet ends in runs of empty rows and cells repeated to the sheet's edge
// (a million rows, a thousand columns): empty runs are kept only between
// filled cells, and a repeated filled cell or row is copied at most this often.
const MAX_REPEAT = 10000;

const repeat = (node, attr) => {
  const n = parseInt(node.getAttributeNS(TABLE, attr), 10);
  return n > 1 ? Math.min(n, MAX_REPEAT) : 1;
};

// Text of a paragraph with its space, tab and line-break elements.
function paraText(node) {
  let s = '';
  for (const c of Array.from(node.childNodes)) {
    if (c.nodeType === 3 || c.nodeType === 4) s += c.nodeValue;
    else if (c.nodeType !== 1 || c.namespaceURI === OFFICE) continue;  // annotations are no content
    else if (c.localName === 's') s += ' '.repeat(Math.max(1, parseInt(c.getAttributeNS(TEXT, 'c'), 10) || 1));
    else if (c.localName === 'tab') s += '\t';
    else if (c.localName === 'line-break') s += '\n';
    else s += paraText(c);
  }
  return s;
}

function cellValue(c) {
  if (c.localName === 'covered-table-cell') return '';  // inside a merged range: shown by its first cell
  const type = c.getAttributeNS(OFFICE, 'value-type');
  if (type === 'date') {
    const m = /^(-?\d{4,})-(\d{2})-(\d{2})/.exec(c.getAttributeNS(OFFICE, 'date-value') || '');
    if (m) return m[3] + '.' + m[2] + '.' + m[1];
  } else if (type === 'float' || type === 'percentage' || type === 'currency') {
    const v = c.getAttributeNS(OFFICE, 'value');
    if (v) return v;
  } else if (type === 'boolean') {
    const v = c.getAttributeNS(OFFICE, 'boolean-value');
    if (v) return v;
  }
  return kids(c, 'p').map(paraText).join('\n');
}

function rowCells(row) {
  const cells = [];
  let gap = 0;
  for (const c of Array.from(row.childNodes)) {
    if (c.nodeType !== 1 || (c.localName !== 'table-cell' && c.localName !== 'covered-table-cell')) continue;
    const n = repeat(c, 'number-columns-repeated');
    const v = cellValue(c);
    if (v === '') { gap += n; continue; }
    for (; gap > 0; gap--) cells.push('');
    for (let i = 0; i < n; i++) cells.push(v);
  }
  return cells;
}

// opts: parseXml(text) -> Document, inflate(bytes) -> Promise<bytes>, as for
// the XLSX reader. Dates come as text, so there is no 1904 flag to honour.
export async function readOds(data, opts = {}) {
  const xml = partReader(openZip(data, opts.inflate || inflateRaw), opts.parseXml);
  const doc = await xml('content.xml', true);
  const sheet = all(doc, 'table').find(t => t.namespaceURI === TABLE);
  if (!sheet) throw new Error('no sheet');
  const rows = [];
  let gap = 0;
  for (const row of all(sheet, 'table-row')) {
    if (row.namespaceURI !== TABLE) continue;
    const n = repeat(row, 'number-rows-repeated');
    const cells = rowCells(row);
    if (!cells.length) { gap += n; continue; }
    for (; gap > 0; gap--) rows.push([]);
    for (let i = 0; i < n; i++) rows.push(cells.slice());
  }
  return { rows, date1904: false };
}
