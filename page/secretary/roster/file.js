// A chosen list file (athletes or judges) -> spreadsheet rows. The kind is
// taken from the bytes, not the name: a sheet saved as .ods and picked through
// «все файлы», or a CSV named .txt, reads all the same; a file that is no table
// at all (a photo, a document) gets a message naming the formats that work.
import { openZip, PartTooBig, MAX_PART } from './zip.js';
import { readXlsx } from './xlsx.js';
import { readOds } from './ods.js';
import { decodeText } from './text.js';
import { parseCsv } from './csv.js';

// An error whose message is meant for the secretary as it stands.
export class ListFileError extends Error {}

const OLD_XLS = 'Старый формат .xls не читается. Сохраните таблицу как .xlsx и загрузите снова.';
const notTable = name => 'Файл ' + name + ' — не таблица и не текст. Подходят таблицы .xlsx (Excel) и .ods ' +
  '(OpenDocument), а также текст .csv или .txt.';

const startsWith = (b, sig) => sig.every((x, i) => b[i] === x);
const ZIP = [0x50, 0x4b, 0x03, 0x04];
const OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];  // the old binary .xls (and .doc)

// Text has no NUL bytes and hardly any control characters; pictures, PDFs and
// other binary files have plenty of both within their first kilobytes.
function binary(b) {
  if (b[0] === 0xff && b[1] === 0xfe) return false;  // UTF-16 text with its byte-order mark
  if (b[0] === 0xfe && b[1] === 0xff) return false;
  const n = Math.min(b.length, 65536);
  let ctl = 0;
  for (let i = 0; i < n; i++) {
    const x = b[i];
    if (x === 0) return true;
    if (x < 0x20 && x !== 9 && x !== 10 && x !== 13 && x !== 12) ctl++;
  }
  return ctl > n / 100;
}

// name: the file's name; bytes: its content. Resolves to { rows, date1904 };
// throws ListFileError for a file of a kind no list comes in, and any other
// error for a spreadsheet that cannot be read.
export async function readListFile(name, bytes, opts = {}) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const ext = String(name).split('.').pop().toLowerCase();
  if (ext === 'xls' || startsWith(b, OLE)) throw new ListFileError(OLD_XLS);
  if (startsWith(b, ZIP)) {
    const zip = openZip(b);
    if (zip.has('xl/workbook.xml')) return readXlsx(b, opts);
    if (zip.has('content.xml')) return readOds(b, opts);
    throw new ListFileError(notTable(name));
  }
  if (ext === 'xlsx' || ext === 'ods') throw new Error('not zip');
  if (binary(b)) throw new ListFileError(notTable(name));
  return { rows: parseCsv(decodeText(b)), date1904: false };
}

// The toast for a file that could not be read.
export function fileErrorText(name, err) {
  if (err instanceof ListFileError) return err.message;
  if (err instanceof PartTooBig) {
    return 'Файл ' + name + ' не загружен: внутри него больше ' + (MAX_PART >> 20) + ' МБ данных — это не список ' +
      'участников или файл повреждён. Откройте его в Excel, оставьте на листе только список и сохраните как .xlsx.';
  }
  return 'Не удалось прочитать файл ' + name + '. Сохраните таблицу как .xlsx и загрузите снова.';
}
