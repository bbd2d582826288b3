#!/usr/bin/python3
"""Generates the request, result and shape types of one AWS service with their codecs
and the service client, from a trimmed service model (aws_sdk/models/<svc>.json).

  gen_sdk.py --service ec2 --models DIR --out DIR [--list]

--list prints the files that would be written (for the build), one per line.
"""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "common"))
import gencore  # noqa: E402

SERVICES = {
    # model name: (namespace, class prefix, include dir)
    'ec2': ('EC2', 'EC2', 'ec2'),
    'iam': ('IAM', 'IAM', 'iam'),
    'sts': ('STS', 'STS', 'sts'),
    'cloudformation': ('CloudFormation', 'CloudFormation', 'cloudformation'),
    'rds': ('RDS', 'RDS', 'rds'),
    'ssm': ('SSM', 'SSM', 'ssm'),
    'kms': ('KMS', 'KMS', 'kms'),
    's3': ('S3', 'S3', 's3'),
    'ebs': ('EBS', 'EBS', 'ebs'),
}

CPP_KEYWORDS = {
    'alignas', 'alignof', 'and', 'and_eq', 'asm', 'auto', 'bitand', 'bitor', 'bool', 'break',
    'case', 'catch', 'char', 'class', 'compl', 'const', 'constexpr', 'const_cast', 'continue',
    'decltype', 'default', 'delete', 'do', 'double', 'dynamic_cast', 'else', 'enum',
    'explicit', 'export', 'extern', 'false', 'float', 'for', 'friend', 'goto', 'if', 'inline',
    'int', 'long', 'mutable', 'namespace', 'new', 'noexcept', 'not', 'not_eq', 'nullptr',
    'operator', 'or', 'or_eq', 'private', 'protected', 'public', 'register',
    'reinterpret_cast', 'return', 'short', 'signed', 'sizeof', 'static', 'static_assert',
    'static_cast', 'struct', 'switch', 'template', 'this', 'thread_local', 'throw', 'true',
    'try', 'typedef', 'typeid', 'typename', 'union', 'unsigned', 'using', 'virtual', 'void',
    'volatile', 'wchar_t', 'while', 'xor', 'xor_eq', 'NOT_SET', 'linux', 'unix', 'errno',
    'stdin', 'stdout', 'stderr', 'EOF', 'NULL', 'DOMAIN', 'OVERFLOW', 'major', 'minor',
}

CHUNK = 40


def lower_first(s):
    return s[0].lower() + s[1:]


def upper_first(s):
    return s[0].upper() + s[1:]


def enum_value_name(v):
    n = re.sub(r'[^A-Za-z0-9_]', '_', v)
    if not n or n[0].isdigit():
        n = '_' + n
    if n in CPP_KEYWORDS:
        n = n + '_'
    return n


# Model texts in C++: every byte a literal may not hold as it is is escaped.
cstr = gencore.c_string


class Gen:
    def __init__(self, svc, model):
        self.svc = svc
        self.ns, self.prefix, self.dir = SERVICES[svc]
        self.model = model
        self.meta = model['metadata']
        self.protocol = self.meta['protocol']
        self.shapes = model['shapes']
        self.ops = model['operations']
        self.ec2 = self.protocol == 'ec2'
        self.result_suffix = 'Response' if self.ec2 else 'Result'
        # Class names of structure shapes; per-op request/result classes.
        self.op_classes = {}  # op -> (request class, result class or None)
        for op, o in sorted(self.ops.items()):
            req = op + 'Request'
            res = op + self.result_suffix if 'output' in o else None
            self.op_classes[op] = (req, res)
        self.member_structs = set()
        for name, sh in self.shapes.items():
            for m in self.member_refs(sh):
                if self.shapes[m]['type'] == 'structure':
                    self.member_structs.add(m)
        self.classes = {}  # class name -> (shape name, role)
        for name, sh in sorted(self.shapes.items()):
            if sh['type'] == 'structure' and name in self.member_structs:
                self.classes[name] = (name, 'shape')
        for op, (req, res) in self.op_classes.items():
            o = self.ops[op]
            self.classes[req] = (o['input']['shape'] if 'input' in o else None, 'request', op)
            if res:
                self.classes[res] = (o['output']['shape'], 'result', op)
        self.enums = sorted(n for n, s in self.shapes.items()
                            if s['type'] == 'string' and 'enum' in s)
        self.compute_directions()

    def member_refs(self, sh):
        r = []
        for k in ('member', 'key', 'value'):
            if k in sh:
                r.append(sh[k]['shape'])
        for m in sh.get('members', {}).values():
            r.append(m['shape'])
        return r

    def compute_directions(self):
        self.inputs, self.outputs = set(), set()

        def walk(name, acc):
            if name in acc:
                return
            acc.add(name)
            for m in self.member_refs(self.shapes[name]):
                walk(m, acc)
        for op, o in self.ops.items():
            if 'input' in o:
                walk(o['input']['shape'], self.inputs)
            if 'output' in o:
                walk(o['output']['shape'], self.outputs)
        for name, sh in self.shapes.items():
            if sh.get('exception'):
                walk(name, self.outputs)

    # ---- types -------------------------------------------------------------------------
    def class_of_shape(self, name):
        return name

    def cpp_type(self, name, streaming=False):
        sh = self.shapes[name]
        t = sh['type']
        if t == 'structure':
            return name
        if t == 'list':
            return 'Aws::Vector<%s>' % self.cpp_type(sh['member']['shape'])
        if t == 'map':
            return 'Aws::Map<%s, %s>' % (self.cpp_type(sh['key']['shape']),
                                          self.cpp_type(sh['value']['shape']))
        if t == 'string':
            return name if 'enum' in sh else 'Aws::String'
        if t == 'integer':
            return 'int'
        if t == 'long':
            return 'long long'
        if t == 'boolean':
            return 'bool'
        if t == 'double':
            return 'double'
        if t == 'float':
            return 'double'
        if t == 'timestamp':
            return 'Aws::Utils::DateTime'
        if t == 'blob':
            return 'Aws::Utils::ByteBuffer'
        raise ValueError('type ' + t)

    def is_scalar_value(self, name):
        t = self.shapes[name]['type']
        return t in ('integer', 'long', 'boolean', 'double', 'float') or (
            t == 'string' and 'enum' in self.shapes[name])

    def direct_deps(self, shape_name):
        """Structure and enum shapes whose headers a class over shape_name needs."""
        out = set()

        def add(n):
            sh = self.shapes[n]
            if sh['type'] == 'structure':
                out.add(n)
            elif sh['type'] == 'string' and 'enum' in sh:
                out.add(n)
            elif sh['type'] in ('list', 'map'):
                for m in self.member_refs(sh):
                    add(m)
        if shape_name is None:
            return out
        for m in self.shapes[shape_name].get('members', {}).values():
            add(m['shape'])
        return out

    def streaming_member(self, shape_name):
        if shape_name is None:
            return None
        sh = self.shapes[shape_name]
        p = sh.get('payload')
        if p and self.shapes[sh['members'][p]['shape']]['type'] == 'blob':
            return p
        return None

    # ---- headers -----------------------------------------------------------------------
    def header_path(self, cls):
        return 'aws/%s/model/%s.h' % (self.dir, cls)

    def gen_enum_header(self, name):
        sh = self.shapes[name]
        vals = []
        seen = set()
        for v in sh['enum']:
            n = enum_value_name(v)
            while n in seen:
                n += '_'
            seen.add(n)
            vals.append((n, v))
        L = ['#pragma once', '', '#include "aws/core/Types.h"', '',
             'namespace Aws {', 'namespace %s {' % self.ns, 'namespace Model {', '',
             'enum class %s {' % name, '  NOT_SET,']
        L += ['  %s,' % n for n, _ in vals]
        L += ['};', '', 'namespace %sMapper {' % name,
              '%s Get%sForName(const Aws::String& name);' % (name, name),
              'Aws::String GetNameFor%s(%s value);' % (name, name),
              '}  // namespace %sMapper' % name, '',
              '}  // namespace Model', '}  // namespace %s' % self.ns, '}  // namespace Aws', '']
        C = ['%s %sMapper::Get%sForName(const Aws::String& name) {' % (name, name, name)]
        for n, v in vals:
            C.append('  if (name == %s) return %s::%s;' % (cstr(v), name, n))
        # A text the model does not know (a value AWS added later) stays
        # apart from NOT_SET: it reads as a value past the named ones.
        C += ['  return name.empty() ? %s::NOT_SET : static_cast<%s>(%d);' % (name, name, len(vals) + 1),
              '}', '',
              'Aws::String %sMapper::GetNameFor%s(%s value) {' % (name, name, name),
              '  switch (value) {']
        for n, v in vals:
            C.append('    case %s::%s: return %s;' % (name, n, cstr(v)))
        C += ['    default: return {};', '  }', '}', '']
        return '\n'.join(L), C

    def members_of(self, shape_name):
        if shape_name is None:
            return []
        return list(self.shapes[shape_name].get('members', {}).items())

    def gen_class_header(self, cls):
        info = self.classes[cls]
        shape_name, role = info[0], info[1]
        members = self.members_of(shape_name)
        stream = self.streaming_member(shape_name)
        deps = sorted(self.direct_deps(shape_name))
        in_dir = shape_name in self.inputs if shape_name else True
        out_dir = shape_name in self.outputs if shape_name else False
        if role == 'request':
            in_dir, out_dir = True, False
        if role == 'result':
            in_dir, out_dir = False, True
        L = ['#pragma once', '', '#include "aws/core/Types.h"']
        if role == 'request':
            L.append('#include "aws/core/AmazonWebServiceRequest.h"')
        for d in deps:
            L.append('#include "%s"' % self.header_path(d))
        L += ['', 'namespace Aws {', 'namespace %s {' % self.ns, 'namespace Model {', '']
        base = ' : public Aws::AmazonWebServiceRequest' if role == 'request' else ''
        L.append('class %s%s {' % (cls, base))
        L.append(' public:')
        L.append('  %s() = default;' % cls)
        if role == 'request':
            op = info[2]
            L.append('  const char* GetServiceRequestName() const override { return %s; }'
                     % cstr(op))
            if self.protocol in ('query', 'ec2', 'json'):
                L.append('  Aws::String SerializePayload() const override;')
            if self.protocol in ('query', 'ec2'):
                L.append('  void DumpBodyToUrl(Aws::Http::URI& uri) const override;')
        for mname, m in members:
            if mname == stream:
                if role == 'request':
                    L.append('  void SetBody(const std::shared_ptr<Aws::IOStream>& body) '
                             '{ m_body = body; }')
                    L.append('  const std::shared_ptr<Aws::IOStream>& GetBody() const '
                             '{ return m_body; }')
                else:
                    L.append('  Aws::IOStream& Get%s() const { return *m_body; }' % mname)
                    L.append('  Aws::IOStream& GetBody() const { return *m_body; }')
                    L.append('  void ReplaceBody(std::shared_ptr<Aws::IOStream> body) '
                             '{ m_body = std::move(body); }')
                continue
            t = self.cpp_type(m['shape'])
            var = 'm_' + lower_first(mname)
            acc = upper_first(mname)
            sh = self.shapes[m['shape']]
            L.append('')
            if self.is_scalar_value(m['shape']):
                L.append('  %s Get%s() const { return %s; }' % (t, acc, var))
            else:
                L.append('  const %s& Get%s() const { return %s; }' % (t, acc, var))
            L.append('  bool %sHasBeenSet() const { return %sHasBeenSet; }' % (acc, var))
            if self.is_scalar_value(m['shape']):
                L.append('  void Set%s(%s value) { %sHasBeenSet = true; %s = value; }'
                         % (acc, t, var, var))
                L.append('  %s& With%s(%s value) { Set%s(value); return *this; }'
                         % (cls, acc, t, acc))
            else:
                L.append('  template <typename T = %s>' % t)
                L.append('  void Set%s(T&& value) { %sHasBeenSet = true; '
                         '%s = std::forward<T>(value); }' % (acc, var, var))
                L.append('  template <typename T = %s>' % t)
                L.append('  %s& With%s(T&& value) { Set%s(std::forward<T>(value)); '
                         'return *this; }' % (cls, acc, acc))
            if sh['type'] == 'list':
                et = self.cpp_type(sh['member']['shape'])
                L.append('  template <typename T = %s>' % et)
                L.append('  %s& Add%s(T&& value) { %sHasBeenSet = true; '
                         '%s.emplace_back(std::forward<T>(value)); return *this; }'
                         % (cls, acc, var, var))
            if sh['type'] == 'map':
                kt = self.cpp_type(sh['key']['shape'])
                vt = self.cpp_type(sh['value']['shape'])
                L.append('  %s& Add%s(const %s& key, const %s& value) { %sHasBeenSet = true; '
                         '%s[key] = value; return *this; }' % (cls, acc, kt, vt, var, var))
        L.append('')
        # Codec entry points.
        if role == 'request':
            L.append('  void FillCall(Aws::Internal::OperationCall& call) const;')
        elif in_dir:
            if self.protocol in ('query', 'ec2'):
                L.append('  void OutputToQuery(Aws::Internal::QueryParams& out, '
                         'const Aws::String& prefix) const;')
            elif self.protocol in ('json', 'rest-json'):
                L.append('  void ToJson(Json::Value& out) const;')
            else:
                L.append('  void ToXml(Aws::Internal::XmlOut& out) const;')
        if role == 'result':
            L.append('  void FromResponse(const Aws::Internal::CallResult& response);')
        if out_dir and role != 'request':
            if self.protocol in ('json', 'rest-json'):
                L.append('  void FromJson(const Json::Value& in);')
            else:
                L.append('  void FromXml(const Aws::Internal::XmlNode& in);')
        L.append('')
        L.append(' private:')
        for mname, m in members:
            if mname == stream:
                if role == 'request':
                    L.append('  std::shared_ptr<Aws::IOStream> m_body;')
                else:
                    L.append('  std::shared_ptr<Aws::IOStream> m_body = '
                             'std::make_shared<Aws::StringStream>();')
                continue
            t = self.cpp_type(m['shape'])
            var = 'm_' + lower_first(mname)
            init = ''
            st = self.shapes[m['shape']]['type']
            if st in ('integer', 'long', 'double', 'float'):
                init = '{0}'
            elif st == 'boolean':
                init = '{false}'
            elif st == 'string' and 'enum' in self.shapes[m['shape']]:
                init = '{%s::NOT_SET}' % t
            L.append('  %s %s%s;' % (t, var, init))
            L.append('  bool %sHasBeenSet = false;' % var)
        L.append('};')
        L += ['', '}  // namespace Model', '}  // namespace %s' % self.ns, '}  // namespace Aws',
              '']
        return '\n'.join(L)

    # ---- query / ec2 serialization -----------------------------------------------------
    def query_name(self, m, default):
        if self.ec2:
            if 'queryName' in m:
                return m['queryName']
            if 'locationName' in m:
                return upper_first(m['locationName'])
            return default
        return m.get('locationName', default)

    def gen_query_value(self, L, ind, expr, shape_name, ref, prefix_expr, depth):
        sh = self.shapes[shape_name]
        t = sh['type']
        sp = '  ' * ind
        if t == 'structure':
            L.append('%s%s.OutputToQuery(out, %s);' % (sp, expr, prefix_expr))
        elif t == 'list':
            i = 'i%d' % depth
            mem = sh['member']
            if self.ec2:
                lp = prefix_expr
            else:
                L.append('%sif (%s.empty()) out.emplace_back(%s, "");' % (sp, expr, prefix_expr))
                if sh.get('flattened'):
                    if 'locationName' in mem:
                        lp = 'Aws::Internal::ReplaceLastSegment(%s, %s)' % (
                            prefix_expr, cstr(mem['locationName']))
                    else:
                        lp = prefix_expr
                else:
                    lp = '%s + %s' % (prefix_expr, cstr('.' + mem.get('locationName', 'member')))
            L.append('%sfor (size_t %s = 0; %s < %s.size(); ++%s) {' % (sp, i, i, expr, i))
            self.gen_query_value(L, ind + 1, '%s[%s]' % (expr, i), mem['shape'], mem,
                                 '%s + "." + std::to_string(%s + 1)' % (lp, i), depth + 1)
            L.append('%s}' % sp)
        elif t == 'map':
            i = 'n%d' % depth
            kv = 'kv%d' % depth
            fp = prefix_expr if sh.get('flattened') else '%s + ".entry"' % prefix_expr
            kn = sh['key'].get('locationName', 'key')
            vn = sh['value'].get('locationName', 'value')
            L.append('%ssize_t %s = 0;' % (sp, i))
            L.append('%sfor (const auto& %s : %s) {' % (sp, kv, expr))
            L.append('%s  ++%s;' % (sp, i))
            base = '%s + "." + std::to_string(%s) + "."' % (fp, i)
            self.gen_query_value(L, ind + 1, kv + '.first', sh['key']['shape'], sh['key'],
                                 '%s + %s' % (base, cstr(kn)), depth + 1)
            self.gen_query_value(L, ind + 1, kv + '.second', sh['value']['shape'], sh['value'],
                                 '%s + %s' % (base, cstr(vn)), depth + 1)
            L.append('%s}' % sp)
        else:
            L.append('%sout.emplace_back(%s, %s);' % (sp, prefix_expr,
                                                     self.scalar_to_text(expr, shape_name, ref,
                                                                         'iso8601')))

    def scalar_to_text(self, expr, shape_name, ref, ts_default):
        sh = self.shapes[shape_name]
        t = sh['type']
        if t == 'string':
            if 'enum' in sh:
                return '%sMapper::GetNameFor%s(%s)' % (shape_name, shape_name, expr)
            return expr
        if t == 'boolean':
            return '(%s ? "true" : "false")' % expr
        if t in ('integer', 'long'):
            return 'std::to_string(%s)' % expr
        if t in ('double', 'float'):
            return 'Aws::Internal::DoubleToText(%s)' % expr
        if t == 'timestamp':
            fmt = sh.get('timestampFormat') or (ref or {}).get('timestampFormat') or ts_default
            return 'Aws::Internal::TimestampToText(%s, %s)' % (expr, cstr(fmt))
        if t == 'blob':
            return 'Aws::Utils::HashingUtils::Base64Encode(%s)' % expr
        raise ValueError(t)

    def gen_query_struct(self, cls, shape_name, C):
        C.append('void %s::OutputToQuery(Aws::Internal::QueryParams& out, '
                 'const Aws::String& prefix) const {' % cls)
        C.append('  const Aws::String p = prefix.empty() ? prefix : prefix + ".";')
        for mname, m in self.members_of(shape_name):
            var = 'm_' + lower_first(mname)
            C.append('  if (%sHasBeenSet) {' % var)
            self.gen_query_value(C, 2, var, m['shape'], m,
                                 'p + %s' % cstr(self.query_name(m, mname)), 0)
            C.append('  }')
        C.append('}')
        C.append('')

    # ---- XML deserialization -----------------------------------------------------------
    def xml_name(self, m, default):
        return m.get('locationName', default)

    def gen_xml_read(self, L, ind, target, shape_name, ref, node_expr, depth, flattened_name=None):
        """Reads the value at XML element node_expr into target."""
        sh = self.shapes[shape_name]
        t = sh['type']
        sp = '  ' * ind
        if t == 'structure':
            L.append('%s%s.FromXml(%s);' % (sp, target, node_expr))
        elif t == 'list':
            mem = sh['member']
            c = 'c%d' % depth
            e = 'e%d' % depth
            if flattened_name is not None:
                # node_expr is the parent; elements are repeated siblings.
                L.append('%sfor (Aws::Internal::XmlNode %s = %s.FirstChild(%s); !%s.IsNull(); '
                         '%s = %s.NextSibling(%s)) {' % (sp, c, node_expr, cstr(flattened_name),
                                                        c, c, c, cstr(flattened_name)))
            else:
                mn = mem.get('locationName', 'item' if self.ec2 else 'member')
                L.append('%sfor (Aws::Internal::XmlNode %s = %s.FirstChild(%s); !%s.IsNull(); '
                         '%s = %s.NextSibling(%s)) {' % (sp, c, node_expr, cstr(mn), c, c, c,
                                                        cstr(mn)))
            et = self.cpp_type(mem['shape'])
            L.append('%s  %s %s{};' % (sp, et, e))
            self.gen_xml_read(L, ind + 1, e, mem['shape'], mem, c, depth + 1)
            L.append('%s  %s.push_back(std::move(%s));' % (sp, target, e))
            L.append('%s}' % sp)
        elif t == 'map':
            c = 'c%d' % depth
            k = 'k%d' % depth
            v = 'v%d' % depth
            kn = sh['key'].get('locationName', 'key')
            vn = sh['value'].get('locationName', 'value')
            if flattened_name is not None:
                L.append('%sfor (Aws::Internal::XmlNode %s = %s.FirstChild(%s); !%s.IsNull(); '
                         '%s = %s.NextSibling(%s)) {' % (sp, c, node_expr, cstr(flattened_name),
                                                        c, c, c, cstr(flattened_name)))
            else:
                L.append('%sfor (Aws::Internal::XmlNode %s = %s.FirstChild("entry"); !%s.IsNull(); '
                         '%s = %s.NextSibling("entry")) {' % (sp, c, node_expr, c, c, c))
            L.append('%s  %s %s{};' % (sp, self.cpp_type(sh['key']['shape']), k))
            L.append('%s  %s %s{};' % (sp, self.cpp_type(sh['value']['shape']), v))
            self.gen_xml_read(L, ind + 1, k, sh['key']['shape'], sh['key'],
                              '%s.FirstChild(%s)' % (c, cstr(kn)), depth + 1)
            self.gen_xml_read(L, ind + 1, v, sh['value']['shape'], sh['value'],
                              '%s.FirstChild(%s)' % (c, cstr(vn)), depth + 1)
            L.append('%s  %s[%s] = std::move(%s);' % (sp, target, k, v))
            L.append('%s}' % sp)
        else:
            L.append('%s%s = %s;' % (sp, target, self.text_to_scalar('%s.Text()' % node_expr,
                                                                     shape_name, ref,
                                                                     'iso8601')))

    def text_to_scalar(self, text, shape_name, ref, ts_default):
        sh = self.shapes[shape_name]
        t = sh['type']
        if t == 'string':
            if 'enum' in sh:
                return '%sMapper::Get%sForName(%s)' % (shape_name, shape_name, text)
            return text
        if t == 'boolean':
            return 'Aws::Internal::TextToBool(%s)' % text
        if t == 'integer':
            return 'Aws::Internal::TextToInt32(%s)' % text
        if t == 'long':
            return 'Aws::Internal::TextToInt64(%s)' % text
        if t in ('double', 'float'):
            return 'Aws::Internal::TextToDouble(%s)' % text
        if t == 'timestamp':
            fmt = sh.get('timestampFormat') or (ref or {}).get('timestampFormat') or ts_default
            return 'Aws::Internal::TextToTimestamp(%s, %s)' % (text, cstr(fmt))
        if t == 'blob':
            return 'Aws::Utils::HashingUtils::Base64Decode(%s)' % text
        raise ValueError(t)

    def gen_xml_members(self, C, shape_name, node, skip_located=False):
        for mname, m in self.members_of(shape_name):
            if skip_located and m.get('location'):
                continue
            var = 'm_' + lower_first(mname)
            sh = self.shapes[m['shape']]
            name = self.xml_name(m, mname)
            if sh['type'] in ('list', 'map') and sh.get('flattened'):
                fname = m.get('locationName') or sh.get('member', {}).get('locationName') or mname
                if sh['type'] == 'list':
                    fname = m.get('locationName', mname)
                C.append('  if (!%s.FirstChild(%s).IsNull()) {' % (node, cstr(fname)))
                C.append('    %sHasBeenSet = true;' % var)
                self.gen_xml_read(C, 2, var, m['shape'], m, node, 0, flattened_name=fname)
                C.append('  }')
                continue
            C.append('  if (Aws::Internal::XmlNode n = %s.FirstChild(%s); !n.IsNull()) {'
                     % (node, cstr(name)))
            C.append('    %sHasBeenSet = true;' % var)
            self.gen_xml_read(C, 2, var, m['shape'], m, 'n', 0)
            C.append('  }')

    def gen_xml_struct(self, cls, shape_name, C):
        C.append('void %s::FromXml(const Aws::Internal::XmlNode& in) {' % cls)
        self.gen_xml_members(C, shape_name, 'in')
        C.append('}')
        C.append('')

    # ---- XML serialization (rest-xml payloads) -----------------------------------------
    def gen_xml_write(self, L, ind, expr, shape_name, ref, out_expr, name, depth):
        sh = self.shapes[shape_name]
        t = sh['type']
        sp = '  ' * ind
        if t == 'structure':
            L.append('%s{ Aws::Internal::XmlOut c = %s.Child(%s); %s.ToXml(c); }'
                     % (sp, out_expr, cstr(name), expr))
        elif t == 'list':
            mem = sh['member']
            i = 'i%d' % depth
            if sh.get('flattened'):
                parent = out_expr
                mn = name
            else:
                parent = 'l%d' % depth
                L.append('%sAws::Internal::XmlOut %s = %s.Child(%s);' % (sp, parent, out_expr,
                                                                        cstr(name)))
                mn = mem.get('locationName', 'member')
            L.append('%sfor (size_t %s = 0; %s < %s.size(); ++%s) {' % (sp, i, i, expr, i))
            self.gen_xml_write(L, ind + 1, '%s[%s]' % (expr, i), mem['shape'], mem, parent, mn,
                               depth + 1)
            L.append('%s}' % sp)
        elif t == 'map':
            raise ValueError('xml map input not supported')
        else:
            if ref and ref.get('xmlAttribute'):
                L.append('%s%s.Attribute(%s, %s);' % (sp, out_expr, cstr(name),
                                                      self.scalar_to_text(expr, shape_name, ref,
                                                                          'iso8601')))
            else:
                L.append('%s%s.Child(%s).SetText(%s);' % (sp, out_expr, cstr(name),
                                                          self.scalar_to_text(expr, shape_name,
                                                                              ref, 'iso8601')))

    def gen_toxml_struct(self, cls, shape_name, C):
        C.append('void %s::ToXml(Aws::Internal::XmlOut& out) const {' % cls)
        for mname, m in self.members_of(shape_name):
            if m.get('location'):
                continue
            var = 'm_' + lower_first(mname)
            C.append('  if (%sHasBeenSet) {' % var)
            self.gen_xml_write(C, 2, var, m['shape'], m, 'out', self.xml_name(m, mname), 0)
            C.append('  }')
        C.append('}')
        C.append('')

    # ---- JSON --------------------------------------------------------------------------
    def gen_json_write(self, L, ind, expr, shape_name, ref, out_expr, depth):
        sh = self.shapes[shape_name]
        t = sh['type']
        sp = '  ' * ind
        if t == 'structure':
            L.append('%s{ Json::Value j(Json::objectValue); %s.ToJson(j); %s = j; }'
                     % (sp, expr, out_expr))
        elif t == 'list':
            a = 'a%d' % depth
            x = 'x%d' % depth
            L.append('%s{' % sp)
            L.append('%s  Json::Value %s(Json::arrayValue);' % (sp, a))
            L.append('%s  for (const auto& %s : %s) {' % (sp, x, expr))
            L.append('%s    Json::Value& slot = %s.append(Json::Value());' % (sp, a))
            self.gen_json_write(L, ind + 2, x, sh['member']['shape'], sh['member'], 'slot',
                                depth + 1)
            L.append('%s  }' % sp)
            L.append('%s  %s = %s;' % (sp, out_expr, a))
            L.append('%s}' % sp)
        elif t == 'map':
            a = 'o%d' % depth
            x = 'kv%d' % depth
            L.append('%s{' % sp)
            L.append('%s  Json::Value %s(Json::objectValue);' % (sp, a))
            L.append('%s  for (const auto& %s : %s) {' % (sp, x, expr))
            self.gen_json_write(L, ind + 2, x + '.second', sh['value']['shape'], sh['value'],
                                '%s[%s]' % (a, self.scalar_to_text(x + '.first',
                                                                    sh['key']['shape'], None,
                                                                    'unixtimestamp')),
                                depth + 1)
            L.append('%s  }' % sp)
            L.append('%s  %s = %s;' % (sp, out_expr, a))
            L.append('%s}' % sp)
        else:
            if t == 'string':
                v = self.scalar_to_text(expr, shape_name, ref, 'unixtimestamp')
            elif t == 'boolean':
                v = expr
            elif t == 'integer':
                v = 'Json::Int(%s)' % expr
            elif t == 'long':
                v = 'Json::Int64(%s)' % expr
            elif t in ('double', 'float'):
                v = expr
            elif t == 'timestamp':
                fmt = sh.get('timestampFormat') or (ref or {}).get('timestampFormat') \
                    or 'unixtimestamp'
                if fmt == 'unixtimestamp':
                    v = 'Aws::Internal::TimestampToJson(%s)' % expr
                else:
                    v = 'Aws::Internal::TimestampToText(%s, %s)' % (expr, cstr(fmt))
            elif t == 'blob':
                v = 'Aws::Utils::HashingUtils::Base64Encode(%s)' % expr
            L.append('%s%s = %s;' % (sp, out_expr, v))

    def gen_json_read(self, L, ind, target, shape_name, ref, in_expr, depth):
        sh = self.shapes[shape_name]
        t = sh['type']
        sp = '  ' * ind
        if t == 'structure':
            L.append('%sif (%s.isObject()) %s.FromJson(%s);' % (sp, in_expr, target, in_expr))
        elif t == 'list':
            x = 'x%d' % depth
            e = 'e%d' % depth
            L.append('%sif (%s.isArray()) {' % (sp, in_expr))
            L.append('%s  for (const Json::Value& %s : %s) {' % (sp, x, in_expr))
            L.append('%s    %s %s{};' % (sp, self.cpp_type(sh['member']['shape']), e))
            self.gen_json_read(L, ind + 2, e, sh['member']['shape'], sh['member'], x, depth + 1)
            L.append('%s    %s.push_back(std::move(%s));' % (sp, target, e))
            L.append('%s  }' % sp)
            L.append('%s}' % sp)
        elif t == 'map':
            k = 'k%d' % depth
            e = 'e%d' % depth
            L.append('%sif (%s.isObject()) {' % (sp, in_expr))
            L.append('%s  for (const auto& %s : %s.getMemberNames()) {' % (sp, k, in_expr))
            L.append('%s    %s %s{};' % (sp, self.cpp_type(sh['value']['shape']), e))
            self.gen_json_read(L, ind + 2, e, sh['value']['shape'], sh['value'],
                               '%s[%s]' % (in_expr, k), depth + 1)
            L.append('%s    %s[%s] = std::move(%s);' % (
                sp, target, self.text_to_scalar(k, sh['key']['shape'], None, 'unixtimestamp'),
                e))
            L.append('%s  }' % sp)
            L.append('%s}' % sp)
        else:
            if t == 'string':
                v = self.text_to_scalar('Aws::Internal::JsonText(%s)' % in_expr, shape_name,
                                        ref, 'unixtimestamp')
            elif t == 'boolean':
                v = 'Aws::Internal::JsonBool(%s)' % in_expr
            elif t == 'integer':
                v = 'Aws::Internal::JsonInt32(%s)' % in_expr
            elif t == 'long':
                v = 'Aws::Internal::JsonInt64(%s)' % in_expr
            elif t in ('double', 'float'):
                v = 'Aws::Internal::JsonDouble(%s)' % in_expr
            elif t == 'timestamp':
                v = 'Aws::Internal::JsonTimestamp(%s)' % in_expr
            elif t == 'blob':
                v = 'Aws::Utils::HashingUtils::Base64Decode(Aws::Internal::JsonText(%s))' \
                    % in_expr
            L.append('%s%s = %s;' % (sp, target, v))

    def json_name(self, m, mname):
        return m.get('locationName', mname)

    def gen_tojson_struct(self, cls, shape_name, C, skip_located=False):
        C.append('void %s::ToJson(Json::Value& out) const {' % cls)
        for mname, m in self.members_of(shape_name):
            if skip_located and m.get('location'):
                continue
            var = 'm_' + lower_first(mname)
            C.append('  if (%sHasBeenSet) {' % var)
            self.gen_json_write(C, 2, var, m['shape'], m,
                                'out[%s]' % cstr(self.json_name(m, mname)), 0)
            C.append('  }')
        C.append('}')
        C.append('')

    def gen_fromjson_struct(self, cls, shape_name, C, skip_located=False):
        C.append('void %s::FromJson(const Json::Value& in) {' % cls)
        for mname, m in self.members_of(shape_name):
            if skip_located and m.get('location'):
                continue
            var = 'm_' + lower_first(mname)
            key = cstr(self.json_name(m, mname))
            C.append('  if (in.isMember(%s) && !in[%s].isNull()) {' % (key, key))
            C.append('    %sHasBeenSet = true;' % var)
            self.gen_json_read(C, 2, var, m['shape'], m, 'in[%s]' % key, 0)
            C.append('  }')
        C.append('}')
        C.append('')

    # ---- requests ----------------------------------------------------------------------
    def gen_request(self, op, cls, shape_name, C):
        o = self.ops[op]
        http = o.get('http', {})
        method = http.get('method', 'POST')
        if self.protocol in ('query', 'ec2'):
            C.append('Aws::String %s::SerializePayload() const {' % cls)
            C.append('  Aws::Internal::QueryParams out;')
            C.append('  out.emplace_back("Action", %s);' % cstr(op))
            C.append('  out.emplace_back("Version", %s);' % cstr(self.meta['apiVersion']))
            self.gen_query_members(C, shape_name)
            C.append('  return Aws::Internal::QueryEncode(out);')
            C.append('}')
            C.append('')
            C.append('void %s::DumpBodyToUrl(Aws::Http::URI& uri) const {' % cls)
            C.append('  uri.SetQueryString(Aws::Internal::FormToQuery(SerializePayload()));')
            C.append('}')
            C.append('')
            C.append('void %s::FillCall(Aws::Internal::OperationCall& call) const {' % cls)
            C.append('  call.method = Aws::Http::HttpMethod::HTTP_POST;')
            C.append('  call.path = "/";')
            C.append('  call.headers.emplace_back("content-type", '
                     '"application/x-www-form-urlencoded; charset=utf-8");')
            C.append('  call.body = SerializePayload();')
            C.append('}')
            C.append('')
        elif self.protocol == 'json':
            C.append('Aws::String %s::SerializePayload() const {' % cls)
            C.append('  Json::Value out(Json::objectValue);')
            for mname, m in self.members_of(shape_name):
                var = 'm_' + lower_first(mname)
                C.append('  if (%sHasBeenSet) {' % var)
                self.gen_json_write(C, 2, var, m['shape'], m,
                                    'out[%s]' % cstr(self.json_name(m, mname)), 0)
                C.append('  }')
            C.append('  return Aws::Internal::JsonToText(out);')
            C.append('}')
            C.append('')
            C.append('void %s::FillCall(Aws::Internal::OperationCall& call) const {' % cls)
            C.append('  call.method = Aws::Http::HttpMethod::HTTP_POST;')
            C.append('  call.path = "/";')
            C.append('  call.headers.emplace_back("content-type", "application/x-amz-json-%s");'
                     % self.meta.get('jsonVersion', '1.1'))
            C.append('  call.headers.emplace_back("x-amz-target", %s);'
                     % cstr(self.meta['targetPrefix'] + '.' + op))
            C.append('  call.body = SerializePayload();')
            C.append('}')
            C.append('')
        else:
            self.gen_rest_request(op, cls, shape_name, C, method, http)

    def gen_query_members(self, C, shape_name):
        for mname, m in self.members_of(shape_name):
            var = 'm_' + lower_first(mname)
            C.append('  if (%sHasBeenSet) {' % var)
            self.gen_query_value(C, 2, var, m['shape'], m,
                                 'Aws::String(%s)' % cstr(self.query_name(m, mname)), 0)
            C.append('  }')

    def gen_rest_request(self, op, cls, shape_name, C, method, http):
        uri = http.get('requestUri', '/')
        members = dict(self.members_of(shape_name))
        C.append('void %s::FillCall(Aws::Internal::OperationCall& call) const {' % cls)
        C.append('  call.method = Aws::Http::HttpMethod::HTTP_%s;' % method)
        path, _, query = uri.partition('?')
        # Labels.
        parts = re.split(r'(\{[^}]+\})', path)
        exprs = []
        is_s3 = self.svc == 's3'
        for p in parts:
            if not p:
                continue
            mm = re.match(r'\{([^}+]+)(\+?)\}', p)
            if mm:
                name, greedy = mm.group(1), mm.group(2)
                mem_name = next(k for k, v in members.items() if v.get('locationName') == name
                                and v.get('location') == 'uri')
                var = 'm_' + lower_first(mem_name)
                if is_s3 and name == 'Bucket':
                    C.append('  call.bucket = %s;' % var)
                    exprs.append('Aws::String("{bucket}")')
                    continue
                exprs.append('Aws::Internal::UriEncode(%s, %s)' % (
                    self.scalar_to_text(var, members[mem_name]['shape'], members[mem_name],
                                        'iso8601'), 'true' if greedy else 'false'))
            else:
                exprs.append(cstr(p))
        C.append('  call.path = Aws::String() + %s;' % ' + '.join(exprs or ['"/"']))
        for q in filter(None, query.split('&')):
            k, _, v = q.partition('=')
            C.append('  call.query.emplace_back(%s, %s);' % (cstr(k), cstr(v)))
        payload = self.shapes[shape_name].get('payload') if shape_name else None
        for mname, m in members.items():
            var = 'm_' + lower_first(mname)
            loc = m.get('location')
            if loc == 'querystring':
                sh = self.shapes[m['shape']]
                C.append('  if (%sHasBeenSet) {' % var)
                if sh['type'] == 'list':
                    C.append('    for (const auto& v : %s) call.query.emplace_back(%s, %s);' % (
                        var, cstr(m['locationName']),
                        self.scalar_to_text('v', sh['member']['shape'], sh['member'],
                                            'iso8601')))
                else:
                    C.append('    call.query.emplace_back(%s, %s);' % (
                        cstr(m['locationName']),
                        self.scalar_to_text(var, m['shape'], m, 'iso8601')))
                C.append('  }')
            elif loc == 'header':
                C.append('  if (%sHasBeenSet) call.headers.emplace_back(%s, %s);' % (
                    var, cstr(m['locationName'].lower()),
                    self.scalar_to_text(var, m['shape'], m, 'rfc822')))
            elif loc == 'headers':
                C.append('  if (%sHasBeenSet) for (const auto& kv : %s) '
                         'call.headers.emplace_back(%s + kv.first, kv.second);'
                         % (var, var, cstr(m['locationName'].lower())))
        if payload:
            pm = members[payload]
            psh = self.shapes[pm['shape']]
            var = 'm_' + lower_first(payload)
            if psh['type'] == 'blob':
                C.append('  call.bodyStream = m_body;')
            elif self.protocol == 'rest-xml':
                name = pm.get('locationName', payload)
                ns = pm.get('xmlNamespace', {}).get('uri', '')
                C.append('  if (%sHasBeenSet) {' % var)
                C.append('    Aws::Internal::XmlOut root = Aws::Internal::XmlOut::NewDocument(%s, '
                         '%s);' % (cstr(name), cstr(ns)))
                C.append('    %s.ToXml(root);' % var)
                C.append('    call.body = root.Serialize();')
                C.append('    call.headers.emplace_back("content-type", "application/xml");')
                C.append('  }')
            else:
                C.append('  if (%sHasBeenSet) {' % var)
                C.append('    Json::Value j(Json::objectValue);')
                C.append('    %s.ToJson(j);' % var)
                C.append('    call.body = Aws::Internal::JsonToText(j);')
                C.append('    call.headers.emplace_back("content-type", "application/json");')
                C.append('  }')
        elif self.protocol == 'rest-json':
            body_members = [(k, v) for k, v in members.items() if not v.get('location')]
            if body_members:
                C.append('  Json::Value out(Json::objectValue);')
                for mname, m in body_members:
                    var = 'm_' + lower_first(mname)
                    C.append('  if (%sHasBeenSet) {' % var)
                    self.gen_json_write(C, 2, var, m['shape'], m,
                                        'out[%s]' % cstr(self.json_name(m, mname)), 0)
                    C.append('  }')
                C.append('  call.body = Aws::Internal::JsonToText(out);')
                C.append('  call.headers.emplace_back("content-type", "application/json");')
        if self.ops[op].get('httpChecksumRequired') or \
                self.ops[op].get('httpChecksum', {}).get('requestChecksumRequired'):
            C.append('  call.contentMd5 = true;')
        if self.ops[op].get('authtype') == 'v4-unsigned-body' or \
                self.ops[op].get('unsignedPayload'):
            C.append('  call.unsignedPayload = true;')
        C.append('}')
        C.append('')

    # ---- results -----------------------------------------------------------------------
    def gen_result(self, op, cls, shape_name, C):
        o = self.ops[op]
        C.append('void %s::FromResponse(const Aws::Internal::CallResult& response) {' % cls)
        if self.protocol in ('query', 'ec2'):
            C.append('  Aws::Internal::XmlDocument doc = '
                     'Aws::Internal::XmlDocument::Parse(response.body);')
            C.append('  Aws::Internal::XmlNode root = doc.Root();')
            wrapper = o['output'].get('resultWrapper')
            if wrapper:
                C.append('  root = root.FirstChild(%s);' % cstr(wrapper))
            C.append('  if (root.IsNull()) return;')
            C.append('  FromXml(root);')
        elif self.protocol == 'json':
            C.append('  Json::Value j = Aws::Internal::ParseJson(response.body);')
            C.append('  if (j.isObject()) FromJson(j);')
        else:
            members = dict(self.members_of(shape_name))
            sh = self.shapes[shape_name]
            payload = sh.get('payload')
            for mname, m in members.items():
                var = 'm_' + lower_first(mname)
                loc = m.get('location')
                if loc == 'header':
                    C.append('  if (const Aws::String* h = response.FindHeader(%s)) {'
                             % cstr(m['locationName'].lower()))
                    C.append('    %sHasBeenSet = true;' % var)
                    C.append('    %s = %s;' % (var, self.text_to_scalar('*h', m['shape'], m,
                                                                       'rfc822')))
                    C.append('  }')
                elif loc == 'headers':
                    C.append('  for (const auto& kv : response.headers) {')
                    C.append('    if (kv.first.rfind(%s, 0) == 0) { %sHasBeenSet = true; '
                             '%s[kv.first.substr(%d)] = kv.second; }'
                             % (cstr(m['locationName'].lower()), var, var,
                                len(m['locationName'])))
                    C.append('  }')
                elif loc == 'statusCode':
                    C.append('  %sHasBeenSet = true; %s = response.status;' % (var, var))
            if payload:
                pm = members[payload]
                psh = self.shapes[pm['shape']]
                var = 'm_' + lower_first(payload)
                if psh['type'] == 'blob':
                    C.append('  m_body = std::make_shared<Aws::StringStream>(response.body);')
                elif self.protocol == 'rest-xml':
                    C.append('  Aws::Internal::XmlDocument doc = '
                             'Aws::Internal::XmlDocument::Parse(response.body);')
                    C.append('  if (!doc.Root().IsNull()) { %sHasBeenSet = true; '
                             '%s.FromXml(doc.Root()); }' % (var, var))
                else:
                    C.append('  Json::Value j = Aws::Internal::ParseJson(response.body);')
                    C.append('  if (j.isObject()) { %sHasBeenSet = true; %s.FromJson(j); }'
                             % (var, var))
            else:
                body_members = [(k, v) for k, v in members.items() if not v.get('location')]
                if body_members and self.protocol == 'rest-xml':
                    C.append('  Aws::Internal::XmlDocument doc = '
                             'Aws::Internal::XmlDocument::Parse(response.body);')
                    C.append('  Aws::Internal::XmlNode root = doc.Root();')
                    C.append('  if (root.IsNull()) return;')
                    # A document whose root is a scalar member (GetBucketLocation).
                    for mname, m in body_members:
                        if self.shapes[m['shape']]['type'] in ('string',):
                            var = 'm_' + lower_first(mname)
                            C.append('  if (root.Name() == %s) { %sHasBeenSet = true; %s = %s; '
                                     'return; }' % (cstr(m.get('locationName', mname)), var, var,
                                                    self.text_to_scalar('root.Text()',
                                                                        m['shape'], m,
                                                                        'iso8601')))
                    self.gen_xml_members(C, shape_name, 'root', skip_located=True)
                elif body_members:
                    C.append('  Json::Value in = Aws::Internal::ParseJson(response.body);')
                    C.append('  if (!in.isObject()) return;')
                    for mname, m in body_members:
                        var = 'm_' + lower_first(mname)
                        key = cstr(self.json_name(m, mname))
                        C.append('  if (in.isMember(%s) && !in[%s].isNull()) {' % (key, key))
                        C.append('    %sHasBeenSet = true;' % var)
                        self.gen_json_read(C, 2, var, m['shape'], m, 'in[%s]' % key, 0)
                        C.append('  }')
        C.append('}')
        C.append('')
        if self.protocol in ('query', 'ec2'):
            self.gen_xml_struct(cls, shape_name, C)
        elif self.protocol == 'json':
            self.gen_fromjson_struct(cls, shape_name, C)

    # ---- whole service -----------------------------------------------------------------
    def files(self):
        """Returns {relative path: text}."""
        files = {}
        enum_code = []
        for e in self.enums:
            h, c = self.gen_enum_header(e)
            files[self.header_path(e)] = h
            enum_code += c
        class_code = {}
        for cls in sorted(self.classes):
            files[self.header_path(cls)] = self.gen_class_header(cls)
            info = self.classes[cls]
            shape_name, role = info[0], info[1]
            C = []
            if role == 'request':
                self.gen_request(info[2], cls, shape_name, C)
            elif role == 'result':
                self.gen_result(info[2], cls, shape_name, C)
            else:
                if shape_name in self.inputs:
                    if self.protocol in ('query', 'ec2'):
                        self.gen_query_struct(cls, shape_name, C)
                    elif self.protocol in ('json', 'rest-json'):
                        self.gen_tojson_struct(cls, shape_name, C)
                    else:
                        self.gen_toxml_struct(cls, shape_name, C)
                if shape_name in self.outputs:
                    if self.protocol in ('json', 'rest-json'):
                        self.gen_fromjson_struct(cls, shape_name, C)
                    else:
                        self.gen_xml_struct(cls, shape_name, C)
            class_code[cls] = C
        # Chunked sources.
        names = sorted(class_code)
        chunks = [names[i:i + CHUNK] for i in range(0, len(names), CHUNK)]
        for idx, chunk in enumerate(chunks):
            L = ['// Generated by aws_sdk/tools/gen_sdk.py. Do not edit.',
                 '#include "aws/core/internal/Codec.h"']
            L += ['#include "%s"' % self.header_path(c) for c in chunk]
            L += ['', 'namespace Aws {', 'namespace %s {' % self.ns, 'namespace Model {', '']
            for c in chunk:
                L += class_code[c]
            L += ['}  // namespace Model', '}  // namespace %s' % self.ns, '}  // namespace Aws',
                  '']
            files['src/%s_model_%d.cc' % (self.dir, idx)] = '\n'.join(L)
        L = ['// Generated by aws_sdk/tools/gen_sdk.py. Do not edit.',
             '#include "aws/core/Types.h"']
        L += ['#include "%s"' % self.header_path(e) for e in self.enums]
        L += ['', 'namespace Aws {', 'namespace %s {' % self.ns, 'namespace Model {', '']
        L += enum_code
        L += ['}  // namespace Model', '}  // namespace %s' % self.ns, '}  // namespace Aws', '']
        files['src/%s_enums.cc' % self.dir] = '\n'.join(L)
        files.update(self.client_files())
        files.update(self.error_files())
        return files

    def client_files(self):
        ns, p, d = self.ns, self.prefix, self.dir
        client = p + 'Client'
        H = ['#pragma once', '', '#include <functional>', '#include <memory>', '',
             '#include "aws/core/client/AWSClient.h"',
             '#include "aws/core/utils/Outcome.h"',
             '#include "aws/%s/%sErrors.h"' % (d, p), '',
             'namespace Aws {', 'namespace %s {' % ns, '', 'class %s;' % client, '',
             'namespace Model {']
        for op, (req, res) in sorted(self.op_classes.items()):
            H.append('class %s;' % req)
            if res:
                H.append('class %s;' % res)
        for op, (req, res) in sorted(self.op_classes.items()):
            H.append('using %sOutcome = Aws::Utils::Outcome<%s, %sError>;' % (
                op, res or 'Aws::NoResult', p))
        H += ['}  // namespace Model', '']
        for op, (req, res) in sorted(self.op_classes.items()):
            H.append('using %sResponseReceivedHandler = std::function<void(const %s*, '
                     'const Model::%s&, const Model::%sOutcome&, '
                     'const std::shared_ptr<const Aws::Client::AsyncCallerContext>&)>;'
                     % (op, client, req, op))
        H += ['', 'class %s : public Aws::Client::AWSClient {' % client, ' public:',
              '  explicit %s(const Aws::Client::ClientConfiguration& config = '
              'Aws::Client::ClientConfiguration());' % client,
              '  %s(const Aws::Auth::AWSCredentials& credentials, '
              'const Aws::Client::ClientConfiguration& config = '
              'Aws::Client::ClientConfiguration());' % client,
              '  %s(const std::shared_ptr<Aws::Auth::AWSCredentialsProvider>& provider, '
              'const Aws::Client::ClientConfiguration& config = '
              'Aws::Client::ClientConfiguration());' % client]
        if self.svc == 's3':
            H += ['  %s(const Aws::Auth::AWSCredentials& credentials, '
                  'const Aws::Client::ClientConfiguration& config, '
                  'Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy signPayloads, '
                  'bool useVirtualAddressing, '
                  'Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION regional = '
                  'Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION::NOT_SET);' % client,
                  '  %s(const std::shared_ptr<Aws::Auth::AWSCredentialsProvider>& provider, '
                  'const Aws::Client::ClientConfiguration& config, '
                  'Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy signPayloads, '
                  'bool useVirtualAddressing, '
                  'Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION regional = '
                  'Aws::S3::US_EAST_1_REGIONAL_ENDPOINT_OPTION::NOT_SET);' % client]
        H.append('')
        for op, (req, res) in sorted(self.op_classes.items()):
            H.append('  Model::%sOutcome %s(const Model::%s& request) const;' % (op, op, req))
            H.append('  void %sAsync(const Model::%s& request, '
                     'const %sResponseReceivedHandler& handler, '
                     'const std::shared_ptr<const Aws::Client::AsyncCallerContext>& context = '
                     'nullptr) const;' % (op, req, op))
        H += ['};', '', '}  // namespace %s' % ns, '}  // namespace Aws', '']
        if self.svc == 's3':
            H.insert(H.index('class %s;' % client),
                     'enum class US_EAST_1_REGIONAL_ENDPOINT_OPTION { NOT_SET, LEGACY, REGIONAL };'
                     '\n')
        meta = self.meta
        C = ['// Generated by aws_sdk/tools/gen_sdk.py. Do not edit.',
             '#include "aws/%s/%s.h"' % (d, client), '',
             '#include "aws/core/internal/Codec.h"']
        for op, (req, res) in sorted(self.op_classes.items()):
            C.append('#include "%s"' % self.header_path(req))
            if res:
                C.append('#include "%s"' % self.header_path(res))
        C += ['', 'namespace Aws {', 'namespace %s {' % ns, '', 'namespace {',
              'Aws::Client::ServiceDescription Describe() {',
              '  Aws::Client::ServiceDescription d;',
              '  d.endpointPrefix = %s;' % cstr(meta['endpointPrefix']),
              '  d.signingName = %s;' % cstr(meta.get('signingName', meta['endpointPrefix'])),
              '  d.protocol = %s;' % cstr(self.protocol),
              '  d.mapError = &%sErrorMapper::GetErrorForName;' % p,
              '  return d;', '}', '}  // namespace', '']
        C += ['%s::%s(const Aws::Client::ClientConfiguration& config)' % (client, client),
              '    : AWSClient(config, Describe(), '
              'std::make_shared<Aws::Auth::DefaultAWSCredentialsProviderChain>()) {}',
              '%s::%s(const Aws::Auth::AWSCredentials& credentials, '
              'const Aws::Client::ClientConfiguration& config)' % (client, client),
              '    : AWSClient(config, Describe(), '
              'std::make_shared<Aws::Auth::SimpleAWSCredentialsProvider>(credentials)) {}',
              '%s::%s(const std::shared_ptr<Aws::Auth::AWSCredentialsProvider>& provider, '
              'const Aws::Client::ClientConfiguration& config)' % (client, client),
              '    : AWSClient(config, Describe(), provider) {}', '']
        if self.svc == 's3':
            C += ['%s::%s(const Aws::Auth::AWSCredentials& credentials, '
                  'const Aws::Client::ClientConfiguration& config, '
                  'Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy signPayloads, '
                  'bool useVirtualAddressing, US_EAST_1_REGIONAL_ENDPOINT_OPTION)'
                  % (client, client),
                  '    : AWSClient(config, Describe(), '
                  'std::make_shared<Aws::Auth::SimpleAWSCredentialsProvider>(credentials)) {',
                  '  SetS3Options(signPayloads, useVirtualAddressing);', '}',
                  '%s::%s(const std::shared_ptr<Aws::Auth::AWSCredentialsProvider>& provider, '
                  'const Aws::Client::ClientConfiguration& config, '
                  'Aws::Client::AWSAuthV4Signer::PayloadSigningPolicy signPayloads, '
                  'bool useVirtualAddressing, US_EAST_1_REGIONAL_ENDPOINT_OPTION)'
                  % (client, client),
                  '    : AWSClient(config, Describe(), provider) {',
                  '  SetS3Options(signPayloads, useVirtualAddressing);', '}', '']
        for op, (req, res) in sorted(self.op_classes.items()):
            C += ['Model::%sOutcome %s::%s(const Model::%s& request) const {' % (op, client, op,
                                                                                 req),
                  '  Aws::Internal::OperationCall call;',
                  '  call.name = %s;' % cstr(op),
                  '  request.FillCall(call);',
                  '  Aws::Internal::CallOutcome raw = MakeCall(call);',
                  '  if (!raw.IsSuccess()) return Model::%sOutcome(%sError(raw.GetError()));'
                  % (op, p)]
            if res:
                C += ['  Model::%s result;' % res,
                      '  Aws::Internal::DecodeCheck check;',
                      '  result.FromResponse(raw.GetResult());',
                      '  if (!check.ok()) {',
                      '    return Model::%sOutcome(%sError(check.Error(raw.GetResult().status)));'
                      % (op, p),
                      '  }',
                      '  return Model::%sOutcome(std::move(result));' % op]
            else:
                C += ['  return Model::%sOutcome(Aws::NoResult());' % op]
            C += ['}', '',
                  'void %s::%sAsync(const Model::%s& request, '
                  'const %sResponseReceivedHandler& handler, '
                  'const std::shared_ptr<const Aws::Client::AsyncCallerContext>& context) const {'
                  % (client, op, req, op),
                  '  SubmitAsync([this, request, handler, context]() {',
                  '    handler(this, request, %s(request), context);' % op,
                  '  });', '}', '']
        C += ['}  // namespace %s' % ns, '}  // namespace Aws', '']
        return {'aws/%s/%s.h' % (d, client): '\n'.join(H),
                'src/%s_client.cc' % d: '\n'.join(C)}

    def error_files(self):
        ns, p, d = self.ns, self.prefix, self.dir
        H = ['#pragma once', '', '#include "aws/core/client/AWSError.h"',
             '#include "aws/core/client/CoreErrors.h"', '',
             'namespace Aws {', 'namespace %s {' % ns, '',
             'enum class %sErrors {' % p,
             '#define AWS_CORE_ERROR(name, value) name = value,',
             '#include "aws/core/client/CoreErrors.def"',
             '#undef AWS_CORE_ERROR', '  SERVICE_EXTENSION_START_RANGE = 128,']
        for name, num, _ in self.errors:
            H.append('  %s = %d,' % (name, num))
        H += ['};', '',
              'using %sError = Aws::Client::AWSError<%sErrors>;' % (p, p), '',
              'namespace %sErrorMapper {' % p,
              '// The error number of an exception name: a service error, else a core error, '
              'else UNKNOWN.',
              'int GetErrorForName(const char* name);',
              '}  // namespace %sErrorMapper' % p, '',
              '}  // namespace %s' % ns, '}  // namespace Aws', '']
        C = ['// Generated by aws_sdk/tools/gen_sdk.py. Do not edit.',
             '#include "aws/%s/%sErrors.h"' % (d, p), '', '#include <cstring>', '',
             'namespace Aws {', 'namespace %s {' % ns, '',
             'int %sErrorMapper::GetErrorForName(const char* name) {' % p,
             '  struct Entry { const char* name; int value; };',
             '  static const Entry kTable[] = {']
        for name, num, codes in self.errors:
            for c in codes:
                C.append('    {%s, %d},' % (cstr(c), num))
        C += ['  };',
              '  for (const Entry& e : kTable) {',
              '    if (std::strcmp(e.name, name) == 0) return e.value;',
              '  }',
              '  return Aws::Client::CoreErrorForName(name);',
              '}', '', '}  // namespace %s' % ns, '}  // namespace Aws', '']
        return {'aws/%s/%sErrors.h' % (d, p): '\n'.join(H),
                'src/%s_errors.cc' % d: '\n'.join(C)}


def load_errors(path, svc):
    """Service errors: list of (enumerator, number, [exception names])."""
    out = []
    cur = None
    in_svc = False
    with open(path) as f:
        for raw in f:
            line = raw.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            if not line.startswith(' '):
                in_svc = line.rstrip(':') == svc
                continue
            if not in_svc:
                continue
            # "  ENUMERATOR: number  Name1 Name2"
            m = re.match(r'\s+([A-Z0-9_]+):\s*(\d+)\s+(.*)$', line)
            if not m:
                raise ValueError('bad errors line: ' + line)
            out.append((m.group(1), int(m.group(2)), m.group(3).split()))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--service', required=True)
    ap.add_argument('--models', required=True)
    ap.add_argument('--errors', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--list', action='store_true')
    a = ap.parse_args()
    with open(os.path.join(a.models, a.service + '.json')) as f:
        model = json.load(f)
    g = Gen(a.service, model)
    g.errors = load_errors(a.errors, a.service)
    files = g.files()
    if a.list:
        for p in sorted(files):
            print(os.path.join(a.out, p))
        return 0
    for p, text in files.items():
        full = os.path.join(a.out, p)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        old = None
        if os.path.exists(full):
            with open(full) as f:
                old = f.read()
        if old != text:
            with open(full, 'w') as f:
                f.write(text)
    # Stamp so the build sees the run even when nothing changed.
    with open(os.path.join(a.out, 'src', a.service + '.stamp'), 'w') as f:
        f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
