#!/usr/bin/python3
"""Checks of gen_network_ops.py: --list names exactly the files a run writes,
hooks are declared and called, and bad rows are refused with the row named."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *([".."] * 6), "tools",
                                "common"))
import gencore_testing  # noqa: E402

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_network_ops.py")
MODELS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), *([".."] * 6), "aws_sdk", "models")

GOOD = """ops:
- class: CreateThingOp
  file: create_thing_op
  params: CreateThingParams
  method: CreateThing
  call: CreateVpc
  doc: Creates a thing.
  success: Created.
  error: "Failed. Error: "
  request:
    - {set: CidrBlock, from: cidr_block}
    - {set: AmazonProvidedIpv6CidrBlock, from: ipv6, plain: true}
    - {hook: FillRequest}
  answer: ReadAnswer
"""


class GenNetworkOpsTest(gencore_testing.GeneratorTest):
    GEN = GEN
    TABLE_NAME = "network_ops.yaml"
    ARGS = ("--models", MODELS)

    def run_gen(self, table, *extra):
        p, out = super().run_gen(table, *extra)
        return p, os.path.join(out, "pellix/cloud/connectors/aws/ops")

    def test_list_and_hooks(self):
        listed, d = self.run_gen(GOOD, "--list")
        self.assertEqual(0, listed.returncode, listed.stderr)
        self.assertEqual([os.path.join(d, "create_thing_op.h"), os.path.join(d, "create_thing_op.cc")],
                         listed.stdout.split())
        self.assertFalse(os.path.exists(d))
        p, d = self.run_gen(GOOD)
        self.assertEqual(0, p.returncode, p.stderr)
        with open(os.path.join(d, "create_thing_op.h")) as f:
            h = f.read()
        self.assertIn("void FillRequest(Aws::EC2::Model::CreateVpcRequest& req) const;", h)
        self.assertIn("void ReadAnswer(const Aws::EC2::Model::CreateVpcResponse& r);", h)
        with open(os.path.join(d, "create_thing_op.cc")) as f:
            cc = f.read()
        self.assertIn("req.SetCidrBlock(p.cidr_block.c_str());", cc)
        self.assertIn("req.SetAmazonProvidedIpv6CidrBlock(p.ipv6);", cc)
        self.assertIn("  FillRequest(req);\n", cc)
        self.assertIn("[this](const Outcome& outcome) { ReadAnswer(outcome.GetResult()); }", cc)

    def test_bad_rows_are_refused(self):
        cases = [
            ("call: CreateVpc", "call: CreateMoon", "the model lacks CreateMoon"),
            ("  answer: ReadAnswer\n", "  result: |\n    x = 1;\n", "unknown keys ['result']"),
            ("{hook: FillRequest}", "{code: x}", "unknown keys ['code']"),
            ('  error: "Failed. Error: "\n', "", "error or error_format"),
            ("{hook: FillRequest}", "{hook: 1x}", "not a name"),
        ]
        self.assert_refused(GOOD, cases, "network_ops.yaml row 1")


if __name__ == "__main__":
    unittest.main()
