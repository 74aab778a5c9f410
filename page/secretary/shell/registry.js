// The tables of the view modules, merged once at start: routes, what a
// route's screen needs of the render pass (`redraw`, see render.js), the
// click, change and submit actions, named cards and hooks.
export const reg = { routes: {}, redraw: {}, click: {}, change: {}, submit: {}, cards: {}, hooks: {} };

// A name taken twice would leave one of the two modules silently unheard:
// the page refuses to start instead.
export function registerModules(modules) {
  for (const mod of modules) {
    for (const t of ['routes', 'redraw', 'click', 'change', 'submit', 'cards']) {
      for (const [k, fn] of Object.entries(mod[t] || {})) {
        if (Object.prototype.hasOwnProperty.call(reg[t], k)) throw new Error(`${t} "${k}" is defined twice`);
        reg[t][k] = fn;
      }
    }
    for (const [k, fn] of Object.entries(mod.hooks || {})) (reg.hooks[k] = reg.hooks[k] || []).push(fn);
  }
}

export const hasAction = name => typeof reg.click[name] === 'function';

// A named card another module provides, or nothing.
export function card(name, ...args) {
  const fn = reg.cards[name];
  if (!fn && later.load && !later.error) loadLater().catch(() => {});
  return fn ? fn(...args) : '';
}

// Every module's hook of this name, in module order.
export function runHooks(name, ...args) {
  for (const fn of reg.hooks[name] || []) fn(...args);
}

// Event hooks (key, input, dblclick, pointer): modules are asked in module
// order until one answers true, so one key press has one owner.
export function firstHook(name, ev) {
  for (const fn of reg.hooks[name] || []) if (fn(ev) === true) return true;
  return false;
}

// The part of the application loaded on first use (page/app-later.js): its
// modules are registered when it arrives. Until then a route, action or card
// this window does not know asks for it; `arrived` redraws, and a failure
// (the hall server gone) is kept until the user asks again, so a screen that
// wants the part does not ask for it on every redraw.
const later = { load: null, arriving: null, error: null, arrived: () => {} };

export function setLater(load, arrived) {
  later.load = load;
  later.arrived = arrived;
}

// Whether part of the application is still to come.
export const laterPending = () => !!later.load;
export const laterError = () => later.error;

// Promise of the part's arrival (true), rejected when it could not be loaded.
export function loadLater() {
  if (!later.load) return Promise.resolve(true);
  if (later.error) return Promise.reject(later.error);
  if (!later.arriving) {
    later.arriving = Promise.resolve().then(later.load).then(mod => {
      registerModules(mod.modules);
      later.load = null;
      later.arrived();
      return true;
    }, e => {
      later.arriving = null;
      later.error = e || new Error('?');
      later.arrived();
      throw later.error;
    });
  }
  return later.arriving;
}

// Forget a failure: the next use asks again.
export function retryLater() { later.error = null; }
