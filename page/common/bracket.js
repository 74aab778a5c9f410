// How a drawn category looks on the draw tab: bout boxes, the elimination tree
// by round, round-robin cross tables with their tie notes, and the places.
// Reads the data it is given; writes nothing.
import { JE } from '../engine/index.js';
import { html } from '../secretary/html.js';

const n0 = v => Number(v) || 0;
const mmss = sec => { const s = Math.max(0, Math.round(n0(sec))); return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0'); };
export const comma = v => String(v).replace('.', ',');

// Judo: "2W Y", or "0" when nothing was scored.
function judoScore(s) {
  const parts = [];
  for (const [k, l] of [['i', 'I'], ['w', 'W'], ['y', 'Y']]) {
    const c = n0(s && s[k]);
    if (c) parts.push((c > 1 ? c : '') + l);
  }
  return parts.length ? parts.join(' ') : '0';
}

// Score of a result with `side` first; '' when it cannot be told (a hand
// result in sambo or the games carries no points).
export function scoreText(res, sport, side) {
  if (!res || !res.a || !res.b) return '';
  const other = side === 'a' ? 'b' : 'a';
  const mine = res[side], theirs = res[other];
  if (sport === 'judo' || !sport) return judoScore(mine) + ' : ' + judoScore(theirs);
  if (res.manual) return '';
  const pts = (x, y) => (sport === 'games' ? JE.gPts(x, y) : JE.samboPts(x, y));
  return comma(pts(mine, theirs)) + ' : ' + comma(pts(theirs, mine));
}

// "Ч 5 : 1 2:35": the winner's short result code, the score winner first and the duration.
export function resultText(res, sport) {
  if (!res) return '';
  const parts = [JE.winShort(res.type, sport), scoreText(res, sport, res.win)];
  if (n0(res.sec) > 0) parts.push(mmss(res.sec));
  return parts.filter(Boolean).join(' ');
}

// Everything a view needs about the tournament, gathered once per render.
export function viewCtx(settings, athletes, boards) {
  const live = new Set();
  for (const b of Object.values(boards || {})) if (b && b.catId && b.matchId) live.add(b.catId + '/' + b.matchId);
  return { s: settings, sport: settings.sport || 'judo', athletes: athletes || {}, live };
}

function person(ctx, cat, id, ref) {
  if (id === JE.EMPTY) return html`<div class="who none"></div>`;
  if (id === JE.UNK || !id) return html`<div class="who unk">${JE.refText(ref, '')}</div>`;
  const a = ctx.athletes[id];
  const seed = cat.seeds && cat.seeds[id];
  return html`<div class="who" title="${a ? a.name : ''}"><span class="nm">${seed ? html`<i class="seed">${JE.seedShort(seed)}</i>` : ''}${a ? JE.shortName(a.name) : '(удалён)'}</span><span class="club">${a ? a.club || '' : ''}</span></div>`;
}

// One bout: number, label, both participants, and the result once done.
export function boutBox(ctx, cat, m, st, opts = {}) {
  const open = st.status === 'ready' || st.status === 'done';
  const onMat = ctx.live.has(cat.id + '/' + m.id);
  const cls = ['bout', st.status, onMat ? 'onmat' : '', opts.cls || ''].join(' ');
  const win = st.status === 'done' ? (st.winner === st.a ? 'a' : 'b') : '';
  const label = opts.label === false ? '' : JE.cyrLabel(m.label || '');
  const attrs = open && opts.click !== false ? html` data-act="openMatch" data-m="${m.id}" role="button" tabindex="0"` : '';
  return html`<div class="${cls}"${attrs}>
<div class="bh"><b>№${m.id.replace(/^m/, '')}</b><span>${label}</span>${onMat ? html`<em>${ctx.sport === 'judo' ? 'на татами' : 'на ковре'}</em>` : ''}${st.status === 'done' ? html`<span class="res">${resultText(m.res, ctx.sport)}</span>` : ''}</div>
<div class="side sa${win === 'a' ? ' w' : ''}">${person(ctx, cat, st.a, m.a)}</div>
<div class="side sb${win === 'b' ? ' w' : ''}">${person(ctx, cat, st.b, m.b)}</div>
</div>`;
}

// Main bracket as columns by round, later rounds centred between their feeders.
export function treeView(ctx, cat, rv, bouts, opts = {}) {
  const rounds = new Map();
  for (const m of bouts) { if (!rounds.has(m.round)) rounds.set(m.round, []); rounds.get(m.round).push(m); }
  const keys = [...rounds.keys()].sort((a, b) => a - b);
  return html`<div class="tree">${keys.map(r => {
    const list = rounds.get(r);
    return html`<div class="rnd"><div class="rh">${list[0].label}</div><div class="rb">${list.map(m =>
      html`<div class="slot">${boutBox(ctx, cat, m, rv.st(m.id), { ...opts, label: false })}</div>`)}</div></div>`;
  })}</div>`;
}

export function boutList(ctx, cat, rv, bouts, opts = {}) {
  return html`<div class="bouts">${bouts.map(m => boutBox(ctx, cat, m, rv.st(m.id), opts))}</div>`;
}

// The bouts of a category as its system lays them out. opts.click false: the
// boxes open nothing (the participants' board).
export function boutsView(ctx, c, rv, opts = {}) {
  const ms = c.matches || [];
  if (c.system === 'groups') {
    const grp = ms.filter(m => m.stage === 'group');
    const fin = ms.filter(m => m.stage !== 'group');
    return html`<h3>Схватки в группах</h3>${boutList(ctx, c, rv, grp, opts)}<h3>Финальная часть</h3>${boutList(ctx, c, rv, fin, opts)}`;
  }
  if (JE.isElimination(c.system)) {
    const main = ms.filter(m => typeof m.round === 'number');
    const rep = ms.filter(m => typeof m.round !== 'number');
    return html`<h3>Основная сетка</h3>${treeView(ctx, c, rv, main, opts)}${rep.length ? html`<h3>Утешительные и за 3-е место</h3>${boutList(ctx, c, rv, rep, opts)}` : ''}`;
  }
  return html`<h3>Схватки</h3>${boutList(ctx, c, rv, ms, opts)}`;
}

// Cross table of one round-robin group with its tie note.
export function groupView(ctx, cat, rv, name, opts = {}) {
  const t = rv.group(name);
  const slots = cat.slots || [];
  const members = ((cat.groups || {})[name] || []).map(i => slots[i]).filter(Boolean);
  const last = new Map(); // "r|c" → the last done bout between them
  for (const m of cat.matches || []) {
    if (m.group !== name) continue;
    const s = rv.st(m.id);
    if (s.status !== 'done') continue;
    last.set(s.a + '|' + s.b, m); last.set(s.b + '|' + s.a, m);
  }
  const row = new Map(t.rows.map((r, i) => [r.id, { r, place: i + 1 }]));
  const zeved = ctx.sport === 'zeved';
  const settled = t.complete && !t.unresolved;
  const cell = (r, c) => {
    if (r === c) return html`<td class="diag"></td>`;
    const m = last.get(r + '|' + c);
    if (!m) return html`<td></td>`;
    const s = rv.st(m.id);
    const side = s.a === r ? 'a' : 'b';
    const won = s.winner === r;
    const parts = [won ? JE.winShort(m.res.type, ctx.sport) : '·', scoreText(m.res, ctx.sport, side)];
    if (n0(m.res.sec) > 0) parts.push(mmss(m.res.sec));
    return html`<td class="${won ? 'won' : 'lost'}">${parts.filter(Boolean).join(' ')}</td>`;
  };
  const nameOf = id => (ctx.athletes[id] ? ctx.athletes[id].name : '(удалён)');
  // a tie-break already called for these two and not yet fought is not offered again
  const called = (x, y) => (cat.matches || []).some(m => m.tb && m.group === name && rv.st(m.id).status !== 'done' &&
    [m.a && m.a.id, m.b && m.b.id].sort().join() === [x, y].sort().join());
  const tieNote = t.complete && t.unresolved ? html`<div class="tie-note">Равенство побед и баллов: ${t.ties.map(tie => tie.map(nameOf).join(', ')).join('; ')}. ${
    opts.actions === false ? '' : html`${t.ties.filter(x => x.length === 2 && !called(x[0], x[1])).map(([a, b]) => html`<button type="button" class="btn sm" data-act="tie" data-g="${name}" data-a="${a}" data-b="${b}">Назначить контрольную схватку</button> `)}<button type="button" class="btn sm" data-act="manualOrder" data-g="${name}">Указать порядок мест</button>`}</div>` : '';
  return html`<div class="grp">
${name === 'all' ? '' : html`<h3>Группа ${JE.groupLetter(name)}</h3>`}
<div class="xwrap"><table class="xt">
<thead><tr><th class="who">Участник</th>${members.map((_, i) => html`<th class="n">${i + 1}</th>`)}<th>Побед</th><th>${zeved ? 'Баллы в круге' : 'Баллы'}</th>${settled ? html`<th>Место</th>` : ''}</tr></thead>
<tbody>${members.map((id, i) => {
  const a = ctx.athletes[id];
  const x = row.get(id);
  return html`<tr><td class="who">${i + 1}. <b>${a ? a.name : '(удалён)'}</b>${a && a.club ? html` <span class="club">${a.club}</span>` : ''}</td>${members.map(c => cell(id, c))}<td class="num">${x ? x.r.wins : 0}</td><td class="num">${x ? comma(Math.round(x.r.pts * 100) / 100) : 0}</td>${settled ? html`<td class="num"><b>${x ? x.place : ''}</b></td>` : ''}</tr>`;
})}</tbody></table></div>
${tieNote}
</div>`;
}

// Places of a category as a table; rows come from JE.computePlaces.
export function placesTable(ctx, rows) {
  return html`<table class="tbl places"><thead><tr><th>Место</th><th>Спортсмен</th><th>Организация</th></tr></thead><tbody>${rows.map(r => {
    const a = ctx.athletes[r.id];
    return html`<tr class="${r.place <= 3 ? 'medal p' + r.place : ''}"><td class="num">${JE.fmtPlace(r)}${r.group ? ', гр. ' + JE.groupLetter(r.group) : ''}${r.fixed ? html` <span class="fixmark" title="Место исправлено вручную">испр.</span>` : ''}</td><td>${a ? a.name : '(удалён)'}</td><td>${a ? a.club || '' : ''}</td></tr>`;
  })}</tbody></table>`;
}
