#!/usr/bin/python3
"""Checks Blob service requests against the Blob operations that Debian's
python3-azure-storage describes (azure/storage/blob/_generated/operations/).

Nothing is imported from the package: its build_*_request functions are read
as Python source (ast). Of each operation: the HTTP method, the level of its
path ("{url}" the account, "{url}/{containerName}" a container,
"{url}/{containerName}/{blob}" a blob), the query values it always sends
(comp, restype), the header values it always sends (x-ms-blob-type,
x-ms-page-write, x-ms-requires-sync, ...), and every header and query
parameter it may send.

A request is one of the operations when its method and path level match, it
carries each of the operation's fixed query values and headers with those
values, and no comp or restype the operation does not send. check_request()
answers None for a request the service takes, or (status, XML body) in the
Blob service's error shape: no operation of that shape
(InvalidQueryParameterValue, or MissingRequiredHeader when only a fixed
header is missing), or an x-ms-* header that none of the matching operations
sends (UnsupportedHeader). The Shared Key signature's x-ms-date is always
taken. Requests are path-style, as the connectors send them to a local
service: /<account>/<container>/<blob>.
"""
import ast
import os
import threading
import urllib.parse
import warnings

OPERATIONS = os.environ.get('AZURE_BLOB_OPERATIONS_DIR',
                            '/usr/lib/python3/dist-packages/azure/storage/blob/_generated/operations')
# Headers every request may carry beside an operation's own: the Shared Key
# signature's date.
ALWAYS = {'x-ms-date'}
# Fixed values that name the protocol version or the answer's form, not the
# operation.
NOT_DISCRIMINATING = {'x-ms-version', 'accept', 'content-type'}
LEVELS = {'{url}': 0, '{url}/{containerName}': 1, '{url}/{containerName}/{blob}': 2}

_LOCK = threading.Lock()
_OPS = None


class Operation:
    def __init__(self, name, method, level):
        self.name, self.method, self.level = name, method, level
        self.fixed_query = {}
        self.fixed_headers = {}
        self.headers = set()
        self.query = set()


def _literal(node):
    try:
        return ast.literal_eval(node)
    except (ValueError, SyntaxError, TypeError):
        return None


def _pop_default(call, holder):
    """('key', value) of kwargs.pop(n, <holder>.pop("key", value)), else None."""
    if not (isinstance(call, ast.Call) and isinstance(call.func, ast.Attribute) and
            call.func.attr == 'pop' and len(call.args) == 2):
        return None
    inner = call.args[1]
    if not (isinstance(inner, ast.Call) and isinstance(inner.func, ast.Attribute) and
            inner.func.attr == 'pop' and isinstance(inner.func.value, ast.Name) and
            inner.func.value.id == holder and len(inner.args) == 2):
        return None
    key, value = _literal(inner.args[0]), _literal(inner.args[1])
    return (key, value) if isinstance(key, str) and isinstance(value, str) else None


def _read(path):
    with open(path, encoding='utf-8') as f:
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            tree = ast.parse(f.read(), path)
    ops = []
    for fn in tree.body:
        if not (isinstance(fn, ast.FunctionDef) and fn.name.startswith('build_') and
                fn.name.endswith('_request')):
            continue
        method = level = None
        fixed_query, fixed_headers, headers, query = {}, {}, set(), set()
        for sub in ast.walk(fn):
            if isinstance(sub, ast.Call):
                if isinstance(sub.func, ast.Name) and sub.func.id == 'HttpRequest':
                    for kw in sub.keywords:
                        if kw.arg == 'method':
                            method = _literal(kw.value)
                if (isinstance(sub.func, ast.Attribute) and sub.func.attr == 'pop' and
                        len(sub.args) == 2 and _literal(sub.args[0]) == 'template_url'):
                    level = LEVELS.get(_literal(sub.args[1]))
                for holder, into in (('_params', fixed_query), ('_headers', fixed_headers)):
                    found = _pop_default(sub, holder)
                    if found:
                        into[found[0].lower()] = found[1]
            elif isinstance(sub, ast.Assign):
                for t in sub.targets:
                    if (isinstance(t, ast.Subscript) and isinstance(t.value, ast.Name) and
                            t.value.id in ('_headers', '_params')):
                        key = _literal(t.slice)
                        if isinstance(key, str):
                            (headers if t.value.id == '_headers' else query).add(key.lower())
        if method and level is not None:
            op = Operation(fn.name[len('build_'):-len('_request')], method, level)
            op.fixed_query = fixed_query
            op.fixed_headers = {k: v for k, v in fixed_headers.items() if k not in NOT_DISCRIMINATING}
            op.headers, op.query = headers, query
            ops.append(op)
    return ops


def operations():
    global _OPS
    with _LOCK:
        if _OPS is None:
            ops = []
            if os.path.isdir(OPERATIONS):
                for f in sorted(os.listdir(OPERATIONS)):
                    if f.endswith('_operations.py') and f.startswith('_'):
                        ops.extend(_read(os.path.join(OPERATIONS, f)))
            _OPS = ops
        return _OPS


def is_blob_request(path, headers):
    """A request to the Blob service: it names the service version, in a
    header or in a SAS query."""
    if 'x-ms-version' in headers:
        return True
    query = urllib.parse.parse_qs(path.split('?', 1)[1] if '?' in path else '')
    return 'sv' in query and 'sig' in query


def error(status, code, message, extra=''):
    return status, ('<?xml version="1.0" encoding="utf-8"?><Error><Code>%s</Code><Message>%s\n'
                    'RequestId:00000000-0000-0000-0000-000000000000\nTime:2024-01-01T00:00:00.0000000Z'
                    '</Message>%s</Error>' % (code, message, extra))


def level_of(path):
    plain = urllib.parse.unquote(path.split('?', 1)[0])
    segs = plain.strip('/').split('/', 2)  # account, container, blob (which may hold "/")
    return len(segs) - 1


def matching(method, path, headers):
    """The operations the request may be, and the ones its query fits but a
    fixed header does not."""
    query = urllib.parse.parse_qs(path.split('?', 1)[1] if '?' in path else '', keep_blank_values=True)
    sent = {k.lower(): v[0] for k, v in query.items()}
    level = level_of(path)
    fits, header_misfits = [], []
    for op in operations():
        if op.method != method or op.level != level:
            continue
        if any(sent.get(k) != v for k, v in op.fixed_query.items()):
            continue
        if any(k in sent and k not in op.fixed_query for k in ('comp', 'restype')):
            continue
        if all((headers.get(k) or '').lower() == v.lower() for k, v in op.fixed_headers.items()):
            fits.append(op)
        else:
            header_misfits.append(op)
    return fits, header_misfits


def check_request(method, path, headers):
    """None when the Blob service takes the request, else (status, body).
    'headers' maps lower-case names to values."""
    fits, misfits = matching(method, path, headers)
    if not fits:
        if misfits:
            missing = sorted({k for op in misfits for k, v in op.fixed_headers.items()
                              if (headers.get(k) or '').lower() != v.lower()})
            return error(400, 'MissingRequiredHeader', 'An HTTP header that\'s mandatory for this '
                         'request is not specified.', '<HeaderName>%s</HeaderName>' % missing[0])
        return error(400, 'InvalidQueryParameterValue', 'Value for one of the query parameters '
                     'specified in the request URI is invalid.')
    known = set(ALWAYS)
    for op in fits:
        known |= op.headers | set(op.fixed_headers)
    for name in sorted(headers):
        if name.startswith('x-ms-') and name not in known:
            return error(400, 'UnsupportedHeader', 'One of the HTTP headers specified in the request '
                         'is not supported.', '<HeaderName>%s</HeaderName>' % name)
    return None
