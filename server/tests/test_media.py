"""Advertising media (reklama) and match videos (arhiv/video)."""
import hashlib
import http.client
import os
import threading
import time
from pathlib import Path

import pytest

from hallkit import Device, wait_for

PICTURE = bytes(range(256)) * 40          # 10240 bytes


def media(hall):
    folder = hall.dir / 'reklama'
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def upload(hall, mid, ext, body=PICTURE, **kw):
    return hall.post('/api/media?id=%s&ext=%s' % (mid, ext), body, **kw)


def test_upload_replace_and_delete(hall):
    r = upload(hall, 'ad-1', 'png')
    assert (r.status, r.json()) == (200, {'ok': True, 'url': '/media/ad-1'})
    got = hall.get('/media/ad-1')
    assert got.status == 200 and got.body == PICTURE
    assert got.headers['Content-Type'] == 'image/png' and got.headers['Accept-Ranges'] == 'bytes'
    assert got.headers['Cache-Control'] == 'max-age=3600' and got.headers['Content-Length'] == str(len(PICTURE))
    assert (hall.dir / 'reklama' / 'ad-1.png').stat().st_mode & 0o777 == 0o644
    assert upload(hall, 'ad-1', '.MP4', b'video').status == 200          # another extension replaces it
    assert media(hall) == ['ad-1.mp4']
    got = hall.get('/media/ad-1')
    assert got.body == b'video' and got.headers['Content-Type'] == 'video/mp4'
    assert hall.post('/api/media?id=ad-1&delete=1').json() == {'ok': True}
    assert media(hall) == [] and hall.get('/media/ad-1').status == 404
    assert hall.post('/api/media?id=ad-1&delete=1').json() == {'ok': True}          # nothing to delete


@pytest.mark.parametrize('header,status,part', [
    (None, 200, (0, 10239)),
    ('bytes=0-', 206, (0, 10239)),
    ('bytes=-500', 206, (9740, 10239)),
    ('bytes=100-199', 206, (100, 199)),
    ('bytes=10000-99999', 206, (10000, 10239)),      # the end is capped at the file's
    ('bytes=-99999', 206, (0, 10239)),
    ('bytes=5-9,20-30', 206, (5, 9)),                # only the first range of a list
    ('bytes=10240-', 416, None),                     # starts beyond the end
    ('bytes=200-100', 416, None),
    ('bytes=-', 200, (0, 10239)),                    # no number: the whole file
    ('items=0-5', 200, (0, 10239)),
])
def test_ranges(hall, header, status, part):
    upload(hall, 'clip', 'mp4')
    r = hall.get('/media/clip', headers={'Range': header} if header else {})
    assert r.status == status
    if status == 416:
        assert r.headers['Content-Range'] == 'bytes */10240' and r.headers['Content-Length'] == '0'
        assert r.body == b'' and 'Content-Type' not in r.headers
        return
    start, end = part
    assert r.body == PICTURE[start:end + 1]
    assert r.headers['Content-Length'] == str(end - start + 1)
    if status == 206:
        assert r.headers['Content-Range'] == 'bytes %d-%d/10240' % (start, end)
    else:
        assert 'Content-Range' not in r.headers


@pytest.mark.parametrize('path', ['/media/nothing', '/media/../server.py', '/media/a.b', '/media/'])
def test_unknown_media(hall, path):
    upload(hall, 'a', 'png')
    r = hall.get(path)
    assert (r.status, r.body) == (404, b'{}')


GRANTS = {'sek': {'role': 'full'}, 'extra': {'role': 'info', 'extra': ['full']},
          'off': {'role': 'full', 'revoked': True}, 'mat': {'role': 'tatami-1'}}


@pytest.mark.parametrize('who,ok', [
    ('boss', True),             # the main computer
    ('sek', True),              # the secretary's full grant
    ('extra', False),           # full only among the extra roles
    ('off', False),             # revoked
    ('mat', False),
    (None, False),              # no device id
])
def test_who_may_change_media(hall, who, ok):
    hall.setm([{'col': 'meta', 'id': 'settings', 'val': {'adminId': 'boss'}}] +
              [{'col': 'grants', 'id': d, 'val': g} for d, g in GRANTS.items()])
    dev = Device(who) if who else Device(None, key='')
    r = upload(hall, 'm1', 'jpg', device=dev)
    assert (r.status, r.json()) == ((200, {'ok': True, 'url': '/media/m1'}) if ok else (403, {'error': 'media'}))
    upload(hall, 'm2', 'jpg')                                           # from this computer: always
    r = hall.post('/api/media?id=m2&delete=1', device=dev)
    assert r.status == (200 if ok else 403)
    assert ('m2.jpg' in media(hall)) != ok


def test_anyone_may_change_media_before_there_is_a_main_computer(hall):
    assert upload(hall, 'm1', 'gif', device=Device('somebody')).status == 200


@pytest.mark.parametrize('query,body,length,status,error', [
    ('id=bad id&ext=png', PICTURE, None, 403, 'media'),
    ('id=' + 'x' * 61 + '&ext=png', PICTURE, None, 403, 'media'),
    ('ext=png', PICTURE, None, 403, 'media'),
    ('id=a&ext=exe', PICTURE, None, 413, 'media'),
    ('id=a', PICTURE, None, 413, 'media'),
    ('id=a&ext=png', b'', 0, 413, 'media'),
    ('id=a&ext=png', b'', 524288001, 413, 'media'),
])
def test_refused_uploads_close_the_connection(hall, query, body, length, status, error):
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=10)
    c.putrequest('POST', '/api/media?' + query.replace(' ', '%20'))
    c.putheader('Content-Length', str(len(body) if length is None else length))
    c.endheaders(body)
    r = c.getresponse()
    assert (r.status, r.read(), r.getheader('Connection')) == (status, ('{"error":"%s"}' % error).encode(), 'close')
    c.close()
    assert media(hall) == []


def test_a_short_media_upload_leaves_nothing(hall):
    r = hall.post_raw('/api/media?id=a&ext=png', b'x' * 1000, 5000)
    assert (r.status, r.json()) == (400, {'error': 'short'})
    assert media(hall) == []                                   # no .part file either


def _rss_peak_kb(pid):
    for line in Path('/proc/%d/status' % pid).read_text().splitlines():
        if line.startswith('VmHWM:'):
            return int(line.split()[1])
    raise AssertionError('no VmHWM')


def test_a_300_mb_upload_keeps_the_server_small(hall):
    size = 300 * 1000 * 1000
    block = os.urandom(1 << 16)
    digest = hashlib.sha256()

    def body():
        left = size
        while left:
            piece = block[:min(len(block), left)]
            digest.update(piece)
            left -= len(piece)
            yield piece
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=120)
    c.request('POST', '/api/media?id=big&ext=mp4', body=body(), headers={'Content-Length': str(size)})
    r = c.getresponse()
    assert (r.status, r.read()) == (200, b'{"ok":true,"url":"/media/big"}')
    c.close()
    peak = _rss_peak_kb(hall.proc.pid)
    print("peak resident memory of the server: %d KiB" % peak)
    assert peak < 100 * 1024
    stored = hall.dir / 'reklama' / 'big.mp4'
    assert stored.stat().st_size == size
    h = hashlib.sha256()
    with open(stored, 'rb') as f:
        for chunk in iter(lambda: f.read(1 << 20), b''):
            h.update(chunk)
    assert h.digest() == digest.digest()
    # and back out again, in pieces
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=120)
    c.request('GET', '/media/big', headers={'Range': 'bytes=-1000'})
    r = c.getresponse()
    assert r.status == 206 and len(r.read()) == 1000
    c.close()


# ---------------------------------------------------------------- videos

def video(hall, name, body=b'frames', **kw):
    from urllib.parse import quote
    return hall.post('/api/video?name=' + quote(name), body, **kw)


def day_folder(hall):
    return hall.dir / 'arhiv' / 'video' / time.strftime('%Y-%m-%d')


def test_videos_are_kept_per_day_under_free_names(hall):
    got = [video(hall, n).json() for n in ('Ковёр 1 финал.mp4', 'Ковёр 1 финал.mp4', 'Ковёр 1 финал.MP4',
                                           'rec.webm', 'clip', 'a.b.mp4', '')]
    day = 'arhiv/video/' + time.strftime('%Y-%m-%d') + '/'
    assert [g['file'] for g in got] == [day + n for n in (
        'Ковёр_1_финал.mp4', 'Ковёр_1_финал_2.mp4', 'Ковёр_1_финал_3.mp4', 'rec.webm', 'clip.webm', 'a.b.mp4',
        'bez_nazvaniya.webm')]
    assert all(g['ok'] is True for g in got)
    assert (hall.dir / got[0]['file']).read_bytes() == b'frames'
    assert (hall.dir / got[0]['file']).stat().st_mode & 0o777 == 0o644


def test_parallel_uploads_of_one_name_never_share_a_file(hall):
    results = []

    def up(i):
        results.append(video(hall, 'same.mp4', b'video %d' % i).json()['file'])
    ts = [threading.Thread(target=up, args=(i,)) for i in range(12)]
    for t in ts:
        t.start()
    for t in ts:
        t.join(30)
    assert len(set(results)) == 12
    contents = {(hall.dir / f).read_bytes() for f in results}
    assert contents == {b'video %d' % i for i in range(12)}


@pytest.mark.parametrize('source,length,status', [
    ('127.0.0.2', 6, 403),            # another device keeps its videos itself
    (None, 0, 413),
    (None, None, 413),                # no Content-Length
    (None, 2147483649, 413),
])
def test_refused_videos(hall, source, length, status):
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=10,
                                   source_address=(source, 0) if source else None)
    c.putrequest('POST', '/api/video?name=x.mp4')
    if length is not None:
        c.putheader('Content-Length', str(length))
    c.endheaders(b'frames' if length == 6 else b'')
    r = c.getresponse()
    assert (r.status, r.read(), r.getheader('Connection')) == (status, b'{"error":"video"}', 'close')
    assert not day_folder(hall).exists() or list(day_folder(hall).iterdir()) == []


def test_a_short_video_leaves_no_file(hall):
    r = hall.post_raw('/api/video?name=x.mp4', b'x' * 100, 5000)
    assert (r.status, r.json()) == (400, {'error': 'short'})
    assert list(day_folder(hall).iterdir()) == []


def test_clean_up_of_old_videos_and_empty_day_folders(start, tmp_path):
    from hallkit import prepare
    folder = prepare(tmp_path / 'hall')
    root = folder / 'arhiv' / 'video'
    old, mixed, empty = root / '2026-01-01', root / '2026-01-02', root / '2026-01-03'
    for d in (old, mixed, empty):
        d.mkdir(parents=True)
    eight_days = time.time() - 8 * 86400
    for p in (old / 'a.mp4', old / '.up-x.part', mixed / 'old.webm', mixed / 'new.webm'):
        p.write_bytes(b'v')
    for p in (old / 'a.mp4', old / '.up-x.part', mixed / 'old.webm'):
        os.utime(p, (eight_days, eight_days))
    start(folder=folder)                                 # the first pass runs at start
    wait_for(lambda: not old.exists() and not empty.exists(), 10, 'the clean-up')
    assert sorted(p.name for p in mixed.iterdir()) == ['new.webm']


def _start_download(hall, mid, first=1 << 16):
    """A board that plays a file: the reply's head and first bytes read, the rest still to come."""
    c = http.client.HTTPConnection('127.0.0.1', hall.port, timeout=30)
    c.request('GET', '/media/' + mid)
    r = c.getresponse()
    return c, r, r.read(first)


def test_a_file_being_sent_can_be_replaced_and_deleted(hall):
    old, new = os.urandom(6 << 20), os.urandom(1000)      # larger than the socket buffers: the send waits
    assert upload(hall, 'ad', 'mp4', old).status == 200
    c, r, head = _start_download(hall, 'ad')
    assert upload(hall, 'ad', 'webm', new).status == 200
    assert media(hall) == ['ad.webm'], 'nothing of the old file is left in sight'
    assert hall.get('/media/ad').body == new
    assert head + r.read() == old, 'the board that was playing gets the old file whole'
    c.close()
    c, r, head = _start_download(hall, 'ad', 10)
    assert hall.post('/api/media?id=ad&delete=1').json() == {'ok': True}
    assert media(hall) == [] and hall.get('/media/ad').status == 404
    assert head + r.read() == new
    c.close()
    assert os.listdir(hall.dir / 'reklama') == [], 'no hidden leftovers either'
