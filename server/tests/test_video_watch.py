"""Watching match videos from another device: the list and the files, who may."""
import os
import time
from urllib.parse import quote

import pytest

from hallkit import Device

NOTE = ('&key=c1%2Fm3&cat=%D0%9C%D1%83%D0%B6%D1%87%D0%B8%D0%BD%D1%8B+100%2B&title=T&mat=1&dur=12400&start='
        + str(int(time.time() * 1000) - 60000))
BODY = bytes(range(256)) * 64                  # 16384 bytes


@pytest.fixture
def hall_v(hall):
    """A hall with a main computer, four kinds of devices and two recordings of today."""
    hall.setm([{'col': 'meta', 'id': 'settings', 'val': {'adminId': 'boss', 'name': 'Т'}},
               {'col': 'grants', 'id': 'jury', 'val': {'role': 'glavsud'}},
               {'col': 'grants', 'id': 'sec', 'val': {'role': 'vesy', 'extra': ['full']}},
               {'col': 'grants', 'id': 'tab', 'val': {'role': 'tablo-1'}},
               {'col': 'grants', 'id': 'gone', 'val': {'role': 'glavsud', 'revoked': True}}])
    devs = {d: Device(d) for d in ('boss', 'jury', 'sec', 'tab', 'gone', 'nobody')}
    for d in devs.values():                    # a write binds each id to its key
        assert hall.set('devices', d.id, {'beat': 1}, device=d).status == 200
    # Windows drops a name's trailing dots, so the stored name has one dot before the extension
    first = hall.post('/api/video?name=' + quote('Ковёр1_10-05_св._100_кг_Соколов_А.-Волков_М..webm') + NOTE, BODY).json()
    second = hall.post('/api/video?name=' + quote('Ковёр2_10-07__ruchnaya-zapis.mp4'), b'mp4').json()
    assert first['ok'] and second['ok']
    hall.devs = devs
    hall.day = time.strftime('%Y-%m-%d')
    return hall


def url(hall, name):
    return '/video/%s/%s' % (hall.day, quote(name))


@pytest.mark.parametrize('who,status', [
    ('boss', 200), ('jury', 200), ('sec', 200), (None, 200),      # None: the server's own computer
    ('tab', 403), ('gone', 403), ('nobody', 403),
])
def test_who_may_list_and_watch(hall_v, who, status):
    kw = {'device': hall_v.devs[who]} if who else {}
    got = hall_v.get('/api/videos', **kw)
    assert got.status == status
    f = hall_v.get(url(hall_v, 'Ковёр2_10-07__ruchnaya-zapis.mp4'), **kw)
    assert f.status == status
    if status == 200:
        assert f.body == b'mp4' and f.headers['Content-Type'] == 'video/mp4'


def test_the_list_newest_first_with_what_the_remote_knew(hall_v):
    got = hall_v.get('/api/videos', device=hall_v.devs['jury']).json()
    assert [i['path'] for i in got['items']] == [
        hall_v.day + '/Ковёр2_10-07__ruchnaya-zapis.mp4',
        hall_v.day + '/Ковёр1_10-05_св._100_кг_Соколов_А.-Волков_М.webm']
    manual, bout = got['items']
    assert (manual['mat'], manual['time'], manual['size']) == (2, '10:07', 3)
    assert 'dur' not in manual and 'key' not in manual
    assert (bout['mat'], bout['time'], bout['key'], bout['cat'], bout['dur'], bout['size']) == (
        1, '10:05', 'c1/m3', 'Мужчины 100+', 12400, len(BODY))
    assert isinstance(got['free'], int) and got['low'] == (got['free'] < 2 * 1024 ** 3)
    assert got['days'] == 7 and got['ticket']


def test_a_ticket_opens_the_files_for_a_player_that_sends_no_headers(hall_v):
    ticket = hall_v.get('/api/videos', device=hall_v.devs['jury']).json()['ticket']
    path = url(hall_v, 'Ковёр1_10-05_св._100_кг_Соколов_А.-Волков_М.webm')
    player = Device(None, '')                  # from another address, no id, no key: a <video> element
    got = hall_v.get(path + '?t=' + ticket, device=player, headers={'Range': 'bytes=100-299'})
    assert got.status == 206 and got.body == BODY[100:300]
    assert got.headers['Content-Range'] == 'bytes 100-299/%d' % len(BODY) and got.headers['Accept-Ranges'] == 'bytes'
    assert hall_v.get(path + '?t=' + ticket, device=player, headers={'Range': 'bytes=-10'}).body == BODY[-10:]
    assert hall_v.get(path + '?t=' + ticket, device=player, headers={'Range': 'bytes=99999-'}).status == 416
    assert hall_v.get(path, device=player).status == 403
    assert hall_v.get(path + '?t=made-up', device=player).status == 403
    # the grant taken back: its ticket opens nothing any more
    hall_v.set('grants', 'jury', {'role': 'glavsud', 'revoked': True})
    assert hall_v.get(path + '?t=' + ticket, device=player).status == 403


@pytest.mark.parametrize('path', [
    '/video/{day}/..', '/video/{day}/%2e%2e', '/video/../turnir-data.json', '/video/{day}/..%2F..%2F..%2Fturnir-data.json',
    '/video/{day}/x%00.webm', '/video/{day}/%2Fetc%2Fpasswd.webm', '/video/{day}/.index.jsonl', '/video/{day}/.up-x.webm',
    '/video/{day}/a%5Cb.webm', '/video/{day}', '/video/x/a.webm', '/video/{day}/nothing.webm', '/video/{day}/%ff.webm',
    '/video/{day}/x/y.webm', '/video/{day}/turnir-data.json',
])
def test_names_outside_the_archive_are_not_found(hall_v, path):
    (hall_v.dir / 'arhiv' / 'video' / hall_v.day / '.up-x.webm').write_bytes(b'partial')
    got = hall_v.get(path.format(day=hall_v.day), device=hall_v.devs['jury'])
    assert got.status == 404 and b'Content' not in got.body


def test_a_torn_index_line_and_an_unnamed_file_still_list(hall_v):
    folder = hall_v.dir / 'arhiv' / 'video' / hall_v.day
    with open(folder / '.index.jsonl', 'a', encoding='utf-8') as f:
        f.write('{"file": "Ков')                # the server stopped mid-line
    (folder / 'clip.webm').write_bytes(b'x')
    an_hour_ago = time.time() - 3600
    os.utime(folder / 'clip.webm', (an_hour_ago, an_hour_ago))
    items = hall_v.get('/api/videos').json()['items']
    assert items[-1]['path'] == hall_v.day + '/clip.webm' and 'mat' not in items[-1]
    assert len(items) == 3


def test_a_quiet_day_is_read_once_and_a_new_recording_still_shows(hall_v):
    folder = hall_v.dir / 'arhiv' / 'video' / hall_v.day
    an_hour_ago = time.time() - 3600
    for p in (folder, folder / '.index.jsonl'):
        os.utime(p, (an_hour_ago, an_hour_ago))
    assert len(hall_v.get('/api/videos').json()['items']) == 2
    assert len(hall_v.get('/api/videos').json()['items']) == 2
    hall_v.post('/api/video?name=' + quote('Ковёр3_11-00__ruchnaya-zapis.webm') + '&mat=3', b'webm')
    items = hall_v.get('/api/videos').json()['items']
    assert len(items) == 3 and items[0]['mat'] == 3
