#!/usr/bin/python3
"""Checks Azure Resource Manager requests and answers against the management
models that Debian's python3-azure ships (azure/mgmt/<package>/v<version>/).

Nothing is imported from the package: its operation and model files are read
as Python source (ast), so the check needs no Azure library at run time and
works offline. What is read:
  operations/*.py  the build_*_request functions: HTTP method, path template,
                   api-version; the operation methods that call them: the
                   model of the request body and of the answers.
  models/_models_py3.py  per model: members (the JSON key path of each
                   attribute, "properties.x" nesting), their types, which are
                   required and which are read-only, and for a member whose
                   documented type is "str or ~...models.<Enum>" the values
                   of that enumeration (models/_*_enums.py); a request value
                   outside them is refused (compared without case, as the
                   enumerations' CaseInsensitiveEnumMeta compares).
Microsoft.Network ships operations for its newest api-version only; its older
versions ship models, so a path is matched against the newest operations and
its members are checked with the requested version's models (a model missing
from that version means the resource type is not in it).

check_request() answers None for a request Azure would take, or (status,
body) with Azure's error shape (also for a path of another host that holds
an empty segment); check_answer() answers None for an answer
body the description allows, or a text saying what does not fit.
"""
import ast
import json
import os
import tempfile
import re
import threading
import urllib.parse
import warnings

MGMT = os.environ.get('AZURE_MGMT_MODELS_DIR', '/usr/lib/python3/dist-packages/azure/mgmt')

# Resource provider namespace -> packages under MGMT that describe it.
PROVIDERS = {
    'microsoft.compute': ['compute'],
    'microsoft.network': ['network', 'privatedns'],
    'microsoft.storage': ['storage'],
    'microsoft.resources': ['resource/resources'],
}

_LOCK = threading.RLock()
_PACKAGES = {}


def _version_of(dirname):
    # v2016_04_30_preview -> 2016-04-30-preview
    return dirname[1:].replace('_', '-')


def _literal(node):
    try:
        return ast.literal_eval(node)
    except (ValueError, SyntaxError, TypeError):
        return None


def _split_key(key):
    # "properties.publicIPAddress" -> ["properties", "publicIPAddress"];
    # an escaped dot ("a\\.b") stays inside its name.
    parts, cur, i = [], '', 0
    while i < len(key):
        if key[i] == '\\' and i + 1 < len(key) and key[i + 1] == '.':
            cur += '.'
            i += 2
            continue
        if key[i] == '.':
            parts.append(cur)
            cur = ''
        else:
            cur += key[i]
        i += 1
    parts.append(cur)
    return parts


class Model:
    """One model: a tree of members. A leaf is {'type', 'required',
    'readonly'}; an inner node (flattened "properties") is {'members': {...}}."""

    def __init__(self, name):
        self.name = name
        self.members = {}
        self.open = False  # additional properties allowed


def _parse_file(path):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    with warnings.catch_warnings():
        # The package's docstrings hold escapes newer parsers warn about.
        warnings.simplefilter('ignore')
        return ast.parse(text, path)


def _read_enums(models_dir):
    """{enumeration name: [values]} of the _*_enums.py files beside the models."""
    enums = {}
    for f in sorted(os.listdir(models_dir)) if os.path.isdir(models_dir) else []:
        if not (f.startswith('_') and f.endswith('_enums.py')):
            continue
        for node in _parse_file(os.path.join(models_dir, f)).body:
            if isinstance(node, ast.ClassDef):
                values = [stmt.value.value for stmt in node.body
                          if isinstance(stmt, ast.Assign) and isinstance(stmt.value, ast.Constant) and
                          isinstance(stmt.value.value, str)]
                if values:
                    enums[node.name] = values
    return enums


_VARTYPE = re.compile(r':vartype (\w+):\s*(.*?)(?=\s:ivar |\s:vartype |$)')
_ENUM_REF = re.compile(r'^(?:list\[)?str or ~azure\.[\w.]+\.models\.(\w+)\]?$')


def _enum_members(node, enums):
    """{attribute: [values]} of a model class whose documentation types an
    attribute as a string of an enumeration."""
    doc = ' '.join((ast.get_docstring(node) or '').split())
    out = {}
    for attr, typ in _VARTYPE.findall(doc):
        m = _ENUM_REF.match(typ.strip())
        if m and m.group(1) in enums:
            out[attr] = enums[m.group(1)]
    return out


def _read_models(path):
    tree = _parse_file(path)
    enums = _read_enums(os.path.dirname(path))
    raw = {}
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        validation, attributes = None, None
        for stmt in node.body:
            if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
                if stmt.targets[0].id == '_validation':
                    validation = _literal(stmt.value)
                elif stmt.targets[0].id == '_attribute_map':
                    attributes = _literal(stmt.value)
        bases = [b.id for b in node.bases if isinstance(b, ast.Name)]
        raw[node.name] = (bases, validation, attributes, _enum_members(node, enums))

    def resolved(name, seen=()):
        bases, validation, attributes, kinds = raw[name]
        kinds = dict(kinds)
        for b in bases:
            if b in raw and b not in seen:
                bv, ba, bk = resolved(b, seen + (name,))
                if attributes is None:
                    attributes = ba
                if validation is None:
                    validation = bv
                for k, v in bk.items():
                    kinds.setdefault(k, v)
        return validation or {}, attributes or {}, kinds

    models = {}
    for name in raw:
        validation, attributes, kinds = resolved(name)
        m = Model(name)
        for attr, attribute in attributes.items():
            key, typ = attribute.get("key"), attribute.get("type")
            if key is None:
                continue
            if key == '':
                m.open = True
                continue
            rule = validation.get(attr, {})
            node = m.members
            parts = _split_key(key)
            for inner in parts[:-1]:
                node = node.setdefault(inner, {'members': {}})['members']
            node[parts[-1]] = {'type': typ, 'required': bool(rule.get('required')),
                               'readonly': bool(rule.get('readonly')),
                               'constant': bool(rule.get('constant')),
                               'enum': kinds.get(attr)}
        models[name] = m
    return models


class Operation:
    def __init__(self, method, template, api_version):
        self.method = method
        self.template = template
        self.api_version = api_version
        self.segments = template.strip('/').split('/')
        self.body = None
        self.answers = set()

    def match(self, segments):
        if len(segments) != len(self.segments):
            return False
        for want, got in zip(self.segments, segments):
            if want.startswith('{') and want.endswith('}'):
                if not got:
                    return False
            elif want.lower() != got.lower():
                return False
        return True


def _string_kwarg_default(call, name):
    # kwargs.pop("template_url", "...") / kwargs.pop("api_version", _params.pop("api-version", "..."))
    if not (isinstance(call, ast.Call) and len(call.args) == 2):
        return None
    first = _literal(call.args[0])
    if first != name:
        return None
    second = call.args[1]
    if isinstance(second, ast.Call) and len(second.args) == 2:
        return _literal(second.args[1])
    return _literal(second)


def _read_operations(path):
    tree = _parse_file(path)
    builds = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and node.name.startswith('build_') and node.name.endswith('_request'):
            method = template = version = None
            for sub in ast.walk(node):
                if isinstance(sub, ast.Call):
                    t = _string_kwarg_default(sub, 'template_url')
                    if isinstance(t, str):
                        template = t
                    v = _string_kwarg_default(sub, 'api_version')
                    if isinstance(v, str):
                        version = v
                    if isinstance(sub.func, ast.Name) and sub.func.id == 'HttpRequest':
                        for kw in sub.keywords:
                            if kw.arg == 'method':
                                method = _literal(kw.value)
            if method and template:
                builds[node.name] = Operation(method, template, version)
    # Which request and answer models each build function goes with.
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        methods = {}
        for fn in node.body:
            if not isinstance(fn, ast.FunctionDef):
                continue
            called, body, answers, inner = set(), None, set(), set()
            for sub in ast.walk(fn):
                if not isinstance(sub, ast.Call):
                    continue
                f = sub.func
                if isinstance(f, ast.Name) and f.id in builds:
                    called.add(f.id)
                elif isinstance(f, ast.Attribute):
                    if f.attr == 'body' and len(sub.args) >= 2:
                        b = _literal(sub.args[1])
                        if isinstance(b, str):
                            body = b
                    elif f.attr == '_deserialize' and sub.args:
                        a = _literal(sub.args[0])
                        if isinstance(a, str):
                            answers.add(a)
                    elif isinstance(f.value, ast.Name) and f.value.id == 'self':
                        inner.add(f.attr)
            methods[fn.name] = (called, body, answers, inner)
        for name, (called, body, answers, inner) in methods.items():
            targets = set(called)
            for i in inner:
                if i in methods:
                    targets |= methods[i][0]
                    body = body or methods[i][1]
            for t in targets:
                op = builds[t]
                op.body = op.body or body
                op.answers |= answers
    return list(builds.values())


# Reading a package's source takes seconds; every test binary starts its own
# fake, so what was read is kept as JSON in a private per-user directory,
# keyed by the file's path, size and time.
_CACHE_DIR = os.environ.get('AZURE_ARM_CHECK_CACHE_DIR') or os.path.join(
    os.environ.get('XDG_CACHE_HOME') or os.path.expanduser('~/.cache'), 'tarvex-azure-arm-check')
_CACHE_FORMAT = 2


def _cache_path(kind, path):
    try:
        st = os.stat(path)
        os.makedirs(_CACHE_DIR, mode=0o700, exist_ok=True)
        d = os.stat(_CACHE_DIR)
        if d.st_uid != os.getuid() or d.st_mode & 0o022:
            return None
    except OSError:
        return None
    name = re.sub(r'[^A-Za-z0-9_.-]', '_', path.strip('/'))
    return os.path.join(_CACHE_DIR, '%s-%d-%d-%d-%s.json' % (kind, _CACHE_FORMAT, st.st_size,
                                                             st.st_mtime_ns, name))


def _cached(kind, path, read, encode, decode):
    cp = _cache_path(kind, path)
    if cp:
        try:
            with open(cp, encoding='utf-8') as f:
                return decode(json.load(f))
        except (OSError, ValueError, KeyError, TypeError):
            pass
    value = read(path)
    if cp:
        try:
            fd, tmp = tempfile.mkstemp(dir=_CACHE_DIR)
            with os.fdopen(fd, 'w', encoding='utf-8') as f:
                json.dump(encode(value), f)
            os.replace(tmp, cp)
        except OSError:
            pass
    return value


def _load_models(path):
    def encode(models):
        return {n: {'members': m.members, 'open': m.open} for n, m in models.items()}

    def decode(data):
        out = {}
        for n, d in data.items():
            m = Model(n)
            m.members, m.open = d['members'], d['open']
            out[n] = m
        return out
    return _cached('models', path, _read_models, encode, decode)


def _load_operations(path):
    def encode(ops):
        return [[o.method, o.template, o.api_version, o.body, sorted(o.answers)] for o in ops]

    def decode(data):
        out = []
        for method, template, version, body, answers in data:
            o = Operation(method, template, version)
            o.body, o.answers = body, set(answers)
            out.append(o)
        return out
    return _cached('operations', path, _read_operations, encode, decode)


_TEMPLATE = re.compile(r'"template_url",\s*"([^"]+)"')
_CLASS = re.compile(r'^class (\w+)\(', re.M)


class Package:
    """One package of MGMT: its api-versions, their models and operations."""

    def __init__(self, name):
        self.name = name
        self.root = os.path.join(MGMT, name)
        self.dirs = {}
        for d in sorted(os.listdir(self.root)) if os.path.isdir(self.root) else []:
            if re.match(r'^v\d{4}_\d{2}_\d{2}', d) and os.path.isdir(os.path.join(self.root, d)):
                self.dirs[_version_of(d)] = os.path.join(self.root, d)
        self._ops = {}
        self._models = {}
        self._shared_ops = None
        if not self.dirs and os.path.isdir(os.path.join(self.root, 'models')):
            # A package of one api-version, read from its operations.
            ops = self._read_ops(self.root)
            for v in {o.api_version for o in ops if o.api_version}:
                self.dirs[v] = self.root
                self._ops[v] = ops

    @staticmethod
    def _read_ops(d):
        ops = []
        od = os.path.join(d, 'operations')
        if os.path.isdir(od):
            for f in sorted(os.listdir(od)):
                if f.endswith('.py') and f.startswith('_') and f not in ('__init__.py', '_patch.py'):
                    ops.extend(_load_operations(os.path.join(od, f)))
        return ops

    def _text_of(self, d, sub):
        out = []
        od = os.path.join(d, sub)
        if os.path.isdir(od):
            for f in sorted(os.listdir(od)):
                if f.endswith('.py') and f not in ('__init__.py', '_patch.py'):
                    with open(os.path.join(od, f), encoding='utf-8') as fh:
                        out.append(fh.read())
        return '\n'.join(out)

    def templates(self, version):
        """The path templates of 'version' (or of the top level, True as
        second value, for a version that ships models only)."""
        with _LOCK:
            key = ('templates', version)
            if key not in self._ops:
                found = _TEMPLATE.findall(self._text_of(self.dirs[version], 'operations'))
                shared = not found
                if shared:
                    found = _TEMPLATE.findall(self._text_of(self.root, 'operations'))
                self._ops[key] = (set(found), shared)
            return self._ops[key]

    def model_names(self, version):
        with _LOCK:
            key = ('model_names', version)
            if key not in self._models:
                self._models[key] = set(_CLASS.findall(self._text_of(self.dirs[version], 'models')))
            return self._models[key]

    def versions(self):
        return sorted(self.dirs)

    def models(self, version):
        with _LOCK:
            if version not in self._models:
                p = os.path.join(self.dirs[version], 'models', '_models_py3.py')
                self._models[version] = _load_models(p) if os.path.exists(p) else {}
            return self._models[version]

    def operations(self, version):
        """Operations of 'version', or of the package's own top level when
        that version ships models only; True as second value then."""
        with _LOCK:
            if version not in self._ops:
                self._ops[version] = self._read_ops(self.dirs[version])
            if self._ops[version]:
                return self._ops[version], False
            if self._shared_ops is None:
                self._shared_ops = self._read_ops(self.root)
            return self._shared_ops, True


def package(name):
    with _LOCK:
        if name not in _PACKAGES:
            _PACKAGES[name] = Package(name)
        return _PACKAGES[name]


def error(status, code, message, target=None):
    e = {'code': code, 'message': message}
    if target:
        e['target'] = target
    return status, json.dumps({'error': e})


def arm_segments(path):
    """The segments of a Resource Manager path from "subscriptions" on, the
    prefix before it (a gov or Stack host folded into the path by the tests)
    and whether it is one; None when the path is not one."""
    plain = path.split('?', 1)[0]
    segs = plain.split('/')
    # "/subscriptions/..." or "/<prefix>/subscriptions/..."
    for i in (1, 2):
        if len(segs) > i and segs[i].lower() == 'subscriptions':
            if i == 2 and segs[1] == '':
                return segs[1:i], segs[i:], True  # "//subscriptions": malformed
            return segs[1:i], segs[i:], False
    return None


def provider_of(segs):
    for i, s in enumerate(segs):
        if s.lower() == 'providers' and i + 1 < len(segs):
            return segs[i + 1].lower(), segs[i + 1:]
    return 'microsoft.resources', segs


def resource_type(segs):
    # The last type segment of the path: ".../virtualNetworks/vnet/subnets" -> subnets
    _, rest = provider_of(segs)
    if rest is segs:
        return 'resourceGroups' if len(segs) >= 3 else 'subscriptions'
    types = rest[1::2]
    return '/'.join(types) if types else rest[0]


def _offers(pkg, version, segs):
    """True when 'version' of 'pkg' has an operation on the path's resource
    type (for versions that ship models only: the type's model). Read from
    the files' text alone, so that listing the versions stays quick."""
    paths, shared = pkg.templates(version)
    if not any(Operation('', t, None).match(segs) for t in paths):
        return False
    if not shared:
        return True
    ops, _ = pkg.operations(version)
    names = pkg.model_names(version)
    return any((op.body or next(iter(op.answers), None)) in names for op in ops if op.match(segs))


def find_operation(method, segs, version):
    """(package, operation, shared) for the request, or an error answer."""
    ns, _ = provider_of(segs)
    names = PROVIDERS.get(ns)
    if names is None:
        return error(400, 'NoRegisteredProviderFound',
                     "No registered resource provider found for the namespace '%s'." % ns)
    path_known = False
    for name in names:
        pkg = package(name)
        if version not in pkg.dirs or not _offers(pkg, version, segs):
            continue
        ops, shared = pkg.operations(version)
        for op in ops:
            if op.match(segs):
                path_known = True
                if op.method == method:
                    return pkg, op, shared
    if path_known:
        return error(405, 'HttpMethodNotAllowed',
                     "The http method '%s' is not supported for the resource path." % method)
    offered = sorted({v for n in names for v in package(n).versions() if _offers(package(n), v, segs)},
                     reverse=True)
    rtype = resource_type(segs)
    if not offered:
        return error(404, 'InvalidResourceType',
                     "The resource type '%s' could not be found in the namespace '%s' for api version '%s'." %
                     (rtype, ns, version))
    if ns == 'microsoft.resources' and rtype in ('resourceGroups', 'subscriptions'):
        return error(400, 'InvalidApiVersionParameter',
                     "The api-version '%s' is invalid. The supported versions are '%s'." % (version, ','.join(offered)))
    return error(400, 'NoRegisteredProviderFound',
                 "No registered resource provider found for location 'westus' and API version '%s' for type '%s'. "
                 "The supported api-versions are '%s'." % (version, rtype, ', '.join(offered)))


_JSON_NAMES = {dict: 'object', list: 'array', str: 'string', bool: 'boolean', int: 'integer', float: 'number',
               type(None): 'null'}

_SCALARS = {
    'str': (str,), 'iso-8601': (str,), 'rfc-1123': (str,), 'duration': (str,), 'date': (str,),
    'bytearray': (str,), 'base64': (str,), 'int': (int,), 'long': (int,), 'unix-time': (int,),
    'float': (int, float), 'bool': (bool,), 'decimal': (int, float),
}


class Refusal(Exception):
    def __init__(self, kind, where, text):
        super().__init__(text)
        self.kind = kind  # unknown, readonly, required, type
        self.where = where
        self.text = text


def _where(path, name):
    if isinstance(name, int):
        return '%s[%d]' % (path, name)
    return name if not path else path + '.' + name


def check_value(models, typ, value, path, request):
    """Raises Refusal where 'value' does not fit 'typ'."""
    if value is None:
        return
    if typ is None or typ == 'object':
        return
    if typ.startswith('[') and typ.endswith(']'):
        if not isinstance(value, list):
            raise Refusal('type', path, "expected an array, got %s" % _JSON_NAMES.get(type(value)))
        for i, item in enumerate(value):
            check_value(models, typ[1:-1], item, _where(path, i), request)
        return
    if typ.startswith('{') and typ.endswith('}'):
        if not isinstance(value, dict):
            raise Refusal('type', path, "expected an object, got %s" % _JSON_NAMES.get(type(value)))
        for k, item in value.items():
            check_value(models, typ[1:-1], item, _where(path, k), request)
        return
    if typ in _SCALARS:
        ok = isinstance(value, _SCALARS[typ]) and not (isinstance(value, bool) and typ != 'bool')
        if not ok:
            raise Refusal('type', path, "expected %s, got %s %s" % (typ, _JSON_NAMES.get(type(value)),
                                                                     json.dumps(value)))
        return
    model = models.get(typ)
    if model is None:
        return  # an enumeration or a type the description leaves open
    if not isinstance(value, dict):
        raise Refusal('type', path, "expected an object of type '%s', got %s" % (typ, _JSON_NAMES.get(type(value))))
    check_members(models, model, model.members, value, path, request)


def check_members(models, model, members, value, path, request):
    for k, item in value.items():
        rule = members.get(k)
        where = _where(path, k)
        if rule is None:
            if model.open:
                continue
            raise Refusal('unknown', where, "Could not find member '%s' on object of type '%s'" % (k, model.name))
        if 'members' in rule:
            if item is None:
                continue
            if not isinstance(item, dict):
                raise Refusal('type', where, "expected an object, got %s" % _JSON_NAMES.get(type(item)))
            check_members(models, model, rule['members'], item, where, request)
            continue
        if request and rule['readonly'] and not rule['constant']:
            raise Refusal('readonly', where, "The property '%s' is read-only and cannot be set" % where)
        check_value(models, rule['type'], item, where, request)
        if request and rule.get('enum'):
            check_enum(rule['enum'], item, where)
    if request:
        for k, rule in members.items():
            if 'members' in rule:
                if k not in value and _needs(rule):
                    raise Refusal('required', _where(path, k), "Required parameter '%s' is missing (null)" % k)
            elif rule['required'] and not rule['readonly'] and value.get(k) is None:
                raise Refusal('required', _where(path, k), "Required parameter '%s' is missing (null)" % k)


def check_enum(values, value, where):
    """Raises Refusal for a text (or a list item) outside the enumeration."""
    allowed = {v.lower() for v in values}
    for i, item in enumerate(value if isinstance(value, list) else [value]):
        if isinstance(item, str) and item.lower() not in allowed:
            at = _where(where, i) if isinstance(value, list) else where
            raise Refusal('enum', at, "The value '%s' of parameter '%s' is not valid. The allowed values "
                          "are '%s'" % (item, at, "', '".join(values)))


def _needs(rule):
    for s in rule['members'].values():
        if ('members' in s and _needs(s)) or (s.get('required') and not s.get('readonly')):
            return True
    return False


def _parse(body):
    try:
        return json.loads(body), None
    except ValueError as e:
        return None, str(e)


# Status URLs of long-running operations (Azure-AsyncOperation, Location):
# Resource Manager's, named in no operation of the descriptions.
_STATUS_KINDS = ('operations', 'operationresults', 'operationstatuses', 'asyncoperations')


def is_status_url(segs):
    low = [s.lower() for s in segs]
    return len(low) >= 4 and low[-4] == 'locations' and low[-2] in _STATUS_KINDS


def check_request(method, path, body):
    """None when Azure would take the request, else (status, body)."""
    plain = path.split('?', 1)[0]
    if '//' in plain:
        return error(400, 'InvalidRequestUri', "The request URI '%s' is not valid: it holds an empty segment." %
                     plain)
    found = arm_segments(path)
    if found is None:
        return None
    _, segs, malformed = found
    if method == 'GET' and not malformed and is_status_url(segs):
        return None
    if malformed:
        return error(400, 'InvalidRequestUri', "The request URI '%s' is not valid: it holds an empty segment." %
                     path.split('?', 1)[0])
    if any(s == '' for s in segs[:-1]) or (segs and segs[-1] == '' and len(segs) > 1):
        return error(400, 'InvalidRequestUri', "The request URI '%s' is not valid: it holds an empty segment." %
                     path.split('?', 1)[0])
    query = urllib.parse.parse_qs(path.split('?', 1)[1] if '?' in path else '')
    versions = query.get('api-version')
    if not versions:
        return error(400, 'MissingApiVersionParameter',
                     "The api-version query parameter (?api-version=) is required for all requests.")
    version = versions[0]
    with _LOCK:
        found = find_operation(method, segs, version)
        if isinstance(found[0], int):
            return found
        pkg, op, _ = found
        if method in ('GET', 'DELETE', 'HEAD') or not op.body:
            return None
        if not body:
            return error(400, 'InvalidRequestContent', 'The request content was invalid and could not be '
                         "deserialized: 'the request body is empty'.")
        value, why = _parse(body)
        if why:
            return error(400, 'InvalidRequestContent',
                         "The request content was invalid and could not be deserialized: '%s'." % why)
        models = pkg.models(version)
        if op.body not in models:
            return error(400, 'NoRegisteredProviderFound',
                         "No registered resource provider found for API version '%s' for type '%s'." %
                         (version, resource_type(segs)))
        try:
            check_value(models, op.body, value, '', True)
        except Refusal as r:
            if r.kind in ('unknown', 'type'):
                return error(400, 'InvalidRequestContent',
                             "The request content was invalid and could not be deserialized: '%s. Path '%s'.'." %
                             (r.text, r.where), r.where)
            return error(400, 'InvalidParameter', r.text + '.', r.where)
    return None


def check_answer(method, path, status, body):
    """None when the description allows 'body' as the answer to the request,
    else what does not fit."""
    if status < 200 or status >= 300 or not body:
        return None
    found = arm_segments(path)
    if found is None or found[2] or is_status_url(found[1]):
        return None
    query = urllib.parse.parse_qs(path.split('?', 1)[1] if '?' in path else '')
    version = (query.get('api-version') or [None])[0]
    with _LOCK:
        op = find_operation(method, found[1], version)
        if isinstance(op[0], int):
            return None
        pkg, op, _ = op
        if not op.answers:
            return None
        value, why = _parse(body)
        if why:
            return 'the answer is not JSON: ' + why
        models = pkg.models(version)
        faults = []
        for name in sorted(op.answers):
            if name not in models:
                continue
            try:
                check_value(models, name, value, '', False)
                return None
            except Refusal as r:
                faults.append('%s: %s at %s' % (name, r.text, r.where or '(top)'))
        return '; '.join(faults) or None


def warm_up():
    """Reads the operations of every provider's newest api-version."""
    for names in PROVIDERS.values():
        for name in names:
            pkg = package(name)
            if pkg.versions():
                pkg.operations(pkg.versions()[-1])
