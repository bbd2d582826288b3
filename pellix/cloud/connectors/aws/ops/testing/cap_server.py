#!/usr/bin/python3
"""A stand-in for the secret-region credential service, on 127.0.0.1 (ephemeral port).

HTTPS that requires a client certificate of its own test CA. Makes the CA, a server
certificate for 127.0.0.1 and a client certificate whose key is encrypted with the pass
phrase "secret", prints one JSON line (port and file names), then serves until stdin
closes. Paths:
  /api/v1/credentials  200 with temporary credentials; the session token is
                       "token?" + the raw query, so a test can see what was sent
  /denied              403 with {"error": {"message": "denied"}}
  /flaky               503 on the first request, then as /api/v1/credentials
"""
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


def run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certs(d):
    run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key',
        '-out', 'ca.pem', '-days', '2', '-subj', '/CN=cap test CA', cwd=d)
    with open(os.path.join(d, 'san.cnf'), 'w') as f:
        f.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n')
    for name, cn in (('server', '127.0.0.1'), ('client', 'cap client')):
        run('openssl', 'req', '-newkey', 'rsa:2048', '-nodes', '-keyout', name + '.key',
            '-out', name + '.csr', '-subj', '/CN=' + cn, cwd=d)
        extra = ['-extfile', 'san.cnf'] if name == 'server' else []
        run('openssl', 'x509', '-req', '-in', name + '.csr', '-CA', 'ca.pem', '-CAkey',
            'ca.key', '-CAcreateserial', '-out', name + '.pem', '-days', '2', *extra, cwd=d)
    run('openssl', 'pkey', '-in', 'client.key', '-aes256', '-passout', 'pass:secret',
        '-out', 'client_enc.key', cwd=d)


class Handler(http.server.BaseHTTPRequestHandler):
    flaky_seen = False

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == '/denied':
            return self.answer(403, {'error': {'message': 'denied'}})
        if url.path == '/flaky' and not Handler.flaky_seen:
            Handler.flaky_seen = True
            return self.answer(503, {'error': {'message': 'busy'}})
        self.answer(200, {'Credentials': {
            'AccessKeyId': 'ASIATEMP', 'SecretAccessKey': 'temp-secret',
            'SessionToken': 'token?' + url.query, 'Expiration': '2030-01-02T03:04:05Z'}})

    def answer(self, status, obj):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    d = tempfile.mkdtemp(prefix='cap_server_')
    try:
        make_certs(d)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(d, 'server.pem'), os.path.join(d, 'server.key'))
        ctx.load_verify_locations(os.path.join(d, 'ca.pem'))
        ctx.verify_mode = ssl.CERT_REQUIRED
        server = Server(('127.0.0.1', 0), Handler)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print(json.dumps({'port': server.server_address[1],
                          'ca': os.path.join(d, 'ca.pem'),
                          'client_cert': os.path.join(d, 'client.pem'),
                          'client_key': os.path.join(d, 'client_enc.key')}), flush=True)
        sys.stdin.read()
        server.shutdown()
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == '__main__':
    main()
