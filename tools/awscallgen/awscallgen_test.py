#!/usr/bin/python3
"""Checks of awscallgen.py: bad rows are refused with a message naming the
row, --list names exactly the files a run writes, and the declared parts of a
row (checks, bindings, paging, result fields, failure handling) land in the
operation's code."""
import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "awscallgen.py")
MODELS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "aws_sdk", "models")

GOOD = """service: KMS
ops:
- op: ListThingsOp
  doc: Lists things.
  params: ListThingsParams
  call: ListAliases
  method: ListThings
  require: ["region_name AWS region is not provided"]
  request: ["key_id KeyId ifset string"]
  page: Marker NextMarker
  result: op ListThingsResult
  record: [region_name, "key_id  // Not empty: one key."]
  result_record: ["first_alias []string"]
  fields: ["first_alias Aliases"]
  verbose: "Fetched {#Aliases} aliases"
  not_found: "key_id Key: %s not found"
  error: "Listing %s failed. Error: %d msg: %s"
  error_subject: key_id
  retry: Retrying ListThings
  retry_refresh: false
"""


class AwsCallGenTest(unittest.TestCase):
    def run_gen(self, table, *extra):
        tmp = tempfile.TemporaryDirectory(prefix="awscallgen_test.")
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "t_calls.yaml")
        with open(path, "w") as f:
            f.write(table)
        out = os.path.join(tmp.name, "out")
        p = subprocess.run([sys.executable, GEN, "--table", path, "--models", MODELS, "--out", out]
                           + list(extra), capture_output=True, text=True)
        return p, out

    def test_list_names_the_written_files(self):
        listed, out = self.run_gen(GOOD, "--list")
        self.assertEqual(0, listed.returncode, listed.stderr)
        self.assertFalse(os.path.exists(out))
        written, _ = self.run_gen(GOOD)
        self.assertEqual(0, written.returncode, written.stderr)
        names = sorted(os.path.basename(p) for p in listed.stdout.split())
        self.assertEqual(["call_ops.h", "list_things_op.cc", "list_things_op.h"], names)
        listed, _ = self.run_gen(GOOD, "--list", "--part", "records")
        self.assertEqual(["call_ops_list.h", "kms_call_records.h"],
                         sorted(os.path.basename(p) for p in listed.stdout.split()))

    def test_row_parts_land_in_the_code(self):
        p, out = self.run_gen(GOOD)
        self.assertEqual(0, p.returncode, p.stderr)
        d = os.path.join(out, "pellix/cloud/connectors/aws/ops")
        with open(os.path.join(d, "list_things_op.cc")) as f:
            cc = f.read()
        for want in [
                'error_detail_ = "AWS region is not provided";',
                "if (!params_.key_id.empty()) req.SetKeyId(params_.key_id);",
                "if (!page_token_.empty()) req.SetMarker(page_token_);",
                'LOG(WARNING) << "Key: " << params_.key_id << " not found";',
                'StringPrintf("Listing %s failed. Error: %d msg: %s", params_.key_id.c_str(), type,',
                'if (RetryLater("Retrying ListThings", [this] { ListThings(); }, false)) return;',
                "result_->first_alias = r.GetAliases();",
                'VerboseLine(std::string("Fetched ") + std::to_string(r.GetAliases().size()) + " aliases");',
                "page_token_ = r.GetNextMarker();"]:
            self.assertIn(want, cc)
        # The failure is mapped before the not-found check, which comes before the error is kept.
        self.assertLess(cc.index("MapError"), cc.index("kNonExistent"))
        self.assertLess(cc.index("kNonExistent"), cc.index("SetError"))
        with open(os.path.join(d, "call_ops.h")) as f:
            self.assertIn('#include "pellix/cloud/connectors/aws/ops/list_things_op.h"', f.read())

    def test_records_and_list_come_from_the_rows(self):
        p, out = self.run_gen(GOOD, "--part", "records")
        self.assertEqual(0, p.returncode, p.stderr)
        d = os.path.join(out, "pellix/cloud/connectors/aws")
        with open(os.path.join(d, "kms_call_records.h")) as f:
            h = f.read()
        self.assertIn("struct ListThingsResult {\n  std::vector<std::string> first_alias;\n};", h)
        self.assertIn("struct ListThingsParams {\n  AWSBaseParams base;\n  std::string region_name;\n"
                      "  // Not empty: one key.\n  std::string key_id;\n};", h)
        with open(os.path.join(d, "call_ops_list.h")) as f:
            self.assertIn("  R(ListThings, ListThingsOp) \\\n", f.read())

    def test_bad_rows_are_refused(self):
        cases = [
            ("call: ListAliases", "call: ListKeys", "the model lacks ListKeys"),
            ("  retry: Retrying ListThings\n", "  retry: x\n  colour: red\n", "unknown keys ['colour']"),
            ("Listing %s failed.", "Listing failed.", "error takes %s, %d and %s"),
            ("result: op ListThingsResult", "result: mine ListThingsResult", 'result is "op Record"'),
            ("key_id KeyId ifset string", "key_id KeyId maybe string", "place 'maybe' of key_id"),
            ("page: Marker NextMarker", "page: Marker", 'page is "RequestToken AnswerToken"'),
            ("service: KMS", "service: Mail", "service 'Mail'"),
            ("[region_name, ", "[", "the record lacks region_name"),
            ('"first_alias []string"', '"first []string"', "the result record lacks first_alias"),
        ]
        for old, new, message in cases:
            with self.subTest(new=new):
                self.assertIn(old, GOOD)
                p, _ = self.run_gen(GOOD.replace(old, new))
                self.assertEqual(1, p.returncode)
                self.assertIn(message, p.stderr)
                self.assertNotIn("Traceback", p.stderr)

    def test_a_class_given_twice_is_refused(self):
        body = GOOD.split("ops:\n", 1)[1]
        p, _ = self.run_gen(GOOD + body)
        self.assertEqual(1, p.returncode)
        self.assertIn("an operation given twice: ['ListThingsOp']", p.stderr)


if __name__ == "__main__":
    unittest.main()
