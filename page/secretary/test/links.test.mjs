import { test } from 'node:test';
import assert from 'node:assert/strict';
import qrcode from 'qrcode-generator';
import {
  chosenAddr, screenLink, baseAddress, screenCards, fileSafe, qrSvg, qrMatrix, utf8Bytes,
  noteBeats, lineState, deviceRows, roleGrant, allowGrant, extraDelGrant, offGrant, nameGrant, ONLINE_MS,
} from '../links.js';
import { accessCode } from '../../data/access.js';

const hall = (over = {}) => ({ mode: 'hall', info: { port: 8081, sport: 8444, addrs: ['192.168.1.5', '10.0.0.7'] }, addr: '', ...over });

test('links of the screens by store, chosen address and secure port', () => {
  const cases = [
    ['first address', hall(), 'info', 'http://192.168.1.5:8081/#info'],
    ['stored choice', hall({ addr: '10.0.0.7' }), 'tablo-1', 'http://10.0.0.7:8081/#tablo-1'],
    ['stored choice no longer reported', hall({ addr: '10.9.9.9' }), 'vesy', 'http://192.168.1.5:8081/#vesy'],
    ['mat remote on the secure port', hall({ addr: '10.0.0.7' }), 'tatami-2', 'https://10.0.0.7:8444/#tatami-2'],
    ['no secure port', hall({ info: { port: 8081, sport: null, addrs: ['192.168.1.5'] } }), 'tatami-2', 'http://192.168.1.5:8081/#tatami-2'],
    ['scoreboard stays plain', hall(), 'tablo-2', 'http://192.168.1.5:8081/#tablo-2'],
    ['server without a network', hall({ info: { port: 8081, sport: 8444, addrs: [] } }), 'tatami-1', ''],
    ['shared database', { mode: 'db', published: 'https://host.example/app#x' }, 'tatami-1', 'https://host.example/app#tatami-1'],
    ['shared database, no published address', { mode: 'db', published: '' }, 'info', ''],
    ['local store', { mode: 'local', info: null }, 'info', ''],
  ];
  for (const [name, ctx, key, want] of cases) assert.equal(screenLink(key, ctx), want, name);
  assert.equal(chosenAddr(null, 'x'), '');
  assert.equal(baseAddress(hall()), 'http://192.168.1.5:8081/');
});

test('screen cards in order, with the words of the sport', () => {
  const rb = { mats: 'ковры', matGen: 'ковра', matsLoc: 'коврах', remote: 'Пульт ковра' };
  const keys = screenCards(2, rb).map(c => c.key);
  assert.deepEqual(keys, ['turnir', 'nagrada', 'glavsud', 'vesy', 'tatami-1', 'tablo-1', 'tatami-2', 'tablo-2', 'uchtablo', 'info']);
  const c = screenCards(1, { mats: 'татами', matGen: 'татами', matsLoc: 'татами', remote: 'Пульт татами' });
  assert.equal(c.find(x => x.key === 'tablo-1').title, 'Табло татами 1');
  assert.equal(c.find(x => x.key === 'glavsud').desc, 'Все татами сразу: текущие схватки, судьи, записки, протоколы и итоги');
  assert.equal(c.find(x => x.key === 'info').desc, 'Общий экран зала: схватки на всех татами и результаты');
});

test('file-safe titles', () => {
  assert.equal(fileSafe('Пульт ковра 2'), 'Пульт_ковра_2');
  assert.equal(fileSafe('a\\b/c:d*e?f"g<h>i|j'), 'abcdefghij');
  assert.equal(fileSafe('  Табло \t  ковра\n1 '), 'Табло_ковра_1');
  assert.equal(fileSafe('Ж'.repeat(60)), 'Ж'.repeat(40));
});

test('QR code: level M, byte mode, UTF-8, square SVG with a quiet zone of four', () => {
  assert.equal(utf8Bytes('Ё'), '\xd0\x81');
  const link = 'http://192.168.1.5:8081/#tatami-1';
  const { n } = qrMatrix(link, qrcode);
  assert.equal(n, 29);                         // version 3: the smallest that holds 33 bytes at level M
  const svg = String(qrSvg(link, 168, qrcode));
  assert.match(svg, new RegExp(`viewBox="0 0 ${n + 8} ${n + 8}" width="168" height="168" role="img" aria-label="QR-код"`));
  assert.match(svg, /<rect width="37" height="37" fill="#fff"\/>/);
  // the finder pattern's corner module sits at (4, 4)
  assert.match(svg, /d="M4 4h1v1h-1z/);
});

test('device table: on line by observed heartbeats, order, requests', () => {
  const labels = [['full', 'Секретарь (все разделы)'], ['vesy', 'Взвешивание — пульт'], ['info', 'Инфотабло'],
    ['tatami-1', 'Пульт ковра 1'], ['tablo-1', 'Табло ковра 1'], ['tatami-2', 'Пульт ковра 2'], ['tablo-2', 'Табло ковра 2']];
  const devices = {
    me: { beat: 1 },
    waitA: { label: 'iPhone, Safari', beat: 3, want: 'tatami-2' },
    beyond: { beat: 1, want: 'tatami-5' },
    granted: { label: 'Windows, Chrome', beat: 7, want: 'vesy' },
    display: { beat: 2, want: 'tablo-2' },
    off: { beat: 4, want: 'tatami-1' },
    gone: { beat: 1, want: '' },
  };
  const grants = {
    granted: { role: 'tatami-1', extra: ['info'], revoked: false },
    display: { role: 'tatami-2', revoked: false },
    off: { role: '', revoked: true },
    gone: { role: 'tablo-1', revoked: false },
  };
  const seen = noteBeats({ gone: { beat: 1 } }, {}, 0);   // this window has been watching since 0
  const now = 100000;
  noteBeats(devices, seen, now);
  assert.equal(seen.gone.at, 0, 'an unchanged beat keeps its time');
  assert.equal(seen.waitA.at, now);
  const rows = deviceRows(devices, grants, 'me', seen, now, labels);
  const by = Object.fromEntries(rows.map(r => [r.id, r]));
  assert.ok(!by.me, 'own device left out');
  assert.equal(by.gone.online, false);
  assert.deepEqual(by.waitA.ask, { role: 'tatami-2', label: 'Пульт ковра 2', more: false });
  assert.equal(by.waitA.state, 'wait');
  assert.equal(by.beyond.ask, null, 'a mat beyond the tournament is not offered');
  assert.deepEqual(by.granted.ask, { role: 'vesy', label: 'Взвешивание — пульт', more: true });
  assert.deepEqual(by.granted.extra, ['info']);
  assert.equal(by.display.ask, null, 'a display screen needs no grant of its own');
  assert.equal(by.off.state, 'off');
  assert.deepEqual(by.off.ask, { role: 'tatami-1', label: 'Пульт ковра 1', more: false });
  assert.equal(by.waitA.label, 'iPhone, Safari');
  assert.equal(by.beyond.label, 'Устройство');
  // on line first, then with a grant document, then by access code
  const key = r => [r.online ? 0 : 1, r.grant ? 0 : 1, r.code];
  const sorted = [...rows].sort((x, y) => (key(x) < key(y) ? -1 : 1));
  assert.deepEqual(rows.map(r => r.id), sorted.map(r => r.id));
  assert.equal(rows[rows.length - 1].id, 'gone');
  assert.equal(by.waitA.code, accessCode('waitA'));
  // 50 s later without a new beat every device is off line
  const later = deviceRows(devices, grants, 'me', seen, now + ONLINE_MS, labels);
  assert.ok(later.every(r => !r.online));
});

test('grant documents of the device table', () => {
  const old = { role: 'tatami-1', extra: ['vesy', 'info'], revoked: false, at: 1 };
  const cases = [
    ['screen chosen', roleGrant(old, 'vesy', 9), { role: 'vesy', extra: ['info'], revoked: false, at: 9 }],
    ['no access', roleGrant(old, '', 9), { role: '', revoked: true, at: 9 }],
    ['extra window allowed', allowGrant(old, 'full', 9), { role: 'tatami-1', extra: ['vesy', 'info', 'full'], revoked: false, at: 9 }],
    ['allowed again: no repeat', allowGrant(old, 'vesy', 9), { role: 'tatami-1', extra: ['vesy', 'info'], revoked: false, at: 9 }],
    ['first screen', allowGrant(null, 'tatami-2', 9), { role: 'tatami-2', revoked: false, at: 9 }],
    ['revoked device allowed', allowGrant({ role: '', revoked: true }, 'info', 9), { role: 'info', revoked: false, at: 9 }],
    ['extra removed', extraDelGrant(old, 'vesy', 9), { role: 'tatami-1', extra: ['info'], revoked: false, at: 9 }],
    ['switched off', offGrant(old, 9), { role: '', revoked: true, at: 9 }],
    // the name given on the device tab goes with every change of the grant
    ['named', nameGrant(old, '  ТВ у ковра 1 ', 9), { ...old, name: 'ТВ у ковра 1', at: 9 }],
    ['named without a grant: no access', nameGrant(null, 'Планшет взвешивания', 9), { role: '', revoked: false, name: 'Планшет взвешивания', at: 9 }],
    ['name taken away', nameGrant({ ...old, name: 'x' }, ' ', 9), { ...old, at: 9 }],
    ['named, screen chosen', roleGrant({ ...old, name: 'ТВ' }, 'info', 9), { role: 'info', extra: ['vesy'], revoked: false, at: 9, name: 'ТВ' }],
    ['named, no access', roleGrant({ ...old, name: 'ТВ' }, '', 9), { role: '', revoked: true, at: 9, name: 'ТВ' }],
    ['named, first screen', allowGrant({ role: '', revoked: false, name: 'ТВ' }, 'info', 9), { role: 'info', revoked: false, at: 9, name: 'ТВ' }],
    ['named, switched off', offGrant({ ...old, name: 'ТВ' }, 9), { role: '', revoked: true, at: 9, name: 'ТВ' }],
  ];
  for (const [name, got, want] of cases) assert.deepEqual(got, want, name);
});

test('device line after this window starts: a beat found in the documents is only being checked until it changes', () => {
  const seen = {};
  const t0 = 1_000_000;
  noteBeats({ old: { beat: 7 }, alive: { beat: 3 } }, seen, t0);
  assert.equal(lineState(seen, 'old', t0 + 1000), 'check', 'a beat found at start proves nothing');
  noteBeats({ old: { beat: 7 }, alive: { beat: 4 }, fresh: { beat: 1 } }, seen, t0 + 20000);
  assert.equal(lineState(seen, 'alive', t0 + 20000), 'on', 'its beat changed');
  assert.equal(lineState(seen, 'fresh', t0 + 20000), 'on', 'a device that arrives later has just spoken');
  assert.equal(lineState(seen, 'old', t0 + 49000), 'check');
  assert.equal(lineState(seen, 'old', t0 + ONLINE_MS), 'off', 'no change for 50 s: off line');
  assert.equal(lineState(seen, 'alive', t0 + 20000 + ONLINE_MS), 'off');
  assert.equal(lineState(seen, 'nobody', t0), 'off');
});
