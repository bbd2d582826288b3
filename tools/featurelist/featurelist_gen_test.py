#!/usr/bin/env python3
"""Checks of featurelist_gen.py: each row becomes one flag field in the
template's place, in row order, with exactly the options its cells give;
malformed rows are refused with a message naming the row, and --list names
the one file a run writes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore_testing  # noqa: E402

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "featurelist_gen.py")
NAME = "x/flags.proto"

TEMPLATE = """syntax = "proto2";
package t;
import "google/protobuf/descriptor.proto";
message FeatureEnableMode {
  enum Type {
    kStrictVersionChecks = 0;
    kTransitionBarrier = 1;
    kStopTheWorld = 2;
    kLegacy = 3;
  }
}
message L {
  reserved 4;
  @FEATURE_FLAGS@
}
extend google.protobuf.FieldOptions {
  optional FeatureEnableMode.Type feature_enable_mode = 50005;
  optional bool auto_enable_on_new_clusters = 50006;
  optional string jira_epic_id = 50007;
  optional string services_allowed_to_set = 50011;
}
"""

HEADER = "name\tnumber\tmode\tepic\tauto_enable\tservices\tdeprecated\tdefault\n"
GOOD = ("# a comment\n" + HEADER +
        "b_flag\t7\tL\t-\t-\t-\t-\tfalse\n"
        "a_flag\t2\tS\tENG-12345\ttrue\tx_exec,y_exec\ttrue\t-\n"
        "bare\t3\t-\t-\t-\t-\t-\t-\n")


class FeatureListGenTest(gencore_testing.GeneratorTest):
    GEN = GEN
    TABLE_NAME = "flags.tsv"

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="featurelist_gen_test.")
        self.addCleanup(tmp.cleanup)
        self.template = os.path.join(tmp.name, "flags.proto.in")
        with open(self.template, "w") as f:
            f.write(TEMPLATE)
        self.ARGS = ("--template", self.template, "--name", NAME)

    def generated(self, table=GOOD):
        p, out = self.run_gen(table)
        self.assertEqual(0, p.returncode, p.stderr)
        with open(os.path.join(out, NAME)) as f:
            return f.read(), out

    def test_rows_become_fields_in_row_order(self):
        text, _ = self.generated()
        self.assertIn(
            "  reserved 4;\n"
            "  optional bool b_flag = 7 [default = false, (feature_enable_mode) = kLegacy];\n"
            "  optional bool a_flag = 2 [deprecated = true, (feature_enable_mode) = kStrictVersionChecks, "
            '(auto_enable_on_new_clusters) = true, (jira_epic_id) = "ENG-12345", '
            '(services_allowed_to_set) = "x_exec,y_exec"];\n'
            "  optional bool bare = 3;\n"
            "}\n", text)
        self.assertNotIn("@FEATURE_FLAGS@", text)

    @unittest.skipUnless(shutil.which("protoc"), "needs protoc")
    def test_protoc_reads_the_options_back(self):
        _, out = self.generated()
        p = subprocess.run(["protoc", "--proto_path=" + out, "--include_imports", "--descriptor_set_out=/dev/stdout",
                            NAME], capture_output=True)
        self.assertEqual(0, p.returncode, p.stderr)
        d = subprocess.run(["protoc", "--decode_raw"], input=p.stdout, capture_output=True)
        self.assertEqual(0, d.returncode, d.stderr)
        decoded = re.sub(r"\n +", "\n ", d.stdout.decode())
        # Each field with its number, optional bool, and its options (a
        # default is not an option), as protoc stored them.
        for field in (
                '1: "b_flag"\n 3: 7\n 4: 1\n 5: 8\n 7: "false"\n 8 {\n 50005: 3\n }\n',
                '1: "a_flag"\n 3: 2\n 4: 1\n 5: 8\n 8 {\n 3: 1\n 50005: 0\n 50006: 1\n 50007: "ENG-12345"\n'
                ' 50011: "x_exec,y_exec"\n }\n',
                '1: "bare"\n 3: 3\n 4: 1\n 5: 8\n 10: "bare"\n'):
            self.assertIn(field, decoded)

    def test_list_names_the_written_file(self):
        listed, out = self.run_gen(GOOD, "--list")
        self.assertEqual(0, listed.returncode, listed.stderr)
        self.assertEqual([os.path.join(out, NAME)], listed.stdout.split())
        self.assertFalse(os.path.exists(out))

    def test_bad_rows_are_refused(self):
        row = "b_flag\t7\tL\t-\t-\t-\t-\tfalse\n"
        self.assert_refused(GOOD, [
            (row, "b_flag\t7\tL\t-\t-\t-\tfalse\n", "flags.tsv:3: 7 cells, expected 8"),
            (row, "b-flag\t7\tL\t-\t-\t-\t-\tfalse\n", "flags.tsv:3: not a field name"),
            (row, "b_flag\t07\tL\t-\t-\t-\t-\tfalse\n", "flags.tsv:3: not a field number"),
            (row, "b_flag\t0\tL\t-\t-\t-\t-\tfalse\n", "flags.tsv:3: not a field number"),
            (row, "b_flag\t19001\tL\t-\t-\t-\t-\tfalse\n", "field number 19001 cannot be used"),
            (row, "b_flag\t7\tX\t-\t-\t-\t-\tfalse\n", "flags.tsv:3: mode is one of S T W L or -"),
            (row, "b_flag\t7\tL\tENG 1\t-\t-\t-\tfalse\n", "flags.tsv:3: epic"),
            (row, "b_flag\t7\tL\t-\tyes\t-\t-\tfalse\n", 'auto_enable is "true" or "-"'),
            (row, "b_flag\t7\tL\t-\t-\ta, b\t-\tfalse\n", "services are names joined by ','"),
            (row, "b_flag\t7\tL\t-\t-\t-\t-\ttrue\n", 'default is "false" or "-"'),
            (row, "a_flag\t7\tL\t-\t-\t-\t-\tfalse\n", "flags.tsv:4: a_flag already on line 3"),
            (row, "b_flag\t2\tL\t-\t-\t-\t-\tfalse\n", "flags.tsv:4: number 2 already on line 3"),
            (HEADER, HEADER.replace("epic", "jira"), "flags.tsv:2: the header is"),
        ])

    def test_template_needs_the_marker_once(self):
        for text in (TEMPLATE.replace("  @FEATURE_FLAGS@\n", ""), TEMPLATE.replace("  @FEATURE_FLAGS@\n",
                                                                                     "  @FEATURE_FLAGS@\n" * 2)):
            with open(self.template, "w") as f:
                f.write(text)
            p, _ = self.run_gen(GOOD)
            self.assertEqual(1, p.returncode)
            self.assertIn("needs the line @FEATURE_FLAGS@ once", p.stderr)
            self.assertNotIn("Traceback", p.stderr)


if __name__ == "__main__":
    unittest.main()
