// Draws and brackets: which system a category is fought in, where the draw puts
// every athlete (leaders, byes, clubmates kept apart) and how the bouts are
// numbered and linked so that winners and losers move on by themselves.
// Pure: randomness comes in as a function, time as `now`.

// Systems offered to the secretary, in the order of the select.
export const SYSTEMS = Object.freeze({
  auto: 'Автовыбор по числу участников',
  rr: 'Круговая (2–5 участников)',
  groups: 'Смешанная система (6–8 участников)',
  fours: 'Круговая (по четвёркам)',
  ko: 'Олимпийская (без утешения)',
  repf: 'Олимпийская (с утешением от полуфиналиста)',
  repfin: 'Олимпийская (с утешением от финалистов)',
});

// Systems of documents drawn by earlier versions: shown, never offered.
export const OLD_SYSTEMS = Object.freeze({
  bo3: 'До двух побед',
  repq: 'Сетка с утешительными от 1/4 финала',
});

export const systemLabel = key => SYSTEMS[key] || OLD_SYSTEMS[key] || '';

export const EMPTY = '__empty';
export const UNK = '__unk';

export const ELIMINATION = Object.freeze(['ko', 'repf', 'repfin', 'repq']);
export const isElimination = sys => ELIMINATION.includes(sys);

// Leader labels: 1–4 "матка", 5–8 "подматка".
export function seedShort(n) {
  n = Number(n);
  return n >= 1 && n <= 4 ? 'М' + n : n >= 5 && n <= 8 ? 'ПМ' + (n - 4) : '';
}
export function seedLabel(n) {
  n = Number(n);
  if (n >= 1 && n <= 4) return seedShort(n) + ' — матка ' + n;
  if (n >= 5 && n <= 8) return seedShort(n) + ' — подматка ' + (n - 4);
  return '';
}

// A Latin group letter after "Группа " or "гр. " is shown as the Cyrillic
// letter of the same place in the alphabet.
const CYR = { A: 'А', B: 'Б', C: 'В', D: 'Г', E: 'Д', F: 'Е', G: 'Ж', H: 'З', I: 'И', K: 'К' };
export const groupLetter = name => (name && name.length === 1 && CYR[name]) || name || '';
export const cyrLabel = label => String(label == null ? '' : label)
  .replace(/(Группа |гр\. )([A-Z])(?![A-Za-z0-9])/g, (m, pre, l) => pre + (CYR[l] || l));

export function nextPow2(n) {
  let s = 1;
  while (s < n) s *= 2;
  return s;
}

// Seed line of every bracket position: 1 at the top, 2 at the top of the
// bottom half, and so on, so that the best lines meet as late as possible.
export function seedOrder(size) {
  let lines = [1];
  while (lines.length < size) {
    const m = lines.length;
    const next = [];
    for (const i of lines) next.push(i, 2 * m + 1 - i);
    lines = next;
  }
  return lines;
}

export function shuffle(list, rnd = Math.random) {
  const a = list.slice();
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(rnd() * (i + 1));
    const t = a[i]; a[i] = a[j]; a[j] = t;
  }
  return a;
}

// Clubmates come in runs, biggest clubs first, so that they are spread while
// most places are still free.
export function clubOrder(list, rnd = Math.random) {
  const buckets = [];
  const byClub = new Map();
  for (const x of shuffle(list, rnd)) {
    const club = x.club ? String(x.club) : '';
    if (!club) { buckets.push([x]); continue; }
    let b = byClub.get(club);
    if (!b) { b = []; byClub.set(club, b); buckets.push(b); }
    b.push(x);
  }
  // Array.prototype.sort is stable: equal sizes keep the shuffled order.
  return buckets.sort((p, q) => q.length - p.length).flat();
}

// Circle method; pairs of indices, round after round.
export function rrSchedule(k) {
  const MARK = -1;
  let list = [];
  for (let i = 0; i < k; i++) list.push(i);
  if (k % 2) list.push(MARK);
  const L = list.length;
  const out = [];
  for (let r = 0; r < L - 1; r++) {
    for (let i = 0; i < L / 2; i++) {
      const x = list[i], y = list[L - 1 - i];
      if (x !== MARK && y !== MARK) out.push([x, y]);
    }
    list = [list[0], list[L - 1], ...list.slice(1, L - 1)];
  }
  return out;
}

// Rounds of one group in the system of fours.
export function rrRounds(k) {
  if (k === 4) return [[[0, 1], [2, 3]], [[0, 2], [3, 1]], [[0, 3], [1, 2]]];
  const per = Math.max(1, Math.floor(k / 2));
  const all = rrSchedule(k);
  const rounds = [];
  for (let i = 0; i < all.length; i += per) rounds.push(all.slice(i, i + per));
  return rounds;
}

export function resolveSystem(choice, n, settings) {
  if (n <= 1) return 'solo';
  let c = choice;
  if (c === 'repq') c = 'repf';
  if (c === 'bo3' || !c || !(c in SYSTEMS)) c = 'auto';
  if (c === 'auto') {
    const rrMax = Number(settings && settings.rrMax) || 5;
    return n <= Math.min(5, rrMax) ? 'rr' : 'repf';
  }
  if (c === 'groups') return n < 6 ? 'rr' : n > 8 ? 'repf' : 'groups';
  if (c === 'rr') return n > 5 ? 'repf' : 'rr';
  if (c === 'fours') return n <= 5 ? 'rr' : 'fours';
  return c;
}

export const groupKey = i => i < 26 ? String.fromCharCode(65 + i) : 'G' + (i + 1);

const ref = {
  s: i => ({ t: 's', i }),
  w: m => ({ t: 'w', m }),
  l: m => ({ t: 'l', m }),
  ld: (qf, k) => ({ t: 'ld', qf, k }),
  g: (g, p) => ({ t: 'g', g, p }),
  a: id => ({ t: 'a', id }),
};

function elimLabel(f) {
  if (f === 1) return 'Финал';
  if (f === 2) return 'Полуфинал';
  if (f === 3) return 'Четвертьфинал';
  return '1/' + 2 ** (f - 1) + ' финала';
}

function seedOf(x) {
  const v = Math.round(Number(x.seed) || 0);
  return v > 0 ? Math.min(8, v) : 0;
}

// Leaders first by rising seed, the others in club order.
function placingOrder(list, rnd) {
  const leaders = list.filter(x => seedOf(x) > 0).sort((p, q) => seedOf(p) - seedOf(q));
  const others = list.filter(x => !(seedOf(x) > 0));
  return leaders.concat(clubOrder(others, rnd));
}

const sameClub = (x, y) => !!x.club && x.club === y.club;

// Positions of an elimination bracket of `size` for the athletes.
export function placeSeeds(list, size, rnd = Math.random) {
  const n = list.length;
  const lines = seedOrder(size);
  const p = Math.log2(size);
  const posOfLine = new Map(lines.map((l, i) => [l, i]));
  const slots = new Array(size).fill(null);
  const who = new Array(size).fill(null);
  const firstFree = () => {
    for (let i = 0; i < size; i++) if (!who[i] && lines[i] <= n) return i;
    for (let i = 0; i < size; i++) if (!who[i]) return i;
    return -1;
  };
  const leaders = list.filter(x => seedOf(x) > 0).sort((a, b) => seedOf(a) - seedOf(b));
  const others = list.filter(x => !(seedOf(x) > 0));
  const l34 = shuffle([3, 4], rnd);
  const l58 = shuffle([5, 6, 7, 8], rnd);
  for (const x of leaders) {
    const s = seedOf(x);
    const line = s <= 2 ? s : s <= 4 ? l34[s - 3] : l58[s - 5];
    // A line beyond the number of athletes is a bye position: a leader there
    // would take the bye of a better line, so it goes to a free line instead.
    let pos = line <= n && posOfLine.has(line) ? posOfLine.get(line) : -1;
    if (pos < 0 || who[pos]) pos = firstFree();
    who[pos] = x; slots[pos] = x.id;
  }
  for (const x of clubOrder(others, rnd)) {
    const free = [];
    for (let i = 0; i < size; i++) if (!who[i] && lines[i] <= n) free.push(i);
    const cands = shuffle(free, rnd);
    let best = -1, bestCost = Infinity;
    for (const S of cands) {
      let cost = 0;
      for (let I = 0; I < size; I++) {
        if (who[I] && sameClub(who[I], x)) cost += 2 ** (p - Math.floor(Math.log2(S ^ I)));
      }
      if (cost < bestCost) { bestCost = cost; best = S; }
    }
    if (best < 0) best = firstFree();
    who[best] = x; slots[best] = x.id;
  }
  return slots;
}

function drawRR(list, rnd) {
  const order = shuffle(list, rnd);
  const slots = order.map(x => x.id);
  const matches = rrSchedule(slots.length).map(([i, j]) => ({
    stage: 'rr', group: 'all', label: 'Круговая', a: ref.s(i), b: ref.s(j),
  }));
  return { system: 'rr', slots, groups: { all: slots.map((_, i) => i) }, matches };
}

// Puts athletes into groups of fixed sizes; `pick` chooses a group index.
function fillGroups(list, sizes, rnd, pick) {
  const members = sizes.map(() => []);
  for (const x of placingOrder(list, rnd)) {
    const mates = members.map(g => g.filter(y => sameClub(x, y)).length);
    members[pick(x, mates, members, sizes)].push(x);
  }
  return members;
}

function drawGroups(list, rnd) {
  const n = list.length;
  const sizes = [Math.ceil(n / 2), n - Math.ceil(n / 2)];
  const [A, B] = fillGroups(list, sizes, rnd, (x, mates, mem) => {
    let g = mates[0] < mates[1] ? 0 : mates[1] < mates[0] ? 1 : (mem[0].length <= mem[1].length ? 0 : 1);
    if (mem[g].length >= sizes[g]) g = 1 - g;
    return g;
  });
  const slots = A.concat(B).map(x => x.id);
  const idxA = A.map((_, i) => i), idxB = B.map((_, i) => A.length + i);
  const matches = [];
  for (const [name, idx] of [['A', idxA], ['B', idxB]]) {
    for (const [i, j] of rrSchedule(idx.length)) {
      matches.push({ stage: 'group', group: name, label: 'Группа ' + name, a: ref.s(idx[i]), b: ref.s(idx[j]) });
    }
  }
  const semi1 = matches.length + 1, semi2 = semi1 + 1;
  matches.push({ stage: 'semi', label: 'Полуфинал', a: ref.g('A', 1), b: ref.g('B', 2), placeL: 3 });
  matches.push({ stage: 'semi', label: 'Полуфинал', a: ref.g('B', 1), b: ref.g('A', 2), placeL: 3 });
  matches.push({ stage: 'final', label: 'Финал', a: ref.w('m' + semi1), b: ref.w('m' + semi2), placeW: 1, placeL: 2 });
  return { system: 'groups', slots, groups: { A: idxA, B: idxB }, matches };
}

function drawFours(list, rnd) {
  const n = list.length;
  const g = Math.ceil(n / 4);
  const sizes = [];
  for (let i = 0; i < g; i++) sizes.push(Math.floor(n / g) + (i < n % g ? 1 : 0));
  const members = fillGroups(list, sizes, rnd, (x, mates, mem) => {
    let best = -1;
    for (let i = 0; i < g; i++) {
      if (mem[i].length >= sizes[i]) continue;
      if (best < 0 || mates[i] < mates[best] || (mates[i] === mates[best] && mem[i].length < mem[best].length)) best = i;
    }
    return best;
  });
  const slots = [];
  const groups = {};
  const rounds = [];
  members.forEach((mem, gi) => {
    const name = groupKey(gi);
    const idx = mem.map((x, k) => { slots.push(x.id); return slots.length - 1; });
    groups[name] = idx;
    rounds.push({ name, idx, rounds: rrRounds(idx.length) });
  });
  const matches = [];
  const depth = Math.max(0, ...rounds.map(r => r.rounds.length));
  for (let r = 0; r < depth; r++) {
    for (const gr of rounds) {
      for (const [i, j] of gr.rounds[r] || []) {
        matches.push({ stage: 'group', group: gr.name, label: 'Группа ' + gr.name, a: ref.s(gr.idx[i]), b: ref.s(gr.idx[j]) });
      }
    }
  }
  return { system: 'fours', slots, groups, matches };
}

function drawElim(list, system, rnd) {
  const n = list.length;
  const min = system === 'ko' ? 2 : system === 'repfin' ? 4 : 8;
  const s = Math.max(nextPow2(n), min);
  const p = Math.log2(s);
  const slots = placeSeeds(list, s, rnd);
  const matches = [];
  const add = m => { matches.push(m); return 'm' + matches.length; };
  const lastMain = system === 'repf' ? p - 3 : p - 1;
  const ids = []; // ids[u][j]
  for (let u = 0; u <= lastMain; u++) {
    const f = p - u;
    const count = s / 2 ** (u + 1);
    ids[u] = [];
    for (let j = 0; j < count; j++) {
      const m = {
        stage: system !== 'repf' && u === p - 1 ? 'final' : 'main',
        round: u, label: elimLabel(f),
        a: u === 0 ? ref.s(2 * j) : ref.w(ids[u - 1][2 * j]),
        b: u === 0 ? ref.s(2 * j + 1) : ref.w(ids[u - 1][2 * j + 1]),
      };
      if (system === 'ko') {
        if (f === 1) { m.placeW = 1; m.placeL = 2; } else m.placeL = 2 ** (f - 1) + 1;
      } else if (system === 'repfin') {
        if (f === 1) { m.placeW = 1; m.placeL = 2; } else if (f === 2 && s === 4) m.placeL = 3;
      }
      ids[u].push(add(m));
    }
  }
  if (system === 'repfin' && s >= 8) {
    // One chain per semifinal among the athletes its winner beat.
    const semis = ids[p - 2];
    const len = p - 2; // bouts per chain; beaten athletes 0 … p−2
    const prev = semis.map(() => null);
    for (let k = 1; k <= len; k++) {
      semis.forEach((sf, c) => {
        const last = k === len;
        const m = {
          stage: last ? 'bronze' : 'rep', label: last ? 'За 3-е место' : 'Утешительная',
          a: k === 1 ? ref.ld(sf, 0) : ref.w(prev[c]), b: ref.ld(sf, k),
        };
        if (last) { m.placeW = 3; m.placeL = 5; } else m.placeL = 7;
        prev[c] = add(m);
      });
    }
  }
  if (system === 'repf') {
    const qfs = ids[p - 3];
    const surv = qfs.map(qf => ref.ld(qf, 0));
    for (let k = 1; k <= p - 3; k++) {
      qfs.forEach((qf, c) => {
        surv[c] = ref.w(add({ stage: 'rep', label: 'Утешительная', a: surv[c], b: ref.ld(qf, k) }));
      });
    }
    const repTop = add({ stage: 'rep', round: 'rep', label: 'Утешительная', a: surv[0], b: surv[1], placeL: 7 });
    const repBot = add({ stage: 'rep', round: 'rep', label: 'Утешительная', a: surv[2], b: surv[3], placeL: 7 });
    const sfTop = add({ stage: 'semi', round: p - 2, label: 'Полуфинал', a: ref.w(qfs[0]), b: ref.w(qfs[1]) });
    const sfBot = add({ stage: 'semi', round: p - 2, label: 'Полуфинал', a: ref.w(qfs[2]), b: ref.w(qfs[3]) });
    add({ stage: 'bronze', label: 'За 3-е место', a: ref.w(repTop), b: ref.l(sfBot), placeW: 3, placeL: 5 });
    add({ stage: 'bronze', label: 'За 3-е место', a: ref.w(repBot), b: ref.l(sfTop), placeW: 3, placeL: 5 });
    add({ stage: 'final', round: p - 1, label: 'Финал', a: ref.w(sfTop), b: ref.w(sfBot), placeW: 1, placeL: 2 });
  }
  return { system, slots, groups: null, matches };
}

// list: [{id, club, seed}], choice: a system key; rnd: uniform [0, 1).
export function buildDraw(list, choice, settings, rnd = Math.random) {
  const system = resolveSystem(choice, list.length, settings);
  let d;
  if (system === 'solo') d = { system, slots: list.map(x => x.id), groups: null, matches: [] };
  else if (system === 'rr') d = drawRR(list, rnd);
  else if (system === 'groups') d = drawGroups(list, rnd);
  else if (system === 'fours') d = drawFours(list, rnd);
  else d = drawElim(list, system, rnd);
  d.matches = d.matches.map((m, i) => Object.assign({ id: 'm' + (i + 1) }, m, { res: null }));
  return d;
}

// The athletes of a category roster as the draw wants them.
export function drawList(cat, athletes) {
  const seeds = cat.seeds || {};
  return (cat.roster || []).map(id => ({
    id, club: (athletes[id] && athletes[id].club) || '', seed: Number(seeds[id]) || 0,
  }));
}

// Draws one category: the new document keeps the mat, the order on the mat,
// the leaders, the place corrections and the award mark; results and manual
// group orders go.
export function drawCategory(cat, athletes, settings, now, rnd = Math.random) {
  const games = settings && settings.sport === 'games';
  let list = drawList(cat, athletes);
  if (games) list = shuffle(list, rnd);
  const choice = games ? 'fours' : (cat.sysChoice || cat.system || 'auto');
  const d = buildDraw(list, choice, settings, rnd);
  const out = Object.assign({}, cat, {
    system: d.system, slots: d.slots, matches: d.matches, groups: d.groups,
    sysChoice: cat.sysChoice || 'auto', ath: (cat.roster || []).slice(), drawnAt: now, manualOrder: {},
  });
  return out;
}

export const isDrawn = cat => !!(cat && cat.drawnAt);
export const hasResults = cat => !!(cat && (cat.matches || []).some(m => m && m.res));
