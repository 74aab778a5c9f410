"""Devices that come back after a break: the run id that tells them whether
their revision still holds, and compressed answers for the large ones."""
import gzip
import threading

from hallkit import launch, prepare, wait_for

GZ = {'Accept-Encoding': 'gzip, deflate, br'}


def _athletes(hall, n, start=0):
    hall.setm([{'col': 'athletes', 'id': 'a%d' % i, 'val': {'id': 'a%d' % i, 'name': 'Спортсмен %d' % i, 'kg': 60 + i % 40}}
               for i in range(start, start + n)])


def test_the_run_id_is_the_same_in_ping_and_changes_and_new_after_a_restart(tmp_path):
    folder = prepare(tmp_path / 'hall')
    hall = launch(folder)
    try:
        run = hall.get('/api/ping').json()['run']
        _athletes(hall, 3)
        assert hall.changes_run(-1)['run'] == run and hall.changes_run(1)['run'] == run
        # a break without a restart: the revision still holds, only the missed changes come
        _athletes(hall, 2, start=3)
        missed = hall.changes_run(1)
        assert missed['run'] == run and 'full' not in missed
        assert [c['id'] for c in missed['ch']] == ['a1', 'a2', 'a3', 'a4']
        wait_for(lambda: hall.data_file.exists() and 'a4' in hall.data_file.read_text('utf-8'), 10, 'the save')
    finally:
        hall.kill()
    hall = launch(folder)
    try:
        again = hall.get('/api/ping').json()['run']
        assert again != run, 'a restarted server names a new run'
        # the new run counts from 0: a device must take the full state, which holds everything
        hall.set('cats', 'c1', {})
        full = hall.changes_run(-1)
        assert full['run'] == again and full['rev'] == 1
        assert sorted(full['full']['athletes']) == ['a0', 'a1', 'a2', 'a3', 'a4']
    finally:
        hall.kill()


def test_every_answered_write_outlives_a_power_cut_right_after_its_answer(tmp_path):
    """A write is answered only once the data file holds it, so killing the
    server the moment the answer arrives loses nothing: single writes in a
    row, and a burst from many devices at once (saved together)."""
    folder = prepare(tmp_path / 'hall')
    told = {}
    for cut in range(3):
        hall = launch(folder)
        try:
            for i in range(4):
                did = 'c%d-%d' % (cut, i)
                assert hall.set('cats', did, {'n': i}).status == 200
                told[did] = {'n': i}
            answers = []

            def one(did):
                answers.append((did, hall.setm([{'col': 'cats', 'id': did, 'val': {'n': 9}}]).status))
            burst = [threading.Thread(target=one, args=('b%d-%d' % (cut, i),)) for i in range(12)]
            for t in burst:
                t.start()
            for t in burst:
                t.join()
            told.update((did, {'n': 9}) for did, status in answers if status == 200)
        finally:
            hall.kill()                         # at once: no time for a save that was not waited for
        hall = launch(folder)
        try:
            kept = hall.full()['full']['cats']
            assert {d: kept.get(d) for d in told} == told
        finally:
            hall.kill()


def test_large_answers_go_compressed_to_clients_that_accept_it(hall):
    _athletes(hall, 200)
    plain = hall.get('/api/changes?since=-1')
    packed = hall.get('/api/changes?since=-1', headers=GZ)
    assert 'Content-Encoding' not in plain.headers
    assert packed.headers['Content-Encoding'] == 'gzip' and packed.headers['Vary'] == 'Accept-Encoding'
    assert gzip.decompress(packed.body) == plain.body
    assert len(packed.body) * 4 < len(plain.body)
    # a list of changes as large is compressed as well
    ch = hall.get('/api/changes?since=1', headers=GZ)
    assert ch.headers['Content-Encoding'] == 'gzip'
    assert len(hall.changes(1)['ch']) == 199
    # small answers and the wake-ups stay as they are; q=0 refuses gzip
    hall.set('cats', 'c', {})
    for path, headers in (('/api/changes?since=200', GZ), ('/api/ping', GZ),
                          ('/api/changes?since=-1', {'Accept-Encoding': 'gzip;q=0'}),
                          ('/api/changes?since=-1', {'Accept-Encoding': 'identity'})):
        r = hall.get(path, headers=headers)
        assert r.status == 200 and 'Content-Encoding' not in r.headers, (path, headers)


def test_the_page_goes_compressed_and_a_replaced_file_is_compressed_anew(hall):
    page = ('<!doctype html><p>' + 'страница ' * 2000 + '</p>').encode('utf-8')
    (hall.dir / 'index.html').write_bytes(page)
    r = hall.get('/', headers=GZ)
    assert r.headers['Content-Encoding'] == 'gzip' and gzip.decompress(r.body) == page
    assert r.headers['Content-Type'] == 'text/html; charset=utf-8'
    assert hall.get('/').body == page
    page2 = page.replace(b'<p>', b'<p>2')
    (hall.dir / 'index.html').write_bytes(page2)
    assert gzip.decompress(hall.get('/index.html', headers=GZ).body) == page2


def test_a_full_state_is_compressed_once_per_revision_for_every_device(inproc, monkeypatch):
    srv, hall = inproc.srv, inproc.hall
    _athletes(hall, 300)
    made = []
    real = srv.gzip_bytes

    def counted(body):
        made.append(len(body))
        return real(body)
    monkeypatch.setattr(srv, 'gzip_bytes', counted)
    bodies, go = [], threading.Event()

    def device():
        go.wait()
        bodies.append(hall.get('/api/changes?since=-1', headers=GZ).body)
    threads = [threading.Thread(target=device) for _ in range(12)]
    for t in threads:
        t.start()
    go.set()
    for t in threads:
        t.join(30)
    assert len(bodies) == 12 and len(set(bodies)) == 1
    assert len(made) == 1, 'twelve devices, one compression'
    hall.set('cats', 'c', {})
    hall.get('/api/changes?since=-1', headers=GZ)
    assert len(made) == 2, 'a new revision is compressed anew'


def test_the_page_is_compressed_once_per_change_of_the_file(inproc, monkeypatch):
    srv, hall = inproc.srv, inproc.hall
    page = ('<!doctype html><p>' + 'страница ' * 2000).encode('utf-8')
    (hall.dir / 'index.html').write_bytes(page)
    made = []
    real = srv.gzip_bytes
    monkeypatch.setattr(srv, 'gzip_bytes', lambda body: made.append(1) or real(body))
    for _ in range(5):
        assert gzip.decompress(hall.get('/', headers=GZ).body) == page
    assert len(made) == 1
    (hall.dir / 'index.html').write_bytes(page + b'!')
    for _ in range(3):
        assert gzip.decompress(hall.get('/', headers=GZ).body) == page + b'!'
    assert len(made) == 2
