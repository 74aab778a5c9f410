// The store this window chose at start: { mode, start, set, del, setMany,
// fail, readonly, loaded, info }. Kept apart from the stores themselves so that
// the state module can write through it without importing them.
let active = null;

export function store() { return active; }
export function setStore(s) { active = s; return s; }
