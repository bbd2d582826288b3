#!/usr/bin/env python3
"""The generator refuses data whose counts or table names do not resolve, and
its rows read back as written and hold nothing the loader must relocate.
Usage: catalog_gen_test.py [C++ compiler]"""
import os
import re
import subprocess
import sys
import tempfile

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "catalog_gen.py")
ROWS = "types:\n  T:\n    Name: text\n    Up: ref:T\n    Slots: texts\nrows:\n  T:\n"
CASES = [
    ("tables:\n  a:\n    count: 2\n    values: [x, y]\n  b:\n    concat: [a]\n", 0, ""),
    ("tables:\n  a:\n    count: 2\n    values: [x]\n", 1, "table a has 1 entries, expected 2"),
    ("tables:\n  a:\n    concat: [b]\n", 1, "table a names unknown table b"),
    ("tables:\n  a:\n    unique: true\n    values: [x, x]\n", 1, "table a holds x twice"),
    # rows: references resolve by name, counts and kinds are checked
    (ROWS + "    items:\n      - {name: kA, Slots: [{range: [1, 3]}]}\n      - {name: kB, Up: kA}\n", 0, ""),
    (ROWS + "    items:\n      - {name: kA, Up: kNone}\n", 1, "unknown T kNone"),
    (ROWS + "    count: 2\n    items:\n      - {name: kA}\n", 1, "T has 1 rows, expected 2"),
    (ROWS + "    items:\n      - {name: kA, Name: 02}\n", 1, "is not a text"),
    (ROWS + "    items:\n      - {name: kA, Color: red}\n", 1, "unknown field Color"),
    (ROWS + "    items:\n      - {name: kA}\n      - {name: kA}\n", 1, "name kA defined twice"),
]



def decode(h):
    """The character array, the Text pool and the row lines (by name) of a header."""
    lits = re.search(r"inline constexpr char kChars\[\] =\n((?:    \".*\"[;]?\n)+)", h).group(1)
    raw = "".join(re.findall(r'^    "(.*)";?$', lits, re.M))
    chars = re.sub(rb"\\([0-7]{3}|.)", lambda m: bytes([int(m.group(1), 8)]) if len(m.group(1)) == 3
                   else m.group(1), raw.encode()).decode()
    pool = re.search(r"inline constexpr Text kPool\d+\[\d+\] = \{\n((?:    \{.*\},\n)*)", h).group(1)
    texts = [chars[int(o):int(o) + int(n)] for o, n in re.findall(r"\{(\d+), (\d+)\}", pool)]
    rows = dict((m.group(2), m.group(1)) for m in re.finditer(r"^    (\{.*\}),  // (\w+)$", h, re.M))
    return chars, texts, rows


def check_rows(h):
    """kA's Slots read 1, 2, 3; kB reads name kB, certified, no Name, Up kA, no Slots."""
    bad = []
    try:
        chars, texts, rows = decode(h)
    except AttributeError:
        return ["no character array, text pool or rows found"]
    m = re.fullmatch(r"\{\{(\d+), (\d+)\}, true, \{0, 0\}, 0, \{0, 0\}\}", rows.get("kB", ""))
    if not m or chars[int(m.group(1)):int(m.group(1)) + int(m.group(2))] != "kB":
        bad.append("row kB: %r" % rows.get("kB"))
    m = re.fullmatch(r"\{.*, -1, \{(\d+), (\d+)\}\}", rows.get("kA", ""))
    if not m or texts[int(m.group(1)):int(m.group(1)) + int(m.group(2))] != ["1", "2", "3"]:
        bad.append("row kA: %r" % rows.get("kA"))
    return bad


def check_relocations(cxx, d):
    """An object using the rows and their lists has no data the loader relocates."""
    src = os.path.join(d, "use.cc")
    with open(src, "w") as f:
        f.write('#include "t.gen.h"\n'
                'extern "C" const void* rows() { return n::kTRows.data(); }\n'
                'extern "C" const void* slots(int i) { return n::kTRows[i].Slots.data(); }\n'
                'extern "C" const char* name(int i) { return std::string_view(n::kTRows[i].name).data(); }\n')
    obj = os.path.join(d, "use.o")
    subprocess.run([cxx, "-std=c++20", "-O2", "-fPIC", "-I", d, "-c", src, "-o", obj], check=True)
    sections = subprocess.run(["readelf", "-SW", obj], capture_output=True, text=True, check=True).stdout
    if ".data.rel.ro" in sections or ".rela.rodata" in sections or ".rodata" not in sections:
        return ["relocated or missing row data:\n" + sections]
    return []


def check_escapes(cxx, d):
    """Texts with a control byte before a hex digit, and a non-ASCII one,
    read back as written, in a text table and in the rows' character array."""
    data = ('tables:\n  t:\n    values: ["\\x01a", "\\x1fF0", "\\u00fc9"]\n'
            + ROWS + '    items:\n      - {name: kA, Name: "\\x02b\\u00fc"}\n')
    src = os.path.join(d, "e.yaml")
    with open(src, "w") as f:
        f.write(data)
    subprocess.run([sys.executable, GEN, "--namespace", "n", "--header", "e.gen.h",
                    "--out-h", os.path.join(d, "e.gen.h"), src], check=True)
    use = os.path.join(d, "e.cc")
    with open(use, "w") as f:
        f.write('#include "e.gen.h"\n'
                'static_assert(n::t[0] == std::string_view("\\001" "a", 2));\n'
                'static_assert(n::t[1] == std::string_view("\\037" "F0", 3));\n'
                'static_assert(n::t[2] == std::string_view("\\303\\274" "9", 3));\n'
                'static_assert(std::string_view(n::kTRows[0].Name) == std::string_view("\\002" "b\\303\\274", 4));\n')
    p = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", d, use], capture_output=True, text=True)
    return [] if p.returncode == 0 else ["escapes do not read back:\n" + p.stderr]


failed = 0
cxx = sys.argv[1] if len(sys.argv) > 1 else None
with tempfile.TemporaryDirectory() as d:
    for data, rc, msg in CASES:
        src = os.path.join(d, "t.yaml")
        with open(src, "w") as f:
            f.write(data)
        p = subprocess.run([sys.executable, GEN, "--namespace", "n", "--header", "t.gen.h",
                            "--out-h", os.path.join(d, "t.gen.h"), src], capture_output=True, text=True)
        if rc == 0 and "kB" in data:
            with open(os.path.join(d, "t.gen.h")) as f:
                h = f.read()
            bad = check_rows(h) + ([] if "inline constexpr int kB = 1;" in h else ["no constant kB"])
            if cxx:
                bad += check_relocations(cxx, d)
            for b in bad:
                print("case %r: %s" % (data, b))
                failed += 1
        if p.returncode != rc or msg not in p.stderr:
            print("case %r: rc=%d stderr=%r" % (data, p.returncode, p.stderr))
            failed += 1
    if cxx:
        for b in check_escapes(cxx, d):
            print(b)
            failed += 1
sys.exit(1 if failed else 0)
