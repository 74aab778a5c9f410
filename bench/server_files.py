#!/usr/bin/env python3
"""Hall server file work: certificate generation time (pure Python P-256) and
advertising media download throughput over loopback, plain and TLS, for the
whole file and for byte ranges. Figures only; nothing here passes or fails."""
import http.client
import os
import shutil
import ssl
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / 'server' / 'tests'))
from hallkit import launch, load_server, prepare  # noqa: E402

SIZE = 200 * 1024 * 1024


def download(port, tls, ctx, rng=None):
    if tls:
        c = http.client.HTTPSConnection('127.0.0.1', port + 363, context=ctx, timeout=60)
    else:
        c = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
    headers = {'Range': rng} if rng else {}
    t0 = time.perf_counter()
    c.request('GET', '/media/big', headers=headers)
    r = c.getresponse()
    n = 0
    buf = bytearray(1 << 20)
    while True:
        got = r.readinto(buf)
        if not got:
            break
        n += got
    dt = time.perf_counter() - t0
    c.close()
    return n, dt


def main():
    srv = load_server()
    times = []
    for _ in range(20):
        t0 = time.perf_counter()
        srv.make_cert(['192.168.1.20', '10.0.0.7'])
        times.append((time.perf_counter() - t0) * 1000)
    print('Certificate generation (P-256 key, ECDSA-SHA256 self-signature, pure Python), 20 runs:')
    print('  median %.1f ms, max %.1f ms' % (statistics.median(times), max(times)))
    print()

    tmp = Path(tempfile.mkdtemp(prefix='bench-files-'))
    try:
        folder = tmp / 'hall'
        (folder / 'reklama').mkdir(parents=True)
        block = os.urandom(1 << 20)
        with open(folder / 'reklama' / 'big.mp4', 'wb') as f:
            for _ in range(SIZE >> 20):
                f.write(block)
        hall = launch(prepare(folder))
        port = hall.port
        try:
            ctx = ssl.create_default_context(cafile=str(folder / 'sertifikat' / 'cert.pem'))
            half = SIZE // 2
            cases = [
                ('whole file', None),
                ('range bytes=0- (206)', 'bytes=0-'),
                ('range, second half', 'bytes=%d-' % half),
                ('range of 1 MiB in the middle', 'bytes=%d-%d' % (half, half + (1 << 20) - 1)),
            ]
            print('Media download over loopback, %d MiB file, median of 5 (MB/s = 10^6 bytes per second):'
                  % (SIZE >> 20))
            print('%-30s | %12s | %12s' % ('', 'plain MB/s', 'TLS MB/s'))
            for name, rng in cases:
                row = []
                for tls in (False, True):
                    runs = [download(port, tls, ctx, rng) for _ in range(5)]
                    row.append(statistics.median(n / dt / 1e6 for n, dt in runs))
                print('%-30s | %12.0f | %12.0f' % (name, row[0], row[1]))
        finally:
            hall.kill()
        video_listing(tmp / 'videos')
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def video_listing(folder, days=7, per_day=2000 // 7 + 1):
    """The chief judge's «Видео схваток»: /api/videos over a week of 2000 recordings."""
    import json
    import datetime
    today = datetime.date.today()
    n = 0
    for d in range(days):
        day = folder / 'arhiv' / 'video' / (today - datetime.timedelta(days=d)).isoformat()
        day.mkdir(parents=True)
        with open(day / '.index.jsonl', 'w', encoding='utf-8') as index:
            for k in range(min(per_day, 2000 - n)):
                name = 'Ковёр%d_%02d-%02d_св._100_кг_Соколов_А.-Волков_М._%d.webm' % (k % 4 + 1, 9 + k // 60 % 10, k % 60, k)
                (day / name).write_bytes(b'v')
                index.write(json.dumps({'file': name, 'key': 'c%d/m%d' % (d, k), 'cat': 'Мужчины 100+', 'title': 'Соколов А. — Волков М.',
                                        'mat': k % 4 + 1, 'start': 1765900000000 + k * 60000, 'dur': 185000}, ensure_ascii=False) + '\n')
                n += 1
    hall = launch(prepare(folder))
    try:
        times = []
        for _ in range(20):
            t0 = time.perf_counter()
            got = hall.get('/api/videos', headers={'Accept-Encoding': 'gzip'})     # as a browser asks
            times.append((time.perf_counter() - t0) * 1000)
        import gzip
        count = len(json.loads(gzip.decompress(got.body))['items'])
    finally:
        hall.kill()
    print()
    print('Match video list (/api/videos from this computer, %d recordings over %d days), 20 requests:' % (count, days))
    print('  median %.1f ms, max %.1f ms, reply %d KB compressed' % (statistics.median(times), max(times), len(got.body) // 1024))


if __name__ == '__main__':
    main()
