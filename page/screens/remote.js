// The mat remote (route `tatami`): the referee table of one mat. It calls the
// next pair, runs the clock, enters every score by button or key, keeps the
// no-show and medical stopwatches, ends and records bouts, and is the only
// writer of its mat's board. Every write goes through one board write (undo
// history, seq, bout time on the log, endAt, sounds); the 150 ms clock loop
// runs the timed rules and otherwise only refreshes the live texts.
import { html, raw } from '../secretary/html.js';
import { ui, render, toast, openDialog, closeDialog, ask, formValues, card, fsElement, canFullScreen } from '../secretary/shell.js';
import { state, eff, catList, saveCat, words, sportOf, isGames, resolverOf } from '../data/state.js';
import { store } from '../data/store.js';
import { JE } from '../engine/index.js';
import {
  toggle as toggleBoard, medToggle as medBoard, nsToggle as nsBoard, nsReset as nsResetBoard,
  noShowStep, undoTo, prepareWrite, pushHistory, mainLabel,
} from './bout.js';
import { hasClock, timerMs, clockText, boutLabel, twoWords, colourWord, samboMark, markCls, holdRuns, SIDES } from './mat.js';
import { lastFought, restLeft, restingChoice } from './rest.js';
import { recordCard, recordSummary, recordDocument, recordFileName, fmtDown } from './record.js';
import { audioCtx, playSignal, playBeep } from './sound.js';
import { printDoc } from '../common/docs.js';

// ---- words of the sport --------------------------------------------------------

const colourGen = (sport, side) => JE.sportInfo(sport)[side === 'a' ? 'a' : 'b'].gen;


const KEY_HINT = {
  zeved: 'Пробел: борьба и стоп. Красный: 1 — 4 балла, 2 — 2 балла, 3 — 1 балл, 4 — предупреждение. Синий: 7, 8, 9, 0.',
  judo: 'Пробел: хаджимэ и матэ. Белый: 1 иппон, 2 вадза-ари, 3 юко, 4 шидо. Синий: 7, 8, 9, 0.',
  games: 'Пробел: старт и стоп. Клавиша 1 — балл красному, 7 — балл синему. В «Борьбе за поясок» 3 балла — досрочная победа, схватка останавливается сама. Наказания: 1-е — замечание (З), 2-е — 1П, 3-е — 2П; за 1П сопернику +1 балл, за 2П ещё +2. Когда время закончится, побеждает тот, у кого больше баллов; при равенстве — у кого меньше наказаний, затем решение судей.',
};

// Digit → [side, kind] per sport (the numeric keypad types the same characters).
const KEYS = {
  zeved: { 1: ['a', 'p4'], 2: ['a', 'p2'], 3: ['a', 'p1'], 4: ['a', 'w'], 7: ['b', 'p4'], 8: ['b', 'p2'], 9: ['b', 'p1'], 0: ['b', 'w'] },
  judo: { 1: ['a', 'i'], 2: ['a', 'w'], 3: ['a', 'y'], 4: ['a', 's'], 7: ['b', 'i'], 8: ['b', 'w'], 9: ['b', 'y'], 0: ['b', 's'] },
  games: { 1: ['a', 'p'], 2: ['a', 'p'], 3: ['a', 'p'], 4: ['a', 'p'], 7: ['b', 'p'], 8: ['b', 'p'], 9: ['b', 'p'], 0: ['b', 'p'] },
};

const NS_TIP_RB = 'Каждые 30 с неявки — наказание, через 2 мин — поражение';
const MED_TIP = 'Таймер оказания медицинской помощи. Время схватки при этом остановлено.';

const dis = on => raw(on ? ' disabled' : '');
const boardOf = mat => state.tatami['t' + mat] || null;
const matCount = () => Math.max(1, Math.min(99, Math.round(+eff().tatami) || 1));

// ---- board write ---------------------------------------------------------------

// Every change of the board goes through here. `hist` false: outside the undo
// history (calls, notes, no-show buttons, undo itself). `seqFrom`: the board
// the new one replaces when the mat was emptied in between (recording). The
// desk is redrawn in the same turn, not by the shell's change check a turn
// later: the referee's next key or tap must meet the new desk, and on a busy
// tablet a turn can take tens of milliseconds. The change check then skips,
// as a render pass has run since the write notified it.
function writeBoard(mat, nb, opts = {}) {
  const id = 't' + mat;
  const cur = boardOf(mat);
  const now = opts.now || Date.now();
  if (opts.hist !== false && hasClock(cur)) {
    if (!ui.hist) ui.hist = {};
    ui.hist[mat] = pushHistory(ui.hist[mat], cur);
  }
  const { board, sounds } = prepareWrite(cur || opts.seqFrom || null, nb, now);
  store().set('tatami', id, board);
  if (sounds.bell) playSignal();
  if (sounds.beep) playBeep();
  render();
  return board;
}

// A board action: only on a mat whose board has a clock; the result, when it
// differs, is written with history (`hist` false: outside it).
function boardAction(fn, hist = true) {
  const mat = ui.tat;
  const cur = boardOf(mat);
  if (!hasClock(cur)) return;
  audioCtx();
  const now = Date.now();
  const nb = fn(cur, now);
  if (nb && nb !== cur) writeBoard(mat, nb, { now, hist });
}

// ---- mat queue -------------------------------------------------------------------

const QUEUE_SHOWN = 14;

export function queueOf(mat) {
  return JE.matQueue(catList(), eff(), mat, boardOf(mat), resolverOf);
}

// ---- calling a pair ------------------------------------------------------------

function athRef(id) {
  const a = state.athletes[id];
  return a ? { id: a.id || id, name: a.name || '', club: a.club || '', region: a.region || '' } : null;
}

function callPair(mat, catId, matchId, seqFrom) {
  const s = eff();
  const cat = catList().find(c => c.id === catId);
  const match = cat && (cat.matches || []).find(m => m && m.id === matchId);
  if (!match) { toast('Эта схватка больше не найдена в сетке. Обновите очередь.'); render(); return; }
  const st = resolverOf(cat, s).st(matchId);
  if (st.status !== 'ready') { toast('Эта схватка ещё не готова или уже проведена.'); render(); return; }
  const A = athRef(st.a), B = athRef(st.b);
  if (!A || !B) {
    toast('Участник этой схватки удалён из списка участников. Проверьте жеребьёвку категории.', 6000);
    render();
    return;
  }
  ui.tat = mat;
  audioCtx();
  if (!ui.hist) ui.hist = {};
  ui.hist[mat] = [];
  const age = (s.ages || []).find(g => g.id === cat.age) || null;
  const nb = JE.newBoard(cat, match, A, B, age, mat, s.sport || sportOf());
  nb.catName = cat.title;
  writeBoard(mat, nb, { hist: false, seqFrom });
}

// «Вызвать» in the queue: the chosen pair onto the board. An ended bout that
// is not recorded yet is a result: calling another pair over it asks first,
// as over a running bout.
async function callChosenPair(d) {
  const mat = ui.tat;
  flushNote();
  const cur = boardOf(mat);
  if (hasClock(cur)) {
    const q = cur.phase === 'end'
      ? ['Схватка на табло закончилась, но её результат не записан. Вызвать другую пару? Результат пропадёт.', 'Вызвать без записи']
      : ['На табло идёт другая схватка. Заменить её?', 'Заменить'];
    if (!(await ask(q[0], q[1]))) return;
  }
  callPair(mat, d.c, d.m);
}

// ---- recording -----------------------------------------------------------------

// «Записать и вызвать следующую»: the ended bout's result into its category,
// the board cleared, and the next pair of the queue called.
async function recordAndCallNext() {
  const mat = ui.tat;
  flushNote();
  const b = boardOf(mat);
  if (!hasClock(b) || b.phase !== 'end') return;
  const now = Date.now();
  const cat = catList().find(c => c.id === b.catId);
  const idx = cat ? (cat.matches || []).findIndex(m => m && m.id === b.matchId) : -1;
  if (idx < 0) { toast('Категория или схватка этого табло не найдена в сетке: результат не записан.', 6000); return; }
  const res = Object.assign(JE.Board.result(b, now), { log: recordSummary(b, now), note: b.note || '' });
  saveCat(Object.assign({}, cat, { matches: cat.matches.map((m, i) => (i === idx ? Object.assign({}, m, { res }) : m)) }));
  store().del('tatami', 't' + mat);
  if (ui.hist) ui.hist[mat] = [];
  const next = await nextPair(mat, now);
  if (next) callPair(mat, next.cat.id, next.match.id, b);
}

// The pair to call after a recording: the queue's first, unless it holds an
// athlete still on his rest and the referee table prefers a later pair without
// one. The queue's order stays as it is.
async function nextPair(mat, now) {
  const q = queueOf(mat);
  const pick = restingChoice(q, lastFought(catList()), eff().minRest, now);
  if (!pick) return q[0] || null;
  // the recorded bout leaves the desk before the question: an open dialog
  // holds every redraw of the remote until it is answered
  render();
  const name = id => twoWords((state.athletes[id] || {}).name) || '—';
  const who = pick.resting.map(r => name(r.id)).join(' и ');
  const left = Math.max(...pick.resting.map(r => r.left));
  const verb = pick.resting.length > 1 ? 'отдыхают' : 'отдыхает';
  const pair = name(pick.alt.st.a) + ' — ' + name(pick.alt.st.b);
  const yes = await ask(`${who} ${verb} ещё ${left} мин. Вызвать следующую пару без отдыхающих (${pair})?`, 'Вызвать её', 'Всё равно эту');
  return yes ? pick.alt : pick.first;
}

// «Снять пару с табло»: the board cleared without a result.
async function unload() {
  const mat = ui.tat;
  flushNote();
  if (!boardOf(mat)) return;
  if (!(await ask('Снять пару с табло? Текущая схватка не запишется.', 'Снять'))) return;
  store().del('tatami', 't' + mat);
  if (ui.hist) ui.hist[mat] = [];
}

// ---- actions ---------------------------------------------------------------------

function manualDialog() {
  const b = boardOf(ui.tat);
  if (!hasClock(b)) return;
  const sport = b.sport;
  const pick = side => html`<label class="wcard side-${side}"><input type="radio" name="win" value="${side}" required>
    <b>${twoWords(b[side] && b[side].name)}</b><span>${colourWord(sport, side)}</span></label>`;
  openDialog(html`<form data-submit="saveFinish" class="manual-f">
    <h3>Завершить схватку вручную</h3>
    <div class="fld"><span class="lbl">Победитель</span><div class="winpick">${pick('a')}${pick('b')}</div></div>
    <label class="fld"><span class="lbl">Как закончилась</span><select name="type">${JE.winTypes(sport).map(([k, l]) => html`<option value="${k}">${l}</option>`)}</select></label>
    <div class="dlg-b"><button type="button" class="btn" data-act="close">Закрыть</button><button type="submit" class="btn pri">Завершить</button></div>
  </form>`);
}

function undo() {
  const mat = ui.tat;
  const h = (ui.hist && ui.hist[mat]) || [];
  const cur = boardOf(mat);
  if (!h.length || !cur) { toast('Отменять нечего'); return; }
  const prev = h[h.length - 1];
  ui.hist[mat] = h.slice(0, -1);
  const now = Date.now();
  writeBoard(mat, undoTo(prev, cur, now), { hist: false, now });
}

function secPrint() {
  flushNote();
  const b = boardOf(ui.tat);
  if (!b) return;
  printDoc(recordFileName(b), recordDocument(b, eff(), Date.now()));
}

// The action names are what the buttons carry in data-act (the browser tests
// and the rehearsal press them by it): `load` calls a pair, `commit` records
// and calls the next.
export const click = {
  load: callChosenPair,
  commit: recordAndCallNext,
  unload,
  undo,
  manual: manualDialog,
  toggle() { boardAction((b, now) => toggleBoard(b, now)); },
  toketa() { boardAction((b, now) => JE.Board.toketa(b, now)); },
  painStop() { boardAction((b, now) => JE.Board.painStop(b, now)); },
  osae(d) { boardAction((b, now) => JE.Board.osae(b, d.s, now)); },
  pain(d) { boardAction((b, now) => JE.Board.pain(b, d.s, now)); },
  sc(d) { boardAction((b, now) => JE.Board.add(b, d.s, d.k, +d.d || 1, now)); },
  adj(d) { boardAction((b, now) => JE.Board.adjust(b, +d.d, now)); },
  decide(d) { boardAction((b, now) => (b.phase === 'decision' ? JE.Board.finishManual(b, d.s, 'hantei', now) : b)); },
  medToggle(d) { boardAction((b, now) => medBoard(b, d.s, now)); },
  // outside the history: the no-show buttons only move the stopwatch
  nsToggle(d) { boardAction((b, now) => nsBoard(b, d.s, now), false); },
  nsReset(d) { boardAction(b => nsResetBoard(b, d.s), false); },
  secToggle() { ui.secOpen = ui.secOpen === false; render(); },
  secPrint,
};

export const submit = {
  saveFinish(form) {
    const v = formValues(form);
    if (v.win !== 'a' && v.win !== 'b') { toast('Выберите победителя: нажмите на спортсмена'); return; }
    closeDialog();
    boardAction((b, now) => JE.Board.finishManual(b, v.win, v.type, now));
  },
};

// ---- view ------------------------------------------------------------------------

function finalsLine(b) {
  const refs = (eff().finalRefs || {})[b.catId + '|' + b.matchId];
  if (!Array.isArray(refs) || !refs.some(x => String(x || '').trim())) return '';
  const [ref, ...rest] = refs.map(x => String(x || '').trim());
  const others = rest.filter(Boolean);
  return html`<div class="finrefs">Судьи схватки: ${ref ? html`<b>${ref}</b> (рефери)` : ''}${ref && others.length ? ', ' : ''}${others.join(', ')}</div>`;
}

function stageNote(mat) {
  const st = JE.gamesStage(catList(), eff(), mat, boardOf(mat), resolverOf);
  if (!st || (st.state !== 'before' && st.state !== 'pause')) return '';
  const tail = st.state === 'before' ? '. Вызовите первую схватку, когда спортсмены готовы.' : '. Когда пауза закончится, вызовите первую схватку 2 этапа.';
  return html`<div class="note stage-note"><b>${st.title}</b> — ${st.line}${tail}</div>`;
}

function queueCard(mat, w) {
  const q = queueOf(mat);
  const now = Date.now();
  const last = lastFought(catList());
  const minRest = eff().minRest;
  const ath = id => {
    const a = state.athletes[id] || {};
    const rest = restLeft(last, id, minRest, now);
    const small = [a.club, a.rank].filter(Boolean).join(', ');
    return html`<div class="qa">${twoWords(a.name) || '—'}${small ? html` <small>${small}</small>` : ''}${rest ? html` <span class="chip rest">отдых ${rest} мин</span>` : ''}</div>`;
  };
  return html`<aside class="card rq"><h3>Очередь</h3>
    ${q.length ? html`<ol class="rq-list">${q.slice(0, QUEUE_SHOWN).map((e, i) => html`<li class="${i === 0 ? 'first' : ''}">
      <div class="rq-cat">${e.cat.title}${boutLabel(e.match.label) ? ', ' + boutLabel(e.match.label) : ''}</div>
      <div class="rq-ath"><span class="dot red"></span>${ath(e.st.a)}</div>
      <div class="rq-ath"><span class="dot blue"></span>${ath(e.st.b)}</div>
      <button type="button" class="btn sm${i === 0 ? ' pri' : ''}" data-act="load" data-c="${e.cat.id}" data-m="${e.match.id}">Вызвать</button>
    </li>`)}</ol>`
    : html`<p class="muted">Готовых схваток нет. Проведите жеребьёвку и назначьте категории на ${w.thisMat}.</p>`}
  </aside>`;
}

function pair(side, kind, label, disabled, opts = {}) {
  const minus = opts.minusName || 'Убрать ' + label;
  return html`<div class="pair${opts.big ? ' big' : ''}"><button type="button" class="btn sc" data-act="sc" data-s="${side}" data-k="${kind}" data-d="1"${dis(disabled || opts.plusOff)}>${label}</button><button type="button" class="btn minus" data-act="sc" data-s="${side}" data-k="${kind}" data-d="-1" aria-label="${minus}" title="${minus}"${dis(disabled)}>${opts.minusText || '−'}</button></div>`;
}

const SAMBO_WARN_LABEL = ['Замечание', 'Предупреждение (П1)', 'Предупреждение (П2)', 'Снятие (3-е предупреждение)', 'Снят'];
const GAMES_WARN_LABEL = ['Замечание', 'Предупреждение (1П)', 'Предупреждение (2П)', 'Наказания исчерпаны'];

function sidePanel(b, side) {
  const sport = b.sport;
  const sc = (b.score && b.score[side]) || {};
  const ended = b.phase === 'end';
  const live = b.phase === 'live';
  const holdOn = holdRuns(b, 'osae');
  const painOn = holdRuns(b, 'pain');
  const ath = b[side] || {};
  let values, buttons;
  if (sport === 'zeved') {
    const w = sc.w || 0;
    const pen = samboMark(w);
    const act = b.activity === side;
    const otherAct = b.activity && b.activity !== side;
    values = html`<div class="val big"><span>Баллы</span><b>${JE.zevedPts(b, side)}</b></div>
      <div class="val"><span>Удержание</span><b>${sc.hold || 0}</b></div>
      <div class="val"><span>Наказания</span><b class="${w ? 'penc' : ''}${pen.red ? ' red' : ''}${markCls(pen.text)}">${pen.text || '—'}</b></div>
      <div class="val"><span>Активность</span><b>${act ? 'А' : '—'}</b></div>`;
    buttons = html`${pair(side, 'p4', '4 балла', ended)}${pair(side, 'p2', '2 балла', ended)}${pair(side, 'p1', '1 балл', ended)}
      ${pair(side, 'w', SAMBO_WARN_LABEL[Math.min(4, w)], ended, { minusName: 'Убрать предупреждение' })}
      <button type="button" class="btn hold" data-act="osae" data-s="${side}"${dis(ended || !live || holdOn)}>Удержание</button>
      <button type="button" class="btn hold" data-act="pain" data-s="${side}"${dis(ended || !live || painOn)}>Болевой</button>
      <button type="button" class="btn fin" data-act="sc" data-s="${side}" data-k="tv" data-d="1"${dis(ended)}>Чистая победа</button>
      <button type="button" class="btn fin" data-act="sc" data-s="${side}" data-k="sub" data-d="1"${dis(ended)}>Сдача на болевом</button>
      <button type="button" class="btn wide act" data-act="sc" data-s="${side}" data-k="act" data-d="${act ? -1 : 1}"${dis(ended || otherAct)}>${act ? 'Снять активность' : 'Активность'}</button>`;
  } else if (sport === 'games') {
    const w = sc.w || 0;
    const pen = JE.penLabel(w);
    values = html`<div class="val big"><span>Баллы</span><b>${JE.gamesPts(b, side)}</b></div>
      <div class="val"><span>Наказание</span><b class="${w ? 'penc' : ''}${markCls(pen)}">${pen || '—'}</b></div>`;
    buttons = html`${pair(side, 'p', '+1 балл', ended, { big: true, minusText: '−1', minusName: 'Убрать балл' })}
      <div class="wide">${pair(side, 'w', GAMES_WARN_LABEL[Math.min(3, w)], ended, { minusName: 'Снять наказание', plusOff: w >= 3 })}</div>`;
  } else {
    values = html`<div class="val"><span>Ippon</span><b>${sc.i || 0}</b></div><div class="val"><span>Waza-ari</span><b>${sc.w || 0}</b></div>
      <div class="val"><span>Yuko</span><b>${sc.y || 0}</b></div><div class="val shido"><span>Shido</span><b>${sc.s || 0}</b></div>`;
    buttons = html`${pair(side, 'i', 'Ippon', ended)}${pair(side, 'w', 'Waza-ari', ended)}${pair(side, 'y', 'Yuko', ended)}${pair(side, 's', 'Shido', ended)}
      <button type="button" class="btn hold" data-act="osae" data-s="${side}"${dis(ended || !live || holdOn)}>Osaekomi</button>
      <button type="button" class="btn fin" data-act="sc" data-s="${side}" data-k="h" data-d="1"${dis(ended)}>Hansoku-make</button>`;
  }
  return html`<section class="sp side-${side}${b.winner === side && ended ? ' winner' : ''}">
    <header><div class="sp-name" title="${ath.name || ''}">${ath.name || '—'}</div><div class="sp-club" title="${ath.club || ''}">${ath.club || ''}</div></header>
    <div class="vals">${values}</div>
    <div class="btns">${buttons}</div>
  </section>`;
}

function nsBox(b, side) {
  const t = b.ns && b.ns[side];
  const on = !!(t && t.start);
  const tip = b.sport === 'judo' ? 'Секундомер неявки' : NS_TIP_RB;
  return html`<div class="tbox ns side-${side}${on ? ' on' : ''}">
    <button type="button" class="btn" data-act="nsToggle" data-s="${side}" title="${tip}">${on ? '■ Явка' : '⏱ Неявка'}<small>${colourWord(b.sport, side)}</small></button>
    ${t ? html`<span class="tt" id="ns-${side}">${fmtDown(timerMs(t, Date.now()))}</span>` : ''}
    ${t && !on ? html`<button type="button" class="btn xs" data-act="nsReset" data-s="${side}" title="Сбросить секундомер">Сброс</button>` : ''}
  </div>`;
}

function medBox(b, side) {
  const t = b.med && b.med[side];
  const on = !!(t && t.start);
  return html`<div class="tbox med side-${side}${on ? ' on' : ''}">
    <button type="button" class="btn" data-act="medToggle" data-s="${side}" title="${MED_TIP}">${on ? '■ Стоп' : '✚ Врач'}<small>${colourWord(b.sport, side)}</small></button>
    ${t ? html`<span class="tt" id="med-${side}">${fmtDown(timerMs(t, Date.now()))}</span>` : ''}
  </div>`;
}

function holdText(b, now) {
  const parts = [];
  if (b.osae && b.osae.side) parts.push((b.sport === 'judo' ? 'Osaekomi ' : 'Удержание ') + colourWord(b.sport, b.osae.side) + ': ' + Math.floor(JE.osaeMs(b, now) / 1000) + ' с');
  if (b.pain && b.pain.side) parts.push('Болевой ' + colourWord(b.sport, b.pain.side) + ': ' + Math.floor(JE.painMs(b, now) / 1000) + ' с');
  return parts.join(', ');
}

function actionRow(b) {
  const sport = b.sport;
  if (b.phase === 'end') {
    const w = b.winner && b[b.winner];
    return html`<div class="winbar"><span>Победа: <b>${(w && w.name) || '—'}</b> · ${JE.winLabel(b.winType, sport)}</span>
      <button type="button" class="btn big pri" data-act="commit">Записать и вызвать следующую</button></div>`;
  }
  if (b.phase === 'decision') {
    return html`<div class="winbar decide"><span>Нужно решение судей</span>
      <button type="button" class="btn big side-a" data-act="decide" data-s="a">Победа ${colourGen(sport, 'a')}</button>
      <button type="button" class="btn big side-b" data-act="decide" data-s="b">Победа ${colourGen(sport, 'b')}</button></div>`;
  }
  const run = b.time.running;
  const [go, stop] = mainLabel(sport);
  const box = b.phase === 'ready' ? nsBox : medBox;
  return html`<div class="actrow">${box(b, 'a')}
    <div class="mainbtns"><button type="button" class="btn main ${run ? 'stop' : 'go'}" data-act="toggle">${run ? stop : go}</button>
      ${b.osae && b.osae.side ? html`<button type="button" class="btn grey" data-act="toketa">${sport === 'judo' ? 'Toketa' : 'Стоп удержание'}</button>` : ''}
      ${b.pain && b.pain.side ? html`<button type="button" class="btn grey" data-act="painStop">Стоп болевой</button>` : ''}</div>
    ${box(b, 'b')}</div>`;
}

function desk(b, mat) {
  const now = Date.now();
  const label = boutLabel(b.label);
  const run = b.time.running;
  return html`${finalsLine(b)}<section class="card desk phase-${b.phase}">
    <h2 class="desk-h"><b>${b.catName || ''}</b> <span>${label ? label + ', схватка №' + b.no : 'Схватка №' + b.no}</span></h2>
    <div class="clockrow">
      <div class="adj"><button type="button" class="btn" data-act="adj" data-d="-10000"${dis(run)}>−10</button><button type="button" class="btn" data-act="adj" data-d="-1000"${dis(run)}>−1</button></div>
      <div class="clockbox${b.gs ? ' gs' : ''}"><div class="cap">${b.gs ? 'Золотой счёт' : 'Время'}</div><div class="clock" id="rclock">${clockText(b, now)}</div><div class="holdline" id="rhold">${holdText(b, now)}</div></div>
      <div class="adj"><button type="button" class="btn" data-act="adj" data-d="1000"${dis(run)}>+1</button><button type="button" class="btn" data-act="adj" data-d="10000"${dis(run)}>+10</button></div>
    </div>
    ${actionRow(b)}
    <div class="sides">${sidePanel(b, 'a')}${sidePanel(b, 'b')}</div>
    <footer class="deskfoot"><button type="button" class="btn" data-act="undo">Отменить действие</button>
      <button type="button" class="btn" data-act="manual">Завершить вручную</button>
      <button type="button" class="btn" data-act="unload">Снять пару с табло</button>
      <p class="keyhint">${KEY_HINT[b.sport] || KEY_HINT.judo}</p></footer>
  </section>
  ${recordCard(b, eff(), now, ui.secOpen !== false)}`;
}

function remoteView() {
  const w = words();
  const n = Math.max(matCount(), +ui.tat || 1);
  const mat = Math.max(1, +ui.tat || 1);
  const b = boardOf(mat);
  const fs = typeof document !== 'undefined' && !!fsElement();
  const hall = store() && store().mode !== 'db';
  return html`<div class="remote" data-mat="${mat}">
    <div class="rtop"><div class="rtop-main">
      <div class="rbar"><nav class="mtabs">${Array.from({ length: n }, (_, i) => i + 1).map(k => html`<button type="button" class="mtab${k === mat ? ' on' : ''}" data-act="openT" data-t="${k}">${w.mat} ${k}</button>`)}</nav>
        ${canFullScreen() ? html`<button type="button" class="btn" data-act="fsToggle" title="Развернуть пульт на весь экран (выход — Esc)">${fs ? '⤡ Свернуть' : '⛶ На весь экран'}</button>` : ''}
        <button type="button" class="btn" data-act="openB" data-t="${mat}">Открыть табло ${w.thisMatGen}</button>
        ${hall ? html`<a class="btn" href="#tablo-${mat}" target="_blank" rel="noopener">Табло в новом окне</a>` : ''}</div>
      ${card('crewLine', mat)}${isGames() ? stageNote(mat) : ''}
      <div id="vidbar" class="vidbar"></div></div>
      <div id="vidslot" class="vidslot"></div></div>
    <div class="rcols">${queueCard(mat, w)}
      <div class="rdesk">${hasClock(b) ? desk(b, mat) : html`<section class="card free"><h2>${w.mat} ${mat} свободен</h2><p>Нажмите «Вызвать» в очереди, чтобы вывести пару на табло.</p></section>`}</div>
    </div></div>`;
}

export const routes = { tatami: remoteView };
// The desk follows every change of its board, also while the notes field has
// the focus (it keeps its text and caret through a redraw); an open dialog
// (a question, the manual finish) holds the redraw until it closes.
export const redraw = { tatami: { ownBoard: true, duringTyping: true } };

// ---- clock loop ----------------------------------------------------------------

function setText(el, t) { if (el && el.textContent !== t) el.textContent = t; }

// Timed rules first (no-show, then the board's own); when nothing is due only
// the live texts change: clock, hold line, stopwatches.
function tick(now) {
  if (ui.route !== 'tatami') return;
  const mat = ui.tat;
  const b = boardOf(mat);
  if (!hasClock(b)) return;
  const ns = noShowStep(b, now);
  if (ns) { writeBoard(mat, ns, { now }); return; }
  const t = JE.Board.tick(b, now);
  if (t) { writeBoard(mat, t, { now }); return; }
  setText(document.getElementById('rclock'), clockText(b, now));
  setText(document.getElementById('rhold'), holdText(b, now));
  for (const side of SIDES) {
    if (b.ns && b.ns[side]) setText(document.getElementById('ns-' + side), fmtDown(timerMs(b.ns[side], now)));
    if (b.med && b.med[side]) {
      const txt = fmtDown(timerMs(b.med[side], now));
      setText(document.getElementById('med-' + side), txt);
      const rm = document.querySelector('.remote [data-live="recmed-' + side + '"]');
      if (rm) setText(rm, '✚ Врач: ' + txt);
    }
  }
}

export const hooks = {
  tick,
  key: onKey,
  input: onNoteInput,
  fullscreen() { if (ui.route === 'tatami') render(); },
};

// ---- keys, notes, full screen ----------------------------------------------------

function onKey(ev) {
  if (ui.route !== 'tatami' || ev.defaultPrevented) return;
  const modal = document.getElementById('modal');
  if (modal && !modal.hidden) return;
  const t = ev.target;
  if (t && t.closest && t.closest('input, textarea, select, [contenteditable="true"]')) return;
  if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
  const b = boardOf(ui.tat);
  if (ev.code === 'Space') {
    if (!hasClock(b) || !['ready', 'live', 'paused'].includes(b.phase)) return;
    ev.preventDefault();
    if (!ev.repeat) click.toggle();
    return true;
  }
  const k = (KEYS[(b && b.sport) || sportOf()] || KEYS.judo)[ev.key];
  if (!k || !hasClock(b)) return;
  ev.preventDefault();
  // a key held down adds one score, not a burst
  if (!ev.repeat) boardAction((cur, now) => JE.Board.add(cur, k[0], k[1], 1, now));
  return true;
}

// The notes go to the board 600 ms after the last keystroke; whatever
// records, prints or drops the board first takes the typed text at once.
let noteTimer = null, notePending = null;
function onNoteInput(ev) {
  const el = ev.target;
  if (!el || el.id !== 'secnote') return;
  const mat = ui.tat;
  clearTimeout(noteTimer);
  notePending = () => {
    const b = boardOf(mat);
    const box = document.getElementById('secnote');
    const text = box ? box.value : el.value;
    if (hasClock(b) && (b.note || '') !== text) writeBoard(mat, Object.assign({}, b, { note: text }), { hist: false });
  };
  noteTimer = setTimeout(flushNote, 600);
}

function flushNote() {
  clearTimeout(noteTimer);
  const fn = notePending;
  notePending = null;
  if (fn) fn();
}


