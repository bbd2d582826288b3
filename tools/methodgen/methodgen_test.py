#!/usr/bin/python3
"""Table errors the generator must refuse, and the C++ of a few row forms."""

import os
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "methodgen.py")

HEAD = "namespaces: {v2: a::b}\nincludes: [x.h]\nmethods:\n"


def run(rows):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "t.yaml"), "w") as f:
            f.write(HEAD + rows)
        p = subprocess.run([sys.executable, GEN, "--root", root, "--out", os.path.join(root, "out"), "t.yaml"],
                           capture_output=True, text=True)
        out = ("", "")
        if p.returncode == 0:
            with open(os.path.join(root, "out", "t.gen.h")) as h, open(os.path.join(root, "out", "t.gen.cc")) as c:
                out = (h.read(), c.read())
        return p.returncode, p.stderr, out


class Refused(unittest.TestCase):
    def test_bad_rows(self):
        cases = [
            ("- {name: A, verb: FETCH, url: {v2: a}, shape: P}", "verb"),
            ("- {name: A, verb: GET, url: {v2: a}, shape: Q}", "shape"),
            ("- {name: A, verb: POST, url: {v2: a}, body: x, shape: P}", "shape P sends no body"),
            ("- {name: A, verb: GET, url: {v2: a}, body: x, result: R, shape: S}", "GET sends no body"),
            ("- {name: A, verb: GET, url: {v2: a, v1_public: b}, shape: P}", "exactly one"),
            ("- {name: A, verb: GET, url: {v2: a/../b}, shape: P}", "bad path"),
            ("- {name: A, verb: GET, url: {v2: a, id: i, value: v}, shape: P}", "id or value"),
            ("- {name: A, verb: GET, url: {v2: a}, result: R, shape: J, null_reply: none}", "null_reply none"),
            ("- {name: A, verb: GET, url: {v2: a}, shape: P, failure_log: nothing}", "one %v"),
            ("- {name: A, verb: GET, url: {v2: a}, shape: P, secret: [request]}", "secret request needs a body"),
            ("- {name: A, verb: GET, url: {v2: a}, shape: P, colour: red}", "unknown keys"),
            ("- {name: A, verb: GET, url: {v2: a}, shape: P}\n- {name: A, verb: GET, url: {v2: b}, shape: P}",
             "given twice"),
            ("- {name: A, by_hand: true, verb: GET}", "by hand takes no"),
            ("- {name: A, verb: GET, url: {v1: a}, result: R, shape: N}", "reads no reply"),
            ("- {name: A, verb: GET, url: {v1: a, query: [{key: k, text: v}], query_record: p}, shape: P}",
             "query or query_record"),
            ("- {name: A, verb: GET, url: {v1: a, then: [{id: i, value: v}]}, shape: P}", "then item"),
            ("- {name: A, verb: GET, url: {v1: a}, shape: P, failure_log: {text: 'x %v %v'}}", "one %v per argument"),
            ("- {name: A, verb: GET, url: {v1: a}, result: R, shape: J, decode_failure: {prefix: x}}",
             "decode_log is for shape S"),
            ("- {name: A, verb: GET, url: {v1: a}, shape: P, check: [{when: x, message: m}]}", "check needs"),
        ]
        for rows, want in cases:
            with self.subTest(rows=rows):
                rc, err, _ = run(rows)
                self.assertNotEqual(rc, 0)
                self.assertIn(want, err)


class Emitted(unittest.TestCase):
    def test_forms(self):
        rc, err, (h, c) = run(
            "- {name: Del, args: ['const std::string& name'], verb: DELETE, url: {v2: groups, value: name}, shape: P}\n"
            "- {name: Get, args: ['int64_t id'], verb: GET, url: {v2: views, id: id, suffix: cancel},"
            " result: v2::R, shape: S, null_reply: none}\n"
            "- {name: Find, args: ['const P& p'], verb: PUT,"
            " url: {v2: t, query: [{key: domainName, value: p.D}, {key: again, text: 'true'}]}, shape: P}\n"
            "- {name: Up, by_hand: true, returns: 'std::pair<int, MaybeError>', args: []}\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("virtual MaybeError Del(const std::string& name) = 0;", h)
        self.assertIn("return Unserved<std::pair<int, MaybeError>>::Make(\"Up\");", h)
        answering = h[h.index("class AnsweringQuelbyServicer"):]
        self.assertIn('return answers.template Make<MaybeError>("Del");', answering)
        self.assertIn('return answers.template Make<Result<v2::R>>("Get");', answering)
        self.assertNotIn('"Up"', answering)
        self.assertIn('JoinPathValue(V2("groups"), name)', c)
        self.assertIn('V2("views") + "/" + std::to_string(id) + "/cancel"', c)
        self.assertIn("record::TypeOf<record::Ptr<v2::R>>(), &out", c)
        self.assertIn('"?domainName=" + record::QueryEscape(p.D) + "&again=true"', c)
        self.assertNotIn("QuelbyService::Up(", c)

    def test_more_forms(self):
        rc, err, (h, c) = run(
            "- {name: L, args: ['const P& p'], verb: GET, url: {v1: nodes, query_record: p}, result: {list: N},"
            " shape: S, decode_failure: {log: null, prefix: 'Bad=', suffix: \"\\n\"}}\n"
            "- {name: D, args: ['const B& b'], verb: DELETE, url: {v1: boxes, id: '*b.Id', then: [x, {qvalue: b.N}]},"
            " body: b, result: {truth: true}, shape: N, encode_failure: {log: 'E %v', code: kServerError},"
            " check: [{when: '!b.Id', message: 'No id', code: kAppError, log: error}]}\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("virtual std::pair<bool, MaybeError> D(const B& b) = 0;", h)
        self.assertIn('WithQuery(V1("nodes"), record::BuildQueryParams(p))', c)
        self.assertIn('.decode_log = nullptr, .decode_prefix = "Bad=", .decode_suffix = "\\n"', c)
        self.assertIn('V1("boxes") + "/" + std::to_string(*b.Id) + "/x" + "/" + record::QueryEscape(b.N)', c)
        self.assertIn('glog::Error("No id");', c)
        self.assertIn("SendAndDecode(url, \"DELETE\", BodyOf(b), nullptr, nullptr,", c)
        self.assertIn("return {false, std::move(err)};", c)


if __name__ == "__main__":
    unittest.main()
