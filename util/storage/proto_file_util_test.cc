#include "util/storage/proto_file_util.h"

#include <dirent.h>
#include <gtest/gtest.h>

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
  ProtoFileUtil::WriteProtoToFile(Sample(), path, ".tmp", false, true);
  const std::string bytes = Read(path);
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x0f\x0f\x0f\x0f", 4));
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x0f\x0f\x0f\x0f", 4));
  EXPECT_EQ(bytes.substr(12), Sample().SerializeAsString());
  auto loaded = ProtoFileUtil::LoadProtoFromFile<Msg>(path, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->DebugString(), Sample().DebugString());
  EXPECT_EQ(Names(), std::set<std::string>({"state.protobin"}));

  // Still parses (a varint changed), but the checksum no longer matches.
  std::string damaged = bytes;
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
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(path, false, &error));
  EXPECT_EQ(error, "Failed to parse file " + path +
                       ", read_result 1, checksum_result: 1, parse_result 0");

  std::string untouched = "keep";
  EXPECT_FALSE(ProtoFileUtil::LoadProtoFromFile<Msg>(dir_ + "/absent", false, &untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST_F(ProtoFileUtilTest, TextFormatIgnoresChecksumAndReplacesOldFile) {
  const std::string path = dir_ + "/view.txt";
  Write(path, "old");
  ProtoFileUtil::WriteProtoToFile(Sample(), path, ".tmp", true, true);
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

TEST(ProtoFileUtilHeaderTest, EmptyPayloadIsExactlyTheHeader) {
  auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
  ProtoFileUtil::PrependChecksumToZcbuf(zcbuf, 1);
  EXPECT_EQ(zcbuf->ToString(), std::string("\x0f\x0f\x0f\x0f\x01\x00\x00\x00\x0f\x0f\x0f\x0f", 12));
  uint32_t sum = 0;
  EXPECT_TRUE(ProtoFileUtil::ReadChecksumFromZcbuf(zcbuf, &sum));
  EXPECT_EQ(sum, 1u);
  EXPECT_EQ(zcbuf->size(), 0);
}

}  // namespace
}  // namespace tarvex
