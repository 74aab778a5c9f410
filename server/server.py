#!/usr/bin/env python3
# -*- coding: utf-8 -*-
"""Hall server of the tournament.

Serves the page to every device of the hall, owns the shared tournament
documents, pushes every change to all devices by long polling and checks every
write against the rights the main computer has granted.

The file reads top to bottom in the order data flows: constants; the store;
access rules; file stores (data file, history, videos, media); TLS (DER
writer, P-256 ECDSA, certificate); the HTTP handler with its one route table
and the two listeners; start-up (main). Standard library only, Python 3.8 or newer. Importing it
starts nothing.
"""
import base64
import collections
import errno
import hashlib
import hmac
import ipaddress
import json
import os
import re
import secrets
import selectors
import shutil
import socket
import socketserver
import sys
import tempfile
import threading
import time
import traceback
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit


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
ORDERS_KEEP = 10000                           # pages whose last write request number is kept
WAIT = _env_float('HALL_WAIT', 20)            # seconds a long poll is held; tests shorten it
SAVE_EVERY = 1.0                              # the saver's pause after a failed save, and between history retries
SAVE_WAIT = _env_float('HALL_SAVE_WAIT', 10)   # longest a write's answer waits for the save that holds it
IDLE_TIMEOUT = 300                            # a silent connection (a phone gone to sleep) frees its thread
# A connection has this long to send each request's headers (also between
# requests on a kept-alive one): a device that connects and says nothing holds
# a thread and a descriptor only briefly. Parked long polls read nothing and are
# not affected; a body being sent has IDLE_TIMEOUT per read (videos over Wi-Fi).
HEADER_TIMEOUT = _env_float('HALL_HEADER_TIMEOUT', 10)
# Connections at once. A browser opens at most 6 connections to one address and
# keeps one or two in use (the long poll, a write); 32 leave room for a few
# tabs of one device. The total leaves every device of a large hall (500 phones
# in `PHONES=500 make bench`, one connection each, plus page loads) its place
# while staying under the descriptor limit; the server's own computer is not
# capped per address (its browser shows many screens).
CONN_PER_ADDR = int(_env_float('HALL_CONN_PER_ADDR', 32))
CONN_TOTAL = int(_env_float('HALL_CONN_TOTAL', 1500))
# Bodies of writes from a device with no write right (only its own heartbeat
# document): anything larger is refused unread.
SMALL_WRITE = 32 * 1024
PIN_HASHES = 2                                # slow PIN hashes one request may cause
NEW_KEYS_PER_MIN = 30                         # new device ids one address may bind in a minute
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
DEVICE_DOC_MAX = 8 * 1024                     # bytes of a device document; a heartbeat needs a few hundred
# Answers from this size on go gzip-compressed to a client that accepts it:
# larger ones fill more than one network packet, and compressing 1.5 KB of
# JSON takes some 20 µs and saves about two thirds. Smaller ones (most
# long-poll wake-ups) stay as they are: they fit one packet either way.
GZIP_MIN = 1400
GZIP_LEVEL = 6

CHUNK = 1 << 20                               # uploads and downloads move at most 1 MiB at a time
ARCH = os.path.join(HERE, 'arhiv')
ARCH_T = os.path.join(ARCH, 'sorevnovaniya')  # one file per finished competition
ARCH_V = os.path.join(ARCH, 'video')          # match videos, one folder per day
COPIES_NAME = 'kopii-dannyh'                  # safety copies of the data file, a folder under arhiv/
COPY_EVERY = _env_float('HALL_COPY_EVERY', 600)   # seconds between safety copies while the data changes
COPY_KEEP = 12
VIDEO_DAYS = 7
VIDEO_CLEAN_EVERY = 3600
MAX_VIDEO = 2 * 1024 * 1024 * 1024
MEDIA = os.path.join(HERE, 'reklama')         # advertising pictures and videos
MAX_MEDIA = 500 * 1024 * 1024
MEDIA_RE = re.compile(r'[A-Za-z0-9_-]{1,60}')
MEDIA_TYPES = {
    '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.png': 'image/png', '.gif': 'image/gif',
    '.webp': 'image/webp', '.mp4': 'video/mp4', '.m4v': 'video/mp4', '.webm': 'video/webm',
    '.mov': 'video/quicktime',
}

SPORT = PORT + 363                            # the TLS port; set by main() with PORT
CERT = os.path.join(HERE, 'sertifikat')
CERT_RENEW_DAYS = 330                         # a new certificate 60 days before the old one expires
TLS_ON = False
# This run of the server. Revisions count from 0 at every start, so a device
# that lost its connection can only trust its revision when the run is the
# same; the id travels in every changes answer and in the ping reply.
RUN = secrets.token_hex(8)
HANDSHAKE_TIMEOUT = _env_float('HALL_TLS_TIMEOUT', 15)   # seconds a device may take for its TLS handshake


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


def _finite(text):
    value = float(text)
    if value - value != 0:                      # 1e999 reads as infinity: refused like Infinity
        raise ValueError('number out of range: ' + text)
    return value


def parse_json(raw):
    return json.loads(raw.decode('utf-8'), parse_constant=_no_constant, parse_float=_finite)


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


# ---------------------------------------------------------------- compression

def gzip_bytes(body):
    z = zlib.compressobj(GZIP_LEVEL, zlib.DEFLATED, 31)   # wbits 31: the gzip format
    return z.compress(body) + z.flush()


class Packed:
    """The compressed form of the latest body of one kind (the page, the full
    state of a revision), made once and shared: devices that ask at the same
    moment wait for the first one's result instead of compressing it again."""

    def __init__(self):
        self.lock = threading.Lock()
        self.key = None
        self.gz = b''

    def get(self, key, body):
        with self.lock:
            if self.key != key:
                self.gz = gzip_bytes(body)
                self.key = key
            return self.gz


PAGE_GZ = Packed()                            # key: the page's bytes, so a replaced file is compressed anew
KIT_GZ = Packed()                             # key: the kit block's bytes
PARTS_GZ = Packed()                           # key: the parts' JSON
FULL_GZ = Packed()                            # key: (run, revision)
CH_GZ = Packed()                              # key: the answer itself: devices that are caught up get the same one


# ---------------------------------------------------------------- the store

class Store:
    """The shared documents, their revision counter, change log and dirty flag.

    One condition guards everything. Every document is also kept as its JSON
    text (written once, when it arrives), so long-poll answers, full snapshots
    and the saver only join bytes while they hold the lock.
    """

    def __init__(self):
        lock = threading.Lock()
        self.cond = threading.Condition(lock)
        # The saver and the writers waiting for their save meet here, not on
        # cond: a notify on cond would wake every parked long poll.
        self.disk = threading.Condition(lock)
        self.data = {c: {} for c in COLS}      # collection -> id -> document
        self.texts = {c: {} for c in COLS}     # collection -> id -> b'"id":{...}'
        self.coltext = {}                      # collection -> b'{...}', until the next write to it
        self.fulltext = None                   # (rev, the full answer): built once per revision
        self.rev = 0
        self.log = []                          # (rev, collection, id, change item as JSON bytes)
        self.dirty = False
        self.saved_rev = 0                     # the revision the data file on disk holds
        self.disk_fault = False                # the last save of the data file failed
        self.parked = {}                       # long polls waiting for a change (a dict keeps their order)
        self.woken = 0                         # the revision the last wake() answered
        self.orders = collections.OrderedDict()  # (device, page) → number of its last applied write request
        # The main computer's PIN as a salted slow hash. It never leaves the
        # server: the settings that devices see carry adminPin: true instead.
        self.pin = ''
        # The recorded main computer. Both it and the PIN outlive a delete of
        # the settings («Очистить турнир»): control of the hall never switches
        # off by a delete, so no phone can name itself main after a clear.
        self.admin = ''
        # Why the data cannot be kept on disk now ('nospace', 'readonly',
        # 'other'), or None; it travels in every changes answer and ping.
        self.save_error = None
        self.flag_gen = 0                      # counts changes of save_error: parked polls answer them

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
            self.pin, self.admin, self.dirty = '', '', False
            self.saved_rev = self.rev
            settings = self.data['meta'].get('settings')
            hall = doc.get('hall') if isinstance(doc.get('hall'), dict) else {}
            src = settings if settings is not None else hall
            admin = src.get('adminId')
            self.admin = admin if isinstance(admin, str) else ''
            pin = src.get('adminPin')
            if isinstance(pin, str) and pin and is_pin_record(pin):
                self.pin = pin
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
        self.fulltext = None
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

    def _head(self):
        head = b'{"run":"' + RUN.encode() + b'","rev":' + str(self.rev).encode()
        if self.save_error:
            head += b',"saveError":{"reason":"' + self.save_error.encode() + b'"}'
        return head

    def _full(self):
        key = (self.rev, self.save_error)
        if self.fulltext is None or self.fulltext[0] != key:
            parts = [b'"' + c.encode() + b'":' + self._col_text(c) for c in COLS]
            self.fulltext = (key, self._head() + b',"full":{' + b','.join(parts) + b'}}')
        return self.fulltext[1]

    def _answer(self, since):
        """(answer bytes, None for a list of changes or the cache key of a full state)."""
        rev, log = self.rev, self.log
        if since <= 0 or since > rev or (log and log[0][0] > since + 1) or (not log and since < rev):
            return self._full(), (rev, self.save_error)
        # Revisions in the log are consecutive and end at rev.
        start = len(log) - (rev - since)
        return self._head() + b',"ch":[' + b','.join(e[3] for e in log[start:]) + b']}', None

    def changes(self, since, wait, poll=None):
        """The long poll: waits up to `wait` seconds for a revision other than `since`.
        Returns (answer, the revision of a full answer or None for a list of changes).

        With a `poll` (a Poll) the writing thread may answer it instead
        (see wake); then the result is (None, the bytes of that answer the
        connection did not take at once: they are the caller's to send)."""
        deadline = time.monotonic() + wait
        with self.cond:
            if poll is not None:
                poll.since, poll.state, poll.rest = since, 'parked', None
            gen = self.flag_gen
            while self.rev == since and self.flag_gen == gen:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                if poll is not None:
                    self.parked[poll] = True
                self.cond.wait(max(left, 0.1))
            if poll is not None:
                self.parked.pop(poll, None)
                # A writer took it: its attempt never waits on the network, so this ends soon.
                while poll.state == 'taken':
                    self.cond.wait(0.5)
                if poll.state == 'sent':
                    poll.state = 'idle'
                    return None, poll.rest
                poll.state = 'idle'
            return self._answer(since)

    def set_save_error(self, reason):
        """Records why saving fails (None: all saved); a change answers the parked polls at once."""
        with self.cond:
            if reason == self.save_error:
                return
            self.save_error = reason
            self.flag_gen += 1
            self.cond.notify_all()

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
        """After applied changes; the caller holds cond and calls wake() once it has let go."""
        if len(self.log) > LOG_KEEP:
            del self.log[:len(self.log) - LOG_KEEP]
        self.dirty = True
        self.disk.notify_all()

    def wake(self):
        """Answers the long polls that wait for a revision that has come, and wakes them.

        Each caught-up device would get the same bytes, and two hundred
        threads woken at once queue for the interpreter lock one after the
        other, each answering only after the ones before it. So the writing
        thread itself sends every parked poll its answer, without waiting
        on any connection, and wakes the threads afterwards; a poll whose
        answer could not leave at once is answered by its own thread.
        """
        with self.cond:
            if self.woken == self.rev:
                return                          # nothing new (all refused), or another writer's wake took it
            self.woken = self.rev
            polls = [p for p in self.parked if p.since != self.rev]
            made = {}
            for p in polls:
                del self.parked[p]
                p.state = 'taken'
                if p.since not in made:
                    made[p.since] = self._answer(p.since)
        try:
            replies = {}                        # the reply bytes made so far, shared by devices that get the same
            for p in polls:
                p.rest = p.direct(made[p.since], replies)
        finally:
            with self.cond:
                for p in polls:
                    p.state = 'sent' if p.rest is not None else 'own'
                self.cond.notify_all()

    def _settings_write(self, val, text, pins):
        """Applies the PIN carried by a settings write; returns what devices see.
        A delete keeps the recorded main computer and PIN; so does the first
        settings of the next tournament when it says nothing of a PIN."""
        if val is None:
            return val, text
        pin = val.get('adminPin')
        fresh = self.data['meta'].get('settings') is None
        if pin is True or (fresh and 'adminPin' not in val):
            new = self.pin                      # "a PIN is set": keep the stored one
        elif isinstance(pin, str) and pin:
            new = pins[pin]                     # hashed before the lock (allowed() refused any other)
        else:
            new = ''
        self.pin = new
        admin = val.get('adminId')
        self.admin = admin if isinstance(admin, str) else ''
        if (pin is True and new) or ('adminPin' not in val and not new):
            return val, text
        val = public_settings(val, new)
        return val, jtext(val)

    def apply(self, items, dev, local, pins, wake=True, order=None):
        """Applies checked items in order; returns (rev, denied, archive ids written).
        With wake false the caller calls wake() when it has answered the writer.

        `order` (page, n) numbers a page's write requests. A page that gave up
        waiting for an answer sends its values again, newer ones among them,
        in a request with a higher number; the request it gave up on may still
        be on its way here (a busy server, a restart's rush) and must not
        overwrite what came after it: denied is None then, nothing applied."""
        denied, arch = [], []
        with self.cond:
            if order is not None:
                key = (dev or '', order[0])
                last = self.orders.get(key)
                if last is not None and order[1] <= last:
                    return self.rev, None, []
                self.orders[key] = order[1]
                self.orders.move_to_end(key)
                while len(self.orders) > ORDERS_KEEP:
                    self.orders.popitem(last=False)
            for col, did, val, text in items:
                if not allowed(self, col, did, val, dev, local) or not _pin_ready(col, did, val, pins):
                    denied.append(col + '/' + did)
                    continue
                if col == 'meta' and did == 'settings':
                    val, text = self._settings_write(val, text, pins)
                self._put(col, did, val, text)
                if col == 'archive':
                    arch.append(did)
            changed = len(denied) < len(items)
            if changed:
                self._changed()
            rev = self.rev
        if changed and wake:
            self.wake()
        return rev, denied, arch

    def handover(self, dev, pin):
        """Makes `dev` the main computer when `pin` is the main computer's PIN."""
        with self.cond:
            rec = self.pin
        if not dev or not pin or not rec or not pin_matches(pin, rec):   # the slow hash runs unlocked
            return False
        with self.cond:
            if self.pin != rec:
                return False
            self.admin = dev
            val = self.data['meta'].get('settings')
            if val is not None:                 # after a clear the next tournament's settings name it
                val = dict(val, adminId=dev)
                self._put('meta', 'settings', val, jtext(val))
            self._changed()
        self.wake()
        return True

    def snapshot(self):
        """(revision, the whole store as the data file's JSON pieces), or None when nothing changed."""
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
            if self.admin or self.pin:          # kept also while no settings exist (after a clear)
                parts.append(b'"hall":' + jtext({'adminId': self.admin, 'adminPin': self.pin}))
            return self.rev, parts

    def mark_dirty(self):
        with self.cond:
            self.dirty = True
            self.disk.notify_all()

    # -- keeping on disk

    def wait_dirty(self, timeout):
        """The saver's wait for something to save (or for its next turn)."""
        with self.cond:
            if not self.dirty:
                self.disk.wait(timeout)

    def on_disk(self, rev, ok):
        """The saver's word on a save of the state at `rev`: done, or failed."""
        with self.cond:
            if ok:
                self.saved_rev = max(self.saved_rev, rev)
            self.disk_fault = not ok
            self.disk.notify_all()

    def wait_saved(self, rev, timeout=None):
        """Waits until the data file holds revision `rev`. A write is answered
        only then: a power cut right after the answer must not take back what
        the device was told is kept. While the disk fails the answer goes at
        once (the write is kept in memory and the answer says saveError); a
        disk that hangs longer than SAVE_WAIT does not hang the hall."""
        deadline = time.monotonic() + (SAVE_WAIT if timeout is None else timeout)
        with self.cond:
            while self.saved_rev < rev and not self.disk_fault:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.disk.wait(left)
            return self.saved_rev >= rev


class Poll:
    """A long poll parked in Store.changes whose answer a writing thread may send.

    `direct((body, full revision), replies)` sends that answer on the poll's
    connection without waiting and returns the bytes the connection did not
    take, or None when it sent nothing and the poll's own thread is to answer."""
    __slots__ = ('direct', 'since', 'state', 'rest')

    def __init__(self, direct):
        self.direct = direct
        self.since, self.state, self.rest = None, 'idle', None


STORE = Store()


# ---------------------------------------------------------------- access rules

def is_local(addr):
    return not REMOTE_ONLY and addr in LOCAL_ADDRS


def _host_name(host):
    """The name or address of a Host header or an origin, without port and brackets, lower-cased."""
    host = host.strip().lower()
    if host.startswith('['):
        return host[1:].split(']', 1)[0]
    return host.rsplit(':', 1)[0] if host.count(':') == 1 else host


def own_names():
    name = socket.gethostname().lower()
    return {'localhost', name, name + '.local', name.split('.')[0]}


def host_ok(host):
    """Whether a Host header names this server in a way no other site can: an IP
    address literal, localhost or the computer's own name. A hostile page that
    points its own domain at this computer (DNS rebinding) sends its domain."""
    if host is None:
        return True                             # browsers always send one; other clients are no web page
    name = _host_name(host)
    try:
        ipaddress.ip_address(name)
        return True
    except ValueError:
        return name in own_names()


def _host_port(host, scheme):
    """The port a Host header names, or the scheme's default."""
    host = host.strip()
    tail = host.rsplit(']', 1)[-1] if host.startswith('[') else (host if host.count(':') == 1 else '')
    if ':' in tail:
        digits = tail.rsplit(':', 1)[1]
        return int(digits) if digits.isdigit() and digits.isascii() else None
    return {'http': 80, 'https': 443}.get(scheme)


def origin_ok(origin, host):
    """Whether a write may come from a page of `origin`: none (not from a page),
    this server's own on either of its ports, or the very address the request
    was sent to (a router or relay that forwards another port to this server)."""
    if origin is None:
        return True
    try:
        u = urlsplit(origin.strip())
        port = u.port or {'http': 80, 'https': 443}.get(u.scheme)
    except ValueError:
        return False
    if host is None or (u.hostname or '') != _host_name(host):
        return False
    if (u.scheme, port) in (('http', PORT), ('https', SPORT)):
        return True
    # forwarded: the page was loaded from the port the request names, one that is not this server's own
    return u.scheme == 'http' and port not in (PORT, SPORT) and port == _host_port(host, u.scheme)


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


def _is_admin(st, dev, local):
    """Whether a request acts as the main computer; the caller holds st.cond."""
    return local or not st.admin or (bool(dev) and dev == st.admin)


def _keeps_admin_fields(st, val):
    """A settings write by a device other than the main computer must leave adminId
    and the PIN alone, also after a delete of the settings (the recorded ones count)."""
    if val.get('adminId') != st.admin:
        return False
    pin = val.get('adminPin')
    if st.pin:
        return pin is True
    return not (isinstance(pin, str) and pin)


# The page runs the same table first, as canWrite in page/data/access.js, so
# that a refused write is refused at once with a message; this one is the one
# that counts, as a page can be changed. Meant differences: the page judges by
# the screen its window shows, this one by every role of the device's grant
# (`extra` too); only this one keeps adminId and the PIN from a device that is
# not main, and lets the chief judge change the number of mats with the crews.
# Change a rule in both places.
def allowed(st, col, did, val, dev, local):
    """Whether one write item may be applied; the caller holds st.cond."""
    settings = st.data['meta'].get('settings') or {}
    if _is_admin(st, dev, local):
        return True
    if col == 'devices':
        return bool(dev) and dev == did
    grant = _grant(st, dev)
    role = grant.get('role')
    if not dev or grant.get('revoked') or not role or not isinstance(role, str):
        return False
    if col == 'meta' and did == 'settings' and val is not None and not _keeps_admin_fields(st, val):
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
        if _is_admin(st, dev, local):
            return True
        grant = _grant(st, dev)
        return bool(dev) and not grant.get('revoked') and grant.get('role') == 'full'


def _pin_ready(col, did, val, pins):
    """A settings write that sets a new PIN is applied only with its hash made
    before the lock was taken (at most PIN_HASHES per request)."""
    if col != 'meta' or did != 'settings' or val is None:
        return True
    pin = val.get('adminPin')
    return not (isinstance(pin, str) and pin) or pin in pins


def public_settings(settings, pin):
    """The settings as devices see them: adminPin is only ever true."""
    val = {k: v for k, v in settings.items() if k != 'adminPin'}
    if pin:
        val['adminPin'] = True
    return val


def slow_hash(pin, salt, rounds):
    with HASHING:
        return hashlib.pbkdf2_hmac('sha256', pin.encode('utf-8', 'surrogatepass'), salt, rounds)


def pin_record(pin, salt=None, rounds=PIN_ITER):
    salt = salt or secrets.token_bytes(16)
    digest = slow_hash(pin, salt, rounds)
    return 'pbkdf2_sha256$%d$%s$%s' % (rounds, salt.hex(), digest.hex())


def is_pin_record(text):
    parts = text.split('$')
    return len(parts) == 4 and parts[0] == 'pbkdf2_sha256' and parts[1].isdigit()


def pin_matches(pin, record):
    try:
        _, rounds, salt, want = record.split('$')
        got = slow_hash(pin, bytes.fromhex(salt), int(rounds))
        return hmac.compare_digest(got, bytes.fromhex(want))
    except ValueError:
        return False


class PinGuard:
    """Slows down guessing: after PIN_TRIES wrong PINs from one device or one
    address, that device or address must wait PIN_LOCK seconds, twice as long
    after each further run of wrong PINs.

    A try is counted when it starts, before the slow hash: guesses sent all at
    once find the slots taken and the lock already set, instead of all passing
    the check while the first ones are still being hashed. A right PIN gives
    the slots back."""

    def __init__(self):
        self.lock = threading.Lock()
        self.state = {}                        # key -> [tries counted, locked until, next wait]

    def take(self, keys):
        """Counts one try for every key; False (nothing counted) while any key must wait."""
        now = time.monotonic()
        with self.lock:
            if any(self.state.get(k, (0, 0))[1] > now for k in keys):
                return False
            for k in keys:
                s = self.state.setdefault(k, [0, 0.0, PIN_LOCK])
                s[0] += 1
                if s[0] >= PIN_TRIES:          # this is the last try before the wait
                    s[0], s[1], s[2] = 0, now + s[2], min(s[2] * 2, PIN_LOCK_MAX)
            return True

    def right(self, keys):
        with self.lock:
            for k in keys:
                self.state.pop(k, None)


PINS = PinGuard()
# The slow hash runs for one PIN at a time: a burst of checks from many
# devices queues here instead of taking every core from the hall's requests.
HASHING = threading.Semaphore(1)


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
        self.fresh = {}                        # address -> times of its new bindings in the last minute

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
        """(the device id a request may act as, a new id to claim).

        The first is its X-Device when X-Device-Key matches, else ''. An id
        seen for the first time counts as no id yet: it comes back as the
        second, (id, digest), for claim() once the request proves worth it."""
        dev = (dev or '').strip()
        key = (key or '').strip()
        if not ID_RE.fullmatch(dev) or not DEVICE_KEY_MIN <= len(key) <= DEVICE_KEY_MAX:
            return '', None
        digest = hashlib.sha256(key.encode('utf-8', 'surrogateescape')).hexdigest()
        with self.lock:
            known = self.keys.get(dev)
        if known is None:
            return '', (dev, digest)
        return (dev if hmac.compare_digest(known, digest) else ''), None

    def claim(self, new, addr, now=None):
        """Binds a new id to its key for a request that may then act as it;
        false when the id was taken meanwhile or `addr` bound NEW_KEYS_PER_MIN
        ids within the last minute (made-up ids must not fill the key file).
        A request that then changes nothing gives the id back (release)."""
        dev, digest = new
        now = time.monotonic() if now is None else now
        with self.lock:
            if dev in self.keys:
                return hmac.compare_digest(self.keys[dev], digest)
            seen = [t for t in self.fresh.get(addr, ()) if now - t < 60]
            if len(seen) >= NEW_KEYS_PER_MIN:
                self.fresh[addr] = seen
                return False
            self.fresh[addr] = seen + [now]
            if len(self.fresh) > 10000:        # addresses gone quiet
                self.fresh = {a: ts for a, ts in self.fresh.items() if now - ts[-1] < 60}
            self.keys[dev] = digest
            self.dirty = True
            return True

    def release(self, new, addr):
        """Gives back a claim whose request changed nothing: it counts for no limit."""
        dev, digest = new
        with self.lock:
            if self.keys.get(dev) == digest:
                del self.keys[dev]
                self.dirty = True
                seen = self.fresh.get(addr)
                if seen:
                    seen.pop()

    def save(self):
        with self.lock:
            if not self.dirty or not self.path:
                return
            body = jtext(self.keys)
            self.dirty = False
        try:
            write_atomic(self.path, body, 0o600)
            HEALTH.saved('keys')
        except OSError as e:
            with self.lock:
                self.dirty = True               # kept in memory, tried again at the next save
            HEALTH.failed('keys', e, 'Не удалось сохранить ключи устройств: ')


KEYS = DeviceKeys()


# ---------------------------------------------------------------- files: data file and saver

def say(text):
    print(text, flush=True)


def unlink_quiet(path):
    """Removes a file that may already be gone (a temporary file on an error path)."""
    try:
        os.unlink(path)
    except OSError:
        pass


def fault_reason(err):
    """What a failed write tells the hall: no space left, no right to write, or something else."""
    n = getattr(err, 'errno', None)
    if n in (errno.ENOSPC, getattr(errno, 'EDQUOT', errno.ENOSPC)):
        return 'nospace'
    if n in (errno.EROFS, errno.EACCES, errno.EPERM):
        return 'readonly'
    return 'other'


class SaveHealth:
    """The files that could not be written now (the data file, the device keys,
    history files), each with its reason. While any fails, the store carries
    the most telling reason to every device; the first save of each that
    works again takes it off."""

    ORDER = ('nospace', 'readonly', 'other')

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = {}                       # what -> reason

    def failed(self, what, err, text):
        reason = fault_reason(err)
        with self.lock:
            first = what not in self.faults
            self.faults[what] = reason
        if first:
            say(text + str(err))
        self._publish()

    def saved(self, what):
        with self.lock:
            if self.faults.pop(what, None) is None:
                return
            left = bool(self.faults)
        if not left:
            say('Данные снова сохраняются.')
        self._publish()

    def reason(self):
        with self.lock:
            got = set(self.faults.values())
        return next((r for r in self.ORDER if r in got), None)

    def _publish(self):
        STORE.set_save_error(self.reason())


HEALTH = SaveHealth()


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
        unlink_quiet(tmp)
        raise


def drop_stale_temps(folder, prefixes, age=60):
    """Removes temporary files (ours start with one of `prefixes`) that a killed
    process or a broken upload left in `folder`."""
    try:
        for name in os.listdir(folder):
            if name.startswith(prefixes) and name.endswith(('.tmp', '.part')):
                full = os.path.join(folder, name)
                if os.path.getmtime(full) < time.time() - age:
                    os.unlink(full)
    except OSError:
        pass


class Saver:
    """Writes the data file as soon as something changed, outside the store's
    lock; with it the device keys, history files that could not be written
    before, and now and then a safety copy.

    Writers wait for the save that holds their change before they are
    answered (Store.wait_saved), so saves are grouped: whatever arrives while
    one save is being written goes into the next, and a burst of key presses
    costs one or two writes of the file, not one each.

    A write that cannot be saved stays applied in memory (the hall must not
    stop mid-bout) and pending: the next turn, a second later, tries again."""

    def __init__(self):
        self.copy_at = None                    # when the last safety copy was written (monotonic)
        self.uncopied = None                   # the saved data file the copies do not have yet
        self.retried_at = None                 # when history files were last tried again (monotonic)

    def save_once(self):
        """One turn; False when the data file could not be written."""
        snap = STORE.snapshot()
        # After the snapshot: a device key bound by a write in it is on disk before that write is answered.
        KEYS.save()
        now = time.monotonic()
        if ARCH_PENDING and (self.retried_at is None or now - self.retried_at >= SAVE_EVERY):
            self.retried_at = now               # a failing history file is not rewritten on every key press
            arch_retry()
        if snap is not None:
            rev, parts = snap
            body = b'{' + b','.join(parts) + b'}'
            try:
                write_atomic(DATA_FILE, body)
            except OSError as e:
                # Keep the changes pending: without a retry they would be lost if no further write came.
                STORE.mark_dirty()
                HEALTH.failed('data', e, 'Не удалось сохранить данные: ')
                STORE.on_disk(rev, False)
                return False
            HEALTH.saved('data')
            STORE.on_disk(rev, True)
            self.uncopied = body
        now = time.monotonic()
        if self.uncopied is not None and (self.copy_at is None or now - self.copy_at >= COPY_EVERY):
            if safety_copy(self.uncopied):
                self.copy_at, self.uncopied = now, None
        return True

    def run(self, stop=None):
        # A failed save is tried again a second after it started, not in a
        # tight loop; otherwise the next save starts as soon as there is a change.
        while stop is None or not stop.is_set():
            STORE.wait_dirty(SAVE_EVERY)
            started = time.monotonic()
            if not self.save_once():
                time.sleep(max(0.0, SAVE_EVERY - (time.monotonic() - started)))


def safety_copy(body):
    """Writes `body` (the data file just saved) as a dated copy under
    arhiv/kopii-dannyh and keeps the last COPY_KEEP: a mistaken clear or a
    damaged file can be undone from there. True when the copy was written."""
    folder = os.path.join(ARCH, COPIES_NAME)
    name = 'turnir-data_' + time.strftime('%Y-%m-%d_%H-%M-%S') + '.json'
    try:
        os.makedirs(folder, exist_ok=True)
        write_atomic(os.path.join(folder, name), body, 0o600)
        old = sorted(n for n in os.listdir(folder) if n.startswith('turnir-data_') and n.endswith('.json'))
        for n in old[:-COPY_KEEP]:
            os.unlink(os.path.join(folder, n))
    except OSError as e:
        say('Не удалось записать запасную копию данных: ' + str(e))
        return False
    return True


# ---------------------------------------------------------------- files: history

_UNSAFE = re.compile(r'[\\/:*?"<>|\x00-\x1f]+')
# Names Windows keeps for devices, with or without an extension: such a file cannot be made there.
_RESERVED = re.compile(r'(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9]|CONIN\$|CONOUT\$)(\..*)?', re.I)
NAME_BYTES = 255                              # file systems count a name's length in bytes (UTF-8 on Linux)


def cut_bytes(text, n):
    """`text` cut to at most n bytes of UTF-8, never inside a character."""
    raw = text.encode('utf-8', 'surrogatepass')
    return text if len(raw) <= n else raw[:n].decode('utf-8', 'ignore')


def safe(text, n=60, nbytes=None):
    """A piece of a file name: no characters that file systems forbid, no spaces,
    at most n characters and nbytes bytes, never a name Windows reserves."""
    text = '' if text is None else str(text)
    text = re.sub(r'\s+', '_', _UNSAFE.sub('', text).strip())[:n]
    text = cut_bytes(text, nbytes if nbytes is not None else n * 4).rstrip('.')
    if _RESERVED.fullmatch(text):
        text = '_' + text
    return text or 'bez_nazvaniya'


def arch_id(did):
    """A document id as it appears in a file name: characters Windows forbids
    (':' is the one an id may hold) are written as %XX. An id too long for a
    file name is named by its hash instead (the file holds the real id)."""
    tail = ''.join('%%%02X' % ord(c) if c in '<>:"/\\|?*%' else c for c in did)
    if len(tail.encode('utf-8')) > 120:
        tail = 'h' + hashlib.sha256(did.encode('utf-8')).hexdigest()[:24]
    return tail


def arch_name(did, entry):
    date = safe(entry.get('date') or time.strftime('%Y-%m-%d'), 12)
    tail = '_' + arch_id(did) + '.json'
    room = NAME_BYTES - len(date.encode('utf-8')) - 1 - len(tail.encode('utf-8'))
    return date + '_' + safe(entry.get('name'), 60, room) + tail


def arch_content(entry):
    data = entry.get('data') if isinstance(entry.get('data'), dict) else {}
    out = {k: data[k] for k in ('settings', 'athletes', 'cats') if k in data}
    out['_archive'] = {k: v for k, v in entry.items() if k != 'data'}
    return jtext(out)


def _arch_read(path):
    """A history file as (id or None, summary, object), or None when it cannot be read."""
    name = os.path.basename(path)
    try:
        with open(path, 'rb') as f:
            obj = parse_json(f.read())
    except (OSError, ValueError, RecursionError):
        return None
    if not isinstance(obj, dict):
        return None
    summary = obj.pop('_archive', None)
    summary = summary if isinstance(summary, dict) else {}
    did = summary.get('id')
    if not isinstance(did, str):
        did = unquote(name[:-len('.json')].rsplit('_', 1)[-1])
    return did, summary, obj


def _arch_files_of(did, everywhere=False):
    """The history files that hold `did`: the name ends in its id, and the file says so
    (with `everywhere`, every file that says so, whatever its name).

    The name alone is not enough: the file of id "b" and the file of id "a_b"
    both end in "_b.json"."""
    suffix = '_' + arch_id(did) + '.json'
    found = []
    for name in sorted(os.listdir(ARCH_T)):
        if name.endswith(suffix) or (everywhere and name.endswith('.json')):
            got = _arch_read(os.path.join(ARCH_T, name))
            if got is not None and got[0] == did:      # a broken file is left alone
                found.append(name)
    return found


def arch_write(did, entry):
    """Writes (or, for None, deletes) the history file of one archive document;
    false when the folder would not take it (then it is tried again with the
    data file's saves, and the hall is told)."""
    try:
        os.makedirs(ARCH_T, exist_ok=True)
        # A deletion looks at every file: one planted under another name that
        # claims the id would bring the entry back at the next start.
        old = _arch_files_of(did, everywhere=entry is None)
        keep = None
        if entry is not None:
            keep = arch_name(did, entry)
            write_atomic(os.path.join(ARCH_T, keep), arch_content(entry), 0o644)
        for name in old:
            if name != keep:                    # the name or date changed, or the entry is gone
                os.unlink(os.path.join(ARCH_T, name))
    except OSError as e:
        ARCH_PENDING.add(did)
        HEALTH.failed('arch:' + did, e, 'Не удалось записать историю в папку arhiv: ')
        return False
    ARCH_PENDING.discard(did)
    HEALTH.saved('arch:' + did)
    return True


ARCH_LOCK = threading.Lock()
ARCH_PENDING = set()                          # ids whose history file could not be written yet


def arch_sync(did):
    """Mirrors the stored archive document `did` to its file. Writes of the same
    id from parallel requests are serialized and always write the latest value."""
    with ARCH_LOCK:
        return arch_write(did, STORE.get('archive', did))


def arch_retry():
    """Tries again the history files that could not be written."""
    for did in sorted(ARCH_PENDING):
        arch_sync(did)


def arch_load():
    """The archive collection rebuilt from the history folder."""
    out = {}
    try:
        names = sorted(n for n in os.listdir(ARCH_T) if n.endswith('.json'))
    except OSError:
        return out
    for name in names:
        got = _arch_read(os.path.join(ARCH_T, name))
        if got is None:
            continue
        did, summary, obj = got
        settings = obj.get('settings')
        if not ID_RE.fullmatch(did) or not isinstance(settings, dict) or not settings:
            continue
        entry = dict(summary)
        entry['id'] = did
        entry['data'] = {'settings': settings, 'athletes': obj.get('athletes') or {}, 'cats': obj.get('cats') or {}}
        out[did] = entry
    return out


def arch_start():
    """The history folder is the master copy of the history; entries the data
    file holds without a file in the folder (the first start with a folder, or a
    file that could not be written) are written out, and kept even when that
    fails again (then tried with every save)."""
    kept = dict(STORE.data['archive'])
    try:
        os.makedirs(ARCH_T, exist_ok=True)
    except OSError as e:
        say('Не удалось записать историю в папку arhiv: ' + str(e))
    folder = arch_load()
    for did, entry in kept.items():
        if did not in folder:
            arch_write(did, entry)
            folder[did] = entry
    STORE.replace_collection('archive', folder)


# ---------------------------------------------------------------- files: uploads, videos, media

def receive(h, folder, size):
    """Reads a request body of `size` bytes into a new temporary file in `folder`,
    at most CHUNK bytes at a time. Returns its path, or None when the body ended
    early (the file is then gone)."""
    fd, tmp = tempfile.mkstemp(prefix='.up-', suffix='.part', dir=folder)
    try:
        with os.fdopen(fd, 'wb') as f:
            left = size
            while left > 0:
                try:
                    chunk = h.rfile.read(min(CHUNK, left))
                except (ConnectionError, socket.timeout):
                    chunk = b''
                if not chunk:
                    break
                f.write(chunk)
                left -= len(chunk)
                h.body_left -= len(chunk)
        if left > 0:
            h.close_connection = True
            os.unlink(tmp)
            return None
        return tmp
    except BaseException:
        unlink_quiet(tmp)
        raise


def claim_name(folder, base, ext):
    """Creates and returns a free file name base + ext, base_2 + ext, ...;
    creating the file claims it, so parallel uploads never pick the same one."""
    n = 1
    while True:
        path = os.path.join(folder, base + ('_%d' % n if n > 1 else '') + ext)
        try:
            os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
            return path
        except FileExistsError:
            n += 1


def save_video(h, name, size):
    day = os.path.join(ARCH_V, time.strftime('%Y-%m-%d'))
    os.makedirs(day, exist_ok=True)
    ext = '.mp4' if name.lower().endswith('.mp4') else '.webm'
    # Room for '_NN' and the extension within the file system's 255 bytes.
    base = safe(name.rsplit('.', 1)[0] if '.' in name else name, 120, 200)
    tmp = receive(h, day, size)
    if tmp is None:
        return None
    try:
        os.chmod(tmp, 0o644)
        dest = claim_name(day, base, ext)
        try:
            os.replace(tmp, dest)
        except BaseException:
            os.unlink(dest)                     # give the claimed name back
            raise
    except BaseException:
        unlink_quiet(tmp)
        raise
    return dest


def video_clean_once():
    limit = time.time() - VIDEO_DAYS * 86400
    today = time.strftime('%Y-%m-%d')
    try:
        for root, dirs, files in os.walk(ARCH_V):
            for name in files:
                path = os.path.join(root, name)
                if os.path.getmtime(path) < limit:
                    os.unlink(path)
        for name in os.listdir(ARCH_V):
            path = os.path.join(ARCH_V, name)
            # Today's folder stays: an upload may be about to write into it.
            if name != today and os.path.isdir(path) and not os.listdir(path):
                os.rmdir(path)
    except OSError:
        pass


def video_clean():
    while True:
        video_clean_once()
        time.sleep(VIDEO_CLEAN_EVERY)


# ---- watching recordings from other devices: the chief judge's table, the jury

VIDEO_INDEX = '.index.jsonl'                   # one JSON line per upload in a day folder: what the name cannot say
VIDEO_EXTS = ('.webm', '.mp4')
VIDEO_TYPES = {'.webm': 'video/webm', '.mp4': 'video/mp4'}
DAY_RE = re.compile(r'[0-9]{4}-[0-9]{2}-[0-9]{2}')
VIDEO_NAME_RE = re.compile(r'(\D*?)(\d+)_(\d\d)-(\d\d)_(.*)')
VIDEO_LOW = 2 * 1024 ** 3                      # below this much free space the list warns
TICKET_TTL = 4 * 3600
TICKETS_MAX = 500
TICKETS = {}                                   # ticket -> (device id, expiry): a <video> element sends no headers
TICKETS_LOCK = threading.Lock()
VIDEO_INDEX_LOCK = threading.Lock()


def can_video(st, dev, local):
    """Whether a request may list and watch the match videos: the server's own
    computer, the main computer, and devices granted full or glavsud."""
    with st.cond:
        if _is_admin(st, dev, local):
            return True
        grant = _grant(st, dev)
        if not dev or grant.get('revoked'):
            return False
        extra = grant.get('extra')
        roles = [grant.get('role')] + (extra if isinstance(extra, list) else [])
        return 'full' in roles or 'glavsud' in roles


def video_note(dest, h):
    """Keeps what the uploading remote knows of a recording beside it (bout key,
    category, title, start, length), for the list and the chief judge's link."""
    def text(name, n=200):
        return h.arg(name)[:n]

    def number(name):
        v = h.arg(name)
        return int(v) if v.isdigit() and len(v) <= 15 else None
    note = {'file': os.path.basename(dest), 'key': text('key'), 'cat': text('cat'), 'title': text('title'),
            'mat': number('mat'), 'start': number('start'), 'dur': number('dur')}
    try:
        with VIDEO_INDEX_LOCK, open(os.path.join(os.path.dirname(dest), VIDEO_INDEX), 'a', encoding='utf-8') as f:
            f.write(json.dumps(note, ensure_ascii=False) + '\n')
    except OSError as e:
        say('Не удалось записать сведения о видео: ' + str(e))


def video_day_notes(folder):
    notes = {}
    try:
        with open(os.path.join(folder, VIDEO_INDEX), encoding='utf-8') as f:
            for line in f:
                try:
                    note = json.loads(line)
                except ValueError:
                    continue                    # a line cut short by a crash
                if isinstance(note, dict) and isinstance(note.get('file'), str):
                    notes[note['file']] = note
    except OSError:
        pass
    return notes


def video_item(day, entry, note):
    """One recording as the list shows it; without a note, read from its name."""
    name, st = entry.name, entry.stat()
    item = {'path': day + '/' + name, 'day': day, 'size': st.st_size, 'mtime': int(st.st_mtime * 1000)}
    m = VIDEO_NAME_RE.fullmatch(os.path.splitext(name)[0])
    if m:
        item['mat'], item['time'] = int(m.group(2)), m.group(3) + ':' + m.group(4)
        item['pair'] = m.group(5).replace('_', ' ').strip()
    for k in ('key', 'cat', 'title', 'mat', 'start', 'dur'):
        if note.get(k) not in (None, ''):
            item[k] = note[k]
    return item


VIDEO_DAY_CACHE = {}                           # day -> (folder and index change times, its list as JSON)


def video_day(day):
    """The recordings of one day folder, newest first, as the JSON items of the
    list. A day is read and encoded again only when its folder or index
    changed: a week of recordings lists in a few stats."""
    folder = os.path.join(ARCH_V, day)
    try:
        stamp = (os.stat(folder).st_mtime_ns, os.stat(os.path.join(folder, VIDEO_INDEX)).st_mtime_ns)
    except FileNotFoundError:
        stamp = (os.stat(folder).st_mtime_ns, 0)
    got = VIDEO_DAY_CACHE.get(day)
    if got and got[0] == stamp:
        return got[1]
    notes = video_day_notes(folder)
    items = []
    with os.scandir(folder) as it:
        for e in it:
            if not e.name.startswith('.') and os.path.splitext(e.name)[1].lower() in VIDEO_EXTS and e.is_file():
                items.append(video_item(day, e, notes.get(e.name) or {}))
    items.sort(key=lambda i: i.get('start') or i['mtime'], reverse=True)
    body = b','.join(jtext(i) for i in items)
    # A folder changed in the last seconds may change again within the file
    # system's time stamp step (whole seconds on some): kept only once quiet.
    if time.time_ns() - max(stamp) > 2 * 10 ** 9:
        VIDEO_DAY_CACHE[day] = (stamp, body)
    return body


def video_list():
    """The recordings of the kept days, newest first: a JSON array."""
    try:
        days = sorted((d for d in os.listdir(ARCH_V) if DAY_RE.fullmatch(d)), reverse=True)[:VIDEO_DAYS + 1]
    except OSError:
        days = []
    parts = []
    for day in days:
        try:
            part = video_day(day)
        except OSError:
            continue
        if part:
            parts.append(part)
    for day in set(VIDEO_DAY_CACHE) - set(days):
        VIDEO_DAY_CACHE.pop(day, None)
    return b'[' + b','.join(parts) + b']'


def video_space():
    folder = ARCH_V if os.path.isdir(ARCH_V) else HERE
    try:
        return shutil.disk_usage(folder).free
    except OSError:
        return None


def video_ticket(dev):
    now = time.time()
    token = secrets.token_urlsafe(18)
    with TICKETS_LOCK:
        for t in [t for t, (_, until) in TICKETS.items() if until < now]:
            del TICKETS[t]
        while len(TICKETS) >= TICKETS_MAX:
            del TICKETS[next(iter(TICKETS))]    # the oldest
        TICKETS[token] = (dev, now + TICKET_TTL)
    return token


def video_ticket_device(token):
    """The device a ticket was given to, or None when it is unknown or expired."""
    with TICKETS_LOCK:
        got = TICKETS.get(token)
    return got[0] if got and got[1] >= time.time() else None


def video_path(rest):
    """The file of /video/<day>/<name>, checked as uploads are named, or None."""
    parts = rest.split('/')
    if len(parts) != 2:
        return None
    day, name = parts[0], unquote(parts[1], errors='strict') if '%' in parts[1] else parts[1]
    base, ext = os.path.splitext(name)
    if (not DAY_RE.fullmatch(day) or ext.lower() not in VIDEO_EXTS or name.startswith('.')
            or '\x00' in name or safe(base, 120) != base):
        return None
    path = os.path.join(ARCH_V, day, name)
    root = os.path.realpath(ARCH_V)
    return path if os.path.dirname(os.path.realpath(path)) == os.path.join(root, day) else None


MEDIA_LOCK = threading.Lock()


def media_files(mid):
    try:
        return [n for n in sorted(os.listdir(MEDIA)) if n.startswith(mid + '.')]
    except OSError:
        return []


def open_shared(path):
    """Opens a file for reading so that it can still be replaced or deleted while
    it is being sent.

    On Windows a file opened the usual way can be neither renamed nor deleted
    until it is closed, so a board that plays an advertising video for minutes
    would make its replacement or removal fail. Opened with FILE_SHARE_DELETE
    both work (the bytes being sent stay readable through the open handle).
    POSIX systems allow this for every open file."""
    if os.name != 'nt':
        return open(path, 'rb')
    import ctypes
    import msvcrt
    from ctypes import wintypes
    k32 = ctypes.WinDLL('kernel32', use_last_error=True)
    k32.CreateFileW.restype = wintypes.HANDLE
    k32.CreateFileW.argtypes = (wintypes.LPCWSTR, wintypes.DWORD, wintypes.DWORD, wintypes.LPVOID,
                                wintypes.DWORD, wintypes.DWORD, wintypes.HANDLE)
    generic_read, share_all, open_existing, normal = 0x80000000, 0x7, 3, 0x80
    handle = k32.CreateFileW(path, generic_read, share_all, None, open_existing, normal, None)
    if handle is None or handle == ctypes.c_void_p(-1).value:
        raise ctypes.WinError(ctypes.get_last_error())
    try:
        fd = msvcrt.open_osfhandle(handle, os.O_RDONLY | getattr(os, 'O_BINARY', 0))
    except OSError:
        k32.CloseHandle(wintypes.HANDLE(handle))
        raise
    return os.fdopen(fd, 'rb')


def media_drop(mid, then=None):
    """Deletes the media id's files, putting `then` (a finished upload) in their place.

    Each old file is first renamed to a hidden name and deleted from there: on
    Windows a file that is still being sent is only deleted once its last
    reader closes it, and until then its name would block the new file. A
    hidden leftover of a crash ends in .part and goes at the next start."""
    aside = []
    for name in media_files(mid):
        gone = os.path.join(MEDIA, '.gone-%s.part' % secrets.token_hex(6))
        os.replace(os.path.join(MEDIA, name), gone)
        aside.append(gone)
    if then is not None:
        os.replace(*then)
    for gone in aside:
        unlink_quiet(gone)


def save_media(h, mid, ext, size):
    os.makedirs(MEDIA, exist_ok=True)
    tmp = receive(h, MEDIA, size)
    if tmp is None:
        return False
    try:
        with MEDIA_LOCK:                        # one file per id, also when two uploads race
            os.chmod(tmp, 0o644)
            media_drop(mid, (tmp, os.path.join(MEDIA, mid + ext)))
    except BaseException:
        unlink_quiet(tmp)
        raise
    return True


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


# ---------------------------------------------------------------- TLS: DER writer

def der(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def der_int(v):
    # (bits + 8) // 8 bytes: a leading zero byte exactly when the top bit would be set
    return der(0x02, v.to_bytes((v.bit_length() + 8) // 8, 'big'))


def der_oid(dotted):
    parts = [int(x) for x in dotted.split('.')]
    out = bytearray([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7f]
        p >>= 7
        while p:
            chunk.append(0x80 | (p & 0x7f))
            p >>= 7
        out.extend(reversed(chunk))
    return der(0x06, bytes(out))


def der_seq(*parts):
    return der(0x30, b''.join(parts))


def der_set(*parts):
    return der(0x31, b''.join(parts))


def der_explicit(n, content):
    return der(0xa0 + n, content)


def der_bits(raw):
    return der(0x03, b'\x00' + raw)           # no unused bits


def der_octets(raw):
    return der(0x04, raw)


def der_utf8(text):
    return der(0x0c, text.encode('utf-8'))


def der_utctime(t):
    return der(0x17, time.strftime('%y%m%d%H%M%SZ', time.gmtime(t)).encode('ascii'))


def pem(label, body):
    import base64
    text = base64.b64encode(body).decode('ascii')
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return '-----BEGIN %s-----\n%s\n-----END %s-----\n' % (label, '\n'.join(lines), label)


# ---------------------------------------------------------------- TLS: P-256 ECDSA

P256_P = 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff
P256_B = 0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b
P256_N = 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551
P256_G = (0x6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296,
          0x4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5)
OID_EC_KEY = '1.2.840.10045.2.1'
OID_P256 = '1.2.840.10045.3.1.7'
OID_ECDSA_SHA256 = '1.2.840.10045.4.3.2'
OID_CN = '2.5.4.3'
OID_SAN = '2.5.29.17'


def _jdouble(pt):
    """Doubles a point in Jacobian coordinates (a = -3)."""
    if pt is None:
        return None
    x, y, z = pt
    p = P256_P
    if y == 0:
        return None
    delta = z * z % p
    gamma = y * y % p
    beta = x * gamma % p
    alpha = 3 * (x - delta) * (x + delta) % p
    x3 = (alpha * alpha - 8 * beta) % p
    z3 = ((y + z) * (y + z) - gamma - delta) % p
    y3 = (alpha * (4 * beta - x3) - 8 * gamma * gamma) % p
    return x3, y3, z3


def _jadd(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    p = P256_P
    x1, y1, z1 = p1
    x2, y2, z2 = p2
    z1z1, z2z2 = z1 * z1 % p, z2 * z2 % p
    u1, u2 = x1 * z2z2 % p, x2 * z1z1 % p
    s1, s2 = y1 * z2 * z2z2 % p, y2 * z1 * z1z1 % p
    h = (u2 - u1) % p
    r = 2 * (s2 - s1) % p
    if h == 0:
        return _jdouble(p1) if r == 0 else None
    i = 4 * h * h % p
    j = h * i % p
    v = u1 * i % p
    x3 = (r * r - j - 2 * v) % p
    y3 = (r * (v - x3) - 2 * s1 * j) % p
    z3 = ((z1 + z2) * (z1 + z2) - z1z1 - z2z2) * h % p
    return x3, y3, z3


def point_mul(k, point=P256_G):
    """k times an affine point, as an affine point (x, y)."""
    acc, base = None, (point[0], point[1], 1)
    for bit in bin(k)[2:]:
        acc = _jdouble(acc)
        if bit == '1':
            acc = _jadd(acc, base)
    x, y, z = acc
    zi = pow(z, -1, P256_P)
    return x * zi * zi % P256_P, y * zi * zi * zi % P256_P


def ecdsa_sign(d, message):
    """ECDSA-SHA256 signature (r, s) with a fresh random nonce."""
    z = int.from_bytes(hashlib.sha256(message).digest(), 'big')
    while True:
        k = secrets.randbelow(P256_N - 1) + 1
        r = point_mul(k)[0] % P256_N
        if r == 0:
            continue
        s = pow(k, -1, P256_N) * (z + r * d) % P256_N
        if s:
            return r, s


def make_cert(addrs, now=None):
    """A self-signed certificate for localhost, `addrs` and 127.0.0.1; returns (cert PEM, key PEM)."""
    now = time.time() if now is None else now
    d = secrets.randbelow(P256_N - 1) + 1
    qx, qy = point_mul(d)
    pub = b'\x04' + qx.to_bytes(32, 'big') + qy.to_bytes(32, 'big')
    alg = der_seq(der_oid(OID_ECDSA_SHA256))
    name = der_seq(der_set(der_seq(der_oid(OID_CN), der_utf8('Livarta zala'))))
    san = der(0x82, b'localhost')
    for a in list(addrs) + ['127.0.0.1']:
        san += der(0x87, socket.inet_aton(a))
    tbs = der_seq(
        der_explicit(0, der_int(2)),
        der_int(secrets.randbits(63) + 1),
        alg,
        name,
        der_seq(der_utctime(now - 86400), der_utctime(now + 390 * 86400)),
        name,
        der_seq(der_seq(der_oid(OID_EC_KEY), der_oid(OID_P256)), der_bits(pub)),
        der_explicit(3, der_seq(der_seq(der_oid(OID_SAN), der_octets(der(0x30, san))))),
    )
    r, s = ecdsa_sign(d, tbs)
    cert = der_seq(tbs, alg, der_bits(der_seq(der_int(r), der_int(s))))
    key = der_seq(der_int(1), der_octets(d.to_bytes(32, 'big')),
                  der_explicit(0, der_oid(OID_P256)), der_explicit(1, der_bits(pub)))
    return pem('CERTIFICATE', cert), pem('EC PRIVATE KEY', key)


# ---------------------------------------------------------------- TLS: certificate files and listener

def cert_loads(cert, key):
    """Whether the TLS library takes this certificate and key as a pair."""
    try:
        import ssl
    except ImportError:
        return True                             # no TLS here at all: start_tls reports that
    try:
        ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER).load_cert_chain(cert, key)
        return True
    except (OSError, ValueError, ssl.SSLError):
        return False


def cert_files():
    """Paths of cert.pem and key.pem, made anew when the addresses changed or the certificate is old."""
    cert, key, listed = (os.path.join(CERT, n) for n in ('cert.pem', 'key.pem', 'adresa.txt'))
    ips = [a for a in addresses() if re.fullmatch(r'\d+\.\d+\.\d+\.\d+', a)]
    want = ' '.join(sorted(ips))
    try:
        with open(listed, encoding='utf-8') as f:
            fresh = (f.read() == want and os.path.isfile(cert) and os.path.isfile(key)
                     and time.time() - os.path.getmtime(cert) < CERT_RENEW_DAYS * 86400)
    except (OSError, ValueError):
        fresh = False
    if fresh and not cert_loads(cert, key):
        fresh = False                           # a cut or mismatched pair would keep TLS off for good
    if fresh:
        try:
            os.chmod(key, 0o600)                # a key written by an older version may be open to all
        except OSError:
            pass
        return cert, key
    os.makedirs(CERT, exist_ok=True)
    cert_text, key_text = make_cert(ips)
    write_atomic(key, key_text.encode('ascii'), 0o600)
    write_atomic(cert, cert_text.encode('ascii'), 0o644)
    write_atomic(listed, want.encode('utf-8'), 0o644)
    return cert, key


# ---------------------------------------------------------------- HTTP

def content_length(headers):
    """The announced body size: 0 without the header, -1 when it is no plain
    number (then the body cannot be told from the next request)."""
    v = headers.get('Content-Length')
    if v is None:
        return 0
    v = v.strip()
    # ASCII digits only: str.isdigit() also takes '²', which int() refuses; and
    # more than 18 digits is beyond any limit here (and beyond int()'s in 3.11).
    if not re.fullmatch(r'[0-9]+', v):
        return -1
    return int(v) if len(v) <= 18 else 10 ** 18


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'Livarta'
    sys_version = ''
    timeout = HEADER_TIMEOUT                   # while request headers are awaited; see dispatch
    # With Nagle's algorithm a small write that follows another (the body of a
    # media reply after its headers, or a reply soon after the last one) waits
    # for the peer's delayed acknowledgement, some 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass                                   # requests are not logged

    def handle_one_request(self):
        # Each request's headers must come soon, also on a kept-alive connection.
        self.connection.settimeout(HEADER_TIMEOUT)
        super().handle_one_request()

    def do_GET(self):
        self.dispatch('GET', self.path.split('?', 1)[0])

    def do_POST(self):
        self.dispatch('POST', self.path)       # POST routes compare the whole target

    def dispatch(self, method, path):
        # The headers are in: a body may take its time (a video over a weak Wi-Fi).
        self.connection.settimeout(IDLE_TIMEOUT)
        # A window of this computer that rehearses another device (the device
        # tab's «Проверить на этом компьютере») gives up this computer's trust
        # for its own requests. The header can only take trust away.
        self.local = is_local(self.client_address[0]) and not self.headers.get('X-As-Device')
        self.body_left = content_length(self.headers)
        if self.body_left < 0:
            self.close_connection = True        # where this body ends is unknown
        # "This computer" is trusted by its address: a page of another site
        # opened in its browser must not act through it.
        host = self.headers.get('Host')
        if not host_ok(host) or (method == 'POST' and not origin_ok(self.headers.get('Origin'), host)):
            return self.send_json(403, {'error': 'no access'})
        # A new device id is bound to its key only by an accepted write or PIN
        # (see claimed): reading needs no identity, and made-up ids in polls
        # or refused requests must not fill the key file.
        self.dev, self.new_dev = KEYS.device(self.headers.get('X-Device'), self.headers.get('X-Device-Key'))
        self.query = parse_qs(urlsplit(self.path).query)
        fn = ROUTES.get((method, path))
        if fn is None:
            fn = next((f for m, p, f in PREFIX_ROUTES if m == method and path.startswith(p)), not_found)
        fn(self)

    def arg(self, name):
        return (self.query.get(name) or [''])[0]

    def read_body(self, n):
        n = max(0, min(n, self.body_left))
        raw = self.rfile.read(n) if n > 0 else b''
        self.body_left -= len(raw)
        if len(raw) < n:
            self.close_connection = True
        return raw

    def send(self, code, body=b'', ctype=JSON_TYPE, headers=(), close=False, cache='no-store', length=None):
        """One reply; status, headers and body leave in a single write (one system call
        and one hand-over of the interpreter lock per reply, which counts with many polls)."""
        self.wfile.write(self.reply(code, body, ctype, headers, close, cache, length))

    def reply(self, code, body=b'', ctype=JSON_TYPE, headers=(), close=False, cache='no-store', length=None):
        """The bytes of one reply (see send)."""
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
        return ('\r\n'.join(head) + '\r\n\r\n').encode('latin-1') + body

    def send_json(self, code, obj, close=False):
        self.send(code, jtext(obj), close=close)

    def accepts_gzip(self):
        for part in (self.headers.get('Accept-Encoding') or '').split(','):
            name, _, params = part.partition(';')
            if name.strip().lower() == 'gzip':
                return not re.fullmatch(r'\s*q\s*=\s*0(\.0*)?\s*', params, re.I)
        return False

    def send_packed(self, body, ctype=JSON_TYPE, packed=None, key=None):
        """A 200 reply that goes gzip-compressed to a client that accepts it, when
        the body is large enough to gain; `packed` shares the compressed bytes."""
        self.wfile.write(self.packed_reply(body, ctype, packed, key))

    def packed_reply(self, body, ctype=JSON_TYPE, packed=None, key=None):
        headers = [('Vary', 'Accept-Encoding')]
        if len(body) >= GZIP_MIN and self.accepts_gzip():
            gz = packed.get(key, body) if packed is not None else gzip_bytes(body)
            if len(gz) < len(body):
                return self.reply(200, gz, ctype, headers=headers + [('Content-Encoding', 'gzip')])
        return self.reply(200, body, ctype, headers=headers)

    def changes_reply(self, body, full):
        if full is not None:
            return self.packed_reply(body, packed=FULL_GZ, key=(RUN, full))
        return self.packed_reply(body, packed=CH_GZ, key=body)

    def send_now(self, answer, replies):
        """Sends the changes answer from another thread while this one waits
        (Poll.direct): only what the connection takes at once, so a slow
        device never holds up the writer. TLS connections answer themselves.
        `replies` keeps the bytes made for each answer and compression."""
        body, full = answer
        sock = self.connection
        # A full state can be large to compress and to send: that stays with the poll's thread.
        if full is not None or type(sock) is not socket.socket or self.body_left or self.close_connection:
            return None
        key = (body, self.accepts_gzip())
        data = replies.get(key)
        if data is None:
            data = replies[key] = self.changes_reply(body, full)
        try:
            sock.settimeout(0)
            try:
                n = sock.send(data)
            except (BlockingIOError, InterruptedError):
                n = 0
            finally:
                sock.settimeout(IDLE_TIMEOUT)
        except OSError:
            return None                         # a broken connection: its own thread finds out
        return data[n:]


def not_found(h):
    h.send(404, b'{}')


# The page carries the hall kit's files packed in its "hallfiles" block (a
# fifth of the page on the wire). Phones and screens that load the page from
# this server never make the kit, so the page is sent without them; the block
# keeps the kit's folder and port and names where the files are ("src"), and
# the page fetches them only when a file is asked for (the roster template).
HALLFILES_RE = re.compile(rb'(<script type="application/json" id="hallfiles">)(.*?)(</script>)', re.S)
KIT_SRC = '/hallfiles.json'
_lean = (None, None, None)                    # the page's bytes, the page sent, its block: replaced whole


def lean_page(body):
    """(the page without the kit's packed files, the block's text), or (body,
    None) for a page that has no packed block."""
    global _lean
    last = _lean
    if last[0] == body:
        return last[1], last[2]
    lean, block = body, None
    m = HALLFILES_RE.search(body)
    if m:
        try:
            kit = json.loads(m.group(2).decode('utf-8'))
        except ValueError:
            kit = None
        if isinstance(kit, dict) and isinstance(kit.get('packed'), str):
            stub = {k: v for k, v in kit.items() if k != 'packed'}
            stub['src'] = KIT_SRC
            block = m.group(2)
            text = json.dumps(stub, ensure_ascii=False).replace('</', '<\\/')     # never closes its element
            lean = body[:m.start(2)] + text.encode('utf-8') + body[m.end(2):]
    _lean = (body, lean, block)
    return lean, block


# The page's application comes in parts (`<script type="text/x-part">`); those
# marked `data-lazy` (the secretary's tabs, the mat remote, documents: most of
# the script) are loaded by the page the first time it wants them. A phone
# that opens the participants' board never does, so the page goes without
# their text: each such block names where to fetch it (`data-src`), and that
# route answers { name: text } of all of them, unpacked (the page carries them
# gzip in base64; on the wire they go gzip as every large answer does).
PART_RE = re.compile(rb'<script type="text/x-part"([^>]*)>(.*?)</script>', re.S)
PARTS_SRC = '/pageparts.json'
_parts = (None, None, None)                   # the page's bytes, the page sent, the parts' JSON: replaced whole


def _attr(attrs, name):
    m = re.search(rb'\s' + name + rb'="([^"]*)"', attrs)
    return m and m.group(1).decode('utf-8')


def lean_parts(body):
    """(the page without the text of its lazy parts, their JSON), or (body,
    None) for a page that has none or whose parts cannot be read."""
    global _parts
    last = _parts
    if last[0] == body:
        return last[1], last[2]
    texts, out, at = {}, [], 0
    try:
        for m in PART_RE.finditer(body):
            attrs = m.group(1)
            if not re.search(rb'\sdata-lazy(?=[\s>]|$)', attrs):
                continue
            name = _attr(attrs, b'data-name')
            text = m.group(2)
            if re.search(rb'\sdata-packed(?=[\s>]|$)', attrs):
                text = zlib.decompress(base64.b64decode(text, validate=True), 16 + zlib.MAX_WBITS)
            if not name:
                raise ValueError('a part without a name')
            texts[name] = text.decode('utf-8')
            kept = re.sub(rb'\sdata-packed(?=[\s>]|$)', b'', attrs)
            out += [body[at:m.start()], b'<script type="text/x-part"', kept, b' data-src="', PARTS_SRC.encode(), b'"></script>']
            at = m.end()
    except (ValueError, zlib.error, UnicodeDecodeError):
        texts = {}
    if texts:
        lean, block = b''.join(out) + body[at:], json.dumps(texts, ensure_ascii=False).encode('utf-8')
    else:
        lean, block = body, None
    _parts = (body, lean, block)
    return lean, block


def read_page():
    try:
        with open(os.path.join(HERE, 'index.html'), 'rb') as f:
            return f.read()
    except OSError:
        return None


def page(h):
    body = read_page()
    if body is None:
        return not_found(h)
    lean, _ = lean_parts(lean_page(body)[0])
    h.send_packed(lean, 'text/html; charset=utf-8', PAGE_GZ, lean)


def hallfiles(h):
    body = read_page()
    block = body and lean_page(body)[1]
    if not block:
        return not_found(h)
    h.send_packed(block, JSON_TYPE, KIT_GZ, block)


def pageparts(h):
    body = read_page()
    block = body and lean_parts(lean_page(body)[0])[1]
    if not block:
        return not_found(h)
    h.send_packed(block, JSON_TYPE, PARTS_GZ, block)


def api_ping(h):
    answer = {'ok': True, 'port': PORT, 'sport': SPORT if TLS_ON else None, 'addrs': addresses(),
              'local': h.local, 'run': RUN}
    reason = STORE.save_error
    if reason:
        answer['saveError'] = {'reason': reason}
    h.send_json(200, answer)


def api_changes(h):
    since = h.arg('since').strip()
    since = int(since) if re.fullmatch(r'-?\d{1,30}', since) else 0
    body, full = STORE.changes(since, WAIT, Poll(h.send_now))
    if body is None:
        if full:
            h.wfile.write(full)                 # the rest of an answer a writer began
        return
    h.wfile.write(h.changes_reply(body, full))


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
        text = b'null' if val is None else jtext(val)
        # Every device may write its own device document, and every device
        # receives all of them: no real heartbeat comes near this size.
        if col == 'devices' and len(text) > DEVICE_DOC_MAX:
            raise ValueError('device document too large')
        out.append((col, did, val, text))
    return out


ORDER_PAGE_RE = re.compile(r'[A-Za-z0-9_-]{1,40}')


def write_order(obj):
    """A write request's (page, number), or None when it carries none (an older page)."""
    o = obj.get('order') if isinstance(obj, dict) else None
    if not isinstance(o, dict):
        return None
    page, n = o.get('page'), o.get('n')
    if not isinstance(page, str) or not ORDER_PAGE_RE.fullmatch(page) or type(n) is not int or not 0 <= n < 2 ** 53:
        raise ValueError('order')
    return page, n


def new_pins(items, dev, local):
    """Hashes the PINs a write would set before the store is locked: the slow
    hash must not hold up readers. Only the main computer may set one, and a
    request causes at most PIN_HASHES hashes; a settings item whose PIN was not
    hashed here is refused."""
    wanted = []
    for c, i, v, t in items:
        pin = v.get('adminPin') if c == 'meta' and i == 'settings' and v is not None else None
        if isinstance(pin, str) and pin and pin not in wanted:
            wanted.append(pin)
    if not wanted:
        return {}
    with STORE.cond:
        if not _is_admin(STORE, dev, local):
            return {}
    return {p: pin_record(p) for p in wanted[:PIN_HASHES]}


def write_limit(dev, local):
    """The largest write body a request may send, known from its headers and
    grant before the body is read: a device with no write right may only send
    its own heartbeat document."""
    with STORE.cond:
        if _is_admin(STORE, dev, local):
            return MAX_WRITE
        grant = _grant(STORE, dev)
        role = grant.get('role')
        return MAX_WRITE if role and isinstance(role, str) and not grant.get('revoked') else SMALL_WRITE


def claimed(h):
    """The device a request acts as, claiming a new id for it (see DeviceKeys.claim);
    returns (device id, the claim to give back when nothing is accepted, or None)."""
    if h.dev or not h.new_dev or not KEYS.claim(h.new_dev, h.client_address[0]):
        return h.dev, None
    return h.new_dev[0], h.new_dev


def api_write(h, many):
    dev, claim = claimed(h)
    kept = False
    try:
        n = h.body_left
        if n <= 0 or n > MAX_WRITE or n > write_limit(dev, h.local):
            return h.send_json(413, {'error': 'size'}, close=True)    # refused unread
        raw = h.read_body(n)
        try:
            if len(raw) < n:
                raise ValueError('short body')
            obj = parse_json(raw)
            items = check_items(obj, many)
            order = write_order(obj) if many else None
        except (ValueError, RecursionError):
            return h.send_json(400, {'error': 'bad request'})
        rev, denied, arch = STORE.apply(items, dev, h.local, new_pins(items, dev, h.local), wake=False, order=order)
        if denied is None:
            # overtaken by the same page's later request: its sender has given up on it
            return h.send_json(409, {'error': 'overtaken'})
        kept = len(denied) < len(items)
    finally:
        if claim and not kept:
            KEYS.release(claim, h.client_address[0])
    try:
        if kept:
            # The other devices hear of it now, while the data file is being written.
            STORE.wake()
        # A history file that could not be written is no saved history: the
        # page hears it (the entry stays in memory and is tried again).
        unsaved = ['archive/' + did for did in arch if not arch_sync(did)]
        if denied and not many:
            return h.send_json(403, {'error': 'no access'})
        if kept:
            # "ok" means kept on disk: a power cut after this answer loses nothing the device was told.
            STORE.wait_saved(rev)
        # the run names which count `rev` belongs to: a page that has not yet
        # heard of a restart must not read it as a revision of the old run
        answer = {'ok': True, 'rev': rev, 'run': RUN, 'denied': denied}
        if unsaved:
            answer['unsaved'] = unsaved
        if STORE.save_error:
            answer['saveError'] = {'reason': STORE.save_error}
        h.send_json(200, answer)
    finally:
        STORE.wake()                            # idempotent: whatever path left, the parked polls hear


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
    dev, claim = claimed(h)
    keys = ['a:' + h.client_address[0]] + (['d:' + dev] if dev else [])
    ok = False
    try:
        if not PINS.take(keys):
            return h.send_json(403, {'error': 'pin'})        # not even checked while the wait lasts
        if not isinstance(pin, str) or not STORE.handover(dev, pin):
            return h.send_json(403, {'error': 'pin'})
        ok = True
        STORE.wait_saved(STORE.rev)             # the new main computer is on disk before it hears so
    finally:
        if claim and not ok:
            KEYS.release(claim, h.client_address[0])
    PINS.right(keys)
    h.send_json(200, {'ok': True})


def api_video(h):
    """A match video recorded on this computer, stored under the day's folder."""
    size, name = h.body_left, h.arg('name')
    if not h.local:
        return h.send_json(403, {'error': 'video'}, close=True)    # other devices keep their videos
    if size <= 0 or size > MAX_VIDEO:
        return h.send_json(413, {'error': 'video'}, close=True)
    try:
        dest = save_video(h, name, size)
    except OSError as e:
        say('Не удалось сохранить видео: ' + str(e))
        return h.send_json(500, {'error': 'disk'}, close=True)
    if dest is None:
        return h.send_json(400, {'error': 'short'}, close=True)
    video_note(dest, h)
    h.send_json(200, {'ok': True, 'file': os.path.relpath(dest, HERE)})


def api_media(h):
    """Uploads (?id=&ext=) or deletes (?id=&delete=1) an advertising file."""
    mid = h.arg('id')
    dev, claim = claimed(h)                    # a change of media it may make binds a new id, like a write
    if not MEDIA_RE.fullmatch(mid) or not can_media(STORE, dev, h.local):
        if claim:
            KEYS.release(claim, h.client_address[0])
        return h.send_json(403, {'error': 'media'}, close=True)
    try:
        if h.arg('delete'):
            with MEDIA_LOCK:
                media_drop(mid)
            return h.send_json(200, {'ok': True})
        ext = h.arg('ext').lower()
        ext = ext if ext.startswith('.') else '.' + ext
        size = h.body_left
        if ext not in MEDIA_TYPES or size <= 0 or size > MAX_MEDIA:
            return h.send_json(413, {'error': 'media'}, close=True)
        if not save_media(h, mid, ext, size):
            return h.send_json(400, {'error': 'short'}, close=True)
    except OSError as e:
        say('Не удалось сохранить файл рекламы: ' + str(e))
        return h.send_json(500, {'error': 'disk'}, close=True)
    h.send_json(200, {'ok': True, 'url': '/media/' + mid})


# ASCII digits only, and few enough to be a real offset; anything else is no usable range.
RANGE_RE = re.compile(r'bytes=([0-9]{0,18})-([0-9]{0,18})(?![0-9])')


def media_get(h):
    """An advertising file, whole or one byte range (televisions and Safari ask for ranges)."""
    mid = h.path.split('?', 1)[0][len('/media/'):]
    names = media_files(mid) if MEDIA_RE.fullmatch(mid) else []
    try:
        f = open_shared(os.path.join(MEDIA, names[0])) if names else None
    except OSError:
        f = None
    if f is None:
        return not_found(h)
    with f:
        ctype = MEDIA_TYPES.get(os.path.splitext(names[0])[1].lower(), 'application/octet-stream')
        send_ranged(h, f, ctype, 'max-age=3600')


def send_ranged(h, f, ctype, cache):
    """An open file, whole or the one byte range the request asks for."""
    total = os.fstat(f.fileno()).st_size
    start, end, code, extra = 0, total - 1, 200, []
    m = RANGE_RE.match(h.headers.get('Range') or '')
    if m and (m.group(1) or m.group(2)):
        if m.group(1):
            start = int(m.group(1))
            end = min(int(m.group(2)), total - 1) if m.group(2) else total - 1
        else:
            start, end = max(0, total - int(m.group(2))), total - 1
        if start > end:
            return h.send(416, ctype=None, cache=None, headers=[('Content-Range', 'bytes */%d' % total)])
        code, extra = 206, [('Content-Range', 'bytes %d-%d/%d' % (start, end, total))]
    h.send(code, ctype=ctype, cache=cache, length=end - start + 1,
           headers=[('Accept-Ranges', 'bytes')] + extra)
    f.seek(start)
    left = end - start + 1
    try:
        while left > 0:
            chunk = f.read(min(CHUNK, left))
            if not chunk:
                break
            h.wfile.write(chunk)
            left -= len(chunk)
    except (ConnectionError, socket.timeout):
        left = -1                           # the device went away: end quietly
    if left:
        h.close_connection = True           # fewer bytes than announced: the connection cannot go on


def api_videos(h):
    """The match videos of the kept days for the chief judge's table, with the
    free space left for them and a ticket that opens the files for a while."""
    if not can_video(STORE, h.dev, h.local):
        return h.send_json(403, {'error': 'video'})
    free = video_space()
    # A week of a busy hall is hundreds of KB of JSON: compressed for the tablet's Wi-Fi.
    head = jtext({'free': free, 'low': free is not None and free < VIDEO_LOW, 'days': VIDEO_DAYS, 'ticket': video_ticket(h.dev)})
    h.send_packed(head[:-1] + b',"items":' + video_list() + b'}')


def video_get(h):
    """One match video, whole or a byte range, for a device that may watch them."""
    dev = h.dev or video_ticket_device(h.arg('t'))
    if not can_video(STORE, dev, h.local):
        return h.send_json(403, {'error': 'video'})
    try:
        path = video_path(h.path.split('?', 1)[0][len('/video/'):])
    except UnicodeDecodeError:
        path = None
    try:
        f = open_shared(path) if path else None
    except OSError:
        f = None
    if f is None:
        return not_found(h)
    with f:
        send_ranged(h, f, VIDEO_TYPES[os.path.splitext(path)[1].lower()], 'no-store')


ROUTES = {
    ('GET', '/'): page,
    ('GET', '/index.html'): page,
    ('GET', KIT_SRC): hallfiles,
    ('GET', PARTS_SRC): pageparts,
    ('GET', '/api/ping'): api_ping,
    ('GET', '/api/changes'): api_changes,
    ('POST', '/api/set'): api_set,
    ('POST', '/api/setm'): api_setm,
    ('POST', '/api/admin'): api_admin,
    ('GET', '/api/videos'): api_videos,
}
PREFIX_ROUTES = (
    ('POST', '/api/video', api_video),
    ('POST', '/api/media', api_media),
    ('GET', '/media/', media_get),
    ('GET', '/video/', video_get),
)


class Doorman:
    """Holds new connections in one thread until they send their first bytes.

    A connection gets its own thread only once it has something to say: a
    burst of connections that say nothing costs no threads, those still
    silent after HEADER_TIMEOUT are closed here, and when they all close at
    once they are put away here in one go instead of waking a thread each
    (thousands of threads waking together starve the hall's own requests)."""

    # select() on Windows watches at most 512 sockets; beyond that new ones get their thread at once.
    LIMIT = 500 if os.name == 'nt' else None

    def __init__(self, server):
        self.server = server
        self.sel = selectors.DefaultSelector()
        self.lock = threading.Lock()
        self.waiting = {}                      # socket -> (deadline, client address)
        self.bell, self.ring = socket.socketpair()
        self.bell.setblocking(False)
        self.ring.setblocking(False)
        self.sel.register(self.bell, selectors.EVENT_READ)
        threading.Thread(target=self.run, daemon=True).start()

    def admit(self, request, client_address):
        """Takes the connection in; false when it must go to a thread at once."""
        with self.lock:
            if self.LIMIT is not None and len(self.waiting) >= self.LIMIT:
                return False
            self.waiting[request] = (time.monotonic() + HEADER_TIMEOUT, client_address)
            self.sel.register(request, selectors.EVENT_READ)
        try:
            self.ring.send(b'.')                # a select() under way does not see a new socket
        except OSError:
            pass                               # the bell is full: it rings anyway
        return True

    def run(self):
        while True:
            try:
                self.turn()
            except Exception:                  # never let the door close for good
                if DEBUG:
                    traceback.print_exc()
                time.sleep(0.1)

    def turn(self):
        events = self.sel.select(1.0)
        now = time.monotonic()
        speak, gone = [], []
        with self.lock:
            for key, _ in events:
                sock = key.fileobj
                if sock is self.bell:
                    try:
                        while self.bell.recv(4096):
                            pass
                    except OSError:
                        pass
                    continue
                if sock not in self.waiting:
                    continue
                self.sel.unregister(sock)
                try:
                    said = sock.recv(1, socket.MSG_PEEK)
                except OSError:
                    said = b''
                (speak if said else gone).append((sock, self.waiting.pop(sock)[1]))
            for sock, (deadline, address) in list(self.waiting.items()):
                if deadline < now:
                    self.sel.unregister(sock)
                    del self.waiting[sock]
                    gone.append((sock, address))
        for sock, address in gone:
            self.server.shutdown_request(sock)
            self.server.leave(address[0])
        for sock, address in speak:
            self.server.start_connection(sock, address)


class HallServer(ThreadingHTTPServer):
    daemon_threads = True
    # After a restart every device of the hall reconnects at once; a short
    # accept queue would drop their connections into slow retries.
    request_queue_size = 128
    # On Windows SO_REUSEADDR would let a second copy share the port silently;
    # there the port is taken exclusively instead, so "port busy" is reported.
    allow_reuse_address = os.name != 'nt'

    def __init__(self, *args, **kw):
        self.conn_lock = threading.Lock()
        self.conns = {}                        # address -> open connections
        self.conn_total = 0
        super().__init__(*args, **kw)
        self.doorman = Doorman(self)

    def process_request(self, request, client_address):
        """Takes a connection only within CONN_PER_ADDR for its address and
        CONN_TOTAL in all: one device opening hundreds of idle connections must
        not take the threads and descriptors the hall's devices need. A
        connection refused is closed at once, without a thread."""
        addr = client_address[0]
        with self.conn_lock:
            n = self.conns.get(addr, 0)
            if self.conn_total >= CONN_TOTAL or (n >= CONN_PER_ADDR and not is_local(addr)):
                refused = True
            else:
                refused = False
                self.conns[addr] = n + 1
                self.conn_total += 1
        if refused:
            self.shutdown_request(request)
            return
        if not self.doorman.admit(request, client_address):
            self.start_connection(request, client_address)

    def start_connection(self, request, client_address):
        """The connection's own thread (it has begun to send)."""
        try:
            socketserver.ThreadingMixIn.process_request(self, request, client_address)
        except BaseException:
            self.shutdown_request(request)
            self.leave(client_address[0])

    def leave(self, addr):
        with self.conn_lock:
            n = self.conns.get(addr, 0) - 1
            if n > 0:
                self.conns[addr] = n
            else:
                self.conns.pop(addr, None)
            self.conn_total -= 1

    def process_request_thread(self, request, client_address):
        try:
            self.serve_connection(request, client_address)
        finally:
            self.leave(client_address[0])

    def serve_connection(self, request, client_address):
        socketserver.ThreadingMixIn.process_request_thread(self, request, client_address)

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


class TLSServer(HallServer):
    """The TLS listener: each connection's handshake runs in that connection's own
    thread, with a time limit, so a slow or silent device holds up nobody."""

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def serve_connection(self, request, client_address):
        try:
            request.settimeout(HANDSHAKE_TIMEOUT)
            conn = self.context.wrap_socket(request, server_side=True)
            conn.settimeout(None)
        except (OSError, ValueError):
            self.shutdown_request(request)
            return
        super().serve_connection(conn, client_address)


def start_tls():
    """Opens the TLS port for the same page and API; true on success."""
    global TLS_ON
    try:
        import ssl
        cert, key = cert_files()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server = TLSServer(('0.0.0.0', SPORT), Handler, context)
    except Exception as e:                      # no TLS support, unusable key or certificate, port busy
        say('Защищённый адрес для камер пультов не запустился (%s). Видео пишет только этот компьютер.' % e)
        return False
    start_thread(server.serve_forever)
    TLS_ON = True
    return True


# ---------------------------------------------------------------- start-up

def start_thread(fn):
    t = threading.Thread(target=fn, daemon=True)
    t.start()
    return t


def main(argv=None):
    global PORT, SPORT, DATA_FILE
    argv = sys.argv if argv is None else argv
    PORT = int(argv[1]) if len(argv) > 1 else 8081
    SPORT = PORT + 363
    DATA_FILE = os.path.abspath(argv[2]) if len(argv) > 2 else os.path.join(HERE, 'turnir-data.json')
    try:
        sys.stdout.reconfigure(encoding='utf-8', errors='replace', line_buffering=True)
    except (AttributeError, ValueError):
        pass
    drop_stale_temps(os.path.dirname(DATA_FILE),
                     ('.' + os.path.basename(DATA_FILE) + '.', '.' + KEY_FILE_NAME + '.'))
    for folder in (ARCH_T, MEDIA, CERT, os.path.join(ARCH, COPIES_NAME)):
        drop_stale_temps(folder, ('.',))
    STORE.load(DATA_FILE)
    arch_start()
    KEYS.load(os.path.join(os.path.dirname(DATA_FILE), KEY_FILE_NAME))
    try:
        httpd = HallServer(('0.0.0.0', PORT), Handler)
    except OSError:
        say('Порт %d занят. Закройте другую копию программы или запустите: python server.py 8091' % PORT)
        return 1
    start_tls()
    start_thread(Saver().run)
    start_thread(video_clean)
    addrs = addresses()
    say('Ливарта соревнований по самбо: сервер зала запущен. Не закрывайте это окно.\n')
    say('На этом компьютере откройте в браузере:  http://localhost:%d' % PORT)
    if addrs:
        say('\nНа пультах, табло и телевизорах в этой же сети Wi-Fi откройте:')
        for a in addrs:
            say('    http://%s:%d' % (a, PORT))
        if TLS_ON:
            say('\nПульты ковров с видеозаписью открывайте по защищённому адресу (QR-код в программе):')
            for a in addrs:
                say('    https://%s:%d' % (a, SPORT))
            say('  При первом открытии браузер предупредит о сертификате: «Дополнительно» → «Перейти».')
    else:
        say('\nКомпьютер не подключён к сети. Подключите его к Wi-Fi или роутеру зала и перезапустите.')
    say('\nДанные турнира сохраняются в файл %s рядом с программой.' % os.path.basename(DATA_FILE))
    say('История соревнований — в папке arhiv/sorevnovaniya, видео схваток — в arhiv/video (хранится %d дней).'
        % VIDEO_DAYS)
    say('Чтобы остановить сервер, закройте окно или нажмите Ctrl+C.')
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
