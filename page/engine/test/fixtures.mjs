// Shared fixtures of the engine tests.

// Deterministic uniform source for reproducible draws.
export function lcg(seed = 1) {
  let s = seed >>> 0;
  return () => { s = (Math.imul(s, 1664525) + 1013904223) >>> 0; return s / 4294967296; };
}
