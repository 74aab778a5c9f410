"""What a hostile or broken client may try: PIN bursts, other sites, broken
headers, made-up device ids, oversized device documents."""
import hashlib
import json
import socket
import threading
import time

import pytest

from hallkit import REMOTE, Device, wait_for

PIN = '1xk3vq'


def test_a_burst_of_guesses_gets_five_tries_and_the_hashes_run_one_at_a_time(inproc, monkeypatch):
    hall = inproc.hall
    hall.set('meta', 'settings', {'adminId': 'boss', 'adminPin': PIN})
    calls, running, peak, lock = [], [0], [0], threading.Lock()
    real = hashlib.pbkdf2_hmac

    def watched(*a, **kw):
        with lock:
            calls.append(1)
            running[0] += 1
            peak[0] = max(peak[0], running[0])
        try:
            time.sleep(0.05)                     # long enough that the burst overlaps the hashes
            return real(*a, **kw)
        finally:
            with lock:
                running[0] -= 1
    monkeypatch.setattr(hashlib, 'pbkdf2_hmac', watched)
    guesser = Device('guesser')
    others = [Device('o%d' % i, source='127.0.0.%d' % (3 + i)) for i in range(3)]
    codes, go = [], threading.Event()

    def guess(dev, pin):
        go.wait()
        codes.append(hall.post('/api/admin', {'pin': pin}, device=dev).status)
    threads = [threading.Thread(target=guess, args=(guesser, 'wrong%d' % i)) for i in range(11)]
    threads += [threading.Thread(target=guess, args=(d, 'nope')) for d in others]
    for t in threads:
        t.start()
    go.set()
    for t in threads:
        t.join(60)
    assert codes == [403] * 14
    assert len(calls) <= 5 + 3, 'eleven guesses at once get at most five tries'
    assert peak[0] == 1, 'one slow hash at a time'
    # the five tries are spent: the right PIN waits too
    assert hall.post('/api/admin', {'pin': PIN}, device=guesser).status == 403


HOSTS = [
    ('127.0.0.1:{port}', 200), ('localhost:{port}', 200), ('LOCALHOST', 200), ('[::1]:{port}', 200),
    ('192.168.1.20:{port}', 200), ('{name}:{port}', 200),
    ('evil.example:{port}', 403), ('127.0.0.1.evil.example', 403), ('localhost.evil.example:{port}', 403),
]


@pytest.mark.parametrize('host,status', HOSTS)
def test_requests_for_another_host_name_are_refused(hall, host, status):
    host = host.format(port=hall.port, name=socket.gethostname())
    for method, path in (('GET', '/api/ping'), ('GET', '/'), ('POST', '/api/set')):
        body = {'col': 'cats', 'id': 'c', 'val': {}} if method == 'POST' else None
        r = hall.request(method, path, body, headers={'Host': host})
        assert r.status == status, (method, path)
        if status == 403:
            assert r.json() == {'error': 'no access'}
    assert hall.rev() == (1 if status == 200 else 0)


ORIGINS = [
    (None, 200),
    ('http://127.0.0.1:{port}', 200),
    ('https://127.0.0.1:{sport}', 200),        # the page of the secure port
    ('http://127.0.0.1:{other}', 403),
    ('https://127.0.0.1:{port}', 403),
    ('http://localhost:{port}', 403),          # another host than the request names
    ('http://evil.example', 403),
    ('null', 403),                             # a sandboxed frame or a file
    ('http://127.0.0.1:99999999', 403),
]


@pytest.mark.parametrize('origin,status', ORIGINS)
def test_writes_from_pages_of_other_origins_are_refused(hall, origin, status):
    h = {}
    if origin:
        h['Origin'] = origin.format(port=hall.port, sport=hall.sport, other=hall.port + 1)
    for path, body in (('/api/set', {'col': 'cats', 'id': 'c', 'val': {}}),
                       ('/api/setm', {'items': [{'col': 'cats', 'id': 'd', 'val': {}}]}),
                       ('/api/media?id=ad&ext=png', b'png')):
        r = hall.post(path, body, headers=h)
        assert r.status == status, path
    assert hall.rev() == (2 if status == 200 else 0)
    # reading is not a write: the poll answers whatever the origin
    assert hall.get('/api/changes?since=-1', headers=h).status == 200


def test_a_page_reached_through_a_forwarded_port_writes_through_it(hall):
    # a router or a relay forwards another port to this server: the page and its
    # writes name that address, and only that one
    other = '127.0.0.1:%d' % (hall.port + 1)
    body = {'col': 'cats', 'id': 'c', 'val': {}}
    assert hall.post('/api/set', body, headers={'Host': other, 'Origin': 'http://' + other}).status == 200
    assert hall.post('/api/set', body, headers={'Host': other, 'Origin': 'http://127.0.0.1:%d' % (hall.port + 2)}).status == 403
    assert hall.post('/api/set', body, headers={'Host': other, 'Origin': 'http://localhost:%d' % (hall.port + 1)}).status == 403


def test_the_secure_port_takes_writes_from_its_own_page(hall):
    r = hall.request('POST', '/api/set', {'col': 'cats', 'id': 'c', 'val': {}}, tls=True,
                     headers={'Origin': 'https://127.0.0.1:%d' % hall.sport})
    assert r.status == 200


@pytest.mark.parametrize('length', ['\xb2', '9' * 5000, '-5', '1 2', '0x10'])
def test_a_content_length_that_is_no_plain_number_gets_413(hall, length):
    r = hall.post_raw('/api/set', b'{"col":"cats","id":"c","val":{}}', length)
    assert (r.status, r.json()) == (413, {'error': 'size'})
    assert r.headers['Connection'] == 'close'
    assert hall.rev() == 0


@pytest.mark.parametrize('rng', ['bytes=%s-' % ('9' * 5000), 'bytes=0-%s' % ('9' * 5000), 'bytes=\xb2-'])
def test_an_unusable_range_gets_the_whole_file(hall, rng):
    body = bytes(range(256)) * 4
    assert hall.post('/api/media?id=clip&ext=mp4', body).status == 200
    r = hall.raw(('GET /media/clip HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: %s\r\n\r\n' % rng).encode('latin-1'))
    assert (r.status, r.body) == (200, body)


def test_a_device_document_is_capped(hall):
    dev = Device('tab1')
    hall.set('meta', 'settings', {'adminId': 'boss'})
    assert hall.set('devices', 'tab1', {'label': 'x' * 7000}, device=dev).status == 200
    r = hall.set('devices', 'tab1', {'label': 'x' * 9000}, device=dev)
    assert (r.status, r.json()) == (400, {'error': 'bad request'})
    assert len(hall.full()['full']['devices']['tab1']['label']) == 7000


def test_made_up_ids_in_polls_and_pings_do_not_fill_the_key_file(hall):
    keys = hall.dir / 'klyuchi-ustroystv.json'
    for i in range(40):
        fake = Device('fake%d' % i)
        hall.get('/api/changes?since=-1', device=fake)
        hall.get('/api/ping', device=fake)
    real = Device('tablet')
    assert hall.set('devices', 'tablet', {'beat': 1}, device=real).status == 200
    wait_for(lambda: keys.exists() and 'tablet' in json.loads(keys.read_text()), 10, 'the key file')
    assert list(json.loads(keys.read_text())) == ['tablet']
    # and the bound key holds: the same id with another key is no device
    hall.set('meta', 'settings', {'adminId': 'boss'})
    assert hall.set('devices', 'tablet', {'beat': 2}, device=Device('tablet', source=REMOTE)).status == 403
    assert hall.set('devices', 'tablet', {'beat': 2}, device=real).status == 200
