/*
 * Moves data between gRPC byte buffers and ZeroCopyBuffer by sharing reference-counted memory. On
 * import, each block keeps a slice reference until its release callback runs; on export, each
 * slice keeps a shared pointer to its block. Either side can therefore be destroyed first.
 */
#include "open_util/base/grpc/zero_copy_buffer_grpc.h"

#include <vector>

#include <glog/logging.h>

namespace tarvex {

void ContiguousBuffer::Reset(const grpc_slice& slice) {
  // The held slice lives on the heap: an inlined slice keeps its bytes in it.
  auto* held = new grpc_slice(grpc_slice_ref(slice));
  void* data = GRPC_SLICE_START_PTR(*held);
  const int64_t size = GRPC_SLICE_LENGTH(*held);
  Reset(data, size, [held](void*) {
    grpc_slice_unref(*held);
    delete held;
  });
}

void cbuf_shared_ptr_destroy_func(void* user_data) {
  delete static_cast<ContiguousBuffer::Ptr*>(user_data);
}

grpc::Status ZeroCopyBuffer::Reset(const grpc::ByteBuffer& byte_buffer) {
  std::vector<grpc::Slice> slices;
  grpc::Status status = byte_buffer.Dump(&slices);
  if (!status.ok()) return status;
  // Cleared only after Dump succeeded, so a failed call leaves the old contents in place.
  Clear();
  for (const grpc::Slice& s : slices) {
    if (s.size() == 0) continue;
    grpc_slice raw = s.c_slice();
    auto cbuf = std::make_shared<ContiguousBuffer>();
    cbuf->Reset(raw);
    // c_slice returned a reference of its own and the block took another, so this one is dropped
    // to avoid a leak.
    grpc_slice_unref(raw);
    Append(std::move(cbuf));
  }
  return grpc::Status::OK;
}

void ZeroCopyBuffer::PopulateGrpcByteBuffer(grpc::ByteBuffer* byte_buffer) const {
  std::vector<grpc::Slice> slices;
  if (size_ == 0) {
    slices.emplace_back();
  } else {
    slices.reserve(num_buckets_);
    for (const Bucket& b : bucket_list_) {
      if (b.cbuf_region.second == 0) {
        LOG(ERROR) << "Unexpected";
        continue;
      }
      // Each slice gets its own heap-allocated pointer copy, which the destroy function deletes
      // when the last slice reference goes.
      auto* holder = new ContiguousBuffer::Ptr(b.cbuf);
      grpc_slice raw = grpc_slice_new_with_user_data(
          b.cbuf_region.first, b.cbuf_region.second,
          cbuf_shared_ptr_destroy_func, holder);
      slices.emplace_back(raw, grpc::Slice::STEAL_REF);
    }
  }
  grpc::ByteBuffer fresh(slices.data(), slices.size());
  byte_buffer->Swap(&fresh);
}

}  // namespace tarvex
