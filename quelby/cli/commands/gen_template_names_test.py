#!/usr/bin/env python3
"""Checks of gen_template_names.py: each row declares its handle typed by the
records it prints (records declared ahead as structs, messages as classes,
standard types not at all), a fragment without a record is a plain text,
and rows that name no record for a handler or a namespace without its
RECORD_NAMESPACE row are refused with the row's name."""
import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_template_names.py")

GOOD = """RECORD_NAMESPACE(pub, a::b)
TEMPLATE(KRoutes, PRINTS(pub::Route), R"({{.Name}})")
TEMPLATE(KTwo, PRINTS(pub::Add, pub::Remove), R"(x)")
TEMPLATE(KMsg, PRINTS(MESSAGE(pub::Principal)), R"(x)")
TEMPLATE(KNames, PRINTS(std::string), R"({{.}})")
FRAGMENT(KPiece, NO_RECORD, R"(y)")
COMPOSITE(KWhole, PRINTS(Local), FIXED(kHead), FRAG(KPiece))
"""


class GenTemplateNamesTest(unittest.TestCase):
    def run_gen(self, rows):
        tmp = tempfile.TemporaryDirectory(prefix="gen_template_names.")
        self.addCleanup(tmp.cleanup)
        src, out = os.path.join(tmp.name, "rows.inc"), os.path.join(tmp.name, "names.h")
        with open(src, "w") as f:
            f.write(rows)
        p = subprocess.run([sys.executable, GEN, src, out], capture_output=True, text=True)
        text = open(out).read() if p.returncode == 0 else ""
        return p, text

    def test_handles(self):
        p, text = self.run_gen(GOOD)
        self.assertEqual(0, p.returncode, p.stderr)
        for line in ["namespace a::b {", "struct Add;", "class Principal;", "struct Route;",
                     "extern const Template<::a::b::Route> KRoutes;",
                     "extern const Template<::a::b::Add, ::a::b::Remove> KTwo;",
                     "extern const Template<::a::b::Principal> KMsg;",
                     "extern const Template<std::string> KNames;",
                     "extern const TemplateText KPiece;",
                     "extern const Template<::quelby::cli::commands::Local> KWhole;",
                     "struct Local;"]:
            self.assertIn(line + "\n", text)
        self.assertNotIn("struct string", text)

    def test_refused(self):
        for old, new, message in [
            ("TEMPLATE(KRoutes, PRINTS(pub::Route)", "TEMPLATE(KRoutes, NO_RECORD",
             "KRoutes is printed by handlers: it names the records it prints"),
            ("PRINTS(pub::Route)", "PRINTS(other::Route)", "KRoutes prints other::Route, whose namespace"),
            ("FRAGMENT(KPiece", "FRAGMENT(KRoutes", "template KRoutes given twice"),
        ]:
            with self.subTest(new=new):
                p, _ = self.run_gen(GOOD.replace(old, new))
                self.assertEqual(1, p.returncode)
                self.assertIn(message, p.stderr)
                self.assertNotIn("Traceback", p.stderr)

    def test_list_names_the_header(self):
        p = subprocess.run([sys.executable, GEN, "rows.inc", "/x/names.h", "--list"], capture_output=True, text=True)
        self.assertEqual((0, "/x/names.h\n"), (p.returncode, p.stdout))


if __name__ == "__main__":
    unittest.main()
