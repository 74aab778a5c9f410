"""The wire of the shared store: ping, page, long poll, writes and their errors."""
import base64
import gzip
import json

import pytest

from hallkit import REMOTE, load_server, wait_for


def test_ping_answers_port_addresses_and_whether_the_caller_is_this_computer(hall):
    local = hall.get('/api/ping')
    assert local.status == 200
    assert local.headers['Content-Type'] == 'application/json; charset=utf-8'
    assert local.headers['Cache-Control'] == 'no-store'
    p = local.json()
    assert p['ok'] is True and p['port'] == hall.port and p['local'] is True
    assert all(not a.startswith('127.') for a in p['addrs'])
    assert hall.get('/api/ping?x=1', source=REMOTE).json()['local'] is False


def test_page_is_read_anew_at_every_request(hall):
    for path in ('/', '/index.html'):
        r = hall.get(path)
        assert r.status == 200 and r.headers['Content-Type'] == 'text/html; charset=utf-8'
        assert 'страница' in r.body.decode('utf-8')
    (hall.dir / 'index.html').write_text('<p>новая</p>', encoding='utf-8')
    assert hall.get('/').body.decode('utf-8') == '<p>новая</p>'


def test_page_goes_without_the_kits_packed_files_which_come_on_request(hall):
    kit = {'dir': 'kit-</script>', 'port': 8081, 'packed': 'H4sI' + 'A' * 5000}
    block = json.dumps(kit).replace('</', '<\\/')
    page = '<p>страница</p><script type="application/json" id="hallfiles">%s</script><script data-own>1</script>' % block
    (hall.dir / 'index.html').write_text(page, encoding='utf-8')
    sent = hall.get('/').body.decode('utf-8')
    head, rest = sent.split('id="hallfiles">')
    stub, tail = rest.split('</script>', 1)
    assert head.endswith('<p>страница</p><script type="application/json" ') and tail == '<script data-own>1</script>'
    assert json.loads(stub) == {'dir': 'kit-</script>', 'port': 8081, 'src': '/hallfiles.json'}
    r = hall.get('/hallfiles.json')
    assert r.status == 200 and r.headers['Content-Type'] == 'application/json; charset=utf-8'
    assert r.body.decode('utf-8') == block
    # a page without a packed block goes as it is, and has no kit to fetch
    (hall.dir / 'index.html').write_text('<p>новая</p>', encoding='utf-8')
    assert hall.get('/').body.decode('utf-8') == '<p>новая</p>'
    assert hall.get('/hallfiles.json').status == 404


def test_page_goes_without_the_parts_it_loads_on_first_use_which_come_on_request(hall):
    later = 'export const m="</script> и ещё";' * 200
    packed = base64.b64encode(gzip.compress(later.encode('utf-8'))).decode()
    page = ('<script type="text/x-part" data-name="c">shared</script>\n'
            '<script type="text/x-part" data-name="app" data-deps="c">start</script>\n'
            '<script type="text/x-part" data-name="later" data-deps="c" data-lazy data-packed>%s</script>\n'
            '<script type="text/x-part" data-name="plain" data-lazy>rest</script>\n<script data-own>1</script>' % packed)
    (hall.dir / 'index.html').write_text(page, encoding='utf-8')
    sent = hall.get('/', source=REMOTE).body.decode('utf-8')
    assert sent == ('<script type="text/x-part" data-name="c">shared</script>\n'
                    '<script type="text/x-part" data-name="app" data-deps="c">start</script>\n'
                    '<script type="text/x-part" data-name="later" data-deps="c" data-lazy data-src="/pageparts.json"></script>\n'
                    '<script type="text/x-part" data-name="plain" data-lazy data-src="/pageparts.json"></script>\n<script data-own>1</script>')
    r = hall.get('/pageparts.json', source=REMOTE)
    assert r.status == 200 and r.headers['Content-Type'] == 'application/json; charset=utf-8'
    assert r.json() == {'later': later, 'plain': 'rest'}
    # a damaged packed part: the page goes whole (it carries every part), nothing to fetch
    (hall.dir / 'index.html').write_text(page.replace(packed, 'H4sI!!'), encoding='utf-8')
    assert hall.get('/').body.decode('utf-8') == page.replace(packed, 'H4sI!!')
    assert hall.get('/pageparts.json').status == 404


@pytest.mark.parametrize('method,path,status', [
    ('GET', '/nothing', 404),
    ('GET', '/api/set', 404),
    ('POST', '/api/ping', 404),
    ('POST', '/api/set?x=1', 404),          # POST routes compare the whole target
    ('POST', '/api/setm/', 404),
    ('PUT', '/api/set', 501),
])
def test_unknown_routes(hall, method, path, status):
    r = hall.request(method, path, body=b'{}')
    assert r.status == status
    if status == 404:
        assert r.body == b'{}'


def _seed(hall, n):
    r = hall.setm([{'col': 'athletes', 'id': 'a%d' % i, 'val': {'n': i}} for i in range(1, n + 1)])
    assert r.status == 200
    return r.json()['rev']


@pytest.mark.parametrize('since,expect', [
    ('', 'full'),            # missing counts as 0
    ('-1', 'full'),          # a client's first call
    ('abc', 'full'),
    ('0', 'full'),
    ('1', [2, 3]),           # behind: the entries after its own revision
    ('2', [3]),
    ('99', 'full'),          # ahead: it counted revisions of an earlier run
])
def test_since(start, since, expect):
    # Answered at once, not after the wait: a poll held for the 60 s wait
    # would run into the client's 20 s time-out.
    hall = start(env={'HALL_WAIT': '60'})
    assert _seed(hall, 3) == 3
    q = '/api/changes' if since == '' else '/api/changes?since=' + since
    r = hall.get(q, timeout=20)
    assert r.status == 200
    a = r.json()
    assert a['rev'] == 3
    if expect == 'full':
        assert 'ch' not in a
        assert sorted(a['full']) == sorted(['meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive'])
        assert a['full']['athletes']['a3'] == {'n': 3}
    else:
        assert 'full' not in a
        assert [c['val']['n'] for c in a['ch']] == expect
        assert all(c['col'] == 'athletes' for c in a['ch'])


def test_caught_up_poll_ends_after_the_wait_with_nothing(start):
    hall = start(env={'HALL_WAIT': '0.5'})
    _seed(hall, 2)
    assert hall.changes(2) == {'rev': 2, 'ch': []}


def test_full_snapshot_only_when_more_than_log_keep_behind(hall):
    for k in range(3):
        r = hall.setm([{'col': 'cats', 'id': 'c%d' % i, 'val': {'k': k, 'i': i}} for i in range(2000)])
        assert r.status == 200
    assert hall.rev() == 6000
    kept = hall.changes(1000)              # the log keeps revisions 1001..6000
    assert len(kept['ch']) == 5000 and kept['ch'][0]['val'] == {'k': 0, 'i': 1000}
    assert 'full' in hall.changes(999)


def test_batch_of_2000_accepted_2001_refused_whole(hall):
    items = [{'col': 'athletes', 'id': 'x%d' % i, 'val': {}} for i in range(2001)]
    assert hall.setm(items).status == 400
    assert hall.rev() == 0
    r = hall.setm(items[:2000])
    assert r.status == 200 and r.json() == {'ok': True, 'rev': 2000, 'run': hall.changes_run(0)['run'], 'denied': []}


BAD = [
    # name, path, body, Content-Length, status, error
    ('no Content-Length', '/api/set', b'', None, 413, 'size'),
    ('Content-Length 0', '/api/set', b'', 0, 413, 'size'),
    ('one byte over the limit', '/api/setm', b'', 16777217, 413, 'size'),
    ('bad UTF-8', '/api/set', b'{"col":"meta","id":"\xff\xfe","val":{}}', 'auto', 400, 'bad request'),
    ('bad JSON', '/api/set', b'{"col":', 'auto', 400, 'bad request'),
    ('NaN is not JSON', '/api/set', b'{"col":"meta","id":"x","val":{"a":NaN}}', 'auto', 400, 'bad request'),
    ('1e999 is no number', '/api/set', b'{"col":"meta","id":"x","val":{"a":[1e999]}}', 'auto', 400, 'bad request'),
    ('set: not an object', '/api/set', b'[1]', 'auto', 400, 'bad request'),
    ('setm: not an object', '/api/setm', b'[]', 'auto', 400, 'bad request'),
    ('setm: items not a list', '/api/setm', b'{"items":{}}', 'auto', 400, 'bad request'),
    ('setm: no items', '/api/setm', b'{"items":[]}', 'auto', 400, 'bad request'),
    ('setm: an item not an object', '/api/setm', b'{"items":[1]}', 'auto', 400, 'bad request'),
    ('unknown collection', '/api/set', b'{"col":"users","id":"x","val":{}}', 'auto', 400, 'bad request'),
    ('missing col', '/api/set', b'{"id":"x","val":{}}', 'auto', 400, 'bad request'),
    ('missing id', '/api/set', b'{"col":"cats","val":{}}', 'auto', 400, 'bad request'),
    ('bad id', '/api/set', b'{"col":"cats","id":"a b","val":{}}', 'auto', 400, 'bad request'),
    ('id with a line end', '/api/set', b'{"col":"cats","id":"ab\\n","val":{}}', 'auto', 400, 'bad request'),
    ('201-character id', '/api/set', ('{"col":"cats","id":"%s","val":{}}' % ('x' * 201)).encode(), 'auto', 400,
     'bad request'),
    ('val a list', '/api/set', b'{"col":"cats","id":"x","val":[]}', 'auto', 400, 'bad request'),
    ('val a number', '/api/set', b'{"col":"cats","id":"x","val":5}', 'auto', 400, 'bad request'),
    ('one bad item spoils the batch', '/api/setm',
     b'{"items":[{"col":"cats","id":"ok","val":{}},{"col":"cats","id":"x","val":[1]}]}', 'auto', 400, 'bad request'),
    ('body shorter than announced', '/api/set', b'{"col":"cats"', 40, 400, 'bad request'),
]


@pytest.mark.parametrize('name,path,body,length,status,error', BAD, ids=[b[0] for b in BAD])
def test_bad_write_requests_change_nothing(hall, name, path, body, length, status, error):
    r = hall.post_raw(path, body, length)
    assert (r.status, r.json()) == (status, {'error': error})
    assert hall.rev() == 0


def test_a_413_closes_only_its_own_connection(hall):
    import http.client
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=10)

    def ask(body, length=None):
        c.putrequest('POST', '/api/set')
        c.putheader('Content-Length', str(len(body) if length is None else length))
        c.endheaders(body)
        r = c.getresponse()
        return r.status, r.getheader('Connection'), r.read()
    item = b'{"col":"cats","id":"a","val":{}}'
    assert ask(item)[0] == 200
    sock = c.sock
    assert ask(b'[1,2]')[0] == 400
    assert ask(item)[0] == 200 and c.sock is sock        # still the same connection
    assert ask(b'x' * 1000, 99999999) == (413, 'close', b'{"error":"size"}')
    assert c.sock is None                                # closed after the reply
    c.close()
    assert hall.set('cats', 'b', {}).status == 200       # other connections work on
    assert hall.rev() == 3


def test_deleting_a_missing_document_counts_and_is_sent_as_deletion(hall):
    _seed(hall, 1)
    assert hall.set('cats', 'nobody', None).json() == {'ok': True, 'rev': 2, 'run': hall.changes_run(0)['run'], 'denied': []}
    assert hall.changes(1)['ch'] == [{'col': 'cats', 'id': 'nobody', 'val': None}]
    hall.post('/api/set', {'col': 'cats', 'id': 'gone'})          # an absent val deletes too
    assert hall.changes(2)['ch'] == [{'col': 'cats', 'id': 'gone', 'val': None}]


def test_data_file_keeps_text_as_written_and_survives_restart(start, tmp_path):
    hall = start()
    val = {'name': 'Первенство «Ливарты»', 'emoji': '🥋', 'n': 1.5, 'ok': True}
    cut = {'note': 'обрезано \ud83e'}               # a lone surrogate, as a browser may send
    assert hall.set('meta', 'settings', val).status == 200
    assert hall.set('cats', 'c1', cut).status == 200
    got = hall.full()['full']
    assert got['meta']['settings'] == val and got['cats']['c1'] == cut
    wait_for(lambda: hall.data_file.exists() and 'Ливарты' in hall.data_file.read_text('utf-8'), 10, 'the save')
    text = hall.data_file.read_bytes().decode('utf-8')
    assert 'Первенство «Ливарты»' in text and '🥋' in text          # non-ASCII not escaped
    hall.kill()
    again = start(folder=hall.dir)
    a = again.changes(5)                                   # a client from the earlier run: full snapshot
    assert a['rev'] == 0 and a['full']['meta']['settings'] == val and a['full']['cats']['c1'] == cut


def test_console_texts_and_a_port_given_on_the_command_line(hall):
    out = hall.output()
    assert out.startswith('Ливарта соревнований по самбо: сервер зала запущен. Не закрывайте это окно.\n\n')
    assert 'На этом компьютере откройте в браузере:  http://localhost:%d\n' % hall.port in out
    assert 'Данные турнира сохраняются в файл turnir-data.json рядом с программой.' in out
    assert 'видео схваток — в arhiv/video (хранится 7 дней).' in out
    assert out.rstrip().endswith('Чтобы остановить сервер, закройте окно или нажмите Ctrl+C.')


def test_data_file_argument(start, tmp_path):
    elsewhere = tmp_path / 'other' / 'data.json'
    elsewhere.parent.mkdir()
    elsewhere.write_text(json.dumps({'cats': {'c1': {'x': 1}}}), encoding='utf-8')
    hall = start(args=[str(elsewhere)])
    assert hall.full()['full']['cats'] == {'c1': {'x': 1}}
    assert 'в файл data.json рядом' in hall.output()
    hall.set('cats', 'c2', {'x': 2})
    wait_for(lambda: '"c2"' in elsewhere.read_text('utf-8'), 10, 'the save')


def test_addresses_rank_virtual_adapters_last_and_drop_loopback(monkeypatch):
    srv = load_server()

    class FakeUDP:
        def __init__(self, *a):
            pass

        def connect(self, addr):
            pass

        def getsockname(self):
            return ('192.168.1.20', 5000)

        def close(self):
            pass
    found = ['192.168.56.1', '127.0.1.1', '10.0.0.7', '169.254.3.3', '172.17.0.1', '192.168.1.20', '10.0.0.7']
    monkeypatch.setattr(srv.socket, 'socket', FakeUDP)
    monkeypatch.setattr(srv.socket, 'getaddrinfo', lambda *a: [(2, 1, 6, '', (x, 0)) for x in found])
    assert srv.addresses() == ['192.168.1.20', '10.0.0.7', '169.254.3.3', '172.17.0.1', '192.168.56.1']


def test_a_write_request_overtaken_by_the_same_pages_later_one_is_refused(hall):
    # A page that gave up waiting sends its values again with a higher number;
    # the request it gave up on, arriving after that, must not overwrite them.
    item = lambda v: [{'col': 'cats', 'id': 'c1', 'val': {'v': v}}]
    ordered = lambda page, n, v: hall.post('/api/setm', {'order': {'page': page, 'n': n}, 'items': item(v)})
    assert ordered('p1', 2, 'newer').status == 200
    r = ordered('p1', 1, 'older')
    assert r.status == 409 and r.json() == {'error': 'overtaken'}
    assert ordered('p1', 2, 'again').status == 409
    assert hall.changes(0)['full']['cats']['c1'] == {'v': 'newer'}
    # another page counts on its own; a request without a number is an older page's
    assert ordered('p2', 1, 'p2').status == 200
    assert hall.setm(item('plain')).status == 200
    assert ordered('p1', 3, 'p1 later').status == 200
    assert hall.changes(0)['full']['cats']['c1'] == {'v': 'p1 later'}
    for bad in ({'page': 'a/b', 'n': 1}, {'page': 'p', 'n': -1}, {'page': 'p', 'n': 1.5}, {'page': 'p', 'n': True}):
        assert hall.post('/api/setm', {'order': bad, 'items': item('x')}).status == 400, bad
