#!/usr/bin/python3
"""Turns the AWS connector's call tables (ops/<name>_calls.yaml: one per service,
and the EC2 network calls') into one operation class per row and the
connector's facade rows.

  awscallgen.py --table T.yaml [--table ...] --models DIR --out DIR [--list]

Per row it writes <file>.h and <file>.cc under pellix/cloud/connectors/aws/ops/;
for all tables together call_ops_facade.inc, the rows of AwsConnector that
start the operations. The README beside this script lists a row's keys.
"""
import argparse
import json
import os
import re
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore  # noqa: E402

OPS_DIR = "pellix/cloud/connectors/aws/ops"

# Service: (model file, SDK namespace, client class, client getter (%s: the region), result suffix)
SERVICES = {
    "EC2": ("ec2", "Aws::EC2", "EC2Client", "GetEC2Client(%s)", "Response"),
    "S3": ("s3", "Aws::S3", "S3Client", "GetS3Client(%s)", "Result"),
    "KMS": ("kms", "Aws::KMS", "KMSClient", "GetKMSClient(%s)", "Result"),
    "SSM": ("ssm", "Aws::SSM", "SSMClient", "GetSSMClient(%s)", "Result"),
    "EBS": ("ebs", "Aws::EBS", "EBSClient", "GetEBSClient(%s)", "Result"),
    "IAM": ("iam", "Aws::IAM", "IAMClient", "CreateIAMClient()", "Result"),
    "CloudFormation": ("cloudformation", "Aws::CloudFormation", "CloudFormationClient",
                       "GetCloudFormationClient(%s)", "Result"),
}

# The two bases a generated operation may sit on. 'storage': StorageOp (its
# SetError logs and traces, FinishOp finishes on the runner); 'plain':
# AwsConnectorBaseOp (the operation logs and traces its error itself).
BASES = {"storage": ("StorageOp", "pellix/cloud/connectors/aws/ops/storage_op.h"),
         "plain": ("AwsConnectorBaseOp", "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h")}

ROW_KEYS = ("op", "file", "doc", "base", "service", "params", "params_header", "facade", "call",
            "method", "begin_trace", "keep_alive", "require", "request", "page", "result",
            "result_doc", "fields", "verbose", "on_answer", "on_error", "on_give_up", "error",
            "error_subject", "trace_error", "not_found", "success", "success_subject", "retry",
            "retry_refresh", "reset_retries", "record", "result_record", "region", "filters", "collect", "error_args", "begin_subject",
            "begin_log", "request_hook", "check", "on_start", "answer_ends", "client",
            "unknown_stack", "params_alias", "require_log", "log_error", "fresh_result", "list",
            "match", "each", "filter_member", "includes")
# Request bindings: "Field Wire how type" with how one of
#   set    req.Set<Wire>(params_.<Field>) always
#   ifset  the same when the field is not empty
#   each   req.Add<Wire>(v) for every v of the field
#   add    req.Add<Wire>(params_.<Field>): one value into a list
#   list   req.Set<Wire>(...) of the whole list
#   tags   req.Set<Wire>(the record's tag specifications under Model::ResourceType::<type>)
#   enum   req.Set<Wire>(<type>(params_.<Field>)): through an enum map of the table
BINDINGS = ("set", "ifset", "each", "add", "list", "tags", "enum")

# How an answer's value lands in a record field ("field Path [how [arg...]]"):
#   (none)  field = value          ifset    the same when the value is not empty
#   name    the value of the tag "Name" of a tag list
#   tags K  appends the tag list as one tag set of resource type K
#   taglist the tag list as records
#   append  appends every element of a list
#   enum M  through the enum map M of the table
#   call F  F(value[, arg...]), a function of the records' headers
#   clear   field.clear() (the path is "-")
_QUALIFIED = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*")


def qualified(name, where):
    if not isinstance(name, str) or not _QUALIFIED.fullmatch(name):
        raise gencore.TableError("%s: not a C++ name: %r" % (where, name))
    return name


class EnumMap:
    """A table's map between an SDK enumeration and the records' codes:
    'to_sdk: Type' (record code -> Model::Type) or 'from_sdk: Type' (the
    reverse), 'cases' as "from to" and 'else' for every other value."""

    def __init__(self, name, d, where, shapes):
        where = "%s enum %s" % (where, name)
        gencore.check_keys(d, ("to_sdk", "from_sdk", "cases", "else"), where, required=("cases", "else"))
        if ("to_sdk" in d) == ("from_sdk" in d):
            raise gencore.TableError("%s: to_sdk or from_sdk, one of them" % where)
        self.name = gencore.ident(name, where)
        self.to_sdk = "to_sdk" in d
        self.sdk = gencore.ident(d["to_sdk" if self.to_sdk else "from_sdk"], where)
        if shapes is not None and self.sdk not in shapes:
            raise gencore.TableError("%s: the model lacks the shape %s" % (where, self.sdk))
        self.cases = []
        for text in d["cases"]:
            parts = text.split() if isinstance(text, str) else []
            if len(parts) != 2:
                raise gencore.TableError('%s: a case is "from to": %r' % (where, text))
            self.cases.append(tuple(qualified(x, where) for x in parts))
        self.other = qualified(d["else"], where)

    def sdk_value(self, v):
        return "Model::%s::%s" % (self.sdk, v)

    def record_value(self, v):
        return "records::" + v

    def function(self):
        sdk, rec = (self.sdk_value, self.record_value) if self.to_sdk else (self.record_value, self.sdk_value)
        lines = ["%s %s(%s v) {" % ("Model::" + self.sdk if self.to_sdk else "auto", self.name,
                                   "auto" if self.to_sdk else "Model::" + self.sdk),
                 "  switch (v) {"]
        for a, b in self.cases:
            lines.append("    case %s: return %s;" % (rec(a), sdk(b)))
        lines.append("    default: return %s;" % sdk(self.other))
        lines.append("  }")
        lines.append("}")
        return "\n".join(lines) + "\n"


def snake(name):
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def guard(path):
    return re.sub(r"[^A-Za-z0-9]", "_", path).upper() + "_"


def getter(path, where, src="r"):
    """'A.B' of the answer as r.GetA().GetB(); '#A' is the size of list A, as text."""
    count = path.startswith("#")
    parts = path[1:].split(".") if count else path.split(".")
    for p in parts:
        gencore.ident(p, where)
    expr = src + "".join(".Get%s()" % p for p in parts)
    return "std::to_string(%s.size())" % expr if count else expr


def text_expr(template, where):
    """A text with {A.B} answer fields in it, as a C++ std::string expression."""
    pieces = []
    for i, part in enumerate(re.split(r"\{([^{}]*)\}", template)):
        if i % 2:
            pieces.append(getter(part, where))
        elif part:
            pieces.append(gencore.c_string(part))
    if not pieces or pieces[0].startswith('"'):
        pieces[:1] = ["std::string(%s)" % (pieces[0] if pieces else "")]
    return " + ".join(pieces)


def dest_expr(name, target, where):
    """A record field ('a' or 'a.b') of 'target' ((whole, member prefix)); '*' is the whole."""
    if name == "*":
        return target[0]
    for part in name.split("."):
        gencore.ident(part, where)
    return target[1] + name


def value_expr(words, src, where, enums, used):
    """The value of "Path [how [arg...]]" read from 'src'."""
    path, how, args = words[0], words[1] if len(words) > 1 else None, words[2:]
    g = getter(path, where, src)
    if how is None and not args:
        return g
    if how == "name" and not args:
        return "GetEntityNameFromTags(%s)" % g
    if how == "taglist" and not args:
        return "FromSdkTagList(%s)" % g
    if how == "enum" and len(args) == 1:
        if args[0] not in enums:
            raise gencore.TableError("%s: no enum map %s in the table" % (where, args[0]))
        used.add(args[0])
        return "%s(%s)" % (args[0], g)
    if how == "call" and args:
        return "%s(%s)" % (qualified(args[0], where), ", ".join([g] + [qualified(a, where) for a in args[1:]]))
    raise gencore.TableError('%s: a value is "Path [name|taglist|enum Map|call Fn [arg...]]": %r'
                             % (where, " ".join(words)))


def copy_lines(items, src, target, ind, where, enums, used, depth=0):
    """The lines copying the values of the SDK shape 'src' (a C++ expression)
    into 'target' ((whole, member prefix): ("*params_.result", "params_.result->"))."""
    out = []
    for item in items:
        if isinstance(item, dict):
            # A list of the answer, one record (or one value) per element.
            gencore.check_keys(item, ("field", "list", "of", "last", "each"), where,
                               required=("field", "list", "each"))
            dest = dest_expr(item["field"], target, where)
            var = "e%d" % (depth + 1)
            out.append(ind + "for (const auto& %s : %s) {" % (var, getter(item["list"], where, src)))
            if "of" in item:
                rec = "rec%d" % (depth + 1)
                out.append(ind + "  records::%s %s;" % (qualified(item["of"], where), rec))
                out.extend(copy_lines(item["each"], var, (rec, rec + "."), ind + "  ", where, enums, used,
                                      depth + 1))
                out.append(ind + "  %s%s;" % (dest, " = " + rec if item.get("last") else ".push_back(%s)" % rec))
            else:
                each = item["each"]
                words = each[0].split() if len(each) == 1 and isinstance(each[0], str) else []
                if len(words) < 2 or words[0] != "*" or item.get("last"):
                    raise gencore.TableError('%s: a list without "of" takes one value, ["* Path"]' % where)
                out.append(ind + "  %s.push_back(%s);" % (dest, value_expr(words[1:], var, where, enums, used)))
            out.append(ind + "}")
            continue
        words = item.split() if isinstance(item, str) else []
        if len(words) < 2:
            raise gencore.TableError('%s: a field is "result_field Answer.Path [how]": %r' % (where, item))
        dest = dest_expr(words[0], target, where)
        how, args = (words[2], words[3:]) if len(words) > 2 else (None, [])
        if how == "clear" and words[1] == "-" and not args:
            out.append(ind + "%s.clear();" % dest)
            continue
        g = getter(words[1], where, src)
        if how == "ifset" and not args:
            out.append(ind + "if (!%s.empty()) %s = %s;" % (g, dest, g))
        elif how == "tags" and len(args) == 1:
            out.append(ind + "%s.push_back(FromSdkTags(%s, %s));" % (dest, g, qualified(args[0], where)))
        elif how == "append" and not args:
            out.append(ind + "for (const auto& v : %s) %s.push_back(v);" % (g, dest))
        else:
            out.append(ind + "%s = %s;" % (dest, value_expr(words[1:], src, where, enums, used)))
    return out


class Row:
    def __init__(self, d, service, where, operations, shapes=None, enums=None):
        gencore.check_keys(d, ROW_KEYS, where, required=("op", "doc", "params", "call", "error"))
        self.where = where = "%s %s" % (where, d["op"])
        self.d = d
        self.op = gencore.ident(d["op"], where)
        self.file = d.get("file", snake(self.op))
        self.service = d.get("service", service)
        if self.service not in SERVICES:
            raise gencore.TableError("%s: service %r" % (where, self.service))
        self.call = gencore.parse_sdk_call(d["call"], where, operations[self.service])
        self.has_output = "output" in operations[self.service][self.call.sdk]
        self.method = gencore.ident(d.get("method", d["call"]), where)
        self.base = d.get("base", "storage")
        if self.base not in BASES:
            raise gencore.TableError("%s: base %r" % (where, self.base))
        self.params = gencore.ident(d["params"], where)
        # The error text's arguments: field names, 'type' (%d) and 'message' (%s).
        self.error_args = d.get("error_args", ([d["error_subject"]] if "error_subject" in d else []) +
                                ["type", "message"])
        want = "".join("%d" if a == "type" else "%s" for a in self.error_args)
        if "".join(re.findall(r"%[ds]", d["error"])) != want or d["error"].count("%") != len(self.error_args):
            raise gencore.TableError("%s: error takes %s" % (where, ", ".join(
                ("%d" if a == "type" else "%s") for a in self.error_args)))
        for a in self.error_args:
            if a not in ("type", "message"):
                gencore.ident(a, where)
        if d.get("log_error", True) is not True and d.get("base", "storage") != "plain":
            raise gencore.TableError("%s: log_error is for plain rows (SetError logs)" % where)
        if d.get("answer_ends") and not d.get("on_answer"):
            raise gencore.TableError("%s: answer_ends needs on_answer" % where)
        if d.get("answer_ends") and "page" in d:
            raise gencore.TableError("%s: a paged call ends itself" % where)
        for k in ("request_hook", "check", "on_start"):
            if k in d:
                gencore.ident(d[k], where)
        self.facade = d.get("facade", self.op[:-2] if self.op.endswith("Op") else self.op)
        self.request = []
        for text in d.get("request", []):
            p = gencore.parse_param(text, where, places=BINDINGS)
            gencore.ident(p.wire, where)
            self.request.append(p)
        gencore.check_params(None, self.request, where)
        self.require = []
        for text in d.get("require", []):
            field, _, message = text.partition(" ")
            self.require.append((gencore.ident(field, where), message))
        self.page = d.get("page", "").split()
        if self.page and len(self.page) != 2:
            raise gencore.TableError('%s: page is "RequestToken AnswerToken"' % where)
        # "owner Type [accessor]": owner 'op' (made with the op), 'params'
        # (params_.result, made when null) or 'hook' (null until a hook sets it).
        result = d.get("result", "").split()
        if result and (len(result) not in (2, 3) or result[0] not in ("op", "params", "hook") or
                       (len(result) == 3 and result[0] == "params")):
            raise gencore.TableError('%s: result is "op Record", "params Record" or "hook Type" '
                                     '(op and hook: an accessor name may follow)' % where)
        self.result_owner, self.result_type = (result[0], result[1]) if result else (None, None)
        self.result_name = gencore.ident(result[2], where) if len(result) == 3 else "result"
        self.result_cxx, self.result_header = None, None
        if self.result_type in TYPES:
            self.result_cxx = TYPES[self.result_type][0]
        elif self.result_type and self.result_type.startswith("[]"):
            elem = self.result_type[2:]
            scalars = {"string": "std::string", "bool": "bool", "int32": "int32_t", "int64": "int64_t",
                       "uint8": "uint8_t"}
            self.result_cxx = "std::vector<%s>" % scalars.get(elem, "records::" + gencore.ident(elem, where))
        elif self.result_type == "json":
            self.result_cxx, self.result_header = "Json::Value", "<json/value.h>"
        elif self.result_type and self.result_type.startswith("Model::"):
            shape = gencore.ident(self.result_type[len("Model::"):], where)
            if shapes is not None and shape not in shapes[self.service]:
                raise gencore.TableError("%s: the model lacks the shape %s" % (where, shape))
            mdir, ns = SERVICES[self.service][:2]
            self.result_cxx = "%s::Model::%s" % (ns, shape)
            self.result_header = '"aws/%s/model/%s.h"' % (mdir, shape)
        elif self.result_type:
            self.result_cxx = "records::%s" % gencore.ident(self.result_type, where)
        if self.result_header and self.result_owner == "params":
            raise gencore.TableError("%s: a params result is a record or a list" % where)
        # A client the caller may give: a record field of type 'client'.
        self.client = gencore.ident(d["client"], where) if "client" in d else None
        if d.get("unknown_stack") and self.service != "CloudFormation":
            raise gencore.TableError("%s: unknown_stack is CloudFormation's" % where)
        self.region = d.get("region", "region_name")
        if self.region != "none":
            gencore.ident(self.region, where)
        self.filters = []
        for text in d.get("filters", []):
            parts = text.split() if isinstance(text, str) else []
            if len(parts) not in (2, 3) or (len(parts) == 3 and (parts[2] != "ifset" or parts[1][:1] == "=")):
                raise gencore.TableError('%s: a filter is "name field [ifset]" or "name =value": %r'
                                         % (where, text))
            name, src = parts[:2]
            self.filters.append((name, gencore.c_string(src[1:]) if src.startswith("=")
                                 else "params_.%s" % gencore.ident(src, where), src, len(parts) == 3))
        self.collect = d.get("collect", "").split()
        if self.collect:
            if len(self.collect) != 2 or self.result_type not in ("[]string", "set[string]"):
                raise gencore.TableError('%s: collect is "List Member" into a []string or set[string] result' % where)
            for c in self.collect:
                gencore.ident(c, where)
        self.enums = enums or {}
        self.enums_used = set()
        self.fields = []
        for text in d.get("fields", []):
            parts = text.split() if isinstance(text, str) else []
            if len(parts) < 2:
                raise gencore.TableError('%s: a field is "result_field Answer.Path": %r' % (where, text))
            self.fields.append(parts[0])
        # Checked here, written by source().
        target = ("*" + self.result_ref(), self.result_ref() + "->")
        self.field_lines = copy_lines(d.get("fields", []), "r", target, "        ", where, self.enums,
                                      self.enums_used)
        # "Path resize|append": one record of the result list per element.
        self.list = d.get("list", "").split()
        if self.list:
            if (len(self.list) != 2 or self.list[1] not in ("resize", "append") or
                    self.result_owner != "params" or not (self.result_type or "").startswith("[]")):
                raise gencore.TableError('%s: list is "Path resize|append" into a params []Type result' % where)
            getter(self.list[0], where)
        if ("each" in d or "match" in d) and not self.list:
            raise gencore.TableError("%s: each and match need list" % where)
        self.match = d.get("match", "").split()
        if self.match:
            if len(self.match) not in (2, 3) or self.list[1] != "append" or (
                    len(self.match) == 3 and self.match[2] != "ifset"):
                raise gencore.TableError('%s: match is "field Path [ifset]", on an append list' % where)
            gencore.ident(self.match[0], where)
            getter(self.match[1], where)
        self.each_lines = []
        if self.list:
            ind = "          " if self.list[1] == "append" else "            "
            each = d.get("each", [])
            if self.result_type[2:] in ("string", "bool", "int32", "int64", "uint8"):
                # A list of values: the elements, or one value ("* Path [how]") of each.
                words = each[0].split() if len(each) == 1 and isinstance(each[0], str) else []
                if (each and (len(words) < 2 or words[0] != "*")) or self.list[1] != "append":
                    raise gencore.TableError('%s: a list of values is appended, each: ["* Path"] or none'
                                             % where)
                self.each_lines = [ind + "params_.result->push_back(%s);" % (value_expr(
                    words[1:], "e", where, self.enums, self.enums_used) if each else "e")]
            else:
                self.each_lines = copy_lines(each, "e", ("out", "out."), ind, where, self.enums,
                                             self.enums_used)
        self.filter_member = gencore.ident(d.get("filter_member", "Filters"), where)
        self.includes = d.get("includes", [])
        for x in self.includes:
            if not isinstance(x, str) or not re.fullmatch(r"[A-Za-z0-9_/]+\.h", x):
                raise gencore.TableError("%s: not a header: %r" % (where, x))
        if (self.fields or d.get("verbose")) and not self.has_output:
            raise gencore.TableError("%s: %s answers nothing to read" % (where, self.call.sdk))
        if self.list and not self.has_output:
            raise gencore.TableError("%s: %s answers nothing to read" % (where, self.call.sdk))
        if self.fields and self.result_owner not in ("op", "params"):
            raise gencore.TableError("%s: fields need a result record" % where)
        self.has_record = "record" in d
        self.record = [record_field(t, where) for t in d.get("record", [])]
        self.result_record = [record_field(t, where) for t in d.get("result_record", [])]
        if any(t == "client" for _, t, _, _ in self.result_record):
            raise gencore.TableError("%s: a client is an argument, not a result" % where)
        if self.result_record and not self.has_record:
            raise gencore.TableError("%s: result_record needs record" % where)
        if self.has_record:
            have = {f for f, _, _, _ in self.record}
            used = ([p.field for p in self.request] + [f for f, _ in self.require] +
                    [d[k].split()[0] for k in ("not_found", "success_subject", "begin_subject") if k in d] +
                    [a for a in self.error_args if a not in ("type", "message")] +
                    [src for _, _, src, _ in self.filters if not src.startswith("=")])
            used = [u for u in used if u != "-"]
            if "%s" in SERVICES[self.service][3] and self.region != "none":
                used.append(self.region)
            missing = sorted(set(used) - have)
            if missing:
                raise gencore.TableError("%s: the record lacks %s" % (where, ", ".join(missing)))
        if self.client:
            types = {f: t for f, t, _, _ in self.record}
            if self.has_record and types.get(self.client) != "client":
                raise gencore.TableError("%s: client %s is not a client field of the record" %
                                         (where, self.client))
        if self.result_record:
            missing = sorted(set(self.fields) - {f for f, _, _, _ in self.result_record})
            if missing:
                raise gencore.TableError("%s: the result record lacks %s" % (where, ", ".join(missing)))
        for k in ("on_answer", "on_error", "on_give_up"):
            if k in d:
                gencore.ident(d[k], where)

    # ---- pieces

    def result_ref(self):
        return "result_" if self.result_owner == "op" else "params_.result"

    def header(self):
        d = self.d
        base_class, base_header = BASES[self.base]
        mdir, ns, client, _, suffix = SERVICES[self.service]
        path = "%s/%s.h" % (OPS_DIR, self.file)
        includes = {base_header, d.get("params_header", "pellix/cloud/connectors/aws/aws_connector_records_storage.h")}
        std = {"memory"}
        if self.page:
            std.add("string")
        if d.get("on_error"):
            std.add("cstdint")
        hooks = []
        if d.get("on_start"):
            hooks.append("  // Runs once, at the start.\n  void %s();" % d["on_start"])
        if d.get("on_answer"):
            includes.add("aws/%s/model/%s%s.h" % (mdir, self.call.sdk, suffix))
            hooks.append("  // %s\n  void %s(const %s::Model::%s%s& r);" % (
                "Ends the call: finishes the operation or retries it." if d.get("answer_ends")
                else "Reads the answer, after the declared fields.", d["on_answer"], ns, self.call.sdk, suffix))
        if d.get("request_hook"):
            includes.add("aws/%s/model/%sRequest.h" % (mdir, self.call.sdk))
            hooks.append("  // Adds to the request what its rows do not.\n"
                         "  void %s(%s::Model::%sRequest& req);" % (d["request_hook"], ns, self.call.sdk))
        if d.get("check"):
            hooks.append("  // False (the error set) when the arguments cannot make a call.\n"
                         "  bool %s();" % d["check"])
        if d.get("on_error"):
            hooks.append("  // True when it has dealt with a failure of type 'type'.\n"
                         "  bool %s(int32_t type);" % d["on_error"])
        if d.get("on_give_up"):
            hooks.append("  // Runs when a failure is not retried, before the finish.\n"
                         "  void %s();" % d["on_give_up"])
        members = ["  records::%s params_;" % self.params,
                   "  std::shared_ptr<%s::%s> client_;" % (ns, client)]
        if self.result_owner in ("op", "hook"):
            members.append("  std::shared_ptr<%s> result_;" % self.result_cxx)
        if self.page:
            members.append("  // The next page's token; empty on the first page.\n  std::string page_token_;")
        public_extra, alias = "", ""
        if d.get("params_alias"):
            alias = "  using %s = records::%s;\n\n" % (gencore.ident(d["params_alias"], self.where),
                                                      self.params)
        if self.result_owner in ("op", "hook"):
            doc = d.get("result_doc")
            public_extra += ("\n%s  const std::shared_ptr<%s>& %s() const { return result_; }\n"
                             % ("  // %s\n" % doc if doc else "", self.result_cxx, self.result_name))
            if self.result_header:
                (std if self.result_header.startswith("<") else includes).add(self.result_header.strip('<>"'))
        if self.result_cxx and self.result_cxx.startswith("std::vector"):
            std.add("vector")
        method = "" if self.method == "StartImpl" else "  void %s();\n" % self.method
        private = method + ("\n".join(hooks) + "\n" if hooks else "")
        doc_lines = "".join("// %s\n" % line for line in wrap(d["doc"]))
        return f"""{doc_lines}// Generated by tools/awscallgen from ops/{self.table}; runs on its runner like
// every operation, and nothing of it runs once it is cancelled (muted).

#ifndef {guard(path)}
#define {guard(path)}

{''.join('#include <%s>%s' % (s, chr(10)) for s in sorted(std))}
{''.join('#include "%s"%s' % (i, chr(10)) for i in sorted(includes))}
namespace {ns.split('::')[0]}::{ns.split('::')[1]} {{
class {client};
}}

namespace tarvex::pellix::cloud::aws {{

class {self.op} : public {base_class} {{
 public:
{alias}  explicit {self.op}(records::{self.params} params);
  ~{self.op}() override;
{public_extra}
 protected:
  void StartImpl() override;

 private:
{private}
{chr(10).join(members)}
}};

}}  // namespace tarvex::pellix::cloud::aws

#endif  // {guard(path)}
"""

    def source(self):
        d = self.d
        plain = self.base == "plain"
        mdir, ns, client, client_get, suffix = SERVICES[self.service]
        finish = "Finish();" if plain else "FinishOp();"
        includes = {"aws/%s/%s.h" % (mdir, client), "aws/%s/model/%sRequest.h" % (mdir, self.call.sdk)}
        if self.has_output:
            includes.add("aws/%s/model/%s%s.h" % (mdir, self.call.sdk, suffix))
        includes.add("open_util/base/string_util.h")
        includes.update(self.includes)
        if self.filters:
            includes.add("aws/%s/model/Filter.h" % mdir)
        ctor = []
        if self.client:
            ctor.append("  client_ = params_.%s;" % self.client)
            if self.region == "none":
                # Without a region the caller's client is the only one.
                ctor.append("  CHECK(client_);")
        if self.result_owner == "op":
            ctor.append("  result_ = std::make_shared<%s>();" % self.result_cxx)
        elif self.result_owner == "params":
            ctor.append("  if (!params_.result) params_.result = std::make_shared<%s>();" % self.result_cxx)
        start = []
        body = []
        if self.require:
            for field, message in self.require:
                start.append("  if (params_.%s.empty()) {" % field)
                start.append("    call_.SetError(base::ErrorProto::kInvalidRequest, %s);" %
                             gencore.c_string(message))
                if d.get("require_log"):
                    start.append("    LOG(ERROR) << call_.error_detail();")
                start.append("    %s" % finish)
                start.append("    return;")
                start.append("  }")
        if d.get("on_start"):
            start.append("  %s();" % d["on_start"])
        if d.get("check"):
            start.append("  if (!%s()) {" % d["check"])
            start.append("    " + finish)
            start.append("    return;")
            start.append("  }")
        region = "std::string()" if self.region == "none" else "params_.%s" % self.region
        if not (self.client and self.region == "none"):
            start.append("  if (!client_) client_ = %s;" % (client_get % region if "%s" in client_get else client_get))
        if self.service == "IAM":
            # The IAM client is made for each operation and may fail.
            start.append("  if (!client_) {")
            start.append('    call_.SetError(base::ErrorProto::kCloudInternalError, "Failed to create the IAM client.");')
            start.append("    LOG(ERROR) << call_.error_detail();")
            start.append('    TracePrintf(false, "%s", call_.error_detail().c_str());' if plain
                         else "    Trace(call_.error_detail());")
            start.append("    " + finish)
            start.append("    return;")
            start.append("  }")
        if self.method != "StartImpl":
            start.append("  %s();" % self.method)
        begin = d.get("begin_trace")
        if begin:
            # The first thing the call method does; for StartImpl, before the checks.
            text = gencore.c_string(begin)
            if d.get("begin_subject"):
                text = "StringPrintf(%s, params_.%s.c_str())" % (text, d["begin_subject"])
            lines = []
            if d.get("begin_subject") or not plain:
                lines.append("  const std::string begin = %s;" % text if d.get("begin_subject") else None)
                if d.get("begin_log", True):
                    lines.append("  LOG(INFO) << %s;" % ("begin" if d.get("begin_subject") else text))
            shown = "begin" if d.get("begin_subject") else text
            lines.append(('  TracePrintf(false, "%%s", %s.c_str());' % shown if d.get("begin_subject") else
                          "  TracePrintf(false, %s);" % text) if plain else "  Trace(%s);" % shown)
            lines = [l for l in lines if l]
            if self.method == "StartImpl":
                start[:0] = lines
            else:
                body.extend(lines)
        body.append("  Model::%sRequest req;" % self.call.sdk)
        for p in self.request:
            if p.place == "set":
                body.append("  req.Set%s(params_.%s);" % (p.wire, p.field))
            elif p.place == "ifset":
                body.append("  if (!params_.%s.empty()) req.Set%s(params_.%s);" % (p.field, p.wire, p.field))
            elif p.place == "add":
                body.append("  req.Add%s(params_.%s);" % (p.wire, p.field))
            elif p.place == "list":
                body.append("  req.Set%s(Aws::Vector<Aws::String>(params_.%s.begin(), params_.%s.end()));"
                            % (p.wire, p.field, p.field))
            elif p.place == "tags":
                body.append("  req.Set%s(ToSdkTagSpecifications(params_.%s, Model::ResourceType::%s));"
                            % (p.wire, p.field, gencore.ident(p.type, self.where)))
            elif p.place == "enum":
                if p.type not in self.enums:
                    raise gencore.TableError("%s: no enum map %s in the table" % (self.where, p.type))
                self.enums_used.add(p.type)
                body.append("  req.Set%s(%s(params_.%s));" % (p.wire, p.type, p.field))
            else:
                body.append("  for (const auto& v : params_.%s) req.Add%s(v);" % (p.field, p.wire))
        if d.get("request_hook"):
            body.append("  %s(req);" % d["request_hook"])
        for name, value, _, ifset in self.filters:
            body.append("  if (!%s.empty()) {" % value if ifset else "  {")
            body.append("    Model::Filter filter;")
            body.append("    filter.SetName(%s);" % gencore.c_string(name))
            body.append("    filter.AddValues(%s);" % value)
            body.append("    req.Add%s(filter);" % self.filter_member)
            body.append("  }")
        if self.page:
            body.append("  if (!page_token_.empty()) req.Set%s(page_token_);" % self.page[0])
        keep = d.get("keep_alive", "answer")
        if keep not in ("answer", "call", "none"):
            raise gencore.TableError("%s: keep_alive %r" % (self.where, keep))
        if keep == "call":
            body.append("  call_.KeepAlive();")
        handler = "OnAnswer" if keep == "answer" else "OnRunner"
        body.append("  using Outcome = Model::%sOutcome;" % self.call.sdk)
        body.append("  client_->%sAsync(" % self.call.sdk)
        body.append("      req,")
        body.append("      %s<Outcome>([this](const Outcome& outcome) {" % handler)
        i8 = "        "
        body.append(i8 + "if (!outcome.IsSuccess()) {")
        if d.get("unknown_stack"):
            # Before the mapping, which would log it as an unknown error.
            includes.add(OPS_DIR + "/cloudformation_stack.h")
            body.append(i8 + "  if (IsUnknownStackError(outcome.GetError())) {")
            body.append(i8 + "    call_.set_error(base::ErrorProto::kNonExistent);")
            body.append(i8 + "    " + finish)
            body.append(i8 + "    return;")
            body.append(i8 + "  }")
        body.append(i8 + "  const int32_t type = AwsCallStep::MapError(outcome.GetError());")
        if d.get("not_found"):
            field, _, text = d["not_found"].partition(" ")
            body.append(i8 + "  if (type == base::ErrorProto::kNonExistent) {")
            pre, _, post = text.partition("%s")
            if field != "-":
                body.append(i8 + "    LOG(WARNING) << %s << params_.%s << %s;" % (
                    gencore.c_string(pre), gencore.ident(field, self.where), gencore.c_string(post)))
            body.append(i8 + "    " + finish)
            body.append(i8 + "    return;")
            body.append(i8 + "  }")
        if d.get("on_error"):
            body.append(i8 + "  if (%s(type)) return;" % d["on_error"])
        args = ", ".join("type" if a == "type" else "outcome.GetError().GetMessage().c_str()" if a == "message"
                         else "params_.%s.c_str()" % a for a in self.error_args)
        detail = "StringPrintf(%s, %s)" % (gencore.c_string(d["error"]), args)
        if plain:
            body.append(i8 + "  call_.SetError(type, %s);" % detail)
            if d.get("log_error", True):
                body.append(i8 + "  LOG(ERROR) << call_.error_detail();")
            if d.get("trace_error", True):
                body.append(i8 + '  TracePrintf(false, "%s", call_.error_detail().c_str());')
        else:
            body.append(i8 + "  SetError(type, %s%s);" % (detail, "" if d.get("trace_error", True) else ", false"))
        retry = d.get("retry")
        retry_args = "%s, [this] { %s(); }%s" % (
            gencore.c_string(retry), self.method, "" if d.get("retry_refresh", True) else ", false") if retry else ""
        if retry and not d.get("on_give_up"):
            body.append(i8 + "  call_.RetryOrFinish(%s);" % retry_args)
        else:
            if retry:
                body.append(i8 + "  if (call_.RetryLater(%s)) return;" % retry_args)
            if d.get("on_give_up"):
                body.append(i8 + "  %s();" % d["on_give_up"])
            body.append(i8 + "  " + finish)
        body.append(i8 + "  return;")
        body.append(i8 + "}")
        if d.get("reset_retries"):
            body.append(i8 + "call_.ResetRetries();")
        if self.has_output and (self.fields or d.get("verbose") or d.get("on_answer") or self.page or self.collect
                                or self.list):
            body.append(i8 + "const auto& r = outcome.GetResult();")
        if d.get("success"):
            subject = d.get("success_subject")
            text = ("StringPrintf(%s, params_.%s.c_str())" % (gencore.c_string(d["success"]), subject)
                    if subject else "std::string(%s)" % gencore.c_string(d["success"]))
            body.append(i8 + "const std::string text = %s;" % text)
            body.append(i8 + "LOG(INFO) << text;")
            body.append(i8 + ('TracePrintf(false, "%s", text.c_str());' if plain else "Trace(text);"))
        if d.get("verbose"):
            body.append(i8 + "VerboseLine(%s);" % text_expr(d["verbose"], self.where))
        if d.get("fresh_result"):
            body.append(i8 + "*%s = %s();" % (self.result_ref(), self.result_cxx))
        body.extend(self.field_lines)
        if self.list and self.list[1] == "resize":
            body.append(i8 + "const auto& items = %s;" % getter(self.list[0], self.where))
            body.append(i8 + "if (!items.empty()) {")
            body.append(i8 + "  params_.result->resize(items.size());")
            body.append(i8 + "  for (size_t i = 0; i < items.size(); ++i) {")
            body.append(i8 + "    const auto& e = items[i];")
            body.append(i8 + "    auto& out = (*params_.result)[i];")
            body.extend(self.each_lines)
            body.append(i8 + "  }")
            body.append(i8 + "}")
        elif self.list:
            body.append(i8 + "for (const auto& e : %s) {" % getter(self.list[0], self.where))
            if self.match:
                field, path = "params_." + self.match[0], getter(self.match[1], self.where, "e")
                body.append(i8 + ("  if (!%s.empty() && %s != %s) continue;" % (field, field, path)
                                  if len(self.match) == 3 else "  if (%s != %s) continue;" % (field, path)))
            elem = self.result_cxx[len("std::vector<"):-1]
            if elem.startswith("records::"):
                body.append(i8 + "  %s out;" % elem)
                body.extend(self.each_lines)
                body.append(i8 + "  params_.result->push_back(out);")
            else:
                body.extend(self.each_lines)
            body.append(i8 + "}")
        if self.collect:
            body.append(i8 + "for (const auto& e : r.Get%s()) params_.result->%s(e.Get%s());" % (
                self.collect[0], "push_back" if self.result_type == "[]string" else "insert", self.collect[1]))
        if d.get("on_answer"):
            body.append(i8 + "%s(r);" % d["on_answer"])
        if self.page and not d.get("answer_ends"):
            body.append(i8 + "page_token_ = r.Get%s();" % self.page[1])
            body.append(i8 + "if (!page_token_.empty()) {")
            body.append(i8 + "  %s();" % self.method)
            body.append(i8 + "  return;")
            body.append(i8 + "}")
        if not d.get("answer_ends"):
            body.append(i8 + finish)
        body.append("      }),")
        body.append("      nullptr);")
        if self.method == "StartImpl":
            start_fn = "void %s::StartImpl() {\n%s\n%s\n}\n" % (
                self.op, "\n".join(start), "\n".join(body))
            call_fn = ""
        else:
            start_fn = "void %s::StartImpl() {\n%s\n}\n" % (self.op, "\n".join(start))
            call_fn = "\nvoid %s::%s() {\n%s\n}\n" % (self.op, self.method, "\n".join(body))
        ctor_body = ("\n" + "\n".join(ctor) + "\n") if ctor else ""
        base_class = BASES[self.base][0]
        maps = "".join("\n" + self.enums[n].function() for n in sorted(self.enums_used))
        if maps:
            maps = "\nnamespace {\n%s\n}  // namespace\n" % maps
        return f"""// Generated by tools/awscallgen from ops/{self.table}.

#include "{OPS_DIR}/{self.file}.h"

#include <glog/logging.h>

#include <string>
#include <utility>

{''.join('#include "%s"%s' % (i, chr(10)) for i in sorted(includes))}
namespace tarvex::pellix::cloud::aws {{

namespace Model = {ns}::Model;
{maps}
{self.op}::{self.op}(records::{self.params} params)
    : {base_class}(params.base), params_(std::move(params)) {{{ctor_body}}}

{self.op}::~{self.op}() = default;

{start_fn}{call_fn}
}}  // namespace tarvex::pellix::cloud::aws
"""


# Type words of a record's fields: the C++ type and its default value.
TYPES = {
    "string": ("std::string", None),
    "bool": ("bool", "false"),
    "int32": ("int32_t", "0"),
    "int64": ("int64_t", "0"),
    "[]string": ("std::vector<std::string>", None),
    "set[string]": ("std::set<std::string>", None),
    "map[string]string": ("std::unordered_map<std::string, std::string>", None),
    # The service's client (the table's); null: the operation makes one.
    "client": (None, None),
}


def record_field(text, where):
    """A record's field, "name [type] [= value] [// doc]" (type default:
    string): (name, type, doc, value). A type is a type word, a record or
    enumeration of the records (Name) or a list of them ([]Name)."""
    if not isinstance(text, str):
        raise gencore.TableError("%s: a record field is a text, not %r (quote a text with a colon)" % (where, text))
    text, _, doc = text.partition("//")
    text, _, value = text.partition("=")
    parts = text.split()
    if not parts or len(parts) > 2:
        raise gencore.TableError('%s: a record field is "name [type] [= value] [// doc]": %r' % (where, text))
    type_ = parts[1] if len(parts) == 2 else "string"
    if type_ not in TYPES:
        gencore.ident(type_[2:] if type_.startswith("[]") else type_, where)
    value = value.strip()
    if value and not re.fullmatch(r"-?[0-9]+|true|false", value):
        qualified(value, where)
    return gencore.ident(parts[0], where), type_, doc.strip(), value


def client_type(service):
    return "std::shared_ptr<%s::%s>" % (SERVICES[service][1], SERVICES[service][2])


def struct(name, fields, head=(), tail=(), service=None):
    out = ["struct %s {" % name] + list(head)
    for field, type_, doc, value in fields:
        if type_ in TYPES:
            cxx, default = TYPES[type_]
        else:
            cxx, default = ("std::vector<%s>" % type_[2:]) if type_.startswith("[]") else type_, None
        default = value or default
        if type_ == "client":
            cxx = client_type(service)
        out.extend("  // %s" % line for line in wrap(doc, 74))
        out.append("  %s %s%s;" % (cxx, field, " = %s" % default if default else ""))
    out.extend(tail)
    out.append("};")
    return "\n".join(out) + "\n"


def records_path(row):
    return row.records_path or "pellix/cloud/connectors/aws/%s_call_records.h" % SERVICES[row.service][0]


def records_header(path, service, rows):
    body = []
    for row in rows:
        if row.result_record:
            body.append(struct(row.result_type, row.result_record))
        cxx = row.result_cxx.replace("records::", "") if row.result_cxx else None
        tail = ["  std::shared_ptr<%s> result;" % cxx] if row.result_owner == "params" else []
        body.append(struct(row.params, row.record, ["  AWSBaseParams base;"], tail, service))
    _, ns, client = SERVICES[service][:3]
    forward = ""
    if any(t == "client" for row in rows for _, t, _, _ in row.record):
        forward = "namespace %s {\nclass %s;\n}\n\n" % (ns, client)
    return f"""// The argument and result records of the {service} operations made from
// ops/{rows[0].table}. Generated by tools/awscallgen; plain values.

#ifndef {guard(path)}
#define {guard(path)}

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
{''.join('#include "%s"%s' % (i, chr(10)) for i in rows[0].records_includes)}
{forward}namespace tarvex::pellix::cloud::aws::records {{

{chr(10).join(body)}
}}  // namespace tarvex::pellix::cloud::aws::records

#endif  // {guard(path)}
"""


def wrap(text, width=78):
    words, lines, line = text.split(), [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            line = (line + " " + w).strip()
    if line:
        lines.append(line)
    return lines


def ops_list(rows):
    path = "pellix/cloud/connectors/aws/call_ops_list.h"
    lines = ["#define TARVEX_AWS_CALL_OPS(X, R)"]
    for row in rows:
        if row.facade != "-":
            lines.append("  %s(%s, %s)" % ("R" if row.result_owner == "op" else "X", row.facade, row.op))
    macro = " \\\n".join(lines) + " \\\n  // end\n"
    return """// The connector's operations made from the call tables (ops/*_calls.yaml).
// Generated by tools/awscallgen. TARVEX_AWS_CALL_OPS(X, R) names each as
// X(Method, OpClass) when its done callback takes the error alone, or
// R(Method, OpClass) when it takes the op's result record (Method##Result)
// too; the argument record is Method##Params.

#ifndef %s
#define %s

%s
#endif  // %s
""" % (guard(path), guard(path), macro, guard(path))


def ops_header(rows):
    path = OPS_DIR + "/call_ops.h"
    inc = "".join('#include "%s/%s.h"\n' % (OPS_DIR, r.file) for r in sorted(rows, key=lambda r: r.file))
    return f"""// Every operation made from the call tables (ops/*_calls.yaml), for the
// connector that starts them. Generated by tools/awscallgen.

#ifndef {guard(path)}
#define {guard(path)}

{inc}
#endif  // {guard(path)}
"""


def load(tables, models):
    operations, shapes = {}, {}
    for svc, (mfile, _, _, _, _) in SERVICES.items():
        with open(os.path.join(models, mfile + ".json")) as f:
            model = json.load(f)
        operations[svc], shapes[svc] = model["operations"], model.get("shapes", {})
    rows = []
    for path in tables:
        try:
            with open(path) as f:
                table = yaml.safe_load(f)
        except (OSError, yaml.YAMLError) as e:
            raise gencore.TableError("%s: %s" % (path, e))
        name = os.path.basename(path)
        gencore.check_keys(table, ("service", "ops", "params_header", "enums", "records_header",
                                   "records_includes"), name, required=("service", "ops"))
        svc = table["service"]
        enums = {}
        for n, e in (table.get("enums") or {}).items():
            enums[n] = EnumMap(n, e, name, shapes.get(svc) if svc in shapes else None)
        for i, d in enumerate(table["ops"]):
            if "params_header" in table and isinstance(d, dict):
                d.setdefault("params_header", table["params_header"])
            row = Row(d, svc, "%s row %d" % (name, i + 1), operations, shapes, enums)
            row.table = name
            row.records_path = table.get("records_header")
            row.records_includes = table.get("records_includes", [])
            rows.append(row)
    names = [r.op for r in rows]
    if len(set(names)) != len(names):
        raise gencore.TableError("an operation given twice: %s" %
                                 sorted({n for n in names if names.count(n) > 1}))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", action="append", required=True)
    ap.add_argument("--models", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--part", choices=("ops", "records"), default="ops",
                    help="ops: the operations and the facade rows; records: the records' headers")
    gencore.add_list_argument(ap)
    args = ap.parse_args()
    try:
        rows = load(args.table, args.models)
        outputs = []
        if args.part == "records":
            for path in sorted({records_path(r) for r in rows if r.has_record}):
                mine = [r for r in rows if records_path(r) == path and r.has_record]
                if len({r.service for r in mine}) != 1 or len({tuple(r.records_includes) for r in mine}) != 1:
                    raise gencore.TableError("%s: the records of one service and one table" % path)
                outputs.append((os.path.join(args.out, path),
                                lambda path=path, mine=mine: records_header(path, mine[0].service, mine)))
            outputs.append((os.path.join(args.out, "pellix/cloud/connectors/aws/call_ops_list.h"),
                            lambda: ops_list(rows)))
            gencore.emit(outputs, args.list)
            return 0
        out_dir = os.path.join(args.out, OPS_DIR)
        for row in rows:
            outputs.append((os.path.join(out_dir, row.file + ".h"), row.header))
            outputs.append((os.path.join(out_dir, row.file + ".cc"), row.source))
        outputs.append((os.path.join(out_dir, "call_ops.h"), lambda: ops_header(rows)))
        gencore.emit(outputs, args.list)
    except gencore.TableError as e:
        sys.stderr.write("awscallgen: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
