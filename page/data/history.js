// History records: finished tournaments kept in the collection `archive`,
// each with a few summary fields for the list and the backup copy itself.
// Advertising pictures share the collection (documents with `media`) and are
// never tournaments.
import { JE } from '../engine/index.js';
import { clone } from './state.js';

// Settings fields that belong to the hall, not to a tournament.
const HALL_FIELDS = ['adminId', 'adminPin', 'sound'];

export const isRecord = d => !!(d && typeof d === 'object' && !d.media && d.data && typeof d.data === 'object');

// The tournament records of an archive map, newest tournament date first
// (dates compared as text), then newest saving first.
export function records(archive) {
  return Object.values(archive || {}).filter(isRecord).sort((x, y) => {
    const a = String(x.date || ''), b = String(y.date || '');
    if (a !== b) return a < b ? 1 : -1;
    return (y.savedAt || 0) - (x.savedAt || 0);
  });
}

// A record of a copy { settings, athletes, cats } under the given id.
export function makeRecord(copy, id, now) {
  const settings = clone(copy.settings) || {};
  for (const k of HALL_FIELDS) delete settings[k];
  settings.archId = id;
  const athletes = copy.athletes || {}, cats = copy.cats || {};
  const all = Object.values(athletes).filter(Boolean);
  const ok = all.filter(a => a.status === 'ok').length;
  let nCats = 0, bouts = 0;
  for (const c of Object.values(cats)) {
    if (!c) continue;
    const matches = Array.isArray(c.matches) ? c.matches : [];
    if (!matches.length && c.system !== 'solo') continue;
    nCats++;
    bouts += matches.filter(m => m && m.res).length;
  }
  return {
    id, name: settings.name || 'Без названия', date: settings.date || '', place: settings.place || '',
    sport: settings.sport || 'judo', n: ok || all.length, cats: nCats, bouts, savedAt: now,
    data: { settings, athletes, cats },
  };
}

// "DD.MM.YYYY" for a full date, the stored text otherwise, "—" when empty.
export function recordDate(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date || ''));
  if (m) return m[3] + '.' + m[2] + '.' + m[1];
  return date ? String(date) : '—';
}

export const sportName = sport => (sport === 'zeved' || sport === 'games' ? JE.sportInfo(sport).name : 'Дзюдо');

// The part of a file name that names a record: its date, else its id.
export const fileTag = rec => String(rec.date || rec.id).replace(/[\\/:*?"<>|\s]+/g, '_');
