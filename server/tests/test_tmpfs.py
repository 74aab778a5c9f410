"""The hall server on a real, small file system that runs full: a 3 MB tmpfs in
a private mount namespace (needs root and unshare; skipped where the machine
does not allow it)."""
import os
import shutil
import json
import signal
import socket
import subprocess

import pytest

from hallkit import PYTHON, SERVER, Device, Hall, free_port, wait_for

pytestmark = pytest.mark.skipif(
    os.name != 'posix' or not hasattr(os, 'geteuid') or os.geteuid() != 0
    or not shutil.which('unshare') or not shutil.which('nsenter'),
    reason='a private tmpfs needs root, unshare and nsenter')


def _inside(pid, cmd):
    """Runs a shell command in the mount namespace of process `pid`."""
    return subprocess.run(['nsenter', '-t', str(pid), '-m', '--', 'sh', '-c', cmd],
                          capture_output=True, timeout=60)


def test_a_full_disk_is_reported_and_nothing_acknowledged_is_lost(tmp_path):
    mnt, pidfile, console = tmp_path / 'mnt', tmp_path / 'server.pid', tmp_path / 'console.txt'
    mnt.mkdir()
    port = free_port()
    script = ('mount -t tmpfs -o size=3m tmpfs {m} || exit 3; cp {s} {m}/server.py; echo "<p>x" > {m}/index.html; '
              'cd {m} && HALL_WAIT=2 {py} server.py {port} > {c} 2>&1 & echo $! > {p}; exec sleep 300').format(
        m=mnt, s=SERVER, py=PYTHON, port=port, c=console, p=pidfile)
    holder = subprocess.Popen(['unshare', '-m', '--propagation', 'private', 'sh', '-c', script])
    try:
        try:
            holder.wait(1.5)
            pytest.skip('this machine does not allow a private tmpfs (unshare/mount refused)')
        except subprocess.TimeoutExpired:
            pass
        hall = Hall(mnt, port, None, console)

        def up():
            try:
                with socket.create_connection(('127.0.0.1', port), timeout=1):
                    return True
            except OSError:
                return False
        wait_for(up, 20, 'the server on the tmpfs')
        server_pid = int(pidfile.read_text())
        phone = Device('phone')
        assert hall.set('meta', 'settings', {'adminId': 'boss', 'name': 'Турнир'}).status == 200
        assert hall.set('devices', 'phone', {'beat': 0}, device=phone).status == 200

        def data():
            return _inside(holder.pid, 'cat %s/turnir-data.json' % mnt).stdout
        wait_for(lambda: b'"phone"' in data(), 10, 'the first save')
        # Fill the file system to the last byte.
        _inside(holder.pid, 'dd if=/dev/zero of=%s/fill bs=16k 2>/dev/null; true' % mnt)
        acked = []
        for i in range(20):
            r = hall.set('cats', 'c%d' % i, {'n': i, 'pad': 'ы' * 2000})
            assert r.status == 200
            acked.append('c%d' % i)
        assert hall.set('devices', 'late', {'beat': 1}, device=Device('late')).status == 200
        wait_for(lambda: (hall.get('/api/ping').json().get('saveError') or {}).get('reason') == 'nospace',
                 10, 'the ping to carry the fault')
        assert hall.changes(0)['saveError'] == {'reason': 'nospace'}
        # Space again: the next second's save takes everything and the fault goes.
        _inside(holder.pid, 'rm -f %s/fill' % mnt)
        wait_for(lambda: 'saveError' not in hall.get('/api/ping').json(), 10, 'the fault to go')
        os.kill(server_pid, signal.SIGKILL)
        saved = json.loads(data().decode('utf-8'))
        assert sorted(saved['cats']) == sorted(acked) and set(saved['devices']) == {'phone', 'late'}
        keys = json.loads(_inside(holder.pid, 'cat %s/klyuchi-ustroystv.json' % mnt).stdout)
        assert {'phone', 'late'} <= set(keys)
    finally:
        if pidfile.exists():
            try:
                os.kill(int(pidfile.read_text()), signal.SIGKILL)
            except (OSError, ValueError):
                pass
        holder.kill()
        holder.wait()
