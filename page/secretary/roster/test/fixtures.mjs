// Small in-memory workbooks for the reader tests: a plain zip writer (stored or
// deflated entries, optional streamed-size local headers) and an XLSX builder
// whose parts can be varied one at a time.
import { deflateRawSync, crc32 } from 'node:zlib';
import { DOMParser } from '@xmldom/xmldom';

// xmldom reports malformed XML by throwing, as the reader expects; keep it off the console
const quiet = { onError(level, msg) { if (level !== 'warning') throw new Error(msg); } };
export const parseXml = text => new DOMParser(quiet).parseFromString(text, 'text/xml');

// entries: [{ name, data, method = 8, claim }] (claim: the unpacked size the
// central header states, the real one by default); streamed: local headers carry zero sizes
export function makeZip(entries, { streamed = false, comment = '' } = {}) {
  const locals = [], centrals = [];
  let offset = 0;
  for (const e of entries) {
    const raw = Buffer.from(e.data);
    const method = e.method ?? 8;
    const body = method === 8 ? deflateRawSync(raw) : raw;
    const name = Buffer.from(e.name, 'utf8');
    const crc = crc32(raw);
    const lh = Buffer.alloc(30);
    lh.writeUInt32LE(0x04034b50, 0); lh.writeUInt16LE(20, 4); lh.writeUInt16LE(streamed ? 8 : 0, 6);
    lh.writeUInt16LE(method, 8); lh.writeUInt32LE(streamed ? 0 : crc, 14);
    lh.writeUInt32LE(streamed ? 0 : body.length, 18); lh.writeUInt32LE(streamed ? 0 : raw.length, 22);
    lh.writeUInt16LE(name.length, 26); lh.writeUInt16LE(0, 28);
    const extra = Buffer.from([0xca, 0xfe, 0, 0]); // an extra field in the central header only
    const ch = Buffer.alloc(46);
    ch.writeUInt32LE(0x02014b50, 0); ch.writeUInt16LE(20, 4); ch.writeUInt16LE(20, 6);
    ch.writeUInt16LE(method, 10); ch.writeUInt32LE(crc, 16);
    ch.writeUInt32LE(body.length, 20); ch.writeUInt32LE(e.claim ?? raw.length, 24);
    ch.writeUInt16LE(name.length, 28); ch.writeUInt16LE(extra.length, 30); ch.writeUInt32LE(offset, 42);
    locals.push(lh, name, body);
    centrals.push(ch, name, extra);
    offset += lh.length + name.length + body.length;
  }
  const cen = Buffer.concat(centrals);
  const com = Buffer.from(comment, 'utf8');
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cen.length, 12); end.writeUInt32LE(offset, 16); end.writeUInt16LE(com.length, 20);
  return new Uint8Array(Buffer.concat([...locals, cen, end, com]));
}

const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const RELS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

// parts overrides: workbook, rels, shared (null = no sharedStrings part), sheet;
// sheetRows: the <sheetData> content; sheetPath: where the sheet part lives
export function makeXlsx({ sheetRows = '', shared = [], date1904 = false, target = 'worksheets/sheet1.xml',
  sheetPath = 'xl/worksheets/sheet1.xml', workbook, rels } = {}) {
  const sheets = `<sheet name="Заявка" sheetId="1" r:id="rId7"/><sheet name="Другой" sheetId="2" r:id="rId8"/>`;
  const wb = workbook ?? `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="${MAIN}" xmlns:r="${RELS}">${date1904 ? '<workbookPr date1904="1"/>' : '<workbookPr/>'}<sheets>${sheets}</sheets></workbook>`;
  const rl = rels ?? `<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId8" Type="${RELS}/worksheet" Target="worksheets/other.xml"/>
<Relationship Id="rId7" Type="${RELS}/worksheet" Target="${target}"/></Relationships>`;
  const entries = [
    { name: 'xl/workbook.xml', data: wb },
    { name: 'xl/_rels/workbook.xml.rels', data: rl },
    { name: sheetPath.replace(/^\//, ''), data: `<worksheet xmlns="${MAIN}"><sheetData>${sheetRows}</sheetData></worksheet>` },
    { name: 'xl/worksheets/other.xml', data: `<worksheet xmlns="${MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>не тот лист</t></is></c></row></sheetData></worksheet>` },
  ];
  if (shared) {
    const si = shared.map(s => (s.startsWith('<') ? `<si>${s}</si>` : `<si><t>${s}</t></si>`)).join('');
    entries.push({ name: 'xl/sharedStrings.xml', data: `<sst xmlns="${MAIN}" count="${shared.length}">${si}</sst>` });
  }
  return makeZip(entries);
}

const ODS_NS = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" ' +
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" ' +
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"';

// An OpenDocument spreadsheet whose sheets hold the given table:table-row markup.
export function makeOds(...sheets) {
  const tables = sheets.map((rows, i) => `<table:table table:name="Лист${i + 1}">` +
    `<table:table-column table:number-columns-repeated="1024"/>${rows}</table:table>`).join('');
  return makeZip([
    { name: 'mimetype', data: 'application/vnd.oasis.opendocument.spreadsheet', method: 0 },
    { name: 'content.xml', data: `<?xml version="1.0" encoding="UTF-8"?><office:document-content ${ODS_NS} ` +
      `office:version="1.3"><office:body><office:spreadsheet>${tables}</office:spreadsheet></office:body></office:document-content>` },
  ]);
}
