// Sound signals of the hall: the end signal (a synthesised preset, the user's
// own file, or the gong) and the hold-limit beep, played on the mat remote that
// caused them and on the scoreboards of that mat whose sound is switched on;
// and the sound settings on the Tournament tab. The samples and envelopes are
// computed in synth.js; this file only schedules them on the audio context.
import { html } from '../secretary/html.js';
import { ui, render, renderNow, toast } from '../secretary/shell.js';
import { state, eff, clone } from '../data/state.js';
import { store } from '../data/store.js';
import {
  PRESETS, SYNTH_KEYS, MAX_FILE, presetName, soundSettings, signalPlan, beepPlan, synthPreset, typedLen, dataBytes,
} from './synth.js';

let ctx = null;
const buffers = {};                 // preset key → AudioBuffer, made once per window
let custom = { data: null, buf: null, pending: null };
const seen = {};                    // mat → {bell, beep} last seen on arrivals

// Browsers allow sound only after a user gesture: every action that may need
// sound calls this first. Without audio support everything stays silent.
export function audioCtx() {
  try {
    if (!ctx) {
      const C = globalThis.AudioContext || globalThis.webkitAudioContext;
      if (!C) return null;
      ctx = new C();
    }
    if (ctx.state === 'suspended' && ctx.resume) ctx.resume().catch(() => {});
  } catch (e) {
    return null;
  }
  return ctx;
}

export const savedSound = () => soundSettings(eff().sound);

function playOscs(c, oscs) {
  const t0 = c.currentTime;
  for (const o of oscs) {
    const osc = c.createOscillator(), g = c.createGain();
    osc.type = o.type;
    osc.frequency.value = o.freq;
    for (const [op, v, t] of o.env) {
      if (op === 'set') g.gain.setValueAtTime(v, t0 + t);
      else if (op === 'lin') g.gain.linearRampToValueAtTime(v, t0 + t);
      else g.gain.exponentialRampToValueAtTime(v, t0 + t);
    }
    osc.connect(g).connect(c.destination);
    osc.start(t0);
    osc.stop(t0 + o.stop);
  }
}

function playBuffer(c, buf, vol) {
  const src = c.createBufferSource(), g = c.createGain();
  src.buffer = buf;
  g.gain.value = vol;
  src.connect(g).connect(c.destination);
  src.start(c.currentTime);
}

function presetBuffer(c, key) {
  if (!buffers[key]) {
    const samples = synthPreset(key, c.sampleRate);
    const buf = c.createBuffer(1, samples.length, c.sampleRate);
    buf.getChannelData(0).set(samples);
    buffers[key] = buf;
  }
  return buffers[key];
}

// The user's sound, decoded once per change of its data.
function customBuffer(c, data) {
  if (custom.data === data && (custom.buf || custom.pending)) return custom.buf ? Promise.resolve(custom.buf) : custom.pending;
  custom = { data, buf: null, pending: null };
  let p;
  try {
    const bytes = dataBytes(data);
    p = new Promise((resolve, reject) => {
      const r = c.decodeAudioData(bytes.buffer, resolve, reject);
      if (r && r.then) r.then(resolve, reject);
    });
  } catch (e) {
    p = Promise.reject(e);
  }
  custom.pending = p.then(buf => { if (custom.data === data) { custom.buf = buf; custom.pending = null; } return buf; },
    e => { if (custom.data === data) custom = { data: null, buf: null, pending: null }; throw e; });
  return custom.pending;
}

// The end signal, with the saved settings or the given ones. Only when the
// audio context exists (a user has acted in this window).
export function playSignal(settings) {
  const c = ctx;
  if (!c) return;
  try {
    const plan = signalPlan(settings || savedSound());
    if (plan.kind === 'buffer') playBuffer(c, presetBuffer(c, plan.key), plan.vol);
    else if (plan.kind === 'osc') playOscs(c, plan.oscs);
    else customBuffer(c, plan.data).then(buf => playBuffer(c, buf, plan.vol), () => playOscs(c, plan.fallback));
  } catch (e) { /* no sound rather than a broken remote */ }
}

// The hold-limit beep makes its own context when needed.
export function playBeep(settings) {
  const c = audioCtx();
  if (!c) return;
  try { playOscs(c, beepPlan((settings || savedSound()).vol)); } catch (e) { /* silent */ }
}

// Every board that arrives from another device passes here (before it is
// applied). The mat scoreboard of that mat with its sound switched on plays
// when the bout's counters change; the first board seen of a bout only sets
// the counters, so a scoreboard opened after the end stays quiet and a new
// pair never rings the gong of the bout it replaced.
const boutKey = b => b.catId + '|' + b.matchId;
export function boardArrived(mat, board) {
  if (!board) return;
  const held = state.tatami['t' + mat];
  const prev = seen[mat] || (held ? { k: boutKey(held), bell: held.bell, beep: held.beep || 0 } : null);
  const cur = { k: boutKey(board), bell: board.bell, beep: board.beep || 0 };
  seen[mat] = cur;
  if (!prev || prev.k !== cur.k) return;
  if (!ui.sound || ui.route !== 'tablo' || +ui.tat !== +mat) return;
  if (cur.bell !== prev.bell) playSignal();
  if (cur.beep !== prev.beep) playBeep();
}

export const hooks = {
  board(id, b) { const m = /^t(\d+)$/.exec(id); if (m) boardArrived(+m[1], b); },
  // a double click on a listen button selects that preset
  dblclick(ev) {
    const b = ev.target && ev.target.closest && ev.target.closest('[data-act="sndTry"]');
    if (!b || !SYNTH_KEYS.concat(['gong']).includes(b.dataset.k)) return false;
    saveSound({ type: b.dataset.k });
    toast('Выбран сигнал: ' + presetName(b.dataset.k));
    return true;
  },
};

// ---- settings ----------------------------------------------------------------

function saveSound(change) {
  const s = clone(eff());
  s.sound = soundSettings(eff().sound, change);
  store().set('meta', 'settings', s);
  return s.sound;
}

export const cards = {
  sound() {
    const s = savedSound();
    const type = PRESETS.some(p => p[0] === s.type) ? s.type : 'gong';
    const vol = Math.round(Math.min(1, Math.max(0, +s.vol || 0)) * 100);
    return html`<div class="snd">
      <h4>Звук окончания схватки</h4>
      <p class="hint">Звучит на пульте и на табло (на табло нажмите «Включить звук»). Настройка одна для всех устройств.</p>
      <div class="snd-fields">
        <label>Звук <select data-chg="sndType">${PRESETS.map(([k, n]) => html`<option value="${k}"${k === type ? html` selected` : ''}>${n}</option>`)}</select></label>
        <label>Громкость: ${vol}% <input type="range" min="0.1" max="1" step="0.1" value="${s.vol}" data-chg="sndVol"></label>
        <label>Длительность, сек <input type="number" min="0.5" max="5" step="0.5" value="${s.len}" data-chg="sndLen"></label>
      </div>
      <div class="snd-try">Послушать варианты:
        ${PRESETS.filter(p => p[0] !== 'custom').map(([k, n]) => html`<button type="button" class="btn sm${k === type ? ' on' : ''}" data-act="sndTry" data-k="${k}" title="Нажмите — прозвучит; двойное нажатие — выбрать">▶ ${n}</button>`)}
      </div>
      <div class="snd-row">
        <button type="button" class="btn" data-act="sndTest">Прослушать</button>
        <label class="btn file">Загрузить свой звук (mp3, wav)<input type="file" accept="audio/*,.mp3,.wav" data-chg="sndFile"></label>
        ${s.data ? html`<span class="chip ok">Свой звук загружен</span>` : ''}
      </div>
    </div>`;
  },
};

export const click = {
  // scoreboard corner button "Включить звук" / "Звук включён"
  snd() { audioCtx(); ui.sound = !ui.sound; render(); },
  sndTest() { audioCtx(); playSignal(); },
  sndTry(d) {
    audioCtx();
    playSignal(Object.assign({}, savedSound(), { type: d.k }));
  },
};

export const change = {
  sndType(el) {
    const t = el.value;
    if (t === 'custom' && !savedSound().data) {
      toast('Сначала загрузите файл со звуком', 4000);
      el.value = savedSound().type;
      render();
      return;
    }
    const s = saveSound({ type: t });
    audioCtx();
    playSignal(s);
  },
  sndVol(el) {
    const s = saveSound({ vol: Math.min(1, Math.max(0, +el.value || 0)) });
    audioCtx();
    playSignal(s);
    renderNow();
  },
  sndLen(el) { saveSound({ len: typedLen(el.value) }); renderNow(); },
  sndFile(el) {
    const f = el.files && el.files[0];
    if (!f) return;
    if (f.size > MAX_FILE) {
      toast('Файл больше 300 КБ. Возьмите короткий звук (1–3 секунды).', 5000);
      el.value = '';
      return;
    }
    const r = new FileReader();
    r.onload = () => {
      const s = saveSound({ data: String(r.result), type: 'custom' });
      audioCtx();
      playSignal(s);
      toast('Свой звук загружен');
      renderNow();
    };
    r.readAsDataURL(f);
    el.value = '';
  },
};

