#!/usr/bin/env python3
"""Include rules of the floors, checked over the sources under a root.

  - nothing under open_util/ includes a file under util/;
  - nothing under util/ includes a file under quelby/ or pellix/;
  - no two files include each other.

Exceptions stand in ALLOWED below, each with its reason. Prints each breach
and exits 1 when there is one. --modules also lists (without failing) the
pairs of modules that include each other, a module being a path without its
extension (foo.h and foo.cc): the circles still to be cut.
  check_layering.py [root]             scan root (default: the tree)
  check_layering.py --self-test [root] first show that planted breaches are found
  check_layering.py --modules [root]   list module circles too
"""
import os
import re
import sys
import tempfile

SKIP_DIRS = {'.git', 'build', 'node_modules', 'third_party'}
EXTS = ('.h', '.hh', '.hpp', '.cc', '.cpp', '.c', '.inc')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# (including file, included file): why it stays.
ALLOWED = {}

FLOOR_RULES = [
    ('open_util/', ('util/',)),
    ('util/', ('quelby/', 'pellix/')),
]


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIP_DIRS and not d.startswith('build-'))
        for name in sorted(filenames):
            if name.endswith(EXTS):
                path = os.path.join(dirpath, name)
                yield os.path.relpath(path, root).replace(os.sep, '/')


def includes(root, rel):
    out = []
    try:
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            for line in f:
                m = INCLUDE.match(line)
                if m:
                    out.append(m.group(1))
    except OSError:
        pass
    return out


def module(path):
    return os.path.splitext(path)[0]


def scan(root):
    """(breaches, file edges) of the tree under root."""
    files = list(sources(root))
    present = set(files)
    breaches = []
    edges = {}  # file -> files it includes
    for rel in files:
        for inc in includes(root, rel):
            for floor, above in FLOOR_RULES:
                if rel.startswith(floor) and inc.startswith(above) and (rel, inc) not in ALLOWED:
                    breaches.append('%s includes %s (a floor above)' % (rel, inc))
            if inc in present:
                edges.setdefault(rel, set()).add(inc)
    return breaches, edges


def check(root):
    breaches, edges = scan(root)
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, ()) and (a, b) not in ALLOWED:
                breaches.append('%s and %s include each other' % (a, b))
    return breaches


def module_circles(root):
    _, edges = scan(root)
    mods = {}
    for a, bs in edges.items():
        for b in bs:
            ma, mb = module(a), module(b)
            if ma != mb:
                mods.setdefault(ma, {}).setdefault(mb, (a, b))
    out = []
    for a in sorted(mods):
        for b in sorted(mods[a]):
            if a < b and a in mods.get(b, {}):
                (f1, t1), (f2, t2) = mods[a][b], mods[b][a]
                out.append('%s and %s: %s -> %s, %s -> %s' % (a, b, f1, t1, f2, t2))
    return out


def self_test():
    planted = {
        'open_util/x/a.h': '#include "util/x/b.h"\n',
        'util/x/b.h': '#include "quelby/x/c.h"\n',
        'util/x/d.h': '#include "util/x/e.h"\n',
        'util/x/e.h': '#include "util/x/d.h"\n',
        'util/x/f.cc': '#include "util/x/f.h"\n#include "open_util/x/a.h"\n',
        'util/x/f.h': '',
    }
    with tempfile.TemporaryDirectory() as work:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(work, rel)), exist_ok=True)
            with open(os.path.join(work, rel), 'w') as f:
                f.write(text)
        found = '\n'.join(check(work))
    want = ['open_util/x/a.h includes util/x/b.h', 'util/x/b.h includes quelby/x/c.h',
            'util/x/d.h and util/x/e.h include each other']
    for w in want:
        if w not in found:
            print('FAIL: planted breach not found: ' + w)
            return False
    if 'util/x/f' in found:
        print('FAIL: a sound include was reported:\n' + found)
        return False
    return True


def main(argv):
    args = argv[1:]
    modules = False
    if args and args[0] == '--self-test':
        if not self_test():
            return 1
        args = args[1:]
    elif args and args[0] == '--modules':
        modules = True
        args = args[1:]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if modules:
        for m in module_circles(root):
            print('module circle: ' + m)
    breaches = check(root)
    for b in breaches:
        print(b)
    if breaches:
        print('%d layering breach(es)' % len(breaches))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
