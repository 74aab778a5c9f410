// This window's heartbeat: the first one as soon as there are settings, then
// every 20 s and at once when the address asks for another screen.
import { heartbeat } from '../../data/access.js';
import { routeText } from './routes.js';

let sent = false;

export function beat() { if (heartbeat(routeText())) sent = true; }
export function firstBeat() { if (!sent) beat(); }
