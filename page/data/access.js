// Device access in the page: the four-digit access code, the screen a window
// asks for, grants and roles, the permission check that stands in front of
// every write, the heartbeat and the main computer's PIN hash. Access control
// is in force only with a shared store and once a main computer is recorded.
import { state, eff, words } from './state.js';
import { store } from './store.js';
import { deviceIdentity } from './device.js';

const ident = deviceIdentity();

// Published for debugging as window.__judo.access.
export const access = {
  id: ident.id,
  key: ident.key,
  code: '',
  want: '',
  beat: 0,
  seen: {},
};

export function accessCode(id) {
  let h = 0;
  const s = String(id == null ? '' : id);
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) >>> 0;
  return String(1000 + (h % 9000));
}
access.code = accessCode(access.id);

// ---------------------------------------------------------------- screens

const SCREEN_RE = /^(tatami-\d+|tablo-\d+|info|turnir|vesy|glavsud|nagrada|uchtablo)$/;

// The screen a fragment asks for ('turnir' asks for the secretary's 'full'), or null.
export function wantOf(fragment) {
  const f = String(fragment || '').replace(/^#/, '');
  if (!SCREEN_RE.test(f)) return null;
  return f === 'turnir' ? 'full' : f;
}

export const isDisplay = r => /^tablo-\d+$/.test(r || '') || r === 'info' || r === 'uchtablo';

// Role → label, in the order the device table offers them.
export function screenLabels(mats = eff().tatami) {
  const w = words();
  const out = [
    ['full', 'Секретарь (все разделы)'],
    ['glavsud', 'Главный судья — пульт'],
    ['nagrada', 'Наградная группа — пульт'],
    ['vesy', 'Взвешивание — пульт'],
    ['info', 'Инфотабло'],
    ['uchtablo', 'Табло для участников'],
  ];
  const n = Math.max(0, Math.min(8, parseInt(mats, 10) || 0));
  for (let i = 1; i <= n; i++) out.push(['tatami-' + i, w.remote + ' ' + i], ['tablo-' + i, 'Табло ' + w.matGen + ' ' + i]);
  return out;
}

export function screenLabel(role) {
  const hit = screenLabels().find(([k]) => k === role);
  return hit ? hit[1] : '';
}

// ---------------------------------------------------------------- control and roles

export function controlInForce() {
  const s = store();
  return !!(s && (s.mode === 'hall' || s.mode === 'db') && state.settings && state.settings.adminId);
}

export function isMain() {
  if (!controlInForce()) return true;
  const s = store();
  if (s.mode === 'hall' && s.info && s.info.local) return true;
  return state.settings.adminId === access.id;
}

export function ownGrant(id = access.id) {
  const g = state.grants[id];
  return g && !g.revoked && typeof g.role === 'string' && g.role ? g : null;
}

export function grantRoles(g) {
  if (!g || g.revoked || !g.role) return [];
  const out = [g.role];
  for (const r of Array.isArray(g.extra) ? g.extra : []) if (typeof r === 'string' && r && r !== g.role) out.push(r);
  return out;
}

// 'admin' for the main computer, else the screen this window may show, or ''.
export function myRole() {
  if (isMain()) return 'admin';
  const roles = grantRoles(ownGrant());
  if (!roles.length) return '';
  if (access.want && (roles.includes(access.want) || isDisplay(access.want))) return access.want;
  return roles[0];
}

// Whether a grant with these roles already lets a window show the screen: its
// own roles, a display screen, and for the secretary every screen of the hall
// (its tabs hold the mat remotes, the boards and the weigh-in). An address
// left by moving between tabs must not turn a reload into a request.
export function grantAllows(roles, want) {
  return !want || roles.includes(want) || isDisplay(want) || roles.includes('full');
}

// A window that asks for a screen its device was not granted (display screens need no grant).
export function wantPending() {
  if (!controlInForce() || isMain()) return false;
  const roles = grantRoles(ownGrant());
  return !!(roles.length && !grantAllows(roles, access.want));
}

// The screen this window asks the main computer for: none when its grant allows it already.
export function request() {
  const g = ownGrant();
  return g && grantAllows(grantRoles(g), access.want) ? '' : access.want;
}

// ---------------------------------------------------------------- permission check

function without(obj, field) {
  const c = { ...(obj || {}) };
  delete c[field];
  return JSON.stringify(c);
}

function sameBut(val, field) {
  const v = without(val, field);
  return v === without(state.settings, field) || v === without(eff(), field);
}

// The hall server has the same table as `allowed` in server/server.py, and
// that one is the one that counts: a page can be changed, the server cannot.
// This one stands in front of the stores so that a write the server would
// refuse is refused here at once, with a message, instead of reverting
// silently a moment later; with a shared database or one browser there is
// no server and it is the only check. Meant differences: this one judges by
// the screen this window shows (`myRole()`), the server by every role of the
// device's grant (`extra` too); the server alone keeps `adminId` and the PIN
// from a device that is not main, and lets the chief judge change the number
// of mats (`tatami`) with the crews, which no screen of the page does. Change
// a rule in both places.
export function canWrite(col, id, val) {
  if (!controlInForce() || isMain()) return true;
  if (col === 'devices') return id === access.id;
  const role = myRole();
  if (role === 'full') return col !== 'grants';
  if (role.startsWith('tatami-')) return col === 'cats' || (col === 'tatami' && id === 't' + role.slice(7));
  if (role === 'vesy') return col === 'athletes';
  if (role === 'nagrada') {
    if (col === 'meta' && id === 'settings' && val) return sameBut(val, 'diploma');
    const old = state.cats[id];
    return col === 'cats' && !!val && !!old && without(val, 'awarded') === without(old, 'awarded');
  }
  if (role === 'glavsud') return col === 'meta' && id === 'settings' && !!val && sameBut(val, 'matCrew');
  return false;
}

// ---------------------------------------------------------------- heartbeat

// `touch`: navigator.maxTouchPoints. An iPad's browser calls itself
// «Macintosh»; a Mac has no touch screen.
export function uaLabel(ua, touch = 0) {
  const t = String(ua || '');
  let kind = 'Устройство';
  if (t.includes('iPad') || (t.includes('Macintosh') && touch > 1)) kind = 'iPad';
  else if (t.includes('iPhone')) kind = 'iPhone';
  else if (t.includes('Android')) kind = t.includes('Mobile') ? 'Android-телефон' : 'Android-планшет';
  else if (/smarttv|smart-tv|tizen|web0s|webos|bravia|aft/i.test(t)) kind = 'Телевизор';
  else if (t.includes('Mac')) kind = 'Mac';
  else if (t.includes('Windows')) kind = 'Windows';
  else if (t.includes('Linux')) kind = 'Linux';
  const br = [['YaBrowser', 'Яндекс Браузер'], ['Edg/', 'Edge'], ['Chrome/', 'Chrome'], ['Firefox/', 'Firefox'], ['Safari/', 'Safari']]
    .find(([k]) => t.includes(k));
  return br ? kind + ', ' + br[1] : kind;
}

export function heartbeatDue() {
  const s = store();
  if (!s || (s.mode !== 'hall' && s.mode !== 'db') || !state.settings) return false;
  // a read-only user of a shared database writes nothing, not even this
  if (s.readonly) return false;
  // a participants' board without a grant stays anonymous
  if (access.want === 'uchtablo' && !isMain() && !ownGrant()) return false;
  return true;
}

// Writes this device's document; `route` is the window's route ("tatami-2" for a mat).
export function heartbeat(route, win = globalThis) {
  if (!heartbeatDue()) return false;
  access.beat += 1;
  const nav = win.navigator || {};
  store().set('devices', access.id, {
    label: uaLabel(nav.userAgent, nav.maxTouchPoints),
    beat: access.beat,
    want: request(),
    route: String(route || ''),
    w: (win.innerWidth | 0) + '×' + (win.innerHeight | 0),
  });
  return true;
}

// ---------------------------------------------------------------- PIN

// 32-bit FNV-1a over a fixed prefix and the PIN, in base 36. Every page of an
// installation must use the same prefix.
const PIN_PREFIX = 'lv:';

export function pinHash(pin) {
  let h = 2166136261;
  const s = PIN_PREFIX + String(pin);
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return (h >>> 0).toString(36);
}
