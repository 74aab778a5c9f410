// Entry of the engine's inline script in the built page.
import { JE } from './index.js';
window.JE = JE;
