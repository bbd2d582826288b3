#!/usr/bin/python3
"""Scriptable loopback HTTPS stand-in for cloud REST endpoints.

Makes a test CA and a server certificate for 127.0.0.1/localhost with the openssl
tool, then serves HTTPS on 127.0.0.1 and a plain HTTP control port beside it.
Prints one JSON line {"https": port, "control": port, "ca": file, "cert": file,
"key": file} and serves until stdin closes; the server certificate and key may
serve other loopback peers of the same test.

Control (JSON bodies):
  POST /script   {"method": "GET", "path": "/p", "answers": [answer, ...]}
                 appends answers for requests with that method and path (the
                 query, when the scripted path has none, is ignored); answers
                 are used in order, the last one with "repeat": true stays.
                 A path holding "*" is a glob (fnmatch) tried when no path
                 matches exactly; the longest matching glob wins.
                 answer: {"status": 200, "headers": {"Location": "..."},
                          "body": "text", "hold": false,
                          "form": [["grant_type", "client_credentials"], ...]}
                 "hold" keeps the answer back until POST /release; "form" makes
                 the request body be exactly those pairs, percent-escaped as a
                 form, else the answer is 400 "form mismatch".
  GET /requests  every request so far: method, path, headers, body.
  GET /held      the number of requests held back.
  POST /release  sends every held answer.
  POST /reset    forgets scripts, requests and held answers.
Unscripted requests get 404 "unscripted".
"""
import fnmatch
import http.server
import json
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

LOCK = threading.Condition()
SCRIPTS = {}
REQUESTS = []
STATE = {'held': 0, 'release': 0}


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certs(d):
    run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key',
        '-out', 'ca.pem', '-days', '2', '-subj', '/CN=cloud rest test CA', cwd=d)
    with open(os.path.join(d, 'san.cnf'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n')
    run('openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key',
        '-out', 'server.csr', '-subj', '/CN=127.0.0.1', cwd=d)
    run('openssl', 'x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
        '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'san.cnf', cwd=d)


def form_text(pairs):
    # Unreserved characters and "<>\^`{|} pass; everything else is %XX.
    safe = '-._~"<>\\^`{|}'
    return '&'.join(k + '=' + urllib.parse.quote(v, safe=safe) for k, v in pairs)


class Base(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(length) if length else b''

    def answer(self, status, body, headers=None):
        data = body.encode('utf-8') if isinstance(body, str) else body
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(data)


class Cloud(Base):
    def handle_any(self):
        body = self.read_body()
        headers = {}
        for k, v in self.headers.items():
            headers.setdefault(k, []).append(v)
        # The request target as sent (http.server folds a leading "//").
        parts = self.requestline.split(' ')
        path = parts[1] if len(parts) >= 2 else self.path
        with LOCK:
            REQUESTS.append({'method': self.command, 'path': path, 'headers': headers,
                             'body': body.decode('latin-1')})
            plain = path.split('?', 1)[0]
            queue = SCRIPTS.get((self.command, path)) or SCRIPTS.get((self.command, plain))
            if not queue:
                globs = [k[1] for k, q in SCRIPTS.items()
                         if q and k[0] == self.command and '*' in k[1] and
                         (fnmatch.fnmatchcase(path, k[1]) or fnmatch.fnmatchcase(plain, k[1]))]
                if globs:
                    queue = SCRIPTS[(self.command, max(globs, key=len))]
            ans = None
            if queue:
                ans = queue[0] if (len(queue) == 1 and queue[0].get('repeat')) else queue.pop(0)
            if ans and ans.get('hold'):
                STATE['held'] += 1
                LOCK.notify_all()
                seen = STATE['release']
                while STATE['release'] == seen:
                    LOCK.wait(1)
                STATE['held'] -= 1
        if ans is None:
            return self.answer(404, 'unscripted')
        if 'form' in ans and body.decode('latin-1') != form_text(ans['form']):
            return self.answer(400, 'form mismatch')
        return self.answer(ans.get('status', 200), ans.get('body', ''), ans.get('headers'))

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Control(Base):
    def do_GET(self):
        with LOCK:
            if self.path == '/requests':
                return self.answer(200, json.dumps(REQUESTS))
            if self.path == '/held':
                return self.answer(200, json.dumps(STATE['held']))
        return self.answer(404, 'no such control')

    def do_POST(self):
        body = self.read_body()
        with LOCK:
            if self.path == '/script':
                s = json.loads(body)
                SCRIPTS.setdefault((s['method'], s['path']), []).extend(s['answers'])
            elif self.path == '/release':
                STATE['release'] += 1
                LOCK.notify_all()
            elif self.path == '/reset':
                SCRIPTS.clear()
                REQUESTS.clear()
                STATE['release'] += 1
                LOCK.notify_all()
            else:
                return self.answer(404, 'no such control')
        return self.answer(200, 'ok')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    d = tempfile.mkdtemp(prefix='cloud_rest_')
    try:
        make_certs(d)
        cloud = Server(('127.0.0.1', 0), Cloud)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(d, 'server.pem'), os.path.join(d, 'server.key'))
        cloud.socket = ctx.wrap_socket(cloud.socket, server_side=True)
        control = Server(('127.0.0.1', 0), Control)
        print(json.dumps({'https': serve(cloud), 'control': serve(control),
                          'ca': os.path.join(d, 'ca.pem'),
                          'cert': os.path.join(d, 'server.pem'),
                          'key': os.path.join(d, 'server.key')}), flush=True)
        sys.stdin.read()
    finally:
        with LOCK:
            STATE['release'] += 1
            LOCK.notify_all()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == '__main__':
    main()
