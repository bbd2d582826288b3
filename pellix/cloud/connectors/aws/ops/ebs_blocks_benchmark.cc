// Writes 256 blocks of 512 KiB into a snapshot through the EBS direct API and
// reads them back, through the connector's operations and through boto3, both
// against one local AWS, in --rounds rounds that alternate which side goes
// first (ABBA); prints one line per round, "round <n> ours <s> boto3 <s>".
// Run by run_ebs_blocks_benchmark.sh, which pairs the rounds through
// tools/bench/abbench.py; not by CTest.

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aws/core/utils/HashingUtils.h"
#include "pellix/cloud/connectors/aws/ops/complete_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/get_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/list_snapshot_blocks_op.h"
#include "pellix/cloud/connectors/aws/ops/put_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/start_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"

// Goes to both sides, to the script as its fourth argument. The default of 256 blocks makes 128
// MiB, which is held in memory for the whole run.
DEFINE_int32(blocks, 256, "Blocks written and read back.");
// With an odd count our side goes first once more than boto3: with 7, in rounds 0, 2, 4 and 6.
DEFINE_int32(rounds, 7, "Alternating rounds, each one run of either side.");

namespace tarvex::pellix::cloud::aws {
namespace {

// 524288 bytes, the 2048 repeats of 256 bytes that Block puts together.
constexpr int64_t kBlockSize = 512 * 1024;

// The clock starts after the imports and after the data is built, so interpreter start-up is not
// measured. Hashing and comparing are inside the measured part, as they are in RunOurs. A failed
// assert ends python with a non-zero status, which RunBoto3 sees through pclose; the one line
// printed is the number of seconds.
constexpr char kBoto3[] = R"(
import base64, hashlib, sys, time, boto3
endpoint, key, secret, blocks = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ebs = boto3.client('ebs', endpoint_url=endpoint, region_name='us-east-1',
                   aws_access_key_id=key, aws_secret_access_key=secret)
data = [bytes((i * 7 + j) % 251 for j in range(256)) * 2048 for i in range(blocks)]
start = time.monotonic()
sid = ebs.start_snapshot(VolumeSize=1)['SnapshotId']
for i, d in enumerate(data):
    ebs.put_snapshot_block(SnapshotId=sid, BlockIndex=i, BlockData=d, DataLength=len(d),
                           Checksum=base64.b64encode(hashlib.sha256(d).digest()).decode(),
                           ChecksumAlgorithm='SHA256')
ebs.complete_snapshot(SnapshotId=sid, ChangedBlocksCount=blocks)
listed = ebs.list_snapshot_blocks(SnapshotId=sid)['Blocks']
for b in listed:
    got = ebs.get_snapshot_block(SnapshotId=sid, BlockIndex=b['BlockIndex'],
                                 BlockToken=b['BlockToken'])['BlockData'].read()
    assert got == data[b['BlockIndex']]
print('%.3f' % (time.monotonic() - start))
)";

// Builds the same bytes as the script's data list, so both sides send equal payloads. Byte j of
// the repeated pattern is (i * 7 + j) % 251: block 1 starts at 7, reaches 250 at j = 243 and goes
// on with 0. A change here has to be made in kBoto3 as well.
std::string Block(int i) {
  std::string one(256, '\0');
  for (int j = 0; j < 256; ++j) one[j] = static_cast<char>((i * 7 + j) % 251);
  std::string out;
  out.reserve(kBlockSize);
  for (int k = 0; k < 2048; ++k) out += one;
  return out;
}

// One run through the connector's operations: seconds, or < 0 on failure.
double RunOurs(tarvex::testing::MotoServer* server, const records::AWSBaseParams& base,
               const std::shared_ptr<thread::ClosureRunner>& runner,
               const std::vector<std::string>& data) {
  // moto shows its snapshots completed at once; AWS shows a new one pending.
  server->AddRules(R"([{"match": {"action": "DescribeSnapshots"}, "times": 1, "status": 200,
      "headers": {"Content-Type": "text/xml"}, "body": "<DescribeSnapshotsResponse><snapshotSet><item><snapshotId>snap-b</snapshotId><status>pending</status></item></snapshotSet></DescribeSnapshotsResponse>"}])");
  // Started after the rule is added, so that only the operations and their parameters are timed.
  const auto start = std::chrono::steady_clock::now();
  records::StartSnapshotParams sp;
  sp.base = base;
  sp.region_name = "us-east-1";
  sp.volume_size_gib = 1;
  auto started = std::make_shared<StartSnapshotOp>(sp);
  // A first value of 0 means success; on anything else the run is given up with -1.
  if (RunOpToEnd(started, runner, 120).first != 0) return -1;
  const std::string id = started->result()->snapshot_id;
  for (int i = 0; i < FLAGS_blocks; ++i) {
    records::PutSnapshotBlockParams p;
    p.base = base;
    p.region_name = "us-east-1";
    p.snapshot_id = id;
    p.block_index = i;
    p.data_length = kBlockSize;
    p.data = ZeroCopyBuffer::FromString(data[i]);
    // Computed inside the timed loop on purpose of parity: the script also hashes each block
    // between its calls.
    p.checksum = Aws::Utils::HashingUtils::Base64Encode(
        Aws::Utils::HashingUtils::CalculateSHA256(data[i]));
    if (RunOpToEnd(std::make_shared<PutSnapshotBlockOp>(p), runner, 120).first != 0) return -1;
  }
  records::CompleteSnapshotParams cp;
  cp.base = base;
  cp.region_name = "us-east-1";
  cp.snapshot_id = id;
  cp.changed_blocks_count = FLAGS_blocks;
  if (RunOpToEnd(std::make_shared<CompleteSnapshotOp>(cp), runner, 120).first != 0) return -1;
  records::ListSnapshotBlocksParams lp;
  lp.base = base;
  lp.region_name = "us-east-1";
  lp.snapshot_id = id;
  // The listing stops once this many blocks are gathered, so --blocks must not exceed it if every
  // block is to be read back.
  lp.max_results = 1000;
  auto list = std::make_shared<ListSnapshotBlocksOp>(lp);
  if (RunOpToEnd(list, runner, 120).first != 0) return -1;
  for (const auto& b : list->result()->blocks) {
    records::GetSnapshotBlockParams gp;
    gp.base = base;
    gp.region_name = "us-east-1";
    gp.snapshot_id = id;
    gp.index = b.block_index;
    gp.token = b.block_token;
    auto get = std::make_shared<GetSnapshotBlockOp>(gp);
    if (RunOpToEnd(get, runner, 120).first != 0) return -1;
    // The block indexes written were 0 to FLAGS_blocks - 1, so a listed index can be used directly
    // on data.
    if (get->result()->data->ToString() != data[b.block_index]) {
      fprintf(stderr, "block %ld read back wrong\n", static_cast<long>(b.block_index));
      return -1;
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of the boto3 script: the seconds it reports, or < 0 on failure.
double RunBoto3(tarvex::testing::MotoServer* server, const std::string& script) {
  // The single quotes keep each value one shell word, so none of the values may contain a single
  // quote.
  const std::string cmd = "python3 '" + script + "' '" + server->info().endpoint + "' '" +
                          server->info().access_key + "' '" + server->info().secret_key + "' " +
                          std::to_string(FLAGS_blocks);
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {0};
  // The line has to be read before pclose, which waits for the script and gives its exit status.
  // If popen fails, read is false and rc is -1, so the check below covers that case too.
  const bool read = p && fgets(buf, sizeof(buf), p);
  const int rc = p ? pclose(p) : -1;
  if (!read || rc != 0) {
    fprintf(stderr, "the boto3 run failed\n");
    return -1;
  }
  return atof(buf);
}

int Main() {
  std::string why;
  std::unique_ptr<tarvex::testing::MotoServer> server(StartMotoServer(&why));
  if (!server) {
    fprintf(stderr, "no local AWS: %s\n", why.c_str());
    return 1;
  }
  auto context = MakeOpContext("ebs_blocks_benchmark");
  auto keys = MakeKeyContext(server->info().access_key, server->info().secret_key);
  // The progress callback drops its text, so standard output carries only the round lines.
  records::AWSBaseParams base{context, keys, -1, [](const std::string&) {}};
  // Keeps the start operation's configured delay out of the measured time.
  FLAGS_morvane_aws_start_snapshot_delay_msecs = 0;
  // Built once, outside the timed part, and shared by the rounds.
  std::vector<std::string> data;
  for (int i = 0; i < FLAGS_blocks; ++i) data.push_back(Block(i));

  // A writable array, because mkstemp replaces the X characters in place with the name it picked.
  char script[] = "/tmp/ebs_blocks_benchmark_boto3.XXXXXX";
  const int fd = mkstemp(script);
  if (fd < 0) return 1;
  FILE* f = fdopen(fd, "w");
  if (!f) return 1;
  fputs(kBoto3, f);
  // Flushes the script to disk and closes fd too, which fdopen handed over to f; python must find
  // the whole text.
  fclose(f);
  int rc = 0;
  for (int r = 0; r < FLAGS_rounds && rc == 0; ++r) {
    double ours = -1;
    double boto3 = -1;
    if (r % 2 == 0) {
      // The second side runs only if the first one succeeded; otherwise its time stays at -1 and
      // the check below ends the loop.
      ours = RunOurs(server.get(), base, context->closure_runner, data);
      if (ours >= 0) boto3 = RunBoto3(server.get(), script);
    } else {
      boto3 = RunBoto3(server.get(), script);
      if (boto3 >= 0) ours = RunOurs(server.get(), base, context->closure_runner, data);
    }
    if (ours < 0 || boto3 < 0) {
      rc = 1;
      // Leaves the loop rather than the function, so the script file is still removed.
      break;
    }
    printf("round %d ours %.4f boto3 %.4f\n", r, ours, boto3);
    // Without this, lines written to a pipe would stay in the buffer until the end.
    fflush(stdout);
  }
  remove(script);
  return rc;
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws

int main(int argc, char** argv) {
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  google::InitGoogleLogging(argv[0]);
  // Level 2 is ERROR in glog, so the operations' INFO lines are not written during the timing. Set
  // after the flags are parsed, it overrides a value from the command line.
  FLAGS_minloglevel = 2;
  return tarvex::pellix::cloud::aws::Main();
}
