#!/usr/bin/env python3
"""Turns the feature flag table into the flag fields of a schema file.

The table (tab separated, '#' lines are comments) starts with the header

  name number mode epic auto_enable services deprecated default

and has one row per flag, in declaration order:

  name         the field name
  number       the field number
  mode         the feature_enable_mode option: S, T, W or L (kStrictVersionChecks,
               kTransitionBarrier, kStopTheWorld, kLegacy)
  epic         the jira_epic_id option
  auto_enable  "true": the auto_enable_on_new_clusters option
  services     the services_allowed_to_set option, program names joined by ","
  deprecated   "true": the standard deprecated option
  default      "false": an explicit default; "-": none

"-" leaves an option out. Each row becomes one "optional bool" field, put
where the template has the line @FEATURE_FLAGS@. A repeated name or number,
a number the schema cannot take, or a malformed cell fails the generation
(and the build), naming the row.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore  # noqa: E402

COLUMNS = ["name", "number", "mode", "epic", "auto_enable", "services", "deprecated", "default"]
MODES = {"S": "kStrictVersionChecks", "T": "kTransitionBarrier", "W": "kStopTheWorld", "L": "kLegacy"}
MARKER = "@FEATURE_FLAGS@"
MAX_NUMBER = (1 << 29) - 1
PROTOBUF_RESERVED = range(19000, 20000)

_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_SERVICES = re.compile(r"[A-Za-z0-9_]+(,[A-Za-z0-9_]+)*")
_TEXT = re.compile(r"[\x21-\x7e]+")


class Flag:
    def __init__(self, name, number, mode, epic, auto_enable, services, deprecated, default):
        self.name, self.number, self.mode, self.epic = name, number, mode, epic
        self.auto_enable, self.services, self.deprecated, self.default = auto_enable, services, deprecated, default


def _flag_word(cell, word, where, column):
    if cell not in (word, "-"):
        raise gencore.TableError('%s: %s is "%s" or "-", not %r' % (where, column, word, cell))
    return cell == word


def parse_table(text, path):
    """The flags of a table's text, in row order."""
    flags = []
    header = None
    names, numbers = {}, {}
    for lineno, line in enumerate(text.split("\n"), 1):
        where = "%s:%d" % (path, lineno)
        if not line.strip() or line.startswith("#"):
            continue
        cells = line.split("\t")
        if header is None:
            if cells != COLUMNS:
                raise gencore.TableError("%s: the header is %s" % (where, "\\t".join(COLUMNS)))
            header = cells
            continue
        if len(cells) != len(COLUMNS):
            raise gencore.TableError("%s: %d cells, expected %d" % (where, len(cells), len(COLUMNS)))
        name, number, mode, epic, auto_enable, services, deprecated, default = cells
        if not _NAME.fullmatch(name):
            raise gencore.TableError("%s: not a field name: %r" % (where, name))
        if not number.isdigit() or number.startswith("0"):
            raise gencore.TableError("%s: not a field number: %r" % (where, number))
        n = int(number)
        if n > MAX_NUMBER or n in PROTOBUF_RESERVED:
            raise gencore.TableError("%s: field number %d cannot be used" % (where, n))
        if mode != "-" and mode not in MODES:
            raise gencore.TableError("%s: mode is one of %s or -, not %r" % (where, " ".join(MODES), mode))
        if epic != "-" and not _TEXT.fullmatch(epic):
            raise gencore.TableError("%s: epic %r" % (where, epic))
        if services != "-" and not _SERVICES.fullmatch(services):
            raise gencore.TableError("%s: services are names joined by ',', not %r" % (where, services))
        flag = Flag(name, n, None if mode == "-" else MODES[mode], None if epic == "-" else epic,
                    _flag_word(auto_enable, "true", where, "auto_enable"),
                    None if services == "-" else services,
                    _flag_word(deprecated, "true", where, "deprecated"),
                    _flag_word(default, "false", where, "default"))
        if name in names:
            raise gencore.TableError("%s: %s already on line %d" % (where, name, names[name]))
        if n in numbers:
            raise gencore.TableError("%s: number %d already on line %d" % (where, n, numbers[n]))
        names[name], numbers[n] = lineno, lineno
        flags.append(flag)
    if header is None:
        raise gencore.TableError("%s: no header" % path)
    return flags


def field_line(flag):
    """The declaration of one flag, its options in number order."""
    opts = []
    if flag.default:
        opts.append("default = false")
    if flag.deprecated:
        opts.append("deprecated = true")
    if flag.mode:
        opts.append("(feature_enable_mode) = %s" % flag.mode)
    if flag.auto_enable:
        opts.append("(auto_enable_on_new_clusters) = true")
    if flag.epic:
        opts.append("(jira_epic_id) = %s" % gencore.c_string(flag.epic))
    if flag.services:
        opts.append("(services_allowed_to_set) = %s" % gencore.c_string(flag.services))
    line = "optional bool %s = %d" % (flag.name, flag.number)
    if opts:
        line += " [" + ", ".join(opts) + "]"
    return line + ";"


def render(template, template_path, flags, source_note):
    lines = template.split("\n")
    at = [i for i, l in enumerate(lines) if l.strip() == MARKER]
    if len(at) != 1:
        raise gencore.TableError("%s: needs the line %s once, has it %d times" % (template_path, MARKER, len(at)))
    indent = lines[at[0]][:len(lines[at[0]]) - len(lines[at[0]].lstrip())]
    body = [indent + field_line(f) for f in flags]
    head = ["// Generated from %s; do not edit." % source_note]
    return "\n".join(head + lines[:at[0]] + body + lines[at[0] + 1:])


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--template", required=True, help="the schema file with the line " + MARKER)
    p.add_argument("--table", required=True, help="the flag table")
    p.add_argument("--out", required=True, help="the root the schema file is written under")
    p.add_argument("--name", required=True, help="the schema file's path under --out")
    p.add_argument("--source-note", default=None, help="how the generated file names its sources")
    gencore.add_list_argument(p)
    args = p.parse_args(argv)
    out = os.path.join(args.out, args.name)

    def build():
        with open(args.template, encoding="utf-8") as f:
            template = f.read()
        with open(args.table, encoding="utf-8") as f:
            flags = parse_table(f.read(), args.table)
        note = args.source_note or "%s and %s" % (os.path.basename(args.template), os.path.basename(args.table))
        return render(template, args.template, flags, note)

    try:
        gencore.emit([(out, build)], args.list)
    except gencore.TableError as e:
        sys.stderr.write("featurelist_gen: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
