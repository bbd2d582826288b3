/*
 * Tests both directions of the conversion between gRPC byte buffers and ZeroCopyBuffer, looking at
 * lifetimes as well as bytes. Pointer comparisons and use counts show that blocks are shared, and
 * clearing or destroying one side shows that the other stays valid. The fixture keeps the gRPC
 * library initialised while its tests run.
 */
#include "open_util/base/grpc/zero_copy_buffer_grpc.h"

#include <grpc/grpc.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

class GrpcBufferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { grpc_init(); }
  static void TearDownTestSuite() { grpc_shutdown(); }
};

std::string Contents(const grpc::ByteBuffer& bb) {
  std::vector<grpc::Slice> slices;
  EXPECT_TRUE(bb.Dump(&slices).ok());
  std::string out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

TEST_F(GrpcBufferTest, ByteBufferToZcbufSharesSlices) {
  const std::string big(1000, 'b');
  grpc::Slice slices[] = {grpc::Slice("tiny"), grpc::Slice(big), grpc::Slice("")};
  grpc::ByteBuffer bb(slices, 3);
  ZeroCopyBuffer z;
  z.Append(std::string("old contents"));
  ASSERT_TRUE(z.Reset(bb).ok());
  EXPECT_EQ(z.ToString(), "tiny" + big);
  // Three slices give two buckets, because the empty one is skipped; the old contents are gone as
  // well.
  ASSERT_EQ(z.num_buckets(), 2);
  // The reference-counted slice's bytes are used in place.
  EXPECT_EQ(static_cast<const void*>(std::next(z.bucket_list().begin())->cbuf_region.first),
            static_cast<const void*>(slices[1].begin()));
  // The blocks outlive the byte buffer and the slices.
  bb.Clear();
  EXPECT_EQ(z.ToString(), "tiny" + big);
}

TEST_F(GrpcBufferTest, ZcbufToByteBufferHoldsBlocks) {
  ZeroCopyBuffer z;
  z.Insert(0, "0123456789", 10);
  z.Append(std::string("abc"));
  const ContiguousBuffer* first = z.bucket_list().front().cbuf.get();
  {
    grpc::ByteBuffer bb;
    z.PopulateGrpcByteBuffer(&bb);
    EXPECT_EQ(Contents(bb), "0123456789abc");
    // One reference belongs to the bucket list and at least one to the exported slice.
    EXPECT_GE(z.bucket_list().front().cbuf.use_count(), 2);
    // While gRPC holds the page, an append may not write into it.
    z.Insert(z.size(), "Z", 1);
    EXPECT_EQ(z.num_buckets(), 3);
    EXPECT_EQ(Contents(bb), "0123456789abc");
  }
  // Destroying the byte buffer ran the release callback, which leaves the bucket list as sole
  // owner.
  EXPECT_EQ(z.bucket_list().front().cbuf.use_count(), 1);
  EXPECT_EQ(z.bucket_list().front().cbuf.get(), first);

  ZeroCopyBuffer empty;
  grpc::ByteBuffer bb;
  empty.PopulateGrpcByteBuffer(&bb);
  std::vector<grpc::Slice> slices;
  ASSERT_TRUE(bb.Dump(&slices).ok());
  // An empty buffer is exported as one slice of length zero, not as no slices.
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(slices[0].size(), 0u);
}

TEST_F(GrpcBufferTest, RoundTripAndSliceBlocks) {
  ZeroCopyBuffer z;
  for (int i = 0; i < 50; ++i) z.Append(std::string(i + 1, 'a' + i % 26));
  grpc::ByteBuffer bb;
  z.PopulateGrpcByteBuffer(&bb);
  ZeroCopyBuffer back;
  ASSERT_TRUE(back.Reset(bb).ok());
  EXPECT_EQ(back.ToString(), z.ToString());

  grpc_slice inlined = grpc_slice_from_copied_string("ab");
  auto cbuf = std::make_shared<ContiguousBuffer>();
  cbuf->Reset(inlined);
  // The block must stay readable after the caller's reference is gone, even though so short a
  // string is stored inside the slice struct itself.
  grpc_slice_unref(inlined);
  EXPECT_EQ(std::string(cbuf->data(), cbuf->size()), "ab");
}

}  // namespace
}  // namespace tarvex
