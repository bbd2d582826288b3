"""The shape the generators' own tests share: run a generator on a table
written to a temporary directory, and check a table of bad rows, each made
by changing one text of a good table, is refused with a message and without
a traceback."""
import os
import subprocess
import sys
import tempfile
import unittest


class GeneratorTest(unittest.TestCase):
    GEN = None            # the generator script
    TABLE_NAME = "table.yaml"
    ARGS = ()             # arguments before --table (e.g. --models DIR)

    def run_gen(self, table, *extra):
        """(the finished process, the --out directory) of a run on 'table'."""
        tmp = tempfile.TemporaryDirectory(prefix="gencore_testing.")
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, self.TABLE_NAME)
        with open(path, "w") as f:
            f.write(table)
        out = os.path.join(tmp.name, "out")
        p = subprocess.run([sys.executable, self.GEN, *self.ARGS, "--table", path, "--out", out, *extra],
                           capture_output=True, text=True)
        return p, out

    def assert_refused(self, good, cases, where=""):
        """Each (old, new, message): 'good' with 'old' made 'new' fails with
        'message' (and 'where') in its error text."""
        for old, new, message in cases:
            with self.subTest(new=new):
                self.assertIn(old, good)
                p, _ = self.run_gen(good.replace(old, new))
                self.assertEqual(1, p.returncode, p.stdout)
                self.assertIn(message, p.stderr)
                self.assertIn(where, p.stderr)
                self.assertNotIn("Traceback", p.stderr)
