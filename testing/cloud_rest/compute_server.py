#!/usr/bin/python3
"""Compute mode of the cloud REST fake (cloud_rest_server.py).

Scripted answers still come first; a request that no script answers is served
from an in-memory Compute Engine v1 model instead of 404 "unscripted":

  /compute/v1/projects/<p>/zones/<z>/{disks,instances,operations}[/<name>]
  /compute/v1/projects/<p>/regions/<r>/{disks,addresses,operations}[/<name>]
  /compute/v1/projects/<p>/global/{images,snapshots,operations}[/<name>]
  POST .../zones/<z>/disks/<name>/createSnapshot, POST .../regions/<r>/disks/<name>/createSnapshot
  POST .../zones/<z>/instances/<name>/setDeletionProtection?deletionProtection=<bool>

POST to a collection creates the resource named in the body (409 when the name
is taken) and answers a zone, region or global operation; DELETE removes it at
once (404 when missing; 400 for an instance with deletion protection). GET of a
collection honours "filter=name eq <regex>" (whole-name match) and, with a page
size set, "pageToken". Resources step through their states, one step after
every `reads_per_state` reads of them (the first read shows the first state): disks and snapshots CREATING -> READY,
images PENDING -> READY, instances PROVISIONING -> STAGING -> RUNNING,
operations PENDING -> RUNNING -> DONE. An instance made with a networkIP
becomes a user of the region's address resource holding that IP.

Control (JSON bodies, on the control port):
  POST /compute/config {"reads_per_state": 1, "page_size": 0}
  POST /compute/put    {"path": "<collection path>", "item": {...}}
                       stores the item as given (its status does not move)
  GET  /compute/dump   {"<collection path>": [item, ...], ...}
  POST /reset          also forgets every Compute resource and the settings.
"""
import json
import re
import sys
import threading
import urllib.parse

import cloud_rest_server as base

LOCK = threading.Lock()
DEFAULTS = {'reads_per_state': 1, 'page_size': 0}
MODEL = {'collections': {}, 'config': dict(DEFAULTS), 'next_id': 1}

STATES = {
    'disks': ['CREATING', 'READY'],
    'snapshots': ['CREATING', 'READY'],
    'images': ['PENDING', 'READY'],
    'instances': ['PROVISIONING', 'STAGING', 'RUNNING'],
    'operations': ['PENDING', 'RUNNING', 'DONE'],
}
KINDS = {
    'disks': 'compute#disk', 'snapshots': 'compute#snapshot', 'images': 'compute#image',
    'instances': 'compute#instance', 'addresses': 'compute#address',
    'operations': 'compute#operation',
}
PATH = re.compile(r'^(/compute/v1/projects/[^/]+/(?:(?:zones|regions)/[^/]+|global)'
                  r'/(disks|instances|addresses|images|snapshots|operations))'
                  r'(?:/([^/]+))?(?:/(createSnapshot|setDeletionProtection))?$')


def google_error(status, reason, message):
    return status, json.dumps({'error': {'code': status, 'message': message,
                                         'errors': [{'reason': reason, 'message': message}]}})


def new_id():
    MODEL['next_id'] += 1
    return str(MODEL['next_id'])


def collection(path):
    return MODEL['collections'].setdefault(path, {})


def base_url(handler):
    return 'https://' + handler.headers.get('Host', '127.0.0.1')


def public(item):
    return {k: v for k, v in item.items() if not k.startswith('_')}


def read(item):
    """The item as it is now; counts the read and moves its status on when due."""
    shown = public(item)
    states = item.get('_states')
    if states:
        item['_reads'] = item.get('_reads', 0) + 1
        if item['_reads'] >= MODEL['config']['reads_per_state']:
            item['_reads'] = 0
            i = states.index(item['status'])
            if i + 1 < len(states):
                item['status'] = states[i + 1]
    return shown


def operation(handler, scope, target, op_type):
    """A new operation in the scope (zone, region or global) of the target."""
    ops_path = scope + '/operations'
    name = 'operation-' + new_id()
    op = {'kind': KINDS['operations'], 'id': name, 'name': name, 'status': 'PENDING',
          'operationType': op_type, 'targetLink': base_url(handler) + target,
          'selfLink': base_url(handler) + ops_path + '/' + name,
          '_states': STATES['operations']}
    collection(ops_path)[name] = op
    return public(op)


def region_of(zone):
    return zone.rsplit('-', 1)[0]


def create(handler, coll_path, kind, body):
    name = body.get('name')
    if not isinstance(name, str) or not name:
        return google_error(400, 'required', 'Required field \'name\' not specified')
    items = collection(coll_path)
    if name in items:
        return google_error(409, 'alreadyExists',
                            "The resource '%s/%s' already exists" % (coll_path, name))
    item = dict(body)
    item.update({'kind': KINDS[kind], 'id': new_id(),
                 'selfLink': base_url(handler) + coll_path + '/' + name})
    if kind in STATES:
        item['status'] = STATES[kind][0]
        item['_states'] = STATES[kind]
    if kind == 'disks':
        item.setdefault('sizeGb', '10')
    if kind == 'addresses':
        item.setdefault('address', '10.128.0.%d' % (int(item['id']) % 250 + 2))
        item['status'] = 'RESERVED'
    if kind == 'instances':
        # As the service keeps them: metadata values as text, no null labels.
        for entry in (item.get('metadata') or {}).get('items') or []:
            if not isinstance(entry.get('value'), str):
                entry['value'] = json.dumps(entry.get('value'))
        if item.get('labels') is None:
            item.pop('labels', None)
        nics = item.setdefault('networkInterfaces', [{}])
        if nics and not nics[0].get('networkIP'):
            nics[0]['networkIP'] = '10.128.1.%d' % (int(item['id']) % 250 + 2)
        m = re.match(r'^(/compute/v1/projects/[^/]+)/zones/([^/]+)/', coll_path)
        ip = nics[0].get('networkIP') if nics else None
        if m and ip:
            addresses = collection('%s/regions/%s/addresses' % (m.group(1), region_of(m.group(2))))
            for address in addresses.values():
                if address.get('address') == ip:
                    address.setdefault('users', []).append(item['selfLink'])
                    address['status'] = 'IN_USE'
    items[name] = item
    scope = coll_path.rsplit('/', 1)[0]
    return 200, json.dumps(operation(handler, scope, coll_path + '/' + name, 'insert'))


def listing(coll_path, query):
    items = list(collection(coll_path).values())
    flt = query.get('filter', [''])[0]
    m = re.match(r'^name eq (.*)$', flt)
    if flt and not m:
        return google_error(400, 'invalid', 'Invalid value for field \'filter\': ' + flt)
    if m:
        items = [i for i in items if re.fullmatch(m.group(1), i.get('name', ''))]
    answer = {'kind': 'compute#list', 'id': coll_path}
    size = MODEL['config']['page_size']
    start = int(query.get('pageToken', ['0'])[0] or 0)
    if size > 0:
        if start + size < len(items):
            answer['nextPageToken'] = str(start + size)
        items = items[start:start + size]
    if items:
        answer['items'] = [read(i) for i in items]
    return 200, json.dumps(answer)


def serve(handler, method, path, body_text):
    target, _, query_text = path.partition('?')
    query = urllib.parse.parse_qs(query_text)
    m = PATH.match(target)
    if not m:
        return None
    coll_path, kind, name, action = m.groups()
    items = collection(coll_path)
    if action:
        item = items.get(name)
        if method != 'POST' or item is None:
            return google_error(404, 'notFound', "The resource '%s/%s' was not found" %
                                (coll_path, name))
        scope = coll_path.rsplit('/', 1)[0]
        if action == 'setDeletionProtection':
            item['deletionProtection'] = query.get('deletionProtection', ['true'])[0] == 'true'
            return 200, json.dumps(operation(handler, scope, target, 'setDeletionProtection'))
        try:
            body = json.loads(body_text or '{}')
        except ValueError:
            return google_error(400, 'parseError', 'This API does not support parsing form data')
        body['sourceDisk'] = item['selfLink']
        body.setdefault('diskSizeGb', item.get('sizeGb'))
        project = re.match(r'^(/compute/v1/projects/[^/]+)/', coll_path).group(1)
        status, text = create(handler, project + '/global/snapshots', 'snapshots', body)
        if status != 200:
            return status, text
        return 200, json.dumps(operation(handler, scope, target, 'createSnapshot'))
    if name is None:
        if method == 'GET':
            return listing(coll_path, query)
        if method == 'POST' and kind != 'operations':
            try:
                body = json.loads(body_text or '{}')
            except ValueError:
                return google_error(400, 'parseError', 'This API does not support parsing form data')
            if not isinstance(body, dict):
                return google_error(400, 'invalid', 'Invalid JSON payload received.')
            return create(handler, coll_path, kind, body)
        return google_error(405, 'methodNotAllowed', 'Method not allowed')
    item = items.get(name)
    if item is None:
        return google_error(404, 'notFound', "The resource '%s/%s' was not found" %
                            (coll_path, name))
    if method == 'GET':
        return 200, json.dumps(read(item))
    if method == 'DELETE' and kind != 'operations':
        if kind == 'instances' and item.get('deletionProtection'):
            return google_error(400, 'resourceInUseByAnotherResource',
                                "Invalid resource usage: 'Resource cannot be deleted if it's "
                                "protected against deletion.'")
        del items[name]
        scope = coll_path.rsplit('/', 1)[0]
        return 200, json.dumps(operation(handler, scope, target, 'delete'))
    return google_error(405, 'methodNotAllowed', 'Method not allowed')


class ComputeCloud(base.Cloud):
    def read_body(self):
        self.compute_body = super().read_body()
        return self.compute_body

    def answer(self, status, body, headers=None):
        if status == 404 and body == 'unscripted':
            parts = self.requestline.split(' ')
            path = parts[1] if len(parts) >= 2 else self.path
            with LOCK:
                served = serve(self, self.command, path,
                               getattr(self, 'compute_body', b'').decode('utf-8', 'replace'))
            if served is not None:
                status, body = served
                headers = {'Content-Type': 'application/json; charset=UTF-8'}
        return super().answer(status, body, headers)


class ComputeControl(base.Control):
    def do_GET(self):
        if self.path == '/compute/dump':
            with LOCK:
                dump = {p: [public(i) for i in items.values()]
                        for p, items in MODEL['collections'].items() if items}
            return self.answer(200, json.dumps(dump))
        return super().do_GET()

    def do_POST(self):
        if self.path == '/reset':
            with LOCK:
                MODEL['collections'].clear()
                MODEL['config'] = dict(DEFAULTS)
            return super().do_POST()
        if not self.path.startswith('/compute/'):
            return super().do_POST()
        try:
            req = json.loads(self.read_body() or b'{}')
        except ValueError:
            return self.answer(400, 'bad json')
        with LOCK:
            if self.path == '/compute/config':
                MODEL['config'].update(req)
            elif self.path == '/compute/put':
                item = dict(req['item'])
                collection(req['path'])[item['name']] = item
            else:
                return self.answer(404, 'no such control')
        return self.answer(200, 'ok')


if __name__ == '__main__':
    # The base server's main builds its servers from these two classes.
    base.Cloud = ComputeCloud
    base.Control = ComputeControl
    sys.exit(base.main())
