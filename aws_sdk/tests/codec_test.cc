// Our protocol codecs against botocore's serializers and parsers, one operation per
// protocol each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "aws/core/internal/Codec.h"
#include "aws/core/utils/StringUtils.h"
#include "aws/ebs/model/GetSnapshotBlockRequest.h"
#include "aws/ebs/model/ListSnapshotBlocksResult.h"
#include "aws/ebs/model/StartSnapshotRequest.h"
#include "aws/ec2/model/CreateVpcRequest.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"
#include "aws/iam/model/CreateRoleRequest.h"
#include "aws/iam/model/ListRolePoliciesResult.h"
#include "aws/s3/model/ListBucketsResult.h"
#include "aws/s3/model/PutBucketTaggingRequest.h"
#include "aws/ssm/model/GetCommandInvocationResult.h"
#include "aws/ssm/model/SendCommandRequest.h"
#include "test_data.h"

namespace {

using Aws::Internal::CallResult;
using Aws::Internal::OperationCall;

// Looks up one recorded case by operation name. The file is loaded on the first call and kept in a
// function-local static, so the returned reference stays valid for the whole run. A name without a
// golden marks the test as failed but does not stop it. The caller then gets a null value, on
// which further lookups by key or index give null again and asString gives an empty string.
const Json::Value& Golden(const std::string& op) {
  static const Json::Value all = LoadGolden("codec_goldens.json");
  for (const Json::Value& c : all) {
    if (c["operation"].asString() == op) return c;
  }
  static const Json::Value none;
  ADD_FAILURE() << "no golden for " << op;
  return none;
}

// Splits a form body at each ampersand and decodes the pieces afterwards, in that order, so an
// encoded %26 inside a value does not start a new pair. A multiset ignores the order of the
// parameters but still counts a pair that is sent twice.
std::multiset<std::string> FormPairs(const std::string& body) {
  std::multiset<std::string> out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t amp = body.find('&', pos);
    // The last pair has no ampersand after it, so the end of the body closes it; pos then becomes
    // size + 1 and the loop ends.
    if (amp == std::string::npos) amp = body.size();
    out.insert(Aws::Utils::StringUtils::URLDecode(body.substr(pos, amp - pos)));
    pos = amp + 1;
  }
  return out;
}

std::string Header(const OperationCall& call, const std::string& name) {
  for (const auto& [k, v] : call.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

// Reduces an XML body to what is compared: the leading declaration goes, and so does every
// newline, including one that follows the declaration. Other whitespace stays and still counts as
// a difference.
std::string StripXmlDeclaration(std::string s) {
  if (s.rfind("<?xml", 0) == 0) s = s.substr(s.find("?>") + 2);
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

// Wraps the recorded body in a status 200 reply, so that a result's FromResponse can decode it
// without a client or a network.
CallResult Response(const std::string& op) {
  CallResult r;
  r.status = 200;
  r.body = Golden(op)["response_body"].asString();
  return r;
}

TEST(Codecs, Ec2QueryRequest) {
  using namespace Aws::EC2::Model;
  CreateVpcRequest req;
  req.SetCidrBlock("10.0.0.0/16");
  // A false that was set explicitly is different from a member nobody touched; the golden pairs
  // decide whether it appears in the body.
  req.SetAmazonProvidedIpv6CidrBlock(false);
  TagSpecification tag_spec;
  tag_spec.SetResourceType(ResourceType::vpc);
  // The space and the ampersand both need encoding. Sent raw, the ampersand would make FormPairs
  // see two pieces where the golden has one.
  tag_spec.AddTags(Tag().WithKey("Name").WithValue("a b&c"));
  // The empty value checks how a member that is set but empty is written, which is not the same as
  // leaving it out.
  tag_spec.AddTags(Tag().WithKey("k2").WithValue(""));
  req.AddTagSpecifications(tag_spec);
  OperationCall call;
  req.FillCall(call);
  const Json::Value& g = Golden("CreateVpc")["request"];
  EXPECT_EQ(FormPairs(call.body), FormPairs(g["body"].asString()));
  EXPECT_EQ(Header(call, "content-type"), g["headers"]["content-type"].asString());
}

TEST(Codecs, Ec2XmlResponse) {
  Aws::EC2::Model::DescribeVpcsResponse res;
  res.FromResponse(Response("DescribeVpcs"));
  const Json::Value& p = Golden("DescribeVpcs")["parsed"]["Vpcs"];
  // Fatal, because the lines below index into the vector, and reading past its end would be
  // undefined behaviour.
  ASSERT_EQ(res.GetVpcs().size(), p.size());
  const auto& v0 = res.GetVpcs()[0];
  EXPECT_EQ(v0.GetVpcId(), p[0]["VpcId"].asString());
  EXPECT_EQ(v0.GetCidrBlock(), p[0]["CidrBlock"].asString());
  EXPECT_EQ(v0.GetIsDefault(), p[0]["IsDefault"].asBool());
  EXPECT_EQ(v0.GetState(), Aws::EC2::Model::VpcState::available);
  ASSERT_EQ(v0.GetTags().size(), 1u);
  EXPECT_EQ(v0.GetTags()[0].GetValue(), p[0]["Tags"][0]["Value"].asString());
  // The second VPC separates "present and false" from "absent": its IsDefault reads false and
  // counts as set, while its CidrBlock was not in the reply and must report as not set.
  EXPECT_FALSE(res.GetVpcs()[1].GetIsDefault());
  EXPECT_TRUE(res.GetVpcs()[1].IsDefaultHasBeenSet());
  EXPECT_FALSE(res.GetVpcs()[1].CidrBlockHasBeenSet());
}

TEST(Codecs, QueryRequestAndResponse) {
  Aws::IAM::Model::CreateRoleRequest req;
  req.SetRoleName("r1");
  // The policy is JSON carried as a form value, so its quotes, braces and colon must come through
  // the form encoding and FormPairs unchanged.
  req.SetAssumeRolePolicyDocument("{\"Version\":\"2012-10-17\"}");
  req.AddTags(Aws::IAM::Model::Tag().WithKey("a").WithValue("b"));
  req.SetMaxSessionDuration(3600);
  OperationCall call;
  req.FillCall(call);
  EXPECT_EQ(FormPairs(call.body), FormPairs(Golden("CreateRole")["request"]["body"].asString()));

  Aws::IAM::Model::ListRolePoliciesResult res;
  res.FromResponse(Response("ListRolePolicies"));
  const Json::Value& p = Golden("ListRolePolicies")["parsed"];
  ASSERT_EQ(res.GetPolicyNames().size(), 2u);
  EXPECT_EQ(res.GetPolicyNames()[1], p["PolicyNames"][1].asString());
  EXPECT_EQ(res.GetIsTruncated(), p["IsTruncated"].asBool());
  EXPECT_EQ(res.GetMarker(), p["Marker"].asString());
}

TEST(Codecs, Json11RequestAndResponse) {
  Aws::SSM::Model::SendCommandRequest req;
  req.SetDocumentName("AWS-RunShellScript");
  req.AddInstanceIds("i-1").AddInstanceIds("i-2");
  // Parameters maps a name to a list of strings, so even a single command goes in as a list with
  // one element.
  req.AddParameters("commands", {"echo hi"});
  req.SetTimeoutSeconds(600);
  OperationCall call;
  req.FillCall(call);
  const Json::Value& g = Golden("SendCommand")["request"];
  // Both bodies are parsed before comparing, so key order and whitespace do not matter, but the
  // type of each value does.
  EXPECT_EQ(Aws::Internal::ParseJson(call.body), Aws::Internal::ParseJson(g["body"].asString()));
  EXPECT_EQ(Header(call, "x-amz-target"), g["headers"]["x-amz-target"].asString());
  EXPECT_EQ(Header(call, "content-type"), g["headers"]["content-type"].asString());

  Aws::SSM::Model::GetCommandInvocationResult res;
  res.FromResponse(Response("GetCommandInvocation"));
  const Json::Value& p = Golden("GetCommandInvocation")["parsed"];
  EXPECT_EQ(res.GetCommandId(), p["CommandId"].asString());
  EXPECT_EQ(res.GetStatus(), Aws::SSM::Model::CommandInvocationStatus::Success);
  EXPECT_EQ(res.GetResponseCode(), p["ResponseCode"].asInt());
  EXPECT_EQ(res.GetStandardOutputContent(), p["StandardOutputContent"].asString());
}

TEST(Codecs, RestXmlRequestAndResponse) {
  Aws::S3::Model::PutBucketTaggingRequest req;
  req.SetBucket("b1");
  Aws::S3::Model::Tagging tagging;
  // The angle brackets must be escaped in the XML body. The comparison below is on text, so the
  // form of the escape has to equal botocore's as well.
  tagging.AddTagSet(Aws::S3::Model::Tag().WithKey("k").WithValue("v<1>"));
  req.SetTagging(tagging);
  OperationCall call;
  req.FillCall(call);
  const Json::Value& g = Golden("PutBucketTagging")["request"];
  EXPECT_EQ(call.method, Aws::Http::HttpMethod::HTTP_PUT);
  // The bucket is kept apart from the path in the call. To compare it with botocore's single
  // string, substr(3) drops the three characters "/b1" from "/b1?tagging" and leaves "?tagging",
  // which is then put behind our own bucket name.
  EXPECT_EQ(call.bucket, "b1");
  // botocore's "/b1?tagging": the bucket, then the sub-resource.
  EXPECT_EQ("/b1?" + call.query.at(0).first,
            std::string("/") + call.bucket + g["url_path"].asString().substr(3));
  EXPECT_EQ(StripXmlDeclaration(call.body), g["body"].asString());

  Aws::S3::Model::ListBucketsResult res;
  res.FromResponse(Response("ListBuckets"));
  ASSERT_EQ(res.GetBuckets().size(), 2u);
  EXPECT_EQ(res.GetBuckets()[0].GetName(), "b1");
  EXPECT_EQ(res.GetBuckets()[0].GetCreationDate().ToGmtString(Aws::Utils::DateFormat::ISO_8601),
            "2020-01-02T03:04:05Z");
  EXPECT_EQ(res.GetOwner().GetID(), "o1");
}

TEST(Codecs, RestJsonRequestAndResponse) {
  Aws::EBS::Model::StartSnapshotRequest start;
  start.SetVolumeSize(8);
  start.SetDescription("d");
  start.SetEncrypted(true);
  start.AddTags(Aws::EBS::Model::Tag().WithKey("k").WithValue("v"));
  // Each setter here feeds the JSON body or the path; the two comparisons below cover both, so a
  // member written to the wrong place shows up.
  start.SetTimeout(60);
  OperationCall call;
  start.FillCall(call);
  const Json::Value& g = Golden("StartSnapshot")["request"];
  EXPECT_EQ(call.path, g["url_path"].asString());
  EXPECT_EQ(Aws::Internal::ParseJson(call.body), Aws::Internal::ParseJson(g["body"].asString()));

  Aws::EBS::Model::GetSnapshotBlockRequest get;
  get.SetSnapshotId("snap-1");
  get.SetBlockIndex(7);
  // Slash, plus and equals each have a meaning of their own in a URL, which makes this token
  // sensitive to one encoding too many or too few.
  get.SetBlockToken("tok/+=");
  OperationCall call2;
  get.FillCall(call2);
  const Json::Value& g2 = Golden("GetSnapshotBlock")["request"];
  EXPECT_EQ(call2.method, Aws::Http::HttpMethod::HTTP_GET);
  EXPECT_EQ(call2.path, g2["url_path"].asString());
  // Exactly one query entry: the snapshot id and the block index belong to the path, and a copy of
  // either in the query would fail here.
  ASSERT_EQ(call2.query.size(), 1u);
  EXPECT_EQ(call2.query[0].first, "blockToken");
  EXPECT_EQ(call2.query[0].second, g2["query"]["blockToken"].asString());

  Aws::EBS::Model::ListSnapshotBlocksResult res;
  res.FromResponse(Response("ListSnapshotBlocks"));
  ASSERT_EQ(res.GetBlocks().size(), 1u);
  EXPECT_EQ(res.GetBlocks()[0].GetBlockToken(), "t1");
  EXPECT_EQ(res.GetBlockSize(), 524288);
  // The half second has to survive decoding: 1700000000.5 seconds is 1700000000500 milliseconds.
  EXPECT_EQ(res.GetExpiryTime().Millis(), 1700000000500LL);
  EXPECT_EQ(res.GetNextToken(), "n");
}

}  // namespace

namespace {

// What a peer sends cannot crash the decoders: deep nesting is a parse
// error, numbers beyond the range are clamped and reported, impossible dates
// are no date.
TEST(Codecs, HostileInput) {
  // Reused by every parse below. The form of ParseJson with an output pointer reports success as a
  // bool, while the form without one returns the value and signals failure with null.
  Json::Value v;
  EXPECT_FALSE(Aws::Internal::ParseJson(std::string(1001, '['), &v));
  EXPECT_TRUE(Aws::Internal::ParseJson(std::string(1001, '[')).isNull());
  EXPECT_TRUE(Aws::Internal::ParseJson(R"({"a": [1]})", &v));

  // Out of range: clamped, and reported to the decode check.
  struct Number {
    // Each text is parsed once and then read as 64 and as 32 bits. The pairs want/ok64 and
    // want32/ok32 are what the two reads must return and whether their checks stay clean. For
    // example, 2147483648 fits 64 bits but clamps to 2147483647 in 32, 2.9 drops its fraction
    // without a report, and the string "7" reads as 0 without one.
    const char* json;
    int64_t want;
    int want32;
    bool ok64, ok32;
  } numbers[] = {
      {"1e30", std::numeric_limits<int64_t>::max(), std::numeric_limits<int>::max(), false,
       false},
      {"-1e30", std::numeric_limits<int64_t>::min(), std::numeric_limits<int>::min(), false,
       false},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int>::max(), true, false},
      {"18446744073709551615", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int>::max(), false, false},
      {"-2147483648", -2147483648LL, std::numeric_limits<int>::min(), true, true},
      {"2147483648", 2147483648LL, std::numeric_limits<int>::max(), true, false},
      {"2.9", 2, 2, true, true},
      {"\"7\"", 0, 0, true, true},
  };
  for (const Number& n : numbers) {
    ASSERT_TRUE(Aws::Internal::ParseJson(n.json, &v)) << n.json;
    {
      // A check collects problems raised while it is alive. The inner block ends this one before
      // the 32-bit read starts, so a 64-bit problem cannot be counted against the second read.
      Aws::Internal::DecodeCheck check;
      EXPECT_EQ(Aws::Internal::JsonInt64(v), n.want) << n.json;
      EXPECT_EQ(check.ok(), n.ok64) << n.json;
    }
    Aws::Internal::DecodeCheck check;
    EXPECT_EQ(Aws::Internal::JsonInt32(v), n.want32) << n.json;
    EXPECT_EQ(check.ok(), n.ok32) << n.json;
  }
  struct Text {
    // For numbers that arrive as text, empty input is a plain 0, but a word such as "many" also
    // gives 0 and is reported. The value alone cannot tell the two apart; only the check does.
    const char* text;
    int64_t want;
    bool ok;
  } texts[] = {
      {"42", 42, true},
      {"", 0, true},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), false},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min(), false},
      {"many", 0, false},
  };
  for (const Text& t : texts) {
    Aws::Internal::DecodeCheck check;
    EXPECT_EQ(Aws::Internal::TextToInt64(t.text), t.want) << t.text;
    EXPECT_EQ(check.ok(), t.ok) << t.text;
  }
  {
    // The first problem counts; an inner check keeps its own.
    Aws::Internal::DecodeCheck outer;
    // The problem recorded here belongs to outer, as no other check is alive yet. The date itself
    // comes back marked as not parsed.
    EXPECT_FALSE(Aws::Internal::TextToTimestamp("Tue, 01 Jan 2019 1070000:00:00 GMT", "rfc822")
                     .WasParseSuccessful());
    {
      // While inner lives, the 32-bit problem goes to it and not to outer, whose first problem is
      // still the date.
      Aws::Internal::DecodeCheck inner;
      EXPECT_EQ(Aws::Internal::TextToInt32("7000000000"), std::numeric_limits<int>::max());
      EXPECT_EQ(inner.problem(), "7000000000 out of the 32-bit range");
    }
    // A second problem for outer, raised after inner has gone; the expectation that follows shows
    // it does not replace the first.
    Aws::Internal::TextToInt64("many");
    EXPECT_EQ(outer.problem(), "a date that does not read: Tue, 01 Jan 2019 1070000:00:00 GMT");
  }
  // Without a check a problem goes nowhere.
  EXPECT_EQ(Aws::Internal::TextToInt64("many"), 0);

  using Aws::Utils::DateFormat;
  using Aws::Utils::DateTime;
  // Each row gives a text, the format to read it with and whether it must parse. The bad rows put
  // one part out of range, such as hour 99 or minute 61, beside good rows in the same format.
  struct Date {
    const char* text;
    DateFormat format;
    bool valid;
  } dates[] = {
      {"Tue, 01 Jan 2019 1070000:00:00 GMT", DateFormat::RFC822, false},
      {"Tue, 01 Jan 2019 1070000:00:00 GMT", DateFormat::AutoDetect, false},
      {"Tue, 01 Jan 99999999 10:00:00 GMT", DateFormat::RFC822, false},
      {"Tue, 01 Jan 2019 10:61:00 GMT", DateFormat::RFC822, false},
      {"Tue, 01 Jan 2019 10:00:00 GMT", DateFormat::RFC822, true},
      {"2019-01-01T99:00:00Z", DateFormat::ISO_8601, false},
      {"2019-01-01T10:00:00.123Z", DateFormat::ISO_8601, true},
  };
  for (const Date& d : dates) {
    EXPECT_EQ(DateTime(d.text, d.format).WasParseSuccessful(), d.valid) << d.text;
  }
  // 2019-01-01 00:00 GMT is 1546300800 seconds after the epoch; ten hours add 36000, which gives
  // 1546336800 seconds, or that times 1000 in milliseconds.
  EXPECT_EQ(DateTime(std::string("Tue, 01 Jan 2019 10:00:00 GMT"), DateFormat::RFC822).Millis(),
            1546336800000);
  // Floating-point input that no date can hold, whether huge or not a number, must be marked as
  // unparsed. The good value below is the same instant as above plus half a second.
  EXPECT_FALSE(DateTime(1e300).WasParseSuccessful());
  EXPECT_FALSE(DateTime(std::nan("")).WasParseSuccessful());
  EXPECT_TRUE(DateTime(1546336800.5).WasParseSuccessful());
  // Printing the extremes stays defined.
  EXPECT_FALSE(DateTime(std::numeric_limits<int64_t>::min())
                   .ToGmtString(DateFormat::ISO_8601)
                   .empty());
}

}  // namespace
