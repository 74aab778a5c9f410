// The official report papers handed in after the tournament, built from the
// data they are given: title page, acceptance act, weigh-in and credentials
// protocols, the doctor's and the chief judge's reports, the judges' list, the
// competition protocols, the results and the team results, and the full report
// that joins them. Pure text builders; printing is docs.js.
import { JE } from '../engine/index.js';
import { html, raw } from './html.js';
import { docFrame, signBlock, shortDate, longDate, signName, printBar, lastDay, periodShort, periodLong } from '../common/docs.js';
import { readPanel, firstOf, POSITIONS, P_CHIEF, P_SEC, P_DOC, P_WEIGH } from '../common/judges.js';
import { chessDoc, printable } from './papers.js';
import { ruCompare } from '../data/order.js';

export const DOCS = Object.freeze([
  ['title', 'Титульный лист отчёта', 'Организация, название, вид спорта, сроки и место проведения, главный судья и секретарь, город и год.', 'titulnyy-list.html'],
  ['actHall', 'Акт приёма места проведения', 'По вашему бланку: комиссия, адрес, решение о готовности зала, пояснения, подписи. Сведения — в форме ниже.', 'akt-priema-mesta-provedeniya.html'],
  ['weigh', 'Протокол взвешивания', 'По вашему образцу: по весовым категориям — пол, вес, ФИО, команда, разряд, дата рождения, тренер; всего участников и подписи.', 'protokol-vzveshivaniya.html'],
  ['mandate', 'Протокол мандатной комиссии', 'По вашему образцу: команды × весовые категории × разряды, итоги по категориям и разрядам; лист альбомный.', 'otchet-mandatnoy-komissii.html'],
  ['doctor', 'Отчёт врача соревнования', 'По вашему образцу: 15 пунктов — сведения о соревновании и участниках подставляются, травмы и замечания — линиями для врача.', 'otchet-vracha.html'],
  ['main', 'Отчёт главного судьи соревнования', 'Общие сведения, участники, судьи, ход соревнований, призёры, командный зачёт, замечания.', 'otchet-glavnogo-sudi.html'],
  ['judges', 'Список судейской коллегии', 'Приложение к отчёту главного судьи: должность, ФИО, категория, город.', 'spisok-sudeyskoy-kollegii.html'],
  ['protocols', 'Протоколы соревнований', 'Шахматки всех весовых категорий: таблицы групп, схватки, оценки, время.', 'protokoly-sorevnovaniy.html'],
  ['results', 'Итоги соревнования', 'По вашему образцу: одна таблица — вес, место, № жеребьёвки, ФИО, команда, разряд, дата рождения, тренер; призёры выделены.', 'itogi-sorevnovaniya.html'],
  ['team', 'Итоги в командном зачёте', 'Места команд: медали и очки.', 'itogi-komandnyy-zachet.html'],
].map(([k, title, desc, file]) => Object.freeze({ k, title, desc, file })));

export const MAIN_STD = Object.freeze({
  level: 'Турнир прошёл на высоком организационном уровне.',
  viol: 'Нарушений отмечено не было.',
  judges: 'Судейская коллегия справилась с возложенными на неё обязанностями.',
});

const str = v => String(v == null ? '' : v).trim();
const sportWord = s => (s.sport === 'judo' ? 'дзюдо' : s.sport === 'games' ? 'борьба' : 'самбо');
const sportDat = s => (s.sport === 'judo' ? 'дзюдо' : s.sport === 'games' ? 'борьбе' : 'самбо');
const act = s => (s.act && typeof s.act === 'object' ? s.act : {});
export const venue = s => ({
  address: str(s.address) || str(act(s).address),
  rep: str(s.venueRep) || str(act(s).rep),
  org: str(s.orgName) || str(s.venueOrg) || str(act(s).org),
  orgRep: str(s.orgRep),
});

// An underlined blank of a minimum width, or the value in bold italics.
const blank = w => html`<span class="blank" style="min-width:${w}px">&nbsp;</span>`;
const val = (v, w) => (str(v) ? html`<b><i>${v}</i></b>` : blank(w));
const lines = n => html`${Array.from({ length: n }, () => html`<div class="wline">&nbsp;</div>`)}`;

// Name, ", " + category, and the city in parentheses ("г. " when asked).
function personText(j, g) {
  if (!j || !j.name) return '';
  return j.name + (j.cat ? ', ' + j.cat : '') + (j.city ? ' (' + (g ? 'г. ' : '') + j.city + ')' : '');
}
const firstJ = (s, role) => readPanel(s).find(j => j.name && j.role === role) || null;

// «бригада», «бригады», «бригад» for a number as typed; «бригады» when none is given.
export function brigWord(v) {
  const t = str(v);
  if (!/^\d+$/.test(t)) return 'бригады';
  const n = Number(t), d = n % 10, h = n % 100;
  if (d === 1 && h !== 11) return 'бригада';
  if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return 'бригады';
  return 'бригад';
}

// The tournament period: the long date, or first – last day for several days.
export const period = s => (lastDay(s) === String(s.date || '').slice(0, 10) ? longDate(s.date) : periodShort(s));

// Rank classes of the credentials protocol.
export function rankClass(rank) {
  let t = String(rank || '').toLowerCase().replace(/ё/g, 'е').replace(/[.()]/g, ' ').replace(/разряд|р-д|разр/g, ' ')
    .replace(/юнош\S*/g, 'юн').replace(/\s+/g, ' ').trim();
  if (!t || /^б\s*\/\s*р/.test(t) || /^бр/.test(t) || /^без/.test(t)) return 'б/р';
  // the roster template's own short forms «1ю» and «1р» count as well
  let m = /^(\d)\s*(юн|ю)$/.exec(t) || /^юн\s*(\d)$/.exec(t);
  if (m) return m[1] + ' юн';
  m = /^(\d)\s*(в|взр|р)?$/.exec(t);
  if (m) return m[1];
  m = /^(кмс|змс|мсмк|мс)/.exec(t);
  if (m) return m[1];
  return t;
}
const RANK_ORDER = ['б/р', '3 юн', '2 юн', '1 юн', '3', '2', '1', 'кмс', 'мс', 'мсмк', 'змс'];
const rankSort = (a, b) => { const i = RANK_ORDER.indexOf(a), j = RANK_ORDER.indexOf(b); return (i < 0 ? 99 : i) - (j < 0 ? 99 : j) || ruCompare(a, b); };
export const rankShown = c => (/^(кмс|мс|мсмк|змс)$/.test(c) ? c.toUpperCase() : /^\d$/.test(c) ? c + ' р.' : c);

const admitted = athletes => Object.values(athletes || {}).filter(a => a && a.status !== 'out' && a.kg != null && a.kg !== '');
const withCat = athletes => admitted(athletes).filter(a => a.cat != null && a.cat !== '');
const limit = w => { const t = String(w == null ? '' : w); if (!t) return 1e9; const n = parseFloat(t); return (Number.isFinite(n) ? n : 1e9) + (t.endsWith('+') ? 0.5 : 0); };
const gWord = g => (g === 'm' ? 'юноши' : g === 'f' ? 'девушки' : 'Mix');
const ageIdx = (s, id) => { const i = (s.ages || []).findIndex(a => a.id === id); return i < 0 ? 999 : i; };
const ageName = (s, id) => ((s.ages || []).find(a => a.id === id) || {}).name || String(id || '');
const comma = v => String(v).replace('.', ',');

const REPORT_CSS = `.blank{display:inline-block;border-bottom:1px solid #000;vertical-align:bottom}
.wline{border-bottom:1px solid #000;height:1.45em;margin:2px 0}
.uni td.num,.uni th.num{text-align:center}
.vert{writing-mode:vertical-rl;transform:rotate(180deg);white-space:nowrap}
.rsec{break-before:page}.rsec:first-of-type{break-before:auto}`;

// The first panel member of a role, for signatures.
const sig = (s, label, role) => [label, firstOf(s, role)];

// ---------------------------------------------------------------- title page

function titleDoc(s) {
  const v = venue(s);
  const ages = (s.ages || []).map(a => a.name).filter(Boolean);
  const city = (/^\s*(г\.[^,]*)/.exec(v.address) || [])[1] || '';
  const year = /^(\d{4})/.exec(String(s.date || '')) ? String(s.date).slice(0, 4) : String(new Date().getFullYear());
  const who = role => { const t = personText(firstJ(s, role), true); return t ? html`<div>${t}</div>` : html`<div class="wline" style="width:260px;margin-left:auto"></div>`; };
  const body = html`<div class="tp">
<div class="tp-org"><b>${v.org}</b></div>
<div class="tp-band">ОТЧЁТ</div>
<div>о проведении соревнования</div>
<div class="tp-name">${s.name ? html`<b><i>${s.name}</i></b>` : blank(300)}</div>
<div>по виду спорта «${sportWord(s)}»</div>
${ages.length ? html`<div>${ages.join(', ')}</div>` : ''}
<div class="tp-gap"></div>
<div class="tp-l"><b>Сроки проведения:</b> ${period(s) || blank(200)}</div>
<div class="tp-l"><b>Место проведения:</b> ${[s.place, v.address].filter(x => str(x)).join(', ') || blank(300)}</div>
<div class="tp-off"><b>Главный судья соревнований:</b>${who(P_CHIEF)}<b>Главный секретарь соревнований:</b>${who(P_SEC)}</div>
<div class="tp-city">${[city, year + ' г.'].filter(Boolean).join(', ')}</div></div>`;
  return docFrame('Титульный лист отчёта', body, [], { plain: true, css: REPORT_CSS +
    '.tp{height:262mm;display:flex;flex-direction:column;align-items:center;text-align:center;font-size:15px;gap:6px}.tp-org{font-size:16px}.tp-band{margin-top:52mm;font-size:26px;letter-spacing:.3em;font-weight:700}.tp-name{font-size:18px}.tp-gap{height:30mm}.tp-l{align-self:flex-start;text-align:left}.tp-off{align-self:flex-end;text-align:right;margin-top:20mm;display:flex;flex-direction:column;gap:4px}.tp-city{margin-top:auto}' });
}

// ---------------------------------------------------------------- acceptance act

export const ACT_CSS = REPORT_CSS + '.act{max-width:720px;font-size:15px}.act .dband{font-size:15px}.uni .act table{width:auto;border:0}.uni .act td{border:0;padding:2px 8px 2px 0}.act p{margin:8px 0}.act .c{text-align:center}';

export function actBody(s) {
  const v = venue(s);
  const date = shortDate(s.date);
  let insp = '';
  if (/^\d{4}-\d{2}-\d{2}/.test(String(s.date || ''))) {
    const d = new Date(String(s.date).slice(0, 10) + 'T00:00:00Z');
    d.setUTCDate(d.getUTCDate() - 1);
    insp = shortDate(d.toISOString());
  }
  const members = [['главный судья соревнований', firstOf(s, P_CHIEF)], ['врач соревнований', firstOf(s, P_DOC)], ['представитель спортсооружения', v.rep]];
  if (v.orgRep) members.push(['представитель проводящей организации', v.orgRep]);
  const notes = String(act(s).note || '').split('\n').map(x => x.trim()).filter(Boolean);
  const noteLines = [...notes.map(n => html`<div class="wline">${n}</div>`), ...Array.from({ length: Math.max(0, 3 - notes.length) }, () => html`<div class="wline">&nbsp;</div>`)];
  return html`<div class="dband">АКТ ПРИЁМА МЕСТА ПРОВЕДЕНИЯ СОРЕВНОВАНИЯ</div>
<p class="c">${val(date, 90)} ${val(v.address, 260)}</p>
<p>Мы, комиссия в составе:</p>
<table>${members.map(([r, p]) => html`<tr><td>${r}</td><td>${val(p, 260)}</td></tr>`)}</table>
<p>составили настоящий акт о нижеследующем:</p>
<p>${val(insp, 90)} нами было обследовано спортсооружение<br>по адресу: ${val(v.address, 300)},<br>где будет проводиться ${val(s.name, 300)}.</p>
<p>Комиссией установлено, что место проведения соревнования подготовлено с учётом мероприятий, направленных на обеспечение безопасности участников, зрителей и общественного порядка.</p>
<p>Акт технического обследования эксплуатационной надежности и устойчивости строительных конструкций, обеспечивающих необходимую степень безопасности зрителей и участников во время заполнения и эвакуации, имеется.</p>
<p>Спортсооружение полностью соответствует технике противопожарной безопасности и действующим правилам проведения соревнований по виду спорта «${sportWord(s)}».</p>
<p>В наличии имеются все необходимые помещения (душевые комнаты, раздевалки и административные комнаты), оборудование и инвентарь.</p>
<p>Комиссия приняла решение, что спортивный зал ${str(s.place) && !hallName(s.place) ? '' : val(hallName(s.place), 200)}<br>к проведению соревнований готов.</p>
<p>Пояснения (если необходимо)</p>${noteLines}
<p>Члены комиссии:</p>`;
}

// The place without a leading «спортивный зал» that the act's sentence already says.
export const hallName = place => str(place).replace(/^спортивный\s+зал(?=$|[\s,.:;«"])[\s,.:;]*/i, '');

// sanitize(htmlText) → safe HTML: applied to a hand-edited act again when printing.
function actDoc(s, sanitize) {
  const custom = act(s).custom;
  if (typeof custom === 'string' && custom) {
    return docFrame('Акт приёма места проведения', html`<div class="act">${raw(sanitize(custom))}</div>`, [], { plain: true, css: ACT_CSS });
  }
  const v = venue(s);
  const signs = [['Главный судья соревнований', firstOf(s, P_CHIEF)], ['Представитель сооружения', v.rep], ['Врач соревнований', firstOf(s, P_DOC)], ['Представитель проводящей организации', v.orgRep]];
  return docFrame('Акт приёма места проведения', html`<div class="act">${actBody(s)}</div>`, signs, { plain: true, css: ACT_CSS });
}

// What the act cannot fill in from the data, in the order the tab names it.
export function actMissing(s) {
  const v = venue(s);
  return [['дата', s.date], ['адрес спортсооружения', v.address], ['место проведения (спортивный зал)', s.place],
    ['представитель проводящей организации', v.orgRep], ['представитель спортсооружения', v.rep],
    ['главный судья', firstOf(s, P_CHIEF)], ['врач', firstOf(s, P_DOC)]].filter(x => !str(x[1])).map(x => x[0]);
}

// ---------------------------------------------------------------- weigh-in protocol

function weighDoc(s, athletes) {
  const list = admitted(athletes);
  const groups = new Map();
  for (const a of list) {
    const k = [a.age, a.g, a.cat || ''].join('|');
    if (!groups.has(k)) groups.set(k, { age: a.age, g: a.g, w: a.cat || '', list: [] });
    groups.get(k).list.push(a);
  }
  const ordered = [...groups.values()].sort((x, y) => ageIdx(s, x.age) - ageIdx(s, y.age) || String(x.g).localeCompare(String(y.g)) || limit(x.w) - limit(y.w));
  let n = 0;
  const head = html`<thead><tr><th>№</th><th>Пол</th><th>Вес</th><th>Ф. И. О.</th><th>Команда</th><th>Разряд/<br>звание</th><th>Дата<br>рождения</th><th>Тренер</th></tr></thead>`;
  const g1 = g => (g === 'm' ? 'м' : g === 'f' ? 'ж' : '');
  const body = ordered.length ? ordered.map(gr => html`<h3>${ageName(s, gr.age)}, ${gWord(gr.g)}, ${gr.w ? JE.weightLabel(gr.w) : 'без категории'} — ${gr.list.length} чел.</h3>
<table>${head}<tbody>${gr.list.slice().sort((a, b) => Number(a.kg) - Number(b.kg) || ruCompare(String(a.name), String(b.name))).map(a => html`<tr><td class="num">${++n}</td><td class="num">${g1(a.g)}</td><td class="num"><b>${comma(a.kg)}</b></td><td>${a.name}</td><td>${a.club || ''}</td><td>${a.rank || ''}</td><td>${JE.fmtDob(a)}</td><td>${a.coach || ''}</td></tr>`)}</tbody></table>`)
    : html`<table>${head}<tbody>${[1, 2, 3, 4, 5].map(i => html`<tr><td class="num">${i}</td><td></td><td></td><td></td><td></td><td></td><td></td><td></td></tr>`)}</tbody></table>`;
  const total = html`<p class="wtot">Всего участников <span class="blank" style="min-width:60px;text-align:center">${list.length || raw('&nbsp;')}</span><br><small style="margin-left:120px">число</small></p>`;
  return docFrame('Протокол взвешивания', html`${body}${total}`,
    [sig(s, 'Судья на взвешивании', P_WEIGH), sig(s, 'Врач соревнований', P_DOC), sig(s, 'Главный судья соревнований', P_CHIEF), sig(s, 'Главный секретарь', P_SEC)],
    { css: REPORT_CSS + '.uni h3{font-size:13px;margin:10px 0 4px}.wtot{break-before:avoid;break-after:avoid}' });
}

// ---------------------------------------------------------------- credentials protocol

function mandateDoc(s, athletes) {
  const list = withCat(athletes);
  const signs = [sig(s, 'Главный судья соревнований', P_CHIEF), sig(s, 'Главный секретарь', P_SEC)];
  const css = REPORT_CSS + '.uni .mt th,.uni .mt td{padding:2px 3px;font-size:10.5px}.uni .mt th.vert{height:60px}.mfoot{display:flex;gap:24px;align-items:flex-end;margin-top:12px;break-inside:avoid;break-before:avoid}.mfoot table{width:auto}.mfoot table.signs{flex:1;margin:0}';
  if (!list.length) return docFrame('Протокол мандатной комиссии', html`<p>Протокол появится после взвешивания: в нём считаются допущенные к соревнованиям.</p>`, signs, { landscape: true, css });
  const G = { x: 0, m: 1, f: 2 };
  const groups = new Map();
  for (const a of list) { const k = a.age + '|' + a.g; if (!groups.has(k)) groups.set(k, { age: a.age, g: a.g, list: [] }); groups.get(k).list.push(a); }
  const all = new Map();
  const tables = [...groups.values()].sort((x, y) => ageIdx(s, x.age) - ageIdx(s, y.age) || (G[x.g] ?? 3) - (G[y.g] ?? 3)).map(gr => {
    const cats = [...new Set(gr.list.map(a => String(a.cat)))].sort((a, b) => limit(a) - limit(b));
    const pairs = [];
    for (const c of cats) for (const r of [...new Set(gr.list.filter(a => String(a.cat) === c).map(a => rankClass(a.rank)))].sort(rankSort)) pairs.push([c, r]);
    const clubs = [...new Set(gr.list.map(a => str(a.club) || '—'))].sort(ruCompare);
    const count = (club, c, r) => gr.list.filter(a => (club == null || (str(a.club) || '—') === club) && (c == null || String(a.cat) === c) && (r == null || rankClass(a.rank) === r)).length;
    for (const a of gr.list) { const r = rankClass(a.rank); all.set(r, (all.get(r) || 0) + 1); }
    const cell = v => (v ? v : '');
    return html`<h3>${gr.g === 'm' ? 'Юноши' : gr.g === 'f' ? 'Девушки' : 'Mix'} ${ageName(s, gr.age)}</h3>
<table class="mt"><thead><tr><th rowspan="3">№<br>п/п</th><th rowspan="3">Субъект</th><th colspan="${pairs.length}">Весовые категории</th><th rowspan="3">Всего</th></tr>
<tr>${cats.map(c => html`<th colspan="${pairs.filter(p => p[0] === c).length}">${JE.weightLabel(c).replace(/^до /, '')}</th>`)}</tr>
<tr>${pairs.map(p => html`<th class="vert">${rankShown(p[1])}</th>`)}</tr></thead>
<tbody>${clubs.map((club, i) => html`<tr><td class="num">${i + 1}</td><td>${club}</td>${pairs.map(p => html`<td class="num">${cell(count(club, p[0], p[1]))}</td>`)}<td class="num"><b>${count(club)}</b></td></tr>`)}
<tr><td colspan="2" rowspan="2"><b>Итого</b></td>${pairs.map(p => html`<td class="num">${cell(count(null, p[0], p[1]))}</td>`)}<td class="num" rowspan="2"><b>${gr.list.length}</b></td></tr>
<tr>${cats.map(c => html`<td class="num" colspan="${pairs.filter(p => p[0] === c).length}"><b>${count(null, c)}</b></td>`)}</tr></tbody></table>`;
  });
  const ranks = [...all.keys()].sort(rankSort);
  const foot = html`<div class="mfoot"><table><thead><tr>${ranks.map(r => html`<th>${rankShown(r)}</th>`)}<th>Всего</th></tr></thead>
<tbody><tr>${ranks.map(r => html`<td class="num">${all.get(r)}</td>`)}<td class="num"><b>${list.length}</b></td></tr></tbody></table>${signBlock(signs)}</div>`;
  // the signatures stand beside the summary, not under it
  return docFrame('Протокол мандатной комиссии', html`${tables}${foot}`, [], { landscape: true, css });
}

// ---------------------------------------------------------------- doctor's report

function doctorDoc(s, athletes) {
  const list = admitted(athletes);
  const boys = list.filter(a => a.g === 'm').length, girls = list.filter(a => a.g === 'f').length;
  const v = venue(s);
  const chief = firstJ(s, P_CHIEF);
  const item = (n, head, body) => html`<div class="di"><b>${n}. ${head}</b> ${body}</div>`;
  const sh = w => blank(w || 80);
  const body = html`${item(1, 'Вид спорта:', sportWord(s).toUpperCase())}
${item(2, 'Наименование соревнований:', s.name ? s.name : sh(300))}
${item(3, 'Дата проведения:', periodLong(s) || sh(160))}
${item(4, 'Количество дней:', String(Math.max(1, Math.round(Number(s.days)) || 1)))}
${item(5, 'Место проведения:', [v.address, s.place].filter(x => str(x)).join(' ') || html`<div class="wline"></div>`)}
${item(6, 'Фамилия И. О., категория главного судьи:', chief ? signName(chief.name) + (chief.cat ? ' (' + chief.cat + ')' : '') : sh(240))}
${item(7, 'Метеорологические и санитарно-гигиенические условия проведения соревнований:', 'соответствуют санитарно-гигиеническим нормам и правилам.')}
${item(8, 'Количество участников:', html`Всего: <b>${list.length}</b>${boys ? html`, Юноши: <b>${boys}</b>` : ''}${girls ? html`, Девушки: <b>${girls}</b>` : ''}`)}
${item(9, 'Результаты проверки медицинской документации:', html`<p>Все участники допущены к соревнованиям.</p><p>К оформлению медицинского допуска в именных заявках существенных замечаний нет.</p>`)}
${item(10, 'Краткая характеристика мест соревнования, размещение и питание участников:', 'акт приемки места соревнований к отчету прилагается, место проведения соревнований, места проживания и питания участников соответствуют санитарным нормам и правилам.')}
${item(11, 'Организация мед. службы на местах проведения соревнований и размещения участников (наличие мед. пунктов, транспортных средств):', html`Соревнования обслуживали: врачей: ${sh()} младший медперсонал: ${sh()} бригад скорой помощи: ${sh()}`)}
${item(12, 'Заболевания и травматизм (причины, характер, оказанная помощь):', html`${lines(3)}<div>Всего заболеваний среди участников: ${sh()}</div><div>Всего травм: ${sh()}</div><div>из них:</div><div>тяжелой степени тяжести: ${sh()}</div><div>средней степени тяжести: ${sh()}</div><div>легкой степени тяжести: ${sh()}</div>`)}
${item(13, 'Количество участников, снятых с соревнований (персонально), и причины:', lines(4))}
${item(14, 'Недостатки в проведении соревнований:', lines(2))}
${item(15, 'Внесенные врачом предложения, выполнение их судейской коллегией, представителями команд:', 'предложений не было.')}
<table class="signs"><tr><td class="sl">Врач соревнований</td><td><div class="sgn">${signName(firstOf(s, P_DOC)) || raw('&nbsp;')}</div><div class="sgc">ф.и.о.</div></td><td><div class="sgn">&nbsp;</div><div class="sgc">подпись</div></td></tr></table>
<div class="dpage2"><div class="dband">ОТЧЁТ О МЕДИЦИНСКОМ ОБСЛУЖИВАНИИ</div><p style="text-align:right">приложение № 1</p><div class="dbox"><span>стр.2</span></div></div>`;
  return docFrame('Отчёт врача соревнования', body, [sig(s, 'Врач соревнований', P_DOC)], {
    band: 'Отчёт руководителя медицинской службы соревнований',
    css: REPORT_CSS + '.di{margin:6px 0}.di p{margin:2px 0}.dpage2{break-before:page}.dbox{border:1.5px solid #000;height:232mm;position:relative}.dbox span{position:absolute;right:6px;bottom:4px}',
  });
}

// ---------------------------------------------------------------- chief judge's report

const hhmm = ms => { const d = new Date(ms); return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0'); };
const mmss = sec => Math.floor(sec / 60) + ':' + String(Math.round(sec) % 60).padStart(2, '0');

export function mainFigures(s, athletes, cats, rvOf, est) {
  const adm = withCat(athletes);
  const late = Object.values(athletes || {}).filter(a => a && a.late).length;
  const clubs = new Set(adm.map(a => str(a.club) || '—'));
  const regions = new Map();
  for (const a of adm) if (str(a.region)) regions.set(str(a.region), (regions.get(str(a.region)) || 0) + 1);
  const withAth = cats.filter(c => (c.roster || []).length > 0);
  let all = 0, done = 0;
  const types = new Map(), perMat = new Map(), secs = [];
  let start = Infinity, end = -Infinity;
  for (const c of withAth) {
    // one count of bouts for every paper and screen: the category played out
    // from its real results (a bout that turns into a bye or can no longer
    // be fought is not counted, whether it is decided yet or not)
    all += est(c).all;
    if (!JE.isDrawn(c)) continue;
    const rv = rvOf(c);
    for (const m of c.matches || []) {
      const st = rv.st(m.id);
      if (st.status !== 'done' || !m.res) continue;
      done++;
      types.set(m.res.type, (types.get(m.res.type) || 0) + 1);
      const sec = Number(m.res.sec) || 0;
      if (sec > 0) secs.push(sec);
      if (!m.res.manual && Number(m.res.at) > 0) { start = Math.min(start, m.res.at - sec * 1000); end = Math.max(end, m.res.at); }
      const mat = Number(m.res.tatami) > 0 ? Number(m.res.tatami) : Number(c.tatami) > 0 ? Number(c.tatami) : 0;
      perMat.set(mat, (perMat.get(mat) || 0) + 1);
    }
  }
  return { adm, late, clubs, regions, withAth, all, done, types, perMat, secs, start, end };
}

function mainDoc(s, athletes, cats, rvOf, est, w) {
  const f = mainFigures(s, athletes, cats, rvOf, est);
  const rep = { ...MAIN_STD, ...(s.mainRep || {}) };
  const panel = readPanel(s).filter(j => j.name);
  const people = role => panel.filter(j => j.role === role).map(j => personText(j, false)).join('; ');
  const rows = list => html`<table class="kv">${list.filter(Boolean).map(([k, v]) => html`<tr><td>${k}</td><td>${v === '' || v == null ? '—' : v}</td></tr>`)}</table>`;
  const sec = (n, title, body) => html`<h3>${n}. ${title}</h3>${body}`;
  const ageLines = (s.ages || []).map(a => {
    const list = f.adm.filter(x => x.age === a.id);
    if (!list.length) return null;
    const gs = ['m', 'f', 'x'].map(g => [g, list.filter(x => x.g === g).length]).filter(x => x[1]);
    return a.name + ' — ' + list.length + (gs.length > 1 ? ' (' + gs.map(([g, n]) => gWord(g) + ' ' + n).join(', ') + ')' : '');
  }).filter(Boolean);
  const regs = [...f.regions.entries()].sort((a, b) => b[1] - a[1] || ruCompare(a[0], b[0]));
  const CAT_ORDER = ['мк', 'вк', '1к', '2к', '3к', 'юс'];
  const byCat = new Map();
  for (const j of panel) { const k = j.cat || 'без категории'; byCat.set(k, (byCat.get(k) || 0) + 1); }
  const catRank = k => { const i = CAT_ORDER.indexOf(k.toLowerCase()); return k === 'без категории' ? 100 : i < 0 ? 50 : i; };
  const systems = [...new Set(f.withAth.filter(JE.isDrawn).map(c => c.system).filter(x => x && x !== 'solo').map(JE.systemLabel))];
  const small = f.withAth.filter(c => (c.roster || []).length < 2).length;
  const mats = [...f.perMat.keys()].sort((a, b) => String(a).localeCompare(String(b)));
  const mean = f.secs.length ? mmss(Math.round(f.secs.reduce((x, y) => x + y, 0) / f.secs.length)) : '';
  const span = f.end > f.start ? Math.round((f.end - f.start) / 60000) : 0;
  const wins = JE.winTypes(s.sport).filter(([k]) => f.types.has(k)).map(([k, l]) => l + ' — ' + f.types.get(k));
  const brig = str(rep.brig);
  const body = html`
${sec(1, 'Общие сведения', rows([['Наименование', s.name], ['Вид', JE.sportInfo(s.sport).name], ['Дата', periodShort(s)], ['Место проведения', s.place],
    ['Возрастные группы', (s.ages || []).map(a => a.name).join(', ')], [s.sport === 'judo' ? 'Татами' : 'Ковров', String(Math.max(1, Math.round(Number(s.tatami)) || 1))],
    ['Главный судья', people(P_CHIEF) || s.judge], ['Главный секретарь', people(P_SEC) || s.secretary]]))}
${sec(2, 'Участники', rows([['Заявлено', String(Object.values(athletes || {}).filter(Boolean).length)], ['Допущено (взвешено)', String(f.adm.length)],
    f.late ? ['Добавлены на взвешивании', String(f.late)] : null, ['Команд', String(f.clubs.size)], ['Регионов', regs.length ? String(regs.length) : '—'],
    regs.length ? ['Регионы', regs.map(([r, n]) => r + ' — ' + n).join(', ')] : null, ['По возрастам', html`${ageLines.map((l, i) => html`${i ? html`<br>` : ''}${l}`)}`]]))}
${sec(3, 'Судейская коллегия (список судей прилагается)', panel.length ? rows([['Всего судей', String(panel.length)],
    ['По категориям', [...byCat.entries()].sort((a, b) => catRank(a[0]) - catRank(b[0]) || ruCompare(a[0], b[0])).map(([k, n]) => k + ' — ' + n).join(', ')]])
    : html`<p>Судьи не внесены (вкладка «Судьи»).</p>`)}
${sec(4, 'Система проведения соревнования', html`<p>${systems.length ? systems.join('; ') : 'определяется жеребьёвкой'}</p>`)}
${sec(5, 'Ход соревнований', rows([['Весовых категорий', f.withAth.length + (small ? ' (со схватками — ' + (f.withAth.length - small) + ')' : '')],
    ['Схваток проведено', f.done + ' из ' + f.all],
    mats.length ? ['По ' + w.mats.replace(/ы$/, 'ам'), mats.map(m => (m ? w.mat + ' ' + m : 'без ' + w.matGen) + ' — ' + f.perMat.get(m)).join(', ')] : null,
    mean ? ['Средняя длительность схватки', mean] : null,
    span ? ['Время схваток', hhmm(f.start) + '–' + hhmm(f.end) + ' (' + Math.floor(span / 60) + ' ч ' + (span % 60) + ' мин)'] : null,
    wins.length ? ['Как побеждали', wins.join(', ')] : null]))}
${sec(6, 'Оценка места проведения соревнований, оборудования и инвентаря', html`<p>Место проведения соревнования соответствует правилам проведения соревнований по ${sportDat(s)}, укомплектовано соответствующим оборудованием и инвентарем.</p>`)}
${sec(7, 'Характеристика и оценка проведения соревнований', html`<p class="pre">${rep.level}</p>`)}
${sec(8, 'Нарушение дисциплины, правил соревнований', html`${lines(3)}<div class="wline">${rep.viol}</div>`)}
${sec(9, 'Медицинское обслуживание', html`<p>Медицинское обслуживание осуществляли ${brig ? html`<b>${brig}</b>` : blank(40)} ${brigWord(brig)} врачей.</p>`)}
${sec(10, 'Награждение', html`<p>Все победители и призеры награждены дипломами, медалями${rep.prizes ? ', ценными призами' : ''}.</p>`)}
${sec(11, 'Оценка работы судейской коллегии', html`<p class="pre">${rep.judges}</p>`)}
${sec(12, 'Замечания и предложения', html`${str(s.reportNote) ? html`<p class="pre">${s.reportNote}</p>` : ''}${lines(3)}`)}`;
  return docFrame('Отчёт главного судьи соревнования', body, [sig(s, 'Главный судья соревнований', P_CHIEF)], {
    fit: true, css: REPORT_CSS + '.uni h3{font-size:13px;margin:8px 0 3px}.kv td:first-child{width:34%}.pre{white-space:pre-wrap;margin:2px 0}',
  });
}

// ---------------------------------------------------------------- judges' list, results, team

function judgesDoc(s) {
  const panel = readPanel(s).filter(j => j.name);
  const pos = j => { const i = POSITIONS.indexOf(j.role); return i < 0 ? POSITIONS.length : i; };
  const list = panel.slice().sort((a, b) => pos(a) - pos(b) || ruCompare(a.name, b.name));
  const body = list.length ? html`<table><thead><tr><th>№</th><th>Должность</th><th>Фамилия, имя, отчество</th><th>Категория</th><th>Город</th></tr></thead>
<tbody>${list.map((j, i) => html`<tr><td class="num">${i + 1}</td><td>${j.role}</td><td>${j.name}</td><td class="num">${j.cat}</td><td>${j.city}</td></tr>`)}</tbody></table>`
    : html`<p>Судьи не внесены (вкладка «Судьи»).</p>`;
  return docFrame('Список судейской коллегии', body, [sig(s, 'Главный судья соревнований', P_CHIEF)], { css: REPORT_CSS });
}

// Place labels of the results: a sub-place in parentheses, a shared place from 5 on as a range.
export function resultPlaces(rows) {
  const same = new Map();
  for (const r of rows) same.set(r.place, (same.get(r.place) || 0) + 1);
  return rows.map(r => (r.sub ? r.place + '(' + r.sub + ')' : r.place >= 5 && same.get(r.place) > 1 ? r.place + '-' + (r.place + same.get(r.place) - 1) : String(r.place)));
}

function resultsDoc(s, athletes, cats, rvOf) {
  const drawn = cats.filter(JE.isDrawn);
  const signs = [sig(s, 'Главный судья соревнований', P_CHIEF), sig(s, 'Главный секретарь', P_SEC)];
  const css = REPORT_CSS + '.rt td,.rt th{padding:2px 4px}.rt .hd td{background:#dce6f1;font-weight:700;-webkit-print-color-adjust:exact;print-color-adjust:exact}.rt td.wv{background:#e7e7e7;text-align:center;-webkit-print-color-adjust:exact;print-color-adjust:exact}.rt td.y{background:#fff2a8;-webkit-print-color-adjust:exact;print-color-adjust:exact}.rt tbody.cat{break-inside:avoid;border-top:3px solid #000}';
  if (!drawn.length) return docFrame('Итоги соревнования', html`<p>Итоги появятся после жеребьёвки.</p>`, signs, { css });
  let lastHead = null;
  const blocks = drawn.map(c => {
    const t = String(c.title), i = t.lastIndexOf(', ');
    const head = i < 0 ? t : t.slice(0, i), weight = i < 0 ? '' : t.slice(i + 2);
    const pl = JE.computePlaces(c, s, rvOf(c));
    const rows = pl.rows.filter(r => r.place <= 6);
    const labels = resultPlaces(rows);
    const out = [];
    if (head !== lastHead) { lastHead = head; out.push(html`<tr class="hd"><td colspan="8">${head}</td></tr>`); }
    if (!rows.length) {
      out.push(html`<tr><td class="wv">${weight}</td><td colspan="7">${pl.finished ? '—' : 'категория не завершена'}</td></tr>`);
    } else {
      rows.forEach((r, k) => {
        const a = athletes[r.id] || {};
        const no = (c.slots || []).indexOf(r.id);
        const y = r.place <= 3 ? 'y' : '';
        out.push(html`<tr>${k === 0 ? html`<td class="wv" rowspan="${rows.length}"><span class="vert">${weight}</span></td>` : ''}<td class="num ${y}">${labels[k]}</td><td class="num ${y}">${no >= 0 ? no + 1 : ''}</td><td class="${y}"><b>${a.name || ''}</b></td><td>${a.club || ''}</td><td>${a.rank || ''}</td><td>${JE.fmtDob(a)}</td><td>${a.coach || ''}</td></tr>`);
      });
    }
    return html`<tbody class="cat">${out}</tbody>`;
  });
  return docFrame('Итоги соревнования', html`<table class="rt"><thead><tr><th>Вес</th><th>Место</th><th>№<br>жр.</th><th>Ф. И. О.</th><th>Команда</th><th>разряд<br>звание</th><th>дата<br>рождения</th><th>Тренер</th></tr></thead>${blocks}</table>`, signs, { css });
}

function teamDoc(s, tables) {
  const body = html`<p>Очки за места: ${s.teamPts || ''}</p>${tables.some(t => t.rows.length) ? tables.map(t => html`<table><thead>${tables.length > 1 ? html`<tr><th colspan="7">${t.title}</th></tr>` : ''}<tr><th>Место</th><th>Команда</th><th>1 место</th><th>2 место</th><th>3 место</th><th>5 место</th><th>Очки</th></tr></thead>
<tbody>${t.rows.map((r, i) => html`<tr${i < 3 ? raw(' class="y"') : ''}><td class="num">${i + 1}</td><td>${r.club}</td><td class="num">${r.g}</td><td class="num">${r.s}</td><td class="num">${r.b}</td><td class="num">${r.f}</td><td class="num"><b>${comma(r.pts)}</b></td></tr>`)}</tbody></table><br>`)
    : html`<p>Командный зачёт появится после первых результатов</p>`}`;
  return docFrame('Итоги в командном зачёте', body, [sig(s, 'Главный судья соревнований', P_CHIEF), sig(s, 'Главный секретарь', P_SEC)],
    { css: REPORT_CSS + '.uni tr.y td{background:#fff2a8;-webkit-print-color-adjust:exact;print-color-adjust:exact}' });
}

function protocolsDoc(s, athletes, cats, rvOf) {
  const list = cats.filter(printable);
  if (!list.length) return docFrame('Протоколы соревнований', html`<p>Протоколы появятся после жеребьёвки.</p>`, [], { css: REPORT_CSS });
  return chessDoc(list, s, athletes, rvOf);
}

// ---------------------------------------------------------------- one document, the full report

// ctx: {s, athletes, cats, rvOf, est, w, teams, sanitize}
export function reportDoc(k, ctx) {
  const { s, athletes, cats, rvOf, est, w } = ctx;
  switch (k) {
    case 'title': return titleDoc(s);
    case 'actHall': return actDoc(s, ctx.sanitize);
    case 'weigh': return weighDoc(s, athletes);
    case 'mandate': return mandateDoc(s, athletes);
    case 'doctor': return doctorDoc(s, athletes);
    case 'main': return mainDoc(s, athletes, cats, rvOf, est, w);
    case 'judges': return judgesDoc(s);
    case 'protocols': return protocolsDoc(s, athletes, cats, rvOf);
    case 'results': return resultsDoc(s, athletes, cats, rvOf);
    case 'team': return teamDoc(s, ctx.teams);
    default: return '';
  }
}

// Every document in list order, each on a new page; their style blocks once each.
export function fullReport(ctx) {
  const styles = [];
  const parts = [];
  for (const d of DOCS) {
    const doc = reportDoc(d.k, ctx);
    for (const m of doc.matchAll(/<style\b[^>]*>[\s\S]*?<\/style>/gi)) if (!styles.includes(m[0])) styles.push(m[0]);
    const b = /<body([^>]*)>([\s\S]*)<\/body>/i.exec(doc);
    const cls = b && /class="([^"]*)"/.exec(b[1]);
    const inner = (b ? b[2] : '').replace(/<div class="pbar">[\s\S]*?<\/div>/, '');
    parts.push('<section class="rsec ' + (cls ? cls[1] : '') + '">' + inner + '</section>');
  }
  const sport = ctx.s.sport === 'judo' ? 'judo' : 'zeved';
  // a document's own style comes after the shared ones, so no rule of the
  // common frame overrides it
  const own = x => /^<style class="own"/.test(x);
  return '<!doctype html><html lang="ru" data-sport="' + sport + '"><head><meta charset="utf-8"><title>Полный отчёт</title>' +
    styles.filter(x => !own(x)).join('') + styles.filter(own).join('') +
    '<style>.rsec{break-before:page}.rsec:first-of-type{break-before:auto}</style></head><body class="uni">' + String(printBar()) + parts.join('') + '</body></html>';
}

