#!/usr/bin/env python3
"""Hall server (first runnable cut): serves index.html and answers /api/ping."""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.realpath(os.path.abspath(__file__)))
PORT = 8081


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def reply(self, code, body, ctype='application/json; charset=utf-8'):
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split('?', 1)[0]
        if path in ('/', '/index.html'):
            try:
                with open(os.path.join(HERE, 'index.html'), 'rb') as f:
                    return self.reply(200, f.read(), 'text/html; charset=utf-8')
            except OSError:
                pass
        elif path == '/api/ping':
            return self.reply(200, json.dumps({'ok': True, 'port': PORT, 'sport': None, 'addrs': [],
                                               'local': False}).encode())
        self.reply(404, b'{}')


def main(argv):
    global PORT
    if len(argv) > 1:
        PORT = int(argv[1])
    srv = ThreadingHTTPServer(('0.0.0.0', PORT), Handler)
    srv.daemon_threads = True
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main(sys.argv)
