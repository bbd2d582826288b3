#!/usr/bin/env python3
"""Checks that every system file a configured build uses comes from a package
listed under .ci/packages.d/ or pulled in by a listed one.

Files are found in CMakeCache.txt (found programs and libraries), in
build.ninja (compilers, link lines, generators, the CMake package files read at
configure), in the files those package files import (libraries and programs of
imported targets) and, once the tree is built, in the compiler's recorded
header dependencies. Each file is mapped to its package with `dpkg -S`.

Usage: check_packages.py [BUILD_DIR] [--packages-dir DIR] [--source-dir DIR]
Exit 0 when every file is covered, 1 naming each file that is not.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

SKIP_PREFIXES = ("/proc/", "/dev/", "/sys/", "/tmp/")


def read_package_lists(packages_dir):
    listed = set()
    for path in sorted(glob.glob(os.path.join(packages_dir, "*.txt"))):
        with open(path, encoding="utf-8") as f:
            for line in f:
                for word in line.split("#", 1)[0].split():
                    listed.add(word)
    return listed


def files_from_cache(build_dir):
    out = set()
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^[A-Za-z0-9_.+-]+:(FILEPATH|PATH|STRING)=(.*)$", line.rstrip("\n"))
            if not m:
                continue
            for value in m.group(2).split(";"):
                if value.startswith("/"):
                    out.add(value)
    return out


PATH_TOKEN = re.compile(r"(?<![A-Za-z0-9_.=-])(/[A-Za-z0-9_.+@/-]+)")


def files_from_ninja(build_dir):
    out = set()
    for name in ("build.ninja", "rules.ninja", "CMakeFiles/rules.ninja"):
        path = os.path.join(build_dir, name)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                for m in PATH_TOKEN.finditer(line.replace("$ ", " ").replace("$:", ":")):
                    out.add(m.group(1))
    return out


def import_prefix(targets_file):
    """The install prefix a CMake export file computes for _IMPORT_PREFIX."""
    try:
        with open(targets_file, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    if "_IMPORT_PREFIX" not in text:
        return None
    ups = len(re.findall(r'get_filename_component\(_IMPORT_PREFIX "\$\{_IMPORT_PREFIX\}" PATH\)', text))
    if 'get_filename_component(_IMPORT_PREFIX "${CMAKE_CURRENT_LIST_FILE}" PATH)' not in text:
        return None
    prefix = os.path.dirname(os.path.realpath(targets_file))
    for _ in range(ups):
        prefix = os.path.dirname(prefix)
    return prefix


def files_from_cmake_packages(cmake_files):
    """Files the imported targets of the package files name (libraries,
    programs such as protoc plugins): CMake refuses to configure when one is
    missing, so each counts as used."""
    out = set()
    prefixes = {}
    for cf in cmake_files:
        if not cf.endswith(".cmake") or not os.path.isfile(cf):
            continue
        d = os.path.dirname(cf)
        if d not in prefixes:
            prefixes[d] = None
            for sib in glob.glob(os.path.join(d, "*.cmake")):
                p = import_prefix(sib)
                if p:
                    prefixes[d] = p
                    break
        with open(cf, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in re.finditer(r'(?:_IMPORT_CHECK_FILES_FOR_\S+|IMPORTED_LOCATION\w*)\s+((?:"[^"]*"\s*)+)', text,
                             re.IGNORECASE):
            for item in re.findall(r'"([^"]*)"', m.group(1)):
                if "${_IMPORT_PREFIX}" in item:
                    if not prefixes[d]:
                        continue
                    item = item.replace("${_IMPORT_PREFIX}", prefixes[d])
                if item.startswith("/"):
                    out.add(item)
    return out


def files_from_deps(build_dir):
    try:
        res = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True,
                             text=True, errors="replace", check=False)
    except FileNotFoundError:
        return set()
    out = set()
    for line in res.stdout.splitlines():
        if line.startswith("    /"):
            out.add(line.strip())
    return out


def candidates(path):
    """Names under which dpkg may know a file (merged /usr, symlinks)."""
    seen = []
    for p in (path, os.path.realpath(path)):
        for q in (p, re.sub(r"^/usr/", "/", p), re.sub(r"^/(bin|sbin|lib|lib64|lib32)/", r"/usr/\1/", p)):
            q = os.path.normpath(q)
            if q not in seen:
                seen.append(q)
    return seen


def dpkg_owners(paths):
    """Maps each path to the set of packages that own it (empty: none)."""
    owners = {}
    paths = sorted(paths)
    for i in range(0, len(paths), 400):
        chunk = paths[i:i + 400]
        res = subprocess.run(["dpkg", "-S", *chunk], capture_output=True, text=True,
                             errors="replace", check=False)
        for line in res.stdout.splitlines():
            if line.startswith("diversion "):
                continue
            pkgs, sep, path = line.partition(": ")
            if not sep:
                continue
            for pkg in pkgs.split(","):
                owners.setdefault(path.strip(), set()).add(pkg.strip().split(":")[0])
    return owners


def installed_closure(listed):
    """Every installed package that the listed ones pull in (Depends and
    Pre-Depends, through virtual packages), plus the essential set."""
    res = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${Status}\t${Essential}\t${Provides}\t${Pre-Depends}\t${Depends}\n"],
        capture_output=True, text=True, check=True)
    deps = {}
    providers = {}
    essential = set()
    for line in res.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) < 6 or not parts[1].endswith(" installed"):
            continue
        name = parts[0]
        if parts[2] == "yes":
            essential.add(name)
        for prov in parts[3].split(","):
            prov = prov.strip().split(" ")[0]
            if prov:
                providers.setdefault(prov, set()).add(name)
        alts = []
        for dep in (parts[4] + "," + parts[5]).split(","):
            for alt in dep.split("|"):
                alt = alt.strip().split(" ")[0].split(":")[0]
                if alt:
                    alts.append(alt)
        deps[name] = alts

    def resolve(name):
        found = set()
        if name in deps:
            found.add(name)
        found |= providers.get(name, set())
        return found

    todo = set()
    for name in set(listed) | essential:
        todo |= resolve(name)
    seen = set()
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for dep in deps.get(name, []):
            todo |= resolve(dep) - seen
    return seen


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build_dir", nargs="?", default="build")
    ap.add_argument("--packages-dir", default=os.path.join(here, "..", ".ci", "packages.d"))
    ap.add_argument("--source-dir", default=os.path.join(here, ".."))
    args = ap.parse_args()

    build_dir = os.path.realpath(args.build_dir)
    source_dir = os.path.realpath(args.source_dir)
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        print(f"check_packages: {build_dir} is not a configured build tree", file=sys.stderr)
        return 2

    used = files_from_cache(build_dir) | files_from_ninja(build_dir)
    used |= files_from_cmake_packages(sorted(used))
    used |= files_from_deps(build_dir)

    files = set()
    for p in used:
        if p.startswith(SKIP_PREFIXES) or not os.path.isfile(p):
            continue
        real = os.path.realpath(p)
        if any(x == d or x.startswith(d + "/") for x in (p, real) for d in (build_dir, source_dir)):
            continue
        files.add(os.path.normpath(p))

    names = {f: candidates(f) for f in files}
    owners = dpkg_owners({c for cs in names.values() for c in cs})
    allowed = installed_closure(read_package_lists(args.packages_dir))

    missing = {}
    unowned = []
    for f in sorted(files):
        pkgs = set()
        for c in names[f]:
            pkgs |= owners.get(c, set())
        if not pkgs:
            unowned.append(f)
        elif not pkgs & allowed:
            missing.setdefault(" or ".join(sorted(pkgs)), []).append(f)

    for f in unowned:
        print(f"check_packages: note: {f} belongs to no Debian package", file=sys.stderr)
    if missing:
        for pkg, fs in sorted(missing.items()):
            for f in fs:
                print(f"check_packages: {f} comes from {pkg}, which no list under .ci/packages.d/ names or pulls in")
        print(f"check_packages: {len(missing)} package(s) missing from .ci/packages.d/", file=sys.stderr)
        return 1
    print(f"check_packages: {len(files)} system files, all from listed packages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
