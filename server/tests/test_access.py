"""Who may write what: the role table, device keys, the main computer's PIN."""
import json
import threading

import pytest

from hallkit import Device, prepare, wait_for

SETTINGS = {'adminId': 'boss', 'name': 'Турнир', 'sound': True, 'tatami': 2, 'matCrew': {'1': ['a']}, 'diploma': {'t': 1}}
CAT = {'name': 'М 60', 'awarded': False}
SELF = object()                # stands for the writing device's own id


def with_(**kw):
    return dict(SETTINGS, **kw)


def without(key):
    return {k: v for k, v in SETTINGS.items() if k != key}


ROLE_CASES = [
    # name, grant, collection, id, value, allowed
    ('full: athletes', {'role': 'full'}, 'athletes', 'a1', {'n': 1}, True),
    ('full: grants', {'role': 'full'}, 'grants', 'x', {'role': 'full'}, False),
    ('full: settings, main computer unchanged', {'role': 'full'}, 'meta', 'settings', with_(name='Новое'), True),
    ('full: settings with another adminId', {'role': 'full'}, 'meta', 'settings', with_(adminId='me'), False),
    ('full: settings without adminId', {'role': 'full'}, 'meta', 'settings', without('adminId'), False),
    ('full: settings setting a PIN', {'role': 'full'}, 'meta', 'settings', with_(adminPin='zz1'), False),
    ('full: clear tournament', {'role': 'full'}, 'meta', 'settings', None, True),
    ('tatami-2: own board', {'role': 'tatami-2'}, 'tatami', 't2', {'seq': 1}, True),
    ('tatami-2: board of mat 1', {'role': 'tatami-2'}, 'tatami', 't1', {'seq': 1}, False),
    ('tatami-2: any category', {'role': 'tatami-2'}, 'cats', 'c9', {'x': 1}, True),
    ('tatami-2: deletes a category', {'role': 'tatami-2'}, 'cats', 'c1', None, True),
    ('tatami-2: athletes', {'role': 'tatami-2'}, 'athletes', 'a1', {}, False),
    ('tablo-1 with extra tatami-1: board 1', {'role': 'tablo-1', 'extra': ['tatami-1']}, 'tatami', 't1', {}, True),
    ('tablo-1 with extra tatami-1: board 2', {'role': 'tablo-1', 'extra': ['tatami-1']}, 'tatami', 't2', {}, False),
    ('extra: non-strings ignored', {'role': 'info', 'extra': [5, None, 'vesy']}, 'athletes', 'a1', {}, True),
    ('extra: not a list', {'role': 'info', 'extra': 'vesy'}, 'athletes', 'a1', {}, False),
    ('tablo-1: board 1', {'role': 'tablo-1'}, 'tatami', 't1', {}, False),
    ('tablo-1: own device document', {'role': 'tablo-1'}, 'devices', SELF, {'beat': 1}, True),
    ('tablo-1: another device document', {'role': 'tablo-1'}, 'devices', 'other', {'beat': 1}, False),
    ('vesy: athlete', {'role': 'vesy'}, 'athletes', 'a1', {'w': 60}, True),
    ('vesy: deletes an athlete', {'role': 'vesy'}, 'athletes', 'a1', None, True),
    ('vesy: category', {'role': 'vesy'}, 'cats', 'c1', CAT, False),
    ('glavsud: matCrew and tatami', {'role': 'glavsud'}, 'meta', 'settings',
     with_(matCrew={'1': ['b']}, tatami=3), True),
    ('glavsud: another field', {'role': 'glavsud'}, 'meta', 'settings', with_(name='x'), False),
    ('glavsud: true is not 1', {'role': 'glavsud'}, 'meta', 'settings', with_(sound=1), False),
    ('glavsud: key order does not matter', {'role': 'glavsud'}, 'meta', 'settings',
     dict(reversed(list(with_(tatami=4).items()))), True),
    ('glavsud: deletes settings', {'role': 'glavsud'}, 'meta', 'settings', None, False),
    ('nagrada: diploma', {'role': 'nagrada'}, 'meta', 'settings', with_(diploma={'t': 2}), True),
    ('nagrada: another settings field', {'role': 'nagrada'}, 'meta', 'settings', with_(tatami=3), False),
    ('nagrada: awards an existing category', {'role': 'nagrada'}, 'cats', 'c1', dict(CAT, awarded=True), True),
    ('nagrada: category that does not exist', {'role': 'nagrada'}, 'cats', 'c404', dict(CAT, awarded=True), False),
    ('nagrada: another category field', {'role': 'nagrada'}, 'cats', 'c1', dict(CAT, name='x'), False),
    ('nagrada: deletes a category', {'role': 'nagrada'}, 'cats', 'c1', None, False),
    ('info', {'role': 'info'}, 'cats', 'c1', CAT, False),
    ('uchtablo', {'role': 'uchtablo'}, 'athletes', 'a1', {}, False),
    ('revoked full: athletes', {'role': 'full', 'revoked': True}, 'athletes', 'a1', {}, False),
    ('revoked: own device document', {'role': 'full', 'revoked': True}, 'devices', SELF, {'beat': 2}, True),
    ('empty role', {'role': ''}, 'athletes', 'a1', {}, False),
    ('no grant: athletes', None, 'athletes', 'a1', {}, False),
    ('no grant: own device document', None, 'devices', SELF, {'beat': 1}, True),
]


def _setup(hall, grants):
    """The tournament as the main computer leaves it, written from this computer."""
    items = [{'col': 'meta', 'id': 'settings', 'val': SETTINGS}, {'col': 'cats', 'id': 'c1', 'val': CAT}]
    items += [{'col': 'grants', 'id': d, 'val': g} for d, g in grants.items()]
    assert hall.setm(items).json()['denied'] == []


@pytest.mark.parametrize('name,grant,col,did,val,ok', ROLE_CASES, ids=[c[0] for c in ROLE_CASES])
def test_role_table(hall, name, grant, col, did, val, ok):
    dev = Device('dev1')
    _setup(hall, {'dev1': grant} if grant is not None else {})
    did = dev.id if did is SELF else did
    before = hall.rev()
    r = hall.set(col, did, val, device=dev)
    if ok:
        assert r.status == 200 and r.json()['denied'] == []
        assert hall.rev() == before + 1
    else:
        assert (r.status, r.json()) == (403, {'error': 'no access'})
        assert hall.rev() == before
    # The same item in a batch: refused items are listed, the answer stays 200.
    r = hall.setm([{'col': col, 'id': did, 'val': val}], device=dev)
    assert r.status == 200 and r.json()['denied'] == ([] if ok else [col + '/' + did])


def test_without_a_main_computer_anyone_writes_anything(hall):
    anonymous = Device(None, key='')
    assert hall.set('grants', 'x', {'role': 'full'}, device=anonymous).status == 200
    assert hall.set('meta', 'settings', {'name': 'T'}, device=anonymous).status == 200     # no adminId yet
    hall.set('meta', 'settings', {'adminId': 'boss'})
    assert hall.set('grants', 'y', {'role': 'full'}, device=anonymous).status == 403
    assert hall.set('devices', 'y', {}, device=anonymous).status == 403


def test_this_computer_and_the_main_computer_write_grants(hall):
    boss = Device('boss')
    _setup(hall, {})
    assert hall.set('grants', 'g1', {'role': 'vesy'}).status == 200                        # 127.0.0.1, no id
    assert hall.set('grants', 'g2', {'role': 'vesy'}, device=boss).status == 200
    assert hall.set('grants', 'g3', {'role': 'vesy'}, device=Device('dev1')).status == 403


def test_no_address_is_this_computer_with_remote_only(remote_hall):
    assert remote_hall.get('/api/ping').json()['local'] is False
    remote_hall.set('meta', 'settings', {'adminId': 'boss'})
    assert remote_hall.set('grants', 'x', {'role': 'full'}).status == 403


def test_a_window_of_this_computer_may_give_up_its_trust_never_gain_it(hall, remote_hall):
    # a rehearsal window of the server's own computer plays another device
    away = {'X-As-Device': '1'}
    _setup(hall, {})
    assert hall.get('/api/ping', headers=away).json()['local'] is False
    assert hall.set('grants', 'g1', {'role': 'vesy'}, headers=away).status == 403
    assert hall.set('cats', 'c1', CAT, headers=away).status == 403
    assert hall.set('grants', 'g1', {'role': 'vesy'}).status == 200      # the main window keeps its rights
    # and whatever it says, another computer's request never becomes this computer's
    for value in ('0', '', 'no'):
        assert remote_hall.get('/api/ping', headers={'X-As-Device': value}).json()['local'] is False


def test_a_copied_device_id_without_its_key_gets_no_rights(hall):
    real = Device('sekretar')
    _setup(hall, {'sekretar': {'role': 'full'}})
    assert hall.set('athletes', 'a1', {'n': 1}, device=real).status == 200               # binds its key
    for thief in (Device('sekretar'), Device('sekretar', key=''), Device('sekretar', key='short')):
        assert hall.set('athletes', 'a2', {'n': 2}, device=thief).status == 403
        assert hall.set('devices', 'sekretar', {'beat': 9}, device=thief).status == 403
    assert hall.set('athletes', 'a3', {'n': 3}, device=real).status == 200
    keys = hall.dir / 'klyuchi-ustroystv.json'
    wait_for(keys.exists, 10, 'the key file')
    assert keys.stat().st_mode & 0o777 == 0o600
    text = keys.read_text('utf-8')
    assert 'sekretar' in text and real.key not in text                                   # only a digest


PIN = '1xk3vq'          # what the page sends: its hash of the PIN


def _with_pin(hall):
    hall.set('meta', 'settings', dict(SETTINGS, adminPin=PIN))


def test_the_pin_never_leaves_the_server(hall):
    hall.set('cats', 'c1', CAT)
    since = hall.rev()              # read before the PIN is set, whenever the poll itself arrives
    poll = {}
    t = threading.Thread(target=lambda: poll.update(hall.changes(since)))
    t.start()
    _with_pin(hall)
    t.join(10)
    replies = [json.dumps(poll), hall.get('/api/changes?since=-1').body.decode(),
               hall.get('/api/ping').body.decode(),
               hall.set('meta', 'settings', dict(SETTINGS, adminPin=True)).body.decode()]
    assert poll['ch'][0]['val']['adminPin'] is True
    assert hall.full()['full']['meta']['settings']['adminPin'] is True
    for text in replies:
        assert PIN not in text and 'pbkdf2' not in text
    wait_for(lambda: 'pbkdf2' in hall.data_file.read_text('utf-8') if hall.data_file.exists() else False,
             10, 'the save')
    stored = json.loads(hall.data_file.read_text('utf-8'))['meta']['settings']['adminPin']
    assert stored.startswith('pbkdf2_sha256$') and PIN not in stored


@pytest.mark.parametrize('body,device,status', [
    ({'pin': 'wrong'}, Device('dev1'), 403),
    ({'pin': PIN}, Device(None, key=''), 403),           # no device id
    ({'pin': PIN}, Device('dev1', key=''), 403),         # an id without its key is no id
    ({}, Device('dev1'), 403),
    (b'not json', Device('dev1'), 403),
    ({'pin': 12345}, Device('dev1'), 403),
    ({'pin': PIN}, Device('dev1'), 200),
])
def test_handover_by_pin(hall, body, device, status):
    _with_pin(hall)
    before = hall.rev()
    r = hall.post('/api/admin', body, device=device)
    assert r.status == status
    assert r.json() == ({'ok': True} if status == 200 else {'error': 'pin'})
    settings = hall.full()['full']['meta']['settings']
    assert settings['adminId'] == ('dev1' if status == 200 else 'boss')
    if status == 200:
        # Pushed like any change of the settings, with the PIN still only "set".
        assert hall.changes(before)['ch'] == [{'col': 'meta', 'id': 'settings', 'val': dict(
            SETTINGS, adminId='dev1', adminPin=True)}]


def test_handover_needs_a_pin_that_is_set(hall):
    hall.set('meta', 'settings', SETTINGS)
    assert hall.post('/api/admin', {'pin': ''}, device=Device('dev1')).status == 403
    assert hall.post('/api/admin', {'pin': 'x'}, device=Device('dev1')).status == 403


def test_after_handover_only_the_new_main_computer_writes_grants(hall):
    new, old = Device('dev1'), Device('boss')
    _with_pin(hall)
    assert hall.set('grants', 'x', {'role': 'vesy'}, device=old).status == 200
    assert hall.post('/api/admin', {'pin': PIN}, device=new).status == 200
    assert hall.set('grants', 'x', {'role': 'full'}, device=old).status == 403
    assert hall.set('grants', 'x', {'role': 'full'}, device=new).status == 200


def test_a_settings_write_with_pin_true_keeps_the_pin_and_without_it_removes_it(hall):
    boss = Device('boss')
    _with_pin(hall)
    assert hall.set('meta', 'settings', with_(name='2', adminPin=True), device=boss).status == 200
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('dev1')).status == 200
    hall.set('meta', 'settings', without('adminPin'))
    assert 'adminPin' not in hall.full()['full']['meta']['settings']
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('dev2')).status == 403


def test_chief_judge_may_save_settings_that_carry_the_pin_flag(hall):
    _with_pin(hall)
    hall.set('grants', 'gs', {'role': 'glavsud'})
    r = hall.set('meta', 'settings', with_(adminPin=True, matCrew={'2': ['c']}), device=Device('gs'))
    assert r.status == 200


def test_wrong_pins_are_slowed_down(start):
    hall = start(env={'HALL_PIN_LOCK': '5'})  # wide enough that the refusals below cannot outlast it
    _with_pin(hall)
    guesser = Device('guesser')
    for _ in range(5):
        assert hall.post('/api/admin', {'pin': 'nope'}, device=guesser).status == 403
    # Locked: even the right PIN is refused, for this device and from this address.
    assert hall.post('/api/admin', {'pin': PIN}, device=guesser).status == 403
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('other')).status == 403
    assert hall.full()['full']['meta']['settings']['adminId'] == 'boss'
    # Another device at another address is not held up.
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('elsewhere', source='127.0.0.3')).status == 200
    # The lock runs out.
    wait_for(lambda: hall.post('/api/admin', {'pin': PIN}, device=guesser).status == 200, 20, 'the lock to end')


def test_a_pin_kept_in_the_clear_by_an_older_version_is_hashed_at_start(tmp_path, start):
    folder = prepare(tmp_path / 'hall')
    (folder / 'turnir-data.json').write_text(json.dumps({'meta': {'settings': dict(SETTINGS, adminPin=PIN)}}),
                                             encoding='utf-8')
    hall = start(folder=folder)
    assert hall.full()['full']['meta']['settings']['adminPin'] is True
    wait_for(lambda: PIN not in hall.data_file.read_text('utf-8'), 10, 'the file rewritten')
    assert hall.post('/api/admin', {'pin': PIN}, device=Device('dev1')).status == 200
