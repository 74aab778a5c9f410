import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import hallkit  # noqa: E402


@pytest.fixture
def start(tmp_path):
    """Factory: start(env=..., args=..., folder=...) runs a hall server; all are stopped after the test."""
    running = []

    def _start(env=None, args=(), folder=None):
        folder = hallkit.prepare(folder or tmp_path / 'hall')
        h = hallkit.launch(folder, env=env, args=args)
        running.append(h)
        return h
    yield _start
    for h in running:
        h.kill()


@pytest.fixture
def hall(start):
    return start()


@pytest.fixture
def remote_hall(start):
    """A server on which no address counts as its own computer."""
    return start(env={'HALL_REMOTE_ONLY': '1'})


@pytest.fixture
def inproc(tmp_path):
    """The server module serving in this process (hallkit.InProcess), stopped after the test."""
    ip = hallkit.InProcess(tmp_path / 'hall')
    yield ip
    ip.stop()
