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
