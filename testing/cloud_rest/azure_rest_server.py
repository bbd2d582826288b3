#!/usr/bin/python3
"""Azure mode of the cloud REST fake (cloud_rest_server.py).

Every Resource Manager request ("/subscriptions/..." and the gov or Stack
hosts the tests fold into a path prefix) is checked against the management
models of Debian's python3-azure (azure_arm_check.py) before its scripted
answer goes out: a request Azure refuses (wrong path, missing or unpublished
api-version, an unknown or read-only member, a missing required one, a value
of the wrong JSON type or outside its enumeration) gets Azure's error answer
instead. A scripted success body that the description does not allow for that
operation is answered 500 "FakeAnswerOutsideDescription", so a test cannot
teach the connectors a shape Azure never sends; an answer that is not JSON at
all, or one scripted with the header "X-Fake-Unchecked", is a fault fed on
purpose and goes out as scripted. Blob service requests (those that name a service version in
x-ms-version or a SAS query) are checked against the Blob operations of
python3-azure-storage (azure_blob_check.py): no operation of their method,
path level, comp and fixed headers, or an x-ms-* header that no such
operation sends, gets the Blob service's XML error instead. A request path
with an empty segment ("//") is refused as Resource Manager refuses one,
whatever host it is meant for (400 InvalidRequestUri). Other requests
(sign-in, the status URLs a test makes up) pass as in the base server.

Control, beside the base server's:
  GET  /azure/faults  every refusal and answer fault so far:
                      [{"method", "path", "status", "body"}, ...]
  POST /azure/faults/clear  forgets them (POST /reset keeps them, so that a
                      test's table of cases loses none).
"""
import json
import sys
import threading

import azure_arm_check as check
import azure_blob_check as blob
import cloud_rest_server as base

FAULTS = []
# A header of a scripted answer that skips the answer check (a test that
# feeds the connectors a malformed answer on purpose); it is not sent.
UNCHECKED = 'X-Fake-Unchecked'


def _is_json(text):
    try:
        json.loads(text)
        return True
    except ValueError:
        return False


class AzureCloud(base.Cloud):
    def read_body(self):
        self.azure_body = super().read_body()
        return self.azure_body

    def answer(self, status, body, headers=None):
        parts = self.requestline.split(' ')
        path = parts[1] if len(parts) >= 2 else self.path
        sent = getattr(self, 'azure_body', b'').decode('utf-8', 'replace')
        headers = dict(headers or {})
        unchecked = headers.pop(UNCHECKED, None) is not None
        sent_headers = {k.lower(): v for k, v in self.headers.items()}
        xml = False
        try:
            refused = check.check_request(self.command, path, sent)
            if refused is None and blob.is_blob_request(path, sent_headers):
                refused = blob.check_request(self.command, path, sent_headers)
                xml = refused is not None
            fault = None
            if refused is None and isinstance(body, str) and not unchecked and _is_json(body):
                fault = check.check_answer(self.command, path, status, body)
        except Exception as e:  # a fault of the checker shows in the answer
            refused = check.error(500, 'FakeCheckerFault', 'azure fake: %r' % e)
        if refused is None and fault:
            refused = check.error(500, 'FakeAnswerOutsideDescription',
                                  'The scripted answer does not fit the description: ' + fault)
        if refused is not None:
            status, body = refused
            headers = {'Content-Type': 'application/xml' if xml else 'application/json; charset=utf-8'}
            with base.LOCK:
                FAULTS.append({'method': self.command, 'path': path, 'status': status, 'body': body})
        return super().answer(status, body, headers)


class AzureControl(base.Control):
    def do_GET(self):
        if self.path == '/azure/faults':
            with base.LOCK:
                return self.answer(200, json.dumps(FAULTS))
        return super().do_GET()

    def do_POST(self):
        if self.path == '/azure/faults/clear':
            self.read_body()
            with base.LOCK:
                FAULTS.clear()
            return self.answer(200, 'ok')
        return super().do_POST()


if __name__ == '__main__':
    if not check.package('compute').versions():
        sys.exit('azure_rest_server: no management models under %s (install python3-azure)' % check.MGMT)
    if not blob.operations():
        sys.exit('azure_rest_server: no Blob operations under %s (install python3-azure-storage)' %
                 blob.OPERATIONS)
    # The base server's main builds its servers from these two classes.
    base.Cloud = AzureCloud
    base.Control = AzureControl
    # Read the largest descriptions while the tests start.
    threading.Thread(target=check.warm_up, daemon=True).start()
    sys.exit(base.main())
