// Figures of a benchmark's samples. Lives under bench/lib so that
// scripts/bench.sh (which runs every bench/*.mjs) does not run it.
export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

export function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const q = p => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: median(s), p90: q(0.9), n: s.length };
}
