import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveWarning } from '../shell/status.js';

test('save strip: the reason in words, advice on the main computer only, nothing without the flag or off the hall server', () => {
  const hall = reason => ({ mode: 'hall', saveError: reason ? { reason } : null });
  for (const [reason, words, advice] of [
    ['nospace', 'на диске компьютера-сервера нет места', /^Освободите место на диске компьютера-сервера/],
    ['readonly', 'нет права записи в папку программы', /^Разрешите запись в папку программы/],
    ['other', 'ошибка записи на диск компьютера-сервера', /^Проверьте диск компьютера-сервера/],
  ]) {
    const text = 'Сервер зала не может сохранить данные: ' + words + '.';
    assert.deepEqual(saveWarning(hall(reason), false), { text, advice: '' });
    const main = saveWarning(hall(reason), true);
    assert.equal(main.text, text);
    assert.match(main.advice, advice);
    assert.match(main.advice, /скачайте копию турнира\.$/);
  }
  for (const s of [hall(null), null, { mode: 'local', saveError: { reason: 'nospace' } }, { mode: 'db', saveError: { reason: 'nospace' } }]) {
    assert.equal(saveWarning(s, true), null);
  }
});
