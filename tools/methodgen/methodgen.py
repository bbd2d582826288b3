#!/usr/bin/env python3
"""Turns a table of client operations (YAML) into C++.

    methodgen.py --root SRC --out BUILD path/to/methods.yaml

writes BUILD/path/to/methods.gen.h (the interface QuelbyServicer, the base
UnimplementedQuelbyServicer whose methods all fail, the template
AnsweringQuelbyServicer whose methods all succeed, and the macro
QUELBY_SERVICE_METHODS declaring QuelbyService's overrides) and
BUILD/path/to/methods.gen.cc (QuelbyService's methods, rows not by hand).
The row format is described at the head of the table.
"""

import argparse
import os
import re
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore  # noqa: E402
from gencore import TableError, ident  # noqa: E402

VERBS = {"GET", "POST", "PUT", "PATCH", "DELETE"}
SHAPES = {"S", "P", "J", "N", "R"}
CODES = {"kAppError", "kConnectionError", "kServerError", "kServerVersionMismatchError", "kClusterError"}
ROW_KEYS = {"name", "doc", "args", "verb", "url", "body", "result", "shape", "null_reply", "check",
            "encode_failure", "decode_log", "decode_failure", "failure_log", "success_log", "pre_log", "headers",
            "op_error", "secret", "by_hand", "returns"}
URL_BASES = ("v1", "v1_public", "v2", "agent", "agent_v2", "zentor", "v2_built", "v2_from")
URL_KEYS = set(URL_BASES) | {"id", "value", "suffix", "then", "query", "query_record", "from", "fields"}
LEVELS = {"info", "error", "v2"}
# Placeholders of a log line: what each stands for in the generated code.
LOG_ARGS = {"message": "err->Message", "code": "static_cast<int>(err->MessageCode)", "url": "url",
            "result": "RESULT"}


cstr = gencore.c_string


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
        gencore.check_keys(d, ROW_KEYS, self.name)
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
        self.verb = gencore.verb(d.get("verb"), self.name, VERBS)
        self.shape = d.get("shape")
        if self.shape not in SHAPES:
            raise TableError("%s: shape %r" % (self.name, self.shape))
        self.body = d.get("body")
        if self.shape == "P" and (self.body or self.result):
            raise TableError("%s: shape P sends no body and reads no reply" % self.name)
        if self.shape in ("N", "R") and self.result and self.result[0] != "truth":
            raise TableError("%s: shape %s reads no reply" % (self.name, self.shape))
        # Call sends no body with a GET; CallWithSetHeaders (headers: json) does.
        if self.verb == "GET" and self.body and d.get("headers") != "json":
            raise TableError("%s: GET sends no body but with headers: json" % self.name)
        self.url = d.get("url")
        self._check_url()
        self.null_reply = d.get("null_reply", "empty")
        if self.null_reply not in ("empty", "none"):
            raise TableError("%s: null_reply %r" % (self.name, self.null_reply))
        if self.null_reply == "none" and (self.shape != "S" or self.result[0] != "record"):
            raise TableError("%s: null_reply none is for shape S with a record" % self.name)
        checks = d.get("check")
        if checks is None:
            checks = []
        elif isinstance(checks, dict):
            checks = [checks]
        self.checks = checks
        for c in self.checks:
            if not isinstance(c, dict) or not {"when", "message", "code"} <= set(c) or \
                    set(c) - {"when", "message", "message_add", "code", "log"} or c["code"] not in CODES:
                raise TableError("%s: check needs when, message and a code" % self.name)
            if c.get("log") not in (None, "info", "error"):
                raise TableError("%s: check log %r" % (self.name, c.get("log")))
        self.encode = self._encode(d.get("encode_failure", "error"))
        if self.encode and self.shape not in ("S", "N"):
            raise TableError("%s: encode_failure is for shapes S and N" % self.name)
        self.decode = self._decode(d)
        if self.decode and self.shape != "S":
            raise TableError("%s: decode_log is for shape S" % self.name)
        self.failure_log = self._log(d.get("failure_log"), "failure_log", "error", ["message"])
        self.success_log = self._log(d.get("success_log"), "success_log", "info", ["result"])
        if self.success_log and not (self.result and self.result[0] == "record"):
            raise TableError("%s: success_log needs a record result" % self.name)
        pre = d.get("pre_log", [])
        self.pre_log = [self._log(p, "pre_log", "info", []) for p in (pre if isinstance(pre, list) else [pre])]
        self.headers = d.get("headers")
        if self.headers not in (None, "json"):
            raise TableError("%s: headers %r" % (self.name, self.headers))
        if self.headers and self.shape != "S":
            raise TableError("%s: headers are for shape S" % self.name)
        self.op_error = bool(d.get("op_error", False))
        if self.op_error and not (self.shape == "S" and self.result and self.result[0] in ("record", "value_member")):
            raise TableError("%s: op_error is for shape S with a record" % self.name)
        self.secret = d.get("secret", [])
        if not set(self.secret) <= {"request", "reply"}:
            raise TableError("%s: secret %r" % (self.name, self.secret))
        if "request" in self.secret and not self.body:
            raise TableError("%s: a secret request needs a body" % self.name)
        if "reply" in self.secret and not self.result:
            raise TableError("%s: a secret reply needs a result" % self.name)
        if self.result and self.result[0] == "holder" and self.shape != "J":
            raise TableError("%s: a holder result is for shape J" % self.name)

    def _encode(self, e):
        # None: the encoder's text comes back as kAppError, nothing logged.
        if e == "error":
            return None
        if e == "logged":
            e = {"log": "Error:%v while unmarshalling request.", "code": "kServerError"}
        if not isinstance(e, dict) or set(e) - {"log", "code", "prefix"} or e.get("code", "kAppError") not in CODES:
            raise TableError("%s: encode_failure %r" % (self.name, e))
        return e

    def _decode(self, d):
        if "decode_log" in d and "decode_failure" in d:
            raise TableError("%s: decode_log or decode_failure, not both" % self.name)
        if "decode_log" in d:
            return {"log": d["decode_log"]}
        f = d.get("decode_failure")
        if f is None:
            return None
        if not isinstance(f, dict) or set(f) - {"log", "prefix", "suffix"}:
            raise TableError("%s: decode_failure %r" % (self.name, f))
        return f

    def _log(self, v, what, level, default_args):
        if v is None:
            return None
        if isinstance(v, str):
            v = {"text": v}
        if not isinstance(v, dict) or "text" not in v or set(v) - {"text", "level", "args"}:
            raise TableError("%s: %s %r" % (self.name, what, v))
        v = dict(v)
        v.setdefault("level", level)
        v.setdefault("args", default_args)
        if v["level"] not in LEVELS:
            raise TableError("%s: %s level %r" % (self.name, what, v["level"]))
        for a in v["args"]:
            if a not in LOG_ARGS:
                raise TableError("%s: %s argument %r" % (self.name, what, a))
        if len(re.findall(r"%[-+#0-9.]*[a-zA-Z]", v["text"])) != len(v["args"]):
            raise TableError("%s: %s needs one %%v per argument" % (self.name, what))
        return v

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
        if isinstance(r, dict) and set(r) == {"value"}:
            return ("value", r["value"])
        if isinstance(r, dict) and set(r) == {"value", "from", "member"}:
            return ("value_member", r["value"], r["from"], ident(r["member"], self.name))
        if isinstance(r, dict) and set(r) <= {"truth", "from"} and r.get("truth") is True:
            return ("truth", r.get("from"))
        if isinstance(r, dict) and set(r) == {"copy"}:
            return ("copy", r["copy"])
        raise TableError("%s: result %r" % (self.name, r))

    def _return_type(self):
        r = self.result
        if r is None:
            return "MaybeError"
        if r[0] == "record":
            return "Result<%s>" % r[1]
        if r[0] in ("list", "member"):
            return "ListResult<%s>" % r[1]
        if r[0] == "truth":
            return "std::pair<bool, MaybeError>"
        return "std::pair<%s, MaybeError>" % r[1]

    def _check_url(self):
        u = self.url
        if not isinstance(u, dict):
            raise TableError("%s: url %r" % (self.name, u))
        gencore.check_keys(u, URL_KEYS, self.name + " url")
        bases = [b for b in URL_BASES if b in u]
        if len(bases) != 1:
            raise TableError("%s: url needs exactly one of %s" % (self.name, ", ".join(URL_BASES)))
        self.base = bases[0]
        if self.base == "v2_built":
            if set(u) != {"v2_built", "from", "fields"}:
                raise TableError("%s: v2_built takes from and fields only" % self.name)
            for f in u["fields"]:
                ident(f, self.name)
            return
        if self.base == "v2_from":
            if set(u) != {"v2_from"}:
                raise TableError("%s: v2_from takes nothing more" % self.name)
            return
        if self.base in ("agent", "agent_v2"):
            ident(u[self.base], self.name)
            if set(u) - {self.base, "then", "query_record"}:
                raise TableError("%s: node-agent URLs take then and query_record only" % self.name)
        elif self.base == "zentor":
            path_text(u[self.base], self.name)
            if set(u) - {self.base}:
                raise TableError("%s: coordination URLs take no more parts" % self.name)
        else:
            path_text(u[self.base], self.name)
        if "id" in u and "value" in u:
            raise TableError("%s: url takes id or value, not both" % self.name)
        if "suffix" in u:
            path_text(u["suffix"], self.name)
        for t in u.get("then", []):
            if isinstance(t, str):
                path_text(t, self.name)
            elif not (isinstance(t, dict) and len(t) == 1 and set(t) <= {"id", "value", "qvalue"}):
                raise TableError("%s: then item %r" % (self.name, t))
        if "query" in u and "query_record" in u:
            raise TableError("%s: query or query_record, not both" % self.name)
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
            elif self.base == "v2_from":
                where = "v2 from the caller's builder"
            else:
                form = {"agent": "node agent", "agent_v2": "node agent v2", "zentor": "coordination",
                        "v1": "v1", "v1_public": "v1 public", "v2": "v2"}[self.base]
                where = "%s %s" % (form, u[self.base])
                if "id" in u:
                    where += "/<id>"
                if "value" in u:
                    where += "/<name>"
                if "suffix" in u:
                    where += "/" + u["suffix"]
                for t in u.get("then", []):
                    where += "/" + (t if isinstance(t, str) else "<%s>" % ("id" if "id" in t else "name"))
                if "query_record" in u:
                    where += "?<query>"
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
    if row.base == "v2_from":
        lines.append("const std::string url = V2BelowBase(%s.String());" % u["v2_from"])
        return lines
    if row.base == "agent":
        expr = "buildUrlWithPellixUri(pellixUris->%s())" % u["agent"]
    elif row.base == "agent_v2":
        expr = "buildUrlWithPellixUriV2(pellixUris->%s())" % u["agent_v2"]
    elif row.base == "zentor":
        expr = "buildUrlForZentor(%s)" % cstr(u["zentor"])
    else:
        fn = {"v1": "V1", "v1_public": "V1Public", "v2": "V2"}[row.base]
        expr = "%s(%s)" % (fn, cstr(u[row.base]))
    if "id" in u:
        expr = "%s + \"/\" + std::to_string(%s)" % (expr, u["id"])
    if "value" in u:
        expr = "JoinPathValue(%s, %s)" % (expr, u["value"])
    if "suffix" in u:
        expr = "%s + %s" % (expr, cstr("/" + u["suffix"]))
    for t in u.get("then", []):
        if isinstance(t, str):
            expr = "%s + %s" % (expr, cstr("/" + t))
        elif "id" in t:
            expr = "%s + \"/\" + std::to_string(%s)" % (expr, t["id"])
        elif "value" in t:
            expr = "JoinPathValue(%s, %s)" % (expr, t["value"])
        else:
            expr = "%s + \"/\" + record::QueryEscape(%s)" % (expr, t["qvalue"])
    if "query_record" in u:
        expr = "WithQuery(%s, record::BuildQueryParams(%s))" % (expr, u["query_record"])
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
    e = row.encode
    if e:
        fields.append(".encode_log = %s" % (cstr(e["log"]) if e.get("log") else "nullptr"))
        fields.append(".encode_code = ErrorCode::%s" % e.get("code", "kAppError"))
        if e.get("prefix"):
            fields.append(".encode_prefix = %s" % cstr(e["prefix"]))
    f = row.decode
    if f:
        if "log" in f:
            fields.append(".decode_log = %s" % (cstr(f["log"]) if f["log"] else "nullptr"))
        if f.get("prefix"):
            fields.append(".decode_prefix = %s" % cstr(f["prefix"]))
        if f.get("suffix"):
            fields.append(".decode_suffix = %s" % cstr(f["suffix"]))
    if "reply" in row.secret:
        fields.append(".secret_reply = true")
    if row.headers == "json":
        fields.append(".json_header = true")
    return "RowOptions{%s}" % ", ".join(fields)


def log_code(log, result_expr=None):
    level = log["level"]
    if "result" in log["args"]:
        # A record in the line: Go's text form through the record runtime.
        line = "record::GoSprintf(%s, {record::V(%s)})" % (cstr(log["text"]), result_expr)
        call = {"info": "glog::Info", "error": "glog::Error", "v2": "glog::V(2).Info"}[level]
        return "%s(%s);" % (call, line)
    args = [LOG_ARGS[a] for a in log["args"]]
    call = {"info": "glog::Infof", "error": "glog::Errorf", "v2": "glog::V(2).Infof"}[level]
    return "%s(%s);" % (call, ", ".join([cstr(log["text"])] + args))


def method_code(row):
    out = ["%s QuelbyService::%s(%s) {" % (row.returns, row.name, ", ".join(row.args))]
    body = []
    for c in row.checks:
        msg = cstr(c["message"])
        if c.get("message_add"):
            msg = "std::string(%s) + %s" % (msg, c["message_add"])
        body.append("if (%s) {" % c["when"])
        if c.get("log"):
            body.append("  glog::%s(%s);" % ("Info" if c["log"] == "info" else "Error", msg))
        body.append("  %s" % fail_return(
            row, "server::utils::MakeCommandError(%s, ErrorCode::%s)" % (msg, c["code"])))
        body.append("}")
    body += url_code(row)
    for p in row.pre_log:
        body.append(log_code(p))
    verb = cstr(row.verb)
    if row.body:
        send_body = "BodyOf(%s)" % row.body
    else:
        send_body = "Body{}"
    r = row.result
    opts = options_code(row)
    result_expr = None
    if r is None:
        target = "nullptr, nullptr"
    elif r[0] == "record":
        if row.null_reply == "none":
            body.append("record::Ptr<%s> out;" % r[1])
            target = "record::TypeOf<record::Ptr<%s>>(), &out" % r[1]
        else:
            body.append("record::Ptr<%s> out{%s()};" % (r[1], r[1]))
            target = "record::TypeOf<%s>(), out.get()" % r[1]
        result_expr = "out"
    elif r[0] == "list":
        body.append("record::Slice<%s> out;" % r[1])
        target = "record::TypeOf<record::Slice<%s>>(), &out" % r[1]
    elif r[0] in ("member", "value_member"):
        body.append("%s reply;" % r[2])
        target = "record::TypeOf<%s>(), &reply" % r[2]
    elif r[0] in ("value", "copy"):
        body.append("%s out{};" % r[1])
        target = "record::TypeOf<%s>(), &out" % r[1]
    elif r[0] == "truth":
        if r[1]:
            body.append("%s reply{};" % r[1])
            target = "record::TypeOf<%s>(), &reply" % r[1]
        else:
            target = "nullptr, nullptr"
    else:
        body.append("%s out;" % r[1])
        body.append("out.emplace();")
        target = "record::TypeOf<%s>(), &out" % r[1]
    if row.shape == "P":
        call = "SendPlain(url, %s)" % verb
    elif row.shape in ("S", "N"):
        if row.shape == "N":
            target = "nullptr, nullptr"
        call = "SendAndDecode(url, %s, %s, %s, %s)" % (verb, send_body, target, opts)
    elif row.shape == "R":
        call = "SendRaw(url, %s, %s)" % (verb, send_body)
    else:
        call = "SendJson(url, %s, %s, %s, %s)" % (verb, send_body, target, opts)
    err_var = "err"
    body.append("if (MaybeError err = %s) {" % call)
    if row.failure_log:
        body.append("  " + log_code(row.failure_log))
    if r is not None and r[0] == "copy":
        # The record goes back as far as it was decoded, beside the error.
        body.append("  return {std::move(out), std::move(err)};")
    elif r is not None and r[0] == "truth":
        body.append("  return {false, std::move(err)};")
    else:
        body.append("  %s" % fail_return(row, "err" if row.result is None else "std::move(err)"))
    body.append("}")
    if row.op_error and r[0] == "record":
        body.append("if (out && out->Code != agent::OpErrorCode::KNoError)")
        body.append("  return {nullptr, server::utils::MakeCommandError(out->Message, ErrorCode::kServerError)};")
    elif row.op_error:
        body.append("if (reply.Code != agent::OpErrorCode::KNoError)")
        body.append("  return {{}, server::utils::MakeCommandError(reply.Message, ErrorCode::kServerError)};")
    if row.success_log:
        body.append(log_code(row.success_log, result_expr))
    if r is None:
        body.append("return std::nullopt;")
    elif r[0] in ("member", "value_member"):
        body.append("return {std::move(reply.%s), std::nullopt};" % r[3])
    elif r[0] == "truth":
        body.append("return {true, std::nullopt};")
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
    h += ["};", "",
          "// A servicer whose every method succeeds with what its Answers makes:",
          "// answers.Make<R>(\"Method\") for the method's result type R. Methods with a",
          "// result of their own form (streamed uploads) fail as unserved. For test",
          "// doubles that drive handlers past their calls.",
          "template <class Answers>",
          "class AnsweringQuelbyServicer : public UnimplementedQuelbyServicer {", " public:",
          "  Answers answers;", ""]
    for r in rows:
        if r.d.get("returns"):
            continue
        h.append("  %s override {" % r.decl())
        h.append("    return answers.template Make<%s>(%s);" % (r.returns, cstr(r.name)))
        h.append("  }")
    h += ["};", "", "// QuelbyService's overrides of every method.", "#define QUELBY_SERVICE_METHODS \\"]
    for i, r in enumerate(rows):
        h.append("  %s override;%s" % (r.decl(), " \\" if i + 1 < len(rows) else ""))
    h += ["", "}  // namespace quelby::cli::adapter", ""]
    return "\n".join(h)


def gen_source(data, rows, rel, header):
    c = ["// Generated by tools/methodgen/methodgen.py from %s. Do not edit." % rel, ""]
    c += ["#include <utility>", ""]
    c += ["#include \"quelby/cli/adapter/quelby_service.h\"", ""]
    c += ["#include \"%s\"" % i for i in data.get("impl_includes", [])]
    c += ["#include \"glog/glog.h\"", "#include \"pellix/base/pellix.pb.h\"", "#include \"util/record/query.h\"", "#include \"util/record/text.h\"",
          "", "namespace quelby::cli::adapter {", ""]
    for r in rows:
        if r.by_hand:
            continue
        c += method_code(r)
        c.append("")
    c += ["}  // namespace quelby::cli::adapter", ""]
    return "\n".join(c)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--parts", type=int, default=1, help="source files to spread the methods over")
    gencore.add_list_argument(ap)
    ap.add_argument("table")
    a = ap.parse_args(argv)
    rel = a.table
    stem = re.sub(r"\.ya?ml$", "", rel)
    base = os.path.join(a.out, stem)
    parts = max(1, a.parts)
    sources = [base + ".gen.cc"] if parts == 1 else ["%s.gen.%d.cc" % (base, i) for i in range(parts)]

    def texts():
        data, rows = load(os.path.join(a.root, rel))
        header = stem + ".gen.h"
        out = [gen_header(data, rows, rel)]
        if parts == 1:
            return out + [gen_source(data, rows, rel, header)]
        # Contiguous slices, so each translation unit builds on its own.
        done = [r for r in rows if not r.by_hand]
        per = (len(done) + parts - 1) // parts
        return out + [gen_source(data, done[i * per:(i + 1) * per], rel, header) for i in range(parts)]

    try:
        gencore.emit(gencore.lazy_outputs([base + ".gen.h"] + sources, texts), a.list)
    except TableError as e:
        sys.stderr.write("%s: %s\n" % (rel, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
