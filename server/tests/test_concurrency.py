"""Many devices at once: parked long polls, parallel writers, refused batches."""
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
        a = hall.changes(3, timeout=90)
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
    assert r.json() == {'ok': True, 'rev': before, 'denied': ['cats/c1', 'grants/stranger']}
    t.join(10)
    assert got == {'rev': before, 'ch': []}
    assert hall.rev() == before
