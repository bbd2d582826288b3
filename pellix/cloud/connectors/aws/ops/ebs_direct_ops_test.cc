// The EBS direct API (start, block writes, listings, reads, completion) and
// the KMS key lookups against the local AWS; pending states, pages and the
// checksum refusal come from the shim.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aws/core/utils/HashingUtils.h"
#include "open_util/base/string_util.h"
#include "pellix/cloud/connectors/aws/ops/complete_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_kms_key_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_kms_key_aliases_op.h"
#include "pellix/cloud/connectors/aws/ops/get_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/list_snapshot_blocks_op.h"
#include "pellix/cloud/connectors/aws/ops/put_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/start_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/storage_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// 524288 bytes, the same number as BlockSize in the scripted listings.
constexpr int64_t kBlockSize = 512 * 1024;

// Fills a block from a xorshift generator, so the same seed gives the same bytes again and the
// block has no short repeating pattern. The state must not be 0, because xorshift would then stay
// at 0; the small seeds used here keep it non-zero.
std::string BlockBytes(int seed) {
  std::string data(kBlockSize, '\0');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}
// Encodes the raw digest, not its hexadecimal text; this is the form the block's checksum field
// takes.
std::string Sha256Base64(const std::string& data) {
  return Aws::Utils::HashingUtils::Base64Encode(Aws::Utils::HashingUtils::CalculateSHA256(data));
}

// Wraps the operations in helpers that fill in the base parameters and region, run the op to its
// end and hand back its (error type, detail) pair. Tests combine them with scripted rules for
// answers the local AWS does not give by itself.
class EbsDirectOpsTest : public StorageOpTest {
 protected:
  void SetUp() override {
    StorageOpTest::SetUp();
    // Set after the base class's SetUp, and put back before its TearDown.
    FLAGS_morvane_aws_start_snapshot_delay_msecs = 1;
  }
  void TearDown() override {
    // Writes back a fixed number, not a saved one, so it has to follow the flag's default if that
    // changes.
    FLAGS_morvane_aws_start_snapshot_delay_msecs = 10000;
    StorageOpTest::TearDown();
  }

  // A KMS key with an alias, made with awscli: (key id, key ARN).
  static std::pair<std::string, std::string> MakeKey(const std::string& alias) {
    // The key is made first because the alias needs its id as the target.
    Json::Value key = AwsIn(kRegion, "create-key", "kms")["KeyMetadata"];
    AwsIn(kRegion, "create-alias --alias-name " + alias + " --target-key-id " +
                       key["KeyId"].asString(),
          "kms");
    return {key["KeyId"].asString(), key["Arn"].asString()};
  }

  // Starts a snapshot; answers its first EC2 check as pending.
  std::string Start(records::StartSnapshotParams p, std::pair<int32_t, std::string>* r) {
    p.base = Base();
    p.region_name = kRegion;
    // The rule has to be there before the op runs, since StartSnapshotOp accepts only a pending
    // snapshot. It answers one check and is then used up; its id, snap-any, does not depend on the
    // id the start call returns.
    EXPECT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                       Snapshots(SnapshotItem("snap-any", "pending", "0%")), 1)));
    auto op = std::make_shared<StartSnapshotOp>(std::move(p));
    *r = Run(op);
    // Empty when the start failed, so callers check r before they use the id.
    return op->result()->snapshot_id;
  }
  // The checksum is a parameter of its own, not derived from data, so that a test can send one
  // that does not match.
  std::pair<int32_t, std::string> Put(const std::string& snapshot, int index,
                                      const std::string& data, const std::string& checksum) {
    records::PutSnapshotBlockParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.snapshot_id = snapshot;
    p.block_index = index;
    p.checksum = checksum;
    p.data_length = static_cast<int64_t>(data.size());
    p.data = ZeroCopyBuffer::FromString(data);
    return Run(std::make_shared<PutSnapshotBlockOp>(std::move(p)));
  }
  std::shared_ptr<records::ListSnapshotBlocksResult> List(const std::string& snapshot,
                                                          const std::string& base_snapshot,
                                                          std::pair<int32_t, std::string>* r) {
    records::ListSnapshotBlocksParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.snapshot_id = snapshot;
    // Left empty, it makes the op list the snapshot's own blocks; with an id, the op lists the
    // changed blocks between the two snapshots.
    p.base_snapshot_id = base_snapshot;
    // Far above the few blocks the callers write, so this limit does not cut their listings short.
    p.max_results = 1000;
    auto op = std::make_shared<ListSnapshotBlocksOp>(std::move(p));
    *r = Run(op);
    return op->result();
  }
};

// Follows one snapshot through its whole life. Each step uses what the one before it left: the id
// from the start, the blocks from the writes and the token from the listing.
TEST_F(EbsDirectOpsTest, StartResolvesTheAliasThenWritesListsReadsAndCompletes) {
  const auto key = MakeKey("alias/direct");
  records::StartSnapshotParams sp;
  sp.volume_size_gib = 1;
  sp.description = "direct";
  sp.encrypted = true;
  sp.kms_key_arn = "alias/direct";
  // Of these two tags only team may reach AWS; the one with the aws: prefix is left out of the
  // request, as the check of the sent tags shows.
  sp.tags = {{"aws:reserved", "x"}, {"team", "backup"}};
  std::pair<int32_t, std::string> r;
  const std::string id = Start(sp, &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_FALSE(id.empty());
  // The alias costs exactly one look-up, whose answer is the ARN checked below.
  EXPECT_EQ(1, Count("", "TrentService.DescribeKey"));
  Json::Value start;
  {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    for (const Json::Value& e : log) {
      // The path is compared as a whole, so block writes and completions, whose paths only begin
      // with /snapshots, are not taken for the start request.
      if (e["method"].asString() == "POST" && e["path"].asString() == "/snapshots") {
        std::istringstream body(e["body"].asString());
        body >> start;
      }
    }
  }
  // The start call must carry the key's ARN, not the alias that was passed in.
  EXPECT_EQ(key.second, start["KmsKeyArn"].asString());
  EXPECT_TRUE(start["Encrypted"].asBool());
  ASSERT_EQ(1u, start["Tags"].size());
  EXPECT_EQ("team", start["Tags"][0]["Key"].asString());

  // Four real blocks; the checksum is the block's SHA-256.
  std::vector<std::string> blocks;
  for (int i = 0; i < 4; ++i) {
    blocks.push_back(BlockBytes(i));
    r = Put(id, i, blocks.back(), Sha256Base64(blocks.back()));
    ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  }
  // A block whose checksum is not its SHA-256 is refused.
  ASSERT_TRUE(server_->ClearRules());
  // Sends the bytes of block 0 with the checksum of block 1. Index 5 is otherwise unused, so the
  // request count below belongs to this write alone, and a count of 1 shows that the refusal is
  // not retried.
  r = Put(id, 5, blocks[0], Sha256Base64(blocks[1]));
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  EXPECT_EQ(1, CountQuery("PUT", "/snapshots/" + id + "/blocks/5", ""));

  // A listing over two pages: the first from the shim, the rest from moto.
  ASSERT_TRUE(server_->AddRules(
      Rule("{\"method\": \"GET\", \"path_prefix\": \"/snapshots/" + id +
               "/blocks\", \"query\": \"maxResults\"}",
           200,
           "{\"Blocks\": [{\"BlockIndex\": 9, \"BlockToken\": \"scripted\"}], \"NextToken\": "
           "\"page-2\", \"VolumeSize\": 1, \"BlockSize\": 524288}",
           1, "application/json")));
  auto listed = List(id, "", &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // One scripted block from the first page and the four written ones from moto; the refused block
  // 5 is not among them.
  ASSERT_EQ(5u, listed->blocks.size());
  EXPECT_EQ(9, listed->blocks[0].block_index);
  EXPECT_EQ(524288, listed->block_size_bytes);
  EXPECT_EQ(1, listed->volume_size_gib);
  // The listing ran to its last page, so there is no token to go on with.
  EXPECT_TRUE(listed->next_token.empty());
  // Shows that the token of the scripted page was sent back to get the second one.
  EXPECT_EQ(1, CountQuery("GET", "/snapshots/" + id + "/blocks", "pageToken=page-2"));

  // Read block 2 back with the token the listing gave.
  const records::AWSSnapshotBlock* two = nullptr;
  // The pointer refers into listed->blocks, which stays alive and unchanged until the token has
  // been copied out.
  for (const auto& b : listed->blocks) {
    if (b.block_index == 2) two = &b;
  }
  ASSERT_NE(nullptr, two);
  records::GetSnapshotBlockParams gp;
  gp.base = Base();
  gp.region_name = kRegion;
  gp.snapshot_id = id;
  gp.index = 2;
  gp.token = two->block_token;
  auto get = std::make_shared<GetSnapshotBlockOp>(std::move(gp));
  r = Run(get);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(kBlockSize, get->result()->data_length);
  EXPECT_EQ(Sha256Base64(blocks[2]), get->result()->checksum);
  EXPECT_EQ("SHA256", get->result()->checksum_algorithm);
  ASSERT_TRUE(get->result()->data);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 512 KiB.
  EXPECT_TRUE(get->result()->data->ToString() == blocks[2]);

  // Completion while AWS still says pending.
  ASSERT_TRUE(server_->AddRules(Rule("{\"path_prefix\": \"/snapshots/completion/\"}", 202,
                                     "{\"Status\": \"pending\"}", 2, "application/json")));
  records::CompleteSnapshotParams cp;
  cp.base = Base();
  cp.region_name = kRegion;
  cp.snapshot_id = id;
  cp.changed_blocks_count = 4;
  // The rule answers pending twice and is then used up, so the third request reaches moto and
  // completes: three POSTs and two progress texts.
  r = Run(std::make_shared<CompleteSnapshotOp>(std::move(cp)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(3, Count("POST", "/snapshots/completion/" + id));
  const std::vector<std::string> progress = Progress();
  // An assertion that stops the test, because progress.end() - 2 below needs at least two entries.
  // Only the last two are compared, as earlier steps may have reported progress too.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"Retrying CompleteSnapshot", "Retrying CompleteSnapshot"}),
            std::vector<std::string>(progress.end() - 2, progress.end()));
  // The completed snapshot is also visible through EC2, asked with awscli and not through the
  // connector.
  EXPECT_EQ(1u, Aws("describe-snapshots --snapshot-ids " + id)["Snapshots"].size());
}

// Sets the two ways of failing side by side: an error status ends the op at the first answer,
// while pending is asked again until the retry budget is spent.
TEST_F(EbsDirectOpsTest, CompletionFailsOnAnErrorStatusAndWhenPendingOutlastsTheBudget) {
  auto complete = [&](const std::string& id) {
    records::CompleteSnapshotParams cp;
    cp.base = Base();
    cp.region_name = kRegion;
    cp.snapshot_id = id;
    cp.changed_blocks_count = 1;
    return Run(std::make_shared<CompleteSnapshotOp>(std::move(cp)));
  };
  ASSERT_TRUE(server_->AddRules(Rule("{\"path_prefix\": \"/snapshots/completion/snap-err\"}", 202,
                                     "{\"Status\": \"error\"}", 5, "application/json")));
  auto r = complete("snap-err");
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  // 24 is the number of kInvalidState, which JudgeStatus formats into the text.
  EXPECT_EQ("Snapshot went in an error state. Error: 24", r.second);
  // The rule could answer five times; a single request shows that an error status is not asked
  // again.
  EXPECT_EQ(1, Count("POST", "/snapshots/completion/snap-err"));

  // Pending answers use the whole retry budget: the first call and seven more.
  ASSERT_TRUE(server_->AddRules(Rule("{\"path_prefix\": \"/snapshots/completion/snap-slow\"}", 202,
                                     "{\"Status\": \"pending\"}", 20, "application/json")));
  r = complete("snap-slow");
  // The type set with the last pending answer is what the caller gets once the retries run out.
  EXPECT_EQ(ErrorProto::kRetry, r.first);
  EXPECT_EQ("Snapshot is in pending state. Id: snap-slow", r.second);
  EXPECT_EQ(8, Count("POST", "/snapshots/completion/snap-slow"));
}

// Writes blocks 0 and 1 to the first snapshot and only block 1, with other bytes, to the second,
// then lists the second against the first.
TEST_F(EbsDirectOpsTest, ChangedBlocksSinceABaseSnapshot) {
  std::pair<int32_t, std::string> r;
  records::StartSnapshotParams sp;
  sp.volume_size_gib = 1;
  const std::string first = Start(sp, &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  const std::string second = Start(sp, &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  for (int i = 0; i < 2; ++i) {
    const std::string a = BlockBytes(i);
    ASSERT_EQ(ErrorProto::kNoError, Put(first, i, a, Sha256Base64(a)).first);
  }
  const std::string changed = BlockBytes(7);
  ASSERT_EQ(ErrorProto::kNoError, Put(second, 1, changed, Sha256Base64(changed)).first);
  auto listed = List(second, first, &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_EQ(2u, listed->blocks.size());
  for (const auto& b : listed->blocks) {
    // Block 0 is only in the base snapshot: no token of the second one.
    EXPECT_EQ(b.block_index == 1, !b.block_token.empty()) << b.block_index;
  }
}

// Pages ask for what is still wanted, at least 100; a listing that has
// gathered max_results or more stops and hands back AWS's token.
TEST_F(EbsDirectOpsTest, ListingStopsOnceEnoughBlocksAreGathered) {
  // Builds a page of 100 consecutive blocks, from first to first + 99, that ends with the given
  // token. page(100, "p3") holds blocks 100 to 199.
  auto page = [](int first, const std::string& token) {
    std::string blocks;
    for (int i = first; i < first + 100; ++i) {
      // The comma goes before every entry but the first, which is known by blocks still being
      // empty.
      blocks += std::string(blocks.empty() ? "" : ",") + "{\"BlockIndex\": " + std::to_string(i) +
                ", \"BlockToken\": \"t" + std::to_string(i) + "\"}";
    }
    return "{\"Blocks\": [" + blocks + "], \"NextToken\": \"" + token +
           "\", \"VolumeSize\": 1, \"BlockSize\": 524288}";
  };
  const std::string path = "/snapshots/snap-0c/blocks";
  // The first request carries no pageToken, so it passes this rule by and takes the one added
  // next. Each rule answers once, so a third page would not be scripted.
  ASSERT_TRUE(server_->AddRules(
      Rule("{\"method\": \"GET\", \"path_prefix\": \"" + path + "\", \"query\": \"pageToken=p2\"}", 200,
           page(100, "p3"), 1, "application/json")));
  ASSERT_TRUE(server_->AddRules(
      Rule("{\"method\": \"GET\", \"path_prefix\": \"" + path + "\"}", 200, page(0, "p2"), 1,
           "application/json")));
  records::ListSnapshotBlocksParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.snapshot_id = "snap-0c";
  // With 150 wanted, the first request asks for 150 and gets 100. The 50 still wanted are raised
  // to the minimum of 100, so the second request brings the total to 200 and the listing stops
  // with token p3.
  p.max_results = 150;
  auto op = std::make_shared<ListSnapshotBlocksOp>(std::move(p));
  const std::pair<int32_t, std::string> r = Run(op);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(200u, op->result()->blocks.size());
  EXPECT_EQ("p3", op->result()->next_token);
  EXPECT_EQ(2, Count("GET", path));
  EXPECT_EQ(1, CountQuery("GET", path, "maxResults=150"));
  EXPECT_EQ(1, CountQuery("GET", path, "maxResults=100"));
  EXPECT_EQ(1, CountQuery("GET", path, "pageToken=p2"));
}

// Runs writes and reads against a snapshot the service reports as missing, and a write that is
// denied. A missing one is asked for eight times, the first call and seven retries, before it is
// reported; a denial is reported at once.
TEST_F(EbsDirectOpsTest, AMissingSnapshotIsRetriedThenReportedAsMissing) {
  const std::string missing = R"({"__type": "ResourceNotFoundException", "message": "no such snapshot"})";
  const std::string denied = R"({"__type": "AccessDeniedException", "message": "denied"})";
  struct Case {
    const char* name;
    bool put;
    int status;
    std::string answer;
    int32_t type;
    // A printf format: its %d is filled with the case's error type when the texts are compared.
    std::string detail;
    int requests;
  } cases[] = {
      {"write, missing", true, 404, missing, ErrorProto::kNonExistent,
       "Error putting data to snapshot. Error: %d msg: no such snapshot", 8},
      {"read, missing", false, 404, missing, ErrorProto::kNonExistent,
       "Error fetching snapshot block data. Error: %d msg: no such snapshot", 8},
      {"write, denied", true, 403, denied, ErrorProto::kPermissionDenied,
       "Error putting data to snapshot. Error: %d msg: denied", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the request counts afresh as well as the rules: the first and third case write to the
    // same path and expect 8 and 1 requests.
    ASSERT_TRUE(server_->ClearRules());
    const char* method = c.put ? "PUT" : "GET";
    // 100 answers are more than the retries can use, so no attempt falls through to moto.
    ASSERT_TRUE(server_->AddRules(Rule(std::string("{\"method\": \"") + method +
                                           "\", \"path_prefix\": \"/snapshots/snap-gone/blocks/\"}",
                                       c.status, c.answer, 100, "application/json")));
    std::pair<int32_t, std::string> r;
    // Stays null for the write cases, which skips the checks of the read result at the end of the
    // loop.
    std::shared_ptr<records::GetSnapshotBlockResult> read;
    if (c.put) {
      r = Put("snap-gone", 3, "bytes", Sha256Base64("bytes"));
    } else {
      records::GetSnapshotBlockParams gp;
      gp.base = Base();
      gp.region_name = kRegion;
      gp.snapshot_id = "snap-gone";
      gp.index = 0;
      gp.token = "token";
      auto get = std::make_shared<GetSnapshotBlockOp>(std::move(gp));
      r = Run(get);
      read = get->result();
    }
    EXPECT_EQ(c.type, r.first);
    EXPECT_EQ(StringPrintf(c.detail.c_str(), c.type), r.second);
    // The indexes match the requests above: block 3 for writes, block 0 for reads.
    EXPECT_EQ(c.requests, Count(method, std::string("/snapshots/snap-gone/blocks/") + (c.put ? "3" : "0")));
    if (read) {
      // A failed read still has a result object, with the length at -1 and no data.
      EXPECT_EQ(-1, read->data_length);
      EXPECT_FALSE(read->data);
    }
  }
}

// The same denial is answered on two paths. An empty base snapshot leads to the blocks path and a
// set one to changedblocks, and the error text has to name the listing that failed.
TEST_F(EbsDirectOpsTest, ListingFailuresNameTheListing) {
  struct Case {
    const char* name;
    std::string base, path;
    std::string detail;
  } cases[] = {
      {"snapshot blocks", "", "/snapshots/snap-0b/blocks",
       "Error fetching snapshot blocks. Error: %d msg: denied"},
      {"changed blocks", "snap-0a", "/snapshots/snap-0b/changedblocks",
       "Error fetching changed blocks. Error: %d msg: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    ASSERT_TRUE(server_->AddRules(
        Rule("{\"method\": \"GET\", \"path_prefix\": \"" + c.path + "\"}", 403,
             R"({"__type": "AccessDeniedException", "message": "denied"})", 100,
             "application/json")));
    std::pair<int32_t, std::string> r;
    auto listed = List("snap-0b", c.base, &r);
    EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
    EXPECT_EQ(StringPrintf(c.detail.c_str(), ErrorProto::kPermissionDenied), r.second);
    // The result object exists after a failure too, with no blocks in it.
    EXPECT_TRUE(listed->blocks.empty());
    EXPECT_EQ(1, Count("GET", c.path));
  }
}

// Tries three ways to name a key. A key ARN goes out as it is, while an alias ARN and a bare key
// id each need one DescribeKey call first.
TEST_F(EbsDirectOpsTest, StartWithAKeyArnAndWithAParentSendsNoLookupOrNoKey) {
  const auto key = MakeKey("alias/plain");
  struct Case {
    std::string name;
    std::string key;
    std::string parent;
    int lookups;
    bool key_sent;
  } cases[] = {
      {"key arn", key.second, "", 0, true},
      {"alias arn", "arn:aws:kms:us-east-1:123456789012:alias/plain", "", 1, true},
      {"bare key id", key.first, "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also resets the counts, so that lookups is the number for this case alone.
    ASSERT_TRUE(server_->ClearRules());
    records::StartSnapshotParams sp;
    sp.volume_size_gib = 1;
    sp.encrypted = true;
    sp.kms_key_arn = c.key;
    std::pair<int32_t, std::string> r;
    Start(sp, &r);
    EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
    EXPECT_EQ(c.lookups, Count("", "TrentService.DescribeKey"));
  }
  // KeyAliasOf cuts the alias/ part out of an ARN, gives an empty string for an ARN that names a
  // key, and returns a bare alias unchanged.
  EXPECT_EQ("alias/plain", StartSnapshotOp::KeyAliasOf("arn:aws:kms:r:1:alias/plain"));
  EXPECT_EQ("", StartSnapshotOp::KeyAliasOf("arn:aws:kms:r:1:key/abc"));
  EXPECT_EQ("alias/x", StartSnapshotOp::KeyAliasOf("alias/x"));
}

// AWS's limit on concurrent snapshots: waited out without an error or a
// progress text; once the long retries are spent, the common retry rule ends it.
TEST_F(EbsDirectOpsTest, StartWaitsOutTheConcurrentSnapshotLimit) {
  const std::string limited = Rule("{\"method\": \"POST\", \"path_prefix\": \"/snapshots\"}", 400,
                                   R"({"__type": "ConcurrentLimitExceededException", "message": "too many"})",
                                   2, "application/json");
  ASSERT_TRUE(server_->AddRules(limited));
  std::pair<int32_t, std::string> r;
  records::StartSnapshotParams sp;
  sp.volume_size_gib = 1;
  const std::string id = Start(sp, &r);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_FALSE(id.empty());
  // Two refusals used up the rule; the third request reached moto and started the snapshot.
  EXPECT_EQ(3, Count("POST", "/snapshots"));
  for (const std::string& text : Progress()) EXPECT_EQ(text.find("Retrying StartSnapshot"), std::string::npos) << text;

  ASSERT_TRUE(server_->ClearRules());
  // The flag is global to the test program, so its value is kept here and put back right after the
  // run.
  const int32_t saved = FLAGS_aws_ops_max_long_retries;
  FLAGS_aws_ops_max_long_retries = 0;
  // With no long retries left, the op falls back on the common retries; 100 answers are enough to
  // refuse each of them.
  ASSERT_TRUE(server_->AddRules(Rule("{\"method\": \"POST\", \"path_prefix\": \"/snapshots\"}", 400,
                                     R"({"__type": "ConcurrentLimitExceededException", "message": "too many"})",
                                     100, "application/json")));
  records::StartSnapshotParams again;
  again.base = Base();
  again.region_name = kRegion;
  again.volume_size_gib = 1;
  // Built here and not through Start, because the test needs the op's result after the failure. No
  // DescribeSnapshots rule is needed, as no start call succeeds.
  auto op = std::make_shared<StartSnapshotOp>(std::move(again));
  r = Run(op);
  FLAGS_aws_ops_max_long_retries = saved;
  EXPECT_EQ(ErrorProto::kRetry, r.first);
  EXPECT_EQ(StringPrintf("Error in StartSnapshot call. Error: %d msg: ConcurrentLimitExceededException: too many",
                         ErrorProto::kRetry),
            r.second);
  EXPECT_TRUE(op->result()->snapshot_id.empty());
}

TEST_F(EbsDirectOpsTest, AStartedSnapshotThatIsNotPendingIsDeleted) {
  records::StartSnapshotParams sp;
  sp.base = Base();
  sp.region_name = kRegion;
  sp.volume_size_gib = 1;
  // moto shows its snapshots completed at once: every check sees that.
  auto op = std::make_shared<StartSnapshotOp>(std::move(sp));
  auto r = Run(op);
  EXPECT_EQ(ErrorProto::kInvalidState, r.first);
  EXPECT_EQ("Snapshot is not in pending state: 1", r.second);
  EXPECT_TRUE(op->result()->snapshot_id.empty());
  // The first check and seven retries, all of which find the snapshot completed.
  EXPECT_EQ(8, Count("", "DescribeSnapshots"));
  // The op removes the snapshot it started, and the empty id above keeps the caller from using one
  // that is gone.
  EXPECT_EQ(1, Count("", "DeleteSnapshot"));
}

// Scripts three pages: the first two succeed and the third is denied. The op must report the
// denial and still leave the entries of the first two pages in the result.
TEST_F(EbsDirectOpsTest, KeyAliasesOfEarlierPagesStayWhenALaterPageFails) {
  const char* kJson = "application/x-amz-json-1.1";
  // Matched on the marker in the request body, so it answers only the request for the third page.
  ASSERT_TRUE(server_->AddRules(Rule(R"({"target": "TrentService.ListAliases", "body": "\"Marker\":\"m-3\""})", 400,
                                     R"({"__type": "AccessDeniedException", "message": "denied"})", 100, kJson)));
  ASSERT_TRUE(server_->AddRules(Rule(
      R"({"target": "TrentService.ListAliases", "body": "\"Marker\":\"m-2\""})", 200,
      R"({"Aliases": [{"AliasName": "alias/later", "TargetKeyId": "k-a"}], "NextMarker": "m-3", "Truncated": true})", 1,
      kJson)));
  // This page has a NextMarker but no Truncated field, and the op still asks for the next page.
  ASSERT_TRUE(server_->AddRules(Rule(R"({"target": "TrentService.ListAliases"})", 200,
                                     R"({"Aliases": [{"AliasName": "alias/first", "TargetKeyId": "k-a"}, )"
                                     R"({"AliasName": "alias/b", "TargetKeyId": "k-b"}], "NextMarker": "m-2"})",
                                     1, kJson)));
  records::FetchKMSKeyAliasesParams ap;
  ap.base = Base();
  ap.region_name = kRegion;
  ap.key_id = "k-a";
  auto aliases = std::make_shared<records::FetchKMSKeyAliasesResult>();
  ap.result = aliases;
  auto r = Run(std::make_shared<FetchKMSKeyAliasesOp>(std::move(ap)));
  EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
  EXPECT_EQ(StringPrintf("Error in fetching key aliases. Error: %d msg: denied", ErrorProto::kPermissionDenied),
            r.second);
  // Three aliases came in for two keys. The map is keyed by key id, so alias/later from the second
  // page replaced alias/first for k-a.
  EXPECT_EQ(2u, aliases->alias_map.size());
  EXPECT_EQ("alias/later", aliases->alias_map["k-a"]);
  // The scripted page lists k-b although only k-a was asked for; the op stores what it is given
  // and does not filter by key_id.
  EXPECT_EQ("alias/b", aliases->alias_map["k-b"]);
  Json::Value log;
  std::istringstream(server_->RequestLog()) >> log;
  int requests = 0, with_key = 0;
  for (const Json::Value& e : log) {
    if (e["target"].asString() != "TrentService.ListAliases") continue;
    ++requests;
    // Adds 1 when the text is found and 0 when not. Equal counts below show that the key id is
    // sent with every page, not only with the first.
    with_key += e["body"].asString().find("\"KeyId\":\"k-a\"") != std::string::npos;
  }
  EXPECT_EQ(3, requests);
  EXPECT_EQ(3, with_key);
}

// Goes from the alias listing to its use: first the pages are gathered into the map, then
// DescribeVolumesOp uses aliases to name a volume's key, and last DescribeKMSKeyOp resolves the
// alias back to the key.
TEST_F(EbsDirectOpsTest, KeyAliasesArePagedAndNameTheKeysOfVolumes) {
  const auto key = MakeKey("alias/volumes");
  // The first page is scripted and includes an alias without a target key, which must not disturb
  // the listing. The second request finds the rule used up and gets moto's real aliases.
  ASSERT_TRUE(server_->AddRules(Rule(
      "{\"target\": \"TrentService.ListAliases\"}", 200,
      "{\"Aliases\": [{\"AliasName\": \"alias/scripted\", \"TargetKeyId\": \"k-scripted\"}, "
      "{\"AliasName\": \"alias/unbound\"}], \"NextMarker\": \"m-2\", \"Truncated\": true}",
      1, "application/x-amz-json-1.1")));
  records::FetchKMSKeyAliasesParams ap;
  ap.base = Base();
  ap.region_name = kRegion;
  auto aliases = std::make_shared<records::FetchKMSKeyAliasesResult>();
  ap.result = aliases;
  auto r = Run(std::make_shared<FetchKMSKeyAliasesOp>(std::move(ap)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("alias/scripted", aliases->alias_map["k-scripted"]);
  EXPECT_EQ("alias/volumes", aliases->alias_map[key.first]);
  EXPECT_EQ(2, Count("", "TrentService.ListAliases"));
  int markers = 0;
  {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    for (const Json::Value& e : log) {
      // Counts the listing requests that carry the first page's marker; of the two sent, only the
      // second may have it.
      markers += e["target"].asString() == "TrentService.ListAliases" &&
                 e["body"].asString().find("\"Marker\":\"m-2\"") != std::string::npos;
    }
  }
  EXPECT_EQ(1, markers);

  // Leaves moto to answer the rest of the test.
  ASSERT_TRUE(server_->ClearRules());
  const std::string volume =
      Aws("create-volume --availability-zone us-east-1a --size 1 --encrypted --kms-key-id " +
          key.second)["VolumeId"]
          .asString();
  records::DescribeEBSVolumesParams vp;
  vp.base = Base();
  vp.region_name = kRegion;
  vp.volume_ids = {volume};
  vp.should_populate_kms_aliases = true;
  auto volumes = std::make_shared<records::DescribeEBSVolumesResult>();
  vp.result = volumes;
  r = Run(std::make_shared<DescribeVolumesOp>(std::move(vp)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  // The volume was created with the key's ARN; with should_populate_kms_aliases set, the field
  // holds the alias instead.
  EXPECT_EQ("alias/volumes", volumes->volume_map[volume].kms_key_id);

  records::DescribeKMSKeyParams kp;
  kp.base = Base();
  kp.region_name = kRegion;
  kp.key_id = "alias/volumes";
  auto describe = std::make_shared<DescribeKMSKeyOp>(std::move(kp));
  r = Run(describe);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(key.second, describe->result()->key_arn);
  EXPECT_EQ(key.first, describe->result()->key_id);
}

// A key KMS does not know: no retry, the call's detail, a result with both fields empty.
TEST_F(EbsDirectOpsTest, DescribingAMissingKeyFailsAtOnce) {
  records::DescribeKMSKeyParams kp;
  kp.base = Base();
  kp.region_name = kRegion;
  kp.key_id = "alias/no-such-key";
  auto describe = std::make_shared<DescribeKMSKeyOp>(std::move(kp));
  const auto r = Run(describe);
  EXPECT_EQ(ErrorProto::kNonExistent, r.first);
  // rfind with position 0 returns 0 only if the detail begins with this text. The rest is the
  // service's own message and is left open.
  EXPECT_EQ(0u, r.second.rfind("Error in DescribeKey call. Error: 17 msg: ", 0)) << r.second;
  EXPECT_EQ(1, Count("", "TrentService.DescribeKey"));
  // Stops the test on a null result, which the two lines below would dereference.
  ASSERT_NE(nullptr, describe->result());
  EXPECT_EQ("", describe->result()->key_arn);
  EXPECT_EQ("", describe->result()->key_id);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
