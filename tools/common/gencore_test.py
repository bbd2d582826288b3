#!/usr/bin/python3
"""The shared generator core: literals the compiler reads back byte for byte,
outputs left alone when unchanged, the listing, and the rows it refuses.
Usage: gencore_test.py [C++ compiler]"""
import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gencore  # noqa: E402

# The compiler, when given, as the first argument.
CXX = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None

# Texts whose literal must give back exactly their UTF-8 bytes.
TEXTS = [
    "plain",
    "",
    'a "quoted" \\ back\\slash',
    "line\nnext\ttab\rret",
    "\x01a",  # a control byte followed by a hex digit
    "\x1fF0\x7f7",  # ... by more hex digits, and DEL by an octal one
    "\x00" + "12",  # NUL then digits
    "??=???",  # would read as trigraphs
    "gr\u00fc\u00df \u20ac \U0001f600",
]


class Literals(unittest.TestCase):
    def test_forms(self):
        cases = [
            ("plain", '"plain"'),
            ('q"b\\', '"q\\"b\\\\"'),
            ("a\nb\tc\rd", '"a\\nb\\tc\\rd"'),
            ("\x01a", '"\\001a"'),
            ("\x7f7", '"\\1777"'),
            ("\u00fc", '"\u00fc"'),
            ("a??=b?", '"a?\\?=b?"'),
        ]
        for text, lit in cases:
            self.assertEqual(gencore.c_string(text), lit, repr(text))
        self.assertEqual(gencore.c_string("\u00fc", ascii_only=True), '"\\303\\274"')

    @unittest.skipUnless(CXX, "no C++ compiler given")
    def test_compiler_reads_the_bytes_back(self):
        # Each literal becomes a byte array the program prints in hex; the
        # expected hex is the text's UTF-8 bytes.
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "t.cc")
            lines = ["#include <cstdio>", "int main() {"]
            for ascii_only in (False, True):
                for t in TEXTS:
                    lines.append("  { static const char s[] = %s;" % gencore.c_string(t, ascii_only))
                    lines.append('    for (unsigned i = 0; i + 1 < sizeof s; ++i) std::printf("%02x", '
                                 "static_cast<unsigned char>(s[i]));")
                    lines.append('    std::printf("\\n"); }')
            lines.append("}")
            with open(src, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            exe = os.path.join(d, "t")
            subprocess.run([CXX, "-std=c++20", "-Wall", "-Werror", "-finput-charset=UTF-8", "-o", exe, src], check=True)
            got = subprocess.run([exe], capture_output=True, text=True, check=True).stdout.split("\n")
            want = [t.encode("utf-8").hex() for t in TEXTS] * 2
            self.assertEqual(got[:len(want)], want)

    def test_keywords(self):
        self.assertEqual(gencore.cpp_ident("namespace"), "namespace_")
        self.assertEqual(gencore.cpp_ident("requires"), "requires_")
        self.assertEqual(gencore.cpp_ident("vlan"), "vlan")


class Outputs(unittest.TestCase):
    def test_unchanged_file_keeps_its_time_stamp(self):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "a", "b", "x.h")
            self.assertTrue(gencore.write_if_changed(p, "one\n"))
            os.utime(p, (1000000, 1000000))
            self.assertFalse(gencore.write_if_changed(p, "one\n"))
            self.assertEqual(os.stat(p).st_mtime, 1000000)
            self.assertTrue(gencore.write_if_changed(p, "two \u00fc\n"))
            self.assertNotEqual(os.stat(p).st_mtime, 1000000)
            with open(p, encoding="utf-8") as f:
                self.assertEqual(f.read(), "two \u00fc\n")
            self.assertEqual(os.listdir(os.path.dirname(p)), ["x.h"])  # no temporary left

    def test_listing_writes_nothing_and_builds_no_text(self):
        with tempfile.TemporaryDirectory() as d:
            built = []

            def text():
                built.append(1)
                return "x\n"

            outs = [(os.path.join(d, "a.h"), text), (os.path.join(d, "a.cc"), "y\n")]
            s = io.StringIO()
            self.assertEqual(gencore.emit(outs, True, s), [p for p, _ in outs])
            self.assertEqual(s.getvalue(), "".join(p + "\n" for p, _ in outs))
            self.assertEqual((os.listdir(d), built), ([], []))
            gencore.emit(outs, False)
            self.assertEqual((sorted(os.listdir(d)), built), (["a.cc", "a.h"], [1]))
            calls = []
            lazy = gencore.lazy_outputs([os.path.join(d, "b.h"), os.path.join(d, "b.cc")],
                                        lambda: calls.append(1) or ["h\n", "cc\n"])
            gencore.emit(lazy, True, io.StringIO())
            self.assertEqual(calls, [])
            gencore.emit(lazy, False)
            self.assertEqual(calls, [1])
            with open(os.path.join(d, "b.cc")) as f:
                self.assertEqual(f.read(), "cc\n")
            with self.assertRaisesRegex(gencore.TableError, "written twice"):
                gencore.emit(outs + outs[:1], True, io.StringIO())


class Rows(unittest.TestCase):
    def test_calls(self):
        c = gencore.parse_http("GET /public/alerts/{id}/notes/{noteId}", "r")
        self.assertEqual((c.verb, c.path, c.path_names), ("GET", "/public/alerts/{id}/notes/{noteId}", ["id", "noteId"]))
        self.assertEqual(gencore.parse_sdk_call("DescribeVpcs", "r", {"DescribeVpcs": {}}).sdk, "DescribeVpcs")
        p = gencore.parse_param("ID id path string", "r")
        self.assertEqual((p.field, p.wire, p.place, p.type), ("ID", "id", "path", "string"))
        r = gencore.parse_result("200 []Alert", "r")
        self.assertEqual((r.code, r.payload), (200, "[]Alert"))
        self.assertEqual(gencore.parse_result("204 -", "r").payload, None)
        self.assertEqual((gencore.parse_result("VpcSet", "r").code), None)

    def test_refused(self):
        cases = [
            (lambda: gencore.parse_http("FETCH /a", "r"), "verb"),
            (lambda: gencore.parse_http("GET", "r"), "METHOD /path"),
            (lambda: gencore.parse_http("GET /a/../b", "r"), "bad path"),
            (lambda: gencore.parse_http("GET /a?x=1", "r"), "bad path"),
            (lambda: gencore.parse_http("GET a/b", "r"), "bad path"),
            (lambda: gencore.parse_http("GET /a/x{id}", "r"), "path segment"),
            (lambda: gencore.parse_http("GET /a/{id}/{id}", "r"), "given twice"),
            (lambda: gencore.parse_sdk_call("Nope", "r", {"DescribeVpcs": {}}), "the model lacks Nope"),
            (lambda: gencore.parse_sdk_call("a-b", "r"), "not a name"),
            (lambda: gencore.parse_param("ID id path", "r"), "Field wire place type"),
            (lambda: gencore.parse_param("ID id cookie string", "r"), "place 'cookie'"),
            (lambda: gencore.parse_param("1D id path string", "r"), "not a name"),
            (lambda: gencore.parse_result("OK Alert", "r"), "code payload"),
            (lambda: gencore.parse_result("418 Tea", "r", codes={200}), "status 418"),
            (lambda: gencore.check_keys({"a": 1, "b": 2}, {"a"}, "r"), "unknown keys ['b']"),
            (lambda: gencore.check_keys({"a": 1}, {"a"}, "r", required=("name",)), "needs name"),
            (lambda: gencore.check_keys(["a"], {"a"}, "r"), "a row is a mapping"),
            (lambda: gencore.check_params(gencore.parse_http("GET /a/{id}", "r"),
                                          [gencore.parse_param("ID other path string", "r")], "r"),
             "path parameter other not in /a/{id}"),
            (lambda: gencore.check_params(None, [gencore.parse_param("A a query string", "r"),
                                                 gencore.parse_param("A b query string", "r")], "r"),
             "a field given twice"),
        ]
        for fn, message in cases:
            with self.assertRaises(gencore.TableError) as e:
                fn()
            self.assertIn(message, str(e.exception))
            self.assertTrue(str(e.exception).startswith("r: "), str(e.exception))


if __name__ == "__main__":
    unittest.main()
