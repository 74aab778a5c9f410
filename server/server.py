#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Hall server of the tournament.

Serves the page to every device of the hall, owns the shared tournament
documents, pushes every change to all devices by long polling and checks every
write against the rights the main computer has granted.

The file reads top to bottom in the order data flows: constants; the store;
access rules; file stores; the HTTP handler with its one route table;
start-up (main). Standard library only, Python 3.8 or newer. Importing it
starts nothing.
"""
import hashlib
import hmac
import json
import os
import re
import secrets
import socket
import socketserver
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def _env_float(name, default):
    try:
        return float(os.environ.get(name, ''))
    except ValueError:
        return default


# ---------------------------------------------------------------- constants

HERE = os.path.dirname(os.path.realpath(os.path.abspath(__file__)))
PORT = 8081                                   # set by main() from the command line
DATA_FILE = os.path.join(HERE, 'turnir-data.json')
# Server-only file beside the data file: a SHA-256 of each device's secret key.
KEY_FILE_NAME = 'klyuchi-ustroystv.json'
COLS = ('meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive')
ID_RE = re.compile(r'[\w.:@+~-]{1,200}')      # used with fullmatch: no trailing newline slips in
MAX_BODY = 4 * 1024 * 1024
MAX_WRITE = 4 * MAX_BODY                      # limit of one write request: 16777216 bytes
MAX_ITEMS = 2000
LOG_KEEP = 5000
WAIT = _env_float('HALL_WAIT', 20)            # seconds a long poll is held; tests shorten it
SAVE_EVERY = 1.0                              # the saver's pause between snapshots
IDLE_TIMEOUT = 300                            # a silent connection (a phone gone to sleep) frees its thread
JSON_TYPE = 'application/json; charset=utf-8'
LOCAL_ADDRS = ('127.0.0.1', '::1', '::ffff:127.0.0.1')
# With HALL_REMOTE_ONLY=1 no address is this computer, so tests on one machine can play remote devices.
REMOTE_ONLY = os.environ.get('HALL_REMOTE_ONLY') == '1'
DEBUG = os.environ.get('HALL_DEBUG') == '1'

DEVICE_KEY_MIN = 16                           # characters; the page's key carries at least 128 random bits
DEVICE_KEY_MAX = 512
PIN_ITER = 200000                             # PBKDF2-SHA256 rounds of the stored PIN
PIN_TRIES = 5                                 # wrong PINs before a device or address must wait
PIN_LOCK = _env_float('HALL_PIN_LOCK', 60)    # first wait in seconds; doubles with every further lock
PIN_LOCK_MAX = 3600


# ---------------------------------------------------------------- JSON

def jtext(value):
    """JSON text as UTF-8 bytes, non-ASCII written as it is.

    Browsers may send a string with a lone surrogate (a cut emoji); it has no
    UTF-8 form, so such a value is written with escapes, which every JSON
    reader takes back unchanged.
    """
    text = json.dumps(value, ensure_ascii=False, separators=(',', ':'))
    try:
        return text.encode('utf-8')
    except UnicodeEncodeError:
        return json.dumps(value, separators=(',', ':')).encode('ascii')


def _no_constant(name):
    # NaN and Infinity are not JSON: stored, they would break every browser's parser.
    raise ValueError('not JSON: ' + name)


def parse_json(raw):
    return json.loads(raw.decode('utf-8'), parse_constant=_no_constant)


def json_eq(a, b):
    """Deep JSON equality: key order does not matter, true is not 1."""
    if isinstance(a, bool) or isinstance(b, bool):
        return isinstance(a, bool) and isinstance(b, bool) and a == b
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(json_eq(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(json_eq(x, y) for x, y in zip(a, b))
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    return type(a) is type(b) and a == b


# ---------------------------------------------------------------- the store

class Store:
    """The shared documents, their revision counter, change log and dirty flag.

    One condition guards everything. Every document is also kept as its JSON
    text (written once, when it arrives), so long-poll answers, full snapshots
    and the saver only join bytes while they hold the lock.
    """

    def __init__(self):
        self.cond = threading.Condition(threading.Lock())
        self.data = {c: {} for c in COLS}      # collection -> id -> document
        self.texts = {c: {} for c in COLS}     # collection -> id -> b'"id":{...}'
        self.coltext = {}                      # collection -> b'{...}', until the next write to it
        self.rev = 0
        self.log = []                          # (rev, collection, id, change item as JSON bytes)
        self.dirty = False
        # The main computer's PIN as a salted slow hash. It never leaves the
        # server: the settings that devices see carry adminPin: true instead.
        self.pin = ''

    # -- loading

    def load(self, path):
        """Reads the data file; a missing, unreadable or broken file is an empty store."""
        try:
            with open(path, 'rb') as f:
                doc = parse_json(f.read())
        except (OSError, ValueError, RecursionError):
            doc = {}
        if not isinstance(doc, dict):
            doc = {}
        with self.cond:
            for c in COLS:
                docs = doc.get(c)
                self._fill(c, docs if isinstance(docs, dict) else {})
            self.pin, self.dirty = '', False
            settings = self.data['meta'].get('settings')
            if settings is not None:
                pin = settings.get('adminPin')
                if isinstance(pin, str) and pin:
                    self.pin = pin
                    if not is_pin_record(pin):
                        # A PIN kept by an older version is the page's hash in the clear: hash it and save.
                        self.pin = pin_record(pin)
                        self.dirty = True
                self._fill_doc('meta', 'settings', public_settings(settings, self.pin))

    def _fill(self, col, docs):
        self.data[col] = {}
        self.texts[col] = {}
        self.coltext.pop(col, None)
        for did, val in docs.items():
            if isinstance(val, dict):
                self._fill_doc(col, did, val)

    def _fill_doc(self, col, did, val):
        self.data[col][did] = val
        self.texts[col][did] = jtext(did) + b':' + jtext(val)
        self.coltext.pop(col, None)

    def replace_collection(self, col, docs):
        """Start-up only: takes in a collection rebuilt from elsewhere (the history folder)."""
        with self.cond:
            self._fill(col, docs)

    # -- reading

    def _col_text(self, col):
        t = self.coltext.get(col)
        if t is None:
            t = self.coltext[col] = b'{' + b','.join(self.texts[col].values()) + b'}'
        return t

    def _full(self):
        parts = [b'"' + c.encode() + b'":' + self._col_text(c) for c in COLS]
        return b'{"rev":' + str(self.rev).encode() + b',"full":{' + b','.join(parts) + b'}}'

    def changes(self, since, wait):
        """The long poll: waits up to `wait` seconds for a revision other than `since`."""
        deadline = time.monotonic() + wait
        with self.cond:
            while self.rev == since:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(max(left, 0.1))
            rev, log = self.rev, self.log
            if since <= 0 or since > rev or (log and log[0][0] > since + 1) or (not log and since < rev):
                return self._full()
            # Revisions in the log are consecutive and end at rev.
            start = len(log) - (rev - since)
            return b'{"rev":' + str(rev).encode() + b',"ch":[' + b','.join(e[3] for e in log[start:]) + b']}'

    def settings(self):
        with self.cond:
            return self.data['meta'].get('settings')

    def get(self, col, did):
        with self.cond:
            return self.data[col].get(did)

    # -- writing (callers hold cond)

    def _put(self, col, did, val, text):
        key = jtext(did)
        if val is None:
            self.data[col].pop(did, None)
            self.texts[col].pop(did, None)
        else:
            self.data[col][did] = val
            self.texts[col][did] = key + b':' + text
        self.coltext.pop(col, None)
        self.rev += 1
        item = b'{"col":"' + col.encode() + b'","id":' + key + b',"val":' + text + b'}'
        self.log.append((self.rev, col, did, item))

    def _changed(self):
        if len(self.log) > LOG_KEEP:
            del self.log[:len(self.log) - LOG_KEEP]
        self.dirty = True
        self.cond.notify_all()

    def _settings_write(self, val, text, pins):
        """Applies the PIN carried by a settings write; returns what devices see."""
        if val is None:
            self.pin = ''
            return val, text
        pin = val.get('adminPin')
        if pin is True:
            new = self.pin                      # "a PIN is set": keep the stored one
        elif isinstance(pin, str) and pin:
            new = pins.get(pin) or pin_record(pin)
        else:
            new = ''
        self.pin = new
        if (pin is True and new) or ('adminPin' not in val and not new):
            return val, text
        val = public_settings(val, new)
        return val, jtext(val)

    def apply(self, items, dev, local, pins):
        """Applies checked items in order; returns (rev, denied, archive ids written)."""
        denied, arch = [], []
        with self.cond:
            for col, did, val, text in items:
                if not allowed(self, col, did, val, dev, local):
                    denied.append(col + '/' + did)
                    continue
                if col == 'meta' and did == 'settings':
                    val, text = self._settings_write(val, text, pins)
                self._put(col, did, val, text)
                if col == 'archive':
                    arch.append(did)
            if len(denied) < len(items):
                self._changed()
            return self.rev, denied, arch

    def handover(self, dev, pin):
        """Makes `dev` the main computer when `pin` is the main computer's PIN."""
        with self.cond:
            rec = self.pin
        if not dev or not pin or not rec or not pin_matches(pin, rec):   # the slow hash runs unlocked
            return False
        with self.cond:
            if self.pin != rec:
                return False
            val = dict(self.data['meta'].get('settings') or {})
            val['adminId'] = dev
            self._put('meta', 'settings', val, jtext(val))
            self._changed()
            return True

    def snapshot(self):
        """The whole store as the data file's JSON pieces, or None when nothing changed."""
        with self.cond:
            if not self.dirty:
                return None
            self.dirty = False
            parts = []
            for c in COLS:
                t = self._col_text(c)
                settings = self.data['meta'].get('settings')
                if c == 'meta' and self.pin and settings is not None:
                    docs = dict(self.texts['meta'])
                    secret = dict(settings, adminPin=self.pin)
                    docs['settings'] = b'"settings":' + jtext(secret)
                    t = b'{' + b','.join(docs.values()) + b'}'
                parts.append(b'"' + c.encode() + b'":' + t)
            return parts

    def mark_dirty(self):
        with self.cond:
            self.dirty = True


STORE = Store()


# ---------------------------------------------------------------- access rules

def is_local(addr):
    return not REMOTE_ONLY and addr in LOCAL_ADDRS


def same_except(a, b, fields):
    """Whether two objects are equal once the named top-level fields are removed from both."""
    if not isinstance(a, dict) or not isinstance(b, dict):
        return False
    a = {k: v for k, v in a.items() if k not in fields}
    b = {k: v for k, v in b.items() if k not in fields}
    try:
        return json_eq(a, b)
    except RecursionError:
        return False


def _grant(st, dev):
    g = st.data['grants'].get(dev) if dev else None
    return g if isinstance(g, dict) else {}


def _is_admin(settings, dev, local):
    admin = settings.get('adminId')
    return local or not admin or (bool(dev) and dev == admin)


def _keeps_admin_fields(st, settings, val):
    """A settings write by a device other than the main computer must leave adminId and the PIN alone."""
    if val.get('adminId') != settings.get('adminId'):
        return False
    pin = val.get('adminPin')
    if st.pin:
        return pin is True
    return not (isinstance(pin, str) and pin)


def allowed(st, col, did, val, dev, local):
    """Whether one write item may be applied; the caller holds st.cond."""
    settings = st.data['meta'].get('settings') or {}
    if _is_admin(settings, dev, local):
        return True
    if col == 'devices':
        return bool(dev) and dev == did
    grant = _grant(st, dev)
    role = grant.get('role')
    if not dev or grant.get('revoked') or not role or not isinstance(role, str):
        return False
    if col == 'meta' and did == 'settings' and val is not None and not _keeps_admin_fields(st, settings, val):
        return False
    extra = grant.get('extra')
    roles = [role] + [r for r in (extra if isinstance(extra, list) else []) if isinstance(r, str)]
    for r in roles:
        if r == 'full':
            if col != 'grants':
                return True
        elif r.startswith('tatami-'):
            if col == 'cats' or (col == 'tatami' and did == 't' + r.split('-', 1)[1]):
                return True
        elif r == 'vesy':
            if col == 'athletes':
                return True
        elif r == 'glavsud':
            if col == 'meta' and did == 'settings' and same_except(val, settings, ('matCrew', 'tatami')):
                return True
        elif r == 'nagrada':
            if col == 'meta' and did == 'settings' and same_except(val, settings, ('diploma',)):
                return True
            old = st.data['cats'].get(did)
            if col == 'cats' and old is not None and same_except(val, old, ('awarded',)):
                return True
    return False


def can_media(st, dev, local):
    """Whether a request may upload or delete advertising media."""
    with st.cond:
        if _is_admin(st.data['meta'].get('settings') or {}, dev, local):
            return True
        grant = _grant(st, dev)
        return bool(dev) and not grant.get('revoked') and grant.get('role') == 'full'


def public_settings(settings, pin):
    """The settings as devices see them: adminPin is only ever true."""
    val = {k: v for k, v in settings.items() if k != 'adminPin'}
    if pin:
        val['adminPin'] = True
    return val


def pin_record(pin, salt=None, rounds=PIN_ITER):
    salt = salt or secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac('sha256', pin.encode('utf-8', 'surrogatepass'), salt, rounds)
    return 'pbkdf2_sha256$%d$%s$%s' % (rounds, salt.hex(), digest.hex())


def is_pin_record(text):
    parts = text.split('$')
    return len(parts) == 4 and parts[0] == 'pbkdf2_sha256' and parts[1].isdigit()


def pin_matches(pin, record):
    try:
        _, rounds, salt, want = record.split('$')
        got = hashlib.pbkdf2_hmac('sha256', pin.encode('utf-8', 'surrogatepass'), bytes.fromhex(salt), int(rounds))
        return hmac.compare_digest(got, bytes.fromhex(want))
    except ValueError:
        return False


class PinGuard:
    """Slows down guessing: after PIN_TRIES wrong PINs from one device or one
    address, that device or address must wait PIN_LOCK seconds, twice as long
    after each further run of wrong PINs."""

    def __init__(self):
        self.lock = threading.Lock()
        self.state = {}                        # key -> [wrong count, locked until, next wait]

    def locked(self, keys):
        now = time.monotonic()
        with self.lock:
            return any(self.state.get(k, (0, 0))[1] > now for k in keys)

    def wrong(self, keys):
        now = time.monotonic()
        with self.lock:
            for k in keys:
                s = self.state.setdefault(k, [0, 0.0, PIN_LOCK])
                s[0] += 1
                if s[0] >= PIN_TRIES:
                    s[0], s[1], s[2] = 0, now + s[2], min(s[2] * 2, PIN_LOCK_MAX)

    def right(self, keys):
        with self.lock:
            for k in keys:
                self.state.pop(k, None)


PINS = PinGuard()


class DeviceKeys:
    """Binds each device id to the first secret key seen with it.

    Device ids are public (every device reads devices, grants and the
    settings), so an id alone proves nothing; a request counts as the device
    only with the key that device sent first. Only a SHA-256 of each key is
    kept, in a server-only file readable by the owner alone.
    """

    def __init__(self):
        self.lock = threading.Lock()
        self.keys = {}
        self.path = None
        self.dirty = False

    def load(self, path):
        self.path = path
        try:
            with open(path, 'rb') as f:
                keys = parse_json(f.read())
        except (OSError, ValueError, RecursionError):
            keys = {}
        with self.lock:
            self.keys = {k: v for k, v in keys.items() if isinstance(v, str)} if isinstance(keys, dict) else {}
            self.dirty = False

    def device(self, dev, key):
        """The device id a request may act as: its X-Device when X-Device-Key matches, else ''."""
        dev = (dev or '').strip()
        key = (key or '').strip()
        if not ID_RE.fullmatch(dev) or not DEVICE_KEY_MIN <= len(key) <= DEVICE_KEY_MAX:
            return ''
        digest = hashlib.sha256(key.encode('utf-8', 'surrogateescape')).hexdigest()
        with self.lock:
            known = self.keys.get(dev)
            if known is None:
                self.keys[dev] = digest
                self.dirty = True
                return dev
        return dev if hmac.compare_digest(known, digest) else ''

    def save(self):
        with self.lock:
            if not self.dirty or not self.path:
                return
            body = jtext(self.keys)
            self.dirty = False
        try:
            write_atomic(self.path, body, 0o600)
        except OSError as e:
            with self.lock:
                self.dirty = True
            say('Не удалось сохранить ключи устройств: ' + str(e))


KEYS = DeviceKeys()


# ---------------------------------------------------------------- files: data file and saver

def say(text):
    print(text, flush=True)


def write_atomic(path, body, mode=None):
    """Writes a temporary file in the same folder and moves it into place, so
    that a power failure leaves either the old or the new file whole."""
    folder = os.path.dirname(path) or '.'
    fd, tmp = tempfile.mkstemp(prefix='.' + os.path.basename(path) + '.', suffix='.tmp', dir=folder)
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(body)
            f.flush()
            os.fsync(f.fileno())
        if mode is not None:
            os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def drop_stale_temps(path, age=60):
    """Removes temporary files a killed process left beside `path`."""
    folder = os.path.dirname(path) or '.'
    prefix = '.' + os.path.basename(path) + '.'
    try:
        for name in os.listdir(folder):
            if name.startswith(prefix) and name.endswith('.tmp'):
                full = os.path.join(folder, name)
                if os.path.getmtime(full) < time.time() - age:
                    os.unlink(full)
    except OSError:
        pass


class Saver:
    """Writes the data file at most once per SAVE_EVERY, only after changes,
    outside the store's lock."""

    def __init__(self):
        self.failing = False

    def save_once(self):
        KEYS.save()
        parts = STORE.snapshot()
        if parts is None:
            return
        try:
            write_atomic(DATA_FILE, b'{' + b','.join(parts) + b'}')
            self.failing = False
        except OSError as e:
            # Keep the changes pending: without a retry they would be lost if no further write came.
            STORE.mark_dirty()
            if not self.failing:
                say('Не удалось сохранить данные: ' + str(e))
            self.failing = True

    def run(self):
        # Pauses count from the start of the previous save: at most one save
        # per SAVE_EVERY, and a large file does not stretch the interval.
        while True:
            started = time.monotonic()
            self.save_once()
            time.sleep(max(0.0, SAVE_EVERY - (time.monotonic() - started)))


# ---------------------------------------------------------------- the computer's addresses

def addresses():
    """The computer's IPv4 addresses, the outgoing interface first, virtual adapters last."""
    found, main_addr = set(), None
    try:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.connect(('10.255.255.255', 1))
            main_addr = s.getsockname()[0]
            found.add(main_addr)
        finally:
            s.close()
    except OSError:
        pass
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            found.add(info[4][0])
    except (OSError, UnicodeError):
        pass

    def rank(a):
        if a == main_addr:
            return 0
        if a.startswith(('169.254.', '192.168.56.', '172.')):
            return 2
        return 1
    return sorted((a for a in found if not a.startswith('127.') and a != '0.0.0.0'), key=lambda a: (rank(a), a))


# ---------------------------------------------------------------- HTTP

def content_length(headers):
    v = (headers.get('Content-Length') or '').strip()
    return int(v) if v.isdigit() else 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'Livarta'
    sys_version = ''
    timeout = IDLE_TIMEOUT
    # Headers and body go out as separate writes; with Nagle's algorithm the
    # body would wait for the peer's delayed acknowledgement (some 40 ms).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass                                   # requests are not logged

    def do_GET(self):
        self.dispatch('GET', self.path.split('?', 1)[0])

    def do_POST(self):
        self.dispatch('POST', self.path)       # POST routes compare the whole target

    def dispatch(self, method, path):
        self.local = is_local(self.client_address[0])
        self.dev = KEYS.device(self.headers.get('X-Device'), self.headers.get('X-Device-Key'))
        self.body_left = content_length(self.headers)
        self.query = parse_qs(urlsplit(self.path).query)
        fn = ROUTES.get((method, path))
        if fn is None:
            fn = next((f for m, p, f in PREFIX_ROUTES if m == method and path.startswith(p)), not_found)
        fn(self)

    def arg(self, name):
        return (self.query.get(name) or [''])[0]

    def read_body(self, n):
        n = min(n, self.body_left)
        raw = self.rfile.read(n) if n > 0 else b''
        self.body_left -= len(raw)
        if len(raw) < n:
            self.close_connection = True
        return raw

    def send(self, code, body=b'', ctype=JSON_TYPE, headers=(), close=False, cache='no-store', length=None):
        """One reply; status, headers and body leave in a single write (one system call
        and one hand-over of the interpreter lock per reply, which counts with many polls)."""
        # A body left unread would be taken for the next request: close instead.
        if close or self.body_left > 0:
            self.close_connection = True
        head = ['%s %d %s' % (self.protocol_version, code, self.responses.get(code, ('',))[0]),
                'Server: ' + self.server_version, 'Date: ' + self.date_time_string()]
        if ctype:
            head.append('Content-Type: ' + ctype)
        head.append('Content-Length: %d' % (len(body) if length is None else length))
        if cache:
            head.append('Cache-Control: ' + cache)
        head.extend('%s: %s' % kv for kv in headers)
        if self.close_connection:
            head.append('Connection: close')
        self.wfile.write(('\r\n'.join(head) + '\r\n\r\n').encode('latin-1') + body)

    def send_json(self, code, obj, close=False):
        self.send(code, jtext(obj), close=close)


def not_found(h):
    h.send(404, b'{}')


def page(h):
    try:
        with open(os.path.join(HERE, 'index.html'), 'rb') as f:
            body = f.read()
    except OSError:
        return not_found(h)
    h.send(200, body, 'text/html; charset=utf-8')


def api_ping(h):
    h.send_json(200, {'ok': True, 'port': PORT, 'sport': None, 'addrs': addresses(), 'local': h.local})


def api_changes(h):
    since = h.arg('since').strip()
    since = int(since) if re.fullmatch(r'-?\d{1,30}', since) else 0
    h.send(200, STORE.changes(since, WAIT))


def check_items(obj, many):
    """The items of a write request as (col, id, val, JSON of val), or ValueError."""
    if many:
        items = obj.get('items') if isinstance(obj, dict) else None
    else:
        items = [obj]
    if not isinstance(items, list) or not 1 <= len(items) <= MAX_ITEMS:
        raise ValueError('items')
    out = []
    for it in items:
        if not isinstance(it, dict):
            raise ValueError('item')
        col, did, val = it.get('col'), it.get('id'), it.get('val')
        if not isinstance(col, str) or col not in COLS:
            raise ValueError('col')
        if not isinstance(did, str) or not ID_RE.fullmatch(did):
            raise ValueError('id')
        if val is not None and not isinstance(val, dict):
            raise ValueError('val')
        out.append((col, did, val, b'null' if val is None else jtext(val)))
    return out


def new_pins(items, dev, local):
    """Hashes the PINs a write would set before the store is locked: the slow hash must not hold up readers."""
    wanted = {v.get('adminPin') for c, i, v, t in items if c == 'meta' and i == 'settings' and v is not None}
    wanted = [p for p in wanted if isinstance(p, str) and p]
    if not wanted or not _is_admin(STORE.settings() or {}, dev, local):
        return {}
    return {p: pin_record(p) for p in wanted[:4]}


def api_write(h, many):
    n = h.body_left
    if n <= 0 or n > MAX_WRITE:
        return h.send_json(413, {'error': 'size'}, close=True)
    raw = h.read_body(n)
    try:
        if len(raw) < n:
            raise ValueError('short body')
        items = check_items(parse_json(raw), many)
    except (ValueError, RecursionError):
        return h.send_json(400, {'error': 'bad request'})
    rev, denied, arch = STORE.apply(items, h.dev, h.local, new_pins(items, h.dev, h.local))
    for did in arch:
        arch_sync(did)
    if denied and not many:
        return h.send_json(403, {'error': 'no access'})
    h.send_json(200, {'ok': True, 'rev': rev, 'denied': denied})


def api_set(h):
    api_write(h, False)


def api_setm(h):
    api_write(h, True)


def api_admin(h):
    raw = h.read_body(min(h.body_left, 4096))
    try:
        pin = parse_json(raw).get('pin')
    except (ValueError, AttributeError, RecursionError):
        pin = None
    keys = ['a:' + h.client_address[0]] + (['d:' + h.dev] if h.dev else [])
    if PINS.locked(keys):
        return h.send_json(403, {'error': 'pin'})        # not even checked while the wait lasts
    if not isinstance(pin, str) or not STORE.handover(h.dev, pin):
        PINS.wrong(keys)
        return h.send_json(403, {'error': 'pin'})
    PINS.right(keys)
    h.send_json(200, {'ok': True})


def arch_sync(did):
    pass


ROUTES = {
    ('GET', '/'): page,
    ('GET', '/index.html'): page,
    ('GET', '/api/ping'): api_ping,
    ('GET', '/api/changes'): api_changes,
    ('POST', '/api/set'): api_set,
    ('POST', '/api/setm'): api_setm,
    ('POST', '/api/admin'): api_admin,
}
PREFIX_ROUTES = ()


class HallServer(ThreadingHTTPServer):
    daemon_threads = True
    # After a restart every device of the hall reconnects at once; a short
    # accept queue would drop their connections into slow retries.
    request_queue_size = 128
    # On Windows SO_REUSEADDR would let a second copy share the port silently;
    # there the port is taken exclusively instead, so "port busy" is reported.
    allow_reuse_address = os.name != 'nt'

    def server_bind(self):
        if os.name == 'nt' and hasattr(socket, 'SO_EXCLUSIVEADDRUSE'):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        # Skips the name lookup of HTTPServer.server_bind, which can stall on a computer without network.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = 'localhost', self.server_address[1]

    def handle_error(self, request, client_address):
        # A device that drops its connection is not worth a console line;
        # HALL_DEBUG=1 shows what went wrong inside a request.
        if DEBUG:
            traceback.print_exc()


# ---------------------------------------------------------------- start-up

def start_thread(fn):
    t = threading.Thread(target=fn, daemon=True)
    t.start()
    return t


def main(argv=None):
    global PORT, DATA_FILE
    argv = sys.argv if argv is None else argv
    PORT = int(argv[1]) if len(argv) > 1 else 8081
    DATA_FILE = os.path.abspath(argv[2]) if len(argv) > 2 else os.path.join(HERE, 'turnir-data.json')
    try:
        sys.stdout.reconfigure(encoding='utf-8', errors='replace', line_buffering=True)
    except (AttributeError, ValueError):
        pass
    drop_stale_temps(DATA_FILE)
    STORE.load(DATA_FILE)
    KEYS.load(os.path.join(os.path.dirname(DATA_FILE), KEY_FILE_NAME))
    try:
        httpd = HallServer(('0.0.0.0', PORT), Handler)
    except OSError:
        say('Порт %d занят. Закройте другую копию программы или запустите: python server.py 8091' % PORT)
        return 1
    start_thread(Saver().run)
    addrs = addresses()
    say('Ливарта соревнований по самбо: сервер зала запущен. Не закрывайте это окно.\n')
    say('На этом компьютере откройте в браузере:  http://localhost:%d' % PORT)
    if addrs:
        say('\nНа пультах, табло и телевизорах в этой же сети Wi-Fi откройте:')
        for a in addrs:
            say('    http://%s:%d' % (a, PORT))
    else:
        say('\nКомпьютер не подключён к сети. Подключите его к Wi-Fi или роутеру зала и перезапустите.')
    say('\nДанные турнира сохраняются в файл %s рядом с программой.' % os.path.basename(DATA_FILE))
    say('История соревнований — в папке arhiv/sorevnovaniya, видео схваток — в arhiv/video (хранится %d дней).'
        % 7)
    say('Чтобы остановить сервер, закройте окно или нажмите Ctrl+C.')
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
