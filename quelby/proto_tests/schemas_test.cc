// The layer's rules on the tree's own service schemas: defaults, the
// enumerations' JSON texts, aliases, unknown fields, secrets, query forms,
// registered names and the wire form as protoc reads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "morvane/base/enums.pb.h"
#include "ostrel/base/error.pb.h"
#include "ostrel/s3_portal/keystone/keystone2.pb.h"
#include "ostrel/stats/ostrel_stats_config.pb.h"
#include "pellix/base/packages.pb.h"
#include "pellix/base/pellix.pb.h"
#include "pellix/base/platform_gflags.pb.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "quelby/base/enums.pb.h"
#include "quelby/base/error.pb.h"
#include "quelby/base/quelby_proxy.pb.h"
#include "quelby/base/scheduler.pb.h"
#include "util/proto/json.h"
#include "util/proto/names.h"
#include "util/proto/query.h"
#include "util/proto/registry.h"
#include "util/proto/text.h"
#include "util/proto/wire.h"
#include "trevan/base/error.pb.h"
#include "util/storage/directory_walker/directory_walker.pb.h"
#include "util/storage/error.pb.h"

namespace util::proto {
namespace {

using tarvex::pellix::cloud::AwsCredentials;
using tarvex::pellix::cloud::AzureCredentials;
using tarvex::pellix::cloud::Credentials;

// Every secret starts with SECRET and has its own number, so one search for the prefix catches any
// leak and the number tells which field it came from. The secrets sit at different depths and
// include an encrypted one; neighbours such as AKID are plain values that may be shown.
Credentials FilledCredentials() {
  Credentials c;
  auto* aws = c.mutable_aws_credentials();
  aws->set_auth_method(tarvex::pellix::cloud::kUseIAMRole);
  aws->set_access_key_id("AKID");
  aws->set_secret_access_key("SECRET-1");
  aws->set_subscription_type(tarvex::pellix::cloud::kAWSC2S);
  auto* c2s = aws->mutable_c2s_server_cap_info();
  c2s->set_agency("a");
  c2s->set_decrypted_password("SECRET-2");
  c2s->set_client_private_key("SECRET-3");
  auto* az = c.mutable_azure_credentials();
  az->set_subscription_id("sub");
  az->set_application_key("SECRET-4");
  c.mutable_gcp_credentials()->set_encrypted_client_private_key("SECRET-5");
  return c;
}

TEST(Schemas, UnsetFieldsReadTheirDefaultsAlsoThroughAbsentMessages) {
  EXPECT_EQ(tarvex::pellix::base::PellixUrisProto::default_instance().base_uri(), "/pellix");
  EXPECT_EQ(tarvex::pellix::base::PellixUrisProto().cluster_upgrade_check_run_tests_uri(),
            "/cluster/upgarde_check_run_tests");
  Credentials c;
  // No part of c was set. Reading an absent message goes to its default instance, so the declared
  // defaults show through and nothing is created in c.
  EXPECT_EQ(c.azure_credentials().subscription_type(), tarvex::pellix::cloud::kAzureCommercial);
  EXPECT_EQ(c.aws_credentials().subscription_type(), tarvex::pellix::cloud::kAWSCommercial);
  EXPECT_EQ(c.aws_credentials().auth_method(), tarvex::pellix::cloud::kUseIAMUser);
  EXPECT_EQ(tarvex::quelby::proxy::GetConnectionsArg().max_results(), 100);
  tarvex::ostrel::stats::OstrelStatsConfigProto stats;
  // The default is half a year of 365 days: 182.5 * 86400 = 15768000.
  EXPECT_EQ(stats.time_to_live_secs(), 15768000);
  EXPECT_EQ(stats.disk_stats_schema_version(), 5);
  EXPECT_EQ(tarvex::ostrel::ErrorProto().detailed_error_msg().message_guid(), "");
  // Nothing set: nothing written.
  EXPECT_EQ(MarshalJson(tarvex::pellix::base::PellixUrisProto()).first, "{}");
  EXPECT_EQ(CompactText(tarvex::pellix::base::PellixUrisProto()), "");
}

TEST(Schemas, NodeAgentUrisKeepTheirKeysAndDeclarationOrder) {
  using tarvex::pellix::base::PellixUrisProto;
  PellixUrisProto uris;
  uris.set_ssh_keys_md5sum_uri("a");
  uris.set_support_user_put_2fa_uri("b");
  uris.set_support_user_get_2fa_uri("c");
  // These keys cannot be derived by plain camel casing, which would give sshKeysMd5sumUri and
  // supportUserPut2faUri. They are fixed by the schema, and a changed spelling would no longer
  // match the peer's keys.
  EXPECT_EQ(MarshalJson(uris).first,
            R"({"sshKeysMd5SumUri":"a","supportUserPut_2FAUri":"b","supportUserGet_2FAUri":"c"})");
  PellixUrisProto back;
  // The readers return an error object that converts to true on failure, so ASSERT_FALSE means
  // success here and in the tests below.
  ASSERT_FALSE(UnmarshalJson(MarshalJson(uris).first, &back));
  EXPECT_EQ(back.ssh_keys_md5sum_uri(), "a");
  EXPECT_EQ(back.support_user_put_2fa_uri(), "b");
  EXPECT_EQ(back.support_user_get_2fa_uri(), "c");

  // Field 166 is declared before 140: the text and JSON forms follow the
  // declaration, the wire form the numbers.
  PellixUrisProto fru;
  // Set in the opposite order to the declaration, so the expected text cannot come from the order
  // of the calls.
  fru.set_locate_fru_uri("/l");
  fru.set_syslogs_status_uri("/s");
  EXPECT_EQ(CompactText(fru), R"(syslogs_status_uri:"/s" locate_fru_uri:"/l" )");
  EXPECT_EQ(MarshalJson(fru).first, R"({"syslogsStatusUri":"/s","locateFruUri":"/l"})");
  const std::string wire = fru.SerializeAsString();
  ASSERT_GE(wire.size(), 2u);
  // A field's tag is number * 8 + wire type. For 140 that is 1122, whose low seven bits are 98;
  // with the continuation bit the first byte is 0xe2. Had field 166 come first, 1330 would have
  // given 0xb2, so one byte is enough to tell the order.
  EXPECT_EQ(static_cast<unsigned char>(wire[0]), ((140u << 3 | 2u) & 0x7fu) | 0x80u);

  // An empty text is a value, not the default.
  PellixUrisProto empty;
  // The field tracks whether it was set, so an empty value hides the default, while a fresh
  // message still reads "/node/status".
  empty.set_node_status_uri("");
  EXPECT_EQ(empty.node_status_uri(), "");
  EXPECT_EQ(PellixUrisProto().node_status_uri(), "/node/status");
  // The paths as the node agent spells them.
  const PellixUrisProto& d = PellixUrisProto::default_instance();
  EXPECT_EQ(d.cloud_cluster_add_nodes_async_uri(), "/cluster/add_Cloud_nodes/async");
  EXPECT_EQ(d.vm_offline_migration_uri(), "/tetsdev/vm_offline_migration");
  EXPECT_EQ(d.cluster_upgrade_check_show_results_uri(), "/cluster/upgarde_check_show_results");
}

TEST(Schemas, ANameWritingEnumerationRefusesAnUnnamedNumberYetKeepsIt) {
  AwsCredentials a;
  // The setter takes an integer, so an unnamed number gets in. The JSON writer must then fail,
  // since this enumeration is written by name, but the text form falls back to digits.
  a.set_subscription_type(99);
  EXPECT_EQ(MarshalJson(a).second.Message(), "Unknown SubscriptionType Type 99");
  EXPECT_EQ(CompactText(a), "subscription_type:99 ");

  AwsCredentials from_json;
  // Reading is more lenient than writing: a JSON number is accepted without a name, while the same
  // value cannot be written back to JSON.
  ASSERT_FALSE(UnmarshalJson(R"({"subscriptionType":99})", &from_json));
  EXPECT_EQ(from_json.subscription_type(), 99);
  auto [bytes, err] = Marshal(from_json);
  ASSERT_FALSE(err);
  AwsCredentials from_wire;
  ASSERT_FALSE(Unmarshal(bytes, &from_wire));
  EXPECT_EQ(from_wire.subscription_type(), 99);
  // The number went through JSON, the wire and a second message. Equal bytes show that it stayed
  // an ordinary field value all the way.
  EXPECT_EQ(Marshal(from_wire).first, bytes);

  // With a named value in place of 99 the same message can be written again. Note the key
  // c2SServerCapInfo, with a capital after the digit.
  a.set_subscription_type(tarvex::pellix::cloud::kAWSC2S);
  a.set_auth_method(3);
  a.mutable_c2s_server_cap_info()->set_role("r");
  EXPECT_EQ(MarshalJson(a).first,
            R"({"authMethod":"kUseLanthor","subscriptionType":"kAWSC2S","c2SServerCapInfo":{"role":"r"}})");
  a.set_auth_method(4);
  EXPECT_EQ(MarshalJson(a).second.Message(), "Unknown AwsAuthMethod Type 4");
  AzureCredentials zero;
  // A zero that was set explicitly is not treated as unset: it reaches the writer and is refused,
  // because this enumeration has no name for 0.
  zero.set_subscription_type(0);
  EXPECT_EQ(MarshalJson(zero).second.Message(), "Unknown SubscriptionType Type 0");
}

TEST(Schemas, EnumerationReadingErrors) {
  // Names are matched with their case, and numbers must be whole and fit 32 bits; 3000000000 is
  // above 2147483647. The offending JSON is quoted in backquotes, unless it contains one itself,
  // as in the last case, where a double-quoted form with escapes is used.
  struct {
    const char* json;
    const char* err;
  } cases[] = {
      {R"({"subscriptionType":"kawsc2s"})", R"(unrecognized enum SubscriptionType value "kawsc2s")"},
      {R"({"subscriptionType":1.5})", "cannot unmarshal `1.5` into enum SubscriptionType"},
      {R"({"subscriptionType":true})", "cannot unmarshal `true` into enum SubscriptionType"},
      {R"({"subscriptionType":3000000000})", "cannot unmarshal `3000000000` into enum SubscriptionType"},
      {R"({"subscriptionType":["`"]})", R"(cannot unmarshal "[\"`\"]" into enum SubscriptionType)"},
  };
  for (const auto& c : cases) {
    AwsCredentials a;
    // Starting from 4, a value none of the inputs holds, shows that a failed read leaves the field
    // alone.
    a.set_subscription_type(4);
    EXPECT_EQ(UnmarshalJson(c.json, &a).Message(), c.err) << c.json;
    EXPECT_EQ(a.subscription_type(), 4) << c.json;
  }
  tarvex::quelby::proxy::GetNfsConnectionsResult r;
  // The error arises one message down, in status. Its text names the enumeration with the
  // enclosing message in front, ErrorProto_Type, and no path to the field.
  EXPECT_EQ(UnmarshalJson(R"({"status":{"error":"kNope"},"connectionVec":[{"viewName":"v"}]})", &r).Message(),
            R"(unrecognized enum ErrorProto_Type value "kNope")");
  ASSERT_FALSE(UnmarshalJson(R"({"status":{"error":"kTimeout"},"connectionVec":[{"viewName":"v"}]})", &r));
  EXPECT_EQ(r.status().error(), 6);
  // The same r went through the failed read first, so a size of 1 also shows that no element of
  // that attempt remained beside the new one.
  EXPECT_EQ(r.connection_vec_size(), 1);
}

TEST(Schemas, KindsWithoutTheNameWritingEncoderAreWrittenAsNumbersAndReadByName) {
  // Reading and writing are not symmetrical for these kinds: a name is understood on input, but
  // output is always the number. Callers that compare JSON text must expect the number.
  tarvex::storage::ErrorProto s;
  s.set_type(tarvex::storage::ErrorProto::kTimeout);
  EXPECT_EQ(MarshalJson(s).first, R"({"type":2})");
  ASSERT_FALSE(UnmarshalJson(R"({"type":"kRetry"})", &s));
  EXPECT_EQ(s.type(), tarvex::storage::ErrorProto::kRetry);

  tarvex::ostrel::ErrorProto o;
  ASSERT_FALSE(UnmarshalJson(R"({"type":"kIntentNotFound","errorDetail":"d"})", &o));
  EXPECT_EQ(o.type(), 114);
  EXPECT_EQ(MarshalJson(o).first, R"({"type":114,"errorDetail":"d"})");
  // Reads into the message that already holds a detail text. Just the type is replaced; the detail
  // "d" stays, and 115, having no name, prints as digits.
  ASSERT_FALSE(UnmarshalJson(R"({"type":115})", &o));
  EXPECT_EQ(CompactText(o), R"(type:115 error_detail:"d" )");

  tarvex::quelby::proxy::Status st;
  st.set_error(tarvex::quelby::base::ErrorProto::kQuotaExceeded);
  EXPECT_EQ(MarshalJson(st).first, R"({"error":44})");
}

// The storage and tenant-gateway error kinds are open: a number without a
// name survives JSON, the wire and the text form.
TEST(Schemas, ErrorKindsKeepNumbersTheyDoNotName) {
  const auto* storage = tarvex::storage::ErrorProto::Type_descriptor();
  // value() takes a position in the declaration, not a number: position 1 holds kExpectedError,
  // whose number is 27, as the end of this test shows.
  EXPECT_EQ(storage->value(1)->name(), "kExpectedError");  // declared second
  EXPECT_EQ(tarvex::storage::ErrorProto().type(), tarvex::storage::ErrorProto::kNoError);
  // The messages are of different classes, so the table keeps base pointers. Each expected text
  // must hold twice, after reading the JSON and again after a trip over the wire.
  struct {
    google::protobuf::Message* m;
    const char* json;
    const char* text;
  } cases[] = {
      {new tarvex::storage::ErrorProto, R"({"type":25})", "type:25 "},
      {new tarvex::storage::ErrorProto, R"({"type":"kExpectedError"})", "type:kExpectedError "},
      {new tarvex::trevan::ErrorProto, R"({"type":40,"errorDetail":"d"})", R"(type:40 error_detail:"d" )"},
  };
  for (const auto& c : cases) {
    // Takes ownership of the table's bare pointer, so the message is freed at the end of its
    // round. A table entry must therefore not be used again after the loop.
    std::unique_ptr<google::protobuf::Message> m(c.m);
    ASSERT_FALSE(UnmarshalJson(c.json, m.get())) << c.json;
    EXPECT_EQ(CompactText(*m), c.text);
    auto [bytes, err] = Marshal(*m);
    ASSERT_FALSE(err);
    // New() makes an empty message of the same concrete class, which lets one loop serve all the
    // types.
    std::unique_ptr<google::protobuf::Message> back(m->New());
    ASSERT_FALSE(Unmarshal(bytes, back.get()));
    EXPECT_EQ(CompactText(*back), c.text);
    // Protobuf moves an unnamed number of a closed enumeration to the unknown fields when it
    // parses. An empty set shows that the number is in the field itself.
    EXPECT_TRUE(back->GetReflection()->GetUnknownFields(*back).empty());
  }
  tarvex::storage::ErrorProto e;
  ASSERT_FALSE(UnmarshalJson(R"({"type":"kExpectedError"})", &e));
  EXPECT_EQ(e.type(), 27);
  // The name that was read is gone: the message keeps 27, and this kind is written as a number.
  EXPECT_EQ(MarshalJson(e).first, R"({"type":27})");
  EXPECT_EQ(UnmarshalJson(R"({"type":"kNope"})", &e).Message(), R"(unrecognized enum ErrorProto_Type value "kNope")");
}

TEST(Schemas, AliasesReadToTheirNumberAndPrintTheFirstName) {
  (void)tarvex::quelby::SchedulerProto::descriptor();  // links the file in
  // The registry is searched by text, with nested names joined by underscores, and it knows just
  // the files that are linked in. A null here would mean the schema file was dropped from the
  // binary.
  const auto* e = Enums().Find("tarvex.quelby.SchedulerProto_SchedulerJob_SchedulerJobType");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Enums().Value("tarvex.quelby.SchedulerProto_SchedulerJob_SchedulerJobType", "kSCHEDULER_JOB_REPORT"), 1);
  // Two names share the number 1, so going from number to name has to choose; the one declared
  // first wins. The count of 2 below includes both names.
  EXPECT_EQ(EnumString(e, 1), "kSchedulerJobReport");
  EXPECT_EQ(e->value_count(), 2);
}

TEST(Schemas, UnknownFieldsComeBackByteForByte) {
  // Field 100 inside the AWS part, field 200 at the top, as a newer peer
  // would send them.
  Credentials sent = FilledCredentials();
  // One unknown field is nested and one is at the top, because each message keeps its own set and
  // both have to survive.
  sent.mutable_aws_credentials()->mutable_unknown_fields()->AddVarint(100, 7);
  sent.mutable_unknown_fields()->AddLengthDelimited(200, "x");
  const std::string bytes = sent.SerializeAsString();
  Credentials c;
  ASSERT_FALSE(Unmarshal(bytes, &c));
  EXPECT_EQ(Marshal(c).first, bytes);
  // The text form shows an unknown field by its number, the JSON form leaves it out. The search
  // for 200 is conclusive since no value in the filled credentials contains those digits.
  EXPECT_NE(CompactText(c).find(R"(200:"x" )"), std::string::npos) << CompactText(c);
  EXPECT_EQ(MarshalJson(c).first.find("200"), std::string::npos);
}

TEST(Schemas, TextFormsShowNoSecretValue) {
  std::string text = CompactText(FilledCredentials());
  // Covers all five secrets at once through their common prefix. The two checks after it make sure
  // that the fields are still present, with a mask for the secret and a plain name for the type.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(secret_access_key:"****")"), std::string::npos) << text;
  EXPECT_NE(text.find("subscription_type:kAWSC2S"), std::string::npos) << text;
  // A message of another schema with its own password field, showing that masking is not tied to
  // the credentials.
  tarvex::ostrel::s3::keystone::User user;
  user.set_name("swift");
  user.set_password("SECRET-6");
  EXPECT_EQ(CompactText(user), R"(name:"swift" password:"****" )");
  // The JSON form keeps them.
  EXPECT_NE(MarshalJson(FilledCredentials()).first.find("SECRET-1"), std::string::npos);
}

TEST(Schemas, TheNfsListingRequestAsQueryParameters) {
  tarvex::quelby::proxy::GetConnectionsArg arg;
  arg.add_view_name_vec("v1");
  arg.add_view_name_vec("v2");
  auto [q, err] = QueryOf(arg);
  ASSERT_FALSE(err);
  // A repeated field gives one pair per element under the same key, in element order. maxResults
  // is missing although it reads as 100, because defaults that were not set are not sent.
  EXPECT_EQ(q, (QueryParams{{"viewNameVec", "v1"}, {"viewNameVec", "v2"}}));
  EXPECT_EQ(arg.max_results(), 100);
  arg.set_max_results(5);
  arg.add_view_id_vec(-3);
  // Once set, the limit is sent. It comes last even though the view id was added after it, so the
  // order of the pairs is not that of the calls.
  EXPECT_EQ(QueryOf(arg).first.back(), (std::pair<std::string, std::string>("maxResults", "5")));
}

TEST(Schemas, NodeAgentAnswersDecodeByKey) {
  tarvex::pellix::base::PackagesConfigProto::RepositoryConfig repo;
  // Leaves out the URL path and spells one key in capitals; the read succeeds all the same, and
  // ENABLED fills enabled().
  ASSERT_FALSE(UnmarshalJson(R"({"id":"r1","name":"Base","ENABLED":true,"optionsVec":[{"option":"o","value":"v"}]})",
                             &repo));
  EXPECT_EQ(repo.id(), "r1");
  EXPECT_EQ(repo.url_path(), "");
  EXPECT_TRUE(repo.enabled());
  EXPECT_EQ(repo.options_vec(0).value(), "v");
  // A missing required field is caught on encoding, not on reading JSON: the getter quietly gave
  // "" above, and Marshal reports it under its Go-style name.
  EXPECT_EQ(Marshal(repo).second.Message(), R"(proto: required field "UrlPath" not set)");

  tarvex::pellix::base::PlatformGflagsProtoWrapper w;
  ASSERT_FALSE(UnmarshalJson(R"({"serviceDefaultsVec":[{"serviceName":"os","platformGflagsVec":)"
                             R"([{"models":["kProductModelC2300",3],"gflagsVec":[{"name":"n","value":"1"}]}]}]})",
                             &w));
  const auto& pg = w.service_defaults_vec(0).platform_gflags_vec(0);
  // The service came in as the text "os" and is held as its number, 100. In the models list a name
  // and a number were mixed, and both end up as numbers, 2 and 3.
  EXPECT_EQ(w.service_defaults_vec(0).service_name(), 100);
  EXPECT_EQ(std::vector<int>(pg.models().begin(), pg.models().end()), (std::vector<int>{2, 3}));
  EXPECT_FALSE(pg.gflags_vec(0).for_parent_process());
  // A bad name inside a list, three levels down, gives the same short error as a bad single value.
  EXPECT_EQ(UnmarshalJson(R"({"serviceDefaultsVec":[{"platformGflagsVec":[{"models":["kNoModel"]}]}]})", &w).Message(),
            R"(unrecognized enum ClusterConfigProto_ProductModel value "kNoModel")");
}

TEST(SchemasDeathTest, ASecondRegistrationOfANameEndsTheProgram) {
  // The block runs in a child process, so the exit does not end the test run. The registry is a
  // local one, which keeps the repeated names out of the one behind Enums(). The first call must
  // pass, as a name is refused only when it is already there.
  EXPECT_DEATH(
      {
        EnumRegistry r;
        r.RegisterFile(Credentials::descriptor()->file());
        r.RegisterFile(Credentials::descriptor()->file());
      },
      "proto: duplicate enum registered: tarvex.pellix.cloud.SubscriptionType");
}

// Names of the management vocabulary that depart from the usual k prefix or
// from numeric order.
TEST(Schemas, ManagementVocabularyNames) {
  using namespace tarvex::quelby::base;
  // The capital K is part of the declared name, and lookups match it exactly.
  EXPECT_EQ(PellixOpError_Name(static_cast<PellixOpError>(9)), "KTimedoutError");
  // Number 2 is a gap in this enumeration, and a lookup by number answers a gap with null, so
  // callers have to check the result.
  EXPECT_EQ(NetworkBondingMode_descriptor()->FindValueByNumber(2), nullptr);
  EXPECT_EQ(Enums().Value("tarvex.quelby.base.PrivilegeIdValue", "kManageProtectionSourceAcropolisGenericStandaloneCluster"),
            119);
  const auto* privileges = PrivilegeIdValue_descriptor();
  const auto* generic = privileges->FindValueByNumber(119);
  ASSERT_NE(generic, nullptr);
  // The index gives the place in the declaration. The entry right before 119 is 74, so 119 was
  // declared out of numeric order; sorting the list would change what code that walks it sees.
  EXPECT_EQ(privileges->value(generic->index() - 1)->number(), 74);
}

TEST(Schemas, TheBackupEngineEnumerationsInDeclarationOrder) {
  const auto* e = tarvex::morvane::Environment::Type_descriptor();
  EXPECT_EQ(e->value_count(), 52);
  // Positions start at 0 but the numbers start at 1, so value(n) and FindValueByNumber(n) must not
  // be interchanged. The number 33 is a gap.
  EXPECT_EQ(e->value(0)->number(), 1);
  EXPECT_EQ(e->value(28)->name(), "kAzureSnapshotManager");
  EXPECT_EQ(e->FindValueByNumber(33), nullptr);
  const auto* nas = tarvex::morvane::NasProtocol::Type_descriptor();
  EXPECT_EQ(nas->value(3)->name(), "kNfs4_1");
  // Position and number drift apart here as well: the fourth entry has the number 6.
  EXPECT_EQ(nas->value(3)->number(), 6);
  // Whether JSON shows names is decided per enumeration, not per package: these two live in the
  // same namespace and differ.
  EXPECT_TRUE(WritesNames(tarvex::morvane::PublicTaskStatus::Type_descriptor()));
  EXPECT_EQ(tarvex::morvane::PublicTaskStatus::Type_descriptor()->value(2)->number(), 7);
  EXPECT_FALSE(WritesNames(tarvex::morvane::Environment::Type_descriptor()));
}

// protoc's own reading of encodings made here.
std::string DecodeRaw(const std::string& bytes) {
  // popen gives a pipe in one direction, and that one is needed for protoc's output, so the input
  // goes through a temporary file. The array must be writable because mkstemp replaces the X's in
  // place. The protoc program has to be on the path; without it the result is empty and the
  // comparisons fail.
  char path[] = "/tmp/schemas_test_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // Written with an explicit length, since an encoding may contain zero bytes.
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::string out;
  if (FILE* p = popen(("protoc --decode_raw < " + std::string(path)).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  // Removed after pclose, which waits for protoc to finish, so the file is there for as long as it
  // is being read.
  unlink(path);
  return out;
}

TEST(Schemas, ProtocReadsTheTabledFieldNumbers) {
  Credentials c;
  c.mutable_aws_credentials()->set_auth_method(1);
  c.mutable_aws_credentials()->set_iam_role_arn("arn");
  c.mutable_azure_credentials()->set_encrypted_application_key("k");
  // protoc knows no schema here, so it prints bare field numbers, and the check does not lean on
  // this layer's own reader. The Azure part, field 1, comes before the AWS part, field 2, although
  // it was set later.
  EXPECT_EQ(DecodeRaw(Marshal(c).first), "1 {\n  8: \"k\"\n}\n2 {\n  4: 1\n  5: \"arn\"\n}\n");

  tarvex::quelby::proxy::GetConnectionsArg arg;
  arg.add_view_name_vec("v");
  arg.set_max_results(7);
  arg.add_node_ip_vec("n");
  EXPECT_EQ(DecodeRaw(Marshal(arg).first), "1: \"v\"\n3: 7\n6: \"n\"\n");

  tarvex::ostrel::stats::OstrelStatsConfigProto stats;
  stats.set_time_to_live_secs(9);
  stats.set_disk_stats_schema_version(6);
  stats.set_workload_physical_perf_stats_id_attr("w");
  // Numbers from 16 on need a tag of more than one byte, so 155 checks the longer tags beside the
  // short ones of 1 and 12.
  EXPECT_EQ(DecodeRaw(Marshal(stats).first), "1: 9\n12: 6\n155: \"w\"\n");
}


// The directory walker's entity record: declaration order in JSON and text,
// number order on the wire, bytes as Base64, unused numbers and extension
// numbers kept on the wire but never written to JSON.
TEST(Schemas, WalkedEntityRecord) {
  using tarvex::storage::dir_walker::EntityMetadata;
  // A const object, so these reads cannot set anything. The number of links defaults to 1 rather
  // than 0, and the absent error message reads as kNoError.
  const EntityMetadata empty;
  EXPECT_EQ(empty.type(), EntityMetadata::kFile);
  EXPECT_EQ(empty.num_hardlinks(), 1u);
  EXPECT_EQ(empty.protocol(), tarvex::morvane::NasProtocol::kNoProtocol);
  EXPECT_FALSE(empty.follow_nas_target());
  EXPECT_EQ(empty.error().type(), tarvex::storage::ErrorProto::kNoError);

  EntityMetadata e;
  // The last byte, 0xff, is not valid UTF-8, which shows that the path is treated as bytes and not
  // as text.
  e.set_path("/a\xff");
  e.set_root_dir("/r");
  e.set_type(EntityMetadata::kDirectory);
  // The bytes 2f 61 ff become "L2H/" in Base64, and "/r" becomes "L3I=" with padding. The root
  // comes first because it is declared first, and the type is written as the number 2.
  const std::string json = R"({"rootDir":"L3I=","path":"L2H/","type":2})";
  EXPECT_EQ(MarshalJson(e).first, json);
  const std::string text = CompactText(e);
  EXPECT_LT(text.find("root_dir"), text.find("path")) << text;
  const std::string wire = e.SerializeAsString();
  ASSERT_FALSE(wire.empty());
  // The tag byte of field 1 with a length-delimited value is 1 * 8 + 2 = 10, or 0x0a.
  EXPECT_EQ(wire[0], '\x0a');  // field 1, path, before field 15
  EntityMetadata back;
  ASSERT_FALSE(UnmarshalJson(json, &back));
  EXPECT_EQ(back.path(), "/a\xff");
  // Reading the JSON back yields the same wire bytes, so Base64 lost nothing, not even the 0xff.
  EXPECT_EQ(back.SerializeAsString(), wire);

  // Fields 27 and 30 (unused) and 100 (extension range), each a varint.
  const std::string extra = wire + std::string("\xd8\x01\x07\xf0\x01\x08\xa0\x06\x09", 9);
  EntityMetadata parsed;
  ASSERT_TRUE(parsed.ParseFromString(extra));
  // All three extra fields come back with the known ones, byte for byte, while the JSON below
  // equals that of the message without them.
  EXPECT_EQ(parsed.SerializeAsString(), extra);
  EXPECT_EQ(MarshalJson(parsed).first, json);

  // The entity kinds have no 0, yet a 0 read from JSON is kept.
  EntityMetadata zero;
  ASSERT_FALSE(UnmarshalJson(R"({"type":0})", &zero));
  EXPECT_EQ(zero.type(), 0);
  EXPECT_EQ(CompactText(zero), "type:0 ");
}

}  // namespace
}  // namespace util::proto
