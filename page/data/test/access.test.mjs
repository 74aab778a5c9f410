import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JE } from '../../engine/index.js';
import { state } from '../state.js';
import { setStore } from '../store.js';
import { access, accessCode, canWrite, myRole, isMain, wantOf, uaLabel, pinHash, screenLabels, heartbeat, wantPending } from '../access.js';

test('access code: four digits from the device id', () => {
  assert.equal(accessCode(''), '1000');
  const ref = id => { let h = 0; for (const c of id) h = (h * 31 + c.charCodeAt(0)) % 2 ** 32; return String(1000 + (h % 9000)); };
  for (const id of ['a', 'dlq2x9k3mz1', 'd' + 'z'.repeat(40), 'дн']) {
    const c = accessCode(id);
    assert.equal(c, ref(id));
    assert.match(c, /^[1-9]\d{3}$/);
  }
});

test('requested screen from the fragment', () => {
  const cases = [['#turnir', 'full'], ['tatami-12', 'tatami-12'], ['#tablo-3', 'tablo-3'], ['uchtablo', 'uchtablo'],
    ['vesy', 'vesy'], ['info', 'info'], ['setki', null], ['tatami-', null], ['', null], ['glavsud', 'glavsud']];
  for (const [f, want] of cases) assert.equal(wantOf(f), want, f);
});

const settings = { ...JE.DEFAULT_SETTINGS(2026, 'zeved'), adminId: 'MAIN', diploma: { a: 1 }, matCrew: { 1: ['x'] } };

function world({ grant, want = '', mode = 'hall', local = false, adminId = 'MAIN' }) {
  setStore({ mode, info: { local } });
  state.settings = adminId ? { ...settings, adminId } : { ...settings, adminId: undefined };
  state.grants = grant ? { [access.id]: grant } : {};
  state.cats = { c1: { id: 'c1', matches: [], awarded: 0 } };
  access.want = want;
}

test('permission check by role', () => {
  const s2 = (over) => ({ ...settings, ...over });
  const W = (col, id, val = { x: 1 }) => [col, id, val];
  // [situation, write, allowed]
  const cases = [
    [{ adminId: '' }, W('grants', 'any'), true],
    [{ mode: 'local' }, W('grants', 'any'), true],
    [{ local: true }, W('grants', 'any'), true],
    [{}, W('devices', access.id), true],
    [{}, W('devices', 'other'), false],
    [{}, W('athletes', 'a1'), false],
    [{ grant: { role: 'full' } }, W('athletes', 'a1'), true],
    [{ grant: { role: 'full' } }, W('meta', 'settings', null), true],
    [{ grant: { role: 'full' } }, W('grants', 'x'), false],
    [{ grant: { role: 'full', revoked: true } }, W('athletes', 'a1'), false],
    [{ grant: { role: '' } }, W('athletes', 'a1'), false],
    [{ grant: { role: 'tatami-2' } }, W('tatami', 't2'), true],
    [{ grant: { role: 'tatami-2' } }, W('tatami', 't1'), false],
    [{ grant: { role: 'tatami-2' } }, W('cats', 'any', null), true],
    [{ grant: { role: 'tatami-2' } }, W('athletes', 'a'), false],
    [{ grant: { role: 'vesy' } }, W('athletes', 'a', null), true],
    [{ grant: { role: 'vesy' } }, W('cats', 'c1'), false],
    [{ grant: { role: 'tablo-1' } }, W('tatami', 't1'), false],
    // the page checks only the window's effective role: a scoreboard window of a device whose extra role is the remote
    [{ grant: { role: 'tablo-1', extra: ['tatami-1'] } }, W('tatami', 't1'), false],
    [{ grant: { role: 'tablo-1', extra: ['tatami-1'] }, want: 'tatami-1' }, W('tatami', 't1'), true],
    [{ grant: { role: 'glavsud' } }, W('meta', 'settings', s2({ matCrew: { 1: ['y'] } })), true],
    [{ grant: { role: 'glavsud' } }, W('meta', 'settings', s2({ matCrew: {}, tatami: 5 })), false],
    [{ grant: { role: 'glavsud' } }, W('meta', 'settings', null), false],
    [{ grant: { role: 'nagrada' } }, W('meta', 'settings', s2({ diploma: { b: 2 } })), true],
    [{ grant: { role: 'nagrada' } }, W('meta', 'settings', s2({ name: 'changed' })), false],
    [{ grant: { role: 'nagrada' } }, W('cats', 'c1', { id: 'c1', matches: [], awarded: 99 }), true],
    [{ grant: { role: 'nagrada' } }, W('cats', 'c1', { id: 'c1', matches: [1], awarded: 99 }), false],
    [{ grant: { role: 'nagrada' } }, W('cats', 'new', { id: 'new', awarded: 1 }), false],
    [{ grant: { role: 'info' } }, W('meta', 'settings', settings), false],
  ];
  for (const [sit, [col, id, val], want] of cases) {
    world(sit);
    assert.equal(canWrite(col, id, val), want, JSON.stringify([sit, col, id]));
  }
});

test('effective role and pending request of a window', () => {
  const cases = [
    // [grant, want, role, pending]
    [{ role: 'tatami-1' }, '', 'tatami-1', false],
    [{ role: 'tatami-1' }, 'tablo-1', 'tablo-1', false],
    [{ role: 'tatami-1' }, 'tatami-2', 'tatami-1', true],
    [{ role: 'tatami-1', extra: ['tatami-2', 5, ''] }, 'tatami-2', 'tatami-2', false],
    [{ role: 'full', revoked: true }, 'full', '', false],
    [null, 'uchtablo', '', false],
    // the secretary's tabs hold every screen: an address left by moving between them asks for nothing
    [{ role: 'full' }, 'tatami-1', 'full', false],
    [{ role: 'full' }, 'vesy', 'full', false],
    [{ role: 'glavsud' }, 'tatami-1', 'glavsud', true],
  ];
  for (const [grant, want, role, pend] of cases) {
    world({ grant, want });
    assert.equal(myRole(), role, JSON.stringify([grant, want]));
    assert.equal(wantPending(), pend, JSON.stringify([grant, want]));
  }
  world({ adminId: access.id });
  assert.equal(isMain(), true);
  assert.equal(myRole(), 'admin');
});

test('heartbeat: only with a shared store, never by an anonymous participants board', () => {
  const writes = [];
  const fake = mode => ({ mode, info: {}, set: (c, i, v) => writes.push([c, i, v]) });
  state.settings = settings; state.grants = {};
  const win = { navigator: { userAgent: 'Mozilla/5.0 (Linux; Android 13; SM-A5) Chrome/120.0 Mobile Safari/537.36' }, innerWidth: 390, innerHeight: 844 };
  setStore(fake('local'));
  assert.equal(heartbeat('turnir', win), false);
  setStore(fake('hall'));
  access.want = 'uchtablo';
  assert.equal(heartbeat('uchtablo', win), false);
  access.want = 'tatami-2';
  const before = access.beat;
  assert.equal(heartbeat('tatami-2', win), true);
  assert.deepEqual(writes.at(-1), ['devices', access.id, { label: 'Android-телефон, Chrome', beat: before + 1, want: 'tatami-2', route: 'tatami-2', w: '390×844' }]);
  // a secretary's window on the remote tab asks the main computer for nothing
  state.grants = { [access.id]: { role: 'full' } };
  assert.equal(heartbeat('tatami-2', win), true);
  assert.equal(writes.at(-1)[2].want, '');
  // a read-only user of a shared database writes no heartbeat
  const n = writes.length;
  setStore({ ...fake('db'), readonly: true });
  assert.equal(heartbeat('turnir', win), false);
  assert.equal(writes.length, n);
});

test('device labels from the user agent', () => {
  const cases = [
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Version/17.0 Mobile/15E148 Safari/604.1', 'iPad, Safari'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) CriOS/120 Mobile Safari/604.1', 'iPhone, Safari'],
    ['Mozilla/5.0 (Linux; Android 12; Tab) Chrome/120 Safari/537.36', 'Android-планшет, Chrome'],
    ['Mozilla/5.0 (Linux; Tizen 6.0) AppleWebKit/537.36 SamsungBrowser/4.0 TV Safari/537.36', 'Телевизор, Safari'],
    ['Mozilla/5.0 (Linux; NetCast; U) webos 5 Chrome/79', 'Телевизор, Chrome'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64) Chrome/120 YaBrowser/24.1 Safari/537.36', 'Windows, Яндекс Браузер'],
    ['Mozilla/5.0 (Windows NT 10.0) Chrome/120 Safari/537.36 Edg/120', 'Windows, Edge'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0; rv:121.0) Gecko/20100101 Firefox/121.0', 'Mac, Firefox'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Linux'],
    ['', 'Устройство'],
  ];
  for (const [ua, label] of cases) assert.equal(uaLabel(ua), label, ua);
  // an iPad calls itself a Mac; its touch screen tells it apart
  const ipad = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15';
  assert.equal(uaLabel(ipad, 5), 'iPad, Safari');
  assert.equal(uaLabel(ipad, 0), 'Mac, Safari');
});

test('PIN hash: 32-bit FNV-1a in base 36, the same for the same PIN', () => {
  const h = pinHash('1234');
  assert.equal(h, pinHash('1234'));
  assert.notEqual(h, pinHash('1235'));
  assert.match(h, /^[0-9a-z]{1,7}$/);
  assert.ok(parseInt(h, 36) < 2 ** 32);
});

test('screen labels follow the sport and the number of mats', () => {
  state.settings = { ...settings, tatami: 2, tatamiSet: true };
  assert.deepEqual(screenLabels().map(x => x[1]).slice(-4), ['Пульт ковра 1', 'Табло ковра 1', 'Пульт ковра 2', 'Табло ковра 2']);
  state.settings = { ...JE.DEFAULT_SETTINGS(2026, 'judo'), tatami: 1, tatamiSet: true };
  assert.deepEqual(screenLabels().slice(-2), [['tatami-1', 'Пульт татами 1'], ['tablo-1', 'Табло татами 1']]);
});
