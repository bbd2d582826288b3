// Records that hold configuration messages: JSON, text form and templates.
#include "util/proto/record_message.h"

#include <gtest/gtest.h>

#include "util/gotemplate/template.h"
#include "configs/cluster_config.pb.h"
#include "configs/cluster_network.pb.h"
#include <google/protobuf/descriptor.pb.h>
#include "pellix/cloud/base/credentials.pb.h"
#include "util/proto/testdata/records.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace util::proto {
namespace {

using testdata::Creds;
using testdata::Status;

// The shared input holds two values that requests and printed answers treat differently: 60 in
// stoppedServicesVec, a service number without a name beside the named "rindle", and the secret
// key value k3y. Changing either one moves the expectations of the tests below.
constexpr char kStatus[] =
    R"({"name":"s","clusterConfig":{"clusterId":1,"clusterIncarnationId":2,"clusterName":"c",)"
    R"("nodeVec":[{"id":5,"nodeIncarnationId":1},{"id":6,"nodeIncarnationId":1}],)"
    R"("bulletinBoard":{"serviceState":{"stoppedServicesVec":["rindle",60]}},"clusterSize":"kLarge"},)"
    R"("keys":[{"ntpServerAuthKeyId":3,"ntpServerAuthKeyValue":"k3y"}]})";

// EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. A failed
// read is therefore reported with its text, and the caller still gets the record as far as it was
// filled.
Status Read(std::string_view json) {
  Status s;
  std::string err;
  EXPECT_TRUE(record::FromJson(json, &s, &err)) << err;
  return s;
}

// Parses and executes in one go with a fresh template for each call, so no state passes from one
// case to the next. Errors are reported through EXPECT, and whatever was written so far is
// returned.
std::string Render(const std::string& text, const Status& s) {
  gotemplate::Template t("t");
  std::string out, err;
  EXPECT_TRUE(t.Parse(text, &err)) << err;
  EXPECT_TRUE(t.Execute(&out, gotemplate::Value::Of(s), &err)) << err;
  return out;
}

// The type names come from the class names, without the descriptors; they
// must spell what the descriptors give.
template <class T>
void ExpectSameTypeName() {
  // Both sides are computed independently, the left from the C++ class name and the right from the
  // descriptor. The class name is added to the failure text because every instantiation fails on
  // this same line.
  EXPECT_EQ(internal::GoTypeNameOf<T>(), internal::GoTypeName(T::descriptor())) << internal::ClassName<T>();
}

// The types cover a top-level message, a nested one whose class name carries an underscore, a
// nested one with a lower-case name, a deeper namespace and a message of protobuf itself.
TEST(RecordMessage, TypeNamesFromClassNamesMatchTheDescriptors) {
  ExpectSameTypeName<tarvex::configs::ClusterConfigProto>();
  ExpectSameTypeName<tarvex::configs::ClusterConfigProto_Subnet>();
  ExpectSameTypeName<tarvex::configs::ClusterNetworkProto_sysctl_setting>();
  ExpectSameTypeName<tarvex::pellix::cloud::Credentials>();
  ExpectSameTypeName<google::protobuf::FileDescriptorProto>();
  // Just the innermost namespace survives, joined to the class by a dot: tarvex::configs::X
  // becomes configs.X. A class without a namespace gets no dot.
  EXPECT_EQ(internal::GoTypeNameOfClass("tarvex::configs::ClusterConfigProto_Subnet"), "configs.ClusterConfigProto_Subnet");
  EXPECT_EQ(internal::GoTypeNameOfClass("Bare"), "Bare");
  // The pointer-like holder adds the star of a Go pointer type. Messages held by value are named
  // without it in the error texts further down.
  EXPECT_EQ(record::TypeOf<MessagePtr<tarvex::configs::ClusterConfigProto>>()->go_name, "*configs.ClusterConfigProto");
}

TEST(RecordMessage, JsonOfRequestsAndOfPrintedAnswers) {
  Status s = Read(kStatus);
  ASSERT_TRUE(s.ClusterConfig);
  EXPECT_EQ(s.ClusterConfig->node_vec_size(), 2);
  // A request keeps the secret, and refuses the number the service names lack.
  std::string json, err;
  // Without options the writer works as for a request, so the unnamed 60 makes the whole call fail
  // instead of being written as a number.
  EXPECT_FALSE(record::ToJson(s, &json, &err));
  EXPECT_EQ(err, "Unknown ClusterConfigProto_Bulletin_ServiceName Type 60");
  // Clearing the service state removes the 60, the one thing that stopped the write, so the same
  // record now succeeds. The string is emptied too, so that the search sees the second result
  // alone.
  s.ClusterConfig->mutable_bulletin_board()->clear_service_state();
  json.clear();
  ASSERT_TRUE(record::ToJson(s, &json, &err)) << err;
  EXPECT_NE(json.find(R"("ntpServerAuthKeyValue":"k3y")"), std::string::npos) << json;
  // A printed answer masks it and writes the unnamed number.
  Status answer = Read(kStatus);
  std::string printed;
  // The answer was read afresh because s has lost its service state by now. The same input that
  // failed as a request succeeds here purely through the printed_answer option.
  ASSERT_TRUE(record::ToJson(answer, &printed, &err, {.printed_answer = true})) << err;
  EXPECT_NE(printed.find(R"("stoppedServicesVec":["rindle",60])"), std::string::npos) << printed;
  EXPECT_NE(printed.find(R"("ntpServerAuthKeyValue":"****")"), std::string::npos) << printed;
  // Copies are deep, and an absent message is left out or null.
  Status copy = answer;
  // Writes through the copy's holder. If the two records shared one message, answer would read
  // "other" on the next line.
  copy.ClusterConfig->set_cluster_name("other");
  EXPECT_EQ(answer.ClusterConfig->cluster_name(), "c");
  Status none = Read(R"({"name":"n","clusterConfig":null})");
  EXPECT_FALSE(none.ClusterConfig);
  // The two empty members differ: the absent message is left out altogether, while the unset list
  // is written as null.
  EXPECT_EQ(record::ToJsonString(none), R"({"name":"n","keys":null})");
}

TEST(RecordMessage, ReadingErrorsOfTheMessageStopTheRecord) {
  Status s;
  std::string err;
  // An unknown enumeration name ends the reading with the message reader's own text, without the
  // "json:" prefix and field path that type mismatches get.
  EXPECT_FALSE(record::FromJson(R"({"clusterConfig":{"clusterSize":"huge"}})", &s, &err));
  EXPECT_EQ(err, R"(unrecognized enum ClusterConfigProto_ClusterSize value "huge")");
  // A value of the wrong JSON type is reported after the rest has been read.
  Status t;
  // The mismatch sits in clusterId, ahead of both clusterName and the outer name. That both are
  // filled afterwards shows that reading went on inside the message and in the record around it.
  EXPECT_FALSE(record::FromJson(R"({"clusterConfig":{"clusterId":"x","clusterName":"c"},"name":"n"})", &t, &err));
  EXPECT_EQ(err, "json: cannot unmarshal string into Go struct field ClusterConfigProto.clusterId of type int64");
  EXPECT_EQ(t.ClusterConfig->cluster_name(), "c");
  EXPECT_EQ(t.Name, "n");
  // Not an object: Go gives the nil pointer an empty message, then reports.
  Status u;
  EXPECT_FALSE(record::FromJson(R"({"clusterConfig":"x","name":"n"})", &u, &err));
  // Here the field path starts at the record, Status.clusterConfig, because the message as a whole
  // has the wrong type. In the case above it started at the message, ClusterConfigProto.clusterId.
  EXPECT_EQ(err,
            "json: cannot unmarshal string into Go struct field Status.clusterConfig of type configs.ClusterConfigProto");
  EXPECT_TRUE(u.ClusterConfig);
  EXPECT_EQ(u.Name, "n");
}

TEST(RecordMessage, TextFormMasksSecrets) {
  Status s = Read(R"({"name":"s","keys":[{"ntpServerAuthKeyId":3,"ntpServerAuthKeyValue":"k3y"}]})");
  // The layout is that of Go's %v: values without names in braces, a nil pointer as <nil>, a list
  // in brackets. The message's compact text ends each field with a space, which explains the one
  // before the closing bracket.
  EXPECT_EQ(record::FormatV(s), R"({s <nil> [ntp_server_auth_key_id:3 ntp_server_auth_key_value:"****" ]})");
}

TEST(RecordMessage, TemplatesReadFieldsByRecordNames) {
  // The cases take fields by their record names, such as ClusterName. An enumeration prints its
  // name, an unnamed number prints as digits, and an unset field prints as <nil> and counts as
  // false in if and with.
  Status s = Read(kStatus);
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{{.ClusterConfig.ClusterName}}", "c"},
      {"{{.ClusterConfig.ClusterSize}}", "kLarge"},
      {"{{range .ClusterConfig.NodeVec}}{{.Id}},{{end}}", "5,6,"},
      {"{{.ClusterConfig.BulletinBoard.ServiceState.StoppedServicesVec}}", "[rindle 60]"},
      {"{{.ClusterConfig.InternalSubnet}}", "<nil>"},
      {"{{if .ClusterConfig.InternalSubnet}}yes{{else}}no{{end}}", "no"},
      {"{{.ClusterConfig.DeprecatedSubnet}}|{{.ClusterConfig.SmtpServer}}", "<nil>|<nil>"},
      {"{{with .ClusterConfig.Timezone}}{{.}}{{else}}unset{{end}}", "unset"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, s), c.want) << c.text;
  gotemplate::Template t("t");
  std::string out, err;
  // Parsing does not look fields up, so the schema spelling cluster_name passes here and is
  // refused on execution, when the value is known.
  ASSERT_TRUE(t.Parse("{{.ClusterConfig.cluster_name}}", &err));
  EXPECT_FALSE(t.Execute(&out, gotemplate::Value::Of(s), &err));
  EXPECT_NE(err.find("can't evaluate field cluster_name"), std::string::npos) << err;
}

// A message held by value: never nil, so always written (omitempty or not),
// a JSON null leaves it as it is, and an unset one reads as empty.
TEST(RecordMessageByValue, AlwaysWrittenNeverNilReadInPlace) {
  // An empty name and an empty list are left out, but the message is written as an empty object.
  EXPECT_EQ(record::ToJsonString(Creds()), R"({"cloudCredentials":{}})");
  constexpr char kCreds[] =
      R"({"name":"n","cloudCredentials":{"awsCredentials":{"accessKeyId":"A","secretAccessKey":"S",)"
      R"("subscriptionType":"kAWSGovCloud"}},"aws":[{"iamRoleArn":"r"},{}]})";
  Creds c;
  std::string err;
  ASSERT_TRUE(record::FromJson(kCreds, &c, &err)) << err;
  // The name kAWSGovCloud has been read to its number, which is what the field stores.
  EXPECT_EQ(c.CloudCredentials->aws_credentials().subscription_type(), 4);
  ASSERT_EQ(c.Aws.size(), 2u);
  EXPECT_EQ(c.Aws[1]->subscription_type(), 3);  // the declared default
  // The round trip gives the input back exactly. The second aws entry reads 3 as its default but
  // stays {} in the output, because a default that was not set is not written.
  EXPECT_EQ(record::ToJsonString(c), kCreds);
  std::string printed;
  ASSERT_TRUE(record::ToJson(c, &printed, &err, {.printed_answer = true})) << err;
  EXPECT_NE(printed.find(R"("secretAccessKey":"****")"), std::string::npos) << printed;

  Creds copy = c;
  // Changes the nested message of the copy; c must keep "A", so the by-value holder copies deeply
  // as well.
  copy.CloudCredentials->mutable_aws_credentials()->set_access_key_id("B");
  EXPECT_EQ(c.CloudCredentials->aws_credentials().access_key_id(), "A");
  ASSERT_TRUE(record::FromJson(R"({"cloudCredentials":null,"name":"m"})", &copy, &err)) << err;
  EXPECT_EQ(copy.CloudCredentials->aws_credentials().access_key_id(), "B");
  // A later object is read into the message as it is (Go does not reset it).
  ASSERT_TRUE(record::FromJson(R"({"cloudCredentials":{"gcpCredentials":{"projectId":"p"}}})", &copy, &err));
  // The new object mentions just the GCP part, so the access key set earlier survives beside the
  // project id: reading merges into the message.
  EXPECT_EQ(copy.CloudCredentials->aws_credentials().access_key_id(), "B");
  EXPECT_EQ(copy.CloudCredentials->gcp_credentials().project_id(), "p");
  Creds moved = std::move(copy);
  // The moved-from record still writes its message as an empty object, just like a newly made one,
  // so the holder has no nil state even after a move.
  EXPECT_EQ(record::ToJsonString(copy), R"({"cloudCredentials":{}})");
}

// The expected type names carry no star. For a list, the path names the list field, Creds.aws,
// while the type is that of the element.
TEST(RecordMessageByValue, ErrorsNameTheValueType) {
  struct {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"cloudCredentials":{"awsCredentials":{"subscriptionType":"kNone"}}})",
       R"(unrecognized enum SubscriptionType value "kNone")"},
      {R"({"cloudCredentials":"x"})",
       "json: cannot unmarshal string into Go struct field Creds.cloudCredentials of type cloud.Credentials"},
      {R"({"aws":[7]})", "json: cannot unmarshal number into Go struct field Creds.aws of type cloud.AwsCredentials"},
      {R"({"cloudCredentials":[]})",
       "json: cannot unmarshal array into Go struct field Creds.cloudCredentials of type cloud.Credentials"},
  };
  for (const auto& c : cases) {
    Creds r;
    std::string err;
    EXPECT_FALSE(record::FromJson(c.json, &r, &err)) << c.json;
    EXPECT_EQ(err, c.want) << c.json;
  }
  Creds bad;
  // The setter takes a plain integer, so a number without a name can be stored; it is refused when
  // the record is written.
  bad.CloudCredentials->mutable_aws_credentials()->set_subscription_type(99);
  std::string json, err;
  EXPECT_FALSE(record::ToJson(bad, &json, &err));
  EXPECT_EQ(err, "Unknown SubscriptionType Type 99");
}

TEST(RecordMessageByValue, TextFormAndTemplates) {
  Creds c;
  c.Name = "n";
  // The empty message prints as nothing between its two separators, hence the two spaces after n.
  EXPECT_EQ(record::FormatV(c), "{n  []}");
  c.CloudCredentials->mutable_aws_credentials()->set_secret_access_key("S");
  c.CloudCredentials->mutable_aws_credentials()->set_access_key_id("A");
  // The secret was set first but is printed second, so the text does not follow the order of the
  // calls. The nested message ends in "> " and the record adds its own separator, which gives two
  // spaces before the list.
  EXPECT_EQ(record::FormatV(c), R"({n aws_credentials:<access_key_id:"A" secret_access_key:"****" >  []})");
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{{if .CloudCredentials}}held{{end}}", "held"},
      {"{{.CloudCredentials.AwsCredentials.AccessKeyId}}", "A"},
      {"{{.CloudCredentials.GcpCredentials}}", "<nil>"},
  };
  // The last case shows the limit of the by-value rule: the outer message is never nil, but a
  // message inside it that was not set still prints as <nil>.
  for (const auto& k : cases) {
    gotemplate::Template t("t");
    std::string out, err;
    ASSERT_TRUE(t.Parse(k.text, &err)) << err;
    ASSERT_TRUE(t.Execute(&out, gotemplate::Value::Of(c), &err)) << err;
    EXPECT_EQ(out, k.want) << k.text;
  }
  gotemplate::Template t("t");
  std::string out, err;
  // Both paths parse although neither exists: Name is text without fields, and the message has no
  // Nope. Execution has to fail; the wording is left unchecked.
  ASSERT_TRUE(t.Parse("{{.Name.X}}{{.CloudCredentials.Nope}}", &err));
  EXPECT_FALSE(t.Execute(&out, gotemplate::Value::Of(Creds()), &err));
}

}  // namespace
}  // namespace util::proto
