"""Checks of GCP REST requests and answers against the published descriptions.

The descriptions come from the npm packages pinned in testing/gcp_apis/ and
installed by its install.sh (scripts/test.sh runs it) under
$TARVEX_BUILD_DIR/gcp_apis/node_modules; nothing is fetched at run time:

  Compute Engine v1  @google-cloud/compute   build/protos/protos.json
  Cloud Functions v1 @google-cloud/functions build/protos/protos.json
                     (with google.longrunning.Operations for operations)
  Cloud Storage v1   @googleapis/storage     build/v1.js (methods and paths),
                     build/v1.d.ts (query parameters)

Each method of Compute and Functions has its HTTP rule (verb, path template,
body field) and its request and response messages; a request is refused, as
Google's front ends refuse it, for a path that no method of its verb has, an
unknown query parameter, a missing required parameter or body, a body member
the message does not have (bodies use the published JSON names; the proto
field names bind query parameters only), a value of the wrong JSON type, a
Duration or Timestamp text out of its format ("3.5s", RFC 3339), and a member
that is output only: OUTPUT_ONLY in the field behaviour, and for Compute a
field whose comment in build/protos/google/cloud/compute/v1/compute.proto
begins "[Output Only]" or "Output only.". Answers of the fakes are checked
against the method's response message the same way, output-only members
allowed.
"""
import json
import os
import re
import urllib.parse

# Query parameters every Google API takes (the discovery "parameters").
STANDARD_QUERY = {'$.xgafv', 'access_token', 'alt', 'callback', 'fields', 'key', 'oauth_token',
                  'prettyPrint', 'quotaUser', 'upload_protocol', 'uploadType', 'userIp'}
INT_TYPES = {'int32', 'uint32', 'sint32', 'fixed32', 'sfixed32',
             'int64', 'uint64', 'sint64', 'fixed64', 'sfixed64'}
FLOAT_TYPES = {'double', 'float'}
# Well-known types and the JSON each takes.
STRING_WKT = {'google.protobuf.Duration', 'google.protobuf.Timestamp', 'google.protobuf.FieldMask'}
NUMBER = re.compile(r'^-?\d+$')
# google.protobuf.Duration in JSON: seconds with up to nine fractional digits
# and the suffix "s"; at most 10000 years either way.
DURATION = re.compile(r'^(-)?(\d+)(\.\d{1,9})?s$')
MAX_DURATION_SECS = 315576000000
# google.protobuf.Timestamp in JSON: RFC 3339, years 0001 to 9999.
TIMESTAMP = re.compile(r'^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?'
                       r'(Z|[+-]\d{2}:\d{2})$')
# How compute.proto's comments mark a member that only the service writes.
OUTPUT_ONLY_COMMENT = re.compile(r'^(\[output only\]|output only\.|\(output only\))', re.I)


class Unavailable(Exception):
    """The pinned descriptions are not installed."""


def modules_dir():
    build = os.environ.get('TARVEX_BUILD_DIR') or 'build'
    return os.environ.get('TARVEX_GCP_APIS_DIR') or os.path.join(build, 'gcp_apis', 'node_modules')


def snake(name):
    return re.sub(r'([A-Z])', lambda m: '_' + m.group(1).lower(), name)


def camel(name):
    return re.sub(r'_([a-z0-9])', lambda m: m.group(1).upper(), name)


def type_label(ftype):
    return 'TYPE_' + ftype.upper() if ftype in INT_TYPES | FLOAT_TYPES | {
        'string', 'bool', 'bytes'} else ftype


def wkt_text_problem(full, text):
    """Why a Duration or Timestamp text is out of its JSON format, or None."""
    if full == 'google.protobuf.Duration':
        m = DURATION.match(text)
        if not m:
            return "Illegal duration format; duration must end with 's'" if not text.endswith(
                's') else 'Illegal duration format'
        if int(m.group(2)) > MAX_DURATION_SECS:
            return 'Duration value out of range'
    elif full == 'google.protobuf.Timestamp':
        m = TIMESTAMP.match(text)
        if not m:
            return 'Illegal timestamp format; timestamps must end with \'Z\' or have a valid ' \
                   'timezone offset'
        year, month, day, hour, minute, second = (int(g) for g in m.groups()[:6])
        if not (1 <= year and 1 <= month <= 12 and 1 <= day <= 31 and hour < 24 and
                minute < 60 and second < 60):
            return 'Timestamp value out of range'
    return None


def _code_of(line):
    """A proto line without its comment and string literals."""
    line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    return line.split('//', 1)[0]


def output_only_members(proto_path, package):
    """{(message full name, field number)} of the members whose leading comment
    in a .proto file says that they are output only."""
    found = set()
    stack = []  # one entry per open brace: a message name, or None
    comment = []
    with open(proto_path, encoding='utf-8') as f:
        for raw in f:
            line = raw.strip()
            if line.startswith('//'):
                comment.append(line[2:].strip())
                continue
            code = _code_of(line)
            field = re.match(r'^(?:optional\s+|repeated\s+)?(?:map<[^>]+>|[\w.]+)\s+(\w+)\s*=\s*'
                             r'(\d+)', code)
            if field and stack and stack[-1] is not None and comment and \
                    OUTPUT_ONLY_COMMENT.match(comment[0]):
                name = '.'.join(n for n in stack if n is not None)
                found.add((package + '.' + name, int(field.group(2))))
            opened = re.match(r'^message\s+(\w+)\s*\{', code)
            for ch in code:
                if ch == '{':
                    stack.append(opened.group(1) if opened else None)
                    opened = None
                elif ch == '}' and stack:
                    stack.pop()
            comment = []
    return found


class Protos:
    """A protobufjs JSON description: message, enum and service lookup by name."""

    def __init__(self, path):
        with open(path) as f:
            self.root = json.load(f)

    def node(self, full):
        n = self.root
        for part in full.split('.'):
            n = (n.get('nested') or {}).get(part)
            if n is None:
                return None
        return n

    def resolve(self, name, scope):
        """(full name, node) of a type named in the namespace 'scope'."""
        if name.startswith('.'):
            return name[1:], self.node(name[1:])
        parts = scope.split('.') if scope else []
        while True:
            full = '.'.join(parts + [name])
            n = self.node(full)
            if n is not None:
                return full, n
            if not parts:
                return name, None
            parts.pop()


class Method:
    def __init__(self, api, verb, template, request, response, body, protos):
        self.api, self.verb, self.template = api, verb, template
        self.request, self.response, self.protos = request, response, protos
        # The request field that the body holds ("*": the whole request).
        self.body = body if body in ('', '*') else camel(body)
        self.path_vars = []
        pattern = ''
        literal = 0
        for piece in re.split(r'(\{[^}]+\})', template):
            if piece.startswith('{'):
                var, _, sub = piece[1:-1].partition('=')
                self.path_vars.append(camel(var))
                if not sub:
                    rx = '[^/]+'
                else:
                    rx = '/'.join('.+' if s == '**' else '[^/]+' if s == '*' else re.escape(s)
                                  for s in sub.split('/'))
                pattern += '(' + rx + ')'
            else:
                literal += len(piece)
                pattern += re.escape(piece)
        self.regex = re.compile('^' + pattern + '$')
        self.literal = literal

    def name(self):
        return '%s %s' % (self.verb, self.template)


class Refusal(Exception):
    def __init__(self, status, body, content_type='application/json; charset=UTF-8'):
        super().__init__(body)
        self.status, self.body, self.content_type = status, body, content_type


def google_error(status, reason, message, violations=None):
    status_names = {400: 'INVALID_ARGUMENT', 401: 'UNAUTHENTICATED', 403: 'PERMISSION_DENIED',
                    404: 'NOT_FOUND', 409: 'ALREADY_EXISTS', 412: 'FAILED_PRECONDITION',
                    500: 'INTERNAL'}
    error = {'code': status, 'message': message,
             'errors': [{'message': message, 'domain': 'global', 'reason': reason}],
             'status': status_names.get(status, 'UNKNOWN')}
    if violations:
        error['details'] = [{'@type': 'type.googleapis.com/google.rpc.BadRequest',
                             'fieldViolations': [{'field': f, 'description': d}
                                                 for f, d in violations]}]
    return json.dumps({'error': error})


def not_found_page(path):
    # What Google's front end answers for a URL that no method serves.
    return Refusal(404, '<!DOCTYPE html>\n<html lang=en>\n<title>Error 404 (Not Found)!!1</title>\n'
                   '<p><b>404.</b> <ins>That\u2019s an error.</ins>\n<p>The requested URL <code>%s'
                   '</code> was not found on this server.  <ins>That\u2019s all we know.</ins>\n'
                   % path, 'text/html; charset=UTF-8')


class Checker:
    """Type checks of JSON values against the messages of one description."""

    def __init__(self, protos, snake_names, output_only=frozenset()):
        self.protos = protos
        # Query parameters of Functions bind the proto field names too;
        # bodies take the published JSON names only.
        self.snake_names = snake_names
        # {(message, field number)} marked output only beside the field
        # behaviour (Compute's comments).
        self.output_only = output_only

    def fields(self, full):
        n = self.protos.node(full) or {}
        return n.get('fields') or {}

    def field(self, full, key, query=False):
        fields = self.fields(full)
        if key in fields:
            return key, fields[key]
        if query and self.snake_names:
            for name, f in fields.items():
                if snake(name) == key:
                    return name, f
        return None, None

    def is_output_only(self, full, f):
        return (f.get('options') or {}).get('(google.api.field_behavior)') == 'OUTPUT_ONLY' or (
            full, f.get('id')) in self.output_only

    def scope_of(self, full):
        return full

    def check_message(self, value, full, at, problems, request=False):
        if full in STRING_WKT:
            why = wkt_text_problem(full, value) if isinstance(value, str) else ''
            if why is not None:
                problems.append((at, 'Invalid value at \'%s\' (type.googleapis.com/%s), %s%s' %
                                 (at, full, json.dumps(value), ', ' + why if why else '')))
            return
        if full in ('google.protobuf.Value',):
            return
        if full == 'google.protobuf.ListValue':
            if not isinstance(value, list):
                problems.append((at, 'Invalid value at \'%s\' (type.googleapis.com/%s), %s' %
                                 (at, full, json.dumps(value))))
            return
        if not isinstance(value, dict):
            problems.append((at, 'Invalid value at \'%s\' (type.googleapis.com/%s), %s' %
                             (at, full, json.dumps(value))))
            return
        if full in ('google.protobuf.Struct', 'google.protobuf.Any'):
            if full == 'google.protobuf.Any' and value and '@type' not in value:
                problems.append((at, 'Invalid value at \'%s\' (type.googleapis.com/%s), missing '
                                 '"@type"' % (at, full)))
            return
        for key, member in value.items():
            name, f = self.field(full, key)
            if f is None:
                problems.append((at, 'Invalid JSON payload received. Unknown name "%s" at \'%s\': '
                                 'Cannot find field.' % (key, at)))
                continue
            if request and member is not None and self.is_output_only(full, f):
                problems.append(('%s.%s' % (at, name), 'Invalid JSON payload received. Output-only '
                                 'field "%s" at \'%s\' cannot be set.' % (name, at)))
                continue
            self.check_field(member, f, full, '%s.%s' % (at, name), problems, request)

    def check_field(self, value, f, owner, at, problems, request=False):
        if value is None:
            return
        scope = owner
        if 'keyType' in f:
            if not isinstance(value, dict):
                problems.append((at, 'Invalid value at \'%s\' (map), %s' % (at, json.dumps(value))))
                return
            for k, v in value.items():
                self.check_single(v, f['type'], scope, '%s[%s]' % (at, json.dumps(k)), problems,
                                  request)
            return
        if f.get('rule') == 'repeated':
            if not isinstance(value, list):
                problems.append((at, 'Invalid value at \'%s\' (%s), %s' % (
                    at, 'repeated ' + type_label(f['type']), json.dumps(value))))
                return
            for i, v in enumerate(value):
                self.check_single(v, f['type'], scope, '%s[%d]' % (at, i), problems, request)
            return
        self.check_single(value, f['type'], scope, at, problems, request)

    def check_single(self, value, ftype, scope, at, problems, request=False):
        if value is None:
            return
        ok = True
        if ftype == 'string' or ftype == 'bytes':
            ok = isinstance(value, str)
        elif ftype == 'bool':
            ok = isinstance(value, bool)
        elif ftype in INT_TYPES:
            ok = (isinstance(value, int) and not isinstance(value, bool)) or (
                isinstance(value, float) and value.is_integer()) or (
                isinstance(value, str) and NUMBER.match(value) is not None)
        elif ftype in FLOAT_TYPES:
            ok = (isinstance(value, (int, float)) and not isinstance(value, bool)) or (
                isinstance(value, str) and value in ('NaN', 'Infinity', '-Infinity'))
        else:
            full, n = self.protos.resolve(ftype, scope)
            if n is None and full not in STRING_WKT and not full.startswith('google.protobuf.'):
                return  # not described: nothing to check
            if n is not None and 'values' in n:
                ok = (isinstance(value, str) and value in n['values']) or (
                    isinstance(value, int) and not isinstance(value, bool))
            else:
                self.check_message(value, full, at, problems, request)
                return
        if not ok:
            problems.append((at, 'Invalid value at \'%s\' (%s), %s' % (at, type_label(ftype),
                                                                      json.dumps(value))))

    def scalar_from_query(self, text, f, scope):
        """True when a query value can stand for the field."""
        ftype = f['type']
        if ftype == 'bool':
            return text in ('true', 'false', 'True', 'False', '1', '0')
        if ftype in INT_TYPES:
            return NUMBER.match(text) is not None
        if ftype in FLOAT_TYPES:
            try:
                float(text)
                return True
            except ValueError:
                return False
        _, n = self.protos.resolve(ftype, scope)
        if n is not None and 'values' in n:
            return text in n['values']
        return True


def http_rule(options):
    for verb in ('get', 'post', 'put', 'patch', 'delete'):
        key = '(google.api.http).' + verb
        if key in (options or {}):
            return verb.upper(), options[key], options.get('(google.api.http).body', '')
    return None


class ProtoApi:
    """Compute or Functions: methods from the services' HTTP rules."""

    def __init__(self, name, protos, packages, snake_names, body_label=None,
                 output_only=frozenset()):
        self.name = name
        # How errors name the body ("resource" in Compute's answers).
        self.body_label = body_label
        self.protos = protos
        self.checker = Checker(protos, snake_names, output_only)
        self.methods = []
        for package in packages:
            pkg = protos.node(package) or {}
            for sname, service in (pkg.get('nested') or {}).items():
                for mname, m in (service.get('methods') or {}).items():
                    rule = http_rule(m.get('options'))
                    if not rule:
                        continue
                    req, _ = protos.resolve(m['requestType'], package)
                    resp, _ = protos.resolve(m['responseType'], package)
                    self.methods.append(Method(name, rule[0], rule[1], req, resp, rule[2], protos))

    def match(self, verb, path):
        """(method, path values) of the best match, or raises the front end's 404."""
        found = []
        for m in self.methods:
            if m.verb != verb:
                continue
            mm = m.regex.match(path)
            if mm:
                found.append((m.literal, m, mm.groups()))
        if not found:
            raise not_found_page(path)
        found.sort(key=lambda x: -x[0])
        return found[0][1], dict(zip(found[0][1].path_vars, found[0][2]))

    def check_request(self, verb, path, query, content_type, body_text):
        method, values = self.match(verb, path)
        for var, value in values.items():
            if not urllib.parse.unquote(value):
                raise Refusal(400, google_error(400, 'required', "Required field '%s' not "
                                                "specified" % var))
        fields = self.checker.fields(method.request)
        problems = []
        path_tops = {v.split('.')[0] for v in method.path_vars}
        for key, texts in query.items():
            if key in STANDARD_QUERY:
                continue
            name, f = self.checker.field(method.request, key, query=True)
            if f is None or name in path_tops or name == method.body or method.body == '*':
                problems.append((key, 'Invalid JSON payload received. Unknown name "%s": Cannot '
                                 'bind query parameter. Field \'%s\' could not be found in request '
                                 'message.' % (key, key)))
                continue
            for text in texts:
                if not self.checker.scalar_from_query(text, f, method.request):
                    problems.append((key, 'Invalid value at \'%s\' (%s), "%s"' % (
                        key, type_label(f['type']), text)))
        for name, f in fields.items():
            required = (f.get('options') or {}).get('(google.api.field_behavior)') == 'REQUIRED'
            if not required or name in path_tops:
                continue
            if name == method.body or method.body == '*':
                continue
            if name not in query and snake(name) not in query:
                problems.append((name, "Required field '%s' not specified" % name))
        if method.body:
            body = None
            if body_text.strip():
                if content_type and 'json' not in content_type.split(';')[0]:
                    raise Refusal(400, google_error(400, 'parseError',
                                                    'This API does not support parsing form data'))
                try:
                    body = json.loads(body_text)
                except ValueError as e:
                    raise Refusal(400, google_error(400, 'parseError', 'Invalid JSON payload '
                                                    'received. %s' % e))
            if method.body == '*':
                self.checker.check_message(body if body is not None else {}, method.request, '',
                                           problems, request=True)
                for name, f in fields.items():
                    required = (f.get('options') or {}).get(
                        '(google.api.field_behavior)') == 'REQUIRED'
                    if required and name not in path_tops and not (
                            isinstance(body, dict) and (name in body or snake(name) in body)):
                        problems.append((name, "Required field '%s' not specified" % name))
            else:
                f = fields.get(method.body) or {}
                required = (f.get('options') or {}).get('(google.api.field_behavior)') == 'REQUIRED'
                if body is None:
                    if required:
                        problems.append((method.body, "Required field '%s' not specified" %
                                         method.body))
                else:
                    self.checker.check_field(body, f, method.request,
                                             self.body_label or method.body, problems,
                                             request=True)
        if problems:
            raise Refusal(400, google_error(400, 'invalid', '\n'.join(p[1] for p in problems),
                                            problems))
        return method, values

    def check_answer(self, method, body_text):
        """Problems of an answer body against the method's response message."""
        if not body_text.strip():
            return [] if method.response == 'google.protobuf.Empty' else ['empty answer']
        try:
            body = json.loads(body_text)
        except ValueError:
            # Only a test scripts a body that is no JSON at all, to see it
            # refused by the reader: it is not a shape to check.
            return []
        problems = []
        self.checker.check_message(body, method.response, 'response', problems)
        return [p[1] for p in problems]


class StorageApi:
    """Cloud Storage JSON API: methods, path parameters and query parameters from
    the googleapis client's generated code."""

    METHOD = re.compile(r"(\w+)\(paramsOrCallback, optionsOrCallback, callback\)")
    BLOCK = re.compile(r"url: \(rootUrl \+ '([^']+)'\)[^\n]*\n\s*method: '(\w+)'"
                       r"(?:.|\n)*?(?:mediaUrl: \(rootUrl \+ '([^']+)'\)(?:.|\n)*?)?"
                       r"requiredParams: \[([^\]]*)\],\s*pathParams: \[([^\]]*)\]")

    def __init__(self, js_path, dts_path):
        with open(js_path) as f:
            js = f.read()
        with open(dts_path) as f:
            dts = f.read()
        params = {}
        for m in re.finditer(r'interface (Params\$Resource\$\S+) extends StandardParameters '
                             r'\{((?:.|\n)*?)\n    \}', dts):
            params[m.group(1)] = set(re.findall(r'^\s+(\w+)\?:', m.group(2), re.M))
        self.methods = []
        classes = [(m.start(), m.group(1)) for m in re.finditer(r'class (Resource\$\w+) \{', js)]
        for m in self.METHOD.finditer(js):
            cls = [c for pos, c in classes if pos < m.start()]
            block = self.BLOCK.search(js, m.end())
            if not cls or not block:
                continue
            url, verb, media, required, path_params = block.groups()
            name = 'Params$%s$%s' % (cls[-1], m.group(1)[0].upper() + m.group(1)[1:])
            allowed = params.get(name, set()) - {'requestBody', 'media'}
            split = lambda s: [x.strip().strip("'") for x in s.split(',') if x.strip()]
            for template in [url] + ([media] if media else []):
                meth = Method('storage', verb, template, None, None, '', None)
                meth.required = split(required)
                meth.allowed = allowed
                self.methods.append(meth)

    def check_request(self, verb, path, query, content_type, body_text):
        found = [(m.literal, m, m.regex.match(path)) for m in self.methods if m.verb == verb]
        found = [x for x in found if x[2]]
        if not found:
            raise not_found_page(path)
        found.sort(key=lambda x: -x[0])
        method, mm = found[0][1], found[0][2]
        values = dict(zip(method.path_vars, mm.groups()))
        problems = []
        for key in query:
            if key not in STANDARD_QUERY and key not in method.allowed:
                problems.append((key, 'Invalid argument: unknown parameter "%s"' % key))
        for key in method.required:
            if key not in values and not query.get(key, [''])[0]:
                problems.append((key, 'Required parameter: %s' % key))
        if problems:
            raise Refusal(400, google_error(400, 'required' if 'Required' in problems[0][1]
                                            else 'invalid', '\n'.join(p[1] for p in problems)))
        return method, values

    def check_answer(self, method, body_text):
        return []


class Descriptions:
    """The three APIs, each serving the paths under its prefix."""

    def __init__(self, root=None):
        root = root or modules_dir()
        compute = os.path.join(root, '@google-cloud', 'compute', 'build', 'protos', 'protos.json')
        functions = os.path.join(root, '@google-cloud', 'functions', 'build', 'protos',
                                 'protos.json')
        storage = os.path.join(root, '@googleapis', 'storage', 'build')
        for p in (compute, functions, storage):
            if not os.path.exists(p):
                raise Unavailable('%s missing: scripts/test.sh installs the GCP API descriptions '
                                  'from testing/gcp_apis' % p)
        compute_proto = os.path.join(os.path.dirname(compute), 'google', 'cloud', 'compute', 'v1',
                                     'compute.proto')
        if not os.path.exists(compute_proto):
            raise Unavailable('%s missing: scripts/test.sh installs the GCP API descriptions '
                              'from testing/gcp_apis' % compute_proto)
        self.compute = ProtoApi('compute', Protos(compute), ['google.cloud.compute.v1'], False,
                                'resource',
                                output_only_members(compute_proto, 'google.cloud.compute.v1'))
        self.functions = ProtoApi('functions', Protos(functions),
                                  ['google.cloud.functions.v1', 'google.longrunning'], True)
        self.storage = StorageApi(os.path.join(storage, 'v1.js'), os.path.join(storage, 'v1.d.ts'))

    def api_of(self, path):
        if path.startswith('/compute/v1/') or path.startswith('/compute/'):
            return self.compute
        if path.startswith('/storage/') or path.startswith('/upload/storage/'):
            return self.storage
        if re.match(r'^/v1/(projects/[^/]+/locations(/|$)|operations/)', path):
            return self.functions
        return None

    def check_request(self, verb, target, content_type, body_text):
        """None for a path of no described API, else (api, method, path values);
        raises Refusal for a request the API refuses."""
        path, _, query_text = target.partition('?')
        api = self.api_of(path)
        if api is None:
            return None
        query = urllib.parse.parse_qs(query_text, keep_blank_values=True)
        method, values = api.check_request(verb, path, query, content_type, body_text)
        return api, method, values
