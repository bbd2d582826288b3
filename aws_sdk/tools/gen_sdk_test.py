#!/usr/bin/python3
"""Checks of gen_sdk.py: a model text that a C++ literal cannot hold as it is
(a control byte, a new line, a trigraph) comes out escaped, the way every
generator of the tree writes literals (tools/common/gencore.py)."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_sdk.py")
SDK = os.path.join(HERE, "..")


class GenSdkTest(unittest.TestCase):
    def test_model_texts_are_escaped(self):
        with open(os.path.join(SDK, "models", "kms.json")) as f:
            model = json.load(f)
        model["shapes"]["EncryptionAlgorithmSpec"]["enum"] += ["two\nlines", "bell\x07", "what??!"]
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "models"))
            with open(os.path.join(d, "models", "kms.json"), "w") as f:
                json.dump(model, f)
            p = subprocess.run([sys.executable, GEN, "--service", "kms", "--models", os.path.join(d, "models"),
                                "--errors", os.path.join(SDK, "errors.yaml"), "--out", os.path.join(d, "out")],
                               capture_output=True, text=True)
            self.assertEqual(0, p.returncode, p.stderr)
            texts = []
            for root, _, files in os.walk(os.path.join(d, "out")):
                for name in files:
                    with open(os.path.join(root, name)) as f:
                        texts.append(f.read())
        text = "".join(texts)
        for want in ['"two\\nlines"', '"bell\\007"', '"what?\\?!"']:
            self.assertIn(want, text)
        self.assertNotIn("two\nlines", text)
        self.assertNotIn("\x07", text)


if __name__ == "__main__":
    unittest.main()
