#!/usr/bin/python3
"""Loopback peers for HTTP client tests, all on 127.0.0.1 with ephemeral ports.

Makes a test CA, a server certificate for 127.0.0.1/localhost and a client certificate
(PEM and PKCS#12, pass phrase "secret") with the openssl tool, then serves:
  http        plain HTTP: /echo (answers a JSON of method, path, headers, body),
              /status/<n> (that status, body "status <n>"), /slow (answers after 3 s),
              /bad-status (a malformed status line)
  https       the same over TLS
  https_mtls  the same over TLS, requiring a client certificate of the test CA
  nothing     accepts and closes at once (no answer)
  proxy       HTTP proxy: answers itself with a JSON of what it was asked
  socks       SOCKS5 proxy (no auth or user/password "u"/"p") relaying to the target
Prints one JSON line with the ports and file names, then serves until stdin closes.
"""
import http.server
import json
import os
import select
import shutil
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certs(d):
    run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key',
        '-out', 'ca.pem', '-days', '2', '-subj', '/CN=tarvex test CA', cwd=d)
    with open(os.path.join(d, 'san.cnf'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n')
    for name, cn in (('server', '127.0.0.1'), ('client', 'tarvex client')):
        run('openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', name + '.key',
            '-out', name + '.csr', '-subj', '/CN=' + cn, cwd=d)
        extra = ['-extfile', 'san.cnf'] if name == 'server' else []
        run('openssl', 'x509', '-req', '-in', name + '.csr', '-CA', 'ca.pem', '-CAkey',
            'ca.key', '-CAcreateserial', '-out', name + '.pem', '-days', '2', *extra, cwd=d)
    run('openssl', 'pkcs12', '-export', '-in', 'client.pem', '-inkey', 'client.key', '-out',
        'client.p12', '-passout', 'pass:secret', cwd=d)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def _answer(self, status, body, ctype='text/plain'):
        self.send_response(status)
        self.send_header('Content-Type', ctype)
        self.send_header('X-Spaced', 'a : b')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def _handle(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length) if length else b''
        if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
            chunks = []
            while True:
                size = int(self.rfile.readline().strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            body = b''.join(chunks)
        path = self.path
        if path.startswith('/status/'):
            n = int(path.split('/')[2])
            return self._answer(n, ('status %d' % n).encode())
        if path == '/slow':
            time.sleep(3)
            return self._answer(200, b'late')
        if path == '/bad-status':
            self.wfile.write(b'HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n')
            self.close_connection = True
            return
        headers = {}
        for k, v in self.headers.items():
            headers.setdefault(k.lower(), []).append(v)
        peer = None
        if isinstance(self.connection, ssl.SSLSocket):
            cert = self.connection.getpeercert()
            if cert:
                peer = dict(x[0] for x in cert['subject'])['commonName']
        data = json.dumps({'method': self.command, 'path': path, 'headers': headers,
                           'body': body.decode('latin-1'), 'client_cn': peer}).encode()
        return self._answer(200, data, 'application/json')

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _handle


class ProxyHandler(Handler):
    def _handle(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        if self.server.require_auth and not self.headers.get('Proxy-Authorization'):
            self.send_response(407)
            self.send_header('Proxy-Authenticate', 'Basic realm="proxy"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        data = json.dumps({'proxied_url': self.path,
                           'proxy_authorization': self.headers.get('Proxy-Authorization')})
        return self._answer(200, data.encode(), 'application/json')

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _handle


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def tls_server(d, require_client):
    srv = Server(('127.0.0.1', 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(d, 'server.pem'), os.path.join(d, 'server.key'))
    if require_client:
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.load_verify_locations(os.path.join(d, 'ca.pem'))
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    return srv


def proxy_server():
    srv = Server(('127.0.0.1', 0), ProxyHandler)
    srv.require_auth = True
    return srv


def nothing_server():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    s.listen(16)

    def loop():
        while True:
            c, _ = s.accept()
            c.recv(65536)
            c.close()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


def relay(a, b):
    socks = [a, b]
    try:
        while True:
            r, _, _ = select.select(socks, [], [], 30)
            if not r:
                return
            for s in r:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    finally:
        a.close()
        b.close()


def socks_session(c, log):
    try:
        ver, n = c.recv(2)
        methods = c.recv(n)
        if 2 in methods:
            c.sendall(b'\x05\x02')
            c.recv(1)
            ulen = c.recv(1)[0]
            user = c.recv(ulen).decode()
            plen = c.recv(1)[0]
            pw = c.recv(plen).decode()
            ok = (user, pw) == ('u', 'p')
            c.sendall(b'\x01' + (b'\x00' if ok else b'\x01'))
            if not ok:
                c.close()
                return
            log.append({'user': user})
        else:
            c.sendall(b'\x05\x00')
        ver, cmd, _, atyp = c.recv(4)
        if atyp == 3:
            host = c.recv(c.recv(1)[0]).decode()
        elif atyp == 1:
            host = socket.inet_ntoa(c.recv(4))
        else:
            c.close()
            return
        port = struct.unpack('>H', c.recv(2))[0]
        log.append({'host': host, 'port': port})
        target = socket.create_connection((host, port))
        c.sendall(b'\x05\x00\x00\x01' + socket.inet_aton('127.0.0.1') + struct.pack('>H', 0))
        relay(c, target)
    except Exception:
        c.close()


def socks_server(log):
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    s.listen(16)

    def loop():
        while True:
            c, _ = s.accept()
            threading.Thread(target=socks_session, args=(c, log), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


def main():
    d = tempfile.mkdtemp(prefix='tarvex-net-')
    try:
        make_certs(d)
        socks_log = []
        info = {
            'http': serve(Server(('127.0.0.1', 0), Handler)),
            'https': serve(tls_server(d, False)),
            'https_mtls': serve(tls_server(d, True)),
            'nothing': nothing_server(),
            'proxy': serve(proxy_server()),
            'socks': socks_server(socks_log),
            'dir': d,
            'ca': os.path.join(d, 'ca.pem'),
            'client_cert': os.path.join(d, 'client.pem'),
            'client_key': os.path.join(d, 'client.key'),
            'client_p12': os.path.join(d, 'client.p12'),
            'client_p12_password': 'secret',
        }
        sys.stdout.write(json.dumps(info) + '\n')
        sys.stdout.flush()
        sys.stdin.read()
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
