#!/usr/bin/env python3
"""Turns hardware catalogue data files (YAML) into constant C++ tables.

A data file may hold named text tables, row types and rows:

  tables:
    name:
      count: N              # the number of entries the table must have
      values: [...]         # the entries, in order
      concat: [a, b]        # or: the entries of earlier tables, in order
      unique: true          # no entry may occur twice
  types:
    Name:                   # becomes struct NameRow
      Field: KIND           # in declaration order
  rows:
    Name:
      count: N
      items:
        - name: kRowName    # the row's constant (its index in the table)
          uncertified: true # values chosen here, not taken from a certified list
          Field: value

Field kinds: text, int, uint, bool, float, texts, ints, pairs (text -> text),
slotmap (text -> pairs), table (the name of a text table), ref:T and refs:T
(names of rows of type T), refmap:T (text -> names of T rows) and rows:T
(rows of type T written in place). A text list item {range: [a, b]} stands
for the decimal texts a to b, with an optional prefix.

Several files generate one header; names resolve across all of them. Every
table becomes constexpr data, so the catalogue costs nothing when a program
starts. A count that does not match, a dangling or repeated name, a number
where a text belongs or an unknown field fails the generation (and the
build).
"""
import argparse
import os
import sys

import yaml

SCALARS = {
    "text": "std::string_view",
    "int": "int64_t",
    "uint": "uint64_t",
    "bool": "bool",
    "float": "double",
}


def fail(msg):
    sys.stderr.write("catalog_gen: " + msg + "\n")
    sys.exit(1)


def cxx_string(s):
    out = '"'
    for ch in s:
        if ch in '"\\':
            out += "\\" + ch
        elif ord(ch) < 0x20:
            out += "\\x%02x" % ord(ch)
        else:
            out += ch
    return out + '"'


class Catalog:
    def __init__(self):
        self.tables = {}
        self.table_order = []
        self.types = {}
        self.type_order = []
        self.rows = {}  # type -> list of (name, certified, dict)
        self.row_order = []
        self.names = {}  # row name -> (type, index)
        self.out = []  # lines of array definitions
        self.counter = 0

    # ---- loading

    def load(self, data, path):
        unknown = set(data or {}) - {"tables", "types", "rows"}
        if unknown:
            fail("%s: unknown sections %s" % (path, sorted(unknown)))
        for name, spec in ((data or {}).get("tables") or {}).items():
            self.add_table(name, spec, path)
        for name, fields in ((data or {}).get("types") or {}).items():
            if name in self.types:
                fail("%s: type %s defined twice" % (path, name))
            self.types[name] = dict(fields)
            self.type_order.append(name)
        for tname, spec in ((data or {}).get("rows") or {}).items():
            if tname not in self.types:
                fail("%s: rows of unknown type %s" % (path, tname))
            if tname in self.rows:
                fail("%s: rows of %s given twice" % (path, tname))
            items = spec.get("items") or []
            if "count" in spec and spec["count"] != len(items):
                fail("%s: %s has %d rows, expected %d" % (path, tname, len(items), spec["count"]))
            lst = []
            for i, item in enumerate(items):
                item = dict(item)
                name = item.pop("name", None)
                certified = not item.pop("uncertified", False)
                if name is not None:
                    if name in self.names or name in self.tables:
                        fail("%s: name %s defined twice" % (path, name))
                    self.names[name] = (tname, i)
                for f in item:
                    if f not in self.types[tname]:
                        fail("%s: %s row %s has unknown field %s" % (path, tname, name or i, f))
                lst.append((name, certified, item))
            self.rows[tname] = lst
            self.row_order.append(tname)

    def add_table(self, name, spec, path):
        if name in self.tables:
            fail("%s: table %s defined twice" % (path, name))
        if "values" in spec:
            values = self.texts(spec["values"], "%s: table %s" % (path, name))
        elif "concat" in spec:
            values = []
            for ref in spec["concat"]:
                if ref not in self.tables:
                    fail("%s: table %s names unknown table %s" % (path, name, ref))
                values += self.tables[ref]
        else:
            fail("%s: table %s has neither values nor concat" % (path, name))
        if "count" in spec and spec["count"] != len(values):
            fail("%s: table %s has %d entries, expected %d" % (path, name, len(values), spec["count"]))
        if spec.get("unique"):
            seen = set()
            for v in values:
                if v in seen:
                    fail("%s: table %s holds %s twice" % (path, name, v))
                seen.add(v)
        self.tables[name] = values
        self.table_order.append(name)

    # ---- values

    def text(self, v, where):
        if not isinstance(v, str):
            fail("%s: %r is not a text (quote it)" % (where, v))
        return v

    def texts(self, v, where):
        if v is None:
            return []
        if not isinstance(v, list):
            fail("%s: %r is not a list" % (where, v))
        out = []
        for item in v:
            if isinstance(item, dict) and "range" in item:
                a, b = item["range"]
                out += ["%s%d" % (item.get("prefix", ""), n) for n in range(a, b + 1)]
            else:
                out.append(self.text(item, where))
        return out

    def pairs(self, v, where):
        if v is None:
            return []
        if not isinstance(v, dict):
            fail("%s: %r is not a mapping" % (where, v))
        return [(self.text(k, where), self.text(x, where)) for k, x in v.items()]

    def ref(self, kind, v, where):
        target = kind.split(":", 1)[1]
        if v not in self.names:
            fail("%s: unknown %s %s" % (where, target, v))
        t, i = self.names[v]
        if t != target:
            fail("%s: %s is a %s, not a %s" % (where, v, t, target))
        return i

    def fresh(self, hint):
        self.counter += 1
        return "k_%s_%d" % (hint, self.counter)

    def array(self, ctype, items, hint):
        if not items:
            return "{}"
        name = self.fresh(hint)
        self.out.append("inline constexpr %s %s[] = {%s};" % (ctype, name, ", ".join(items)))
        return name

    def value(self, kind, v, where, hint):
        if kind in ("text",):
            return cxx_string(self.text(v, where) if v is not None else "")
        if kind in ("int", "uint"):
            if v is None:
                return "0"
            if not isinstance(v, int) or isinstance(v, bool):
                fail("%s: %r is not an integer" % (where, v))
            if kind == "uint" and v < 0:
                fail("%s: %r is negative" % (where, v))
            return str(v) + ("ULL" if kind == "uint" else "LL")
        if kind == "bool":
            if v is not None and not isinstance(v, bool):
                fail("%s: %r is not true or false" % (where, v))
            return "true" if v else "false"
        if kind == "float":
            if v is None:
                return "0.0"
            if not isinstance(v, (int, float)) or isinstance(v, bool):
                fail("%s: %r is not a number" % (where, v))
            return repr(float(v))
        if kind == "texts":
            return self.array("std::string_view", [cxx_string(s) for s in self.texts(v, where)], hint)
        if kind == "ints":
            vals = v or []
            for n in vals:
                if not isinstance(n, int) or isinstance(n, bool):
                    fail("%s: %r is not an integer" % (where, n))
            return self.array("int64_t", [str(n) + "LL" for n in vals], hint)
        if kind == "pairs":
            return self.array("TextPair", ["{%s, %s}" % (cxx_string(a), cxx_string(b))
                                           for a, b in self.pairs(v, where)], hint)
        if kind == "slotmap":
            if v is not None and not isinstance(v, dict):
                fail("%s: %r is not a mapping" % (where, v))
            items = []
            for k, m in (v or {}).items():
                items.append("{%s, %s}" % (cxx_string(self.text(k, where)),
                                           self.value("pairs", m, where + "." + str(k), hint)))
            return self.array("SlotMap", items, hint)
        if kind == "table":
            if v is None:
                return "{}"
            if v not in self.tables:
                fail("%s: unknown table %s" % (where, v))
            return v
        if kind.startswith("ref:"):
            return "-1" if v is None else str(self.ref(kind, v, where))
        if kind.startswith("refs:"):
            if v is not None and not isinstance(v, list):
                fail("%s: %r is not a list" % (where, v))
            return self.array("int", [str(self.ref(kind, x, where)) for x in (v or [])], hint)
        if kind.startswith("refmap:"):
            if v is not None and not isinstance(v, dict):
                fail("%s: %r is not a mapping" % (where, v))
            items = []
            for k, lst in (v or {}).items():
                items.append("{%s, %s}" % (cxx_string(self.text(k, where)),
                                           self.value("refs:" + kind.split(":", 1)[1], lst, where, hint)))
            return self.array("RefList", items, hint)
        if kind.startswith("rows:"):
            t = kind.split(":", 1)[1]
            if v is not None and not isinstance(v, list):
                fail("%s: %r is not a list" % (where, v))
            items = []
            for i, item in enumerate(v or []):
                for f in item:
                    if f not in self.types[t]:
                        fail("%s: %s has unknown field %s" % (where, t, f))
                items.append(self.row_init(t, None, True, item, "%s[%d]" % (where, i)))
            return self.array(t + "Row", items, hint)
        fail("%s: unknown field kind %s" % (where, kind))

    def ctype(self, kind, where):
        if kind in SCALARS:
            return SCALARS[kind]
        if kind in ("texts", "table"):
            return "std::span<const std::string_view>"
        if kind == "ints":
            return "std::span<const int64_t>"
        if kind == "pairs":
            return "std::span<const TextPair>"
        if kind == "slotmap":
            return "std::span<const SlotMap>"
        if kind.startswith("ref:"):
            return "int"
        if kind.startswith("refs:"):
            return "std::span<const int>"
        if kind.startswith("refmap:"):
            return "std::span<const RefList>"
        if kind.startswith("rows:"):
            return "std::span<const %sRow>" % kind.split(":", 1)[1]
        fail("%s: unknown field kind %s" % (where, kind))

    def row_init(self, tname, name, certified, item, where):
        vals = [cxx_string(name or ""), "true" if certified else "false"]
        for f, kind in self.types[tname].items():
            vals.append(self.value(kind, item.get(f), "%s.%s" % (where, f), tname))
        return "{" + ", ".join(vals) + "}"

    # ---- output

    def header(self, namespace, guard, sources):
        for t in self.type_order:
            for f, kind in self.types[t].items():
                for p in ("ref:", "refs:", "refmap:", "rows:"):
                    if kind.startswith(p) and kind[len(p):] not in self.types:
                        fail("type %s field %s names unknown type %s" % (t, f, kind[len(p):]))
        lines = [
            "// Generated by tools/hwcatalog/catalog_gen.py from %s; do not edit." % ", ".join(sources),
            "#ifndef " + guard,
            "#define " + guard,
            "",
            "#include <array>",
            "#include <cstdint>",
            "#include <span>",
            "#include <string_view>",
            "",
            "namespace %s {" % namespace,
            "",
        ]
        for name in self.table_order:
            values = self.tables[name]
            lines.append("inline constexpr std::array<std::string_view, %d> %s = {" % (len(values), name))
            for v in values:
                lines.append("    %s," % cxx_string(v))
            lines.append("};")
            lines.append("")
        if self.types:
            lines += [
                "#ifndef TARVEX_CATALOG_ROW_KINDS_",
                "#define TARVEX_CATALOG_ROW_KINDS_",
                "struct TextPair {",
                "  std::string_view key;",
                "  std::string_view value;",
                "};",
                "struct SlotMap {",
                "  std::string_view key;",
                "  std::span<const TextPair> entries;",
                "};",
                "struct RefList {",
                "  std::string_view key;",
                "  std::span<const int> refs;",
                "};",
                "#endif",
                "",
            ]
        for t in self.type_order:
            lines.append("struct %sRow {" % t)
            lines.append("  std::string_view name;")
            lines.append("  bool certified;")
            for f, kind in self.types[t].items():
                lines.append("  %s %s;" % (self.ctype(kind, t + "." + f), f))
            lines.append("};")
            lines.append("")
        for t in self.row_order:
            inits = []
            for i, (name, certified, item) in enumerate(self.rows[t]):
                inits.append(self.row_init(t, name, certified, item, "%s %s" % (t, name or i)))
            lines += self.out
            self.out = []
            lines.append("inline constexpr std::array<%sRow, %d> k%sRows = {{" % (t, len(inits), t))
            for s in inits:
                lines.append("    " + s + ",")
            lines.append("}};")
            for i, (name, _, _) in enumerate(self.rows[t]):
                if name:
                    lines.append("inline constexpr int %s = %d;" % (name, i))
            lines.append("")
        lines += ["}  // namespace %s" % namespace, "", "#endif  // " + guard, ""]
        return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--namespace", required=True)
    ap.add_argument("--header", required=True, help="include path of the generated header")
    ap.add_argument("--out-h", required=True)
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()
    cat = Catalog()
    for path in args.inputs:
        with open(path) as f:
            cat.load(yaml.safe_load(f), path)
    guard = args.header.upper().replace("/", "_").replace(".", "_") + "_"
    text = cat.header(args.namespace, guard, [os.path.basename(p) for p in args.inputs])
    os.makedirs(os.path.dirname(args.out_h) or ".", exist_ok=True)
    old = None
    if os.path.exists(args.out_h):
        with open(args.out_h) as f:
            old = f.read()
    if old != text:
        with open(args.out_h, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
