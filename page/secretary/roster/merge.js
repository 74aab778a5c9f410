// Merge of a roster into the listed athletes: athletes already listed (same
// name and birth date) are counted and skipped, and so is a row repeated
// within the same roster.
import { parseRoster } from './rows.js';
import { dupKey } from '../../data/state.js';

// athletes: the listed athletes (map or list); newId(): a fresh record id;
// now: the reading time, for two-digit birth years.
// Returns { add: [athlete documents], dup, errors }.
export function planMerge(text, athletes, settings, year, newId, now = Date.now()) {
  const { rows, errors } = parseRoster(text, settings, year, now);
  const keys = new Set(Object.values(athletes || {}).map(dupKey));
  const add = [];
  let dup = 0;
  for (const r of rows) {
    const k = dupKey(r);
    if (keys.has(k)) { dup++; continue; }
    keys.add(k);
    add.push({ id: newId(), ...r, ageManual: false, status: 'reg', cat: null });
  }
  return { add, dup, errors };
}
