"""Many devices at once: parked long polls, parallel writers, refused batches."""
import gzip
import http.client
import json
import re
import socket
import threading
from pathlib import Path

from hallkit import Device, wait_for


def _threads(pid):
    for line in Path('/proc/%d/status' % pid).read_text().splitlines():
        if line.startswith('Threads:'):
            return int(line.split()[1])
    raise AssertionError('no thread count')


def test_one_write_wakes_every_parked_poll_with_the_entries_after_its_own_since(start):
    hall = start(env={'HALL_WAIT': '60'})
    hall.setm([{'col': 'cats', 'id': 'c%d' % i, 'val': {'i': i}} for i in range(3)])      # rev 3
    base = _threads(hall.proc.pid)
    answers, lock = {}, threading.Lock()

    def poll(n):
        a = hall.changes(3, timeout=90, tls=n % 10 == 0)        # polls on the secure port answer themselves
        with lock:
            answers[n] = a
    polls = [threading.Thread(target=poll, args=(n,)) for n in range(50)]
    for t in polls:
        t.start()
    # Every poll sits in a thread of its own on the server before the write comes (the
    # thread of the setm above may still have been counted in `base`; a poll that
    # arrives after the write gets the same answer at once).
    wait_for(lambda: _threads(hall.proc.pid) >= base + 49, 30, '50 parked polls')
    r = hall.setm([{'col': 'tatami', 'id': 't1', 'val': {'seq': 1}}, {'col': 'cats', 'id': 'c0', 'val': None}])
    assert r.json()['rev'] == 5
    for t in polls:
        t.join(30)
    assert len(answers) == 50
    want = {'rev': 5, 'ch': [{'col': 'tatami', 'id': 't1', 'val': {'seq': 1}},
                             {'col': 'cats', 'id': 'c0', 'val': None}]}
    assert all(a == want for a in answers.values())
    # Pollers that were further behind get exactly their own tail.
    assert [c['id'] for c in hall.changes(1)['ch']] == ['c1', 'c2', 't1', 'c0']


def test_two_writers_in_parallel_lose_nothing(hall):
    revs = {'a': [], 'b': []}

    def writer(name):
        for i in range(200):
            r = hall.set('athletes', '%s%d' % (name, i), {'w': name, 'i': i})
            revs[name].append(r.json()['rev'])
    ts = [threading.Thread(target=writer, args=(n,)) for n in revs]
    for t in ts:
        t.start()
    for t in ts:
        t.join(60)
    full = hall.full()
    assert full['rev'] == 400
    assert len(full['full']['athletes']) == 400
    assert sorted(revs['a'] + revs['b']) == list(range(1, 401))      # each write got its own revision
    assert len(hall.changes(1)['ch']) == 399


def test_a_batch_refused_whole_changes_no_revision_and_wakes_nobody(start):
    hall = start(env={'HALL_WAIT': '1'})
    hall.set('meta', 'settings', {'adminId': 'boss'})                # access control on
    stranger = Device('stranger')
    before = hall.rev()
    got = {}
    t = threading.Thread(target=lambda: got.update(hall.changes(before)))
    t.start()
    r = hall.setm([{'col': 'cats', 'id': 'c1', 'val': {}}, {'col': 'grants', 'id': 'stranger', 'val': {'role': 'full'}}],
                  device=stranger)
    assert r.status == 200
    answer = r.json()
    assert re.fullmatch(r'[0-9a-f]{16}', answer.pop('run'))
    assert answer == {'ok': True, 'rev': before, 'denied': ['cats/c1', 'grants/stranger']}
    t.join(10)
    assert got == {'rev': before, 'ch': []}
    assert hall.rev() == before


def test_a_device_that_stops_reading_holds_up_neither_the_writer_nor_the_others(inproc, monkeypatch):
    srv, hall = inproc.srv, inproc.hall
    monkeypatch.setattr(srv, 'WAIT', 60)
    left = []                                   # what each writer-sent answer left to the poll's own thread
    real = srv.Handler.send_now

    def watched(h, answer, replies):
        rest = real(h, answer, replies)
        left.append(rest)
        return rest
    monkeypatch.setattr(srv.Handler, 'send_now', watched)
    hall.set('cats', 'c0', {})                                          # rev 1
    # A phone gone quiet: a tiny receive window and nothing read.
    quiet = socket.socket()
    quiet.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    quiet.connect(('127.0.0.1', hall.port))
    quiet.sendall(b'GET /api/changes?since=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')
    got = {}

    def poll(name, headers):
        got[name] = hall.get('/api/changes?since=1', headers=headers, timeout=60)
    polls = [threading.Thread(target=poll, args=(n, {'Accept-Encoding': 'gzip'} if n == 'gz' else {}))
             for n in ('p1', 'p2', 'gz')]
    for t in polls:
        t.start()
    wait_for(lambda: len(srv.STORE.parked) == 4, 30, 'four parked polls')
    # Larger than any socket buffer: no connection takes the answer at once.
    board = {'seq': 7, 'log': ['%07d' % i for i in range(600000)]}
    assert hall.set('tatami', 't1', board, timeout=30).status == 200
    for t in polls:
        t.join(60)
    want = {'rev': 2, 'ch': [{'col': 'tatami', 'id': 't1', 'val': board}]}

    def answer(body):
        a = json.loads(body)
        assert len(a.pop('run')) == 16
        return a
    assert answer(got['p1'].body) == answer(got['p2'].body) == want
    assert got['gz'].headers['Content-Encoding'] == 'gzip' and answer(gzip.decompress(got['gz'].body)) == want
    # The three plain answers did not fit: each was finished by its poll's own thread.
    assert len(left) == 4 and all(rest is not None for rest in left) and sum(bool(rest) for rest in left) >= 3
    # The quiet phone reads at last and gets the whole answer.
    quiet.settimeout(30)
    r = http.client.HTTPResponse(quiet)
    r.begin()
    assert r.status == 200 and answer(r.read()) == want
    quiet.close()


def test_a_handover_wakes_the_parked_polls(inproc, monkeypatch):
    srv, hall = inproc.srv, inproc.hall
    monkeypatch.setattr(srv, 'WAIT', 60)
    hall.set('meta', 'settings', {'adminId': 'boss', 'adminPin': '4321'})
    got = {}
    t = threading.Thread(target=lambda: got.update(hall.changes(1, timeout=90)))
    t.start()
    wait_for(lambda: len(srv.STORE.parked) == 1, 30, 'the parked poll')
    assert hall.post('/api/admin', {'pin': '4321'}, device=Device('dev1')).status == 200
    t.join(30)
    assert got['rev'] == 2 and got['ch'][0]['val']['adminId'] == 'dev1'
