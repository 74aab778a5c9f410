"""The TLS port and the certificate the server makes itself, checked by real peers."""
import json
import os
import re
import socket
import ssl
import subprocess
import time
from datetime import datetime, timedelta, timezone

import pytest

from hallkit import free_port, launch, load_server, prepare


def openssl(*args):
    r = subprocess.run(['openssl'] + list(args), capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr, r.stdout


def test_certificate_fields_as_openssl_reads_them(hall):
    cert = hall.dir / 'sertifikat' / 'cert.pem'
    rc, text, _ = openssl('x509', '-in', str(cert), '-noout', '-text')
    assert rc == 0, text
    assert 'Version: 3 (0x2)' in text
    assert text.count('Signature Algorithm: ecdsa-with-SHA256') == 2
    assert 'Issuer: CN = Livarta zala' in text and 'Subject: CN = Livarta zala' in text
    assert 'Public Key Algorithm: id-ecPublicKey' in text and 'NIST CURVE: P-256' in text
    serial = int(re.search(r'Serial Number:\s*(\d+)', text).group(1))
    assert 0 < serial <= 1 << 63
    # exactly one extension: the alternative names, not critical, in this order
    ext = text[text.index('X509v3 extensions:'):text.index('Signature Algorithm', text.index('X509v3 extensions:'))]
    assert ext.count('X509v3') == 2 and 'X509v3 Subject Alternative Name: \n' in ext     # no "critical"
    addrs = hall.get('/api/ping').json()['addrs']
    want = ', '.join(['DNS:localhost'] + ['IP Address:' + a for a in addrs] + ['IP Address:127.0.0.1'])
    assert want in ext
    assert '127.0.0.1' not in addrs
    # validity: a day back, 390 days ahead, UTCTime
    rc, dates, _ = openssl('x509', '-in', str(cert), '-noout', '-startdate', '-enddate')
    fmt = '%b %d %H:%M:%S %Y %Z'
    start = datetime.strptime(re.search(r'notBefore=(.*)', dates).group(1).replace('  ', ' '), fmt)
    end = datetime.strptime(re.search(r'notAfter=(.*)', dates).group(1).replace('  ', ' '), fmt)
    now = datetime.now(timezone.utc).replace(tzinfo=None)
    assert abs((now - start) - timedelta(days=1)) < timedelta(minutes=5)
    assert abs((end - now) - timedelta(days=390)) < timedelta(minutes=5)
    assert (hall.dir / 'sertifikat' / 'adresa.txt').read_text('utf-8') == ' '.join(sorted(addrs))


def test_the_self_signature_and_the_key_are_valid(hall):
    folder = hall.dir / 'sertifikat'
    rc, out, _ = openssl('verify', '-CAfile', str(folder / 'cert.pem'), str(folder / 'cert.pem'))
    assert rc == 0 and out.strip().endswith(': OK'), out
    rc, out, _ = openssl('ec', '-in', str(folder / 'key.pem'), '-check', '-noout')
    assert rc == 0 and 'EC Key valid.' in out, out
    assert (folder / 'key.pem').stat().st_mode & 0o777 == 0o600
    # the key belongs to the certificate
    pub_cert = openssl('x509', '-in', str(folder / 'cert.pem'), '-noout', '-pubkey')[2]
    pub_key = openssl('ec', '-in', str(folder / 'key.pem'), '-pubout')[2]
    assert 'BEGIN PUBLIC KEY' in pub_cert and pub_cert == pub_key
    pem = (folder / 'cert.pem').read_text('ascii')
    lines = pem.split('\n')
    assert lines[0] == '-----BEGIN CERTIFICATE-----' and pem.endswith('-----END CERTIFICATE-----\n')
    assert all(len(line) == 64 for line in lines[1:-3])


@pytest.mark.parametrize('host,path', [('127.0.0.1', '/api/ping'), ('localhost', '/')])
def test_python_and_curl_complete_verified_handshakes(hall, host, path):
    assert hall.get('/api/ping').json()['sport'] == hall.sport, hall.output()
    ca = str(hall.dir / 'sertifikat' / 'cert.pem')
    ctx = ssl.create_default_context(cafile=ca)
    import http.client
    c = http.client.HTTPSConnection(host, hall.sport, context=ctx, timeout=10)
    c.request('GET', path)
    r = c.getresponse()
    body = r.read()
    c.close()
    assert r.status == 200
    url = 'https://%s:%d%s' % (host, hall.sport, path)
    out = subprocess.run(['curl', '-sS', '--cacert', ca, url], capture_output=True, timeout=30)
    assert out.returncode == 0, out.stderr
    assert out.stdout == body if path == '/' else json.loads(out.stdout)['ok'] is True


def test_the_tls_port_serves_the_same_api_under_the_same_rules(hall):
    ping = hall.get('/api/ping', tls=True).json()
    assert ping['sport'] == hall.port + 363 == hall.sport and ping['local'] is True
    assert hall.get('/api/ping').json()['sport'] == hall.sport
    assert hall.set('cats', 'c1', {'x': 1}, tls=True).status == 200
    assert hall.full()['full']['cats'] == {'c1': {'x': 1}}
    out = hall.output()
    assert 'Пульты ковров с видеозаписью открывайте по защищённому адресу (QR-код в программе):' in out
    for a in ping['addrs']:
        assert '    https://%s:%d\n' % (a, hall.sport) in out
    assert '  При первом открытии браузер предупредит о сертификате: «Дополнительно» → «Перейти».' in out


def test_a_busy_tls_port_leaves_the_server_working_without_it(tmp_path):
    port = free_port()
    holder = socket.socket()
    holder.bind(('0.0.0.0', port + 363))
    holder.listen()
    try:
        hall = launch(prepare(tmp_path / 'hall'), port=port)
        try:
            assert hall.get('/api/ping').json()['sport'] is None
            out = hall.output()
            assert 'Защищённый адрес для камер пультов не запустился (' in out
            assert ('). Видео пишет только этот компьютер.' in out) and 'https://' not in out
        finally:
            hall.kill()
    finally:
        holder.close()


def _cert_after_restart(folder, change):
    hall = launch(folder)
    hall.kill()
    before = (folder / 'sertifikat' / 'cert.pem').read_bytes()
    change(folder / 'sertifikat')
    hall = launch(folder)
    hall.kill()
    assert 'не запустился' not in hall.output(), 'the secure port runs with the certificate it found or made'
    return before, (folder / 'sertifikat' / 'cert.pem').read_bytes()


def _age(days):
    def change(cert):
        t = time.time() - days * 86400
        os.utime(cert / 'cert.pem', (t, t))
    return change


def _foreign_key(cert):
    (cert / 'key.pem').write_text(load_server().make_cert([])[1])


@pytest.mark.parametrize('name,change,renewed', [
    ('same addresses, young', lambda c: None, False),
    ('329 days old', _age(329), False),
    ('331 days old', _age(331), True),
    ('other addresses', lambda c: (c / 'adresa.txt').write_text('10.9.9.9', encoding='utf-8'), True),
    ('key file missing', lambda c: (c / 'key.pem').unlink(), True),
    ('address list unreadable', lambda c: (c / 'adresa.txt').unlink(), True),
    ('key file cut short', lambda c: (c / 'key.pem').write_text((c / 'key.pem').read_text()[:90]), True),
    ('key of another certificate', _foreign_key, True),
])
def test_certificate_reuse_and_renewal(tmp_path, name, change, renewed):
    before, after = _cert_after_restart(prepare(tmp_path / 'hall'), change)
    assert (before != after) == renewed


def test_a_silent_client_holds_up_nobody_and_is_closed(start):
    hall = start(env={'HALL_TLS_TIMEOUT': '1'})
    silent = [socket.create_connection(('127.0.0.1', hall.sport)) for _ in range(3)]
    garbage = socket.create_connection(('127.0.0.1', hall.sport))
    garbage.sendall(b'GET / HTTP/1.1\r\n\r\n')         # plain HTTP on the TLS port
    try:
        assert hall.get('/api/ping', tls=True).json()['ok'] is True
        for s in silent + [garbage]:
            s.settimeout(20)
            try:
                assert s.recv(100) == b''                 # closed by the server
            except ConnectionResetError:
                pass
    finally:
        for s in silent + [garbage]:
            s.close()
    assert hall.get('/api/ping', tls=True).status == 200


def test_der_encodings():
    srv = load_server()
    assert srv.der_int(0).hex() == '020100'
    assert srv.der_int(127).hex() == '02017f'
    assert srv.der_int(128).hex() == '02020080'              # a leading zero keeps it positive
    assert srv.der_int(256).hex() == '02020100'
    assert srv.der_oid('1.2.840.10045.3.1.7').hex() == '06082a8648ce3d030107'
    assert srv.der(0x04, b'x' * 127)[:2].hex() == '047f'
    assert srv.der(0x04, b'x' * 200)[:3].hex() == '0481c8'
    assert srv.der(0x04, b'x' * 300)[:4].hex() == '0482012c'


def test_each_signature_takes_a_fresh_nonce():
    srv = load_server()
    d = 12345678901234567890
    a, b = srv.ecdsa_sign(d, b'same'), srv.ecdsa_sign(d, b'same')
    assert a[0] != b[0]
    # both verify: u1*G + u2*Q has x = r
    q = srv.point_mul(d)
    z = int.from_bytes(__import__('hashlib').sha256(b'same').digest(), 'big')
    n = srv.P256_N
    for r, s in (a, b):
        w = pow(s, -1, n)
        p1 = srv.point_mul(z * w % n)
        p2 = srv.point_mul(r * w % n, q)
        x = srv._jadd((p1[0], p1[1], 1), (p2[0], p2[1], 1))
        zi = pow(x[2], -1, srv.P256_P)
        assert x[0] * zi * zi % srv.P256_P % n == r
