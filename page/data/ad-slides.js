// The six ready-made advertising slides, drawn from the tournament's own data
// onto a canvas: 384 × 216 for the previews on the tab, 1920 × 1080 when one
// is added to the list (then it is a picture like any uploaded one).
export const SLIDES = [
  { key: 'welcome', name: 'Добро пожаловать', from: '#0b3d91', to: '#1e6fd9' },
  { key: 'rules', name: 'Правила для зрителей', from: '#0f5132', to: '#1f8a5b' },
  { key: 'thanks', name: 'Благодарность организаторам', from: '#4a2c82', to: '#7b4fd1' },
  { key: 'pause', name: 'Перерыв', from: '#1f2937', to: '#4b5563' },
  { key: 'awards', name: 'Награждение', from: '#7a5a00', to: '#d4a017' },
  { key: 'partner', name: 'Место для рекламы партнёра', from: '#334155', to: '#64748b' },
];

function dmy(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso || ''));
  return m ? m[3] + '.' + m[2] + '.' + m[1] : '';
}

// The three lines of a slide. `dative`: the sport as in "Соревнования по самбо".
export function slideLines(key, s, dative) {
  const name = String((s && s.name) || '').trim();
  switch (key) {
    case 'welcome': return ['Добро пожаловать!', name || 'Соревнования по ' + dative,
      [dmy(s && s.date), String((s && s.place) || '').trim()].filter(Boolean).join(' · ')];
    case 'rules': return ['Уважаемые зрители!', 'Не выходите на ковёр и не заходите в зону соревнований', 'Поддерживайте спортсменов уважительно'];
    case 'thanks': {
      const org = String((s && s.orgName) || '').trim();
      return ['Спасибо!', org ? 'Организатор: ' + org : 'Организаторам, судьям и тренерам', 'за подготовку соревнований'];
    }
    case 'pause': return ['Перерыв', 'Соревнования скоро продолжатся', name];
    case 'awards': return ['Награждение победителей', 'Призёры — пройдите к месту награждения', 'Поздравляем!'];
    default: return ['Здесь может быть', 'реклама вашего партнёра', 'Загрузите свой файл в список выше'];
  }
}

// Words onto lines no wider than `width` (by `measure`), at most `max` lines;
// a single word wider than the line stands alone on its line.
export function wrapLines(text, width, max, measure) {
  const out = [];
  let line = '';
  for (const word of String(text || '').split(/\s+/).filter(Boolean)) {
    const next = line ? line + ' ' + word : word;
    if (line && measure(next) > width) { out.push(line); line = word; } else line = next;
  }
  if (line) out.push(line);
  return out.slice(0, max);
}

const FONT = '"Golos Text", Arial, sans-serif';

export function drawSlide(g, W, H, slide, lines) {
  const c = W / 1920;
  const grad = g.createLinearGradient(0, 0, W, H);
  grad.addColorStop(0, slide.from);
  grad.addColorStop(1, slide.to);
  g.fillStyle = grad;
  g.fillRect(0, 0, W, H);
  g.fillStyle = 'rgba(255,255,255,0.08)';
  for (const [x, y, r] of [[0.9 * W, 0.15 * H, 420 * c], [0.05 * W, 0.95 * H, 300 * c]]) { g.beginPath(); g.arc(x, y, r, 0, Math.PI * 2); g.fill(); }
  g.fillStyle = 'rgba(255,255,255,0.9)';
  g.fillRect(160 * c, 300 * c, 12 * c, 480 * c);
  g.textAlign = 'left';
  g.textBaseline = 'top';
  let y = 330 * c;
  const blocks = [[lines[0], 'bold', 120, 1, 0], [lines[1], 'normal', 64, 0.95, 30], [lines[2], 'normal', 48, 0.75, 20]];
  blocks.forEach(([text, weight, size, alpha, gap], k) => {
    if (k) y += gap * c;
    const px = Math.round(size * c);
    g.font = weight + ' ' + px + 'px ' + FONT;
    g.fillStyle = 'rgba(255,255,255,' + alpha + ')';
    const rows = wrapLines(text, 1560 * c, 3, t => g.measureText(t).width);
    for (const row of rows) { g.fillText(row, 220 * c, y); y += size * 1.18 * c; }
  });
}
