#!/usr/bin/env python3
"""A burst of idle connections against the hall server, measured on the real server.

30 devices (each its own loopback address) hold long polls while the server's
own computer writes one board change per second. Then 3000 connections that
never send a request arrive from 100 other loopback addresses (30 each), stay
for BURST_SECONDS and all close at once. Prints the devices' delivery time of
each write (p50 / p99 / max) before, during and after the burst, the longest
time any device was without an answered poll, and the server's thread count
and memory peak (from /proc). Loopback only, bounded in count and time.
Figures only; nothing here passes or fails.
"""
import asyncio
import json
import os
import shutil
import socket
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'server' / 'tests'))
from hallkit import launch, prepare  # noqa: E402

DEVICES = 30
IDLE = 3000
IDLE_ADDRS = 100
PHASE = float(os.environ.get('BURST_PHASE', 6))        # seconds of each phase
BURST_SECONDS = float(os.environ.get('BURST_SECONDS', 8))


async def read_answer(r):
    """The body of one HTTP answer on a kept-alive connection (status line and headers skipped)."""
    await r.readline()
    n = 0
    while True:
        line = await r.readline()
        if line in (b'\r\n', b''):
            break
        if line.lower().startswith(b'content-length:'):
            n = int(line.split(b':')[1])
    return await r.readexactly(n)


class Poller:
    def __init__(self, port, i):
        self.port, self.src = port, '127.0.1.%d' % (i + 1)
        self.since, self.last, self.gap = 0, None, 0.0
        self.arrivals = []                      # (write stamp, arrival time)

    async def run(self, stop):
        while not stop.is_set():
            try:
                r, w = await asyncio.open_connection('127.0.0.1', self.port, local_addr=(self.src, 0))
            except OSError:
                await asyncio.sleep(0.2)
                continue
            try:
                while not stop.is_set():
                    w.write(('GET /api/changes?since=%d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' % self.since).encode())
                    await w.drain()
                    body = json.loads(await read_answer(r))
                    now = time.time()
                    if self.last is not None:
                        self.gap = max(self.gap, now - self.last)
                    self.last = now
                    self.since = body['rev']
                    items = body.get('ch') or [{'col': 'tatami', 'id': 't1', 'val': body['full']['tatami'].get('t1')}]
                    for c in items:
                        if c['col'] == 'tatami' and c.get('val'):
                            self.arrivals.append((c['val']['t'], now))
            except (OSError, asyncio.IncompleteReadError, ValueError):
                await asyncio.sleep(0.1)
            finally:
                w.close()


async def writer(port, stop, stamps):
    r, w = await asyncio.open_connection('127.0.0.1', port)
    while not stop.is_set():
        t = time.time()
        body = json.dumps({'col': 'tatami', 'id': 't1', 'val': {'t': t}}).encode()
        w.write(b'POST /api/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n'
                b'Content-Length: %d\r\n\r\n' % len(body) + body)
        await w.drain()
        await read_answer(r)
        stamps.append(t)
        await asyncio.sleep(max(0.0, 1 - (time.time() - t)))
    w.close()


def proc_status(pid):
    out = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            k, _, v = line.partition(':')
            out[k] = v.strip()
    return int(out['Threads']), int(out['VmHWM'].split()[0]) // 1024


def open_idle(port):
    socks = []
    for i in range(IDLE):
        s = socket.socket()
        s.setblocking(False)
        s.bind(('127.0.2.%d' % (1 + i % IDLE_ADDRS), 0))
        s.connect_ex(('127.0.0.1', port))
        socks.append(s)
    return socks


async def main_async(hall):
    stop = asyncio.Event()
    pollers = [Poller(hall.port, i) for i in range(DEVICES)]
    stamps, threads = [], []
    tasks = [asyncio.ensure_future(p.run(stop)) for p in pollers] + [asyncio.ensure_future(writer(hall.port, stop, stamps))]

    async def watch():
        while not stop.is_set():
            threads.append(proc_status(hall.proc.pid))
            await asyncio.sleep(0.5)
    tasks.append(asyncio.ensure_future(watch()))
    await asyncio.sleep(2)                      # everyone connected and caught up
    marks = {'before': time.time()}
    await asyncio.sleep(PHASE)
    # Opened and closed in another thread: this loop keeps the devices' polls going meanwhile.
    loop = asyncio.get_event_loop()
    marks['burst'] = time.time()
    idle = await loop.run_in_executor(None, open_idle, hall.port)
    await asyncio.sleep(BURST_SECONDS)
    marks['close'] = time.time()
    await loop.run_in_executor(None, lambda: [s.close() for s in idle])
    await asyncio.sleep(PHASE)
    marks['end'] = time.time()
    stop.set()
    await asyncio.sleep(1.5)
    for t in tasks:
        t.cancel()
    return pollers, marks, threads


def figures(pollers, lo, hi):
    delays = sorted(arr - t for p in pollers for t, arr in p.arrivals if lo <= t < hi)
    if not delays:
        return 'no writes'
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    return '%4d arrivals | p50 %7.1f ms | p99 %7.1f ms | max %7.1f ms' % (
        len(delays), statistics.median(delays) * 1000, p99 * 1000, delays[-1] * 1000)


def main():
    folder = Path(tempfile.mkdtemp(prefix='hall-burst-'))
    try:
        prepare(folder / 'hall')
        hall = launch(folder / 'hall', env={'HALL_WAIT': '20'})
        try:
            pollers, marks, threads = asyncio.get_event_loop().run_until_complete(main_async(hall))
        finally:
            hall.kill()
        print('Idle burst: %d devices polling, one write a second, %d idle connections from %d addresses for %.0f s'
              % (DEVICES, IDLE, IDLE_ADDRS, BURST_SECONDS))
        print('  before the burst:       ' + figures(pollers, marks['before'], marks['burst']))
        print('  during the burst:       ' + figures(pollers, marks['burst'], marks['close']))
        print('  after the 3000 closed:  ' + figures(pollers, marks['close'], marks['end']))
        print('  longest time a device went without an answered poll: %.2f s (a write comes every second)'
              % max(p.gap for p in pollers))
        print('  server threads: max %d; memory peak (VmHWM) %d MB'
              % (max(t for t, m in threads), max(m for t, m in threads)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
