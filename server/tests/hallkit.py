"""Test kit: the real hall server as a subprocess in a temporary folder on a
free loopback port, and small HTTP clients that can play this computer
(127.0.0.1) or a remote device (127.0.0.2, which the server does not count as
its own computer)."""
import http.client
import json
import os
import random
import re
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SERVER = ROOT / 'server' / 'server.py'
REMOTE = '127.0.0.2'
# The interpreter that runs the server: HALL_TEST_PYTHON=python3.8 checks the oldest one we support.
PYTHON = os.environ.get('HALL_TEST_PYTHON') or sys.executable
SPORT_OFFSET = 363


def load_server():
    """A fresh copy of the server module, imported (importing starts nothing)."""
    import importlib.util
    spec = importlib.util.spec_from_file_location('hall_server_under_test', SERVER)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(('0.0.0.0', port))
            return True
        except OSError:
            return False


def free_port():
    """A port that is free together with its TLS partner (port + 363), taken
    below the range the system hands out for outgoing connections: a port from
    that range can be taken by any connection made meanwhile (the test's own
    tries to reach the starting server among them), and a TLS port taken so
    leaves the server without TLS and the test facing a refused connection."""
    for _ in range(500):
        port = random.randrange(20000, 32000)
        if port_free(port) and port_free(port + SPORT_OFFSET):
            return port
    raise RuntimeError('no free port pair')


def wait_for(cond, timeout=15.0, what='condition'):
    """Polls `cond` until it returns a true value; fails after `timeout` seconds."""
    until = time.monotonic() + timeout
    while True:
        got = cond()
        if got:
            return got
        if time.monotonic() > until:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.02)


class Device:
    """A browser of the hall: a device id and its secret key."""

    def __init__(self, did, key=None, source=REMOTE):
        self.id = did
        self.key = key if key is not None else 'k-' + did + '-' + os.urandom(12).hex()
        self.source = source

    def headers(self):
        h = {}
        if self.id is not None:
            h['X-Device'] = self.id
        if self.key:
            h['X-Device-Key'] = self.key
        return h


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body.decode('utf-8'))

    def __repr__(self):
        return 'Reply(%d, %r)' % (self.status, self.body[:200])


class Hall:
    """One running hall server."""

    def __init__(self, folder, port, proc, console):
        self.dir, self.port, self.proc, self.console = Path(folder), port, proc, console
        self.sport = port + SPORT_OFFSET

    @property
    def data_file(self):
        return self.dir / 'turnir-data.json'

    def output(self):
        try:
            return self.console.read_text(encoding='utf-8')
        except OSError:
            return ''

    def conn(self, source=None, timeout=30, tls=False, host='127.0.0.1'):
        src = (source, 0) if source else None
        if tls:
            ctx = ssl.create_default_context(cafile=str(self.dir / 'sertifikat' / 'cert.pem'))
            return http.client.HTTPSConnection(host, self.sport, timeout=timeout, source_address=src, context=ctx)
        return http.client.HTTPConnection(host, self.port, timeout=timeout, source_address=src)

    def request(self, method, path, body=None, headers=None, source=None, device=None, timeout=30, tls=False):
        h = dict(headers or {})
        if device is not None:
            h.update(device.headers())
            source = source or device.source
        if isinstance(body, (dict, list)):
            try:
                body = json.dumps(body, ensure_ascii=False).encode('utf-8')
            except UnicodeEncodeError:          # a lone surrogate: send it escaped, as browsers do
                body = json.dumps(body).encode('ascii')
            h.setdefault('Content-Type', 'application/json')
        c = self.conn(source, timeout, tls)
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            return Reply(r.status, r.headers, r.read())
        finally:
            c.close()

    def get(self, path, **kw):
        return self.request('GET', path, **kw)

    def post(self, path, body=None, **kw):
        return self.request('POST', path, body, **kw)

    def set(self, col, did, val, **kw):
        return self.post('/api/set', {'col': col, 'id': did, 'val': val}, **kw)

    def setm(self, items, **kw):
        return self.post('/api/setm', {'items': items}, **kw)

    def changes(self, since, **kw):
        """The changes answer without its run id (changes_run() keeps it)."""
        a = self.changes_run(since, **kw)
        assert re.fullmatch(r'[0-9a-f]{16}', a.pop('run')), a
        return a

    def changes_run(self, since, **kw):
        r = self.get('/api/changes?since=%s' % since, **kw)
        assert r.status == 200, r
        return r.json()

    def full(self):
        return self.changes(-1)

    def rev(self):
        return self.full()['rev']

    def raw(self, data, source=None):
        """Sends raw bytes on a fresh connection and ends the sending side, as a
        device that goes away would (so a body shorter than announced ends there);
        returns the first reply."""
        s = socket.create_connection(('127.0.0.1', self.port), timeout=30,
                                     source_address=(source, 0) if source else None)
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            r = http.client.HTTPResponse(s)
            r.begin()
            return Reply(r.status, r.headers, r.read())
        finally:
            s.close()

    def post_raw(self, path, body, length='auto'):
        """A POST of `body` with the given Content-Length (None: no such header)."""
        head = 'POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\n' % path
        if length == 'auto':
            length = len(body)
        if length is not None:
            head += 'Content-Length: %s\r\n' % length
        return self.raw(head.encode('latin-1') + b'\r\n' + body)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def prepare(folder, index='<!doctype html><p>страница</p>'):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(SERVER, folder / 'server.py')
    if index is not None and not (folder / 'index.html').exists():
        (folder / 'index.html').write_text(index, encoding='utf-8')
    return folder


def launch(folder, port=None, env=None, args=(), wait=True):
    """Starts server.py from `folder` (as prepare() left it)."""
    folder = Path(folder)
    port = port or free_port()
    e = dict(os.environ)
    e.setdefault('HALL_WAIT', '2')
    e.update(env or {})
    console = folder.parent / (folder.name + '-console.txt')
    out = open(console, 'ab')
    seen = out.tell()                        # a restart in the same folder appends; wait for the new texts
    proc = subprocess.Popen([PYTHON, str(folder / 'server.py'), str(port)] + list(args),
                            cwd=str(folder), env=e, stdout=out, stderr=subprocess.STDOUT)
    out.close()
    hall = Hall(folder, port, proc, console)
    if wait:
        def up():
            if proc.poll() is not None:
                raise AssertionError('server ended early:\n' + hall.output())
            try:
                with socket.create_connection(('127.0.0.1', port), timeout=1):
                    return True
            except OSError:
                return False
        wait_for(up, 20, 'the hall server to listen')
        wait_for(lambda: b'Ctrl+C' in console.read_bytes()[seen:], 20, 'the start-up texts')
    return hall


class InProcess:
    """The server module imported into the test process and serving on a free
    loopback port from `folder`, so that a test can watch its insides (how
    often a hash or a compression runs) while real requests come in."""

    def __init__(self, folder, saver=True):
        srv = self.srv = load_server()
        folder = prepare(folder)
        srv.HERE = str(folder)
        srv.DATA_FILE = str(folder / 'turnir-data.json')
        srv.ARCH = str(folder / 'arhiv')
        srv.ARCH_T, srv.ARCH_V = str(folder / 'arhiv' / 'sorevnovaniya'), str(folder / 'arhiv' / 'video')
        srv.MEDIA, srv.CERT = str(folder / 'reklama'), str(folder / 'sertifikat')
        srv.PORT = free_port()
        srv.SPORT = srv.PORT + SPORT_OFFSET
        self.httpd = srv.HallServer(('127.0.0.1', srv.PORT), srv.Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        # Writes are answered once saved: the saver runs here as in the real server.
        # Without it (saver=False) the test turns a Saver by hand and sets SAVE_WAIT to 0.
        self.saving = threading.Event()
        if saver:
            threading.Thread(target=srv.Saver().run, args=(self.saving,), daemon=True).start()
        self.hall = Hall(folder, srv.PORT, None, folder / 'none')

    def stop(self):
        self.saving.set()
        self.httpd.shutdown()
        self.httpd.server_close()
