#!/usr/bin/env python3
"""Long-poll delivery of the hall server, measured on the real server.

Parks K long polls (K = 50 and 200), sends single-item writes and prints,
for each K: the median and p99 time from a write's request to its arrival at
every poller (writes one at a time), and the writes per second that 4 and 16
writing connections sustain while every poller keeps up (no poller falls back
to a full snapshot and all have the last write within a second of the end).
Then the saver's effect: the same delivery times while the saver writes a
5 MB data file after every change, against a small data file.
Figures only; nothing here passes or fails.
"""
import asyncio
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'server' / 'tests'))
from hallkit import launch, prepare  # noqa: E402


def start_server(folder, data=None):
    prepare(folder)
    if data is not None:
        (folder / 'turnir-data.json').write_bytes(data)
    return launch(folder, env={'HALL_WAIT': '20'})


class Conn:
    """One keep-alive HTTP/1.1 connection."""

    def __init__(self, port):
        self.port = port

    async def open(self):
        self.r, self.w = await asyncio.open_connection('127.0.0.1', self.port)
        return self

    async def ask(self, method, path, body=b''):
        head = '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n' % (method, path, len(body))
        self.w.write(head.encode() + body)
        await self.w.drain()
        await self.r.readline()
        length = 0
        while True:
            line = await self.r.readline()
            if line in (b'\r\n', b''):
                break
            k, _, v = line.decode('latin-1').partition(':')
            if k.lower() == 'content-length':
                length = int(v)
        return await self.r.readexactly(length)

    def close(self):
        self.w.close()


class Bench:
    def __init__(self, port, k):
        self.port, self.k = port, k
        self.sent = {}                   # write number -> perf_counter at request
        self.arrived = {}                # write number -> list of arrival times
        self.have = [0] * k              # highest write number each poller has
        self.fulls = 0
        self.running = True
        self.changed = asyncio.Event()

    async def poller(self, i, since):
        c = await Conn(self.port).open()
        try:
            while self.running:
                a = json.loads(await c.ask('GET', '/api/changes?since=%d' % since))
                now = time.perf_counter()
                if 'full' in a:
                    self.fulls += 1
                for ch in a.get('ch', ()):
                    n = ch['val']['n']
                    self.arrived.setdefault(n, []).append(now)
                    self.have[i] = max(self.have[i], n)
                since = a['rev']
                self.changed.set()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            c.close()

    async def all_have(self, n, timeout):
        until = time.perf_counter() + timeout
        while min(self.have) < n:
            left = until - time.perf_counter()
            if left <= 0:
                return False
            self.changed.clear()
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                return False
        return True

    @staticmethod
    def item(n):
        return json.dumps({'col': 'tatami', 'id': 't1', 'val': {'n': n, 'seq': n}}).encode()


async def park_pollers(port, k):
    """Starts k long polls from the current revision and lets every one of them park."""
    first = await Conn(port).open()
    await first.ask('POST', '/api/set', Bench.item(0))          # a revision above 0: polls get changes, not snapshots
    rev = json.loads(await first.ask('GET', '/api/changes?since=-1'))['rev']
    first.close()
    b = Bench(port, k)
    tasks = [asyncio.ensure_future(b.poller(i, rev)) for i in range(k)]
    await asyncio.sleep(1.0)
    return b, tasks


async def run_k(port, k, one_by_one=200, load_seconds=3.0, writer_counts=(4, 16)):
    b, tasks = await park_pollers(port, k)
    w = await Conn(port).open()
    # 1. Delivery time: one write at a time, the next once every poller has it.
    n = 0
    for _ in range(one_by_one):
        n += 1
        b.sent[n] = time.perf_counter()
        await w.ask('POST', '/api/set', b.item(n))
        await b.all_have(n, 10)
    delays = [(t - b.sent[m]) * 1000 for m in range(1, n + 1) for t in b.arrived.get(m, ())]
    w.close()
    # 2. Sustained writes: several devices writing as fast as they can.
    counter = {'n': n}
    loads = []
    for writers in writer_counts:
        fulls_before = b.fulls
        first_of_run = counter['n'] + 1
        stop_at = time.perf_counter() + load_seconds

        async def writer():
            c = await Conn(port).open()
            while time.perf_counter() < stop_at:
                counter['n'] += 1
                m = counter['n']
                b.sent[m] = time.perf_counter()
                await c.ask('POST', '/api/set', b.item(m))
            c.close()
        t0 = time.perf_counter()
        await asyncio.gather(*[writer() for _ in range(writers)])
        elapsed = time.perf_counter() - t0
        kept_up = await b.all_have(counter['n'], 1.0) and b.fulls == fulls_before
        lat = [(t - b.sent[m]) * 1000 for m in range(first_of_run, counter['n'] + 1) for t in b.arrived.get(m, ())]
        loads.append((writers, (counter['n'] - first_of_run + 1) / elapsed, kept_up, lat))
        await asyncio.sleep(0.5)
    b.running = False
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    return delays, loads


def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p))] if xs else float('nan')


async def saver_case(port, k=50, writes=250, gap=0.02):
    """Writes spaced `gap` apart for a few seconds, each write waiting for the save that holds it."""
    b, tasks = await park_pollers(port, k)
    w = await Conn(port).open()
    for n in range(1, writes + 1):
        b.sent[n] = time.perf_counter()
        await w.ask('POST', '/api/set', b.item(n))
        await b.all_have(n, 10)
        await asyncio.sleep(gap)
    b.running = False
    w.close()
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    return [(t - b.sent[m]) * 1000 for m in range(1, writes + 1) for t in b.arrived.get(m, ())]


def big_data(size=5 * 1024 * 1024):
    athletes, i, total = {}, 0, 0
    while total < size:
        doc = {'fam': 'Участник %d' % i, 'club': 'Клуб «Самбо-%d»' % (i % 40), 'w': 60 + i % 40,
               'note': 'ж' * 1000}
        athletes['a%d' % i] = doc
        total += len(json.dumps(doc, ensure_ascii=False).encode()) + 10
        i += 1
    return json.dumps({'meta': {'settings': {'name': 'Турнир'}}, 'athletes': athletes},
                      ensure_ascii=False).encode()


def main():
    tmp = Path(tempfile.mkdtemp(prefix='bench-longpoll-'))
    rows = []
    try:
        for k in (50, 200):
            hall = start_server(tmp / ('k%d' % k))
            try:
                delays, loads = asyncio.run(run_k(hall.port, k))
            finally:
                hall.kill()
            rows.append((k, delays, loads))
        print('Long-poll delivery, real server on loopback (%d CPUs; client and server share them)' % os.cpu_count())
        print('one write at a time, time from the write request to its arrival at every poller:')
        print('%5s | %9s | %9s' % ('K', 'median ms', 'p99 ms'))
        for k, delays, loads in rows:
            print('%5d | %9.2f | %9.2f' % (k, statistics.median(delays), pct(delays, 0.99)))
        print()
        print('sustained single-item writes from several connections while every poller keeps up:')
        print('%5s | %7s | %8s | %8s | %13s | %13s' % ('K', 'writers', 'writes/s', 'kept up', 'delivery med', 'delivery p99'))
        for k, delays, loads in rows:
            for writers, wps, ok, lat in loads:
                print('%5d | %7d | %8.0f | %8s | %10.1f ms | %10.1f ms' % (
                    k, writers, wps, 'yes' if ok else 'NO', statistics.median(lat), pct(lat, 0.99)))
        print()
        results = []
        for name, data in (('small data file', None), ('5 MB data file', big_data())):
            hall = start_server(tmp / name.replace(' ', '-'), data)
            try:
                d = asyncio.run(saver_case(hall.port))
            finally:
                hall.kill()
            results.append((name, statistics.median(d), pct(d, 0.99), max(d)))
        print('Saver effect (K = 50, a write every 20 ms for about 6 s, the saver writes after every change)')
        print('%16s | %9s | %9s | %9s' % ('', 'median ms', 'p99 ms', 'max ms'))
        for name, med, p99, mx in results:
            print('%16s | %9.2f | %9.2f | %9.2f' % (name, med, p99, mx))
        print('added by the 5 MB saver: p99 %+.2f ms, max %+.2f ms' % (
            results[1][2] - results[0][2], results[1][3] - results[0][3]))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
