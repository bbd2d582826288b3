#!/usr/bin/env python3
"""The generator refuses data whose counts or table names do not resolve."""
import os
import subprocess
import sys
import tempfile

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "catalog_gen.py")
CASES = [
    ("tables:\n  a:\n    count: 2\n    values: [x, y]\n  b:\n    concat: [a]\n", 0, ""),
    ("tables:\n  a:\n    count: 2\n    values: [x]\n", 1, "table a has 1 entries, expected 2"),
    ("tables:\n  a:\n    concat: [b]\n", 1, "table a names unknown table b"),
]

failed = 0
with tempfile.TemporaryDirectory() as d:
    for data, rc, msg in CASES:
        src = os.path.join(d, "t.yaml")
        with open(src, "w") as f:
            f.write(data)
        p = subprocess.run([sys.executable, GEN, "--namespace", "n", "--header", "t.gen.h",
                            "--out-h", os.path.join(d, "t.gen.h"), src], capture_output=True, text=True)
        if p.returncode != rc or msg not in p.stderr:
            print("case %r: rc=%d stderr=%r" % (data, p.returncode, p.stderr))
            failed += 1
sys.exit(1 if failed else 0)
