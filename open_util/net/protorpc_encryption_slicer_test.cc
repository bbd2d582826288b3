/*
 * Tests the slicing arithmetic and a full encrypt and decrypt round trip on a real thread pool.
 * Encrypt and Decrypt report through callbacks that may run on pool threads, so the tests pass
 * results through promises and wait with a time limit. Both directions go through one call object,
 * whose request holds the key and the slicing header.
 */
#include "open_util/net/protorpc_encryption_slicer.h"

#include <gtest/gtest.h>

#include <future>

#include "open_util/thread/thread_pool.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::net {
namespace {

class SlicerTest : public ::testing::Test {
 protected:
  SlicerTest() {
    thread::ThreadPool::Params tp;
    tp.name = "slices";
    pool_ = std::make_shared<thread::ThreadPool>(8, tp);
    call_ = ProtoRpc::CreatePtr(false);
    call_->mutable_request()->EnableEncryption(
        AESEncryptorInterface::CreatePtr(std::string(32, 'k')), "k");
  }
  std::shared_ptr<thread::ThreadPool> pool_;
  ProtoRpc::Ptr call_;
};

TEST_F(SlicerTest, SliceCountsFollowTheRule) {
  ProtoRPCEncryptionSlicer slicer(pool_);
  // The minimum slice is 262144 bytes here. 600000 bytes need 2.3 such slices, rounded up to 3 of
  // 200000; one byte over the minimum already gives 2 slices, the size rounded up to 131073.
  struct Row {
    int64_t size;
    int count;
    int64_t slice;
  } rows[] = {{1000000, 4, 250000}, {600000, 3, 200000}, {262144, 1, 262144},
              {262145, 2, 131073}, {100, 1, 100}};
  for (const Row& r : rows) {
    int count = 0;
    int64_t slice = 0;
    slicer.ComputeSliceCountAndSize(r.size, &count, &slice);
    EXPECT_EQ(count, r.count) << r.size;
    EXPECT_EQ(slice, r.slice) << r.size;
  }
  ProtoRPCEncryptionSlicer single(std::make_shared<thread::ThreadPool>(1));
  int count = 0;
  int64_t slice = 0;
  single.ComputeSliceCountAndSize(10000000, &count, &slice);
  EXPECT_EQ(count, 1);
  // A minimum below 64 KiB counts as 64 KiB.
  FLAGS_protorpc_sliced_rpc_min_size_bytes = 1000;
  // 100000 bytes over 65536 round up to 2 slices; the flag's 1000 would have asked for 100, cut to
  // 8 by the pool.
  slicer.ComputeSliceCountAndSize(100000, &count, &slice);
  FLAGS_protorpc_sliced_rpc_min_size_bytes = 262144;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slice, 50000);
}

TEST_F(SlicerTest, SlicedRoundTripAndDamagedHeaders) {
  ProtoRPCEncryptionSlicer slicer(pool_);
  // No response has been decrypted yet, so the peer's support is set by hand; otherwise the
  // request would go out whole.
  slicer.set_peer_sliced_enc_ver(1);
  std::string plain(1000000, '\0');
  // Slices start 250000 bytes apart, where this pattern has moved on by 240 modulo 256, so joining
  // them in the wrong order would show.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
  std::promise<ZeroCopyBuffer::Ptr> enc;
  slicer.Encrypt(call_, ZeroCopyBuffer::FromString(plain), true, kGCM,
                 [&enc](ZeroCopyBuffer::Ptr b) { enc.set_value(b); });
  ZeroCopyBuffer::Ptr encrypted = ::tarvex::testing::AwaitOrAbort(enc.get_future());
  // A copy, because the decrypt helper below overwrites this header in the call.
  const SlicedEncryptionInfo info = call_->request().header().sliced_enc_info();
  EXPECT_EQ(info.num_enc_slices(), 4);

  auto decrypt = [&](const SlicedEncryptionInfo& i, ZeroCopyBuffer::Ptr body) {
    *call_->mutable_request()->mutable_header()->mutable_sliced_enc_info() = i;
    std::promise<std::pair<int, ZeroCopyBuffer::Ptr>> out;
    slicer.Decrypt(call_, std::move(body), true,
                   [&out](int mode, ZeroCopyBuffer::Ptr p) { out.set_value({mode, p}); });
    return ::tarvex::testing::AwaitOrAbort(out.get_future());
  };
  // Sliced decryption takes the pieces out of its body, so each attempt that needs the intact
  // bytes gets a clone.
  auto ok = decrypt(info, encrypted->MakeClone(int64_t{0}, int64_t{-1}));
  ASSERT_TRUE(ok.second);
  EXPECT_EQ(ok.second->ToString(), plain);

  // Slice 1 altered.
  std::string damaged = encrypted->ToString();
  // slice_size counts encrypted bytes, so this offset lies in the second slice. One bad slice must
  // fail the whole body.
  damaged[info.slice_size() + 40] ^= 1;
  EXPECT_EQ(decrypt(info, ZeroCopyBuffer::FromString(damaged)).first, -1);
  // Headers the body cannot fit, including one whose sizes overflow.
  SlicedEncryptionInfo bad = info;
  bad.set_slice_size(int64_t{1} << 62);
  EXPECT_EQ(decrypt(bad, encrypted->MakeClone(int64_t{0}, int64_t{-1})).first, -1);
  bad = info;
  // Far more slices than the body has bytes, so this is refused before two billion buffers would
  // be prepared.
  bad.set_num_enc_slices(2000000000);
  bad.set_slice_size(1);
  EXPECT_EQ(decrypt(bad, encrypted->MakeClone(int64_t{0}, int64_t{-1})).first, -1);
  bad = info;
  bad.set_num_enc_slices(0);
  EXPECT_EQ(decrypt(bad, encrypted->MakeClone(int64_t{0}, int64_t{-1})).first, -1);
}

}  // namespace
}  // namespace tarvex::net
