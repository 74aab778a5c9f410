// The whole tournament day rehearsed (make rehearsal): the 180-athlete sample
// on four mats, every screen of the hall watching, twenty coach phones, the
// server killed three times, the traffic cut twice, a scoreboard whose clock is
// 30 s off and a remote reloaded mid-bout. Prints the day's summary; fails
// when anything recorded was lost or doubled or the places disagree.
// Options: --seed N, --runs N (days in a row).
import assert from 'node:assert/strict';
import { rehearse } from '../../e2e/lib/rehearsal.mjs';

const arg = (name, dflt) => { const i = process.argv.indexOf('--' + name); return i > 0 ? Number(process.argv[i + 1]) : dflt; };
const runs = arg('runs', 1);
let failed = 0;
for (let run = 1; run <= runs; run++) {
  const seed = arg('seed', Date.now() % 100000) + run - 1;
  console.log(`\n=== rehearsal day ${run}/${runs}, seed ${seed}`);
  const t0 = Date.now();
  try {
    const r = await rehearse({
      mats: 4, sample: true, noShows: 4, kills: ['live', 'any', 'commit'], cuts: 2, cutMs: 10000,
      tablos: 4, watchers: true, phones: 20, clockOff: 30000, reload: true, papers: true, seed,
      log: t => console.log(`  [${Math.round((Date.now() - t0) / 1000)} s] ${t}`),
    });
    console.log(JSON.stringify(r.summary, null, 2));
    const checks = [
      ['every remote\'s log equals the data file', () => assert.deepEqual(r.file, r.logs)],
      ['every category finished', () => assert.equal(r.finished, true)],
      ['places equal the independent count', () => assert.deepEqual(r.shownPlaces, r.countedPlaces)],
      ['team standings equal the independent count', () => assert.deepEqual(r.shownTeams, r.countedTeams)],
      ['every scoreboard, watcher and coach phone caught up with the server', () => assert.deepEqual(r.behind, [])],
      ['no page error on any device', () => assert.deepEqual(r.errors, [])],
      ['protocol, award sheet, brackets and full report render', () => assert.deepEqual(r.papers, { protocol: [], awards: [], brackets: [], report: [] })],
    ];
    for (const [what, check] of checks) {
      try { check(); console.log('  ok   ' + what); } catch (e) { failed++; console.log('  FAIL ' + what + '\n' + e.message.split('\n').slice(0, 40).join('\n')); }
    }
    // a bout whose result differs: every write of it, and what its remote logged
    const bout = x => x.split('|').slice(0, 2).join('|');
    const odd = new Set([...r.file.filter(x => !r.logs.includes(x)), ...r.logs.filter(x => !r.file.includes(x))].map(bout));
    for (const k of odd) {
      console.log('  bout ' + k + ': logged ' + JSON.stringify(r.remoteLogs.flat().filter(e => e.cat + '|' + e.match === k)));
      for (const w of r.trail.filter(w => w.k === k)) console.log(`    [${w.s} s] ${w.device}: ${w.res}`);
    }
  } catch (e) {
    failed++;
    console.log('  FAIL the day stopped: ' + (e.stack || e));
  }
}
process.exit(failed ? 1 : 0);
