// Shared harness of the browser tests: the real hall server from build/app in a
// temporary folder on a free loopback port, and Debian's Chromium driven by
// playwright-core. Every test file imports from here.
import { spawn } from 'node:child_process';
import { mkdtempSync, cpSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// make build's output; parallel work may point APP_DIR at a folder of its own
export const APP = process.env.APP_DIR ? join(ROOT, process.env.APP_DIR) : join(ROOT, 'build', 'app');

// Servers and folders this test process started: whatever a test forgets (or a
// failed assertion skips) is killed and removed when the process exits, so no
// hall server outlives its test run.
const live = new Set();
const made = new Set();
process.on('exit', () => {
  for (const p of live) { try { p.kill('SIGKILL'); } catch { /* already gone */ } }
  for (const d of made) { try { rmSync(d, { recursive: true, force: true }); } catch { /* busy */ } }
});

async function waitPing(url, ms = 15000) {
  const until = Date.now() + ms;
  for (;;) {
    try { const r = await fetch(url + '/api/ping'); if (r.ok) return; } catch { /* not up yet */ }
    if (Date.now() > until) throw new Error('hall server did not answer ' + url);
    await new Promise(r => setTimeout(r, 50));
  }
}

// A port for a server that goes away and comes back on it: below the range
// the system hands out for outgoing connections, so that no connection made
// meanwhile (the pages' own retries among them) can take it, and with its TLS
// port (+363) free as well.
export async function steadyPort() {
  const free = port => new Promise(resolve => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    if (await free(port) && await free(port + 363)) return port;
  }
}

// Starts the hall server from a copy of build/app. Options:
//   remoteOnly: no address counts as the server's own computer (plays remote devices)
//   env: extra environment; dir: reuse a folder (to restart on the same data); port
//   wrap: a command line the server is started through (the server's own follows its last word)
export async function startServer(opts = {}) {
  const dir = opts.dir || mkdtempSync(join(tmpdir(), 'hall-e2e-'));
  if (!opts.dir) { made.add(dir); cpSync(APP, dir, { recursive: true }); }
  const env = { ...process.env, ...(opts.env || {}) };
  if (opts.remoteOnly) env.HALL_REMOTE_ONLY = '1';
  // A port chosen here can still be taken before the server binds it (another
  // program on a shared machine): then the server says so and exits, and a
  // fresh port is tried. A port the test names is tried once.
  for (let attempt = 1; ; attempt++) {
    const port = opts.port || await steadyPort();
    const cmd = [...(opts.wrap || []), 'python3', join(dir, 'server.py'), String(port)];
    const proc = spawn(cmd[0], cmd.slice(1), { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
    live.add(proc);
    proc.once('exit', () => live.delete(proc));
    let out = '';
    proc.stdout.on('data', d => { out += d; });
    proc.stderr.on('data', d => { out += d; });
    const url = `http://127.0.0.1:${port}`;
    const exited = new Promise(r => proc.once('exit', r));
    // 'close' comes after the last of its output, which names a busy port
    const closed = new Promise(r => proc.once('close', r));
    try {
      await Promise.race([waitPing(url), closed.then(() => { throw new Error('hall server exited'); })]);
    } catch (e) {
      proc.kill('SIGKILL');
      if (!opts.port && attempt < 4 && /занят/.test(out)) continue;
      throw new Error(e.message + ' ' + url + '\n' + out);
    }
    return {
      url, port, dir, proc, output: () => out,
      async stop() { if (proc.exitCode === null) { proc.kill('SIGTERM'); await exited; } },
      async kill() { if (proc.exitCode === null) { proc.kill('SIGKILL'); await exited; } },
      cleanup() { rmSync(dir, { recursive: true, force: true }); },
    };
  }
}

export const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-quic', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required'];

// Chromium's own test camera (a moving pattern) with the permission granted,
// offering 30 frames a second as a usual webcam does (its own default is 20).
export const FAKE_CAMERA_ARGS = ['--use-fake-device-for-media-stream=fps=30', '--use-fake-ui-for-media-stream'];

// extra.moreArgs: flags added to CHROMIUM_ARGS; the rest goes to the launch.
export function launchBrowser(extra = {}) {
  const { moreArgs = [], ...rest } = extra;
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, ...moreArgs], headless: true, ...rest });
}

// Collects uncaught page errors so that a test can assert there were none.
export function watchErrors(page) {
  const errors = [];
  page.on('pageerror', e => errors.push(String(e && e.stack || e)));
  return errors;
}

// Runs in the page (pass it to page.evaluate with [category id, seconds]):
// every bout of the category is played through the engine, side a winning
// each in the given time, and the category is written. Answers its id.
export function winAllBouts([id, sec]) {
  const J = window.__judo, JE = window.JE;
  let cat = J.state.cats[id];
  for (;;) {
    const rv = JE.resolver(cat, J.state.settings);
    const m = cat.matches.find(x => rv.st(x.id).status === 'ready');
    if (!m) break;
    const st = rv.st(m.id);
    cat = { ...cat, matches: cat.matches.map(x => (x.id === m.id ? { ...x, res: { aId: st.a, bId: st.b, win: 'a', type: 'chist', a: {}, b: {}, sec, at: 1 } } : x)) };
  }
  J.store.set('cats', id, cat);
  return id;
}
