"""History files: one file per finished competition in arhiv/sorevnovaniya."""
import json
import time

import pytest

from hallkit import load_server, prepare, wait_for

DATA = {'settings': {'name': 'Кубок города', 'sport': 'zeved'}, 'athletes': {'a1': {'fam': 'Иванов'}},
        'cats': {'c1': {'name': 'М 60'}}}


def entry(did, **kw):
    e = {'id': did, 'name': 'Кубок города', 'date': '2026-05-01', 'place': 'Москва', 'n': 1, 'savedAt': 5,
         'data': DATA}
    e.update(kw)
    return {k: v for k, v in e.items() if v is not None}


def files(hall):
    folder = hall.dir / 'arhiv' / 'sorevnovaniya'
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def test_an_entry_becomes_a_file_that_is_both_backup_and_summary(hall):
    assert hall.set('archive', 'e1', entry('e1')).status == 200
    assert files(hall) == ['2026-05-01_Кубок_города_e1.json']
    path = hall.dir / 'arhiv' / 'sorevnovaniya' / files(hall)[0]
    text = path.read_text('utf-8')
    assert 'Кубок города' in text                                    # non-ASCII as it is
    content = json.loads(text)
    assert content == dict(DATA, _archive={k: v for k, v in entry('e1').items() if k != 'data'})
    assert path.stat().st_mode & 0o777 == 0o644


@pytest.mark.parametrize('change,name', [
    ({'name': 'Первенство  области'}, '2026-05-01_Первенство_области_e1.json'),
    ({'date': '2026-06-02'}, '2026-06-02_Кубок_города_e1.json'),
    ({'date': None, 'name': None}, time.strftime('%Y-%m-%d') + '_bez_nazvaniya_e1.json'),
    ({'name': 'Кубок: "A/B" <1>?*|'}, '2026-05-01_Кубок_AB_1_e1.json'),
    ({'date': '2026-05-01T10:00:00Z'}, '2026-05-01T1_Кубок_города_e1.json'),
])
def test_a_changed_name_or_date_moves_the_file(hall, change, name):
    hall.set('archive', 'e1', entry('e1'))
    hall.set('archive', 'e1', entry('e1', **change))
    assert files(hall) == [name]


def test_deleting_the_entry_deletes_its_file_only(hall):
    hall.setm([{'col': 'archive', 'id': i, 'val': entry(i)} for i in ('b', 'a_b', 'x')])
    hall.set('archive', 'b', entry('b', name='Другой'))         # "_b.json" also ends the file of a_b
    assert files(hall) == ['2026-05-01_Другой_b.json', '2026-05-01_Кубок_города_a_b.json',
                           '2026-05-01_Кубок_города_x.json']
    hall.set('archive', 'b', None)
    assert files(hall) == ['2026-05-01_Кубок_города_a_b.json', '2026-05-01_Кубок_города_x.json']


def test_ids_with_characters_windows_forbids(start, tmp_path):
    hall = start()
    hall.set('archive', 'h:1@x', entry('h:1@x'))
    name = files(hall)[0]
    assert name == '2026-05-01_Кубок_города_h%3A1@x.json' and ':' not in name
    assert json.loads((hall.dir / 'arhiv' / 'sorevnovaniya' / name).read_text('utf-8'))['_archive']['id'] == 'h:1@x'
    wait_for(lambda: 'h:1@x' in hall.data_file.read_text('utf-8') if hall.data_file.exists() else False,
             10, 'the save')
    hall.kill()
    (hall.dir / 'turnir-data.json').unlink()                       # the folder is the master copy
    again = start(folder=hall.dir)
    assert list(again.full()['full']['archive']) == ['h:1@x']


def _write(folder, name, obj):
    p = folder / 'arhiv' / 'sorevnovaniya' / name
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(obj if isinstance(obj, str) else json.dumps(obj, ensure_ascii=False), encoding='utf-8')


def test_start_takes_in_hand_copied_files_and_skips_broken_ones(tmp_path, start):
    folder = prepare(tmp_path / 'hall')
    summary = {'id': 'k1', 'name': 'Принесённый', 'date': '2025-01-01'}
    _write(folder, '2025-01-01_Принесённый_k1.json', dict(DATA, _archive=summary, extra=1))
    _write(folder, '2025-01-02_Без_сводки_k2.json', DATA)                       # id from the file name
    _write(folder, 'a_Позже_k3.json', dict(DATA, _archive={'id': 'k3', 'name': 'раньше'}))
    _write(folder, 'b_Позже_k3.json', dict(DATA, _archive={'id': 'k3', 'name': 'позже'}))   # later name wins
    _write(folder, 'x_broken_k4.json', '{"settings": {"name"')
    _write(folder, 'x_nosettings_k5.json', {'athletes': {}, '_archive': {'id': 'k5'}})
    _write(folder, 'x_emptysettings_k6.json', {'settings': {}, '_archive': {'id': 'k6'}})
    _write(folder, 'x_badid_k7.json', dict(DATA, _archive={'id': 'bad id'}))
    _write(folder, 'x_list_k8.json', [1, 2])
    _write(folder, 'not-json_k9.txt', dict(DATA, _archive={'id': 'k9'}))
    (folder / 'turnir-data.json').write_text(json.dumps(
        {'archive': {'old': entry('old')}}), encoding='utf-8')         # only in the data file: written out
    arch = start(folder=folder).full()['full']['archive']
    assert sorted(arch) == ['k1', 'k2', 'k3', 'old']
    assert [p.name for p in folder.glob('arhiv/sorevnovaniya/*_old.json')]
    assert arch['k1'] == dict(summary, data={'settings': DATA['settings'], 'athletes': DATA['athletes'],
                                             'cats': DATA['cats']})
    assert arch['k2']['id'] == 'k2' and arch['k2']['data']['settings'] == DATA['settings']
    assert arch['k3']['name'] == 'позже'


def test_first_start_moves_the_history_of_the_data_file_into_the_folder(tmp_path, start):
    folder = prepare(tmp_path / 'hall')
    (folder / 'turnir-data.json').write_text(json.dumps(
        {'archive': {'e1': entry('e1'), 'e2': entry('e2', date='2025-12-31')}}, ensure_ascii=False),
        encoding='utf-8')
    hall = start(folder=folder)
    assert files(hall) == ['2025-12-31_Кубок_города_e2.json', '2026-05-01_Кубок_города_e1.json']
    assert sorted(hall.full()['full']['archive']) == ['e1', 'e2']


def test_an_empty_history_folder_is_created_at_first_start(hall):
    assert (hall.dir / 'arhiv' / 'sorevnovaniya').is_dir() and files(hall) == []


def test_safe_names():
    srv = load_server()
    cases = [
        (None, 60, 'bez_nazvaniya'),
        ('', 60, 'bez_nazvaniya'),
        ('  ?*  ', 60, 'bez_nazvaniya'),
        ('a\tb \n c', 60, 'ab_c'),          # tab and line feed are control characters: removed
        ('a  b\u00a0 c', 60, 'a_b_c'),
        ('a\x01\x1fb', 60, 'ab'),
        ('C:\\dir/file', 60, 'Cdirfile'),
        ('x' * 70, 60, 'x' * 60),
        ('2026-05-01 and more', 12, '2026-05-01_a'),
        (2026, 60, '2026'),
    ]
    for text, n, want in cases:
        assert srv.safe(text, n) == want, text
