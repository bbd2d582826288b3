/*
 * Fixes the persisted byte layouts with literal hex strings and checks the parsing, ordering,
 * membership, text and directory helpers. Round trips alone would not notice a layout that changed
 * on both sides at once, so the encoders are compared with golden bytes as well. One table of bad
 * records drives both the Try form, which must return null with a reason, and the fatal form,
 * which must die with that same reason.
 */
#include "zentor/server/paxos/base/paxos_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "open_util/base/string_util.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::zentor::server_paxos {
namespace {

// The loop variable is unsigned so that a byte such as 0x80 prints as "80"; a negative char would
// be widened and print as "ffffff80".
std::string Hex(const ZeroCopyBuffer& zcbuf) {
  std::string out;
  for (const unsigned char c : zcbuf.ToString()) out += StringPrintf("%02x", c);
  return out;
}

// Reads two digits at a time. An empty string gives an empty buffer, and an odd last digit would
// be dropped.
ZeroCopyBuffer::Ptr FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return ZeroCopyBuffer::FromString(bytes);
}

// The header does not depend on the payload and encodes to 6 bytes, a size the layout tests below
// rely on.
std::shared_ptr<PaxosUtils::PaxosValue> MakeValue(const std::string& payload) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(PaxosValueHeader::kBulkDataRecord);
  header->set_start_checkpoint_instance(5);
  auto value = std::make_shared<PaxosUtils::PaxosValue>();
  value->header = header;
  value->client_value = ZeroCopyBuffer::FromString(payload);
  return value;
}

TEST(PaxosUtilsTest, ValueLayoutGoldenBytes) {
  // Header: value_type 4, client_value_type 1, start_checkpoint_instance 5.
  const auto encoded = PaxosUtils::SerializePaxosValue(MakeValue("abc"));
  // The prefix 00000006 is the header length. In the header 08 04 is field 1 with 4, 10 01 is
  // field 2 with 1 and 18 05 is field 3 with 5; the last three bytes are "abc".
  EXPECT_EQ(Hex(*encoded), "00000006" "080410011805" "616263");

  const auto parsed = PaxosUtils::ParsePaxosValue(encoded);
  EXPECT_EQ(parsed->header->SerializeAsString(), MakeValue("")->header->SerializeAsString());
  EXPECT_EQ(parsed->client_value->ToString(), "abc");
}

TEST(PaxosUtilsTest, EmptyPayloadRoundTrips) {
  const auto encoded = PaxosUtils::SerializePaxosValue(MakeValue(""));
  // A record of 10 bytes with a 6-byte header sits exactly on the parser's limit, 10 >= 6 + 4, and
  // must be accepted.
  EXPECT_EQ(encoded->size(), 4 + 6);
  const auto parsed = PaxosUtils::ParsePaxosValue(encoded);
  // An empty payload must come back as a buffer of size 0, not as null; the next line dereferences
  // it.
  ASSERT_TRUE(parsed->client_value);
  EXPECT_EQ(parsed->client_value->size(), 0);
}

// Equal contents would also hold after a copy, so the test compares block addresses.
TEST(PaxosUtilsTest, PayloadIsSharedNotCopied) {
  // A payload of several blocks keeps its blocks through both directions.
  auto payload = std::make_shared<ZeroCopyBuffer>();
  payload->Append(std::string(100000, 'x'));
  payload->Append(std::string(100000, 'y'));
  auto value = MakeValue("");
  value->client_value = payload;
  const auto encoded = PaxosUtils::SerializePaxosValue(value);
  const auto parsed = PaxosUtils::ParsePaxosValue(encoded);
  ASSERT_EQ(parsed->client_value->size(), payload->size());
  EXPECT_EQ(parsed->client_value->ToString(), payload->ToString());
  // The last block is compared because the encoded record has the length and header in front,
  // which shifts the first ones.
  const char* original = payload->bucket_list().back().cbuf_region.first;
  EXPECT_EQ(parsed->client_value->bucket_list().back().cbuf_region.first, original);
}

// The reason is matched in full by the Try test, numbers included, so rewording a check in the
// parser means changing its row here.
struct Refusal {
  const char* name;
  const char* hex;  // nullptr: no record at all
  const char* reason;
};

// Bytes a peer might send; none of them may end the process through the
// Try form, and the fatal form names the same check.
const Refusal kRefusals[] = {
    {"absent", nullptr, "record"},
    {"empty", "", "record->size() > 4 (0 vs. 4)"},
    {"only the length", "00000000", "record->size() > 4 (4 vs. 4)"},
    {"negative length", "80000000" "0804", "hdr_size >= 0 (-2147483648 vs. 0)"},
    {"length beyond the record", "00000005" "0804", "record->size() >= hdr_size + 4 (6 vs. 9)"},
    {"largest length", "7fffffff" "0804", "record->size() >= hdr_size + 4 (6 vs. 2147483651)"},
    {"header without value_type", "00000002" "1001" "61",
     "header->ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())"},
    {"empty header", "00000000" "61", "header->ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())"},
    {"header not a message", "00000002" "ffff", "header->ParseFromZeroCopyStream(hdr_zcbuf->MakeProtoParser().get())"},
};

// The rows follow the order of the parser's checks. For "00000005" "0804" the record has 6 bytes
// but needs 5 + 4 = 9, hence "(6 vs. 9)".
TEST(PaxosUtilsTest, TryParseRefusesBadRecords) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    const ZeroCopyBuffer::PtrConst record = r.hex ? FromHex(r.hex) : nullptr;
    std::string reason;
    EXPECT_EQ(PaxosUtils::TryParsePaxosValue(record, &reason), nullptr);
    EXPECT_EQ(reason, r.reason);
    // The reason pointer is optional; a refusal must work without one.
    EXPECT_EQ(PaxosUtils::TryParsePaxosValue(record, nullptr), nullptr);
  }
}

TEST(PaxosUtilsDeathTest, ParseEndsTheProcessOnBadRecords) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    const ZeroCopyBuffer::PtrConst record = r.hex ? FromHex(r.hex) : nullptr;
    std::string expected;
    for (const char* p = r.reason; *p; ++p) {
      // EXPECT_DEATH takes a regular expression, so the special characters in the reason are
      // escaped: "(0 vs. 4)" becomes "\(0 vs\. 4\)".
      if (std::string("()*+.[]").find(*p) != std::string::npos) expected += '\\';
      expected += *p;
    }
    EXPECT_DEATH(PaxosUtils::ParsePaxosValue(record), "Check failed: " + expected);
  }
}

// 0x0102030405060708 has eight different bytes, so any wrong order shows. INT64_MIN has just its
// top bit set, which lands in the last byte as 80.
TEST(PaxosUtilsTest, Int64GoldenBytes) {
  const struct {
    int64_t value;
    const char* hex;
  } kCases[] = {
      {0, "0000000000000000"},
      {1, "0100000000000000"},
      {-1, "ffffffffffffffff"},
      {0x0102030405060708, "0807060504030201"},
      {INT64_MIN, "0000000000000080"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    const auto zcbuf = PaxosUtils::Int64Serializer(c.value);
    EXPECT_EQ(Hex(*zcbuf), c.hex);
    EXPECT_EQ(PaxosUtils::Int64DeSerializer(zcbuf), c.value);
  }
}

TEST(PaxosUtilsDeathTest, Int64OfWrongSizeEndsTheProcess) {
  // The message quotes the source text of the check, so rewriting that expression breaks this
  // match even if the behaviour stays. Seven and nine bytes test both sides of the required eight.
  EXPECT_DEATH(PaxosUtils::Int64DeSerializer(FromHex("01000000000000")),
               "Check failed: zcbuf->size\\(\\) \\* 1ULL == sizeof\\(result\\) \\(7 vs. 8\\)");
  EXPECT_DEATH(PaxosUtils::Int64DeSerializer(FromHex("010000000000000000")),
               "Check failed: zcbuf->size\\(\\) \\* 1ULL == sizeof\\(result\\) \\(9 vs. 8\\)");
}

TEST(PaxosUtilsTest, ProposalGoldenBytes) {
  auto proposal = std::make_shared<ProposalId>();
  proposal->set_local_num(5);
  proposal->set_node_id(1);
  const auto zcbuf = PaxosUtils::SerializeProposalId(proposal);
  // 10 05 is field 2, local_num, with 5; 18 01 is field 3, node_id, with 1. The id is stored bare,
  // with no length in front.
  EXPECT_EQ(Hex(*zcbuf), "10051801");
  EXPECT_EQ(PaxosUtils::ParseProposalId(zcbuf)->SerializeAsString(), proposal->SerializeAsString());
}

// node_id is left unset. The partial encoding accepts that, and the process ends when
// SerializeProposalId parses its own output.
TEST(PaxosUtilsDeathTest, ProposalWithoutRequiredFieldEndsTheProcess) {
  auto proposal = std::make_shared<ProposalId>();
  proposal->set_local_num(5);
  EXPECT_DEATH(PaxosUtils::SerializeProposalId(proposal),
               "Check failed: proposal->ParseFromZeroCopyStream\\(zcbuf->MakeProtoParser\\(\\).get\\(\\)\\)");
}

TEST(PaxosUtilsTest, ViewRoundTripsAndRefusesGarbage) {
  auto view = std::make_shared<ViewDescriptor>();
  view->add_node_ids(1);
  view->add_node_ids(2);
  view->set_target_view_size(3);
  view->set_spare_node_id(4);
  (*view->mutable_node_endpoints())[1] = "10.0.0.1:22222";
  const auto zcbuf = PaxosUtils::SerializeViewInfo(view);
  // The view has a single map entry, so the order in which map entries are encoded cannot make the
  // two strings differ.
  EXPECT_EQ(PaxosUtils::ParseViewInfo(zcbuf)->SerializeAsString(), view->SerializeAsString());

  std::string reason;
  EXPECT_EQ(PaxosUtils::TryParseViewInfo(FromHex("0801"), &reason), nullptr);  // no target_view_size
  EXPECT_FALSE(reason.empty());
  // A null buffer is refused like bad bytes instead of being dereferenced.
  EXPECT_EQ(PaxosUtils::TryParseViewInfo(nullptr, &reason), nullptr);
}

ProposalId Proposal(int64_t local_num, int64_t node_id) {
  ProposalId p;
  p.set_local_num(local_num);
  p.set_node_id(node_id);
  return p;
}

// The rows cover a lower node_id with a higher local_num, a tie on local_num, full equality,
// negative numbers and the two ends of the int64 range.
TEST(PaxosUtilsTest, ProposalCmp) {
  const struct {
    ProposalId a, b;
    int want;
  } kCases[] = {
      {Proposal(5, 1), Proposal(4, 9), 1},
      {Proposal(5, 1), Proposal(5, 2), -1},
      {Proposal(5, 2), Proposal(5, 2), 0},
      {Proposal(-1, 0), Proposal(0, -5), -1},
      {Proposal(INT64_MAX, 0), Proposal(INT64_MIN, 0), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(PaxosUtils::ProposalToStr(c.a) + " " + PaxosUtils::ProposalToStr(c.b));
    EXPECT_EQ(PaxosUtils::ProposalCmp(c.a, c.b), c.want);
    // Swapping the arguments must flip the sign, so each row tests both directions.
    EXPECT_EQ(PaxosUtils::ProposalCmp(c.b, c.a), -c.want);
  }
}

// In the last row the node -1 equals the default of an unset spare_node_id, and it still must not
// count as a member.
TEST(PaxosUtilsTest, BelongsToView) {
  auto view = std::make_shared<ViewDescriptor>();
  view->set_target_view_size(3);
  view->add_node_ids(1);
  view->add_node_ids(2);
  view->add_node_ids(3);
  view->set_spare_node_id(4);
  const struct {
    int64_t node;
    std::shared_ptr<const ViewDescriptor> view;
    bool want;
  } kCases[] = {
      {1, view, true},
      {3, view, true},
      {4, view, false},  // the spare is not a member
      {-1, view, false},
      {1, nullptr, false},
      {-1, std::make_shared<ViewDescriptor>(), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PaxosUtils::BelongsToView(c.node, c.view), c.want) << c.node;
  }
}

TEST(PaxosUtilsTest, TextForms) {
  EXPECT_EQ(PaxosUtils::PrintPair(12, 3), "[12, 3]");
  EXPECT_EQ(PaxosUtils::ProposalToStr(Proposal(-2, 7)), "[-2, 7]");
  EXPECT_EQ(PaxosUtils::InstanceRangeToStr(InstanceRange()), "[-1, -1]");

  ViewDescriptor view;
  view.set_spare_node_id(5);
  // A spare without members does not make the view printable as a list.
  EXPECT_EQ(PaxosUtils::ViewInfoToStr(view), "None");
  view.clear_spare_node_id();
  view.add_node_ids(1);
  view.add_node_ids(2);
  view.add_node_ids(3);
  EXPECT_EQ(PaxosUtils::ViewInfoToStr(view), "[1, 2, 3, ]");
  view.set_spare_node_id(4);
  EXPECT_EQ(PaxosUtils::ViewInfoToStr(view), "[1, 2, 3, spare 4]");
  view.set_spare_node_id(-1);  // set, whatever its value
  EXPECT_EQ(PaxosUtils::ViewInfoToStr(view), "[1, 2, 3, spare -1]");
}

// Runs the three outcomes in turn: the directory is created, it is found to exist, and it cannot
// be created because its parent is missing.
TEST(PaxosUtilsTest, MaybeCreateDir) {
  testing::ScopedTempDir tmp;
  const std::string dir = tmp.path() + "/acceptor";
  EXPECT_FALSE(PaxosUtils::DirExists(dir));
  {
    // Each capture lives in its own block, so the second one does not see the creation message of
    // the first.
    testing::LogCapture log;
    PaxosUtils::MaybeCreateDir(dir);
    EXPECT_NE(log.text().find("Creating directory " + dir), std::string::npos);
  }
  EXPECT_TRUE(PaxosUtils::DirExists(dir));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // Leaves out the write bits of group and others, which 0755 does not contain, so the right side
  // remains 0755.
  EXPECT_EQ(st.st_mode & 0777 & ~0022, 0755 & ~0022);
  {
    testing::LogCapture log;
    PaxosUtils::MaybeCreateDir(dir);
    // An existing directory is accepted without a log line, so calling again is harmless.
    EXPECT_EQ(log.text(), "");
  }
  // "missing" does not exist, and mkdir makes just the last component, so the call fails with "No
  // such file or directory".
  EXPECT_DEATH(PaxosUtils::MaybeCreateDir(tmp.path() + "/missing/child"),
               "Check failed: !mkdir\\(dir_name.c_str\\(\\), 0755\\) No such file");
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
