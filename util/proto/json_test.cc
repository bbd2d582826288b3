/*
 * Checks the JSON form of schema messages in both directions, with the compact text form beside
 * it. One hand-built configuration is compared with its expected JSON and text, then read back and
 * compared again; later cases use small inputs for key matching, enumerations, secrets, errors and
 * malformed text. Reads expected to fail call the reader directly and then look at which fields
 * were still set. The cases share only constants and helpers, so their order does not matter.
 */
#include "util/proto/json.h"

#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_network.pb.h"
#include "util/proto/text.h"

namespace util::proto {
namespace {

using tarvex::configs::ClusterConfigProto;
using tarvex::configs::NodeGroup;

// A configuration with nesting, an entry list with a repeated key, an
// int64 beyond 2^53, bytes and both kinds of enumeration.
constexpr char kGoldenJson[] =
    R"({"clusterId":9007199254740993,"clusterIncarnationId":7,"clusterName":"c\u003c1\u003e",)"
    R"("internalSubnet":{"ip":"10.0.0.0","netmaskBits":8,"component":"rindle","nfsAccess":"kReadOnly"},)"
    R"("rackVec":[{"name":"r1","id":4,"location":"AAH/"}],)"
    R"("bulletinBoard":{"serviceState":{"stoppedServicesVec":["zentor","os"]}},)"
    R"("topicToMetadataMap":[{"key":"alerts","value":{"recordRetentionPeriodUsecs":5}},{"key":"alerts"}],)"
    R"("ipPreference":2,"clusterSize":"kNextGen"})";

// Here ip_preference appears as IPv6 although the JSON writes 2, and bytes appear as octal
// escapes, not Base64. Each field is followed by a space, so the expected text ends with one.
constexpr char kGoldenText[] =
    R"(cluster_id:9007199254740993 cluster_incarnation_id:7 cluster_name:"c<1>" )"
    R"(internal_subnet:<ip:"10.0.0.0" netmask_bits:8 component:rindle nfs_access:kReadOnly > )"
    R"(rack_vec:<name:"r1" id:4 location:"\000\001\377" > )"
    R"(bulletin_board:<service_state:<stopped_services_vec:zentor stopped_services_vec:os > > )"
    R"(topic_to_metadata_map:<key:"alerts" value:<record_retention_period_usecs:5 > > )"
    R"(topic_to_metadata_map:<key:"alerts" > ip_preference:IPv6 cluster_size:kNextGen )";

// Enumerations are set by number, and the golden texts show their names: component 2 is rindle,
// services 15 and 100 are zentor and os. A change here needs the same change in both constants.
ClusterConfigProto Golden() {
  ClusterConfigProto c;
  // This is 2^53 + 1, which a double cannot hold: a detour through double would give
  // 9007199254740992.
  c.set_cluster_id(9007199254740993);
  c.set_cluster_incarnation_id(7);
  c.set_cluster_name("c<1>");
  auto* s = c.mutable_internal_subnet();
  s->set_ip("10.0.0.0");
  s->set_netmask_bits(8);
  s->set_component(2);
  s->set_nfs_access(1);
  auto* rack = c.add_rack_vec();
  rack->set_name("r1");
  rack->set_id(4);
  // The length is given because the first byte is zero; as a plain C string this would be empty.
  // The bytes 00 01 ff become AAH/ in JSON.
  rack->set_location(std::string("\x00\x01\xff", 3));
  auto* st = c.mutable_bulletin_board()->mutable_service_state();
  st->add_stopped_services_vec(15);
  st->add_stopped_services_vec(100);
  auto* e = c.add_topic_to_metadata_map();
  e->set_key("alerts");
  e->mutable_value()->set_record_retention_period_usecs(5);
  // The second entry repeats the key and has no value, so both entries must survive in order and
  // the missing value must be left out, not written as an empty object.
  c.add_topic_to_metadata_map()->set_key("alerts");
  c.set_ip_preference(2);
  c.set_cluster_size(4);
  return c;
}

// EXPECT does not end the test, so after a failed read the caller still gets the message with
// whatever was filled in before the error.
template <class M>
M Read(std::string_view json) {
  M m;
  auto err = UnmarshalJson(json, &m);
  EXPECT_FALSE(err) << err.Message() << " reading " << json;
  return m;
}

TEST(ProtoJson, GoldenConfigurationWritesAndReadsBack) {
  ClusterConfigProto c = Golden();
  auto [json, err] = MarshalJson(c);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(json, kGoldenJson);
  EXPECT_EQ(CompactText(c), kGoldenText);
  ClusterConfigProto back = Read<ClusterConfigProto>(json);
  EXPECT_EQ(back.SerializeAsString(), c.SerializeAsString());
  EXPECT_EQ(CompactText(back), kGoldenText);
  auto [pretty, perr] = MarshalJson(c, {.indent = true});
  // The first 36 characters reach one space into the second member's line, enough to pin the
  // newline, the indent and the space after the colon.
  EXPECT_EQ(pretty.substr(0, 36), "{\n  \"clusterId\": 9007199254740993,\n ");
}

TEST(ProtoJson, ReadingMatchesKeysInOtherCaseDropsUnknownKeysAndNull) {
  ClusterConfigProto c = Read<ClusterConfigProto>(
      R"({"CLUSTERID":1,"clustername":"x","noSuchKey":{"a":[1,{"b":null}]},"clusterIncarnationId":null,)"
      R"("bulletinBoard":{"serviceState":{"stoppedServicesVec":[null,"os",49]}}})");
  EXPECT_EQ(c.cluster_id(), 1);
  EXPECT_EQ(c.cluster_name(), "x");
  EXPECT_FALSE(c.has_cluster_incarnation_id());
  const auto& v = c.bulletin_board().service_state().stopped_services_vec();
  // Inside a list null is not dropped: it takes a place as 0, which the text form names invalid.
  // The number 49 is accepted although it has no name, and the text form writes it as a number.
  EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 100, 49}));
  EXPECT_EQ(CompactText(c), "cluster_id:1 cluster_name:\"x\" bulletin_board:<service_state:<stopped_services_vec:invalid "
                            "stopped_services_vec:os stopped_services_vec:49 > > ");
}

TEST(ProtoJson, EnumerationsReadAsNameOrAnyInt32) {
  struct {
    const char* json;
    int want;
  } ok[] = {{R"({"type":"kBgpConfig"})", 2}, {R"({"type":2})", 2}, {R"({"type":99})", 99}, {R"({"type":-7})", -7}};
  for (const auto& c : ok) {
    NodeGroup g = Read<NodeGroup>(c.json);
    EXPECT_EQ(g.type(), c.want) << c.json;
  }
  NodeGroup g = Read<NodeGroup>(R"({"type":99})");
  EXPECT_EQ(CompactText(g), "type:99 ");
  EXPECT_EQ(MarshalJson(g).first, R"({"type":99})");

  // 4294967298 is 2^32 + 2, so cutting it to 32 bits would pass as a valid 2. Names match by exact
  // case, unlike keys. A value of the wrong kind is shown in backquotes, unless it holds a
  // backquote itself, as in the last case; then it is quoted and escaped.
  struct {
    const char* json;
    const char* err;
  } bad[] = {
      {R"({"type":"kbgpconfig"})", R"(unrecognized enum GroupType value "kbgpconfig")"},
      {R"({"type":"k\"x"})", R"(unrecognized enum GroupType value "k\"x")"},
      {R"({"type":1.5})", "cannot unmarshal `1.5` into enum GroupType"},
      {R"({"type":true})", "cannot unmarshal `true` into enum GroupType"},
      {R"({"type":4294967298})", "cannot unmarshal `4294967298` into enum GroupType"},
      {R"({"type":{"a":"`"}})", R"(cannot unmarshal "{\"a\":\"`\"}" into enum GroupType)"},
  };
  for (const auto& c : bad) {
    NodeGroup m;
    m.set_type(3);
    auto err = UnmarshalJson(c.json, &m);
    EXPECT_EQ(err.Message(), c.err) << c.json;
    EXPECT_EQ(m.type(), 3) << "keeps its value: " << c.json;
  }
  // The enumeration error stops the reading: later keys are not read.
  NodeGroup m;
  EXPECT_TRUE(UnmarshalJson(R"({"id":1,"type":"nope","name":"n"})", &m));
  EXPECT_EQ(m.id(), 1);
  EXPECT_FALSE(m.has_name());
}

TEST(ProtoJson, NameWritingEnumerationWithoutANameFailsExceptInAnswers) {
  ClusterConfigProto c;
  auto* st = c.mutable_bulletin_board()->mutable_service_state();
  // In this enumeration 27 is rindle and 60 has no name. By default the write fails on 60; with
  // unnamed_as_number only the nameless value turns into a number.
  st->add_stopped_services_vec(27);
  st->add_stopped_services_vec(60);
  auto [json, err] = MarshalJson(c);
  EXPECT_EQ(err.Message(), "Unknown ClusterConfigProto_Bulletin_ServiceName Type 60");
  auto [answer, aerr] = MarshalJson(c, {.unnamed_as_number = true});
  EXPECT_FALSE(aerr);
  EXPECT_EQ(answer, R"({"bulletinBoard":{"serviceState":{"stoppedServicesVec":["rindle",60]}}})");
  // Set to its default, a field is present and written.
  ClusterConfigProto::Bulletin b;
  b.set_current_operation(1);
  EXPECT_EQ(MarshalJson(b).first, R"({"currentOperation":"kNone"})");
  b.clear_current_operation();
  EXPECT_EQ(MarshalJson(b).first, "{}");
}

TEST(ProtoJson, SecretsAreMaskedInTextAndOnRequest) {
  ClusterConfigProto::NTPAuthKeyInfo k;
  k.set_ntp_server_auth_key_id(1);
  k.set_ntp_server_auth_key_value("s3cret");
  EXPECT_EQ(MarshalJson(k).first, R"({"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"s3cret"})");
  EXPECT_EQ(MarshalJson(k, {.mask_secrets = true}).first, R"({"ntpServerAuthKeyId":1,"ntpServerAuthKeyValue":"****"})");
  // The text form masks without being asked, whereas JSON shows the value unless mask_secrets is
  // set.
  EXPECT_EQ(CompactText(k), R"(ntp_server_auth_key_id:1 ntp_server_auth_key_value:"****" )");
}

TEST(ProtoJson, WrongJsonTypesAndSyntax) {
  // A mismatch names the record that directly holds the field, then the key path from the root, as
  // in ClusterConfigProto_Subnet.internalSubnet.netmaskBits.
  struct {
    const char* json;
    const char* err;
  } cases[] = {
      {R"({"clusterId":"1"})", "json: cannot unmarshal string into Go struct field ClusterConfigProto.clusterId of type int64"},
      {R"({"clusterId":1.5})", "json: cannot unmarshal number 1.5 into Go struct field ClusterConfigProto.clusterId of type int64"},
      {R"({"internalSubnet":{"netmaskBits":true}})",
       "json: cannot unmarshal bool into Go struct field ClusterConfigProto_Subnet.internalSubnet.netmaskBits of type int32"},
      {R"({"ntpServerVec":"a"})", "json: cannot unmarshal string into Go struct field ClusterConfigProto.ntpServerVec of type []string"},
      {R"({"clusterId":1)", "unexpected end of JSON input"},
      {R"({"clusterId":1}x)", "invalid character 'x' after top-level value"},
  };
  for (const auto& c : cases) {
    ClusterConfigProto m;
    EXPECT_EQ(UnmarshalJson(c.json, &m).Message(), c.err) << c.json;
  }
  // A type mismatch is reported after the rest has been read; a syntax error reads nothing.
  ClusterConfigProto m;
  EXPECT_TRUE(UnmarshalJson(R"({"clusterId":"1","clusterName":"n"})", &m));
  EXPECT_EQ(m.cluster_name(), "n");
  ClusterConfigProto n;
  EXPECT_TRUE(UnmarshalJson(R"({"clusterName":"n",})", &n));
  EXPECT_FALSE(n.has_cluster_name());
}

TEST(ProtoJson, HostileTextIsAnErrorNeverACrash) {
  // Every cut of a valid text is refused and reads nothing.
  const std::string full = kGoldenJson;
  // Starts at the empty text and stops one character short of the whole, which would be valid. A
  // byte size of 0 shows that no field was set.
  for (size_t n = 0; n < full.size(); ++n) {
    ClusterConfigProto m;
    EXPECT_TRUE(UnmarshalJson(full.substr(0, n), &m)) << n;
    EXPECT_EQ(m.ByteSizeLong(), 0u) << n;
  }
  ClusterConfigProto m;
  // The brackets are balanced, so depth is the only thing wrong, and they sit under an unknown
  // key: skipped values count toward the limit too.
  std::string deep = R"({"noSuchKey":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
  EXPECT_EQ(UnmarshalJson(deep, &m).Message(), "exceeded max depth");
  // A lone surrogate escape reads as U+FFFD.
  EXPECT_FALSE(UnmarshalJson(R"({"clusterName":"\ud800x"})", &m));
  EXPECT_EQ(m.cluster_name(), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace util::proto
