// Saving a file: through the host's downloads service when the page runs in
// one, else as a browser download.
import { toast } from './dialogs.js';
import { hostOf } from '../../data/store.js';

const MIME = { json: 'application/json', html: 'text/html;charset=utf-8', csv: 'text/csv;charset=utf-8', txt: 'text/plain;charset=utf-8', png: 'image/png', zip: 'application/zip', xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', svg: 'image/svg+xml' };

export async function saveFile(name, content) {
  const host = hostOf(window);
  if (host) {
    try {
      const dl = await host.use('downloads');
      await dl.save({ filename: name, data: content });
      return true;
    } catch (e) {
      const code = e && e.code;
      if (code === 'declined') return false;
      if (code === 'rate_limited') { toast('Подтвердите или закройте предыдущее сохранение'); return false; }
    }
  }
  try {
    const ext = (/\.([a-z0-9]+)$/i.exec(name) || [])[1] || '';
    const blob = content instanceof Blob ? content : new Blob([content], { type: MIME[ext.toLowerCase()] || 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    toast('Файл ' + name + ' сохранён');
    return true;
  } catch {
    toast('Браузер запретил сохранение файла');
    return false;
  }
}
