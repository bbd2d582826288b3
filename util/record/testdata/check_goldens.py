#!/usr/bin/python3
"""Reads every golden JSON text with Python's json, keys kept in order and
duplicates kept, and writes it back: the text must come out unchanged. A
golden file holds lines "name<TAB>json", or one JSON text per line."""

import json
import sys


class Pairs(list):
    pass


def dump(v):
    if isinstance(v, Pairs):
        return "{" + ",".join(dump(k) + ":" + dump(x) for k, x in v) + "}"
    if isinstance(v, list):
        return "[" + ",".join(dump(x) for x in v) + "]"
    text = json.dumps(v, ensure_ascii=False, separators=(",", ":"))
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"), ("\u2028", "\\u2028"),
                    ("\u2029", "\\u2029")):
        text = text.replace(ch, esc)
    return text


def main(*paths):
    return max(check(p) for p in paths)


def check(path):
    bad = 0
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            name, text = line.split("\t", 1) if "\t" in line else ("line %d" % n, line)
            value = json.loads(text, object_pairs_hook=Pairs)
            if dump(value) != text:
                print("%s:%d %s: read back as %s" % (path, n, name, dump(value)))
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
