// The hall kit: one zip with the standalone page, the hall server files, the
// roster template and, on request, the running tournament as the server's
// data file, so that a tournament begun in a bare browser moves onto a hall
// server without retyping. The device connection tab places cards.hallkit.
import { html } from './html.js';
import { state, clone } from '../data/state.js';
import { store } from '../data/store.js';
import { hallKit, hallFiles, hallFile, BINARY } from '../data/hallfiles.js';
import { toast, saveFile } from './shell.js';
import { standalonePage, hasStandalone } from './kit/standalone.js';
import { zip } from './kit/zip.js';

const TEMPLATE = 'shablon-zayavki.xlsx';
const EXEC = /\.(bat|command)$/;

export const kitName = (kit = hallKit()) => (kit && kit.dir ? kit.dir : 'livarta-sambo-set-zala') + '.zip';

// The hall server's data file of the running tournament. The main computer
// and its PIN stay behind: the server's own computer becomes the main one.
export function hallData(st = state) {
  const settings = clone(st.settings);
  delete settings.adminId;
  delete settings.adminPin;
  return {
    meta: { settings }, athletes: st.athletes, cats: st.cats, tatami: st.tatami,
    devices: {}, grants: {}, archive: {},
  };
}

// The entries of the kit, in the order the archive lists them.
export function kitEntries(kit, page, { template = null, data = null } = {}) {
  const dir = kit.dir + '/';
  const names = Object.keys(kit.files).filter(n => !BINARY.test(n)).sort();
  const out = names.map(n => ({ name: dir + n, data: kit.files[n], exec: EXEC.test(n) }));
  out.push({ name: dir + 'index.html', data: page });
  if (template) out.push({ name: dir + TEMPLATE, data: template });
  if (data) out.push({ name: dir + 'turnir-data.json', data: JSON.stringify(data) });
  out.push({ name: dir + 'arhiv/', dir: true });
  return out;
}

// The archive's bytes, or null when this page cannot rebuild itself.
export async function buildKit(withData, now = new Date()) {
  const kit = hallKit();
  const page = standalonePage();
  const files = kit && await hallFiles();
  if (!files || !page) return null;
  return zip(kitEntries({ ...kit, files }, page, {
    template: await hallFile(TEMPLATE),
    data: withData && state.settings ? hallData() : null,
  }), now);
}

// Shown while the page works without a hall server and can rebuild itself.
export function kitOffered() {
  const s = store();
  return hasStandalone() && !!hallKit() && !(s && s.mode === 'hall');
}

function kitBody() {
  const kit = hallKit();
  const hasAth = Object.keys(state.athletes).length > 0;
  return html`<p>Сеть зала связывает все устройства без интернета: один компьютер в зале работает сервером, пульты, табло и телевизоры подключаются к нему по Wi-Fi через обычный роутер.</p>
<label class="chk"><input type="checkbox" id="f_hallData" ${hasAth ? 'checked' : ''}> Перенести в сеть зала текущий турнир (участники, жеребьёвка, результаты)</label>
<div class="kit-dl"><button type="button" class="btn pri" data-act="hallDownload">Скачать сеть зала</button> <span class="muted">архив ${kitName(kit)}</span></div>
<ol class="kit-steps">
<li>Распакуйте архив на компьютере, который будет сервером (Windows: правая кнопка мыши → «Извлечь всё»).</li>
<li>Нужен Python 3 — бесплатно с сайта python.org. В Windows при установке отметьте «Add Python to PATH»; на Mac и Linux он обычно уже есть.</li>
<li>В Windows один раз запустите «razreshit-v-brandmauere.bat», затем «start.bat»; на Mac — «start.command» (если не открывается: правая кнопка → «Открыть»).</li>
<li>На этом компьютере откройте в браузере <b>http://localhost:${kit.port}</b> — он станет главным, в шапке появится «Сеть зала подключена».</li>
<li>QR-коды для всех экранов — на вкладке «Подключение устройств»; все устройства подключите к той же сети Wi-Fi.</li>
</ol>
<p class="muted small">Подробная инструкция — в файле README.txt внутри архива. История прошедших турниров остаётся в этом браузере: скачайте нужные турниры кнопкой «Скачать копию» во вкладке «История» и добавьте их в сети зала кнопкой «Выбрать файл копии (.json)» там же.</p>`;
}

// An open card in a bare browser; a collapsed section on a shared database,
// where the devices already have a way to meet.
function hallkitCard() {
  if (!kitOffered()) return '';
  if (store() && store().mode === 'db') {
    return html`<details class="card hallkit"><summary><h2>Работа без интернета: установить сеть зала</h2></summary>${kitBody()}</details>`;
  }
  return html`<section class="card hallkit"><h2>Установить сеть зала</h2>${kitBody()}</section>`;
}

export const cards = { hallkit: hallkitCard };

export const click = {
  async hallDownload() {
    const box = document.getElementById('f_hallData');
    let bytes = null;
    try { bytes = await buildKit(!!(box && box.checked)); } catch { bytes = null; }
    if (!bytes) { toast('Не удалось собрать архив сети зала'); return false; }
    return saveFile(kitName(), new Blob([bytes], { type: 'application/zip' }));
  },
};
