#!/usr/bin/python3
"""quelby_cli links only the schema files it uses: every generated schema
file that declares extensions of a message the program links must be linked
too, or a message read by the program loses those fields to its unknown
fields (and its text and JSON forms change).

  linked_extensions_test.py PROGRAM BUILD_DIR
"""

import os
import re
import subprocess
import sys

EXTENSION = re.compile(r"ExtensionIdentifier<\s*::([\w:]+)\s*,")


def table_symbol(proto_path):
    """The symbol protoc gives the file's descriptor table."""
    return "descriptor_table_" + "".join(c if c.isalnum() else "_%02x" % ord(c) for c in proto_path)


def linked(program):
    """Classes with a vtable in the program, and its defined symbols."""
    out = subprocess.run(["nm", "-C", "--defined-only", program], capture_output=True, text=True,
                         check=True).stdout
    classes, symbols = set(), set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        name = parts[2]
        if name.startswith("vtable for "):
            classes.add(name[len("vtable for "):])
        else:
            symbols.add(name)
    return classes, symbols


def extension_files(build):
    """(proto path, extended message classes) of every generated file with extensions."""
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing")]
        for f in files:
            if not f.endswith(".pb.cc"):
                continue
            path = os.path.join(root, f)
            with open(path, errors="replace") as src:
                extended = set(EXTENSION.findall(src.read()))
            if extended:
                yield os.path.relpath(path, build)[:-len(".pb.cc")] + ".proto", extended


def main():
    program, build = sys.argv[1], sys.argv[2]
    classes, symbols = linked(program)
    checked, missing = 0, []
    for proto, extended in sorted(extension_files(build)):
        # Options of descriptors are read by name through their own files.
        ours = sorted(c for c in extended if c in classes and not c.startswith("google::protobuf::"))
        if not ours:
            continue
        checked += 1
        if table_symbol(proto) not in symbols:
            missing.append("%s (extends %s)" % (proto, ", ".join(ours)))
    print("files extending messages of %s: %d" % (os.path.basename(program), checked))
    for m in missing:
        print("not linked: " + m)
    if checked < 5:
        print("too few files with extensions found under %s" % build)
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
