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
starts. The rows hold no pointers, so the loader has nothing to relocate in
them: a text is an offset and length in the header's one character array
(type Text, which reads as a std::string_view), a list an offset and length
in the pool of its element type (List<T>, which reads as a std::span). A count that does not match, a dangling or repeated name, a number
where a text belongs or an unknown field fails the generation (and the
build).
"""
import argparse
import os
import sys

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore  # noqa: E402

SCALARS = {
    "text": "Text",
    "int": "int64_t",
    "uint": "uint64_t",
    "bool": "bool",
    "float": "double",
}


def fail(msg):
    sys.stderr.write("catalog_gen: " + msg + "\n")
    sys.exit(1)


def char_literal(s):
    # The character array counts bytes: every non-ASCII byte escaped.
    return gencore.c_string(s, ascii_only=True)


cxx_string = gencore.c_string


class Catalog:
    def __init__(self):
        self.tables = {}
        self.table_order = []
        self.types = {}
        self.type_order = []
        self.rows = {}  # type -> list of (name, certified, dict)
        self.row_order = []
        self.names = {}  # row name -> (type, index)
        self.chars = []  # the texts of the rows, end to end
        self.char_at = {}  # text -> offset in chars
        self.nchars = 0
        self.pools = {}  # element type -> initialisers, in order
        self.pool_order = []
        self.table_at = {}  # table name -> its entries in the Text pool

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

    def textref(self, v):
        if not v:
            return "{0, 0}"
        if v not in self.char_at:
            self.char_at[v] = self.nchars
            self.chars.append(v)
            self.nchars += len(v.encode("utf-8"))
        return "{%d, %d}" % (self.char_at[v], len(v.encode("utf-8")))

    def pool(self, ctype):
        if ctype not in self.pools:
            self.pools[ctype] = []
            self.pool_order.append(ctype)
        return self.pools[ctype]

    def array(self, ctype, items, hint=None):
        pool = self.pool(ctype)
        if not items:
            return "{0, 0}"
        start = len(pool)
        pool.extend(items)
        return "{%d, %d}" % (start, len(items))

    def value(self, kind, v, where, hint):
        if kind in ("text",):
            return self.textref(self.text(v, where) if v is not None else "")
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
            return self.array("Text", [self.textref(s) for s in self.texts(v, where)], hint)
        if kind == "ints":
            vals = v or []
            for n in vals:
                if not isinstance(n, int) or isinstance(n, bool):
                    fail("%s: %r is not an integer" % (where, n))
            return self.array("int64_t", [str(n) + "LL" for n in vals], hint)
        if kind == "pairs":
            return self.array("TextPair", ["{%s, %s}" % (self.textref(a), self.textref(b))
                                           for a, b in self.pairs(v, where)], hint)
        if kind == "slotmap":
            if v is not None and not isinstance(v, dict):
                fail("%s: %r is not a mapping" % (where, v))
            items = []
            for k, m in (v or {}).items():
                items.append("{%s, %s}" % (self.textref(self.text(k, where)),
                                           self.value("pairs", m, where + "." + str(k), hint)))
            return self.array("SlotMap", items, hint)
        if kind == "table":
            if v is None:
                return "{0, 0}"
            if v not in self.tables:
                fail("%s: unknown table %s" % (where, v))
            if v not in self.table_at:
                self.table_at[v] = self.array("Text", [self.textref(t) for t in self.tables[v]], hint)
            return self.table_at[v]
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
                items.append("{%s, %s}" % (self.textref(self.text(k, where)),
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
            return "List<Text>"
        if kind == "ints":
            return "List<int64_t>"
        if kind == "pairs":
            return "List<TextPair>"
        if kind == "slotmap":
            return "List<SlotMap>"
        if kind.startswith("ref:"):
            return "int"
        if kind.startswith("refs:"):
            return "List<int>"
        if kind.startswith("refmap:"):
            return "List<RefList>"
        if kind.startswith("rows:"):
            return "List<%sRow>" % kind.split(":", 1)[1]
        fail("%s: unknown field kind %s" % (where, kind))

    def row_init(self, tname, name, certified, item, where):
        vals = [self.textref(name or ""), "true" if certified else "false"]
        for f, kind in self.types[tname].items():
            vals.append(self.value(kind, item.get(f), "%s.%s" % (where, f), tname))
        return "{" + ", ".join(vals) + "}"

    # ---- output

    def rows_part(self, guard):
        # The values first: they fill the character array and the pools.
        for t in self.type_order:
            for f, kind in self.types[t].items():
                ctype = self.ctype(kind, t + "." + f)
                if ctype.startswith("List<"):
                    self.pool(ctype[len("List<"):-1])
        inits = {}
        for t in self.row_order:
            inits[t] = [self.row_init(t, name, certified, item, "%s %s" % (t, name or i))
                        for i, (name, certified, item) in enumerate(self.rows[t])]
        # The kinds and pools of one header: their own namespace, so that two
        # such headers can meet in one namespace.
        lines = [
            "inline namespace %s {" % guard.lower().rstrip("_"),
            "",
            "template <class T>",
            "struct Pool;",
            "",
            "// A text: its place in kChars.",
            "struct Text {",
            "  uint32_t off;",
            "  uint32_t len;",
            "  constexpr operator std::string_view() const;",
            "  constexpr bool empty() const { return len == 0; }",
            "  constexpr size_t size() const { return len; }",
            "  friend constexpr bool operator==(Text a, std::string_view b) { return std::string_view(a) == b; }",
            "  template <class Out>",
            "  friend auto operator<<(Out& out, Text t) -> decltype(out << std::string_view()) {",
            "    return out << std::string_view(t);",
            "  }",
            "};",
            "",
            "// A list: its place in the pool of its element type.",
            "template <class T>",
            "struct List {",
            "  uint32_t off;",
            "  uint32_t len;",
            "  constexpr const T* data() const { return Pool<T>::items() + off; }",
            "  constexpr const T* begin() const { return data(); }",
            "  constexpr const T* end() const { return data() + len; }",
            "  constexpr size_t size() const { return len; }",
            "  constexpr bool empty() const { return len == 0; }",
            "  constexpr const T& operator[](size_t i) const { return data()[i]; }",
            "  constexpr operator std::span<const T>() const { return {data(), len}; }",
            "};",
            "",
            "struct TextPair {",
            "  Text key;",
            "  Text value;",
            "};",
            "struct SlotMap {",
            "  Text key;",
            "  List<TextPair> entries;",
            "};",
            "struct RefList {",
            "  Text key;",
            "  List<int> refs;",
            "};",
            "",
        ]
        for t in self.type_order:
            lines.append("struct %sRow {" % t)
            lines.append("  Text name;")
            lines.append("  bool certified;")
            for f, kind in self.types[t].items():
                lines.append("  %s %s;" % (self.ctype(kind, t + "." + f), f))
            lines.append("};")
            lines.append("")
        lines.append("inline constexpr char kChars[] =")
        chunk = ""
        for text in self.chars:
            chunk += text
            while len(chunk) >= 96:
                lines.append("    " + char_literal(chunk[:96]))
                chunk = chunk[96:]
        lines.append("    " + char_literal(chunk) + ";")
        lines.append("constexpr Text::operator std::string_view() const { return {kChars + off, len}; }")
        lines.append("")
        for i, ctype in enumerate(self.pool_order):
            items = self.pools[ctype]
            name = "kPool%d" % i
            # One element at least, so that an empty list has a place.
            lines.append("inline constexpr %s %s[%d] = {" % (ctype, name, max(1, len(items))))
            for it in items:
                lines.append("    %s," % it)
            lines.append("};")
            lines.append("template <>")
            lines.append("struct Pool<%s> {" % ctype)
            lines.append("  static constexpr const %s* items() { return %s; }" % (ctype, name))
            lines.append("};")
            lines.append("")
        for t in self.row_order:
            lines.append("inline constexpr std::array<%sRow, %d> k%sRows = {{" % (t, len(inits[t]), t))
            for (name, _, _), s in zip(self.rows[t], inits[t]):
                lines.append("    %s,%s" % (s, "  // " + name if name else ""))
            lines.append("}};")
            for i, (name, _, _) in enumerate(self.rows[t]):
                if name:
                    lines.append("inline constexpr int %s = %d;" % (name, i))
            lines.append("")
        lines += ["}  // inline namespace", ""]
        return lines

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
            lines += self.rows_part(guard)
        lines += ["}  // namespace %s" % namespace, "", "#endif  // " + guard, ""]
        return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--namespace", required=True)
    ap.add_argument("--header", required=True, help="include path of the generated header")
    ap.add_argument("--out-h", required=True)
    gencore.add_list_argument(ap)
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()

    def text():
        cat = Catalog()
        for path in args.inputs:
            with open(path) as f:
                cat.load(yaml.safe_load(f), path)
        guard = args.header.upper().replace("/", "_").replace(".", "_") + "_"
        return cat.header(args.namespace, guard, [os.path.basename(p) for p in args.inputs])

    gencore.emit([(args.out_h, text)], args.list)


if __name__ == "__main__":
    main()
