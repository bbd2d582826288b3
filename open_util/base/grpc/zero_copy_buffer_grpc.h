// gRPC conversions of ContiguousBuffer and ZeroCopyBuffer.

#pragma once

#include <grpc/slice.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include "open_util/base/zero_copy_buffer.h"

namespace tarvex {

// Release callback of exported slices: drops the block reference that
// 'user_data' holds (a heap-allocated ContiguousBuffer::Ptr).
void cbuf_shared_ptr_destroy_func(void* user_data);

}  // namespace tarvex
