#!/usr/bin/python3
"""Checks of opgen.py: bad tables are refused with a clear message, and
--list names exactly the files a run writes."""
import os
import subprocess
import sys
import tempfile
import unittest

OPGEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'opgen.py')

CLIENT = """root: R
namespace: a::client
dir: a/client
host: localhost
base_path: /b
scheme: https
models: {namespace: a::models, header: a/models/models.rec.h}
error_payload: Err
areas:
  - [Things, things]
"""

GOOD = """operations:
  GetThing:
    http: GET /things/{id}
    params: ["ID id path int64", "Tags tags query []string"]
    responses: ["200 Thing"]
"""


class OpgenTest(unittest.TestCase):
    def run_opgen(self, area_yaml, *args):
        tmp = tempfile.TemporaryDirectory(prefix='opgen_test.')
        self.addCleanup(tmp.cleanup)
        d = tmp.name
        os.makedirs(os.path.join(d, 'src', 'things'))
        with open(os.path.join(d, 'src', 'client.yaml'), 'w') as f:
            f.write(CLIENT)
        with open(os.path.join(d, 'src', 'things', 'things.yaml'), 'w') as f:
            f.write(area_yaml)
        out = os.path.join(d, 'out')
        p = subprocess.run([sys.executable, OPGEN, '--client', os.path.join(d, 'src', 'client.yaml'),
                            '--out', out] + list(args), capture_output=True, text=True)
        return p, out

    def test_bad_tables_are_refused(self):
        cases = [
            ('an unknown key', GOOD.replace('http:', 'verb: x\n    http:'), 'unknown keys'),
            ('a parameter of three words', GOOD.replace('ID id path int64', 'ID path int64'), 'a parameter is'),
            ('a path parameter not in the path', GOOD.replace('{id}', 'x'), 'not in /things/x'),
            ('a query type with no form', GOOD.replace('query []string', 'query float'), 'query parameter Tags'),
            ('a status with no record word', GOOD.replace('200 Thing', '203 Thing'), 'status 203'),
            ('no success response', GOOD.replace('"200 Thing"', '"404 -"'), 'no success response'),
            ('a field twice', GOOD.replace('Tags tags', 'ID tags'), 'a field given twice'),
        ]
        for name, table, want in cases:
            p, _ = self.run_opgen(table, '--area', 'things')
            self.assertEqual(p.returncode, 1, name)
            self.assertIn(want, p.stderr, name)

    def test_list_names_what_a_run_writes(self):
        table = GOOD + ''.join('  Op%d:\n    http: POST /x%d\n    responses: ["204 -"]\n' % (i, i) for i in range(7))
        p, list_out = self.run_opgen(table, '--area', 'things', '--list')
        self.assertEqual(p.returncode, 0, p.stderr)
        listed = sorted(os.path.relpath(x, list_out) for x in p.stdout.split())
        p, out = self.run_opgen(table, '--area', 'things')
        self.assertEqual(p.returncode, 0, p.stderr)
        written = sorted(os.path.join(r, f) for r, _, fs in os.walk(out) for f in fs)
        self.assertEqual([os.path.relpath(x, out) for x in written], listed)
        self.assertEqual(len(written), 3)  # the header and two sources of up to six operations
        with open(os.path.join(out, 'a/client/things/things_client.cc')) as f:
            src = f.read()
        self.assertIn('openapi::BindPath(r, "id", static_cast<int64_t>(ID))', src)
        self.assertIn('"[GET /things/{id}][%d] getThingOK  %+v"', src)
        self.assertIn('"[GET /things/{id}][%d] GetThing default  %+v"', src)


if __name__ == '__main__':
    unittest.main()
