#!/usr/bin/python3
"""Schema errors the generator must refuse, and the C++ it emits for a few forms."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recordgen.py")


def run(schema, files=None):
    with tempfile.TemporaryDirectory() as root:
        for name, text in (files or {}).items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        with open(os.path.join(root, "s.yaml"), "w") as f:
            f.write(schema)
        p = subprocess.run([sys.executable, GEN, "--root", root, "--out", os.path.join(root, "out"), "s.yaml"],
                           capture_output=True, text=True)
        header = ""
        if p.returncode == 0:
            with open(os.path.join(root, "out", "s.rec.h")) as f:
                header = f.read()
        return p.returncode, p.stderr, header


V2 = "namespace: x\nflavour: v2\n"


class SchemaErrors(unittest.TestCase):
    def check(self, schema, message):
        rc, err, _ = run(schema)
        self.assertEqual(rc, 1)
        self.assertIn(message, err)

    def test_errors(self):
        cases = [
            ("records:\n  A: {}\n", "'namespace' is required"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"Missing f\"\n", "unknown type Missing"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      B: \"B b\"\n  B:\n    fields:\n      A: \"A a\"\n",
             "records hold each other by value"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"string f\"\n      F: \"string g\"\n",
             "given twice"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"string f bogus\"\n", "unknown options"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"*[]string f\"\n", "pointer to []string"),
            ("namespace: x\nenums:\n  E:\n    kind: table\n    values: [a=1]\n", "needs read_error"),
            ("namespace: x\nenums:\n  E:\n    values: [a]\n", "is not Name=Number"),
            ("namespace: x\nenums:\n  E:\n    values: [a=1]\n    display:\n      - {from_text: F, table: [Aa=1, AA=2]}\n",
             "texts differ only in case"),
            ("namespace: x\nenums:\n  E:\n    values: [a=1]\n    display:\n"
             "      - {from_text: F, to_text: G, nil_error: n, unknown_error: u, table: [A=1, B=1]}\n",
             "a number given twice"),
            ("namespace: x\nenums:\n  E:\n    values: [a=1]\n    display:\n      - {from_text: F, to_text: G, table: [A=1]}\n",
             "to_text needs nil_error and unknown_error"),
            ("namespace: x\nenums:\n  E:\n    kind: table\n    read_error: r\n    write_error: w\n"
             "    write_outside: zero\n    values: [a=1]\n", "write_outside is decimal or empty"),
            ("namespace: x\nfoo: 1\n", "unknown top-level keys"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: 'string cmd:\"-n;optinal\"'\n",
             "unknown cmd tag item 'optinal'"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: 'string cmd:-a cmd:-b'\n", "cmd tag given twice"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"*float64 query:f\"\n", "has no query kind"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"*bool query:a query:b\"\n",
             "query key given twice"),
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: \"*bool query:a&b\"\n", "bad query key"),
            # The v2 flavour.
            ("namespace: x\nrecords:\n  A:\n    fields:\n      F: {t: \"*string f\", required: true}\n",
             "rules need flavour v2"),
            ("namespace: x\nrecords:\n  B: {}\n  A:\n    fields:\n      B: \"B part\"\n", "parts need flavour v2"),
            (V2 + "records:\n  A:\n    fields:\n      F: \"string part\"\n", "a part is a record by value"),
            (V2 + "records:\n  A:\n    fields:\n      F: {t: \"*string f\", pattern: \"a+\"}\n",
             "a pattern must be anchored"),
            (V2 + "records:\n  A:\n    fields:\n      F: {t: \"*string f\", enum: NoSuchSet}\n",
             "unknown value set NoSuchSet"),
            (V2 + "records:\n  A:\n    fields:\n      F: {t: \"*string f\", enumm: [a]}\n", "unknown rule keys"),
            (V2 + "records:\n  A:\n    fields:\n      F: {t: \"*string f\", enum: [a]}\n"
             "value_lists:\n  - {record: B, property: C, values: [x]}\n",
             "value lists missing from the catalogue: aTypeFPropEnum"),
            (V2 + "value_lists:\n  - {record: B, property: C}\n", "list bTypeCPropEnum has no values"),
            (V2 + "records:\n  A:\n    fields:\n      F: {t: \"*string f\", enum: [a]}\n"
             "value_lists:\n  - {record: A, property: F, values: [b]}\n", "differs from its field's values"),
            (V2 + "records:\n  B: {}\n  A:\n    fields:\n      F: \"*int64 f\"\n      B: \"B part\"\n"
             "      G: \"*int64 g\"\n", "own fields must stand together"),
            # The v1 flavour.
            ("namespace: x\nflavour: v3\n", "unknown flavour 'v3'"),
            (V2 + "records:\n  A:\n    check_prefix: a.b\n", "check_prefix needs flavour v1"),
            ("namespace: x\nflavour: v1\nrecords:\n  A:\n    check_prefix: \"a..b\"\n",
             "check_prefix must be dotted keys"),
        ]
        for schema, message in cases:
            with self.subTest(message=message):
                self.check(schema, message)

    def test_forms(self):
        rc, err, h = run(
            "namespace: x::y\nimports: [e.yaml]\nrecords:\n  A:\n    fields:\n"
            "      Self: \"*A self,omitempty\"\n      Kind: \"*E kind\"\n      Ids: \"[]int64 ids\"\n"
            "      delete: \"string\"\n      Flags: \"[]bool flags\"\n      N: \"int32 n\"\n      K: \"E k\"\n",
            {"e.yaml": "namespace: z\nenums:\n  E:\n    values: [kA=0]\n"})
        self.assertEqual(rc, 0, err)
        self.assertIn("record::Ptr<::x::y::A> Self;", h)
        self.assertIn("std::optional<::z::E> Kind;", h)
        self.assertIn("record::Slice<int64_t> Ids;", h)
        self.assertIn("std::string delete_;", h)
        # Scalars and enums start as Go's zero.
        self.assertIn("int32_t N{};", h)
        self.assertIn("::z::E K{};", h)
        self.assertIn('#include "e.rec.h"', h)

    def test_schemas_that_import_each_other(self):
        # s points at b's records and b holds s's by value: s declares them
        # and includes b at its end; both headers compile whichever comes first.
        files = {"b.yaml": "namespace: x\nimports: [s.yaml]\nrecords:\n  B:\n    fields:\n"
                           "      A: \"A embed\"\n      Up: \"*A up,omitempty\"\n",
                 "c.yaml": "namespace: x\nimports: [s.yaml]\nrecords:\n  C:\n    fields:\n"
                           "      Bs: \"map[string]B bs\"\n"}
        # P holds a slice of b's records, which stand only declared there,
        # and A holds P by value; b points at A, so A is copied through it.
        schema = ("namespace: x\nimports: [b.yaml]\nrecords:\n  A:\n    fields:\n"
                  "      P: \"P p\"\n      One: \"*B one\"\n      Many: \"[]B many\"\n"
                  "  P:\n    fields:\n      Bs: \"[]B bs\"\n")
        with tempfile.TemporaryDirectory() as root:
            for name, text in list(files.items()) + [("s.yaml", schema)]:
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            out = os.path.join(root, "out")
            for name in ("s.yaml", "b.yaml", "c.yaml"):
                p = subprocess.run([sys.executable, GEN, "--root", root, "--out", out, name],
                                   capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(out, "s.rec.h")) as f:
                h = f.read()
            self.assertIn("namespace x {\nstruct B;\n}", h)
            self.assertLess(h.index("struct A {"), h.index('#include "b.rec.h"'))
            # The tree builds with both compilers; clang instantiates more
            # of a member's type where the member is declared.
            compilers = [c for c in (shutil.which("g++"), shutil.which("clang++")) if c]
            if not compilers:
                self.skipTest("no C++ compiler")
            src = os.path.dirname(os.path.dirname(os.path.dirname(GEN)))
            for cxx, first in [(c, n) for c in compilers for n in "sbc"]:
                with self.subTest(cxx=os.path.basename(cxx), first=first):
                    tu = os.path.join(root, "tu_%s.cc" % first)
                    with open(tu, "w") as f:
                        for n in [first] + [n for n in "sbc" if n != first]:
                            f.write('#include "%s.rec.h"\n' % n)
                        f.write("x::A a;\nx::B b;\nx::C c;\nx::B copy() { return b; }\n")
                    p = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", src, "-I", out, tu],
                                       capture_output=True, text=True)
                    self.assertEqual(p.returncode, 0, p.stderr)
        # Both holding the other by value is refused.
        rc, err, _ = run("namespace: x\nimports: [b.yaml]\nrecords:\n  A:\n    fields:\n      B: \"B b\"\n",
                         {"b.yaml": "namespace: x\nimports: [s.yaml]\nrecords:\n  B:\n    fields:\n"
                                    "      A: \"A a\"\n"})
        self.assertEqual(rc, 1)
        self.assertIn("records of s.yaml -> b.yaml -> s.yaml hold each other by value across files", err)

    def test_split_sources(self):
        # Every record's table lands in exactly one source; every source is
        # written, also when there are fewer records than sources.
        for n_records, split in ((5, 2), (1, 3)):
            with self.subTest(records=n_records, split=split), tempfile.TemporaryDirectory() as root:
                recs = "".join("  R%d:\n    fields:\n      F: \"*int64 f\"\n" % i for i in range(n_records))
                with open(os.path.join(root, "s.yaml"), "w") as f:
                    f.write("namespace: x\nflavour: v1\nvalue_sets: {}\nrecords:\n" + recs)
                out = os.path.join(root, "out")
                p = subprocess.run([sys.executable, GEN, "--root", root, "--out", out, "--split", str(split),
                                    "s.yaml"], capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                names = ["s.rec.cc"] + ["s.rec.%d.cc" % i for i in range(1, split)]
                self.assertEqual(sorted(os.listdir(out)), sorted(names + ["s.rec.h"]))
                texts = [open(os.path.join(out, n)).read() for n in names]
                for i in range(n_records):
                    defs = [t.count("RecordInfo& R%d::Info() {" % i) for t in texts]
                    self.assertEqual(sum(defs), 1, defs)
                self.assertEqual(sum(t.count("void RegisterSValueLists() {") for t in texts), 1)

    def test_message_headers_only_where_used(self):
        # The record holding a message is sliced last; only its source includes the header.
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "s.yaml"), "w") as f:
                f.write("namespace: x\nmessages:\n  m.M: {cpp: m::M, header: m/m.pb.h}\nrecords:\n"
                        "  Holder:\n    fields:\n      M: \"*m.M m\"\n"
                        "  Plain:\n    fields:\n      F: \"int64 f\"\n")
            out = os.path.join(root, "out")
            p = subprocess.run([sys.executable, GEN, "--root", root, "--out", out, "--split", "2", "s.yaml"],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(out, "s.rec.cc")) as f:
                first = f.read()
            with open(os.path.join(out, "s.rec.1.cc")) as f:
                second = f.read()
        self.assertIn("Plain::Info() {", first)
        self.assertNotIn("m/m.pb.h", first)
        self.assertIn("Holder::Info() {", second)
        self.assertIn('#include "m/m.pb.h"', second)

    def test_v2_names(self):
        rc, err, h = run(V2 + "lowered_prefixes: [ACL]\nenum_types:\n  Health:\n    values: [Up]\nrecords:\n"
                         "  ACLGrant:\n    fields:\n      Perms: {t: \"[]string perms\", items_enum: [r]}\n"
                         "  QoS:\n    fields:\n      QoS: {t: \"*string qos\", enum: [a]}\n"
                         "      State: \"*Health state,omitempty\"\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("extern record::ValueList& aclGrantPermsItemsEnum;", h)
        self.assertIn("extern record::ValueList& qoSTypeQoSPropEnum;", h)
        self.assertIn("extern record::ValueList& healthEnum;", h)
        self.assertIn("std::optional<std::string> QoS_;", h)
        self.assertIn("std::optional<::x::Health> State;", h)

    def test_cmd_tags(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "s.yaml"), "w") as f:
                f.write("namespace: x\nrecords:\n  A:\n    fields:\n"
                        "      Plain: \"string plain\"\n"
                        "      Size: '*int64 size,omitempty secret cmd:\"--size;optional;join= ;delim==\"'\n")
            p = subprocess.run([sys.executable, GEN, "--root", root, "--out", root, "s.yaml"],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(root, "s.rec.cc")) as f:
                cc = f.read()
        # The JSON tag and options stay as they were; only Size gets a cmd text.
        self.assertIn('{"Size", "size", "size,omitempty", true, false, false, true, false,', cc)
        self.assertIn('i.fields[1].cmd = "--size;optional;join= ;delim==";', cc)
        self.assertNotIn("i.fields[0].cmd", cc)

    def test_enum_values_from_a_proto_file(self):
        proto = ("enum Top { kA = 1; kB = 2; }\n"
                 "message M {\n  message N {\n    enum Top {\n      kX = 7; // not Top\n    }\n  }\n"
                 "  enum E {\n    kZ = 3;\n    kY = 1;\n  }\n}\n")
        schema = ("namespace: x\nenums:\n  Top: {from_proto: p.proto}\n"
                  "  E: {from_proto: \"p.proto:M.E\"}\n")
        rc, err, header = run(schema, {"p.proto": proto})
        self.assertEqual(rc, 0, err)
        self.assertIn("  kA = 1,\n  kB = 2,\n};", header)
        self.assertIn("  kZ = 3,\n  kY = 1,\n};", header)
        rc, err, _ = run("namespace: x\nenums:\n  Q: {from_proto: p.proto}\n", {"p.proto": proto})
        self.assertEqual(rc, 1)
        self.assertIn("no enumeration Q in p.proto", err)

    def test_secret_keys(self):
        def schema(field, check=True):
            return ("namespace: x\n" + ("secret_check: true\n" if check else "") +
                    "records:\n  A:\n    fields:\n      F: \"%s\"\n" % field)
        refused = ["*string password,omitempty", "string mfaCode", "[]byte privateKey,omitempty",
                   "*string apiToken", "map[string]string clientSecrets", "*string otpCode"]
        for field in refused:
            with self.subTest(field=field):
                rc, err, _ = run(schema(field))
                self.assertEqual(rc, 1)
                self.assertIn("names a secret: mark it secret or notsecret", err)
        accepted = ["*string password,omitempty secret", "*string keyId notsecret", "*bool forcePasswordChange",
                    "*int32 authTokenTimeoutMinutes", "*string name"]
        for field in accepted:
            with self.subTest(field=field):
                rc, err, _ = run(schema(field))
                self.assertEqual(rc, 0, err)
        rc, err, _ = run(schema("*string password", check=False))
        self.assertEqual(rc, 0, err)
        rc, err, _ = run(schema("*string password secret notsecret"))
        self.assertIn("both secret and notsecret", err)

    def test_enum_text_rules(self):
        rc, err, h = run("namespace: x\nenums:\n  E:\n    values: [kA=0]\n"
                         "    to_string: [{name: EToString, fallback: Unknown e}]\n"
                         "    string: {strip_k: true, outside: decimal, nil: none}\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("std::string EToString(const E& v);", h)
        self.assertIn("std::string String(E v);", h)
        self.assertIn("std::string String(const std::optional<E>& v);", h)
        for schema, message in [
                ("    to_string: [{name: F}]\n", "need exactly 'name' and 'fallback'"),
                ("    string: {outside: zero}\n", "outside must be decimal or empty"),
                ("    string: {stripk: true}\n", "string takes names"),
        ]:
            with self.subTest(message=message):
                rc, err, _ = run("namespace: x\nenums:\n  E:\n    values: [kA=0]\n" + schema)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)

    def test_query_kinds(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "s.yaml"), "w") as f:
                f.write("namespace: x\nrecords:\n  A:\n    fields:\n"
                        "      Names: \"[]string query:names\"\n"
                        "      Plain: \"*int64\"\n"
                        "      Count: \"*int32 query:maxCount\"\n")
            p = subprocess.run([sys.executable, GEN, "--root", root, "--out", root, "s.yaml"],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(root, "s.rec.cc")) as f:
                cc = f.read()
        # The JSON key stays the Go name; the query key and kind are their own.
        self.assertIn('{"Names", "", "", false, false, false, false, false,', cc)
        self.assertIn("i.fields[0].query_kind = record::QueryKind::kStringList;", cc)
        self.assertIn('i.fields[0].query_key = "names";', cc)
        self.assertIn("i.fields[2].query_kind = record::QueryKind::kOptionalInt32;", cc)
        self.assertNotIn("i.fields[1].query", cc)

    def test_v1_copies_and_family_lists(self):
        # A family copied under new names: the members that hold the family's
        # records hold the copy's records, and each copy reports under its path.
        fam = ("records:\n"
               "  Src:\n    fields:\n      Env: {t: \"string env,omitempty\", enum: [a, b]}\n"
               "      Vm: \"*SrcVm vm,omitempty\"\n      Vms: \"[]*SrcVm vms,omitempty\"\n"
               "  SrcVm:\n    check_prefix: vm\n    fields:\n      Type: {t: \"string type,omitempty\", enum: [x]}\n"
               "copies:\n  Src:\n    family: [Vm]\n    as: {NodeSrc: src}\n")
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "fam.yaml"), "w") as f:
                f.write(fam)
            with open(os.path.join(root, "s.yaml"), "w") as f:
                f.write("namespace: x\nflavour: v1\nmerge: [fam.yaml]\nrecords:\n"
                        "  Own:\n    fields:\n      K: {t: \"string k,omitempty\", enum: [k]}\n")
            p = subprocess.run([sys.executable, GEN, "--root", root, "--out", root, "s.yaml"],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(root, "s.rec.h")) as f:
                h = f.read()
            with open(os.path.join(root, "s.rec.cc")) as f:
                cc = f.read()
        self.assertIn("record::Ptr<::x::NodeSrcVm> Vm;", h)
        self.assertIn("record::Slice<record::Ptr<::x::NodeSrcVm>> Vms;", h)
        self.assertIn("record::Ptr<::x::SrcVm> Vm;", h)
        node = cc[cc.index("NodeSrc::Info() {"):cc.index("NodeSrcVm::Info() {")]
        self.assertIn('i.check_prefix = "src";', node)
        self.assertIn('i.check_prefix = "src.vm";', cc[cc.index("NodeSrcVm::Info() {"):])
        # Each file's lists together, in record order (the copies with their family).
        cat = cc[cc.index("ValueListCatalogue() {"):]
        order = [cat.index(n) for n in ("ownTypeKPropEnum", "srcTypeEnvPropEnum", "srcVmTypeTypePropEnum",
                                        "nodeSrcTypeEnvPropEnum", "nodeSrcVmTypeTypePropEnum")]
        self.assertEqual(order, sorted(order))
        self.assertIn('{"fam", &lists::nodeSrcVmTypeTypePropEnum}', cat)
        self.assertIn('{"s", &lists::ownTypeKPropEnum}', cat)
        for copies, message in [
                ("copies:\n  Src:\n    family: [Gone]\n    as: {N: n}\n", "no record SrcGone"),
                ("copies:\n  Src:\n    as: {Src2: \"a..b\"}\n", "the path must be dotted keys"),
                ("copies:\n  Src:\n    as: {SrcVm: n}\n", "record SrcVm exists"),
                ("copies:\n  Src:\n    from: x\n    as: {N: n}\n", "need 'as'"),
        ]:
            with self.subTest(message=message):
                rc, err, _ = run("namespace: x\nflavour: v1\nrecords:\n  Src: {}\n  SrcVm: {}\n" + copies)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)
        rc, err, _ = run("namespace: x\nflavour: v2\nrecords:\n  Src: {}\ncopies:\n  Src:\n    as: {N: n}\n")
        self.assertIn("copies need flavour v1", err)


if __name__ == "__main__":
    unittest.main()
