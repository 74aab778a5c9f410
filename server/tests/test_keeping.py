"""Nothing acknowledged is lost and nobody takes the hall: control across a
clear, writes while the disk refuses them, history files, safety copies,
limits on what one device may cost the server."""
import errno
import json
import os
import time

import pytest

from hallkit import Device, InProcess, prepare, wait_for

PIN = '1xk3vq'
SETTINGS = {'adminId': 'boss', 'name': 'Турнир', 'tatami': 2}
boss, thief = Device('boss'), Device('thief')


def _hall_with_thief(hall):
    """A main computer with a PIN and a phone it granted `full`."""
    assert hall.set('meta', 'settings', dict(SETTINGS, adminPin=PIN)).status == 200
    assert hall.set('grants', 'thief', {'role': 'full'}).status == 200
    assert hall.set('devices', 'thief', {'beat': 1}, device=thief).status == 200   # binds its key


def test_a_full_grant_cannot_make_itself_main_not_even_after_a_clear(start):
    hall = start()
    _hall_with_thief(hall)
    # A delete and a new main computer in one batch: the delete (a clear) passes, the takeover not.
    r = hall.setm([{'col': 'meta', 'id': 'settings', 'val': None},
                   {'col': 'meta', 'id': 'settings', 'val': dict(SETTINGS, adminId='thief', adminPin='new')}],
                  device=thief)
    assert r.json()['denied'] == ['meta/settings']
    assert 'settings' not in hall.full()['full']['meta']
    # After the clear, and after a restart, the recorded main computer still counts.
    wait_for(lambda: hall.data_file.exists() and 'settings' not in
             json.loads(hall.data_file.read_text(encoding='utf-8')).get('meta', {}), what='the clear to be saved')
    hall.kill()
    hall = start(folder=hall.dir)
    for val in (dict(SETTINGS, adminId='thief'), {'name': 'x'}):
        assert hall.set('meta', 'settings', val, device=thief).status == 403
    assert hall.set('grants', 'thief2', {'role': 'full'}, device=thief).status == 403
    assert hall.set('grants', 'thief', {'role': 'full', 'revoked': True}, device=boss).status == 200
    # The main computer's next tournament is its own, and its PIN still hands the role over.
    assert hall.set('meta', 'settings', dict(SETTINGS, name='Второй'), device=boss).status == 200
    assert hall.full()['full']['meta']['settings']['adminPin'] is True
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('new-main')).status == 200
    assert hall.full()['full']['meta']['settings']['adminId'] == 'new-main'


@pytest.fixture
def by_hand(tmp_path, monkeypatch):
    """A server in this process whose saver the test turns itself; its writes are answered unsaved."""
    ip = InProcess(tmp_path / 'hall', saver=False)
    monkeypatch.setattr(ip.srv, 'SAVE_WAIT', 0)
    yield ip
    ip.stop()


def _failing_disk(monkeypatch, srv):
    """Makes every file write of the server fail with the errno in `state['errno']` (0: works)."""
    state = {'errno': 0}
    real = srv.write_atomic

    def write(path, body, mode=None):
        if state['errno']:
            raise OSError(state['errno'], os.strerror(state['errno']), path)
        return real(path, body, mode)
    monkeypatch.setattr(srv, 'write_atomic', write)
    return state


def test_writes_go_on_while_the_disk_refuses_and_are_saved_when_it_takes_them(by_hand, monkeypatch):
    inproc = by_hand
    srv, hall = inproc.srv, inproc.hall
    srv.KEYS.load(str(hall.dir / srv.KEY_FILE_NAME))
    disk = _failing_disk(monkeypatch, srv)
    saver = srv.Saver()
    hall.set('cats', 'c0', {'n': 0})
    saver.save_once()
    since = hall.rev()
    for code, reason in ((errno.ENOSPC, 'nospace'), (errno.EROFS, 'readonly'), (errno.EIO, 'other')):
        disk['errno'] = code
        phone = Device('phone-' + reason)
        assert hall.set('devices', phone.id, {'beat': 1}, device=phone).status == 200   # a new key binding
        saver.save_once()
        assert hall.get('/api/ping').json()['saveError'] == {'reason': reason}
        a = hall.changes(since)
        assert a['saveError'] == {'reason': reason} and a['ch'][-1]['id'] == phone.id
        assert hall.full()['saveError'] == {'reason': reason}
        since = a['rev']
        saver.save_once()                       # a second failing turn changes nothing
    # A poll parked while all is lost hears the recovery at once, not at its time limit.
    got = {}
    import threading
    t = threading.Thread(target=lambda: got.update(a=hall.changes(since)))
    t.start()
    time.sleep(0.3)
    disk['errno'] = 0
    saver.save_once()
    t.join(10)
    assert 'saveError' not in got['a'] and 'saveError' not in hall.get('/api/ping').json()
    saved = json.loads(hall.data_file.read_text(encoding='utf-8'))
    assert set(saved['devices']) == {'phone-nospace', 'phone-readonly', 'phone-other'}
    keys = json.loads((hall.dir / srv.KEY_FILE_NAME).read_text(encoding='utf-8'))
    assert {'phone-nospace', 'phone-readonly', 'phone-other'} <= set(keys)


def _record(did, name='Кубок'):
    return {'id': did, 'name': name, 'date': '2026-03-01',
            'data': {'settings': {'name': name}, 'athletes': {}, 'cats': {}}}


def test_a_history_file_that_cannot_be_written_is_reported_and_retried(by_hand, monkeypatch):
    inproc = by_hand
    srv, hall = inproc.srv, inproc.hall
    disk = _failing_disk(monkeypatch, srv)
    disk['errno'] = errno.ENOSPC
    r = hall.set('archive', 'a1', _record('a1'))
    assert r.status == 200
    assert r.json()['unsaved'] == ['archive/a1'] and r.json()['saveError'] == {'reason': 'nospace'}
    assert hall.get('/api/ping').json()['saveError'] == {'reason': 'nospace'}
    disk['errno'] = 0
    srv.Saver().save_once()                     # the data file's save takes the history file along
    assert list((hall.dir / 'arhiv' / 'sorevnovaniya').glob('*_a1.json'))
    assert 'saveError' not in hall.get('/api/ping').json()


@pytest.mark.parametrize('did', ['a1', 'x:' + 'я' * 190])   # the second is too long for a plain file name
def test_history_kept_only_in_the_data_file_is_written_out_at_start(start, tmp_path, did):
    folder = prepare(tmp_path / 'hall')
    (folder / 'arhiv' / 'sorevnovaniya').mkdir(parents=True)
    (folder / 'turnir-data.json').write_text(json.dumps({'archive': {did: _record(did)}}), encoding='utf-8')
    hall = start(folder=folder)
    assert list(hall.full()['full']['archive']) == [did]
    files = list((folder / 'arhiv' / 'sorevnovaniya').glob('*.json'))
    assert len(files) == 1 and len(files[0].name.encode()) <= 255
    hall.kill()
    (folder / 'turnir-data.json').write_text('{}', encoding='utf-8')   # the folder alone brings it back
    assert list(start(folder=folder).full()['full']['archive']) == [did]


def test_deleting_a_history_entry_removes_every_file_that_claims_it(start, tmp_path):
    folder = prepare(tmp_path / 'hall')
    hall = start(folder=folder)
    assert hall.set('archive', 'a1', _record('a1')).status == 200
    content = dict(_record('a1')['data'], _archive={'id': 'a1', 'name': 'Подброшенный'})
    (folder / 'arhiv' / 'sorevnovaniya' / 'zz_other_name.json').write_text(json.dumps(content), encoding='utf-8')
    other = dict(_record('b2')['data'], _archive={'id': 'b2'})
    (folder / 'arhiv' / 'sorevnovaniya' / 'zz_keep_b2.json').write_text(json.dumps(other), encoding='utf-8')
    assert hall.set('archive', 'a1', None).status == 200
    hall.kill()
    assert list(start(folder=folder).full()['full']['archive']) == ['b2']


@pytest.mark.parametrize('name, want', [
    ('😀' * 120 + '.mp4', None),                # cut by bytes: 4 bytes each
    ('CON.mp4', '_CON.mp4'),
    ('nul.webm', '_nul.webm'),
    ('Иванов - Петров.mp4', 'Иванов_-_Петров.mp4'),
])
def test_video_names_fit_the_file_system_and_windows(hall, name, want):
    from urllib.parse import quote
    r = hall.post('/api/video?name=' + quote(name), b'\x1a\x45\xdf\xa3', source='127.0.0.1')
    assert r.status == 200, r
    stored = os.path.basename(r.json()['file'])
    assert len(stored.encode()) <= 255 and (hall.dir / r.json()['file']).stat().st_size == 4
    if want:
        assert stored == want
    else:
        assert stored.startswith('😀') and stored.endswith('.mp4')


def test_safety_copies_rotate_under_arhiv(by_hand, monkeypatch):
    inproc = by_hand
    srv, hall = inproc.srv, inproc.hall
    monkeypatch.setattr(srv, 'COPY_KEEP', 3)
    monkeypatch.setattr(srv, 'COPY_EVERY', 0)
    clock = iter(range(1000))
    monkeypatch.setattr(srv.time, 'strftime', lambda fmt, *a: '2026-01-01_00-00-%03d' % next(clock))
    saver = srv.Saver()
    for i in range(5):
        hall.set('cats', 'c%d' % i, {'n': i})
        saver.save_once()
    saver.save_once()                           # nothing changed: no copy
    copies = sorted((hall.dir / 'arhiv' / srv.COPIES_NAME).iterdir())
    assert [p.name for p in copies] == ['turnir-data_2026-01-01_00-00-%03d.json' % i for i in (2, 3, 4)]
    assert copies[-1].read_bytes() == hall.data_file.read_bytes()
    # While the data changes copies come only every COPY_EVERY.
    monkeypatch.setattr(srv, 'COPY_EVERY', 600)
    hall.set('cats', 'c9', {'n': 9})
    saver.save_once()
    assert len(list((hall.dir / 'arhiv' / srv.COPIES_NAME).iterdir())) == 3
    assert 'c9' not in json.loads(copies[-1].read_text(encoding='utf-8'))['cats']
    # Once the time has come the last saved state is copied, also with no newer change.
    saver.copy_at -= 600
    saver.save_once()
    newest = sorted((hall.dir / 'arhiv' / srv.COPIES_NAME).iterdir())[-1]
    assert 'c9' in json.loads(newest.read_text(encoding='utf-8'))['cats']


def test_a_device_without_write_rights_cannot_send_a_large_body(remote_hall):
    hall = remote_hall
    hall.set('meta', 'settings', SETTINGS, source='127.0.0.1')
    assert hall.set('grants', 'ref', {'role': 'tatami-1'}, device=boss).status == 200
    ref, nobody = Device('ref'), Device('nobody')
    big = {'col': 'cats', 'id': 'c1', 'val': {'pad': 'x' * 100000}}
    assert hall.post('/api/set', big, device=nobody).status == 413
    assert hall.post('/api/set', big, device=ref).status == 200
    # Refused unread: the answer comes although most of the body is never sent.
    head = ('POST /api/set HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Device: nobody\r\nX-Device-Key: %s\r\n'
            'Content-Length: 16000000\r\n\r\n' % nobody.key)
    assert hall.raw(head.encode(), source='127.0.0.2').status == 413


def test_a_write_causes_few_pin_hashes_and_only_accepted_writes_bind_keys(inproc, monkeypatch):
    srv, hall = inproc.srv, inproc.hall
    hashed = []
    real = srv.slow_hash
    monkeypatch.setattr(srv, 'slow_hash', lambda *a: hashed.append(1) or real(*a))
    items = [{'col': 'meta', 'id': 'settings', 'val': dict(SETTINGS, adminPin='p%d' % i)} for i in range(40)]
    r = hall.setm(items, source='127.0.0.1')
    assert len(hashed) == srv.PIN_HASHES and len(r.json()['denied']) == 40 - srv.PIN_HASHES
    # A refused or unknown request binds nothing; an accepted one does, within the per-minute cap.
    stranger = Device('stranger')
    assert hall.post('/api/nothing', {}, device=stranger).status == 404
    assert hall.set('grants', 'stranger', {'role': 'full'}, device=stranger).status == 403
    assert 'stranger' not in srv.KEYS.keys
    for i in range(srv.NEW_KEYS_PER_MIN + 3):
        d = Device('ph%d' % i)
        hall.set('devices', d.id, {'beat': 1}, device=d)
    assert len([k for k in srv.KEYS.keys if k.startswith('ph')]) == srv.NEW_KEYS_PER_MIN


def test_idle_connections_are_capped_per_address_and_dropped_when_silent(start):
    import socket
    hall = start(env={'HALL_REMOTE_ONLY': '1', 'HALL_CONN_PER_ADDR': '5', 'HALL_HEADER_TIMEOUT': '3'})
    idle = [socket.create_connection(('127.0.0.1', hall.port), source_address=('127.0.0.9', 0)) for _ in range(8)]
    try:
        # The address's first five hold their places; the rest are closed at once.
        import select
        closed, until = set(), time.monotonic() + 1.5     # well within the 3 s header time
        while len(closed) < 3 and time.monotonic() < until:
            readable, _, _ = select.select([s for s in idle if s not in closed], [], [], 0.1)
            closed.update(s for s in readable if s.recv(1) == b'')
        assert len(closed) == 3
        time.sleep(0.5)
        assert not select.select([s for s in idle if s not in closed], [], [], 0)[0]
        # Another device is served meanwhile.
        assert hall.get('/api/ping', source='127.0.0.10').status == 200
        # Silent connections are closed once the header time runs out.
        for s in idle:
            s.settimeout(5)
            assert s.recv(1) == b''
        assert hall.get('/api/ping', source='127.0.0.9').status == 200
    finally:
        for s in idle:
            s.close()
