#!/usr/bin/env python3
"""Thirty devices come back after a break, measured on the real hall server.

The data file holds a running tournament of 400 athletes and ten finished
tournaments in the history. Thirty devices are caught up with parked long
polls; the break drops all their connections while the hall writes on (a
mat's board, results, a weighed athlete). Then all thirty come back at the
same moment, in two ways:

  before  every device asks for the full state (since=-1), uncompressed:
          what the page did after any failed poll
  after   every device asks the server for its run (ping); the same run
          resumes from its revision, another run (a restart) takes the full
          state, gzip-compressed as a browser accepts it

once for a break without a restart and once for a real restart of the server.
Printed: bytes sent by the server to the thirty devices until every one holds
the server's current revision, and the time until then (median of 3 runs).
Then what compression costs and saves for answers of several sizes (where the
threshold of the server pays). Figures only; nothing here passes or fails.
"""
import asyncio
import json
import random
import shutil
import statistics
import sys
import tempfile
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'server' / 'tests'))
from hallkit import free_port, launch, prepare, wait_for  # noqa: E402

DEVICES = 30
RUNS = 3
SURNAMES = ['Иванов', 'Петров', 'Сидоров', 'Кузнецов', 'Смирнов', 'Попов', 'Волков', 'Соколов', 'Лебедев', 'Козлов',
            'Новиков', 'Морозов', 'Егоров', 'Павлов', 'Семёнов', 'Голубев', 'Виноградов', 'Богданов', 'Воробьёв']
NAMES = ['Александр', 'Максим', 'Иван', 'Артём', 'Дмитрий', 'Никита', 'Михаил', 'Даниил', 'Егор', 'Андрей']
CLUBS = ['СШОР № %d' % i for i in range(1, 30)]
REGIONS = ['Москва', 'Московская область', 'Тульская область', 'Калужская область', 'Рязанская область']
CLASSES = [30, 34, 38, 42, 46, 50, 55, 60, 66, 72, 78, 84, 90]


def tournament(rnd, tid, n_athletes):
    """Settings, athletes and categories with their results, as the page keeps them."""
    settings = {'name': 'Первенство области %s' % tid, 'date': '2026-%02d-14' % rnd.randint(1, 12),
                'place': 'Тула, ДС «Арена»', 'sport': 'zeved', 'tatami': 3, 'adminId': 'boss',
                'ages': [{'id': 'y%d' % i, 'name': 'Юноши %d–%d лет' % (11 + 2 * i, 12 + 2 * i), 'from': 2010 + i,
                          'to': 2011 + i, 'g': 'm', 'classes': CLASSES, 'bout': 180, 'gs': 60} for i in range(4)],
                'matCrew': {str(m): {'ref': 'Судья %d' % m, 'side': 'Боковой %d' % m} for m in range(1, 4)},
                'teamPts': '1:7, 2:5, 3:3, 5:1', 'diploma': {'title': 'ДИПЛОМ', 'lines': ['награждается'] * 4}}
    athletes, by_cat = {}, {}
    for i in range(n_athletes):
        aid = '%s-a%04d' % (tid, i)
        age = rnd.randint(0, 3)
        cls = rnd.choice(CLASSES)
        cat = 'y%d-m-%d' % (age, cls)
        athletes[aid] = {
            'id': aid, 'name': '%s %s %sович' % (rnd.choice(SURNAMES), rnd.choice(NAMES), rnd.choice(NAMES)),
            'g': 'm', 'dob': '%d-%02d-%02d' % (2010 + age, rnd.randint(1, 12), rnd.randint(1, 28)), 'by': 2010 + age,
            'club': rnd.choice(CLUBS), 'region': rnd.choice(REGIONS), 'coach': 'Тренер %s' % rnd.choice(SURNAMES),
            'rank': rnd.choice(['', '1ю', '2ю', '3', 'КМС']), 'ias': str(100000 + rnd.randint(0, 899999)),
            'age': 'y%d' % age, 'decl': str(cls), 'kg': '%.1f' % (cls - rnd.random() * 3), 'cat': cat,
            'status': 'ok', 'level': '', 'ageManual': False, 'at': 1765000000000 + i * 1000,
        }
        by_cat.setdefault(cat, []).append(aid)
    cats = {}
    for cat, ids in by_cat.items():
        results = {}
        for b in range(max(0, len(ids) - 1)):
            log = [{'t': 1765000000000 + k * 7000, 'k': rnd.choice(['t2', 't4', 'h', 'p1', 'a']), 's': rnd.choice('ab')}
                   for k in range(rnd.randint(3, 9))]
            results['m%d' % b] = {'aId': ids[b], 'bId': ids[(b + 1) % len(ids)], 'win': rnd.choice('ab'),
                                  'type': rnd.choice(['pts', 'clean', 'pin', 'sub']), 'a': rnd.randint(0, 12),
                                  'b': rnd.randint(0, 8), 'sec': rnd.randint(20, 180), 'gs': 0,
                                  'at': 1765000000000 + b * 300000, 'tatami': rnd.randint(1, 3), 'log': log,
                                  'note': '', 'manual': False}
        cats[cat] = {'id': cat, 'drawn': True, 'system': 'olympic', 'seed': ids, 'results': results,
                     'awarded': False, 'mat': rnd.randint(1, 3)}
    return settings, athletes, cats


def data_file():
    rnd = random.Random(7)
    settings, athletes, cats = tournament(rnd, 'now', 400)
    archive = {}
    for k in range(10):
        s, a, c = tournament(rnd, 'h%d' % k, 300)
        hid = 'arch-%d' % k
        archive[hid] = {'id': hid, 'name': s['name'], 'date': s['date'], 'place': s['place'], 'sport': 'zeved',
                        'n': len(a), 'cats': len(c), 'bouts': sum(len(x['results']) for x in c.values()),
                        'savedAt': 1765000000000, 'data': {'settings': s, 'athletes': a, 'cats': c}}
    tatami = {'t%d' % m: {'matchId': 'x', 'seq': 1, 'sport': 'zeved', 'a': {'score': 0}, 'b': {'score': 0}}
              for m in range(1, 4)}
    doc = {'meta': {'settings': settings}, 'athletes': athletes, 'cats': cats, 'tatami': tatami,
           'devices': {}, 'grants': {}, 'archive': archive}
    return json.dumps(doc, ensure_ascii=False).encode('utf-8')


class Conn:
    """One keep-alive HTTP/1.1 connection that counts the bytes it receives."""

    def __init__(self, port):
        self.port, self.got = port, 0

    async def open(self):
        self.r, self.w = await asyncio.open_connection('127.0.0.1', self.port)
        return self

    async def ask(self, path, gz=False, body=None, keep=False):
        """The answer parsed, or with `keep` its bytes as received and their encoding."""
        method = 'POST' if body is not None else 'GET'
        body = body or b''
        head = '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n%s\r\n' % (
            method, path, len(body), 'Accept-Encoding: gzip, deflate, br\r\n' if gz else '')
        self.w.write(head.encode() + body)
        await self.w.drain()
        line = await self.r.readline()
        self.got += len(line)
        length, enc = 0, ''
        while True:
            line = await self.r.readline()
            self.got += len(line)
            if line in (b'\r\n', b''):
                break
            k, _, v = line.decode('latin-1').partition(':')
            if k.lower() == 'content-length':
                length = int(v)
            elif k.lower() == 'content-encoding':
                enc = v.strip()
        raw = await self.r.readexactly(length)
        self.got += length
        if keep:
            return raw, enc
        return json.loads(zlib.decompress(raw, 31) if enc == 'gzip' else raw)

    def close(self):
        self.w.close()


async def caught_up(port):
    """Thirty devices holding the current state, each with a parked long poll."""
    devices = []
    for _ in range(DEVICES):
        c = await Conn(port).open()
        a = await c.ask('/api/changes?since=-1', gz=True)
        devices.append({'rev': a['rev'], 'run': a['run']})
        c.close()
    for d in devices:
        d['conn'] = await Conn(port).open()
        d['poll'] = asyncio.ensure_future(d['conn'].ask('/api/changes?since=%d' % d['rev']))
    await asyncio.sleep(0.5)
    return devices


def the_break(devices):
    for d in devices:
        d['poll'].cancel()
        d['conn'].close()


async def hall_writes(port):
    """What the hall does meanwhile: a bout on mat 1, a result, a weighed athlete."""
    w = await Conn(port).open()
    for seq in range(2, 10):
        item = {'col': 'tatami', 'id': 't1', 'val': {'matchId': 'y', 'seq': seq, 'sport': 'zeved',
                                                      'a': {'score': seq}, 'b': {'score': 1}}}
        await w.ask('/api/set', body=json.dumps(item, ensure_ascii=False).encode())
    await w.ask('/api/set', body=json.dumps({'col': 'athletes', 'id': 'now-a0001', 'val': {
        'id': 'now-a0001', 'name': 'Иванов Иван', 'kg': '54.2', 'status': 'ok'}}, ensure_ascii=False).encode())
    a = await w.ask('/api/changes?since=-1')
    w.close()
    return a['rev'], a['run']


async def resume(port, devices, way):
    """All devices come back at once; returns (bytes received, seconds until all are current)."""
    async def one(d):
        c = await Conn(port).open()
        if way == 'before':
            a = await c.ask('/api/changes?since=-1', keep=True)
        else:
            ping = await c.ask('/api/ping')
            since = d['rev'] if ping.get('run') == d['run'] else -1
            a = await c.ask('/api/changes?since=%d' % since, gz=True, keep=True)
        c.close()
        return c.got, a
    # Timed until the last byte has arrived: each device reads its own answer
    # (a browser parses 2.7 MB of JSON in some 30 ms), one process for thirty would not.
    t0 = time.perf_counter()
    done = await asyncio.gather(*(one(d) for d in devices))
    took = time.perf_counter() - t0
    answers = [json.loads(zlib.decompress(raw, 31) if enc == 'gzip' else raw) for _, (raw, enc) in done]
    return sum(g for g, _ in done), took, answers


async def scenario(folder, restart, way):
    hall = launch(folder, env={'HALL_WAIT': '20'})
    try:
        await hall_writes(hall.port)                 # a running hall: the revision is past 0
        devices = await caught_up(hall.port)
        the_break(devices)
        rev, run = await hall_writes(hall.port)
        if restart:
            wait_for(lambda: '"score":9' in hall.data_file.read_text('utf-8'), 10, 'the save')
            hall.kill()
            hall = launch(folder, port=hall.port, env={'HALL_WAIT': '20'})
            c = await Conn(hall.port).open()
            a = await c.ask('/api/changes?since=-1')
            c.close()
            rev, run = a['rev'], a['run']
        got, took, answers = await resume(hall.port, devices, way)
        assert all(a['rev'] == rev and a['run'] == run for a in answers), 'every device is current'
        assert all(('full' in a) == (restart or way == 'before') for a in answers)
        return got, took
    finally:
        hall.kill()


def threshold_table():
    """What gzip costs and saves for answers of a few sizes, per answer."""
    rnd = random.Random(3)
    _, athletes, cats = tournament(rnd, 'z', 400)
    items = [{'col': 'athletes', 'id': k, 'val': v} for k, v in athletes.items()]
    items += [{'col': 'cats', 'id': k, 'val': v} for k, v in cats.items()]
    rows = []
    for size in (300, 1000, 2000, 4000, 16000, 64000, 256000):
        out, body = [], b''
        for it in items:
            nxt = json.dumps({'rev': 1, 'ch': out + [it]}, ensure_ascii=False).encode()
            if len(nxt) > size and out:
                break
            out.append(it)
            body = nxt
        t0 = time.perf_counter()
        for _ in range(20):
            z = zlib.compressobj(6, zlib.DEFLATED, 31)
            gz = z.compress(body) + z.flush()
        ms = (time.perf_counter() - t0) / 20 * 1000
        rows.append((len(body), len(gz), ms))
    return rows


async def main():
    raw = data_file()
    base = Path(tempfile.mkdtemp(prefix='bench-resume-'))
    try:
        print('Data file: %.2f MB (400 athletes now, 10 tournaments in the history); %d devices.'
              % (len(raw) / 1e6, DEVICES))
        results = {}
        for restart in (False, True):
            for way in ('before', 'after'):
                runs = []
                for i in range(RUNS):
                    folder = base / ('%s-%s-%d' % ('restart' if restart else 'break', way, i))
                    prepare(folder)
                    (folder / 'turnir-data.json').write_bytes(raw)
                    runs.append(await scenario(folder, restart, way))
                    shutil.rmtree(folder, ignore_errors=True)
                results[restart, way] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
        print()
        print('%-28s %14s %10s %16s %16s' % ('break of all devices', 'bytes sent', 'of before', 'all current in',
                                             'at 50 Mbit/s'))
        for restart in (False, True):
            before = results[restart, 'before'][0]
            for way in ('before', 'after'):
                got, took = results[restart, way]
                print('%-28s %14s %9.2f%% %13.0f ms %13.1f s' % (
                    ('with restart, ' if restart else 'no restart, ') + way, '{:,}'.format(int(got)),
                    100.0 * got / before, took * 1000, got * 8 / 50e6))
        print('(loopback; the last column is what the bytes alone take on a hall Wi-Fi of 50 Mbit/s)')
        print()
        print('gzip of one answer (level 6): where the threshold pays')
        print('%12s %12s %10s %12s' % ('answer bytes', 'compressed', 'saved', 'time, ms'))
        for n, z, ms in threshold_table():
            print('%12d %12d %9.0f%% %12.3f' % (n, z, 100.0 * (n - z) / n, ms))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == '__main__':
    asyncio.run(main())
