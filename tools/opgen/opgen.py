#!/usr/bin/python3
"""Generates REST client areas and their root from compact operation tables.

  opgen.py --client DIR/client.yaml --area NAME --out DIR [--list]
  opgen.py --client DIR/client.yaml --root --out DIR [--list]
  opgen.py --client DIR/client.yaml --sweep --out DIR [--list]

client.yaml names the root (type, namespace, host, base path, scheme, the
models' namespace and header, the error payload) and the areas in field
order; each area directory holds <area>.yaml with its operations. --list
prints the files that would be written (for the build), one per line.
"""
import argparse
import os
import re
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
import gencore  # noqa: E402
from gencore import TableError  # noqa: E402

OPS_PER_SOURCE = 6

SCALARS = {
    'string': 'std::string',
    'int64': 'int64_t',
    'int32': 'int32_t',
    'uint64': 'uint64_t',
    'bool': 'bool',
}
LISTS = {
    '[]string': 'record::Slice<std::string>',
    '[]int64': 'record::Slice<int64_t>',
    '[]int32': 'record::Slice<int32_t>',
}
WORDS = {200: 'OK', 201: 'Created', 202: 'Accepted', 204: 'NoContent', 404: 'NotFound'}


ns_ident = gencore.cpp_ident


def snake(name):
    s = re.sub(r'([a-z0-9])([A-Z])', r'\1_\2', name)
    s = re.sub(r'([A-Z]+)([A-Z][a-z])', r'\1_\2', s)
    return s.lower()


def lower_first(s):
    return s[:1].lower() + s[1:]


cpp_str = gencore.c_string


class Param:
    def __init__(self, text, where):
        p = gencore.parse_param(text, where, places=('path', 'query', 'body'))
        self.field, self.wire, self.place, self.type = p.field, p.wire, p.place, p.type
        t = self.type
        if self.place == 'body':
            if t == 'bool':
                self.cpp, self.bind = 'bool', 'value'
            elif t in LISTS:
                self.cpp, self.bind = LISTS[t], 'value'
            elif t.startswith('[]'):
                self.model = t[2:]
                self.cpp, self.bind = 'record::Slice<record::Ptr<%s>>' % self.qual(t[2:]), 'value'
            else:
                self.model = t
                self.cpp, self.bind = 'record::Ptr<%s>' % self.qual(t), 'record'
        elif self.place == 'path':
            if t not in ('string', 'int64', 'int32'):
                raise TableError('%s: path parameter %s of type %s' % (where, self.field, t))
            self.cpp, self.bind = SCALARS[t], 'path'
        else:
            if t.startswith('*') and t[1:] in SCALARS:
                self.cpp, self.bind = 'std::optional<%s>' % SCALARS[t[1:]], 'query'
            elif t in LISTS:
                self.cpp, self.bind = LISTS[t], 'query'
            elif t == 'bool':
                self.cpp, self.bind = 'bool', 'query_bool'
            elif t in ('int64', 'int32', 'string'):
                self.cpp, self.bind = SCALARS[t], 'query_required'
            else:
                raise TableError('%s: query parameter %s of type %s' % (where, self.field, t))

    def qual(self, model):
        if model.startswith('public.'):
            return 'public_models::' + model[len('public.'):]
        return 'models::' + model

    def bind_line(self):
        f, w = self.field, cpp_str(self.wire)
        if self.bind == 'path':
            v = f if self.type == 'string' else 'static_cast<int64_t>(%s)' % f
            return 'openapi::BindPath(r, %s, %s)' % (w, v)
        if self.bind == 'query_required':
            v = f if self.type == 'string' else 'static_cast<int64_t>(%s)' % f
            return 'openapi::BindQuery(r, %s, %s)' % (w, v)
        if self.bind == 'query_bool':
            return 'openapi::BindRequiredBoolQuery(r, %s, %s)' % (w, f)
        if self.bind == 'query':
            return 'openapi::BindQuery(r, %s, %s)' % (w, f)
        if self.bind == 'record':
            return 'openapi::BindRecordBody(r, &%s)' % f
        return 'openapi::BindValueBody(r, &%s)' % f

    def init(self):
        return '{}' if self.cpp in ('int64_t', 'int32_t', 'uint64_t', 'bool') else ''


class Resp:
    def __init__(self, text, where, qual, messages):
        r = gencore.parse_result(text, where, codes=WORDS)
        if r.code is None:
            raise TableError('%s: a response is "code payload": %r' % (where, text))
        self.code, self.payload = r.code, r.payload
        self.word = WORDS[self.code]
        p = r.payload or '-'
        self.kind = None
        if p == 'any':
            self.kind, self.cpp = 'any', 'record::Raw'
        elif p == '[]string':
            self.kind, self.cpp = 'list', 'record::Slice<std::string>'
        elif p.startswith('[]') and p[2:] in messages:
            self.kind, self.cpp = 'list', 'record::Slice<%s>' % messages[p[2:]]['cpp']
        elif p.startswith('[]'):
            self.kind, self.cpp = 'list', 'record::Slice<record::Ptr<%s>>' % qual(p[2:])
        elif p in messages:
            self.kind, self.cpp = 'message', messages[p]['cpp']
        elif p != '-':
            self.kind, self.cpp = 'record', 'record::Ptr<%s>' % qual(p)
        self.message_header = messages[p.lstrip('[]')]['header'] if p.lstrip('[]') in messages else None
        self.is_error = self.code == 404


class Op:
    def __init__(self, name, d, area, cfg):
        where = '%s.%s' % (area, name)
        self.name = name
        gencore.check_keys(d, {'id', 'params', 'responses'}, where, required=('http',))
        self.id = d.get('id', name)
        call = gencore.parse_http(d['http'], where)
        self.method, self.path = call.verb, call.path
        self.params = [Param(t, where) for t in (d.get('params') or [])]
        qual = lambda m: Param('X x body ' + m, where).qual(m)
        self.responses = [Resp(t, where, qual, cfg.get('messages') or {}) for t in (d.get('responses') or [])]
        if not [r for r in self.responses if not r.is_error]:
            raise TableError('%s: no success response' % where)
        self.error_payload = cfg['error_payload']
        gencore.check_params(call, self.params, where)

    def success(self):
        return [r for r in self.responses if not r.is_error][0]

    def result_type(self):
        # An operation with two success records gives either one, as a Response.
        succ = [r for r in self.responses if not r.is_error]
        return 'openapi::Response' if len(succ) > 1 else self.name + succ[0].word


def load_yaml(path):
    with open(path) as f:
        return yaml.safe_load(f)


def area_header_path(cfg, area):
    return '%s/%s/%s_client.h' % (cfg['dir'], area, area)


def emit_area(cfg, area, ops, out_dir):
    d = os.path.join(out_dir, cfg['dir'], area)
    n_src = max(1, (len(ops) + OPS_PER_SOURCE - 1) // OPS_PER_SOURCE)
    files = [os.path.join(d, '%s_client.h' % area)]
    files += [os.path.join(d, '%s_client%s.cc' % (area, '_%d' % i if i else '')) for i in range(n_src)]
    return gencore.lazy_outputs(files, lambda: area_texts(cfg, area, ops, n_src))


def area_texts(cfg, area, ops, n_src):
    texts = []
    ns = '%s::%s' % (cfg['namespace'], ns_ident(area))
    gen = '// Generated by tools/opgen from %s/%s/%s.yaml. Do not edit.\n' % (cfg['dir'], area, area)
    h = [gen, '#pragma once\n',
         '#include <chrono>', '#include <cstdint>', '#include <memory>', '#include <optional>',
         '#include <string>\n',
         '#include "%s"' % cfg['models']['header']]
    public_types = sorted({p.model[len('public.'):] for o in ops for p in o.params
                           if getattr(p, 'model', '').startswith('public.')})
    uses_public = bool(public_types)
    for hdr in sorted({r.message_header for o in ops for r in o.responses if r.message_header}):
        h.append('#include "%s"' % hdr)
    h += ['#include "util/openapi/openapi.h"', '#include "util/record/record.h"\n',
          'namespace %s {\n' % ns,
          'namespace models = ::%s;' % cfg['models']['namespace']]
    h.append('')
    if uses_public:
        # Declared only: the data model's header is the sources' (record::Ptr
        # holds an incomplete type).
        h.append('}  // namespace %s\n' % ns)
        h.append('namespace %s {' % cfg['public_models']['namespace'])
        for t in public_types:
            h.append('struct %s;' % t)
        h.append('}  // namespace %s\n' % cfg['public_models']['namespace'])
        h.append('namespace %s {\n' % ns)
        h.append('namespace public_models = ::%s;\n' % cfg['public_models']['namespace'])
    err_cpp = 'record::Ptr<models::%s>' % cfg['error_payload']
    for o in ops:
        h.append('// ---- %s: %s %s\n' % (o.name, o.method, o.path))
        h.append('class %sParams : public openapi::RequestWriter {\n public:' % o.name)
        for p in o.params:
            h.append('  %s %s%s;' % (p.cpp, p.field, p.init()))
        h.append('  std::chrono::milliseconds timeout = openapi::kDefaultTimeout;\n')
        for p in o.params:
            h.append('  %sParams& With%s(%s v) {\n    %s = std::move(v);\n    return *this;\n  }'
                     % (o.name, p.field, p.cpp, p.field))
        h.append('  openapi::ErrorValue WriteToRequest(openapi::ClientRequest& r, const openapi::Formats& f) override;')
        h.append('};')
        h.append('std::shared_ptr<%sParams> New%sParams();\n' % (o.name, o.name))
        h.append('class %sReader : public openapi::ResponseReader {\n public:' % o.name)
        h.append('  std::shared_ptr<const openapi::Formats> formats;')
        h.append('  openapi::Result ReadResponse(const openapi::ClientResponse& resp, openapi::Consumer& c) override;')
        h.append('};\n')
        for r in o.responses:
            rec = o.name + r.word
            h.append('class %s : public openapi::Response {\n public:' % rec)
            if r.kind:
                h.append('  %s Payload;' % r.cpp)
            h.append('  std::string Error() const override;')
            if r.kind:
                h.append('  openapi::ErrorValue readResponse(const openapi::ClientResponse& resp, openapi::Consumer& c,')
                h.append('                                   const openapi::Formats& f);')
            h.append('};')
            h.append('std::shared_ptr<%s> New%s();\n' % (rec, rec))
        rec = o.name + 'Default'
        h.append('class %s : public openapi::Response {\n public:' % rec)
        h.append('  explicit %s(int code) : _statusCode(code) {}' % rec)
        h.append('  int _statusCode;')
        h.append('  %s Payload;' % err_cpp)
        h.append('  int Code() const { return _statusCode; }')
        h.append('  std::string Error() const override;')
        h.append('  openapi::ErrorValue readResponse(const openapi::ClientResponse& resp, openapi::Consumer& c,')
        h.append('                                   const openapi::Formats& f);')
        h.append('};')
        h.append('std::shared_ptr<%s> New%s(int code);\n' % (rec, rec))
    h.append('// The area client: its operations go through one transport.')
    h.append('class Client {\n public:')
    h.append('  Client(std::shared_ptr<openapi::Transport> transport, std::shared_ptr<const openapi::Formats> formats);')
    h.append('  void SetTransport(std::shared_ptr<openapi::Transport> transport);')
    h.append('  const std::shared_ptr<openapi::Transport>& transport() const { return transport_; }')
    h.append('  const std::shared_ptr<const openapi::Formats>& formats() const { return formats_; }\n')
    for o in ops:
        h.append('  openapi::Outcome<%s> %s(%sParams* params = nullptr);' % (o.result_type(), o.name, o.name))
    h.append('\n private:')
    h.append('  std::shared_ptr<openapi::Transport> transport_;')
    h.append('  std::shared_ptr<const openapi::Formats> formats_;')
    h.append('};\n')
    h.append('std::unique_ptr<Client> New(std::shared_ptr<openapi::Transport> transport,')
    h.append('                            std::shared_ptr<const openapi::Formats> formats);\n')
    h.append('}  // namespace %s' % ns)
    texts.append('\n'.join(h) + '\n')

    inc = '#include "%s"\n' % area_header_path(cfg, area)
    c = []
    c.append('Client::Client(std::shared_ptr<openapi::Transport> transport, std::shared_ptr<const openapi::Formats> formats)')
    c.append('    : transport_(std::move(transport)), formats_(std::move(formats)) {}\n')
    c.append('void Client::SetTransport(std::shared_ptr<openapi::Transport> transport) { transport_ = std::move(transport); }\n')
    c.append('std::unique_ptr<Client> New(std::shared_ptr<openapi::Transport> transport,')
    c.append('                            std::shared_ptr<const openapi::Formats> formats) {')
    c.append('  return std::make_unique<Client>(std::move(transport), std::move(formats));\n}\n')

    for i in range(n_src):
        chunk = ops[i * OPS_PER_SOURCE:(i + 1) * OPS_PER_SOURCE]
        s = [gen, inc, '#include <utility>\n']
        if uses_public:
            s.append('#include "%s"' % cfg['public_models']['header'])
        s += ['#include "util/record/text.h"\n', 'namespace %s {\n' % ns]
        if i == 0:
            s += c
        for o in chunk:
            s += emit_op(cfg, o)
        s.append('}  // namespace %s' % ns)
        texts.append('\n'.join(s) + '\n')
    return texts


def emit_op(cfg, o):
    s = []
    head = '[%s %s][%%d] ' % (o.method, o.path)
    # Params.
    s.append('std::shared_ptr<%sParams> New%sParams() { return std::make_shared<%sParams>(); }\n'
             % (o.name, o.name, o.name))
    s.append('openapi::ErrorValue %sParams::WriteToRequest(openapi::ClientRequest& r, const openapi::Formats&) {'
             % o.name)
    s.append('  r.SetTimeout(timeout);')
    for p in o.params:
        s.append('  if (openapi::ErrorValue e = %s) return e;' % p.bind_line())
    s.append('  return {};\n}\n')
    # Reader.
    s.append('openapi::Result %sReader::ReadResponse(const openapi::ClientResponse& resp, openapi::Consumer& c) {'
             % o.name)
    s.append('  switch (resp.Code()) {')
    for r in o.responses:
        rec = o.name + r.word
        err = 'true' if r.is_error else 'false'
        if r.kind:
            s.append('    case %d:\n      return openapi::ReadRecord(resp, c, *formats, New%s(), %s);' % (r.code, rec, err))
        else:
            s.append('    case %d:\n      return openapi::NoPayload(New%s(), %s);' % (r.code, rec, err))
    s.append('    default:\n      return openapi::ReadRecord(resp, c, *formats, New%sDefault(resp.Code()), true);'
             % o.name)
    s.append('  }\n}\n')
    # Records.
    for r in o.responses:
        rec = o.name + r.word
        s.append('std::shared_ptr<%s> New%s() { return std::make_shared<%s>(); }\n' % (rec, rec, rec))
        text = head + lower_first(o.id) + r.word
        if r.kind:
            arg = 'openapi::FreeFormText(Payload)' if r.kind == 'any' else 'record::V(Payload)'
            s.append('std::string %s::Error() const {\n  return record::GoSprintf(%s, {%d, %s});\n}\n'
                     % (rec, cpp_str(text + '  %+v'), r.code, arg))
            s.append('openapi::ErrorValue %s::readResponse(const openapi::ClientResponse& resp, openapi::Consumer& c,'
                     % rec)
            s.append('                                   const openapi::Formats&) {')
            if r.kind == 'record':
                s.append('  Payload.emplace();\n  return openapi::DecodeBody(resp, c, Payload.get());\n}\n')
            elif r.kind == 'message':
                s.append('  Payload.emplace();\n  return openapi::DecodeBody(resp, c, &Payload);\n}\n')
            else:
                s.append('  return openapi::DecodeBody(resp, c, &Payload);\n}\n')
        else:
            s.append('std::string %s::Error() const { return record::GoSprintf(%s, {%d}); }\n'
                     % (rec, cpp_str(text + ' '), r.code))
    rec = o.name + 'Default'
    s.append('std::shared_ptr<%s> New%s(int code) { return std::make_shared<%s>(code); }\n' % (rec, rec, rec))
    s.append('std::string %s::Error() const {\n  return record::GoSprintf(%s, {_statusCode, record::V(Payload)});\n}\n'
             % (rec, cpp_str(head + o.id + ' default  %+v')))
    s.append('openapi::ErrorValue %s::readResponse(const openapi::ClientResponse& resp, openapi::Consumer& c,' % rec)
    s.append('                                   const openapi::Formats&) {')
    s.append('  Payload.emplace();\n  return openapi::DecodeBody(resp, c, Payload.get());\n}\n')
    # The call.
    s.append('openapi::Outcome<%s> Client::%s(%sParams* params) {' % (o.result_type(), o.name, o.name))
    s.append('  static const openapi::OperationInfo kInfo{%s, %s, %s, %s};'
             % (cpp_str(o.id), cpp_str(o.method), cpp_str(o.path), cpp_str(cfg['scheme'])))
    s.append('  std::shared_ptr<%sParams> fresh;' % o.name)
    s.append('  if (!params) {\n    fresh = New%sParams();\n    params = fresh.get();\n  }' % o.name)
    s.append('  %sReader reader;\n  reader.formats = formats_;' % o.name)
    s.append('  return openapi::Call<%s>(transport_.get(), kInfo, *params, reader);\n}\n' % o.result_type())
    return s


def emit_root(cfg, out_dir):
    d = os.path.join(out_dir, cfg['dir'])
    files = [os.path.join(d, 'client.h'), os.path.join(d, 'client.cc')]
    return gencore.lazy_outputs(files, lambda: root_texts(cfg))


def root_texts(cfg):
    ns = cfg['namespace']
    root = cfg['root']
    gen = '// Generated by tools/opgen from %s/client.yaml. Do not edit.\n' % cfg['dir']
    h = [gen, '#pragma once\n', '#include <memory>', '#include <string>', '#include <vector>\n']
    for field, area in cfg['areas']:
        h.append('#include "%s"' % area_header_path(cfg, area))
    h += ['#include "util/openapi/openapi.h"', '#include "util/openapi/runtime.h"\n', 'namespace %s {\n' % ns]
    h.append('inline constexpr char kDefaultHost[] = %s;' % cpp_str(cfg['host']))
    h.append('inline constexpr char kDefaultBasePath[] = %s;' % cpp_str(cfg['base_path']))
    h.append('inline constexpr char kDefaultScheme[] = %s;\n' % cpp_str(cfg['scheme']))
    h.append('// The client root: one area client per field, all over one transport.')
    h.append('class %s {\n public:' % root)
    for field, area in cfg['areas']:
        h.append('  std::unique_ptr<%s::Client> %s;' % (ns_ident(area), field))
    h.append('  std::shared_ptr<openapi::Transport> Transport;\n')
    h.append('  // Sets Transport, then the transport of every area client.')
    h.append('  void SetTransport(std::shared_ptr<openapi::Transport> transport);')
    h.append('};\n')
    h.append('std::unique_ptr<%s> New(std::shared_ptr<openapi::Transport> transport,' % root)
    h.append('                        std::shared_ptr<const openapi::Formats> formats);')
    h.append('// A transport for the default host, base path and scheme; no registry')
    h.append('// means the runtime\'s default one. Nothing is contacted.')
    h.append('std::unique_ptr<%s> NewHTTPClient(std::shared_ptr<const openapi::Formats> formats = nullptr);' % root)
    h.append('std::unique_ptr<%s> NewHTTPClientWithTls(std::shared_ptr<const openapi::Formats> formats,' % root)
    h.append('                                        const openapi::TlsOptions& tls);')
    h.append('// The process-wide client, made by NewHTTPClient on first use.')
    h.append('%s& Default();\n' % root)
    h.append('}  // namespace %s' % ns)
    header = '\n'.join(h) + '\n'
    c = [gen, '#include "%s/client.h"\n' % cfg['dir'], '#include <utility>\n', 'namespace %s {\n' % ns]
    c.append('void %s::SetTransport(std::shared_ptr<openapi::Transport> transport) {' % root)
    c.append('  Transport = transport;')
    for field, area in cfg['areas']:
        c.append('  %s->SetTransport(transport);' % field)
    c.append('}\n')
    c.append('std::unique_ptr<%s> New(std::shared_ptr<openapi::Transport> transport,' % root)
    c.append('                        std::shared_ptr<const openapi::Formats> formats) {')
    c.append('  auto cli = std::make_unique<%s>();' % root)
    for field, area in cfg['areas']:
        c.append('  cli->%s = %s::New(transport, formats);' % (field, ns_ident(area)))
    c.append('  cli->Transport = std::move(transport);')
    c.append('  return cli;\n}\n')
    c.append('std::unique_ptr<%s> NewHTTPClientWithTls(std::shared_ptr<const openapi::Formats> formats,' % root)
    c.append('                                        const openapi::TlsOptions& tls) {')
    c.append('  if (!formats) formats = openapi::DefaultFormats();')
    c.append('  auto transport = std::make_shared<openapi::Runtime>(kDefaultHost, kDefaultBasePath,')
    c.append('                                                      std::vector<std::string>{kDefaultScheme}, tls);')
    c.append('  return New(std::move(transport), std::move(formats));\n}\n')
    c.append('std::unique_ptr<%s> NewHTTPClient(std::shared_ptr<const openapi::Formats> formats) {' % root)
    c.append('  return NewHTTPClientWithTls(std::move(formats), openapi::TlsOptions());\n}\n')
    c.append('%s& Default() {' % root)
    c.append('  static %s* const cli = NewHTTPClient().release();' % root)
    c.append('  return *cli;\n}\n')
    c.append('}  // namespace %s' % ns)
    return [header, '\n'.join(c) + '\n']


def emit_sweep(cfg, client_dir, out_dir):
    """A test source listing every operation of every area: a call without
    params that gives back the Default's code (-1 when no Default came) and
    the error's text."""
    path = os.path.join(out_dir, cfg['dir'], 'sweep_cases.cc')
    return gencore.lazy_outputs([path], lambda: [sweep_text(cfg, client_dir)])


def sweep_text(cfg, client_dir):
    ns = cfg['namespace']
    root = cfg['root']
    s = ['// Generated by tools/opgen from %s/client.yaml. Do not edit.\n' % cfg['dir'],
         '#include "%s/client.h"' % cfg['dir'], '#include "util/openapi/testing/sweep.h"\n',
         'namespace %s {\n' % ns,
         'std::vector<openapi::testing::SweepCase<%s>> SweepCases() {' % root,
         '  std::vector<openapi::testing::SweepCase<%s>> all;' % root]
    for field, area in cfg['areas']:
        for o in load_area(cfg, client_dir, area):
            s.append('  all.push_back({%s, %s, %s, [](%s& c) {' % (cpp_str(o.name), cpp_str(o.method),
                                                                  cpp_str(o.path), root))
            s.append('    auto o = c.%s->%s();' % (field, o.name))
            s.append('    auto d = o.err.As<%s::%sDefault>();' % (ns_ident(area), o.name))
            s.append('    return std::make_pair(d ? d->Code() : -1, o.err.Text());')
            s.append('  }});')
    s.append('  return all;\n}\n')
    s.append('}  // namespace %s' % ns)
    return '\n'.join(s) + '\n'


def load_area(cfg, client_dir, area):
    path = os.path.join(client_dir, area, area + '.yaml')
    t = load_yaml(path) or {}
    ops = []
    for name, d in (t.get('operations') or {}).items():
        ops.append(Op(name, d or {}, area, cfg))
    return ops


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--client', required=True)
    ap.add_argument('--area')
    ap.add_argument('--root', action='store_true')
    ap.add_argument('--sweep', action='store_true')
    ap.add_argument('--out', required=True)
    gencore.add_list_argument(ap)
    a = ap.parse_args(argv)
    cfg = load_yaml(a.client)
    client_dir = os.path.dirname(os.path.abspath(a.client))
    try:
        if a.root:
            outputs = emit_root(cfg, a.out)
        elif a.sweep:
            outputs = emit_sweep(cfg, client_dir, a.out)
        else:
            if a.area not in [ar for _, ar in cfg['areas']]:
                raise TableError('%s: no area %s' % (a.client, a.area))
            outputs = emit_area(cfg, a.area, load_area(cfg, client_dir, a.area), a.out)
        gencore.emit(outputs, a.list)
    except TableError as e:
        sys.stderr.write('opgen: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
