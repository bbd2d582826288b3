#!/usr/bin/python3
"""Checks of awscallgen.py: bad rows are refused with a message naming the
row, --list names exactly the files a run writes, and the declared parts of a
row (checks, bindings, paging, result fields, failure handling) land in the
operation's code."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import gencore_testing  # noqa: E402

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
  require_log: true
  request: ["key_id KeyId ifset string", "region_name Regions add string"]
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

# A stack call: the caller may give the client, an unknown stack is
# kNonExistent, and a hook keeps an SDK shape the op hands out by name.
STACK = """service: CloudFormation
ops:
- op: LookAtStackOp
  doc: Looks at a stack.
  base: plain
  params: LookAtStackParams
  params_alias: Params
  facade: "-"
  record: ["cf_client client", region, stack_name]
  client: cf_client
  region: region
  call: DescribeStacks
  method: StartImpl
  request: ["stack_name StackName set string"]
  result: hook Model::Stack stack
  on_answer: KeepStack
  unknown_stack: true
  error: "Failed to describe stack: %s with error: %s"
  error_args: [stack_name, message]
  retry: Retrying...
"""

# EC2 network rows: enum maps of the table, tags and lists in the request,
# a list answer copied into the caller's records.
NETWORK = """service: EC2
params_header: pellix/cloud/connectors/aws/aws_connector_records_network.h
enums:
  TenancyToSdk: {to_sdk: Tenancy, cases: [kTenancyDefault default_], else: host}
  TenancyFromSdk: {from_sdk: Tenancy, cases: [NOT_SET kTenancyNotSet], else: kTenancyHost}
ops:
- op: CreateThingOp
  doc: Creates a thing.
  params: CreateThingParams
  call: CreateVpc
  method: CreateThing
  begin_trace: CreateThing
  keep_alive: call
  request:
    - cidr_block CidrBlock set string
    - ipv6 AmazonProvidedIpv6CidrBlock set bool
    - instance_tenancy InstanceTenancy enum TenancyToSdk
    - tag_specifications TagSpecifications tags vpc
  request_hook: FillRequest
  result: params VPC
  fresh_result: true
  fields: [vpc_id Vpc.VpcId, name - clear]
  success: Created.
  error: "Failed. Error: %d msg: %s"
  retry: Retrying CreateThing
- op: FetchThingsOp
  doc: Lists things.
  params: FetchThingsParams
  call: DescribeVpcs
  method: DescribeThings
  keep_alive: none
  filters: [vpc-id vpc_id ifset]
  filter_member: Filter
  result: params []VPC
  list: Vpcs append
  match: vpc_id VpcId ifset
  each:
    - vpc_id VpcId
    - cidr_block CidrBlock ifset
    - name Tags name
    - instance_tenancy InstanceTenancy enum TenancyFromSdk
    - tag_specifications Tags tags kResourceTypeVPC
    - {field: ipv6_cidr_block_association, list: Ipv6CidrBlockAssociationSet,
       of: VpcIpv6CidrBlockAssociation, last: true, each: [ipv6_pool Ipv6Pool]}
  on_answer: ReadAnswer
  error: "Fetch failed. Error: %d msg: %s"
  retry: Retrying DescribeThings
- op: FetchSizesOp
  doc: Lists sizes.
  params: FetchSizesParams
  call: DescribeSubnets
  method: DescribeSizes
  keep_alive: none
  result: params []Subnet
  list: Subnets resize
  each: [subnet_id SubnetId, default_for_az DefaultForAz]
  error: "Sizes failed. Error: %d msg: %s"
  retry: Retrying DescribeSizes
"""


class AwsCallGenTest(gencore_testing.GeneratorTest):
    GEN = GEN
    TABLE_NAME = "t_calls.yaml"
    ARGS = ("--models", MODELS)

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
                'call_.SetError(base::ErrorProto::kInvalidRequest, "AWS region is not provided");\n'
                "    LOG(ERROR) << call_.error_detail();\n",
                "if (!params_.key_id.empty()) req.SetKeyId(params_.key_id);",
                "req.AddRegions(params_.region_name);",
                "if (!page_token_.empty()) req.SetMarker(page_token_);",
                'LOG(WARNING) << "Key: " << params_.key_id << " not found";',
                'StringPrintf("Listing %s failed. Error: %d msg: %s", params_.key_id.c_str(), type,',
                # The call step retries or finishes.
                'call_.RetryOrFinish("Retrying ListThings", [this] { ListThings(); }, false);\n'
                "          return;\n        }",
                "result_->first_alias = r.GetAliases();",
                'VerboseLine(std::string("Fetched ") + std::to_string(r.GetAliases().size()) + " aliases");',
                "page_token_ = r.GetNextMarker();"]:
            self.assertIn(want, cc)
        # The failure is mapped before the not-found check, which comes before the error is kept.
        self.assertLess(cc.index("MapError"), cc.index("kNonExistent"))
        self.assertLess(cc.index("kNonExistent"), cc.index("SetError(type"))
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
            ("Listing %s failed.", "Listing failed.", "error takes %s, %d, %s"),
            ("result: op ListThingsResult", "result: mine ListThingsResult", 'result is "op Record"'),
            ("key_id KeyId ifset string", "key_id KeyId maybe string", "place 'maybe' of key_id"),
            ("page: Marker NextMarker", "page: Marker", 'page is "RequestToken AnswerToken"'),
            ("service: KMS", "service: Mail", "service 'Mail'"),
            ("[region_name, ", "[", "the record lacks region_name"),
            ('"first_alias []string"', '"first []string"', "the result record lacks first_alias"),
            ("  retry_refresh: false\n", "  retry_refresh: false\n  answer_ends: true\n",
             "answer_ends needs on_answer"),
            ("  retry_refresh: false\n", "  retry_refresh: false\n  log_error: false\n",
             "log_error is for plain rows"),
        ]
        self.assert_refused(GOOD, cases, "t_calls.yaml row 1")

    def test_hooks_are_declared_and_called(self):
        table = GOOD.replace("  retry_refresh: false\n", "  retry_refresh: false\n  check: Usable\n"
                             "  request_hook: AddMore\n  on_give_up: KeepError\n")
        p, out = self.run_gen(table)
        self.assertEqual(0, p.returncode, p.stderr)
        d = os.path.join(out, "pellix/cloud/connectors/aws/ops")
        with open(os.path.join(d, "list_things_op.h")) as f:
            h = f.read()
        for want in ["void AddMore(Aws::KMS::Model::ListAliasesRequest& req);", "bool Usable();",
                     "void KeepError();"]:
            self.assertIn(want, h)
        with open(os.path.join(d, "list_things_op.cc")) as f:
            cc = f.read()
        self.assertIn("  if (!Usable()) {\n    FinishOp();\n    return;\n  }\n", cc)
        self.assertLess(cc.index("Usable()"), cc.index("GetKMSClient"))
        self.assertIn("  AddMore(req);\n", cc)
        # Given up on, the hook runs before the finish.
        self.assertIn('if (call_.RetryLater("Retrying ListThings", [this] { ListThings(); }, false)) return;\n'
                      "          KeepError();\n          FinishOp();\n", cc)

    def texts(self, table, *names, extra=()):
        """The texts of the files 'names' (under the output's ops/ or, with
        a '../', the records' directory) of a run on 'table' that succeeds."""
        p, out = self.run_gen(table, *extra)
        self.assertEqual(0, p.returncode, p.stderr)
        texts = []
        for name in names:
            with open(os.path.normpath(os.path.join(out, "pellix/cloud/connectors/aws/ops", name))) as f:
                texts.append(f.read())
        return texts

    def test_stack_call_parts(self):
        h, cc = self.texts(STACK, "look_at_stack_op.h", "look_at_stack_op.cc")
        for want in ["  using Params = records::LookAtStackParams;\n",
                     "const std::shared_ptr<Aws::CloudFormation::Model::Stack>& stack() const",
                     '#include "aws/cloudformation/model/Stack.h"']:
            self.assertIn(want, h)
        self.assertIn("  client_ = params_.cf_client;\n}", cc)
        self.assertIn("if (!client_) client_ = GetCloudFormationClient(params_.region);", cc)
        self.assertNotIn("make_shared", cc)
        # An unknown stack ends the call before the mapping and the retry.
        self.assertIn("if (IsUnknownStackError(outcome.GetError())) {\n"
                      "            call_.set_error(base::ErrorProto::kNonExistent);\n"
                      "            Finish();\n            return;\n          }\n", cc)
        self.assertLess(cc.index("IsUnknownStackError"), cc.index("MapError"))
        # Without a region, the caller's client is the only one.
        cc, = self.texts(STACK.replace('"cf_client client", region,', '"cf_client client",')
                         .replace("region: region", "region: none"), "look_at_stack_op.cc")
        self.assertIn("  CHECK(client_);\n", cc)
        self.assertNotIn("GetCloudFormationClient", cc)
        h, = self.texts(STACK, "../cloudformation_call_records.h", extra=("--part", "records"))
        self.assertIn("namespace Aws::CloudFormation {\nclass CloudFormationClient;\n}", h)
        self.assertIn("  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client;\n", h)

    def test_bad_stack_rows_are_refused(self):
        cases = [
            ("Model::Stack", "Model::Pile", "the model lacks the shape Pile"),
            ("client: cf_client", "client: region", "client region is not a client field"),
            ("result: hook Model::Stack stack", "result: params Model::Stack",
             "a params result is a record or a list"),
            ("result: hook Model::Stack stack", "result: hook Model::Stack stack more", 'result is "op Record'),
            ("result: hook Model::Stack stack", 'result: op LookResult\n  result_record: ["c client"]',
             "a client is an argument, not a result"),
        ]
        self.assert_refused(STACK, cases, "t_calls.yaml row 1 LookAtStackOp")
        p, _ = self.run_gen(STACK.replace("CloudFormation\n", "KMS\n", 1).replace("DescribeStacks", "ListAliases")
                            .replace("Model::Stack", "Model::AliasListEntry"))
        self.assertEqual(1, p.returncode)
        self.assertIn("unknown_stack is CloudFormation's", p.stderr)

    def test_an_unlogged_error_is_left_to_the_give_up_hook(self):
        table = GOOD.replace("  retry_refresh: false\n", "  retry_refresh: false\n  base: plain\n"
                             "  log_error: false\n  on_give_up: LogIt\n")
        p, out = self.run_gen(table)
        self.assertEqual(0, p.returncode, p.stderr)
        with open(os.path.join(out, "pellix/cloud/connectors/aws/ops/list_things_op.cc")) as f:
            cc = f.read()
        self.assertNotIn("LOG(ERROR) << call_.error_detail();", cc[cc.index("MapError"):])
        self.assertIn("          LogIt();\n          Finish();\n", cc)

    def test_network_rows_land_in_the_code(self):
        create_h, create, fetch_h, fetch, sizes = self.texts(
            NETWORK, "create_thing_op.h", "create_thing_op.cc", "fetch_things_op.h", "fetch_things_op.cc",
            "fetch_sizes_op.cc")
        self.assertIn("void FillRequest(Aws::EC2::Model::CreateVpcRequest& req);", create_h)
        self.assertIn('#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"', create_h)
        for want in [
                # A traced call: its name logged and traced, the id refreshed before the call.
                '  LOG(INFO) << "CreateThing";\n  Trace("CreateThing");\n',
                "req.SetCidrBlock(params_.cidr_block);",
                "req.SetAmazonProvidedIpv6CidrBlock(params_.ipv6);",
                "req.SetInstanceTenancy(TenancyToSdk(params_.instance_tenancy));",
                "req.SetTagSpecifications(ToSdkTagSpecifications(params_.tag_specifications, "
                "Model::ResourceType::vpc));",
                "  FillRequest(req);\n  call_.KeepAlive();\n",
                "Model::Tenancy TenancyToSdk(auto v) {\n  switch (v) {\n"
                "    case records::kTenancyDefault: return Model::Tenancy::default_;\n"
                "    default: return Model::Tenancy::host;\n  }\n}\n",
                "*params_.result = records::VPC();\n        params_.result->vpc_id = r.GetVpc().GetVpcId();\n"
                "        params_.result->name.clear();\n",
                'SetError(type, StringPrintf("Failed. Error: %d msg: %s", type,',
                'call_.RetryOrFinish("Retrying CreateThing", [this] { CreateThing(); });']:
            self.assertIn(want, create)
        self.assertNotIn("TenancyFromSdk", create)
        self.assertIn("void ReadAnswer(const Aws::EC2::Model::DescribeVpcsResponse& r);", fetch_h)
        for want in [
                'if (!params_.vpc_id.empty()) {\n    Model::Filter filter;\n    filter.SetName("vpc-id");\n'
                "    filter.AddValues(params_.vpc_id);\n    req.AddFilter(filter);\n  }\n",
                "OnRunner<Outcome>",
                "if (!params_.result) params_.result = std::make_shared<std::vector<records::VPC>>();",
                "for (const auto& e : r.GetVpcs()) {\n"
                "          if (!params_.vpc_id.empty() && params_.vpc_id != e.GetVpcId()) continue;\n"
                "          records::VPC out;\n          out.vpc_id = e.GetVpcId();\n",
                "if (!e.GetCidrBlock().empty()) out.cidr_block = e.GetCidrBlock();",
                "out.name = GetEntityNameFromTags(e.GetTags());",
                "out.instance_tenancy = TenancyFromSdk(e.GetInstanceTenancy());",
                "out.tag_specifications.push_back(FromSdkTags(e.GetTags(), kResourceTypeVPC));",
                "for (const auto& e1 : e.GetIpv6CidrBlockAssociationSet()) {\n"
                "            records::VpcIpv6CidrBlockAssociation rec1;\n"
                "            rec1.ipv6_pool = e1.GetIpv6Pool();\n"
                "            out.ipv6_cidr_block_association = rec1;\n          }\n",
                "          params_.result->push_back(out);\n        }\n        ReadAnswer(r);\n"]:
            self.assertIn(want, fetch)
        # Untraced: no log line, no refresh before the call.
        self.assertNotIn("KeepAlive", fetch)
        self.assertNotIn('LOG(INFO) << "DescribeThings"', fetch)
        # A resized list keeps the caller's list when the answer is empty.
        self.assertIn("const auto& items = r.GetSubnets();\n        if (!items.empty()) {\n"
                      "          params_.result->resize(items.size());\n", sizes)
        self.assertIn("auto& out = (*params_.result)[i];\n            out.subnet_id = e.GetSubnetId();\n", sizes)

    def test_bad_network_rows_are_refused(self):
        cases = [
            ("call: CreateVpc", "call: CreateMoon", "the model lacks CreateMoon"),
            ("enum TenancyToSdk", "enum TenancyMaybe", "no enum map TenancyMaybe in the table"),
            ("request_hook: FillRequest", "request_hook: 1x", "not a name"),
            ("  request_hook: FillRequest\n", "  request_hook: FillRequest\n  answer: ReadAnswer\n",
             "unknown keys ['answer']"),
            ("name - clear", "name Tags nickname", "a value is"),
            ("vpc_id Vpc.VpcId,", "vpc_id Vpc.Vpc-Id,", "not a name"),
            ("list: Vpcs append", "list: Vpcs later", 'list is "Path resize|append"'),
            ("list: Vpcs append", "list: Vpcs resize", "match is"),
            ("  list: Vpcs append\n", "", "each and match need list"),
            ("filters: [vpc-id vpc_id ifset]", "filters: [vpc-id =x ifset]", "a filter is"),
            ("result: params []VPC", "result: op FetchThingsResult", 'list is "Path resize|append"'),
            ("of: VpcIpv6CidrBlockAssociation,", "", 'a list without "of" takes one value'),
        ]
        self.assert_refused(NETWORK, cases, "t_calls.yaml row")
        maps = [
            ("{to_sdk: Tenancy,", "{to_sdk: Tenancy, from_sdk: Tenancy,", "to_sdk or from_sdk, one of them"),
            ("{to_sdk: Tenancy,", "{to_sdk: Tenure,", "the model lacks the shape Tenure"),
            ("cases: [kTenancyDefault default_]", "cases: [kTenancyDefault]", 'a case is "from to"'),
        ]
        self.assert_refused(NETWORK, maps, "t_calls.yaml enum TenancyToSdk")

    def test_a_tables_records_go_to_its_own_header(self):
        table = NETWORK.replace(
            "enums:", "records_header: pellix/cloud/connectors/aws/thing_records.h\n"
            "records_includes: [pellix/cloud/connectors/aws/aws_connector_records_network.h]\nenums:", 1).replace(
            "  params: FetchSizesParams\n",
            '  params: FetchSizesParams\n  record: [region_name, "count int32 = kDefaultCount // How many.",'
            ' "tags []TagSpecification", "action RuleAction = RuleAction::kAllow"]\n')
        listed, out = self.run_gen(table, "--list", "--part", "records")
        self.assertEqual(0, listed.returncode, listed.stderr)
        self.assertEqual(["call_ops_list.h", "thing_records.h"],
                         sorted(os.path.basename(p) for p in listed.stdout.split()))
        h, = self.texts(table, "../thing_records.h", extra=("--part", "records"))
        self.assertIn('#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"\n', h)
        self.assertIn("struct FetchSizesParams {\n  AWSBaseParams base;\n  std::string region_name;\n"
                      "  // How many.\n  int32_t count = kDefaultCount;\n  std::vector<TagSpecification> tags;\n"
                      "  RuleAction action = RuleAction::kAllow;\n  std::shared_ptr<std::vector<Subnet>> result;\n};",
                      h)
        self.assertIn("ops/t_calls.yaml. Generated by tools/awscallgen", h)
        p, _ = self.run_gen(table.replace("= kDefaultCount", "= 1x"), "--part", "records")
        self.assertEqual(1, p.returncode)
        self.assertIn("not a C++ name: '1x'", p.stderr)

    def test_a_class_given_twice_is_refused(self):
        body = GOOD.split("ops:\n", 1)[1]
        p, _ = self.run_gen(GOOD + body)
        self.assertEqual(1, p.returncode)
        self.assertIn("an operation given twice: ['ListThingsOp']", p.stderr)


if __name__ == "__main__":
    unittest.main()
