// Birth dates as roster and judges' lists write them. Office suites save a
// date cell to CSV as they show it, often with a two-digit year («14.05.12»);
// such a year takes the latest century that does not put the date after
// today, since nobody on a list is born in the future. Four-digit years and
// the ISO form are read by the engine's own rule, unchanged.
import { JE } from '../../engine/index.js';

const SHORT = /^(\d{1,2})[./-](\d{1,2})[./-](\d{2})$/;

// Birth-date text -> 'YYYY-MM-DD' or null. now: milliseconds (the clock when
// not given); "today" is the calendar day of the device that reads the list.
export function readDob(text, now = Date.now()) {
  const m = SHORT.exec(String(text == null ? '' : text).trim());
  if (!m) return JE.parseDob(text);
  const d = +m[1], mo = +m[2], yy = +m[3];
  const t = new Date(now);
  const today = t.getFullYear() * 10000 + (t.getMonth() + 1) * 100 + t.getDate();
  let y = Math.floor(t.getFullYear() / 100) * 100 + yy;
  if (y * 10000 + mo * 100 + d > today) y -= 100;
  return JE.parseDob(d + '.' + mo + '.' + y);
}

// Whether a cell holds a birth date in any form the lists use.
export const isDob = (text, now = Date.now()) => !!readDob(text, now);

