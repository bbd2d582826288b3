#!/usr/bin/env python3
"""The generator refuses data whose counts or table names do not resolve."""
import os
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

failed = 0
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
            for want in ("inline constexpr int kB = 1;", '{"1", "2", "3"}', '{"kB", true, "", 0, {}}'):
                if want not in h:
                    print("case %r: %r missing from the header" % (data, want))
                    failed += 1
        if p.returncode != rc or msg not in p.stderr:
            print("case %r: rc=%d stderr=%r" % (data, p.returncode, p.stderr))
            failed += 1
sys.exit(1 if failed else 0)
