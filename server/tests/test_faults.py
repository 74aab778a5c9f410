"""Faults: the process killed while writing, broken data files, a busy port."""
import http.client
import json
import os
import random
import socket
import threading
import time

import pytest

from hallkit import launch, prepare, wait_for

SAFE_AGE = 1.5     # a write acknowledged this long before the kill must be in the data file


def test_kill_at_random_moments_never_loses_an_acknowledged_write(tmp_path):
    seed = int(os.environ.get('KILL_SEED', random.randrange(1 << 30)))
    rnd = random.Random(seed)
    folder = prepare(tmp_path / 'hall')
    acked = {}                        # document id -> (value, monotonic time of the acknowledgement)
    n = 0
    for round_no in range(20):
        hall = launch(folder)
        stop = threading.Event()

        def write():
            nonlocal n
            while not stop.is_set():
                n += 1
                did = 'w%d' % n
                # the file ends near 1 MB: big enough that a save takes real time, small enough that
                # a busy disk still finishes it well inside SAFE_AGE
                val = {'n': n, 'round': round_no, 'pad': 'ж' * rnd.randrange(0, 60)}
                try:
                    r = hall.set('athletes', did, val, timeout=5)
                except (OSError, http.client.HTTPException):
                    return                    # the server is gone
                if r.status == 200:
                    acked[did] = (val, time.monotonic())
        w = threading.Thread(target=write)
        w.start()
        time.sleep(rnd.uniform(0.3, 2.6))     # a random moment, not a wait for a condition
        killed_at = time.monotonic()          # taken before the signal: the kill comes no earlier
        hall.proc.kill()
        hall.proc.wait()
        stop.set()
        w.join(10)
        text = hall.data_file.read_text('utf-8') if hall.data_file.exists() else '{}'
        stored = json.loads(text).get('athletes', {})          # always whole JSON
        old = {d: v for d, (v, t) in acked.items() if t < killed_at - SAFE_AGE}
        missing = [d for d, v in old.items() if stored.get(d) != v]
        assert not missing, 'round %d (seed %d): lost %s, acknowledged %.2f s before the kill' % (
            round_no, seed, missing[:5], killed_at - acked[missing[0]][1])
        # Writes younger than SAFE_AGE may be lost with the process; the rest must stay in every later round.
        acked = {d: (v, t) for d, (v, t) in acked.items() if stored.get(d) == v}
    assert len(acked) > 100


BROKEN = [
    ('missing', None),
    ('empty', b''),
    ('truncated', b'{"meta":{"settings":{"name":"x"}},"athletes":{"a1":'),
    ('not JSON', b'\x00\x01 garbage'),
    ('JSON but a list', b'[1,2,3]'),
    ('bad UTF-8', b'{"meta":{"settings":{"name":"\xff"}}}'),
]


@pytest.mark.parametrize('name,content', BROKEN, ids=[b[0] for b in BROKEN])
def test_a_broken_data_file_starts_empty(tmp_path, start, name, content):
    folder = prepare(tmp_path / 'hall')
    if content is not None:
        (folder / 'turnir-data.json').write_bytes(content)
    hall = start(folder=folder)
    full = hall.full()
    assert full['rev'] == 0
    assert full['full'] == {c: {} for c in ('meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive')}


def test_unknown_keys_are_dropped_and_missing_collections_are_empty(tmp_path, start):
    folder = prepare(tmp_path / 'hall')
    (folder / 'turnir-data.json').write_text(json.dumps(
        {'cats': {'c1': {'x': 1}, 'bad': 5}, 'users': {'u': {}}, 'grants': []}), encoding='utf-8')
    full = start(folder=folder).full()['full']
    assert set(full) == {'meta', 'athletes', 'cats', 'tatami', 'devices', 'grants', 'archive'}
    assert full['cats'] == {'c1': {'x': 1}} and full['grants'] == {}


def test_a_busy_port_is_reported_and_ends_with_code_1(tmp_path):
    holder = socket.socket()
    holder.bind(('0.0.0.0', 0))
    holder.listen()
    port = holder.getsockname()[1]
    try:
        hall = launch(prepare(tmp_path / 'hall'), port=port, wait=False)
        assert hall.proc.wait(20) == 1
        assert ('Порт %d занят. Закройте другую копию программы или запустите: python server.py 8091' % port
                in hall.output())
    finally:
        holder.close()


def test_a_data_file_that_cannot_be_written_is_reported_and_retried(tmp_path, start):
    folder = prepare(tmp_path / 'hall')
    data = folder / 'turnir-data.json'
    data.mkdir()                               # a folder in the way: every save fails
    hall = start(folder=folder)
    hall.set('cats', 'c1', {'x': 1})
    wait_for(lambda: 'Не удалось сохранить данные: ' in hall.output(), 10, 'the error line')
    data.rmdir()
    # Without a further change the pending data still reach the disk.
    wait_for(lambda: data.is_file() and '"c1"' in data.read_text('utf-8'), 10, 'the retried save')
    assert hall.output().count('Не удалось сохранить данные') == 1
