#!/usr/bin/python3
"""Turns a record schema (YAML) into C++ structs with Go-style field names and
the static field tables of util/record. See README.md beside this file."""

import argparse
import copy
import json
import os
import re
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore  # noqa: E402

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq NULL EOF""".split())

SCALARS = {
    "bool": "bool", "int": "record::GoInt", "int8": "int8_t", "int16": "int16_t",
    "int32": "int32_t", "int64": "int64_t", "uint": "record::GoUint", "uint8": "uint8_t",
    "byte": "uint8_t", "uint16": "uint16_t", "uint32": "uint32_t", "uint64": "uint64_t",
    "float32": "float", "float64": "double", "string": "std::string",
    "json.RawMessage": "record::Raw", "interface{}": "record::Any", "any": "record::Any",
}
OPTION_WORDS = {"embed", "secret", "notsecret", "part"}
RULE_KEYS = {"t", "required", "enum", "enum_name", "items_enum", "items_enum_name", "min_items",
             "unique", "pattern", "minimum", "maximum", "nested"}
ENUM_KINDS = {"delegating": "kDelegating", "table": "kTable", "mixed": "kMixed",
              "lenient": "kLenient", "own": "kOwn", "custom": "kCustom"}


class SchemaError(Exception):
    pass


class _UniqueKeyLoader(yaml.SafeLoader):
    """SafeLoader that refuses a key given twice in one mapping."""


def _construct_mapping(loader, node, deep=False):
    seen = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise SchemaError("line %d: key %r given twice" % (key_node.start_mark.line + 1, key))
        seen.add(key)
    return yaml.SafeLoader.construct_mapping(loader, node, deep)


_UniqueKeyLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _construct_mapping)


def cpp_ident(name):
    return name + "_" if name in CPP_KEYWORDS else name


def member_ident(record, name):
    # A data member may not carry its class's name.
    return cpp_ident(name) + ("_" if name == record else "")


cpp_str = gencore.c_string


class Schema:
    def __init__(self, root, rel):
        self.rel = rel
        path = os.path.join(root, rel)
        with open(path, encoding="utf-8") as f:
            try:
                data = yaml.load(f, Loader=_UniqueKeyLoader) or {}
            except SchemaError as e:
                raise SchemaError("%s: %s" % (rel, e))
        # A v2 bundle merges several family files into one output.
        self.merged = []
        # Record name -> the family file it came from (v1 value-list catalogue).
        self.record_family = {}
        own_family = re.sub(r"\.ya?ml$", "", os.path.basename(rel))
        for name in data.get("records") or {}:
            self.record_family[name] = own_family
        copies = [data.pop("copies")] if data.get("copies") else []
        for m in data.pop("merge", None) or []:
            self.merged.append(os.path.join(os.path.dirname(path), m))
            with open(os.path.join(os.path.dirname(path), m), encoding="utf-8") as f:
                try:
                    part = yaml.load(f, Loader=_UniqueKeyLoader) or {}
                except SchemaError as e:
                    raise SchemaError("%s: %s" % (m, e))
            bad = set(part) - {"records", "enum_types", "list_types", "value_sets", "value_lists", "doc", "copies"}
            if bad:
                raise SchemaError("%s: unknown top-level keys %s" % (m, sorted(bad)))
            family = re.sub(r"\.ya?ml$", "", os.path.basename(m))
            for name in part.get("records") or {}:
                self.record_family.setdefault(name, family)
            if part.get("copies"):
                copies.append(part["copies"])
            for key in ("records", "enum_types", "list_types", "value_sets"):
                into = data.setdefault(key, {})
                for name, val in (part.get(key) or {}).items():
                    if name in into:
                        raise SchemaError("%s: %s %s given twice" % (m, key, name))
                    into[name] = val
            data.setdefault("catalogues", []).append((re.sub(r"\.ya?ml$", "", os.path.basename(m)),
                                                      part.get("value_lists") or []))
        unknown = set(data) - {"namespace", "go_package", "imports", "includes", "enums", "records",
                               "flavour", "enum_types", "list_types", "value_sets", "value_lists", "catalogues",
                               "lowered_prefixes", "messages", "secret_check", "lazy_lists"}
        if unknown:
            raise SchemaError("%s: unknown top-level keys %s" % (rel, sorted(unknown)))
        self.namespace = data.get("namespace")
        if not self.namespace:
            raise SchemaError("%s: 'namespace' is required" % rel)
        self.go_package = data.get("go_package", self.namespace.split("::")[-1].rstrip("_"))
        self.imports = data.get("imports") or []
        self.includes = data.get("includes") or []
        # Message-schema types: Go name -> {cpp: C++ class, header: its .pb.h}.
        self.messages = data.get("messages") or {}
        for mname, mdef in self.messages.items():
            if not isinstance(mdef, dict) or set(mdef) != {"cpp", "header"}:
                raise SchemaError("%s: message %s needs exactly 'cpp' and 'header'" % (rel, mname))
        self.enums = data.get("enums") or {}
        # Refuse text fields whose key names a secret unless marked either way.
        self.secret_check = bool(data.get("secret_check"))
        self.records = data.get("records") or {}
        # v1 is v2 with lists made at first use and record check prefixes.
        self.v2 = data.get("flavour") in ("v1", "v2")
        self.v1 = data.get("flavour") == "v1"
        # v2 lists made at first use, as v1 makes them.
        self.lazy_lists = self.v1 or bool(data.get("lazy_lists"))
        if data.get("lazy_lists") and not self.v2:
            raise SchemaError("%s: lazy_lists needs flavour v2" % rel)
        if data.get("flavour") not in (None, "v1", "v2"):
            raise SchemaError("%s: unknown flavour %r" % (rel, data.get("flavour")))
        if copies and not self.v1:
            raise SchemaError("%s: copies need flavour v1" % rel)
        for c in copies:
            self.expand_copies(c)
        self.enum_types = data.get("enum_types") or {}
        self.list_types = data.get("list_types") or {}
        self.value_sets = data.get("value_sets") or {}
        self.catalogues = data.get("catalogues") or []
        if data.get("value_lists"):
            self.catalogues.insert(0, (re.sub(r"\.ya?ml$", "", os.path.basename(rel)), data["value_lists"]))
        self.lowered_prefixes = data.get("lowered_prefixes") or []
        if not self.v2 and (self.enum_types or self.catalogues or self.value_sets):
            raise SchemaError("%s: enum_types and value lists need flavour v2" % rel)
        self.header = re.sub(r"\.ya?ml$", "", rel) + ".rec.h"

    def qualified(self, name):
        return "::" + self.namespace + "::" + name

    def expand_copies(self, copies):
        """A family (a record and the records named after it plus a suffix)
        defined again under other names: each copy reports its checks under
        its path before the original's own prefix.

            copies:
              ProtectionSource:
                family: [VMWareProtectionSource, ...]     # the suffixes
                as: {ProtectionSourceNodeProtectionSource: protectionSource}
        """
        if not isinstance(copies, dict):
            raise SchemaError("%s: copies must be a mapping" % self.rel)
        for base, cdef in copies.items():
            if not isinstance(cdef, dict) or set(cdef) - {"family", "as"} or not isinstance(cdef.get("as"), dict):
                raise SchemaError("%s: copies of %s need 'as' (and may give 'family')" % (self.rel, base))
            suffixes = [""] + list(cdef.get("family") or [])
            for sfx in suffixes:
                if base + sfx not in self.records:
                    raise SchemaError("%s: copies of %s: no record %s" % (self.rel, base, base + sfx))
            for new, path in cdef["as"].items():
                if not isinstance(path, str) or not re.fullmatch(r"[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*", path):
                    raise SchemaError("%s: copy %s: the path must be dotted keys" % (self.rel, new))
                renames = {base + sfx: new + sfx for sfx in suffixes}
                for src, dst in renames.items():
                    if dst in self.records:
                        raise SchemaError("%s: copy %s: record %s exists" % (self.rel, new, dst))
                    rdef = copy.deepcopy(self.records[src] or {})
                    pre = rdef.get("check_prefix")
                    rdef["check_prefix"] = path + ("." + pre if pre else "")
                    fields = rdef.get("fields") or {}
                    for fname, decl in fields.items():
                        text = decl.get("t") if isinstance(decl, dict) else decl
                        if not isinstance(text, str):
                            continue
                        m = re.match(r"^((?:\*|\[\])*)(\w+)(.*)$", text, re.S)
                        if m and m.group(2) in renames:
                            text = m.group(1) + renames[m.group(2)] + m.group(3)
                            if isinstance(decl, dict):
                                decl["t"] = text
                            else:
                                fields[fname] = text
                    self.records[dst] = rdef
                    self.record_family[dst] = self.record_family.get(src)


class Field:
    pass


def parse_field(rec, name, field_text):
    rules = {}
    if isinstance(field_text, dict):
        bad = set(field_text) - RULE_KEYS
        if bad:
            raise SchemaError("record %s field %s: unknown rule keys %s" % (rec, name, sorted(bad)))
        rules = dict(field_text)
        field_text = rules.pop("t", None)
    f = parse_field_text(rec, name, field_text)
    f.rules = rules
    return f


def parse_field_text(rec, name, field_text):
    if not isinstance(field_text, str):
        raise SchemaError("record %s field %s: spec must be a text" % (rec, name))
    # A cmd tag in double quotes may hold blanks.
    words = re.findall(r'cmd:"[^"]*"|\S+', field_text)
    f_query = None
    kept = []
    for w in words[1:]:
        if w.startswith("query:"):
            if f_query is not None:
                raise SchemaError("record %s field %s: query key given twice" % (rec, name))
            f_query = w[len("query:"):]
            if not re.fullmatch(r"[A-Za-z0-9_.\-]+", f_query):
                raise SchemaError("record %s field %s: bad query key %r" % (rec, name, f_query))
        else:
            kept.append(w)
    words = words[:1] + kept
    if not words:
        raise SchemaError("record %s field %s: empty spec" % (rec, name))
    f = Field()
    f.go_name = name
    f.type = words[0]
    f.query = f_query
    if f_query is not None and f.type not in QUERY_KINDS:
        raise SchemaError("record %s field %s: type %s has no query kind" % (rec, name, f.type))
    f.cmd = None
    rest = []
    for w in words[1:]:
        if w.startswith("cmd:"):
            if f.cmd is not None:
                raise SchemaError("record %s field %s: cmd tag given twice" % (rec, name))
            f.cmd = w[len("cmd:"):]
            if f.cmd.startswith('"'):
                f.cmd = f.cmd[1:-1]
            check_cmd_tag(rec, name, f.cmd)
        else:
            rest.append(w)
    f.tag = None
    if rest and rest[0] not in OPTION_WORDS:
        f.tag = rest[0]
        rest = rest[1:]
    opts = set(rest)
    bad = opts - OPTION_WORDS
    if bad:
        raise SchemaError("record %s field %s: unknown options %s" % (rec, name, sorted(bad)))
    f.embedded = "embed" in opts
    f.part = "part" in opts
    f.secret = "secret" in opts
    f.not_secret = "notsecret" in opts
    if f.secret and f.not_secret:
        raise SchemaError("record %s field %s: both secret and notsecret" % (rec, name))
    tag = f.tag or ""
    parts = tag.split(",")
    f.json_name = "" if tag == "-" else parts[0]
    f.skip = tag == "-"
    f.omitempty = "omitempty" in parts[1:]
    f.as_string = "string" in parts[1:]
    return f


# Keys that name a secret, and the field types that can hold one (text or
# bytes, alone or in lists and maps).
SECRET_KEY = re.compile(r"password|passwd|secret|token|key|otp|mfacode|passcode", re.I)
SECRET_TYPE = re.compile(r"^(\*|\[\]|map\[[^\]]+\])*(string|byte|json\.RawMessage|interface\{\}|any)$")


def check_secret_key(rec, f):
    key = f.json_name or f.go_name
    if f.secret or f.not_secret or not SECRET_KEY.search(key):
        return
    if f.type == "[]byte" or SECRET_TYPE.match(f.type):
        raise SchemaError("record %s field %s: key %s names a secret: mark it secret or notsecret"
                          % (rec, f.go_name, key))


# Go types of URL query fields and the kind the runtime writes them by.
QUERY_KINDS = {"[]string": "kStringList", "[]int64": "kInt64List", "*bool": "kOptionalBool",
               "*int64": "kOptionalInt64", "*int32": "kOptionalInt32", "*string": "kOptionalString",
               "string": "kString"}

CMD_FLAGS = {"default", "optional", "preopts", "combine"}
CMD_VALUES = ("enc=", "join=", "delim=")


def check_cmd_tag(rec, name, text):
    """The cmd tag: NAME[;default][;optional][;preopts][;combine][;enc=E][;join=S][;delim=D]."""
    if '"' in text:
        raise SchemaError("record %s field %s: cmd tag %r holds a double quote" % (rec, name, text))
    for item in text.split(";")[1:]:
        if item not in CMD_FLAGS and not item.startswith(CMD_VALUES):
            raise SchemaError("record %s field %s: unknown cmd tag item %r" % (rec, name, item))


class Generator:
    def __init__(self, root, rel):
        self.root = root
        self.main = Schema(root, rel)
        self.types = {}  # name -> (schema, "enum"|"record")
        self.loaded = {}
        self.proto_deps = set()  # .proto files whose enumerations give values
        self.split = 1
        self.needs_glog = False  # an enum logs its writer's failures
        self.extra_sources = []
        self.load(rel, self.main)

    def load(self, rel, schema=None):
        if rel in self.loaded:
            return
        schema = schema or Schema(self.root, rel)
        self.loaded[rel] = schema
        for imp in schema.imports:
            self.load(imp)
        for n in schema.enums:
            self.types.setdefault(n, (schema, "enum"))
        for n in schema.records:
            self.types.setdefault(n, (schema, "record"))
        for n in schema.enum_types:
            self.types.setdefault(n, (schema, "enum_type"))
        for n in schema.list_types:
            self.types.setdefault(n, (schema, "list_type"))
        # The file's own names win over imported ones.
        if schema is self.main:
            for n in schema.enums:
                self.types[n] = (schema, "enum")
            for n in schema.records:
                self.types[n] = (schema, "record")
            for n in schema.enum_types:
                self.types[n] = (schema, "enum_type")

    def named(self, name, where):
        if name not in self.types:
            raise SchemaError("%s: unknown type %s" % (where, name))
        schema, kind = self.types[name]
        return schema.qualified(name), kind

    def cpp_type(self, go, where, deps):
        """C++ type of a Go type; deps collects same-file records needed complete."""
        if go.startswith("[]"):
            elem = go[2:]
            if elem in ("byte", "uint8"):
                return "record::Bytes"
            return "record::Slice<%s>" % self.cpp_type(elem, where, deps)
        if go.startswith("map[string]"):
            return "record::Map<%s>" % self.cpp_type(go[len("map[string]"):], where, deps)
        m = re.match(r"^map\[(int|int32|int64|uint32|uint64)\](.+)$", go)
        if m:
            # Go writes integer keys as their decimal text and sorts the texts.
            return "record::Map<%s>" % self.cpp_type(m.group(2), where, deps)
        if go.startswith("map["):
            raise SchemaError("%s: map keys must be strings or integers (%s)" % (where, go))
        if go.startswith("*") and go[1:] in self.main.messages:
            return "util::proto::MessagePtr<%s>" % self.main.messages[go[1:]]["cpp"]
        if go in self.main.messages:
            return "util::proto::MessageValue<%s>" % self.main.messages[go]["cpp"]
        if go.startswith("*"):
            elem = go[1:]
            if elem.startswith("[]") or elem.startswith("map[") or elem.startswith("*"):
                raise SchemaError("%s: pointer to %s is not supported" % (where, elem))
            if elem in SCALARS:
                if SCALARS[elem] in ("record::Raw", "record::Any"):
                    return SCALARS[elem]
                return "std::optional<%s>" % SCALARS[elem]
            q, kind = self.named(elem, where)
            if kind in ("enum", "enum_type"):
                return "std::optional<%s>" % q
            return "record::Ptr<%s>" % q
        if go in SCALARS:
            return SCALARS[go]
        q, kind = self.named(go, where)
        if kind == "record" and self.types[go][0] is self.main:
            deps.add(go)
        return q

    def zero_initialised(self, go):
        """Whether a member of this Go type needs "{}" to start as Go's zero."""
        if go in SCALARS:
            return SCALARS[go] not in ("std::string", "record::Raw", "record::Any")
        return go in self.types and self.types[go][1] == "enum"

    def outside_uses(self, schema):
        """(schemas whose types the schema's header needs complete, records of
        other schemas it names) -- a record behind a pointer or in a slice
        needs only a declaration; enums, list types, records by value and
        map values need the full type."""
        needs, named = set(), set()

        def walk(go, complete):
            if go.startswith("[]"):
                if go[2:] not in ("byte", "uint8"):
                    walk(go[2:], False)
                return
            m = re.match(r"^map\[[^\]]+\](.+)$", go)
            if m:
                walk(m.group(1), True)
                return
            if go.startswith("*"):
                walk(go[1:], False)
                return
            if go in SCALARS or go in schema.messages or go not in self.types:
                return
            owner, kind = self.types[go]
            if owner is schema:
                return
            if kind == "record":
                named.add((owner, go))
                if not complete:
                    return
            needs.add(owner)

        for rname, rdef in schema.records.items():
            for fname, field_text in ((rdef or {}).get("fields") or {}).items():
                walk(parse_field(rname, fname, field_text).type, True)
        for ltype in schema.list_types.values():
            if isinstance(ltype, str):
                walk(ltype, True)
        return needs, named

    def import_layout(self):
        """Headers to include first, headers to include at the end, and the
        records of other schemas to forward-declare ([(namespace, [names])])."""
        s = self.main
        needs, named = self.outside_uses(s)
        # A schema reached back through types needed complete would leave
        # one of the two incomplete: records hold each other by value.
        seen, stack = set(), [(n, [s.rel, n.rel]) for n in needs]
        while stack:
            sch, chain = stack.pop()
            if sch is s:
                raise SchemaError("records of %s hold each other by value across files" % " -> ".join(chain))
            if sch.rel in seen:
                continue
            seen.add(sch.rel)
            for n in self.outside_uses(sch)[0]:
                stack.append((n, chain + [n.rel]))
        order = [self.loaded[i] for i in s.imports]
        order += sorted((x for x in needs if x not in order), key=lambda x: x.rel)
        top = [x.header for x in order if x in needs]
        later = [x.header for x in order if x not in needs]
        forward = {}
        for owner, name in sorted(named, key=lambda t: (t[0].namespace, t[1])):
            forward.setdefault(owner.namespace, []).append(name)
        return top, later, sorted(forward.items())

    def record_order(self):
        recs = self.main.records
        info = {}
        for rname, rdef in recs.items():
            deps = set()
            fields = []
            for fname, field_text in ((rdef or {}).get("fields") or {}).items():
                f = parse_field(rname, fname, field_text)
                f.cpp = self.cpp_type(f.type, "record %s field %s" % (rname, fname), deps)
                if f.part and not self.main.v2:
                    raise SchemaError("record %s field %s: parts need flavour v2" % (rname, fname))
                if f.part:
                    if f.type in SCALARS and SCALARS[f.type] == "record::Any":
                        pass
                    elif f.type in self.types and self.types[f.type][1] == "record":
                        f.embedded = True
                    else:
                        raise SchemaError("record %s part %s: a part is a record by value or interface{}" % (
                            rname, fname))
                if f.rules and not self.main.v2:
                    raise SchemaError("record %s field %s: rules need flavour v2" % (rname, fname))
                if f.embedded:
                    base = f.type.lstrip("*")
                    if base in SCALARS or base not in self.types:
                        raise SchemaError("record %s: embedded %s must be a record or enum" % (rname, base))
                fields.append(f)
            info[rname] = (fields, deps - {rname})
        order, state = [], {}

        def visit(n, chain):
            if state.get(n) == 2:
                return
            if state.get(n) == 1:
                raise SchemaError("records hold each other by value: %s" % " -> ".join(chain + [n]))
            state[n] = 1
            for d in sorted(info[n][1], key=list(recs).index):
                visit(d, chain + [n])
            state[n] = 2
            order.append(n)

        for n in recs:
            visit(n, [])
        return order, info

    def generate(self):
        s = self.main
        order, info = self.record_order()
        if s.secret_check:
            for rname in s.records:
                for f in info[rname][0]:
                    check_secret_key(rname, f)
        guard = re.sub(r"[^A-Za-z0-9]", "_", s.header).upper()
        h = ["// Generated by tools/recordgen from %s. Do not edit." % s.rel, "#pragma once", "",
             "#include <cstdint>", "#include <optional>", "#include <string>", "#include <string_view>", "",
             '#include "util/record/record.h"']
        if s.v2:
            h[7:7] = ["#include <utility>", "#include <vector>"]
        # Imports whose types this header needs complete come first; the
        # others are only forward-declared here and included at the end, so
        # schemas may import each other (records that point at each other).
        top, later, forward = self.import_layout()
        for header in top:
            h.append('#include "%s"' % header)
        if s.messages:
            h.append('#include "util/proto/record_message.h"')
        for inc in s.includes:
            h.append('#include "%s"' % inc)
        h.append("")
        # Message classes are only declared here; the .rec.cc includes them.
        for mdef in s.messages.values():
            ns, _, cls = mdef["cpp"].rpartition("::")
            h.append("namespace %s {\nclass %s;\n}" % (ns, cls) if ns else "class %s;" % cls)
        if s.messages:
            h.append("")
        for ns, names in forward:
            h.append("namespace %s {" % ns)
            h.extend("struct %s;" % n for n in names)
            h.append("}  // namespace %s" % ns)
        if forward:
            h.append("")
        h.append("namespace %s {" % s.namespace)
        h.append("")
        for ename, edef in s.enums.items():
            h.extend(self.enum_decl(ename, edef or {}))
        lists = self.v2_lists(info) if s.v2 else None
        if s.v2:
            h.extend(self.v2_header(lists))
        for rname in s.records:
            h.append("struct %s;" % rname)
        h.append("")
        for rname in order:
            fields, _ = info[rname]
            rdef = s.records[rname] or {}
            doc = rdef.get("doc")
            if doc:
                h.append("// %s" % doc)
            h.append("struct %s {" % rname)
            for f in fields:
                # Only scalars and enums need "{}". On a member of class type
                # it makes clang instantiate the destructors of what the
                # member holds, and a slice's element may be a record that
                # is only declared here.
                init = "{}" if self.zero_initialised(f.type) else ""
                h.append("  %s %s%s;" % (f.cpp, member_ident(rname, f.go_name), init))
            h.append("")
            h.append("  static const record::RecordInfo& Info();")
            h.append("};")
            if rdef.get("text"):
                h.append("// Its text form (Go's String or Error method); defined by hand.")
                h.append("std::string %s(const %s& v);" % (rdef["text"], rname))
            h.append("")
        for lname, ltype in s.list_types.items():
            if not isinstance(ltype, str) or not ltype.startswith("[]"):
                raise SchemaError("list type %s: must be a Go slice type" % lname)
            h.append("// A list type: its JSON form is a bare array.")
            h.append("using %s = %s;" % (lname, self.cpp_type(ltype, "list type %s" % lname, set())))
            h.append("")
        if s.v1:
            h.append("// Every record of the schema, in schema order.")
            h.append("const std::vector<const record::RecordInfo*>& %sRecords();" % self.bundle())
            h.append("")
        h.append("}  // namespace %s" % s.namespace)
        h.append("")
        if later:
            h.append("// Records of these schemas are only pointed at above.")
            for header in later:
                h.append('#include "%s"' % header)
            h.append("")

        c = ["// Generated by tools/recordgen from %s. Do not edit." % s.rel,
             '#include "%s"' % s.header, "", '#include "util/record/add_field.h"', ""]
        # Each source includes the message headers of its own records only
        # (some are large); see the slicing below.
        msg_mark = "// @message-headers@"
        if s.messages:
            c.append(msg_mark)
        c += ["namespace %s {" % s.namespace, ""]
        if s.v2:
            c[2:2] = ["", "#include <mutex>", "#include <utility>", "#include <vector>", "",
                      '#include "util/record/value_list.h"']
        preamble = list(c)
        for ename, edef in s.enums.items():
            c.extend(self.enum_def(ename, edef or {}))
        if any((edef or {}).get("display") or (edef or {}).get("log_write_error") for edef in s.enums.values()):
            at = c.index("namespace %s {" % s.namespace)
            c[at:at] = ["#include <utility>", ""] + (['#include "glog/glog.h"'] if self.needs_glog else []) + \
                ['#include "util/record/text.h"', ""]
        if s.v2:
            c.extend(self.v2_source(lists))
        # Record tables: the first slice in the main source, the others in
        # sources of their own (--split), each with the same preamble.
        slices = [c] + [list(preamble) for _ in range(self.split - 1)]
        per = -(-len(s.records) // self.split) if s.records else 1

        def message_headers(rname):
            out = set()
            for f in info[rname][0]:
                base = re.sub(r"^(\*|\[\])+", "", f.type)
                if base in s.messages:
                    out.add(s.messages[base]["header"])
            return out

        # Records that hold messages go last, grouped by the headers they
        # need, so that few sources include each message header.
        sliced = list(s.records)
        if self.split > 1:
            sliced.sort(key=lambda r: (len(message_headers(r)) > 0, sorted(message_headers(r))))
        slice_headers = [set() for _ in slices]
        for n, rname in enumerate(sliced):
            slice_headers[n // per] |= message_headers(rname)
            c = slices[n // per]
            fields, _ = info[rname]
            rdef = s.records[rname] or {}
            c.append("const record::RecordInfo& %s::Info() {" % rname)
            c.append("  static const record::RecordInfo info = [] {")
            # Fields are added by calls, not copied from a table of pointers
            # (which the loader relocates at every start of every program).
            c.append("    record::RecordInfo i{%s, %s, {}};" % (cpp_str(rname), cpp_str(s.go_package)))
            if fields:
                c.append("    i.fields.reserve(%d);" % len(fields))
            for f in fields:
                member = member_ident(rname, f.go_name)
                c.append("    record::AddField(&i, {%s, %s, %s, %s, %s, %s, %s, %s," % (
                    cpp_str(f.go_name), cpp_str(f.json_name), cpp_str(f.tag or ""),
                    "true" if f.omitempty else "false", "true" if f.skip else "false",
                    "true" if f.embedded else "false", "true" if f.secret else "false",
                    "true" if f.as_string else "false"))
                c.append("                      &record::TypeOf<decltype(%s::%s)>," % (rname, member))
                c.append("                      [](void* p) -> void* { return &static_cast<%s*>(p)->%s; }});" % (
                    rname, member))
            for n, f in enumerate(fields):
                if f.cmd is not None:
                    c.append("    i.fields[%d].cmd = %s;" % (n, cpp_str(f.cmd)))
                if f.query is not None:
                    c.append("    i.fields[%d].query_kind = record::QueryKind::%s;" % (n, QUERY_KINDS[f.type]))
                    c.append("    i.fields[%d].query_key = %s;" % (n, cpp_str(f.query)))
            if rdef.get("text"):
                c.append("    i.text = [](const void* p) { return %s(*static_cast<const %s*>(p)); };" % (
                    rdef["text"], rname))
            if s.v2:
                c.extend(self.v2_record_lines(rname, fields, lists))
            if s.lazy_lists:
                c.append("    i.prepare_lists = &Register%sValueLists;" % self.bundle())
            if rdef.get("check_prefix") is not None:
                pre = rdef["check_prefix"]
                if not s.v1:
                    raise SchemaError("record %s: check_prefix needs flavour v1" % rname)
                if not isinstance(pre, str) or not re.fullmatch(r"[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*", pre):
                    raise SchemaError("record %s: check_prefix must be dotted keys" % rname)
                c.append("    i.check_prefix = %s;" % cpp_str(pre))
            c.append("    return i;")
            c.append("  }();")
            c.append("  return info;")
            c.append("}")
            c.append("")
        for sl, headers in zip(slices, slice_headers):
            if msg_mark in sl:
                at = sl.index(msg_mark)
                sl[at:at + 1] = ['#include "%s"' % x for x in sorted(headers)] + ([""] if headers else [])
        c = slices[0]
        for extra in slices[1:]:
            extra.append("}  // namespace %s" % s.namespace)
            extra.append("")
        self.extra_sources = ["\n".join(x) for x in slices[1:]]
        if s.v1:
            c.append("const std::vector<const record::RecordInfo*>& %sRecords() {" % self.bundle())
            c.append("  static const auto* all = new std::vector<const record::RecordInfo*>{")
            for rname in s.records:
                c.append("      &%s::Info()," % rname)
            c.append("  };")
            c.append("  return *all;")
            c.append("}")
            c.append("")
        c.append("}  // namespace %s" % s.namespace)
        c.append("")
        return "\n".join(h), "\n".join(c)

    # ---- v2 flavour: rules, composites, string enumeration types, value lists ----

    def list_name(self, record, prop, kind):
        low = None
        for pre in self.main.lowered_prefixes:
            if record.startswith(pre) and record != pre:
                low = pre.lower() + record[len(pre):]
                break
        if low is None:
            low = record[:1].lower() + record[1:]
        if kind == "property":
            return low + "Type" + prop + "PropEnum"
        if kind == "items":
            return low + prop + "ItemsEnum"
        if kind == "type":
            return low + "Enum"
        raise SchemaError("value list %s %s: unknown kind %r" % (record, prop, kind))

    def v2_lists(self, info):
        """Names the lists of fields and enum types and orders the catalogue."""
        s = self.main
        owned = {}   # list name -> values, from fields and enum types
        self.field_lists = {}  # (record, go_name) -> (values list name, items list name)
        for rname in s.records:
            fields, _ = info[rname]
            for f in fields:
                where = "record %s field %s" % (rname, f.go_name)
                r = f.rules
                names = [None, None]
                for n, (key, kind) in enumerate((("enum", "property"), ("items_enum", "items"))):
                    if key not in r:
                        continue
                    vals = r[key]
                    if isinstance(vals, str):  # a named value set
                        if vals not in s.value_sets:
                            raise SchemaError("%s: unknown value set %s" % (where, vals))
                        vals = s.value_sets[vals]
                    if not isinstance(vals, list) or not all(isinstance(v, str) for v in vals):
                        raise SchemaError("%s: %s must be a list of texts" % (where, key))
                    name = r.get(key + "_name") or self.list_name(rname, f.go_name, kind)
                    if name in owned:
                        raise SchemaError("%s: value list %s named twice" % (where, name))
                    owned[name] = vals
                    names[n] = name
                for key in ("min_items", "minimum", "maximum"):
                    if key in r and not isinstance(r[key], int):
                        raise SchemaError("%s: %s must be an integer" % (where, key))
                if "pattern" in r:
                    p = r["pattern"]
                    if not isinstance(p, str) or not p.startswith("^") or not p.endswith("$"):
                        raise SchemaError("%s: a pattern must be anchored with ^ and $" % where)
                self.field_lists[(rname, f.go_name)] = tuple(names)
                self.field_lists.setdefault((rname, None), []).extend(n for n in names if n)
        self.enum_type_lists = {}
        for tname, tdef in s.enum_types.items():
            vals = (tdef or {}).get("values")
            if not isinstance(vals, list):
                raise SchemaError("enum type %s: 'values' is required" % tname)
            name = (tdef or {}).get("name") or self.list_name(tname, "", "type")
            if name in owned:
                raise SchemaError("enum type %s: value list %s named twice" % (tname, name))
            owned[name] = vals
            self.enum_type_lists[tname] = name
        catalogues = []
        seen = set()
        if s.v1 and not s.enum_types and not any(entries for _, entries in s.catalogues):
            # Each family's lists, in record and field order.
            fams = []
            for rname in s.records:
                fam = s.record_family.get(rname)
                if fam not in fams:
                    fams.append(fam)
            for fam in fams:
                out = [(name, owned[name]) for rname in s.records if s.record_family.get(rname) == fam
                       for name in self.field_lists.get((rname, None), ())]
                catalogues.append((fam, out))
            seen = set(owned)
        for family, entries in ([] if catalogues else s.catalogues):
            out = []
            for e in entries:
                if isinstance(e, str):
                    e = {"name": e}
                if not isinstance(e, dict):
                    raise SchemaError("catalogue %s: entry %r is not a mapping" % (family, e))
                bad = set(e) - {"record", "property", "kind", "values", "set", "name"}
                if bad:
                    raise SchemaError("catalogue %s: unknown keys %s" % (family, sorted(bad)))
                name = e.get("name") or self.list_name(e.get("record", ""), e.get("property", ""),
                                                       e.get("kind", "property"))
                if name in seen:
                    raise SchemaError("catalogue %s: value list %s given twice" % (family, name))
                seen.add(name)
                if "set" in e:
                    if e["set"] not in s.value_sets:
                        raise SchemaError("catalogue %s: list %s: unknown value set %s" % (family, name, e["set"]))
                    vals = s.value_sets[e["set"]]
                elif "values" in e:
                    vals = e["values"]
                elif name in owned:
                    vals = owned[name]
                else:
                    raise SchemaError("catalogue %s: list %s has no values" % (family, name))
                if name in owned and owned[name] != vals:
                    raise SchemaError("catalogue %s: list %s differs from its field's values" % (family, name))
                out.append((name, vals))
            catalogues.append((family, out))
        if not s.catalogues and not catalogues:
            catalogues = [(re.sub(r"\.ya?ml$", "", os.path.basename(s.rel)), list(owned.items()))]
            seen = set(owned)
        missing = [n for n in owned if n not in seen]
        if missing:
            raise SchemaError("value lists missing from the catalogue: %s" % ", ".join(missing))
        for family, out in catalogues:
            for name, vals in out:
                text = json.dumps(vals, separators=(",", ":"), ensure_ascii=False)
                if json.loads(text) != vals:
                    raise SchemaError("value list %s does not decode" % name)
        return catalogues

    def bundle(self):
        return self.camel(os.path.basename(re.sub(r"\.ya?ml$", "", self.main.rel)))

    @staticmethod
    def camel(word):
        return "".join(w[:1].upper() + w[1:] for w in re.split(r"[^A-Za-z0-9]+", word) if w)

    def v2_header(self, lists):
        s = self.main
        h = ["namespace lists {"]
        for family, out in lists:
            for name, _ in out:
                h.append("extern record::ValueList& %s;" % name)
        h.append("}  // namespace lists")
        h.append("")
        h.append("// Fills every value list once, in catalogue order (later calls do nothing).")
        h.append("void Register%sValueLists();" % self.bundle())
        h.append("// Every value list with its family, in catalogue order.")
        h.append("const std::vector<std::pair<const char*, const record::ValueList*>>& %sValueListCatalogue();" %
                 self.bundle())
        h.append("")
        for tname in s.enum_types:
            h += ["struct %s : std::string {" % tname,
                  "  using std::string::string;",
                  "  %s() = default;" % tname,
                  "  %s(std::string s) : std::string(std::move(s)) {}" % tname,
                  "  static constexpr const char* kName = %s;" % cpp_str(tname),
                  "  static constexpr const char* kGoPackage = %s;" % cpp_str(s.go_package),
                  ("  static const record::ValueList& List() { Register%sValueLists(); return lists::%s; }" %
                   (self.bundle(), self.enum_type_lists[tname]) if s.lazy_lists else
                   "  static const record::ValueList& List() { return lists::%s; }" % self.enum_type_lists[tname]),
                  "};", ""]
        return h

    def v2_source(self, lists):
        s = self.main
        # The lists live in one object: the program registers one clean-up
        # at exit for all of them, not one per list.
        c = ["namespace lists {"]
        if any(out for _, out in lists):
            c += ["namespace {", "struct Storage {"]
            for family, out in lists:
                for name, _ in out:
                    c.append("  record::ValueList %s{%s, {}};" % (name, cpp_str(name)))
            c += ["};", "Storage storage;", "}  // namespace"]
        for family, out in lists:
            for name, _ in out:
                c.append("record::ValueList& %s = storage.%s;" % (name, name))
        c.append("}  // namespace lists")
        c.append("")
        c.append("void Register%sValueLists() {" % self.bundle())
        c.append("  static std::once_flag once;")
        c.append("  std::call_once(once, [] {")
        for family, out in lists:
            c.append("    // %s" % family)
            for name, vals in out:
                text = json.dumps(vals, separators=(",", ":"), ensure_ascii=False)
                c.append("    record::RegisterValueList(&lists::%s, %s);" % (name, cpp_str(text)))
        c.append("  });")
        c.append("}")
        c.append("")
        c.append("const std::vector<std::pair<const char*, const record::ValueList*>>& %sValueListCatalogue() {" %
                 self.bundle())
        c.append("  static const auto* all = new std::vector<std::pair<const char*, const record::ValueList*>>{")
        for family, out in lists:
            for name, _ in out:
                c.append("      {%s, &lists::%s}," % (cpp_str(family), name))
        c.append("  };")
        c.append("  return *all;")
        c.append("}")
        c.append("")
        return c

    def v2_record_lines(self, rname, fields, lists):
        c = ["    i.create = &record::CreateRecord<%s>;" % rname,
             "    i.destroy = &record::DestroyRecord<%s>;" % rname,
             "    i.move_assign = &record::MoveAssignRecord<%s>;" % rname]
        composite = any(f.part for f in fields)
        if composite:
            c.append("    i.composite = true;")
            kinds = "".join("p" if f.part else "o" for f in fields)
            if re.search(r"o+p+o", kinds):
                raise SchemaError("record %s: its own fields must stand together between parts" % rname)
        for n, f in enumerate(fields):
            member = member_ident(rname, f.go_name)
            if f.part:
                c.append("    i.fields[%d].part = true;" % n)
            if composite:
                c.append("    i.fields[%d].move = [](void* d, void* s) { static_cast<%s*>(d)->%s = "
                         "std::move(static_cast<%s*>(s)->%s); };" % (n, rname, member, rname, member))
            r = f.rules
            if not r:
                continue
            values, items = self.field_lists[(rname, f.go_name)]
            body = []
            if r.get("required"):
                body.append("r.required = true;")
            if values:
                body.append("r.values = &lists::%s;" % values)
            if items:
                body.append("r.items = &lists::%s;" % items)
            if "min_items" in r:
                body.append("r.min_items = %d;" % r["min_items"])
            if r.get("unique"):
                body.append("r.unique_items = true;")
            if "pattern" in r:
                body.append("r.pattern = %s;" % cpp_str(r["pattern"]))
            if "minimum" in r:
                body.append("r.has_minimum = true; r.minimum = %dLL;" % r["minimum"])
            if "maximum" in r:
                body.append("r.has_maximum = true; r.maximum = %dLL;" % r["maximum"])
            if r.get("nested") is False:
                body.append("r.nested = false;")
            c.append("    static const record::FieldRules r%d = [] { record::FieldRules r; %s return r; }();" % (
                n, " ".join(body)))
            c.append("    i.fields[%d].rules = &r%d;" % (n, n))
        return c

    def proto_enum_values(self, ename, spec):
        """The values of an enumeration of a .proto file, "path.proto" (the
        enumeration named like the record enum) or "path.proto:Msg.Enum"."""
        path, _, name = spec.partition(":")
        name = name or ename
        full = os.path.join(self.root, path)
        with open(full, encoding="utf-8") as f:
            text = f.read()
        self.proto_deps.add(full)
        # Walks message and enum blocks to the enumeration's nesting path.
        code = re.sub(r"//[^\n]*", "", text)
        want = name.split(".")
        stack, out, inside = [], [], False
        for m in re.finditer(r"\b(message|enum|oneof)\s+(\w+)\s*\{|\{|\}|\b(\w+)\s*=\s*(-?\d+)", code):
            if m.group(1):
                stack.append(m.group(2))
                inside = m.group(1) == "enum" and stack == want
            elif m.group(0) == "{":
                stack.append("")
            elif m.group(0) == "}":
                if stack:
                    stack.pop()
                inside = False
            elif inside:
                out.append((m.group(3), int(m.group(4))))
        if not out:
            raise SchemaError("enum %s: no enumeration %s in %s" % (ename, name, path))
        return out

    def enum_values(self, ename, edef):
        if edef.get("from_proto"):
            return self.proto_enum_values(ename, edef["from_proto"])
        vals = edef.get("values")
        out = []
        if isinstance(vals, dict):
            out = [(str(k), int(v)) for k, v in vals.items()]
        elif isinstance(vals, list):
            for item in vals:
                if isinstance(item, dict):
                    out.extend((str(k), int(v)) for k, v in item.items())
                else:
                    m = re.match(r"^\s*([^=\s]+)\s*=\s*(-?\d+)\s*$", str(item))
                    if not m:
                        raise SchemaError("enum %s: value %r is not Name=Number" % (ename, item))
                    out.append((m.group(1), int(m.group(2))))
        else:
            raise SchemaError("enum %s: 'values' is required" % ename)
        return out

    def enum_decl(self, ename, edef):
        bits = int(edef.get("bits", 32))
        if bits not in (32, 64):
            raise SchemaError("enum %s: bits must be 32 or 64" % ename)
        base = "int64_t" if bits == 64 else "int32_t"
        lines = ["enum class %s : %s {" % (ename, base)]
        seen = set()
        for n, v in self.enum_values(ename, edef):
            ident = cpp_ident(re.sub(r"[^A-Za-z0-9_]", "_", n))
            if ident in seen:
                continue
            seen.add(ident)
            lines.append("  %s = %d," % (ident, v))
        lines.append("};")
        lines.append("const record::EnumInfo& EnumInfoFor(%s);" % ename)
        for conv in self.to_string_rules(ename, edef):
            lines.append("// The value name without its leading k, or \"%s\"." % conv["fallback"])
            lines.append("std::string %s(const %s& v);" % (conv["name"], ename))
        if edef.get("kind") == "own" and edef.get("json") != "number":
            lines.append("// A new reference holding a copy of the value.")
            lines.append("inline std::optional<%s> Enum(%s v) { return v; }" % (ename, ename))
        for d in self.display_rules(ename, edef):
            lines.append("// The number of a display text, ignoring case; nullopt outside the table.")
            lines.append("std::optional<%s> %s(std::string_view text);" % (ename, d["from_text"]))
            if d.get("to_text"):
                if d.get("as_text"):
                    lines.append("// The display text; the texts of the failures otherwise.")
                    lines.append("std::string %s(const std::optional<%s>& v);" % (d["to_text"], ename))
                else:
                    lines.append("// The display text, or an error for no value or a number outside the table.")
                    lines.append("std::string %s(const std::optional<%s>& v, std::string* err);" %
                                 (d["to_text"], ename))
        rule = self.string_rule(ename, edef)
        if rule is not None:
            lines.append("// Its text (Go's String method).")
            lines.append("std::string String(%s v);" % ename)
            if "nil" in rule:
                lines.append("std::string String(const std::optional<%s>& v);" % ename)
        if edef.get("stringer"):
            lines.append("// Its own text form (Go's String method), printed by %v and templates.")
            lines.append("std::string %s(%s v);" % (edef["stringer"], ename))
        if edef.get("kind") == "custom":
            lines.append("bool %s(std::string_view raw, int64_t* v, std::string* err);" % edef["reader"])
            lines.append("bool %s(int64_t v, std::string* name, std::string* err);" % edef["writer"])
        lines.append("")
        return lines

    def enum_def(self, ename, edef):
        kind = edef.get("kind", "delegating")
        if kind not in ENUM_KINDS:
            raise SchemaError("enum %s: unknown kind %s" % (ename, kind))
        proto = edef.get("proto", ename)
        if kind in ("delegating",):
            read_err = edef.get("read_error", "")
            write_err = edef.get("write_error", "Unknown %s Type %%d" % proto)
        elif kind == "own":
            read_err = edef.get("read_error", "Invalid %s %%s" % ename)
            write_err = edef.get("write_error", "Invalid %s %%d" % ename)
        elif kind == "custom":
            read_err = write_err = ""
        else:
            if kind not in ("mixed", "lenient") and "read_error" not in edef:
                raise SchemaError("enum %s: kind %s needs read_error" % (ename, kind))
            if "write_error" not in edef and "write_outside" not in edef:
                raise SchemaError("enum %s: kind %s needs write_error" % (ename, kind))
            read_err = edef.get("read_error", "")
            write_err = edef.get("write_error", "")
        vals = ", ".join("{%s, %d}" % (cpp_str(n), v) for n, v in self.enum_values(ename, edef))
        lines = ["const record::EnumInfo& EnumInfoFor(%s) {" % ename,
                 "  static const record::EnumInfo info = [] {",
                 "    record::EnumInfo i{%s, %s, %s, record::EnumKind::%s, %d, {%s}, %s, %s};" % (
                     cpp_str(ename), cpp_str(self.main.go_package), cpp_str(proto), ENUM_KINDS[kind],
                     int(edef.get("bits", 32)), vals, cpp_str(read_err), cpp_str(write_err))]
        if edef.get("value_receiver"):
            lines.append("    i.value_receiver = true;")
        if edef.get("json") == "number":
            lines.append("    i.as_number = true;")
        if kind == "custom":
            lines.append("    i.custom_read = &%s;" % edef["reader"])
            lines.append("    i.custom_write = &%s;" % edef["writer"])
        if edef.get("stringer"):
            lines.append("    i.text = [](int64_t v) { return %s(static_cast<%s>(v)); };" % (edef["stringer"], ename))
        outside = edef.get("write_outside")
        if outside is not None:
            if outside not in ("decimal", "empty") or kind not in ("table", "own", "mixed", "lenient"):
                raise SchemaError("enum %s: write_outside is decimal or empty, for a table kind" % ename)
            lines.append("    i.write_outside = record::EnumInfo::Outside::k%s;" % outside.capitalize())
        logged = edef.get("log_write_error")
        if logged:
            if kind == "custom" or outside is not None:
                raise SchemaError("enum %s: log_write_error needs a table kind that fails" % ename)
            self.needs_glog = True
            lines.append("    i.custom_write = &Write%sLogged;" % ename)
        lines += ["    return i;", "  }();", "  return info;", "}", ""]
        if logged:
            # The failure is logged at error level before it is returned.
            lines[0:0] = ["namespace {", "bool Write%sLogged(int64_t v, std::string* name, std::string* err);" % ename,
                          "}  // namespace", ""]
            lines += ["namespace {",
                      "bool Write%sLogged(int64_t v, std::string* name, std::string* err) {" % ename,
                      "  if (const std::string* n = EnumInfoFor(%s{}).NameOf(v)) {" % ename,
                      "    *name = *n;", "    return true;", "  }",
                      "  *err = record::GoSprintf(%s, {record::FmtArg(v)});" % cpp_str(write_err),
                      "  glog::Error(*err);", "  return false;", "}", "}  // namespace", ""]
        for d in self.display_rules(ename, edef):
            table = ", ".join("{%s, %d}" % (cpp_str(t), v) for t, v in d["table"])
            lines += ["namespace {",
                      "const std::pair<const char*, int64_t> k%s[] = {%s};" % (d["from_text"], table),
                      "}  // namespace", "",
                      "std::optional<%s> %s(std::string_view text) {" % (ename, d["from_text"]),
                      "  for (const auto& [display, num] : k%s)" % d["from_text"],
                      "    if (record::EqualFoldAscii(text, display)) return static_cast<%s>(num);" % ename,
                      "  return std::nullopt;", "}", ""]
            if d.get("to_text"):
                if d.get("as_text"):
                    lines += ["std::string %s(const std::optional<%s>& v) {" % (d["to_text"], ename),
                              "  if (!v) return %s;" % cpp_str(d["nil_error"])]
                else:
                    lines += ["std::string %s(const std::optional<%s>& v, std::string* err) {" % (d["to_text"], ename),
                              "  err->clear();",
                              "  if (!v) {", "    *err = %s;" % cpp_str(d["nil_error"]), "    return \"\";", "  }"]
                lines += ["  for (const auto& [display, num] : k%s)" % d["from_text"],
                          "    if (num == static_cast<int64_t>(*v)) return display;"]
                unknown = "record::GoSprintf(%s, {record::FmtArg(static_cast<int64_t>(*v))})" % \
                    cpp_str(d["unknown_error"])
                if d.get("as_text"):
                    lines += ["  return %s;" % unknown, "}", ""]
                else:
                    lines += ["  *err = %s;" % unknown, "  return \"\";", "}", ""]
        for conv in self.to_string_rules(ename, edef):
            lines += ["std::string %s(const %s& v) {" % (conv["name"], ename),
                      "  const std::string* n = EnumInfoFor(v).NameOf(static_cast<int64_t>(v));",
                      "  if (!n) return %s;" % cpp_str(conv["fallback"]),
                      "  return !n->empty() && (*n)[0] == 'k' ? n->substr(1) : *n;",
                      "}", ""]
        rule = self.string_rule(ename, edef)
        if rule is not None:
            names = self.proto_enum_values(ename, rule["names"]) if rule.get("names") else \
                self.enum_values(ename, edef)
            table = ", ".join("{%d, %s}" % (v, cpp_str(n[1:] if rule.get("strip_k") and n.startswith("k") else n))
                              for n, v in names)
            outside = "std::to_string(static_cast<int64_t>(v))" if rule.get("outside") == "decimal" \
                else "std::string()"
            lines += ["std::string String(%s v) {" % ename,
                      "  static const std::pair<int64_t, const char*> kNames[] = {%s};" % table,
                      "  for (const auto& [num, text] : kNames)",
                      "    if (num == static_cast<int64_t>(v)) return text;",
                      "  return %s;" % outside, "}", ""]
            if "nil" in rule:
                lines += ["std::string String(const std::optional<%s>& v) {" % ename,
                          "  return v ? String(*v) : std::string(%s);" % cpp_str(rule["nil"]), "}", ""]
        return lines

    def display_rules(self, ename, edef):
        """Display tables: [{from_text: Fn, table: [Text=N, ...], to_text: Fn,
        nil_error: text, unknown_error: text with %d, as_text: bool}]."""
        out = []
        for d in edef.get("display") or []:
            keys = {"from_text", "table", "to_text", "nil_error", "unknown_error", "as_text"}
            if not isinstance(d, dict) or set(d) - keys or not d.get("from_text") or "table" not in d:
                raise SchemaError("enum %s: display items take from_text and table, and to_text, "
                                  "nil_error, unknown_error, as_text" % ename)
            if d.get("to_text") and not (d.get("nil_error") and d.get("unknown_error")):
                raise SchemaError("enum %s: display %s: to_text needs nil_error and unknown_error" %
                                  (ename, d["from_text"]))
            table = self.enum_values(ename + " display " + d["from_text"], {"values": d["table"]})
            folded = [t.lower() for t, _ in table]
            if len(set(folded)) != len(folded):
                raise SchemaError("enum %s: display %s: texts differ only in case" % (ename, d["from_text"]))
            if d.get("to_text") and len(set(v for _, v in table)) != len(table):
                raise SchemaError("enum %s: display %s: a number given twice" % (ename, d["from_text"]))
            out.append(dict(d, table=table))
        return out

    def to_string_rules(self, ename, edef):
        """ToString converters: [{name: FnName, fallback: "text"}]."""
        out = edef.get("to_string") or []
        for conv in out:
            if not isinstance(conv, dict) or set(conv) != {"name", "fallback"}:
                raise SchemaError("enum %s: to_string items need exactly 'name' and 'fallback'" % ename)
        return out

    def string_rule(self, ename, edef):
        """String: {names: proto enum path (default: the enum's values), strip_k: bool,
        outside: decimal|empty, nil: text for no value}."""
        rule = edef.get("string")
        if rule is None and edef.get("kind") == "own":
            rule = {}  # the name, or the empty text outside the table
        if rule is None or rule is False:
            return None
        if not isinstance(rule, dict) or set(rule) - {"names", "strip_k", "outside", "nil"}:
            raise SchemaError("enum %s: string takes names, strip_k, outside, nil" % ename)
        if rule.get("outside", "empty") not in ("decimal", "empty"):
            raise SchemaError("enum %s: string outside must be decimal or empty" % ename)
        return rule


write_file = gencore.write_if_changed


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", required=True, help="source root (schema paths are relative to it)")
    ap.add_argument("--out", required=True, help="output root")
    ap.add_argument("--depfile", help="write a Makefile-style dependency file")
    ap.add_argument("--split", type=int, default=1,
                    help="record tables spread over this many sources (.rec.cc, .rec.1.cc, ...)")
    ap.add_argument("schema", help="schema path relative to --root")
    a = ap.parse_args()
    if a.split < 1:
        sys.stderr.write("recordgen: --split must be at least 1\n")
        return 1
    try:
        g = Generator(a.root, a.schema)
        g.split = a.split
        header, source = g.generate()
    except (SchemaError, yaml.YAMLError, OSError) as e:
        sys.stderr.write("recordgen: %s\n" % e)
        return 1
    base = re.sub(r"\.ya?ml$", "", a.schema)
    h_path = os.path.join(a.out, base + ".rec.h")
    cc_path = os.path.join(a.out, base + ".rec.cc")
    write_file(h_path, header)
    write_file(cc_path, source)
    for n, extra in enumerate(g.extra_sources, 1):
        write_file(os.path.join(a.out, "%s.rec.%d.cc" % (base, n)), extra)
    if a.depfile:
        deps = [os.path.join(a.root, r) for r in g.loaded] + [os.path.abspath(__file__), gencore.__file__]
        deps += [m for sch in g.loaded.values() for m in sch.merged]
        deps += sorted(g.proto_deps)
        with open(a.depfile, "w", encoding="utf-8") as f:
            # Ninja looks the depfile up by the edge's first output, the header.
            f.write("%s %s: %s\n" % (h_path, cc_path, " ".join(d.replace(" ", "\\ ") for d in deps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
