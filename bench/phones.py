#!/usr/bin/env python3
"""A hall full of phones on the participants' board, measured on the real server.

Copies the built application (APP_DIR, build/app by default: run `make build`
first) into a temporary folder and starts its server on a free loopback port.
PHONES phones (200) then arrive at once: each opens one keep-alive connection,
loads the page asking for gzip, asks /api/ping and the full state, and from
then on holds a long poll from its revision, with its device headers, as the
page does. A mat remote (a device the main computer granted `tatami-1`)
writes one board change per second for PHONES_SECONDS seconds (60).

Prints: the time until all phones have the page (compressed), the delay from
a board write to its arrival at the phones (p50 / p99 over every arrival, and
over the time until the last phone has it), whether any phone missed a board
revision, and the server's memory (peak RSS from /proc) and CPU. The machine's
load average is printed too: on a shared machine the tail of the delays is
mostly other programs' turn on the CPU.

All phones run in one thread on one selector over raw sockets: a reply is
stamped when its last byte is read, before any parsing, and identical answers
are parsed once, so the client's own work hardly moves the figures.
Figures only; nothing here passes or fails.
"""
import json
import os
import resource
import selectors
import shutil
import socket
import statistics
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / 'server' / 'tests'))
from hallkit import REMOTE, Device, launch  # noqa: E402

PHONES = max(1, min(1000, int(os.environ.get('PHONES') or 200)))
SECONDS = max(1, min(600, int(float(os.environ.get('PHONES_SECONDS') or 60))))
APP_DIR = ROOT / os.environ.get('APP_DIR', 'build/app')
# Not this computer: phones are other devices of the hall, each with its own
# address as on the hall's Wi-Fi (the server caps connections per address).
def phone_source(i):
    return '127.0.%d.%d' % (1 + i // 250, 1 + i % 250)
PHONE_UA = ('Mozilla/5.0 (Linux; Android 13; SM-A536B) AppleWebKit/537.36 (KHTML, like Gecko) '
            'Chrome/120.0.6099.144 Mobile Safari/537.36')
LOAD_LIMIT = 60.0                 # seconds the phones may take to arrive before the run gives up
GRACE = 5.0                       # seconds the last write may take to reach every phone
CLK = time.perf_counter


# ---------------------------------------------------------------- a tournament to serve

def tournament():
    """A mid-sized competition: 320 weighed athletes in 8 categories, 2 mats."""
    clubs = ['СШОР «Самбо-%d»' % i for i in range(24)]
    athletes, cats = {}, {}
    for i in range(320):
        athletes['a%d' % i] = {'fam': 'Фамилия%d' % i, 'nam': 'Имя', 'club': clubs[i % len(clubs)],
                               'born': 2008 + i % 3, 'sex': 'm', 'w': 50 + i % 40, 'weighed': True,
                               'city': 'Город %d' % (i % 12)}
    for c in range(8):
        members = ['a%d' % i for i in range(c * 40, c * 40 + 40)]
        cats['c%d' % c] = {'name': 'Юноши 16-18, %d кг' % (50 + 5 * c), 'sys': 'olymp', 'draw': members,
                           'res': {'m%d' % m: {'aId': members[m % 40], 'bId': members[(m + 1) % 40], 'win': 'a',
                                               'type': 'points', 'a': 4, 'b': 1, 'sec': 180}
                                   for m in range(12)}}
    settings = {'name': 'Первенство области по самбо', 'sport': 'zeved', 'tatami': 2, 'adminId': 'main-pc'}
    return {'meta': {'settings': settings}, 'athletes': athletes, 'cats': cats,
            'grants': {'remote-1': {'role': 'tatami-1', 'label': 'Пульт ковра 1'}}}


def board(n):
    """The board of mat 1 after its n-th change: the log grows as a real one does."""
    return {'seq': n, 'sport': 'zeved', 'cat': 'c3', 'm': 'm7', 'aId': 'a127', 'bId': 'a131',
            'phase': 'live', 'since': 1765886400000 + n * 1000, 'left': max(0, 240000 - n * 1000),
            'a': {'p4': n // 7, 'p2': n // 5, 'p1': n // 3, 'w': 0, 'h4': 0, 'h2': 0, 'hold': 0},
            'b': {'p4': 0, 'p2': n // 11, 'p1': n // 4, 'w': n // 13, 'h4': 0, 'h2': 0, 'hold': 0},
            'hold': {'side': None, 'since': 0}, 'winner': None, 'bell': 0, 'beep': 0,
            'log': [{'k': 'p1', 's': 'a' if i % 2 else 'b', 'at': 1765886400000 + i * 1000, 'ms': i * 1000}
                    for i in range(n)]}


# ---------------------------------------------------------------- raw HTTP/1.1 on one selector

class Conn:
    """One keep-alive connection that sends a request and collects its reply."""

    def __init__(self, sel, port, source, name):
        self.sel, self.name = sel, name
        self.sock = socket.socket()
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.bind((source, 0))
        self.sock.setblocking(False)
        self.sock.connect_ex(('127.0.0.1', port))
        self.host = '127.0.0.1:%d' % port
        self.out = b''
        self.buf = bytearray()
        self.head = None                 # (status, headers, body start, body length) of the reply being read
        self.error = None
        sel.register(self.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, self)

    def request(self, method, path, headers=(), body=b''):
        lines = ['%s %s HTTP/1.1' % (method, path), 'Host: ' + self.host]
        lines += ['%s: %s' % kv for kv in headers]
        if body:
            lines.append('Content-Length: %d' % len(body))
        self.out += ('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1') + body
        self.flush()

    def flush(self):
        if self.out:
            try:
                n = self.sock.send(self.out)
            except (BlockingIOError, InterruptedError):
                n = 0
            self.out = self.out[n:]
        self.sel.modify(self.sock, selectors.EVENT_READ | (selectors.EVENT_WRITE if self.out else 0), self)

    def readable(self):
        """Reads what has come; returns (status, headers, body) once a whole reply is here, else None."""
        try:
            got = self.sock.recv(1 << 18)
        except (BlockingIOError, InterruptedError):
            return None
        if not got:
            raise ConnectionError('closed by the server')
        self.buf += got
        if self.head is None:
            end = self.buf.find(b'\r\n\r\n')
            if end < 0:
                return None
            lines = bytes(self.buf[:end]).decode('latin-1').split('\r\n')
            headers = {}
            for line in lines[1:]:
                k, _, v = line.partition(':')
                headers[k.strip().lower()] = v.strip()
            self.head = (int(lines[0].split()[1]), headers, end + 4, int(headers.get('content-length', 0)))
        status, headers, start, length = self.head
        if len(self.buf) < start + length:
            return None
        body = bytes(self.buf[start:start + length])
        del self.buf[:start + length]
        self.head = None
        if headers.get('connection', '').lower() == 'close':
            raise ConnectionError('the server closes the connection after %d' % status)
        return status, headers, body

    def close(self):
        try:
            self.sel.unregister(self.sock)
        except (KeyError, ValueError):
            pass
        self.sock.close()


class Phone(Conn):
    """A coach's phone: page, ping, the full state, then long polls from its revision."""

    def __init__(self, sel, port, i):
        super().__init__(sel, port, phone_source(i), 'phone %d' % i)
        # What a phone's browser sends along with every request.
        self.browser = [('Connection', 'keep-alive'), ('User-Agent', PHONE_UA), ('Accept-Encoding', 'gzip, deflate'),
                        ('Accept-Language', 'ru-RU,ru;q=0.9,en-US;q=0.8,en;q=0.7')]
        self.dev = [('Accept', '*/*'), ('Referer', 'http://%s/#uchtablo' % self.host),
                    ('X-Device', 'ph%04d-%s' % (i, os.urandom(4).hex())), ('X-Device-Key', os.urandom(16).hex())]
        self.step = 'page'
        self.rev = None
        self.t_page = self.t_ready = None
        self.page_bytes = 0
        self.boards = {}                 # board seq -> arrival time
        self.late_fulls = 0              # full snapshots after the first: changes it would have missed
        self.request('GET', '/', self.browser + [('Accept', 'text/html,application/xhtml+xml,*/*;q=0.8')])

    def poll(self):
        since = self.rev if self.rev is not None else -1
        self.request('GET', '/api/changes?since=%d' % since, self.browser + self.dev)


class Answers:
    """Every phone that is caught up gets the same bytes: each distinct answer is unpacked and parsed once."""

    def __init__(self):
        self.seen = {}

    def get(self, headers, body):
        got = self.seen.get(body)
        if got is None:
            raw = zlib.decompress(body, 31) if headers.get('content-encoding') == 'gzip' else body
            got = self.seen[body] = json.loads(raw.decode('utf-8'))
            if len(self.seen) > 64:
                self.seen.pop(next(iter(self.seen)))
        return got


def proc_status(pid):
    out = {}
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                k, _, v = line.partition(':')
                out[k] = v.strip()
    except OSError:
        pass
    return out


def proc_cpu(pid):
    """User + system CPU seconds of a process."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    except (OSError, IndexError, ValueError):
        return float('nan')


def kb(text):
    return int(text.split()[0]) if text else 0


def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p))] if xs else float('nan')


# ---------------------------------------------------------------- the run

def run(hall, page_gz_expected):
    sel = selectors.DefaultSelector()
    answers = Answers()
    pid = hall.proc.pid
    peak_threads = 0
    remote = Device('remote-1')
    write_head = list(remote.headers().items()) + [('Content-Type', 'application/json')]

    # The remote binds its key with a first write of the board (seq 0), before any phone arrives.
    writer = Conn(sel, hall.port, REMOTE, 'remote')
    writer.request('POST', '/api/set', write_head, json.dumps(
        {'col': 'tatami', 'id': 't1', 'val': board(0)}, ensure_ascii=False).encode('utf-8'))
    writer_busy = True
    sent = {}                            # board seq -> time its write left
    answered = {}                        # board seq -> time the remote had the server's answer
    errors = []

    t0 = CLK()
    phones = [Phone(sel, hall.port, i) for i in range(PHONES)]
    first_page = None
    writes_at = None                     # when the first board change is written
    cpu_writes = float('nan')            # the server's CPU seconds then
    n_written = 0
    next_look = t0
    stop_at = t0 + LOAD_LIMIT + SECONDS + GRACE + 30
    while CLK() < stop_at and not writer.error:
        now = CLK()
        if writes_at is None:
            if all(p.step == 'poll' or p.error for p in phones) and not writer_busy:
                writes_at = now + 1.0    # let every first long poll park
                cpu_writes = proc_cpu(pid)
        elif n_written < SECONDS and not writer_busy and now >= writes_at + n_written:
            n_written += 1
            body = json.dumps({'col': 'tatami', 'id': 't1', 'val': board(n_written)},
                              ensure_ascii=False).encode('utf-8')
            sent[n_written] = CLK()
            writer.request('POST', '/api/set', write_head, body)
            writer_busy = True
        if writes_at is None and now > t0 + LOAD_LIMIT:
            errors.append('the phones did not all arrive within %d s' % LOAD_LIMIT)
            break
        if n_written == SECONDS and not writer_busy:
            alive = [p for p in phones if not p.error]
            if all(SECONDS in p.boards for p in alive) or now > sent[SECONDS] + GRACE:
                break
        timeout = 0.05 if writes_at is None else max(0.0, min(0.05, writes_at + n_written - now))
        done = []
        # Read everything that is ready and stamp each complete reply first; parse after.
        for key, mask in sel.select(timeout):
            c = key.data
            try:
                if mask & selectors.EVENT_WRITE:
                    c.flush()
                if mask & selectors.EVENT_READ:
                    got = c.readable()
                    if got is not None:
                        done.append((c, CLK(), got))
            except OSError as e:
                c.error = '%s: %s' % (c.name, e)
                errors.append(c.error)
                c.close()
        for c, t, (status, headers, body) in done:
            if c is writer:
                writer_busy = False
                if status != 200:
                    errors.append('remote write: %d %r' % (status, body[:100]))
                elif sent:
                    answered[max(sent)] = t
                continue
            p = c
            if status != 200:
                p.error = '%s: %d on %s' % (p.name, status, p.step)
                errors.append(p.error)
                p.close()
                continue
            if p.step == 'page':
                p.t_page, p.page_bytes = t, len(body)
                if headers.get('content-encoding') != 'gzip':
                    errors.append('%s: the page came uncompressed' % p.name)
                if first_page is None:
                    first_page = body
                    if zlib.decompress(body, 31) != page_gz_expected:
                        errors.append('the compressed page is not index.html')
                elif body != first_page:
                    errors.append('%s: a different page' % p.name)
                p.step = 'ping'
                p.request('GET', '/api/ping', p.browser + p.dev)
            elif p.step == 'ping':
                p.step = 'full'
                p.poll()
            else:
                a = answers.get(headers, body)
                if 'full' in a:
                    if p.step == 'poll':
                        p.late_fulls += 1
                    b = a['full'].get('tatami', {}).get('t1')
                    if b:
                        p.boards.setdefault(b['seq'], t)
                else:
                    for ch in a.get('ch', ()):
                        if ch['col'] == 'tatami' and ch['id'] == 't1' and ch['val']:
                            p.boards.setdefault(ch['val']['seq'], t)
                if p.step == 'full':
                    p.t_ready = t
                    p.step = 'poll'
                p.rev = a['rev']
                p.poll()
        if now >= next_look:
            peak_threads = max(peak_threads, int(proc_status(pid).get('Threads', '0') or 0))
            next_look = now + 0.5
    cpu_end = proc_cpu(pid)
    for c in phones + [writer]:
        c.close()
    sel.close()
    return {'t0': t0, 'phones': phones, 'sent': sent, 'answered': answered, 'errors': errors,
            'writes_at': writes_at, 'threads': peak_threads, 'cpu_writes': cpu_writes, 'cpu_end': cpu_end}


def main():
    if not (APP_DIR / 'index.html').is_file() or not (APP_DIR / 'server.py').is_file():
        print('%s has no built application: run `make build` first.' % APP_DIR)
        return 1
    tmp = Path(tempfile.mkdtemp(prefix='bench-phones-'))
    try:
        folder = tmp / 'hall'
        shutil.copytree(str(APP_DIR), str(folder))
        (folder / 'turnir-data.json').write_text(json.dumps(tournament(), ensure_ascii=False), encoding='utf-8')
        hall = launch(folder, env={'HALL_WAIT': '20'})
        try:
            cpu0 = proc_cpu(hall.proc.pid)
            client0 = resource.getrusage(resource.RUSAGE_SELF)
            r = run(hall, (folder / 'index.html').read_bytes())
            client1 = resource.getrusage(resource.RUSAGE_SELF)
            st = proc_status(hall.proc.pid)
        finally:
            hall.kill()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    report(r, st, r['cpu_end'] - cpu0,
           (client1.ru_utime + client1.ru_stime) - (client0.ru_utime + client0.ru_stime))
    return 0


def report(r, st, server_cpu, client_cpu):
    phones, sent, t0 = r['phones'], r['sent'], r['t0']
    ok = [p for p in phones if not p.error]
    print('%d phones on the participants\' board, real server on loopback (%d CPUs shared by client and server; '
          'load average now %.1f)' % (PHONES, os.cpu_count(), os.getloadavg()[0]))
    pages = [p.t_page - t0 for p in phones if p.t_page]
    ready = [p.t_ready - t0 for p in phones if p.t_ready]
    if pages:
        print('page (%.0f KB compressed) at all %d phones: %.2f s (median phone %.2f s); '
              'with the full state: %.2f s  [goal <= 10 s]'
              % (phones[0].page_bytes / 1024, len(pages), max(pages), statistics.median(pages),
                 max(ready) if ready else float('nan')))
    n, answered = len(sent), r['answered']
    delays, lasts, spread = [], [], []
    missed = 0
    for k in range(1, n + 1):
        got = [(p.boards[k] - sent[k]) * 1000 for p in ok if k in p.boards]
        delays += got
        missed += len(ok) - len(got)
        if len(got) == len(ok) and got:
            lasts.append(max(got))
            if k in answered:
                spread.append(max(got) - (answered[k] - sent[k]) * 1000)
    write_ms = [(answered[k] - sent[k]) * 1000 for k in answered]
    print('%d board writes, one a second; a write reaching the phones\' long polls:' % n)
    print('  every arrival:        p50 %6.1f ms   p99 %6.1f ms   max %6.1f ms'
          % (pct(delays, .5), pct(delays, .99), max(delays) if delays else float('nan')))
    print('  the last of all %3d:  p50 %6.1f ms   p99 %6.1f ms   max %6.1f ms  [goal p99 <= 150 ms]'
          % (len(ok), pct(lasts, .5), pct(lasts, .99), max(lasts) if lasts else float('nan')))
    print('  of which the remote\'s own write, until its answer: p50 %6.1f ms   p99 %6.1f ms'
          % (pct(write_ms, .5), pct(write_ms, .99)))
    print('  and from that answer to the last phone:      p50 %6.1f ms   p99 %6.1f ms'
          % (pct(spread, .5), pct(spread, .99)))
    fulls = sum(p.late_fulls for p in ok)
    print('missed board revisions: %d (of %d x %d); full snapshots instead of changes: %d; phones lost: %d'
          % (missed, n, len(ok), fulls, len(phones) - len(ok)))
    print('server memory: peak RSS %.1f MB (now %.1f MB), peak threads %d  [goal <= 150 MB]'
          % (kb(st.get('VmHWM')) / 1024, kb(st.get('VmRSS')) / 1024, r['threads']))
    print('CPU for the whole run: server %.1f s, this client %.1f s; server per board write: %.1f ms'
          % (server_cpu, client_cpu, (r['cpu_end'] - r['cpu_writes']) * 1000 / max(1, n)))
    for e in r['errors'][:10]:
        print('  problem: ' + e)
    if len(r['errors']) > 10:
        print('  ... and %d more problems' % (len(r['errors']) - 10))


if __name__ == '__main__':
    sys.exit(main())
