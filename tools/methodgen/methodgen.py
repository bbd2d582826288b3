#!/usr/bin/env python3
"""Turns a table of client operations (YAML) into C++.

    methodgen.py --root SRC --out BUILD path/to/methods.yaml

writes BUILD/path/to/methods.gen.h (the interface QuelbyServicer, the base
UnimplementedQuelbyServicer whose methods all fail, and the macro
QUELBY_SERVICE_METHODS declaring QuelbyService's overrides) and
BUILD/path/to/methods.gen.cc (QuelbyService's methods, rows not by hand).
The row format is described at the head of the table.
"""

import argparse
import os
import re
import sys

import yaml

VERBS = {"GET", "POST", "PUT", "PATCH", "DELETE"}
SHAPES = {"S", "P", "J"}
CODES = {"kAppError", "kConnectionError", "kServerError", "kServerVersionMismatchError", "kClusterError"}
ROW_KEYS = {"name", "doc", "args", "verb", "url", "body", "result", "shape", "null_reply", "check",
            "encode_failure", "decode_log", "failure_log", "secret", "by_hand", "returns"}
URL_BASES = ("v1_public", "v2", "agent", "agent_v2", "v2_built")
URL_KEYS = set(URL_BASES) | {"id", "value", "suffix", "query", "from", "fields"}


class TableError(Exception):
    pass


def cstr(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += "\\" + ch
        elif ch == "\n":
            out += "\\n"
        else:
            out += ch
    return out + '"'


def ident(s, what):
    if not isinstance(s, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", s):
        raise TableError("%s: not a name: %r" % (what, s))
    return s


def path_text(s, what):
    # Fixed path text: no query, fragment, blanks or dot segments.
    if not isinstance(s, str) or not re.fullmatch(r"[A-Za-z0-9_\-]+(/[A-Za-z0-9_\-]+)*", s):
        raise TableError("%s: bad path %r" % (what, s))
    return s


class Row:
    def __init__(self, d, index):
        if not isinstance(d, dict) or "name" not in d:
            raise TableError("row %d: needs a name" % index)
        self.name = ident(d["name"], "row %d" % index)
        unknown = set(d) - ROW_KEYS
        if unknown:
            raise TableError("%s: unknown keys %s" % (self.name, sorted(unknown)))
        self.d = d
        self.doc = d.get("doc", "")
        self.args = d.get("args", [])
        if not isinstance(self.args, list) or not all(isinstance(a, str) for a in self.args):
            raise TableError("%s: args must be a list of C++ parameters" % self.name)
        self.by_hand = bool(d.get("by_hand", False))
        self.result = self._result(d.get("result"))
        self.returns = d.get("returns") or self._return_type()
        if self.by_hand:
            extra = set(d) - {"name", "doc", "args", "result", "returns", "by_hand"}
            if extra:
                raise TableError("%s: a row by hand takes no %s" % (self.name, sorted(extra)))
            return
        self.verb = d.get("verb")
        if self.verb not in VERBS:
            raise TableError("%s: verb %r" % (self.name, self.verb))
        self.shape = d.get("shape")
        if self.shape not in SHAPES:
            raise TableError("%s: shape %r" % (self.name, self.shape))
        self.body = d.get("body")
        if self.shape == "P" and (self.body or self.result):
            raise TableError("%s: shape P sends no body and reads no reply" % self.name)
        if self.verb == "GET" and self.body:
            raise TableError("%s: GET sends no body" % self.name)
        self.url = d.get("url")
        self._check_url()
        self.null_reply = d.get("null_reply", "empty")
        if self.null_reply not in ("empty", "none"):
            raise TableError("%s: null_reply %r" % (self.name, self.null_reply))
        if self.null_reply == "none" and (self.shape != "S" or self.result[0] != "record"):
            raise TableError("%s: null_reply none is for shape S with a record" % self.name)
        self.check = d.get("check")
        if self.check is not None:
            if set(self.check) != {"when", "message", "code"} or self.check["code"] not in CODES:
                raise TableError("%s: check needs when, message and a code" % self.name)
        self.encode_failure = d.get("encode_failure", "error")
        if self.encode_failure not in ("error", "logged"):
            raise TableError("%s: encode_failure %r" % (self.name, self.encode_failure))
        if self.encode_failure == "logged" and self.shape != "S":
            raise TableError("%s: encode_failure logged is for shape S" % self.name)
        self.decode_log = d.get("decode_log")
        if self.decode_log is not None and self.shape != "S":
            raise TableError("%s: decode_log is for shape S" % self.name)
        self.failure_log = d.get("failure_log")
        if self.failure_log is not None and self.failure_log.count("%v") != 1:
            raise TableError("%s: failure_log needs one %%v" % self.name)
        self.secret = d.get("secret", [])
        if not set(self.secret) <= {"request", "reply"}:
            raise TableError("%s: secret %r" % (self.name, self.secret))
        if "request" in self.secret and not self.body:
            raise TableError("%s: a secret request needs a body" % self.name)
        if "reply" in self.secret and not self.result:
            raise TableError("%s: a secret reply needs a result" % self.name)
        if self.result and self.result[0] == "holder" and self.shape != "J":
            raise TableError("%s: a holder result is for shape J" % self.name)

    def _result(self, r):
        if r is None:
            return None
        if isinstance(r, str):
            return ("record", r)
        if isinstance(r, dict) and set(r) == {"list"}:
            return ("list", r["list"])
        if isinstance(r, dict) and set(r) == {"list", "from", "member"}:
            return ("member", r["list"], r["from"], ident(r["member"], self.name))
        if isinstance(r, dict) and set(r) == {"holder"}:
            return ("holder", r["holder"])
        raise TableError("%s: result %r" % (self.name, r))

    def _return_type(self):
        r = self.result
        if r is None:
            return "MaybeError"
        if r[0] == "record":
            return "Result<%s>" % r[1]
        if r[0] in ("list", "member"):
            return "ListResult<%s>" % r[1]
        return "std::pair<%s, MaybeError>" % r[1]

    def _check_url(self):
        u = self.url
        if not isinstance(u, dict):
            raise TableError("%s: url %r" % (self.name, u))
        unknown = set(u) - URL_KEYS
        if unknown:
            raise TableError("%s: unknown url keys %s" % (self.name, sorted(unknown)))
        bases = [b for b in URL_BASES if b in u]
        if len(bases) != 1:
            raise TableError("%s: url needs exactly one of %s" % (self.name, ", ".join(URL_BASES)))
        self.base = bases[0]
        if self.base == "v2_built":
            if set(u) != {"v2_built", "from", "fields"}:
                raise TableError("%s: v2_built takes from and fields only" % self.name)
            for f in u["fields"]:
                ident(f, self.name)
        elif self.base in ("agent", "agent_v2"):
            ident(u[self.base], self.name)
            if set(u) - {self.base}:
                raise TableError("%s: node-agent URLs take no more parts" % self.name)
        else:
            path_text(u[self.base], self.name)
            if "id" in u and "value" in u:
                raise TableError("%s: url takes id or value, not both" % self.name)
            if "suffix" in u:
                path_text(u["suffix"], self.name)
            for q in u.get("query", []):
                if "key" not in q or len(set(q) & {"value", "text"}) != 1 or set(q) - {"key", "value", "text"}:
                    raise TableError("%s: query item %r" % (self.name, q))
                if not re.fullmatch(r"[A-Za-z0-9_]+", q["key"]):
                    raise TableError("%s: query key %r" % (self.name, q["key"]))

    def decl(self):
        return "%s %s(%s)" % (self.returns, self.name, ", ".join(self.args))

    def comment(self):
        if self.by_hand:
            where = "by hand"
        else:
            u = self.url
            if self.base == "v2_built":
                where = "v2 built by %s" % u["v2_built"].split("::")[-1]
            elif self.base in ("agent", "agent_v2"):
                where = "%s %s" % ("node agent" if self.base == "agent" else "node agent v2", u[self.base])
            else:
                where = "%s %s" % ("v1 public" if self.base == "v1_public" else "v2", u[self.base])
                if "id" in u:
                    where += "/<id>"
                if "value" in u:
                    where += "/<name>"
                if "suffix" in u:
                    where += "/" + u["suffix"]
                if "query" in u:
                    where += "?" + "&".join(q["key"] + "=" + q.get("text", "...") for q in u["query"])
            where = "%s %s, shape %s" % (self.verb, where, self.shape)
        return where + (": " + self.doc if self.doc else "") + "."


def load(path):
    with open(path) as f:
        data = yaml.safe_load(f)
    for key in ("namespaces", "includes", "methods"):
        if key not in data:
            raise TableError("table: needs %s" % key)
    rows = [Row(d, i) for i, d in enumerate(data["methods"])]
    seen = set()
    for r in rows:
        if r.name in seen:
            raise TableError("%s: given twice" % r.name)
        seen.add(r.name)
    return data, rows


def fail_return(row, err):
    r = row.result
    if r is None:
        return "return %s;" % err
    if r[0] == "record":
        return "return {nullptr, %s};" % err
    return "return {{}, %s};" % err


def url_code(row):
    u = row.url
    lines = []
    if row.base == "v2_built":
        lines.append("%s builder;" % u["v2_built"])
        for f in u["fields"]:
            lines.append("CopyParam(&builder.%s, %s.%s);" % (f, u["from"], f))
        lines.append("const std::string url = V2BelowBase(builder.String());")
        return lines
    if row.base == "agent":
        lines.append("const std::string url = buildUrlWithPellixUri(pellixUris->%s());" % u["agent"])
        return lines
    if row.base == "agent_v2":
        lines.append("const std::string url = buildUrlWithPellixUriV2(pellixUris->%s());" % u["agent_v2"])
        return lines
    fn = "V1Public" if row.base == "v1_public" else "V2"
    expr = "%s(%s)" % (fn, cstr(u[row.base]))
    if "id" in u:
        expr = "%s + \"/\" + std::to_string(%s)" % (expr, u["id"])
    if "value" in u:
        expr = "JoinPathValue(%s, %s)" % (expr, u["value"])
    if "suffix" in u:
        expr = "%s + %s" % (expr, cstr("/" + u["suffix"]))
    if "query" in u:
        parts = []
        for i, q in enumerate(u["query"]):
            sep = "?" if i == 0 else "&"
            if "text" in q:
                parts.append(cstr(sep + q["key"] + "=" + str(q["text"])))
            else:
                parts.append(cstr(sep + q["key"] + "="))
                parts.append("record::QueryEscape(%s)" % q["value"])
        expr = " + ".join([expr] + parts)
    lines.append("const std::string url = %s;" % expr)
    return lines


def options_code(row):
    fields = []
    if row.encode_failure == "logged":
        fields.append(".encode_failure_logged = true")
    if row.decode_log is not None:
        fields.append(".decode_log = %s" % cstr(row.decode_log))
    if "reply" in row.secret:
        fields.append(".secret_reply = true")
    return "RowOptions{%s}" % ", ".join(fields)


def method_code(row):
    out = ["%s QuelbyService::%s(%s) {" % (row.returns, row.name, ", ".join(row.args))]
    body = []
    if row.check:
        body.append("if (%s)" % row.check["when"])
        body.append("  %s" % fail_return(
            row, "server::utils::MakeCommandError(%s, ErrorCode::%s)" % (cstr(row.check["message"]), row.check["code"])))
    body += url_code(row)
    verb = cstr(row.verb)
    send_body = "BodyOf(%s)" % row.body if row.body else "Body{}"
    r = row.result
    opts = options_code(row)
    if r is None:
        target = "nullptr, nullptr"
    elif r[0] == "record":
        if row.null_reply == "none":
            body.append("record::Ptr<%s> out;" % r[1])
            target = "record::TypeOf<record::Ptr<%s>>(), &out" % r[1]
        else:
            body.append("record::Ptr<%s> out{%s()};" % (r[1], r[1]))
            target = "record::TypeOf<%s>(), out.get()" % r[1]
    elif r[0] == "list":
        body.append("record::Slice<%s> out;" % r[1])
        target = "record::TypeOf<record::Slice<%s>>(), &out" % r[1]
    elif r[0] == "member":
        body.append("%s reply;" % r[2])
        target = "record::TypeOf<%s>(), &reply" % r[2]
    else:
        body.append("%s out;" % r[1])
        body.append("out.emplace();")
        target = "record::TypeOf<%s>(), &out" % r[1]
    if row.shape == "P":
        call = "SendPlain(url, %s)" % verb
    elif row.shape == "S":
        call = "SendAndDecode(url, %s, %s, %s, %s)" % (verb, send_body, target, opts)
    else:
        call = "SendJson(url, %s, %s, %s, %s)" % (verb, send_body, target, opts)
    body.append("if (MaybeError err = %s) {" % call)
    if row.failure_log:
        body.append("  glog::Errorf(%s, err->Message);" % cstr(row.failure_log))
    body.append("  %s" % fail_return(row, "err" if row.result is None else "std::move(err)"))
    body.append("}")
    if r is None:
        body.append("return std::nullopt;")
    elif r[0] == "member":
        body.append("return {std::move(reply.%s), std::nullopt};" % r[3])
    else:
        body.append("return {std::move(out), std::nullopt};")
    out += ["  " + l for l in body]
    out.append("}")
    return out


def namespace_aliases(data):
    return ["namespace %s = ::%s;" % (k, v) for k, v in data["namespaces"].items()]


def gen_header(data, rows, rel):
    guard_includes = ["quelby/cli/adapter/service_types.h"] + list(data["includes"])
    h = ["// Generated by tools/methodgen/methodgen.py from %s. Do not edit." % rel, "#pragma once", ""]
    h += ["#include \"%s\"" % i for i in guard_includes]
    h += ["", "namespace quelby::cli::adapter {", ""]
    h += namespace_aliases(data)
    h += ["", "// Every client operation: its result and a CommandError, empty on success.",
          "class QuelbyServicer {", " public:", "  virtual ~QuelbyServicer() = default;", ""]
    for r in rows:
        h.append("  // %s" % r.comment())
        h.append("  virtual %s = 0;" % r.decl())
    h += ["};", "",
          "// A servicer whose every method fails with \"Not implemented: <method>\"",
          "// (kAppError); test doubles override the methods they serve.",
          "class UnimplementedQuelbyServicer : public QuelbyServicer {", " public:"]
    for r in rows:
        h.append("  %s override {" % r.decl())
        if r.d.get("returns"):
            h.append("    return Unserved<%s>::Make(%s);" % (r.returns, cstr(r.name)))
        else:
            h.append("    %s" % fail_return(r, "NotImplemented(%s)" % cstr(r.name)))
        h.append("  }")
    h += ["};", "", "// QuelbyService's overrides of every method.", "#define QUELBY_SERVICE_METHODS \\"]
    for i, r in enumerate(rows):
        h.append("  %s override;%s" % (r.decl(), " \\" if i + 1 < len(rows) else ""))
    h += ["", "}  // namespace quelby::cli::adapter", ""]
    return "\n".join(h)


def gen_source(data, rows, rel, header):
    c = ["// Generated by tools/methodgen/methodgen.py from %s. Do not edit." % rel, ""]
    c += ["#include \"quelby/cli/adapter/quelby_service.h\"", ""]
    c += ["#include \"%s\"" % i for i in data.get("impl_includes", [])]
    c += ["#include \"glog/glog.h\"", "#include \"pellix/base/pellix.pb.h\"", "#include \"util/record/query.h\"",
          "", "namespace quelby::cli::adapter {", ""]
    for r in rows:
        if r.by_hand:
            continue
        c += method_code(r)
        c.append("")
    c += ["}  // namespace quelby::cli::adapter", ""]
    return "\n".join(c)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("table")
    a = ap.parse_args(argv)
    rel = a.table
    try:
        data, rows = load(os.path.join(a.root, rel))
    except TableError as e:
        sys.stderr.write("%s: %s\n" % (rel, e))
        return 1
    base = os.path.join(a.out, re.sub(r"\.ya?ml$", "", rel))
    header = re.sub(r"\.ya?ml$", "", rel) + ".gen.h"
    write_if_changed(base + ".gen.h", gen_header(data, rows, rel))
    write_if_changed(base + ".gen.cc", gen_source(data, rows, rel, header))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
