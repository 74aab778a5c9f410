// Dates as documents and boards write them.

// DD.MM.YYYY of an ISO date; empty for an empty date.
export function shortDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso || ''));
  return m ? m[3] + '.' + m[2] + '.' + m[1] : '';
}
