// Rest chips of the mat queue: an athlete who fought a moment ago is marked
// with the minutes of rest still due. Information only; the bout can be called.

// Athlete id → time of the latest recorded result among all categories.
export function lastFought(list) {
  const last = {};
  for (const c of list) {
    for (const m of c.matches || []) {
      const r = m && m.res;
      if (!r || typeof r.at !== 'number') continue;
      for (const id of [r.aId, r.bId]) if (id && !(last[id] >= r.at)) last[id] = r.at;
    }
  }
  return last;
}

// Minutes of rest left (rounded up), or 0 when the athlete has rested enough.
export function restLeft(last, id, minRest, now) {
  const at = last[id];
  if (at == null) return 0;
  const left = (Number(minRest) || 0) * 60000 - (now - at);
  return left > 0 ? Math.ceil(left / 60000) : 0;
}

// Calling the next pair after a recorded bout: when the queue's first pair
// holds an athlete still on his rest and a later ready pair of the mat holds
// none, the referee table is asked which to call. `queue`: entries with
// `st.a`/`st.b`. Answers null when there is nothing to ask (nobody rests, or
// every other pair rests too), else {first, alt, resting: [{id, left}]}.
export function restingChoice(queue, last, minRest, now) {
  const first = queue[0];
  if (!first) return null;
  const resting = [first.st.a, first.st.b]
    .map(id => ({ id, left: restLeft(last, id, minRest, now) }))
    .filter(r => r.left > 0);
  if (!resting.length) return null;
  const alt = queue.slice(1).find(e => !restLeft(last, e.st.a, minRest, now) && !restLeft(last, e.st.b, minRest, now));
  return alt ? { first, alt, resting } : null;
}
