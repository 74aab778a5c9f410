// The panel of judges and the mat crews as pure data: positions and their
// older spellings, the names that sign documents, the crew of every mat, the
// reading of a judges' list from a spreadsheet, the random crew draw and the
// referees of finals and bronze bouts. Nothing here touches the DOM or a store.
import { JE } from '../engine/index.js';
import { html } from '../secretary/html.js';
import { ruCompare } from '../data/order.js';

export const POSITIONS = Object.freeze([
  'Главный судья соревнований', 'Зам. главного судьи', 'Главный секретарь', 'Зам. главного секретаря',
  'Судья на взвешивании', 'Руководитель ковра', 'Арбитр', 'Судья-секундометрист', 'Судья-информатор',
  'Врач соревнований',
]);
export const [P_CHIEF, P_DEPUTY, P_SEC, P_DEPSEC, P_WEIGH, P_MATCHIEF, P_ARB, P_TIME, P_INFO, P_DOC] = POSITIONS;
export const JCATS = Object.freeze(['ВК', '1К', '2К', '3К', 'ЮС']);

// Positions of earlier versions, read as the ones that replaced them.
const OLD_POS = { 'Судья': '', 'Судья-секретарь': P_TIME };

// Crew roles of a mat: key, label in sambo and the games, label in judo, minimum places.
export const CREW_ROLES = Object.freeze([
  Object.freeze({ k: 'chief', rb: 'Руководитель ковра', judo: 'Руководитель татами', min: 1 }),
  Object.freeze({ k: 'ref', rb: 'Арбитр', judo: 'Рефери', min: 2 }),
  Object.freeze({ k: 'side', rb: 'Боковой судья', judo: 'Судья', min: 2 }),
  Object.freeze({ k: 'sec', rb: 'Судья-секундометрист', judo: 'Судья-секундометрист', min: 1 }),
]);
export const crewLabel = (k, judo) => { const r = CREW_ROLES.find(x => x.k === k); return r ? (judo ? r.judo : r.rb) : k; };

// The officials of the panel whom the crew draw leaves alone and the list of
// unplaced judges does not name: they run the tournament, not a mat.
const OFF_MAT = new Set([P_CHIEF, P_DEPUTY, P_SEC, P_DEPSEC, P_DOC]);
const NOT_FINAL = new Set([P_SEC, P_DEPSEC, P_TIME, P_INFO, P_DOC]);

const str = v => String(v == null ? '' : v).replace(/\s+/g, ' ').trim();
export const normRole = r => { const v = str(r); return Object.prototype.hasOwnProperty.call(OLD_POS, v) ? OLD_POS[v] : v; };

// ---------------------------------------------------------------- panel

// The panel as stored, with older positions read as newer; without a stored
// list, the chief judge and chief secretary of the settings.
export function readPanel(s) {
  s = s || {};
  if (!Array.isArray(s.judges)) {
    const out = [];
    if (str(s.judge)) out.push({ name: str(s.judge), role: P_CHIEF, cat: '', city: '', org: '' });
    if (str(s.secretary)) out.push({ name: str(s.secretary), role: P_SEC, cat: '', city: '', org: '' });
    return out;
  }
  return s.judges.filter(j => j && typeof j === 'object').map(j => {
    const o = { name: str(j.name), role: normRole(j.role), cat: str(j.cat), city: str(j.city), org: str(j.org) };
    if (Number(j.mat) > 0) o.mat = Number(j.mat);
    return o;
  });
}

// The settings' single names kept in step with the list.
export function syncNames(judges) {
  const named = judges.filter(j => str(j.name));
  const first = role => (named.find(j => j.role === role) || {}).name || '';
  return {
    judge: first(P_CHIEF),
    deputy: named.filter(j => j.role === P_DEPUTY).map(j => j.name).join(', '),
    secretary: first(P_SEC),
  };
}

// Names that sign documents: every panel member of the role, else the settings' name.
export function officials(s) {
  const named = readPanel(s).filter(j => j.name);
  const all = role => named.filter(j => j.role === role).map(j => j.name).join(', ');
  return {
    judge: all(P_CHIEF) || str(s && s.judge),
    deputy: all(P_DEPUTY) || str(s && s.deputy),
    secretary: all(P_SEC) || str(s && s.secretary),
  };
}

// The first named member of a role (documents that name one person).
export const firstOf = (s, role) => (readPanel(s).find(j => j.name && j.role === role) || {}).name || '';

// The standard signature rows: chief judge, the deputies when there are any, chief secretary.
export function stdSigns(s) {
  const o = officials(s);
  const rows = [['Главный судья соревнований', o.judge]];
  if (o.deputy) rows.push(['Зам. главного судьи', o.deputy]);
  rows.push(['Главный секретарь', o.secretary]);
  return rows;
}

// ---------------------------------------------------------------- crews

const matsOf = s => Math.max(1, Math.min(99, Math.round(Number(s && s.tatami)) || 1));

// mat → role → names, every role padded with free places ('') to its minimum.
// Older data without crews: judges carrying a mat number stand in its crew.
export function crewOf(s, mats = matsOf(s)) {
  let stored = s && s.matCrew && typeof s.matCrew === 'object' ? s.matCrew : null;
  if (!stored) {
    stored = {};
    for (const j of readPanel(s)) {
      if (!j.name || !(j.mat > 0)) continue;
      const c = stored[j.mat] || (stored[j.mat] = {});
      const k = j.role === P_MATCHIEF ? 'chief' : 'side';
      const list = c[k] || (c[k] = new Array(k === 'chief' ? 1 : 2).fill(''));
      const free = list.indexOf('');
      if (free >= 0) list[free] = j.name; else list.push(j.name);
    }
  }
  const out = {};
  for (let m = 1; m <= mats; m++) {
    const c = stored[m] || stored[String(m)] || {};
    out[m] = {};
    for (const r of CREW_ROLES) {
      const list = (Array.isArray(c[r.k]) ? c[r.k] : []).map(str);
      while (list.length < r.min) list.push('');
      out[m][r.k] = list;
    }
  }
  return out;
}

// The first mat whose crew holds the name, 0 when none; with the role.
export function judgePlace(crew, name) {
  const n = str(name);
  if (!n) return { mat: 0, k: '' };
  for (const m of Object.keys(crew).map(Number).sort((a, b) => a - b)) {
    for (const r of CREW_ROLES) if ((crew[m][r.k] || []).includes(n)) return { mat: m, k: r.k };
  }
  return { mat: 0, k: '' };
}

export const freeJudges = (panel, crew) => panel.filter(j => j.name && !OFF_MAT.has(j.role) && !judgePlace(crew, j.name).mat);

const copyCrew = crew => Object.fromEntries(Object.entries(crew).map(([m, c]) => [m, Object.fromEntries(Object.entries(c).map(([k, l]) => [k, l.slice()]))]));

// Puts a name into one place; the name leaves every other place first.
// `from`: the other mat it stood on (0 when none).
export function crewSet(crew, mat, k, i, name) {
  const n = str(name);
  const c = copyCrew(crew);
  let from = 0;
  if (n) {
    for (const m of Object.keys(c).map(Number).sort((a, b) => a - b)) {
      for (const r of CREW_ROLES) {
        const list = c[m][r.k] || [];
        list.forEach((x, j) => {
          if (x !== n || (m === Number(mat) && r.k === k && j === Number(i))) return;
          list[j] = '';
          if (m !== Number(mat) && !from) from = m;
        });
      }
    }
  }
  const list = c[mat][k];
  while (list.length <= Number(i)) list.push('');
  list[Number(i)] = n;
  return { crew: c, from };
}

export function crewAdd(crew, mat, k) { const c = copyCrew(crew); c[mat][k].push(''); return c; }
export function crewDel(crew, mat, k, i) { const c = copyCrew(crew); c[mat][k].splice(Number(i), 1); return c; }

export const crewHasJudge = crew => Object.values(crew).some(c => Object.values(c).some(l => l.some(Boolean)));

const orgKey = j => str(j.org || j.city).toLowerCase();
const CAT_RANK = Object.fromEntries(JCATS.map((c, i) => [c, i]));

// The crew draw: free judges spread at random over the mats, each to the mat
// with the fewest judges of its organisation (or city), then the fewest filled
// places; arbiters, timekeepers and mat chiefs go to their own role first.
export function crewDraw(panel, crew, mats, rnd = Math.random) {
  const c = copyCrew(crew);
  let free = JE.shuffle(freeJudges(panel, c), rnd);
  const matList = Array.from({ length: mats }, (_, i) => i + 1);
  const orgs = {}, filled = {};
  for (const m of matList) {
    orgs[m] = new Map(); filled[m] = 0;
    for (const r of CREW_ROLES) for (const n of c[m][r.k]) {
      if (!n) continue;
      filled[m]++;
      const j = panel.find(x => x.name === n);
      const key = j ? orgKey(j) : '';
      orgs[m].set(key, (orgs[m].get(key) || 0) + 1);
    }
  }
  const freeCount = new Map();
  for (const j of free) freeCount.set(orgKey(j), (freeCount.get(orgKey(j)) || 0) + 1);
  const placed = new Set();

  const pass = (list, roles, overflow) => {
    const snap = new Map(freeCount);
    const order = list.map((j, i) => [j, i]).sort((x, y) => (snap.get(orgKey(y[0])) || 0) - (snap.get(orgKey(x[0])) || 0) || x[1] - y[1]).map(x => x[0]);
    for (const j of order) {
      const key = orgKey(j);
      let cands = JE.shuffle(matList, rnd);
      if (!overflow) cands = cands.filter(m => roles.some(k => c[m][k].includes('')));
      if (!cands.length) continue;
      let best = cands[0];
      const score = m => [key ? (orgs[m].get(key) || 0) : 0, filled[m]];
      for (const m of cands.slice(1)) {
        const a = score(m), b = score(best);
        if (a[0] < b[0] || (a[0] === b[0] && a[1] < b[1])) best = m;
      }
      const k = roles.find(x => c[best][x].includes(''));
      if (k) c[best][k][c[best][k].indexOf('')] = j.name;
      else c[best][overflow].push(j.name);
      placed.add(j);
      orgs[best].set(key, (orgs[best].get(key) || 0) + 1);
      filled[best]++;
      freeCount.set(key, freeCount.get(key) - 1);
    }
    free = free.filter(j => !placed.has(j));
  };
  const ALL = ['chief', 'ref', 'side', 'sec'];
  pass(free.filter(j => j.role === P_MATCHIEF), ['chief']);
  pass(free.filter(j => j.role === P_ARB), ['ref']);
  pass(free.filter(j => j.role === P_TIME), ['sec']);
  const rank = j => (j.cat in CAT_RANK ? CAT_RANK[j.cat] : JCATS.length);
  pass(free.filter(j => ![P_MATCHIEF, P_ARB, P_TIME].includes(j.role)).map((j, i) => [j, i])
    .sort((x, y) => rank(x[0]) - rank(y[0]) || x[1] - y[1]).map(x => x[0]), ALL);
  pass(free, ALL);
  pass(free.filter(j => j.role === P_ARB), ['ref'], 'ref');
  pass(free.filter(j => j.role === P_TIME), ['sec'], 'sec');
  pass(free, ['side'], 'side');
  return c;
}

// ---------------------------------------------------------------- reading a judges' list

const lowKey = n => str(n).toLowerCase().replace(/ё/g, 'е');

// «I кат.», «1к», «1 категория» → «1К»; «всероссийская» → «ВК»; anything else → ''.
export function readCategory(text) {
  const t = String(text == null ? '' : text).toUpperCase().replace(/[\s.]+/g, '');
  if (!t) return '';
  if (/^(ВК|ВСЕРОС|СВК)/.test(t)) return 'ВК';
  if (/^(ЮС|ЮН)/.test(t)) return 'ЮС';
  const m = /^(III|II|I|3|2|1)(К|КАТ.*)?$/.exec(t);
  if (m) return { III: '3К', II: '2К', I: '1К', 3: '3К', 2: '2К', 1: '1К' }[m[1]];
  return JCATS.includes(t) ? t : '';
}

const POS_PATTERNS = [
  [/зам.*глав.*секрет/, P_DEPSEC], [/зам.*глав.*суд/, P_DEPUTY], [/глав.*секрет/, P_SEC], [/глав.*суд/, P_CHIEF],
  [/взвеш/, P_WEIGH], [/руковод.*(ковр|татами)/, P_MATCHIEF], [/арбитр/, P_ARB], [/секундом|хрон/, P_TIME],
  [/информ/, P_INFO], [/врач|медик/, P_DOC],
];

// A position as typed → the position of the list; older names mapped; other text kept.
export function readPosition(text) {
  const t = str(text);
  if (!t) return '';
  const low = t.toLowerCase();
  const exact = POSITIONS.find(p => p.toLowerCase() === low);
  if (exact) return exact;
  const inside = POSITIONS.find(p => low.includes(p.toLowerCase().replace(/\s*соревнований/, '').trim()));
  if (inside) return inside;
  for (const [re, p] of POS_PATTERNS) if (re.test(low)) return p;
  return normRole(t);
}

const HEAD = {
  name: c => /фио|фамил/.test(c) || c === 'судья' || c.startsWith('имя'),
  role: c => /должн|роль|функц/.test(c),
  cat: c => /категор|разряд|звани/.test(c),
  city: c => /город|регион|субъект|округ/.test(c),
  org: c => /организ|клуб|школ|ведомств|обществ|спортивн/.test(c),
};
const FIELDS = ['name', 'role', 'cat', 'city', 'org'];

// Spreadsheet rows → judges {name, role, cat, city, org}. A first row naming
// any known column is a header; without one each row is read by its content.
export function rowsToJudges(rows) {
  const table = (rows || []).map(r => Array.from(r || [], str)).filter(r => r.some(Boolean));
  if (!table.length) return [];
  const head = table[0].map(c => c.toLowerCase());
  const col = {};
  for (const f of FIELDS) { const i = head.findIndex(HEAD[f]); if (i >= 0) col[f] = i; }
  let out;
  if (Object.keys(col).length) {
    const at = 'name' in col ? col : { name: 0, role: 1, cat: 2, city: 3, org: 4 };
    out = table.slice(1).map(r => {
      const get = f => (f in at ? r[at[f]] || '' : '');
      return { name: get('name'), role: readPosition(get('role')), cat: readCategory(get('cat')), city: get('city'), org: get('org') };
    });
  } else {
    out = table.map(r => {
      const j = { name: r[0] || '', role: '', cat: '', city: '', org: '' };
      for (const cell of r.slice(1)) {
        if (!cell) continue;
        if (!j.cat && readCategory(cell)) j.cat = readCategory(cell);
        else if (!j.role && POSITIONS.includes(readPosition(cell))) j.role = readPosition(cell);
        else if (!j.city && !/^\d+$/.test(cell)) j.city = cell;
      }
      return j;
    });
  }
  return out.filter(j => j.name && !/^(фио|фамилия)/i.test(j.name));
}

// Imported judges merged into the panel: a known name (case, «ё» and spaces
// aside) only gets the position, category and city it lacks.
export function mergeJudges(current, imported) {
  const list = current.map(j => ({ ...j }));
  const byKey = new Map(list.map(j => [lowKey(j.name), j]));
  let added = 0, filled = 0;
  for (const j of imported) {
    const k = lowKey(j.name);
    const known = byKey.get(k);
    if (!known) {
      const n = { name: str(j.name), role: j.role || '', cat: j.cat || '', city: j.city || '', org: j.org || '' };
      list.push(n); byKey.set(k, n); added++;
      continue;
    }
    for (const f of ['role', 'cat', 'city']) if (!known[f] && j[f]) { known[f] = j[f]; filled++; }
  }
  return { list, added, filled };
}

// ---------------------------------------------------------------- finals and bronze bouts

const numId = m => Number(String(m.id).replace(/^\D+/, '')) || 0;

// Final (winner placed 1) and bronze (winner placed 3) bouts of the drawn
// categories that will be fought, by mat, order on the mat, final first, number.
export function finalMatches(cats, s, rvOf) {
  const out = [];
  for (const c of cats || []) {
    if (!JE.isDrawn(c)) continue;
    const rv = rvOf(c);
    for (const m of c.matches || []) {
      const kind = m.placeW === 1 ? 0 : m.placeW === 3 ? 1 : -1;
      if (kind < 0) continue;
      const st = rv.st(m.id);
      if (st.status === 'void' || st.status === 'bye') continue;
      out.push({ c, m, st, kind, key: c.id + '|' + m.id, label: kind ? 'За 3-е место' : 'Финал' });
    }
  }
  const mat = c => (Number(c.tatami) > 0 ? Number(c.tatami) : 1e6);
  const ord = c => (Number.isFinite(Number(c.order)) ? Number(c.order) : 999);
  return out.sort((x, y) => mat(x.c) - mat(y.c) || ord(x.c) - ord(y.c) || x.kind - y.kind || numId(x.m) - numId(y.m));
}

export const eligibleRefs = panel => panel.filter(j => j.name && !NOT_FINAL.has(j.role));

const refsOf = (refs, key) => { const r = Array.isArray(refs[key]) ? refs[key].map(str) : []; while (r.length < 3) r.push(''); return r.slice(0, 3); };

// Sets one slot; the name leaves the other two slots of the same bout.
export function finRefSet(refs, key, k, name) {
  const n = str(name);
  const r = refsOf(refs, key);
  if (n) for (let i = 0; i < 3; i++) if (i !== Number(k) && r[i] === n) r[i] = '';
  r[Number(k)] = n;
  return { ...refs, [key]: r };
}

// Fills the empty slots only: judges of the category's mat first, then those
// in no crew, then the others, each time the least loaded; the referee slot
// also prefers the higher position.
export function finalsAuto(list, panel, crew, refs) {
  const elig = eligibleRefs(panel);
  const load = new Map(elig.map(j => [j.name, 0]));
  for (const r of Object.values(refs || {})) for (const n of Array.isArray(r) ? r : []) if (load.has(n)) load.set(n, load.get(n) + 1);
  const out = { ...(refs || {}) };
  const posIdx = j => POSITIONS.indexOf(j.role);
  for (const f of list) {
    const r = refsOf(out, f.key);
    const mat = Number(f.c.tatami) > 0 ? Number(f.c.tatami) : 0;
    const close = j => { const p = judgePlace(crew, j.name).mat; return !p ? 1 : mat && p === mat ? 0 : 2; };
    let changed = false;
    for (let k = 0; k < 3; k++) {
      if (r[k]) continue;
      const cands = elig.map((j, i) => [j, i]).filter(([j]) => !r.includes(j.name)).sort((x, y) =>
        close(x[0]) - close(y[0]) || load.get(x[0].name) - load.get(y[0].name) || (k === 0 ? posIdx(x[0]) - posIdx(y[0]) : 0) || x[1] - y[1]);
      if (!cands.length) break;
      const j = cands[0][0];
      r[k] = j.name; load.set(j.name, load.get(j.name) + 1); changed = true;
    }
    if (changed) out[f.key] = r;
  }
  return out;
}

// "Нагрузка": each assigned name and its number of slots, most first.
export function refLoad(list, refs) {
  const n = new Map();
  for (const f of list) for (const x of refsOf(refs, f.key)) if (x) n.set(x, (n.get(x) || 0) + 1);
  return [...n.entries()].sort((a, b) => b[1] - a[1] || ruCompare(a[0], b[0]));
}

// ---------------------------------------------------------------- views shared by the tab and the documents

// "Руководитель ковра: <b>…</b> · Арбитр: <b>…</b>" — '' for a crew without judges.
export function crewLineHtml(c, judo) {
  const parts = CREW_ROLES.map(r => {
    const names = (c && c[r.k] || []).filter(Boolean);
    return names.length ? html`${judo ? r.judo : r.rb}: <b>${names.join(', ')}</b>` : null;
  }).filter(Boolean);
  return parts.length ? html`${parts.map((p, i) => html`${i ? ' · ' : ''}${p}`)}` : '';
}

// Plain text of a crew, roles separated by "; " (categories by mat).
export function crewText(c, judo) {
  return CREW_ROLES.map(r => { const n = (c && c[r.k] || []).filter(Boolean); return n.length ? (judo ? r.judo : r.rb) + ': ' + n.join(', ') : ''; })
    .filter(Boolean).join('; ');
}

// Crew table: a row per mat that has a judge; '' when none has.
export function crewTable(crew, w, judo, heading = true) {
  const mats = Object.keys(crew).map(Number).sort((a, b) => a - b).filter(m => CREW_ROLES.some(r => crew[m][r.k].some(Boolean)));
  if (!mats.length) return '';
  return html`${heading ? html`<h3>Судейские бригады ${w.matsGen}</h3>` : ''}<table class="tbl"><thead><tr><th>${w.mat}</th>${CREW_ROLES.map(r => html`<th>${judo ? r.judo : r.rb}</th>`)}</tr></thead>
<tbody>${mats.map(m => html`<tr><td class="num">${m}</td>${CREW_ROLES.map(r => html`<td>${crew[m][r.k].filter(Boolean).join(', ')}</td>`)}</tr>`)}</tbody></table>`;
}

// Finals table: only bouts with at least one name.
export function finalsTable(list, refs, w, heading = true) {
  const rows = list.map(f => ({ f, r: refsOf(refs, f.key) })).filter(x => x.r.some(Boolean));
  if (!rows.length) return '';
  return html`${heading ? html`<h3>Судейство финалов и схваток за 3-е место</h3>` : ''}<table class="tbl"><thead><tr><th>${w.mat}</th><th>Категория</th><th>Схватка</th><th>Рефери</th><th>Судьи</th></tr></thead>
<tbody>${rows.map(({ f, r }) => html`<tr><td class="num">${Number(f.c.tatami) > 0 ? f.c.tatami : '—'}</td><td>${f.c.title}</td><td>${f.label} №${numId(f.m)}</td><td>${r[0]}</td><td>${r.slice(1).filter(Boolean).join(', ')}</td></tr>`)}</tbody></table>`;
}

// Judges' panel table of the protocol: by position (none last), then mat (none last).
export function panelTable(panel, crew, w, judo) {
  const named = panel.filter(j => j.name).map((j, i) => ({ j, i, p: judgePlace(crew, j.name) }));
  if (!named.length) return '';
  const pos = j => { const i = POSITIONS.indexOf(j.role); return i < 0 ? (j.role ? POSITIONS.length : POSITIONS.length + 1) : i; };
  named.sort((x, y) => pos(x.j) - pos(y.j) || (x.p.mat || 1e6) - (y.p.mat || 1e6) || x.i - y.i);
  const shown = ({ j, p }) => {
    const label = p.mat ? crewLabel(p.k, judo) : '';
    if (j.role && j.role !== label) return j.role;
    return p.mat ? label + ', ' + w.mat.toLowerCase() + ' №' + p.mat : 'Судья';
  };
  return html`<h3>Судейская коллегия</h3><table class="tbl"><thead><tr><th>Должность</th><th>Фамилия Имя Отчество</th><th>Категория</th><th>Город</th></tr></thead>
<tbody>${named.map(x => html`<tr><td>${shown(x)}</td><td>${x.j.name}</td><td>${x.j.cat}</td><td>${x.j.city}</td></tr>`)}</tbody></table>`;
}
