/*
 * Stores and loads a sample message through real files and checks exact bytes, error texts and
 * leftover names. Each fixture test has its own temporary directory, where files are inspected and
 * damaged with plain streams. Failures are provoked for real, with a file size limit, a directory
 * in the target's place and unreachable paths. Loads without an error string end the process and
 * therefore run as death tests. The header functions are also tested alone, on a buffer in memory.
 */
#include "util/storage/proto_file_util.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>

#include "testing/base/scoped_temp_dir.h"
#include "util/storage/durable_sharded_hash_map.pb.h"

namespace tarvex {
namespace {

using Msg = storage::DurableShardedHashMapLogRecordHeader;

class ProtoFileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("proto_file_util_test");
    dir_ = tmp_dir_->path();
  }
  void TearDown() override { tmp_dir_.reset(); }

  std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& p, const std::string& b) {
    std::ofstream(p, std::ios::binary) << b;
  }
  std::set<std::string> Names() {
    std::set<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.insert(e->d_name);
    }
    closedir(d);
    return out;
  }
  static Msg Sample() {
    Msg m;
    m.set_record_type(Msg::kEraseKey);
    m.set_key_size(42);
    m.add_multi_erase_key_length(7);
    return m;
  }

  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
};

TEST_F(ProtoFileUtilTest, ChecksumHeaderRoundTripAndDamage) {
  const std::string path = dir_ + "/state.protobin";
  ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(Sample(), path, ".tmp", false, true));
  const std::string bytes = Read(path);
  ASSERT_GT(bytes.size(), 12u);
  // The markers fill bytes 0 to 3 and 8 to 11; the checksum lies between them in bytes 4 to 7, and
  // the payload starts at 12.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x0f\x0f\x0f\x0f", 4));
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x0f\x0f\x0f\x0f", 4));
  EXPECT_EQ(bytes.substr(12), Sample().SerializeAsString());
  auto loaded = ProtoFileUtil::LoadProtoFromFile<Msg>(path, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->DebugString(), Sample().DebugString());
  EXPECT_EQ(Names(), std::set<std::string>({"state.protobin"}));

  // Still parses (a varint changed), but the checksum no longer matches.
  std::string damaged = bytes;
  // Index 13 is the second payload byte, past the 12-byte header, so both markers and the stored
  // checksum stay intact.
  damaged[13] ^= 0x01;
  Write(path, damaged);
  std::string error;
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(path, false, &error));
  EXPECT_EQ(error, "Failed to parse file " + path +
                       ", read_result 1, checksum_result: 0, parse_result 1");
}

TEST_F(ProtoFileUtilTest, PlainShortMissingAndEmptyFiles) {
  const std::string path = dir_ + "/plain";
  Write(path, Sample().SerializeAsString());
  auto loaded = ProtoFileUtil::LoadProtoFromFile<Msg>(path, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->key_size(), 42);

  // Shorter than a header, even when it starts like one: a plain message
  // (here an unparsable one).
  Write(path, std::string("\x0f\x0f\x0f\x0f", 4));
  std::string error;
  // 4 bytes are fewer than 12, so no header is looked for and checksum_result keeps its initial 1.
  // The parse then fails because the low three bits of 0x0f give wire type 7, which protobuf does
  // not define.
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(path, false, &error));
  EXPECT_EQ(error, "Failed to parse file " + path +
                       ", read_result 1, checksum_result: 1, parse_result 0");

  // A missing file gives null with the string untouched, which lets a caller tell it from a
  // damaged one.
  std::string untouched = "keep";
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(dir_ + "/absent", false, &untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST_F(ProtoFileUtilTest, TextFormatIgnoresChecksumAndReplacesOldFile) {
  const std::string path = dir_ + "/view.txt";
  Write(path, "old");
  ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(Sample(), path, ".tmp", true, true));
  const std::string text = Read(path);
  EXPECT_NE(text.find("key_size: 42"), std::string::npos);
  EXPECT_EQ(text.find('\x0f'), std::string::npos);
  auto loaded = ProtoFileUtil::LoadProtoFromFile<Msg>(path, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->record_type(), Msg::kEraseKey);
  EXPECT_EQ(Names(), std::set<std::string>({"view.txt"}));

  Write(path, "not: [a valid text");
  std::string error;
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(path, true, &error));
  EXPECT_EQ(error, "Failed to parse file " + path);
}

// A failed write is returned, the old file stays, and no temporary file is
// left behind.
TEST_F(ProtoFileUtilTest, WriteFailuresAreReturnedAndCleanedUp) {
  const std::string path = dir_ + "/state.protobin";
  ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(Sample(), path, ".tmp", false, true));
  const std::string before = Read(path);
  Msg big = Sample();
  // Each entry takes at least one byte, so the message is far above the 64-byte limit set below.
  for (int i = 0; i < 5000; ++i) big.add_multi_erase_key_length(i);

  // A file size limit makes the write itself fail (EFBIG).
  {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
    // EFBIG instead.
    sighandler_t old = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering just the soft limit lets the saved value be restored without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool ok = ProtoFileUtil::WriteProtoToFile(big, path, ".tmp", false, true, &error);
    // Limit and handler are restored before the checks, so that later writes in this process are
    // not cut off at 64 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Cannot write file " + path + ".tmp: " + strerror(EFBIG));
  }
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(Names(), std::set<std::string>({"state.protobin"}));

  // A rename onto a directory that is not empty.
  const std::string blocked = dir_ + "/blocked";
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  Write(blocked + "/inside", "x");
  std::string error;
  EXPECT_FALSE(ProtoFileUtil::WriteProtoToFile(Sample(), blocked, "_tmp", false, false, &error));
  // Compares just the beginning of the text, up to the colon, and leaves the system's reason open.
  EXPECT_EQ(error.rfind("Cannot rename onto " + blocked + " the file " + blocked + "_tmp: ", 0),
            0u)
      << error;
  EXPECT_EQ(Names(), std::set<std::string>({"state.protobin", "blocked"}));

  // A temporary file that cannot be created.
  EXPECT_FALSE(ProtoFileUtil::WriteProtoToFile(Sample(), dir_ + "/no/such", ".tmp", false, false,
                                               &error));
  EXPECT_EQ(error, "Cannot create file " + dir_ + "/no/such.tmp: " + strerror(ENOENT));
}

// Without an error string a failed load ends the process, naming the
// result that failed and the file.
TEST_F(ProtoFileUtilTest, LoadFailuresWithoutAnErrorStringAreFatal) {
  const std::string damaged = dir_ + "/damaged";
  ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(Sample(), damaged, ".tmp", false, true));
  std::string bytes = Read(damaged);
  bytes[13] ^= 0x01;
  Write(damaged, bytes);
  const std::string unparsable = dir_ + "/unparsable";
  // Three bytes are too few for a header, and each has its continuation bit set, so the first
  // varint has no end and the parse fails while checksum_result stays true.
  Write(unparsable, std::string("\xff\xff\xff", 3));
  const std::string plain = dir_ + "/plain";
  // A regular file used as a directory gives ENOTDIR; ENOENT would count as a missing file and
  // return null.
  Write(plain, "x");
  struct Case {
    std::string path;
    std::string fatal;
  } cases[] = {
      {damaged, "Check failed: checksum_result file: " + damaged},
      {unparsable, "Check failed: parse_result file: " + unparsable},
      {dir_, "Check failed: read_result file: " + dir_},  // a directory: the read fails
      {plain + "/below", "Could not open file for reading: " + plain + "/below: " + strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    // Each load runs in a child process, so one death does not end the loop. HasSubstr compares
    // the path literally rather than as a regular expression.
    EXPECT_DEATH(ProtoFileUtil::LoadProtoFromFile<Msg>(c.path, false), ::testing::HasSubstr(c.fatal))
        << c.path;
  }
}

TEST(ProtoFileUtilHeaderTest, EmptyPayloadIsExactlyTheHeader) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
  // 1 is also the Adler-32 value of no bytes, so this header fits an empty payload. The expected
  // bytes 01 00 00 00 assume a little-endian machine.
  ProtoFileUtil::PrependChecksumToZcbuf(zcbuf, 1);
  EXPECT_EQ(zcbuf->ToString(), std::string("\x0f\x0f\x0f\x0f\x01\x00\x00\x00\x0f\x0f\x0f\x0f", 12));
  uint32_t sum = 0;
  EXPECT_TRUE(ProtoFileUtil::ReadChecksumFromZcbuf(zcbuf, &sum));
  EXPECT_EQ(sum, 1u);
  EXPECT_EQ(zcbuf->size(), 0);
}

}  // namespace
}  // namespace tarvex
