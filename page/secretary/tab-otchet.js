// «Отчёт»: the ten official papers, one by one or as the full report; the
// acceptance act's explanations and its hand-edited copy; the chief judge's
// assessments. Hand-edited HTML goes through a sanitizer before it is stored
// and again before it is printed.
import DOMPurify from 'dompurify';
import { state, eff, clone, catList, words, resolverOf, boutsOf } from '../data/state.js';
import { html, raw } from './html.js';
import { render, renderNow, toast, ask, openDialog, closeDialog, formValues } from './shell.js';
import { printDoc, previewDoc, longDate, docFrame } from '../common/docs.js';
import { teamTables } from '../data/teams.js';
import { saveSettings } from './tab-sudi.js';
import { draft, dropDraft } from '../common/forms.js';
import { firstOf, P_CHIEF, P_DOC } from '../common/judges.js';
import { DOCS, MAIN_STD, reportDoc, fullReport, actMissing, actBody, ACT_CSS } from './reports.js';

// Pasted or typed HTML may carry scripts: they never reach the stored act.
const ACT_FORBID = ['script', 'iframe', 'object', 'embed', 'link', 'meta', 'style', 'base', 'form'];
export function cleanAct(text) {
  return DOMPurify.sanitize(String(text || ''), { FORBID_TAGS: ACT_FORBID, ALLOW_DATA_ATTR: false });
}

function ctx() {
  return { s: eff(), athletes: state.athletes, cats: catList(), rvOf: resolverOf, est: boutsOf, w: words(), teams: teamTables(), sanitize: cleanAct };
}

const docOf = k => DOCS.find(d => d.k === k);
const actOf = () => (eff().act && typeof eff().act === 'object' ? eff().act : {});

// ---------------------------------------------------------------- the tab

function docsCard() {
  const games = eff().sport === 'games';
  return html`<section class="card rdocs"><h2>Отчёт</h2>
<p class="hint">Документы собираются сами из данных турнира. Подписи берутся из вкладки «Судьи» (главный судья, главный секретарь, врач соревнований).</p>
<div class="rlist">${DOCS.map(d => html`<div class="rrow"><div><b>${d.title}</b><div class="small muted">${d.k === 'team' && games ? 'Места команд отдельно по каждой игре: медали и очки.' : d.desc}</div></div>
<div class="acts"><button type="button" class="btn" data-act="docView" data-k="${d.k}">Посмотреть</button><button type="button" class="btn pri" data-act="docPrint" data-k="${d.k}">Печать</button></div></div>`)}</div>
<div class="acts"><button type="button" class="btn" data-act="docViewAll">Посмотреть полный отчёт</button><button type="button" class="btn pri" data-act="docPrintAll">Печать: полный отчёт</button></div>
<p class="small muted">Все 8 документов одним файлом, каждый с новой страницы.</p></section>`;
}

function actCard() {
  const s = eff();
  const a = actOf();
  const known = [firstOf(s, P_CHIEF), firstOf(s, P_DOC)].filter(Boolean);
  let inspect = '';
  if (/^\d{4}-\d{2}-\d{2}/.test(String(s.date || ''))) {
    const d = new Date(String(s.date).slice(0, 10) + 'T00:00:00Z');
    d.setUTCDate(d.getUTCDate() - 1);
    inspect = longDate(d.toISOString());
  }
  const miss = actMissing(s);
  return html`<section class="card ract"><h2>Акт приёма места проведения</h2>
<p class="hint">Всё подставляется само: название, дата, адрес, спортивный зал (поле «Место проведения»), представители спортсооружения и проводящей организации — из вкладки «Турнир»; главный судья и врач — из вкладки «Судьи»${known.length ? ' (' + known.join('; ') + ')' : ''}. Дата осмотра — накануне соревнования${inspect ? ' (' + inspect + ')' : ''}.</p>
${miss.length ? html`<p class="note warn">Не заполнено: ${miss.join(', ')} — в акте на этих местах будут линии для записи от руки.</p>` : ''}
${a.custom ? html`<p class="note">Акт исправлен вручную: печатается ваш вариант, данные из программы в него больше не подставляются. <button type="button" class="btn sm" data-act="actReset">Вернуть акт по шаблону</button></p>` : ''}
<form data-submit="actSave"><label class="fld"><span class="lbl">Пояснения (каждая строка — на свою линию; пусто — линии для записи от руки)</span><textarea name="note" data-chg="draft" rows="3">${typed('actSave', 'note', a.note || '')}</textarea></label>
<div class="acts"><button type="submit" class="btn pri">Сохранить пояснения</button><button type="button" class="btn" data-act="actEdit">✎ Редактировать акт</button>
<button type="button" class="btn" data-act="docView" data-k="actHall">Посмотреть акт</button><button type="button" class="btn" data-act="docPrint" data-k="actHall">Печать</button>
<button type="button" class="btn" data-act="nav" data-r="turnir">Открыть «Турнир»</button></div></form></section>`;
}

// A text typed into a form but not saved yet (the shared form draft) in place
// of the stored one: a redraw caused by another device must not wipe it.
function typed(form, k, stored) {
  const d = draft(form);
  return d && typeof d[k] === 'string' ? d[k] : stored;
}

function mainCard() {
  const F = 'reportNoteSave';
  const s = eff();
  const r = { ...MAIN_STD, ...(s.mainRep || {}) };
  return html`<section class="card rmain"><h2>Отчёт главного судьи — оценки и замечания</h2>
<p class="hint">Система проведения, вид спорта и цифры подставляются сами. Здесь — то, что пишет главный судья; готовые формулировки можно поправить.</p>
<form data-submit="reportNoteSave">
<label class="fld"><span class="lbl">7. Характеристика и оценка проведения соревнований</span><textarea name="level" data-chg="draft" rows="2">${typed(F, 'level', r.level)}</textarea></label>
<label class="fld"><span class="lbl">8. Нарушение дисциплины, правил соревнований (если были — опишите)</span><textarea name="viol" data-chg="draft" rows="2">${typed(F, 'viol', r.viol)}</textarea></label>
<label class="fld"><span class="lbl">9. Сколько бригад врачей обслуживали (пусто — линия)</span><input name="brig" data-chg="draft" type="number" min="0" max="50" step="1" value="${typed(F, 'brig', r.brig == null ? '' : r.brig)}"></label>
<label class="chk"><input type="checkbox" name="prizes" ${r.prizes ? 'checked' : ''}> 10. Награждали также ценными призами</label>
<label class="fld"><span class="lbl">11. Оценка работы судейской коллегии</span><textarea name="judges" data-chg="draft" rows="2">${typed(F, 'judges', r.judges)}</textarea></label>
<label class="fld"><span class="lbl">12. Замечания и предложения (в отчёте под ними ещё 3 линии для записи от руки)</span><textarea name="note" data-chg="draft" rows="3">${typed(F, 'note', s.reportNote || '')}</textarea></label>
<div class="acts"><button type="submit" class="btn pri">Сохранить</button><button type="button" class="btn" data-act="docView" data-k="main">Посмотреть отчёт</button>
<button type="button" class="btn" data-act="mrReset">Вернуть стандартные формулировки</button></div></form></section>`;
}

const view = () => html`<div class="otchet">${docsCard()}${actCard()}${mainCard()}</div>`;

// ---------------------------------------------------------------- act editor

function actEdit() {
  const s = eff();
  const a = actOf();
  const inner = a.custom ? cleanAct(a.custom) : String(actBody(s));
  const doc = docFrame('Акт приёма места проведения', html`<div class="act" style="outline:1px dashed #64748b;outline-offset:6px">${raw(inner)}</div>`, [], { plain: true, css: ACT_CSS })
    .replace(/<div class="pbar">[\s\S]*?<\/div>/, '');
  openDialog(html`<div class="dprev"><div class="dprev-h"><h3>Акт приёма — редактирование</h3>
<button type="button" class="btn pri" data-act="actEdSave">Сохранить</button><button type="button" class="btn" data-act="actEdPrint">Сохранить и печать</button><button type="button" class="btn" data-act="close">Закрыть</button></div>
<p class="small">Нажмите на нужное место листа и исправляйте как в обычном документе: текст, даты, фамилии, можно дописать абзац. Жирный — Ctrl+B, курсив — Ctrl+I. Отменить — Ctrl+Z.</p>
<iframe class="dprev-f actedit" sandbox="allow-same-origin" srcdoc="${doc}"></iframe></div>`, { wide: true });
  // No script runs in the editor's sheet, so nothing pasted into it can act
  // (handlers, script elements); this page switches it to editing mode.
  const f = document.querySelector('iframe.actedit');
  if (f) f.onload = () => { try { f.contentDocument.designMode = 'on'; } catch { toast('Не удалось открыть акт для правки'); } };
}

// Reads the edited act from the editor's frame; stores it cleaned. true when stored.
function actEdStore() {
  const f = document.querySelector('iframe.actedit');
  let inner = null;
  try { const el = f && f.contentDocument && f.contentDocument.querySelector('.act'); inner = el ? el.innerHTML : null; } catch { inner = null; }
  if (inner == null) { toast('Не удалось прочитать акт'); return false; }
  saveSettings({ act: { ...clone(actOf()), custom: cleanAct(inner) } });
  toast('Исправления акта сохранены');
  closeDialog();
  return true;
}

// ---------------------------------------------------------------- actions

export const click = {
  docView(d) { const x = docOf(d.k); if (x) previewDoc(x.title, x.file, reportDoc(x.k, ctx())); },
  docPrint(d) { const x = docOf(d.k); if (x) printDoc(x.file, reportDoc(x.k, ctx())); },
  docViewAll() { previewDoc('Полный отчёт', 'polnyy-otchet.html', fullReport(ctx())); },
  docPrintAll() { printDoc('polnyy-otchet.html', fullReport(ctx())); },
  actEdit,
  actEdSave() { actEdStore(); renderNow(); },
  actEdPrint() {
    if (!actEdStore()) return;
    setTimeout(() => { const x = docOf('actHall'); printDoc(x.file, reportDoc('actHall', ctx())); }, 50);
  },
  async actReset() {
    if (!(await ask('Вернуть акт по шаблону? Ручные исправления пропадут, данные снова подставятся из программы.', 'Вернуть'))) return;
    const a = clone(actOf());
    delete a.custom;
    saveSettings({ act: a });
    toast('Акт снова собирается по шаблону');
    render();
  },
  mrReset() {
    dropDraft('reportNoteSave');
    saveSettings({ mainRep: { ...clone(eff().mainRep || {}), ...MAIN_STD } });
    toast('Стандартные формулировки возвращены');
    renderNow();
  },
};

export const submit = {
  actSave(form) {
    dropDraft('actSave');
    saveSettings({ act: { ...clone(actOf()), note: formValues(form).note } });
    toast('Пояснения сохранены');
    renderNow();
  },
  reportNoteSave(form) {
    const v = formValues(form);
    dropDraft('reportNoteSave');
    const keep = k => (v[k] ? v[k] : MAIN_STD[k]);
    saveSettings({ reportNote: v.note, mainRep: { level: keep('level'), viol: keep('viol'), judges: keep('judges'), brig: v.brig, prizes: !!v.prizes } });
    toast('Сведения для отчёта главного судьи сохранены');
    renderNow();
  },
};

export const routes = { otchet: view };
