// The routes of the hall whose screen module the page does not carry yet. The
// list shrank as the screens landed; it is empty now that every screen is in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { modules } from '../../app.js';
import { modules as later } from '../../app-later.js';
import { registerModules, waitingRoutes, notReadyView } from '../shell.js';

test('routes still waiting for their module', () => {
  registerModules([...modules, ...later]);     // every name of every module once, or it throws
  assert.deepEqual(waitingRoutes().sort(), []);
});

test('a name two modules register fails the start', () => {
  for (const t of ['click', 'routes', 'change']) {
    const name = 'twice-' + t;
    registerModules([{ [t]: { [name]: () => {} } }]);
    assert.throws(() => registerModules([{ [t]: { [name]: () => {} } }]), new RegExp(`${t} "${name}" is defined twice`));
  }
});

test('a waiting route shows a plain notice with the way back to the Tournament tab', () => {
  const v = String(notReadyView());
  assert.match(v, /Этот экран ещё не готов/);
  assert.match(v, /data-act="nav" data-r="turnir"/);
});
