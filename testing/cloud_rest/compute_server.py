#!/usr/bin/python3
"""Compute mode of the cloud REST fake (cloud_rest_server.py).

Every request to a Compute, Cloud Functions or Cloud Storage path is first
checked against the published API descriptions (gcp_descriptions.py, read from
the npm packages of testing/gcp_apis) and refused with Google's error shapes
when the service would refuse it: a path or verb no method has (the front
end's HTML 404), an unknown query parameter or body member, a missing required
parameter or body, a value of the wrong JSON type. A refused request is
recorded with "refused": <status>. Every 2xx answer to a described method,
scripted or made by the model, must fit the method's response message, else
it becomes a 500 naming the misfit; a scripted answer with the header
"X-Fake-Unchecked" (not sent on) is a misfit on purpose and passes as it is.
Every Compute request body, in both modes, is also refused for a resource
link (sourceImage, diskType, source, network, ...) that begins with "/":
Compute reads a full URL or a partial one ("projects/...", "global/...",
"zones/..."), and calls that one malformed.

Scripted answers still come first; a request that no script answers is served
from an in-memory Compute Engine v1 model instead of 404 "unscripted":

  /compute/v1/projects/<p>/zones/<z>/{disks,instances,operations}[/<name>]
  /compute/v1/projects/<p>/regions/<r>/{disks,addresses,operations}[/<name>]
  /compute/v1/projects/<p>/global/{images,snapshots,operations}[/<name>]
  POST .../zones/<z>/disks/<name>/createSnapshot, POST .../regions/<r>/disks/<name>/createSnapshot
  POST .../zones/<z>/instances/<name>/setDeletionProtection?deletionProtection=<bool>
  POST .../zones/<z>/instances/<name>/{setMetadata,attachDisk,detachDisk?deviceName=<d>}
  POST .../zones/<z>/instances/<name>/{start,stop}: STAGING -> RUNNING, STOPPING -> TERMINATED
  GET /compute/v1/projects/<p> (stored in the collection "/compute/v1/projects"),
  POST /compute/v1/projects/<p>/setCommonInstanceMetadata

Metadata writes carry the fingerprint of what they replace: another one (none
for metadata that has one) is answered 412 conditionNotMet; a write gives the
metadata a new fingerprint. attachDisk adds the disk of "source" (404 when the
disk is missing, 400 when attached already) under "deviceName"; detachDisk
takes away the disk of that device name (400 when none).

Links (selfLink, targetLink, zone, region) carry https://www.googleapis.com as
Compute Engine writes them, whichever host was called. Inserts are refused as
Compute refuses them for an empty kmsKeyName, a disk type outside the disk's
zone or region, and a regional disk without two replica zones.

POST to a collection creates the resource named in the body (409 when the name
is taken) and answers a zone, region or global operation; DELETE removes it at
once (404 when missing; 400 for an instance with deletion protection). GET of a
collection honours "filter=<field> eq|ne <regex>" (whole-value match) or
'<field> = "<text>"', and, with a page size set (or maxResults), "pageToken"
and "nextPageToken". Project-level zones and regions, and global networks, are
collections too (filled with /compute/put). Resources step through their states, one step after
every `reads_per_state` reads of them (the first read shows the first state): disks and snapshots CREATING -> READY,
images PENDING -> READY, instances PROVISIONING -> STAGING -> RUNNING,
operations PENDING -> RUNNING -> DONE. An instance made with a networkIP
becomes a user of the region's address resource holding that IP.

With sign-in switched on (/compute/auth), POST /o/oauth2/token takes only the
form "grant_type=<jwt-bearer, escaped>&assertion=<JWT, not escaped>" whose
claims are exactly aud, exp, iat, iss, scope in that order, with the configured
aud, iss and scope, exp - iat = 3600, and an RS256 signature that the openssl
tool verifies with the configured public key; it answers a new token. Compute
requests then need "Authorization: Bearer <a token it issued>" (else 401), and
after /compute/expire_token the next one answers 401 with the reason
ACCESS_TOKEN_EXPIRED and its token stops working.

Control (JSON bodies, on the control port):
  POST /compute/config {"reads_per_state": 1, "page_size": 0}
  POST /compute/auth   {"public_key_pem": "...", "aud": "...", "iss": "...", "scope": "..."}
  POST /compute/expire_token {}
  POST /compute/fail   {"kind": "disks", "where": "operation"|"resource", "code": "...",
                        "message": "..."}
                       the next insert of that kind fails: its operation ends DONE
                       with {"code", "message"} in error.errors[] and nothing is
                       made ("operation"), or the resource also ends FAILED
                       (disks, images, snapshots; "resource")
  POST /compute/put    {"path": "<collection path>", "item": {...}}
                       stores the item as given (its status does not move)
  GET  /compute/dump   {"<collection path>": [item, ...], ...}
  POST /reset          also forgets every Compute resource and the settings.
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import urllib.parse

import cloud_rest_server as base
import gcp_descriptions

LOCK = threading.Lock()
DEFAULTS = {'reads_per_state': 1, 'page_size': 0}
MODEL = {'collections': {}, 'config': dict(DEFAULTS), 'next_id': 1, 'auth': None, 'failures': []}
# Resource links as Compute Engine writes them, whatever host was called.
LINK_BASE = 'https://www.googleapis.com'
DESCRIPTIONS = None
KEYS = None
# False in gcp_check_server.py: only scripts answer.
SERVE_MODEL = True
GRANT = 'grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion='
JWT = re.compile(r'^([A-Za-z0-9_-]+)\.([A-Za-z0-9_-]+)\.([A-Za-z0-9_-]+)$')

STATES = {
    'disks': ['CREATING', 'READY'],
    'snapshots': ['CREATING', 'READY'],
    'images': ['PENDING', 'READY'],
    'instances': ['PROVISIONING', 'STAGING', 'RUNNING'],
    'operations': ['PENDING', 'RUNNING', 'DONE'],
}
POWER = {'start': ['STAGING', 'RUNNING'], 'stop': ['STOPPING', 'TERMINATED']}
KINDS = {
    'disks': 'compute#disk', 'snapshots': 'compute#snapshot', 'images': 'compute#image',
    'instances': 'compute#instance', 'addresses': 'compute#address',
    'operations': 'compute#operation', 'zones': 'compute#zone', 'regions': 'compute#region',
    'networks': 'compute#network',
}
FAILED_END = {'disks': 'FAILED', 'snapshots': 'FAILED', 'images': 'FAILED'}
PATH = re.compile(r'^(/compute/v1/projects/[^/]+/(?:(?:zones|regions)/[^/]+/'
                  r'(?:disks|instances|addresses|operations)|'
                  r'global/(?:images|snapshots|operations|networks)|zones|regions))'
                  r'(?:/([^/]+))?(?:/(createSnapshot|setDeletionProtection|start|stop))?$')


def google_error(status, reason, message):
    return status, gcp_descriptions.google_error(status, reason, message)


def empty_kms_keys(value, at):
    """Where 'value' holds a kmsKeyName that is empty (Compute refuses those)."""
    if isinstance(value, dict):
        for k, v in value.items():
            if k == 'kmsKeyName' and v == '':
                yield at + '.' + k
            else:
                yield from empty_kms_keys(v, at + '.' + k)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from empty_kms_keys(v, '%s[%d]' % (at, i))


# Members that name another resource by its URL: a full one
# ("https://www.googleapis.com/compute/v1/projects/...") or a partial one
# ("projects/...", "global/...", "zones/..."), never one that begins with "/".
LINK_MEMBERS = {'sourceImage', 'sourceSnapshot', 'sourceDisk', 'diskType', 'machineType',
                'network', 'subnetwork', 'source', 'sourceInstanceTemplate'}


def malformed_links(value, at):
    """(where, value) of each link member that Compute cannot read as a URL."""
    if isinstance(value, dict):
        for k, v in value.items():
            if k in LINK_MEMBERS and isinstance(v, str) and v.startswith('/'):
                yield at + '.' + k, v
            else:
                yield from malformed_links(v, at + '.' + k)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from malformed_links(v, '%s[%d]' % (at, i))


def link_refusal(body_text):
    """Compute's answer to a request body holding a malformed link, or None."""
    try:
        body = json.loads(body_text) if body_text.strip() else None
    except ValueError:
        return None
    for at, v in malformed_links(body, 'resource'):
        return gcp_descriptions.Refusal(400, gcp_descriptions.google_error(
            400, 'invalid', "Invalid value for field '%s': '%s'. The URL is malformed." % (at, v)))
    return None


def disk_refusal(coll_path, body):
    """Compute's checks of a disk's type and replicas, None when they pass."""
    m = re.match(r'^/compute/v1/projects/[^/]+/(zones|regions)/([^/]+)/disks$', coll_path)
    if not m:
        return None
    scope, where = m.groups()
    disk_type = body.get('type')
    if disk_type and not re.search(r'(^|/)%s/%s/diskTypes/[^/]+$' % (scope, re.escape(where)),
                                   disk_type):
        return google_error(400, 'invalid', "Invalid value for field 'resource.type': '%s'. "
                            "The disk type must be in %s '%s'." % (disk_type, scope[:-1], where))
    if scope == 'regions' and len(body.get('replicaZones') or []) != 2:
        return google_error(400, 'invalid', "Invalid value for field 'resource.replicaZones': "
                            "a regional disk needs two replica zones of region '%s'." % where)
    return None


def take_failure(kind):
    """The failure set up for the next create of this kind, if any."""
    for i, f in enumerate(MODEL['failures']):
        if f['kind'] == kind:
            return MODEL['failures'].pop(i)
    return None


def new_id():
    MODEL['next_id'] += 1
    return str(MODEL['next_id'])


def collection(path):
    return MODEL['collections'].setdefault(path, {})


def base_url(handler):
    return LINK_BASE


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
                if item['status'] == 'DONE' and item.get('_error'):
                    item['error'] = {'errors': [item['_error']]}
                    item['httpErrorStatusCode'] = 400
                    item['httpErrorMessage'] = 'BAD REQUEST'
    return shown


def operation(handler, scope, target, op_type, error=None):
    """A new operation in the scope (zone, region or global) of the target; with
    'error' ({"code", "message"}) it ends DONE carrying that error."""
    ops_path = scope + '/operations'
    name = 'operation-' + new_id()
    op = {'kind': KINDS['operations'], 'id': new_id(), 'name': name, 'status': 'PENDING',
          'operationType': op_type, 'targetLink': base_url(handler) + target,
          'selfLink': base_url(handler) + ops_path + '/' + name, 'progress': 0,
          '_states': STATES['operations']}
    where = re.match(r'^/compute/v1/projects/[^/]+/(zones|regions)/([^/]+)$', scope)
    if where:
        op[where.group(1)[:-1]] = base_url(handler) + scope
    if error:
        op['_error'] = error
    collection(ops_path)[name] = op
    return public(op)


def region_of(zone):
    return zone.rsplit('-', 1)[0]


def create(handler, coll_path, kind, body, op_of=None):
    """Makes the resource; answers its operation (of 'op_of': scope, target and
    type, when given, else an insert in the collection's scope)."""
    name = body.get('name')
    if not isinstance(name, str) or not name:
        return google_error(400, 'required', 'Required field \'name\' not specified')
    items = collection(coll_path)
    if name in items:
        return google_error(409, 'alreadyExists',
                            "The resource '%s/%s' already exists" % (coll_path, name))
    for at in empty_kms_keys(body, 'resource'):
        return google_error(400, 'invalid', "Invalid value for field '%s': ''. The KMS key "
                            "name must be a full resource name." % at)
    if kind == 'disks':
        refused = disk_refusal(coll_path, body)
        if refused:
            return refused
    failure = take_failure(kind)
    op_of = op_of or (coll_path.rsplit('/', 1)[0], coll_path + '/' + name, 'insert')
    if failure and failure.get('where') == 'operation':
        # The insert is taken, its operation ends with the error, nothing is made.
        return 200, json.dumps(operation(handler, *op_of,
                                         {'code': failure['code'], 'message': failure['message']}))
    item = dict(body)
    item.update({'kind': KINDS[kind], 'id': new_id(),
                 'selfLink': base_url(handler) + coll_path + '/' + name})
    # The zone or region of a zonal or regional resource: output only, as
    # Compute writes it.
    where = re.match(r'^(/compute/v1/projects/[^/]+/(zones|regions)/[^/]+)/', coll_path)
    if where:
        item[where.group(2)[:-1]] = base_url(handler) + where.group(1)
    error = None
    if kind in STATES:
        item['status'] = STATES[kind][0]
        item['_states'] = STATES[kind]
        if failure and kind in FAILED_END:
            # The resource ends FAILED; its insert operation carries the error.
            item['_states'] = STATES[kind][:-1] + [FAILED_END[kind]]
            error = {'code': failure['code'], 'message': failure['message']}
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
    return 200, json.dumps(operation(handler, *op_of, error))


FILTER = re.compile(r'^\s*(\w+)\s+(eq|ne)\s+(.*?)\s*$|^\s*(\w+)\s*(=|!=)\s*"([^"]*)"\s*$')


def matches(item, flt):
    """Compute's list filter: "<field> eq|ne <regex>" (RE2, the whole value) or
    '<field> = "<text>"', '<field> != "<text>"'. None when it does not parse."""
    m = FILTER.match(flt)
    if not m:
        return None
    if m.group(1):
        field, op, value = m.group(1), m.group(2), m.group(3)
        hit = re.fullmatch(value, str(item.get(field, ''))) is not None
    else:
        field, op, value = m.group(4), m.group(5), m.group(6)
        hit = str(item.get(field, '')) == value
    return hit if op in ('eq', '=') else not hit


def listing(coll_path, query):
    items = list(collection(coll_path).values())
    flt = query.get('filter', [''])[0]
    if flt:
        if matches({}, flt) is None:
            return google_error(400, 'invalid', 'Invalid value for field \'filter\': ' + flt)
        items = [i for i in items if matches(i, flt)]
    answer = {'kind': KINDS.get(coll_path.rsplit('/', 1)[1], 'compute#list') + 'List', 'id': coll_path, 'selfLink': LINK_BASE + coll_path}
    size = MODEL['config']['page_size']
    max_results = query.get('maxResults', [''])[0]
    if max_results.isdigit() and int(max_results) > 0:
        size = min(size, int(max_results)) if size > 0 else min(int(max_results), 500)
    token = query.get('pageToken', ['0'])[0] or '0'
    if not token.isdigit():
        return google_error(400, 'invalid', 'Invalid value for field \'pageToken\': ' + token)
    start = int(token)
    if size > 0:
        if start + size < len(items):
            answer['nextPageToken'] = str(start + size)
        items = items[start:start + size]
    if items:
        answer['items'] = [read(i) for i in items]
    return 200, json.dumps(answer)


def unpad64(text):
    return base64.urlsafe_b64decode(text + '=' * (-len(text) % 4))


def verified(auth, signed, signature):
    with tempfile.TemporaryDirectory() as d:
        data, sig = os.path.join(d, 'data'), os.path.join(d, 'sig')
        with open(data, 'wb') as f:
            f.write(signed.encode('ascii'))
        with open(sig, 'wb') as f:
            f.write(signature)
        return subprocess.run(['openssl', 'dgst', '-sha256', '-verify', auth['key_file'],
                               '-signature', sig, data], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0


def sign_in(body_text):
    """The token endpoint: a new token for a good assertion."""
    auth = MODEL['auth']
    refused = (400, json.dumps({'error': 'invalid_grant',
                                'error_description': 'Invalid JWT Signature.'}))
    if not body_text.startswith(GRANT):
        return 400, json.dumps({'error': 'unsupported_grant_type',
                                'error_description': 'Invalid grant_type.'})
    m = JWT.match(body_text[len(GRANT):])
    if not m:
        return refused
    try:
        header = json.loads(unpad64(m.group(1)))
        claims = json.loads(unpad64(m.group(2)), object_pairs_hook=list)
        signature = unpad64(m.group(3))
    except ValueError:
        return refused
    bad_claims = (400, json.dumps({'error': 'invalid_grant',
                                   'error_description': 'Invalid JWT claims.'}))
    if not isinstance(header, dict) or not isinstance(claims, list):
        return bad_claims
    keys = [k for k, _ in claims]
    claims = dict(claims)
    lifetime = claims.get('exp', 0) - claims.get('iat', 0) if all(
        isinstance(claims.get(k), int) for k in ('exp', 'iat')) else None
    if (header.get('alg') != 'RS256' or keys != ['aud', 'exp', 'iat', 'iss', 'scope'] or
            claims['aud'] != auth['aud'] or claims['iss'] != auth['iss'] or
            claims['scope'] != auth['scope'] or lifetime != 3600):
        return bad_claims
    if not verified(auth, m.group(1) + '.' + m.group(2), signature):
        return refused
    token = 'tok-' + new_id()
    auth['tokens'].add(token)
    return 200, json.dumps({'access_token': token, 'token_type': 'Bearer', 'expires_in': 3600})


def authorised(handler):
    """None when the request may go on, else the 401 answer."""
    auth = MODEL['auth']
    given = handler.headers.get('Authorization', '')
    token = given[len('Bearer '):] if given.startswith('Bearer ') else None
    if token not in auth['tokens']:
        return google_error(401, 'authError', 'Request had invalid authentication credentials.')
    if auth['expire_next']:
        auth['expire_next'] = False
        auth['tokens'].discard(token)
        return 401, json.dumps({'error': {
            'code': 401, 'message': 'Request had invalid authentication credentials.',
            'errors': [{'reason': 'authError', 'message': 'Invalid Credentials'}],
            'status': 'UNAUTHENTICATED',
            'details': [{'@type': 'type.googleapis.com/google.rpc.ErrorInfo',
                         'reason': 'ACCESS_TOKEN_EXPIRED', 'domain': 'googleapis.com'}]}})
    return None


INSTANCE_ACTION = re.compile(r'^(/compute/v1/projects/[^/]+/zones/([^/]+))/instances/([^/]+)'
                             r'/(setMetadata|attachDisk|detachDisk)$')
PROJECT = re.compile(r'^/compute/v1/projects/([^/]+)(/setCommonInstanceMetadata)?$')


def set_metadata(item, field, body):
    """Replaces item[field] when the body's fingerprint is that of the metadata it replaces."""
    if body is not None and not isinstance(body, dict):
        return google_error(400, 'invalid', 'Invalid JSON payload received.')
    body = body or {}
    now = item.get(field) or {}
    if body.get('fingerprint', '') != now.get('fingerprint', ''):
        return google_error(412, 'conditionNotMet',
                            'Supplied fingerprint does not match current metadata fingerprint.')
    item[field] = {'fingerprint': 'fp-' + new_id(), 'items': body.get('items') or []}
    return None


def serve_metadata_and_disks(handler, method, target, query, body_text):
    """Metadata writes of instances and projects, disk attachment; None for other paths."""
    project = PROJECT.match(target)
    m = INSTANCE_ACTION.match(target)
    if not project and not m:
        return None
    try:
        body = json.loads(body_text) if body_text else None
    except ValueError:
        return google_error(400, 'parseError', 'This API does not support parsing form data')
    if project:
        item = collection('/compute/v1/projects').get(project.group(1))
        if item is None:
            return google_error(404, 'notFound', "The resource 'projects/%s' was not found" %
                                project.group(1))
        if method == 'GET' and not project.group(2):
            return 200, json.dumps(public(item))
        if method != 'POST' or not project.group(2):
            return google_error(405, 'methodNotAllowed', 'Method not allowed')
        refused = set_metadata(item, 'commonInstanceMetadata', body)
        return refused or (200, json.dumps(operation(handler, '/compute/v1/projects/%s/global' %
                                                     project.group(1), target, 'setMetadata')))
    zone_path, zone, name, action = m.groups()
    item = collection(zone_path + '/instances').get(name)
    if method != 'POST' or item is None:
        return google_error(404, 'notFound', "The resource '%s/instances/%s' was not found" %
                            (zone_path, name))
    disks = item.setdefault('disks', [])
    if action == 'setMetadata':
        refused = set_metadata(item, 'metadata', body)
        if refused:
            return refused
    elif action == 'attachDisk':
        body = body if isinstance(body, dict) else {}
        source = body.get('source', '')
        disk_name = source.rsplit('/', 1)[-1]
        if disk_name not in collection(zone_path + '/disks'):
            return google_error(404, 'notFound', "The resource '%s/disks/%s' was not found" %
                                (zone_path, disk_name))
        if any(d.get('source', '').rsplit('/', 1)[-1] == disk_name for d in disks):
            return google_error(400, 'invalid', "The disk resource '%s' is already being used"
                                % disk_name)
        disks.append({'source': source, 'deviceName': body.get('deviceName') or disk_name,
                      'type': body.get('type') or 'PERSISTENT', 'mode': body.get('mode') or
                      'READ_WRITE', 'boot': bool(body.get('boot')),
                      'autoDelete': bool(body.get('autoDelete')), 'index': len(disks)})
    else:
        device = query.get('deviceName', [''])[0]
        kept = [d for d in disks if d.get('deviceName') != device]
        if len(kept) == len(disks):
            return google_error(400, 'invalid', "No attached disk found with device name '%s'" %
                                device)
        item['disks'] = kept
    return 200, json.dumps(operation(handler, zone_path, target, action))


def serve(handler, method, path, body_text):
    target, _, query_text = path.partition('?')
    if MODEL['auth']:
        if method == 'POST' and target == '/o/oauth2/token':
            return sign_in(body_text)
        if target.startswith('/compute/'):
            refused = authorised(handler)
            if refused:
                return refused
    query = urllib.parse.parse_qs(query_text)
    served = serve_metadata_and_disks(handler, method, target, query, body_text)
    if served:
        return served
    m = PATH.match(target)
    if not m:
        return None
    coll_path, name, action = m.groups()
    kind = coll_path.rsplit('/', 1)[1]
    items = collection(coll_path)
    if action:
        item = items.get(name)
        if method != 'POST' or item is None:
            return google_error(404, 'notFound', "The resource '%s/%s' was not found" %
                                (coll_path, name))
        scope = coll_path.rsplit('/', 1)[0]
        if action in POWER:
            if kind != 'instances':
                return google_error(404, 'notFound', 'No such action')
            # The instance passes through the action's states as it is read.
            item['_states'] = POWER[action]
            item['status'] = POWER[action][0]
            item['_reads'] = 0
            return 200, json.dumps(operation(handler, scope, target, action))
        if action == 'setDeletionProtection':
            item['deletionProtection'] = query.get('deletionProtection', ['true'])[0] == 'true'
            return 200, json.dumps(operation(handler, scope, target, 'setDeletionProtection'))
        try:
            body = json.loads(body_text or '{}')
        except ValueError:
            return google_error(400, 'parseError', 'This API does not support parsing form data')
        if not isinstance(body, dict):
            return google_error(400, 'invalid', 'Invalid JSON payload received.')
        body['sourceDisk'] = item['selfLink']
        body.setdefault('diskSizeGb', item.get('sizeGb'))
        project = re.match(r'^(/compute/v1/projects/[^/]+)/', coll_path).group(1)
        # The snapshot's operation is the disk's: zonal or regional.
        return create(handler, project + '/global/snapshots', 'snapshots', body,
                      (scope, target, 'createSnapshot'))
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
    """Every request to a described API is checked before scripts or the model
    see it; every 2xx answer of a described method is checked against the
    method's response message (a misfit answers 500, so a test shows it)."""

    body_taken = None
    checked = None

    def read_body(self):
        if self.body_taken is None:
            self.body_taken = super().read_body()
        return self.body_taken

    def handle_any(self):
        self.body_taken = None
        self.checked = None
        body = self.read_body()
        parts = self.requestline.split(' ')
        path = parts[1] if len(parts) >= 2 else self.path
        try:
            text = body.decode('utf-8', 'replace')
            self.checked = DESCRIPTIONS.check_request(
                self.command, path, self.headers.get('Content-Type', ''), text)
            if self.checked and self.checked[0] is DESCRIPTIONS.compute:
                refused = link_refusal(text)
                if refused:
                    raise refused
        except gcp_descriptions.Refusal as r:
            headers = {}
            for k, v in self.headers.items():
                headers.setdefault(k, []).append(v)
            with base.LOCK:
                base.REQUESTS.append({'method': self.command, 'path': path, 'headers': headers,
                                      'body': body.decode('latin-1'), 'refused': r.status})
            return base.Base.answer(self, r.status, r.body, {'Content-Type': r.content_type})
        return super().handle_any()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any

    def answer(self, status, body, headers=None):
        if status == 404 and body == 'unscripted' and SERVE_MODEL:
            parts = self.requestline.split(' ')
            path = parts[1] if len(parts) >= 2 else self.path
            with LOCK:
                try:
                    served = serve(self, self.command, path,
                                   self.read_body().decode('utf-8', 'replace'))
                except Exception as e:  # a fault of the model shows in the answer
                    served = google_error(500, 'backendError', 'compute fake: %r' % e)
            if served is not None:
                status, body = served
                headers = {'Content-Type': 'application/json; charset=UTF-8'}
        # A test may script an answer that is malformed on purpose: the header
        # X-Fake-Unchecked (not sent) lets it pass.
        unchecked = bool(headers) and headers.pop('X-Fake-Unchecked', None) is not None
        if self.checked and 200 <= status < 300 and status != 204 and not unchecked:
            api, method, _ = self.checked
            text = body.decode('utf-8', 'replace') if isinstance(body, bytes) else body
            problems = api.check_answer(method, text)
            if problems:
                status, body = google_error(500, 'backendError', 'compute fake: the answer to %s '
                                            'does not fit %s: %s' % (method.name(),
                                                                     method.response,
                                                                     '; '.join(problems)))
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
                MODEL['auth'] = None
                MODEL['failures'] = []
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
            elif self.path == '/compute/auth':
                key_file = os.path.join(KEYS, 'public.pem')
                with open(key_file, 'w') as f:
                    f.write(req['public_key_pem'])
                MODEL['auth'] = {'key_file': key_file, 'aud': req['aud'], 'iss': req['iss'],
                                 'scope': req['scope'], 'tokens': set(), 'expire_next': False}
            elif self.path == '/compute/expire_token':
                if not MODEL['auth']:
                    return self.answer(409, 'sign-in is off')
                MODEL['auth']['expire_next'] = True
            elif self.path == '/compute/fail':
                MODEL['failures'].append({'kind': req['kind'], 'where': req.get('where', 'operation'),
                                          'code': req['code'], 'message': req['message']})
            elif self.path == '/compute/put':
                item = dict(req['item'])
                collection(req['path'])[item['name']] = item
            else:
                return self.answer(404, 'no such control')
        return self.answer(200, 'ok')


def main():
    global DESCRIPTIONS, KEYS
    # The base server's main builds its servers from these two classes.
    base.Cloud = ComputeCloud
    base.Control = ComputeControl
    try:
        DESCRIPTIONS = gcp_descriptions.Descriptions()
    except gcp_descriptions.Unavailable as e:
        print(json.dumps({'unavailable': str(e)}), flush=True)
        return 3
    with tempfile.TemporaryDirectory(prefix='compute_fake_') as KEYS:
        return base.main()


if __name__ == '__main__':
    sys.exit(main())
