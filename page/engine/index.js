// The competition engine: one object JE built from the rule modules. Pure code:
// no DOM, no storage, no clock reads; time always comes in as an argument.
// Inside the page this object is window.JE (its own inline script); the rest of
// the page imports { JE } from this file and the build maps it to window.JE.
import * as sports from './sports.js';
import * as board from './board.js';
import * as draw from './draw.js';
import * as resolver from './resolver.js';
import * as standings from './standings.js';
import * as places from './places.js';
import * as schedule from './schedule.js';

export const JE = Object.freeze(Object.assign({}, sports, board, draw, resolver, standings, places, schedule));
export default JE;
