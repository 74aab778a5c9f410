// The places of every drawn category and the team standings made of them:
// the «Итоги» tab, the protocol, the report and the info board read the same.
import { JE } from '../engine/index.js';
import { state, eff, catList, isGames, isDrawn, resolverOf } from './state.js';

// Places of every drawn category, computed once per render.
export function drawnPlaces() {
  const s = eff();
  return catList().filter(isDrawn).map(c => ({ c, pl: JE.computePlaces(c, s, resolverOf(c)) }));
}

// Team tables: one over all categories, in the games one per event.
export function teamTables(items = drawnPlaces()) {
  const s = eff();
  const make = (title, list) => ({ title, rows: JE.teamStandings(list.map(x => x.pl.rows), state.athletes, s.teamPts) });
  if (!isGames()) return [make('Командный зачёт', items)];
  return JE.STAGES.map(st => make('Командный зачёт: ' + st.name.replace(/^Игра\s*/, ''), items.filter(x => x.c.stage === st.k)));
}
