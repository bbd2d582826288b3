/*
 * Encrypts and decrypts call bodies either whole on the calling thread or cut into slices that run
 * as separate tasks. In the sliced path each task writes its own output buffer, and the task that
 * finishes last joins the buffers in index order and calls the done callback. The slice count and
 * encrypted slice size travel in the call header, and the receiver cuts the body by them. Decrypt
 * also records the version the peer announces, which Encrypt consults before it slices a request.
 */
#include "open_util/net/protorpc_encryption_slicer.h"

#include <glog/logging.h>

namespace tarvex::net {

ProtoRPCEncryptionSlicer::ProtoRPCEncryptionSlicer(
    std::shared_ptr<thread::ClosureRunner> closure_runner)
    : closure_runner_(std::move(closure_runner)) {}

// Tasks and finish closures are wrapped by the muter, so new ones are muted first and running ones
// are then waited for, before the members go away.
ProtoRPCEncryptionSlicer::~ProtoRPCEncryptionSlicer() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

bool ProtoRPCEncryptionSlicer::SlicingEnabled() const {
  return FLAGS_protorpc_enable_sliced_rpc_encryption && closure_runner_ != nullptr;
}

// Rounds up twice: first to get enough slices of at most min_slice bytes, then to spread the size
// evenly over them. With a minimum of 262144 and 8 threads, 1000000 bytes need 4 slices of 250000.
// A size equal to the minimum passes the early return but still yields one slice.
void ProtoRPCEncryptionSlicer::ComputeSliceCountAndSize(int64_t size, int* count,
                                                        int64_t* slice_size) const {
  *count = 1;
  *slice_size = size;
  const int64_t min_slice = std::max<int64_t>(FLAGS_protorpc_sliced_rpc_min_size_bytes, 65536);
  const int64_t concurrency = closure_runner_ ? closure_runner_->MaxConcurrency().first : 1;
  if (size < min_slice || concurrency <= 1) return;
  *count = static_cast<int>(std::min<int64_t>(concurrency, (size + min_slice - 1) / min_slice));
  *slice_size = (size + *count - 1) / *count;
}

// Hands out the peer's numbers unchecked; Decrypt checks them before it slices. Storing the
// version is a side effect that decides whether later requests may be sliced.
void ProtoRPCEncryptionSlicer::GetSlicedEncryptionHeader(const SlicedEncryptionInfo& info,
                                                         int* count, int64_t* slice_size) {
  *count = info.num_enc_slices();
  *slice_size = info.slice_size();
  peer_sliced_enc_ver_.store(info.sliced_enc_ver());
}

void ProtoRPCEncryptionSlicer::SetSlicedEncryptionHeader(SlicedEncryptionInfo* info, int count,
                                                         int64_t slice_size) {
  info->set_sliced_enc_ver(1);
  info->set_num_enc_slices(count);
  info->set_slice_size(slice_size);
}

// Extract takes bytes off the front of body, so each slice starts at offset 0 and body ends up
// empty. The last slice takes whatever remains. Outputs get one empty buffer per slice, so tasks
// can fill them without a lock.
void ProtoRPCEncryptionSlicer::PrepareSliceZcbufs(const ZeroCopyBuffer::Ptr& body, int count,
                                                  int64_t slice_size,
                                                  std::vector<ZeroCopyBuffer::Ptr>* slices,
                                                  std::vector<ZeroCopyBuffer::Ptr>* outputs) {
  slices->resize(count);
  outputs->resize(count);
  for (int i = 0; i < count; ++i) {
    (*outputs)[i] = std::make_shared<ZeroCopyBuffer>(0);
    if (i + 1 < count) {
      (*slices)[i] = body->Extract(0, std::min<int64_t>(slice_size, body->size()));
    } else {
      (*slices)[i] = body->Extract(0, body->size());
    }
  }
}

// The call must have an encryptor, or the CHECK ends the process. Without a mode the encryptor
// picks one itself through the marker file; a mode other than kGCM means CBC.
ZeroCopyBuffer::Ptr ProtoRPCEncryptionSlicer::EncryptSlice(const ProtoRpc::Ptr& call,
                                                           std::optional<AESEncryptorMode> mode,
                                                           const ZeroCopyBuffer::Ptr& plain) {
  const AESEncryptorInterface::Ptr& enc = call->request().encryptor();
  CHECK(enc);
  const std::vector<iovec> iov = plain->GetIOVecArray();
  if (!mode) return enc->EncryptBasedOnMarkerFile(iov);
  return *mode == kGCM ? enc->EncryptGCM(iov) : enc->EncryptCBC(iov);
}

// Appends to the first buffer in place and returns that same object, so bufs[0] no longer has its
// own slice size afterwards. No buffers give null.
ZeroCopyBuffer::Ptr ProtoRPCEncryptionSlicer::MergeSlicedZcbufs(
    const std::vector<ZeroCopyBuffer::Ptr>& bufs) {
  if (bufs.empty()) return nullptr;
  ZeroCopyBuffer::Ptr out = bufs[0];
  for (size_t i = 1; i < bufs.size(); ++i) out->Append(*bufs[i], 0, -1);
  return out;
}

// Needs a runner and at least one task, because of tasks.back(). Both callers come here only with
// two or more slices.
void ProtoRPCEncryptionSlicer::RunTasks(std::vector<std::function<void()>> tasks) {
  for (size_t i = 0; i + 1 < tasks.size(); ++i) closure_runner_->Add(std::move(tasks[i]));
  closure_runner_->ExecuteOrAdd(std::move(tasks.back()));
}

void ProtoRPCEncryptionSlicer::Encrypt(ProtoRpc::Ptr call, ZeroCopyBuffer::Ptr body,
                                       bool is_request, std::optional<AESEncryptorMode> mode,
                                       EncryptDone done) {
  bool may_slice = SlicingEnabled();
  // A request depends on what an earlier Decrypt learned about the peer, while a response depends
  // on the header of the very request it answers.
  if (may_slice) {
    if (is_request) {
      may_slice = peer_sliced_enc_ver_.load() == 1;
    } else {
      const ProtoRpcRequestHeader& h = call->request().header();
      may_slice = h.has_sliced_enc_info() && h.sliced_enc_info().sliced_enc_ver() == 1;
    }
  }
  int count = 1;
  int64_t slice_size = body->size();
  if (may_slice) ComputeSliceCountAndSize(body->size(), &count, &slice_size);
  auto header_info = [call, is_request]() {
    return is_request ? call->mutable_request()->mutable_header()->mutable_sliced_enc_info()
                      : call->mutable_response()->mutable_header()->mutable_sliced_enc_info();
  };
  if (count == 1) {
    ZeroCopyBuffer::Ptr enc = EncryptSlice(call, mode, body);
    // An unsliced body carries the header too, since that is how the peer learns what this side
    // supports. A first request goes out whole with version 1, the server may then slice its
    // response, and decrypting that response's header lets later requests be sliced.
    if (SlicingEnabled()) SetSlicedEncryptionHeader(header_info(), 1, enc->size());
    done(std::move(enc));
    return;
  }
  auto slices = std::make_shared<std::vector<ZeroCopyBuffer::Ptr>>();
  auto outputs = std::make_shared<std::vector<ZeroCopyBuffer::Ptr>>();
  PrepareSliceZcbufs(body, count, slice_size, slices.get(), outputs.get());
  std::function<void()> finish = [outputs, count, header_info, done = std::move(done)]() {
    // The size written is that of an encrypted slice, because the receiver cuts encrypted bytes.
    // It has to be read before the merge, which grows outputs[0] to the whole body.
    SetSlicedEncryptionHeader(header_info(), count, (*outputs)[0]->size());
    done(MergeSlicedZcbufs(*outputs));
  };
  callback_muter_.Wrap(&finish);
  // fetch_sub returns the value before the decrement, so exactly one task sees 1 and runs finish,
  // after the other outputs have been written.
  auto left = std::make_shared<std::atomic<int>>(count);
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < count; ++i) {
    std::function<void()> task = [call, mode, slices, outputs, i, left, finish]() {
      (*outputs)[i]->Append(std::move(*EncryptSlice(call, mode, (*slices)[i])));
      if (left->fetch_sub(1) == 1) finish();
    };
    callback_muter_.Wrap(&task);
    tasks.push_back(std::move(task));
  }
  RunTasks(std::move(tasks));
}

// Follows the header alone, so a sliced body is handled even where slicing is switched off or no
// runner exists. Failure is reported as mode -1 with a null buffer.
void ProtoRPCEncryptionSlicer::Decrypt(ProtoRpc::Ptr call, ZeroCopyBuffer::Ptr body,
                                       bool is_request, DecryptDone done) {
  const SlicedEncryptionInfo* info = nullptr;
  if (is_request) {
    if (call->request().header().has_sliced_enc_info()) {
      info = &call->request().header().sliced_enc_info();
    }
  } else if (call->response().header().has_sliced_enc_info()) {
    info = &call->response().header().sliced_enc_info();
  }
  int count = 1;
  int64_t slice_size = body->size();
  if (info) GetSlicedEncryptionHeader(*info, &count, &slice_size);
  const AESEncryptorInterface::Ptr enc = call->request().encryptor();
  if (!enc) {
    done(-1, nullptr);
    return;
  }
  if (count == 1) {
    auto [mode, plain] = enc->DecryptAndReturnMode(body->GetIOVecArray());
    if (!plain) {
      done(-1, nullptr);
      return;
    }
    done(static_cast<int>(mode), std::move(plain));
    return;
  }
  // A header from the peer: every slice holds at least one byte, and the
  // product must not overflow.
  int64_t covered = 0;
  // Only the first count - 1 slices have the full size, so those must fit in the body. Four slices
  // of 2^62 bytes overflow at 3 * 2^62 and are refused. Bounding count by the body size also keeps
  // the vectors below from being sized by an arbitrary number.
  if (count < 1 || slice_size < 1 || count > body->size() ||
      __builtin_mul_overflow(static_cast<int64_t>(count - 1), slice_size, &covered) ||
      body->size() < covered) {
    done(-1, nullptr);
    return;
  }
  auto slices = std::make_shared<std::vector<ZeroCopyBuffer::Ptr>>();
  auto outputs = std::make_shared<std::vector<ZeroCopyBuffer::Ptr>>();
  PrepareSliceZcbufs(body, count, slice_size, slices.get(), outputs.get());
  // The mode reported for the whole body is the one found in slice 0.
  auto first_mode = std::make_shared<std::atomic<int>>(-1);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> finish = [outputs, first_mode, failed, done = std::move(done)]() {
    if (failed->load()) {
      done(-1, nullptr);
      return;
    }
    done(first_mode->load(), MergeSlicedZcbufs(*outputs));
  };
  callback_muter_.Wrap(&finish);
  auto left = std::make_shared<std::atomic<int>>(count);
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < count; ++i) {
    std::function<void()> task = [enc, slices, outputs, i, left, first_mode, failed, finish]() {
      auto [mode, plain] = enc->DecryptAndReturnMode((*slices)[i]->GetIOVecArray());
      if (i == 0) first_mode->store(plain ? static_cast<int>(mode) : -1);
      if (plain) {
        (*outputs)[i]->Append(std::move(*plain));
      } else {
        // A failed slice still counts down below, so finish runs once and after the last task,
        // whatever the outcome.
        failed->store(true);
      }
      if (left->fetch_sub(1) == 1) finish();
    };
    callback_muter_.Wrap(&task);
    tasks.push_back(std::move(task));
  }
  // Without a runner the slices are decrypted in turn here, and done is called before Decrypt
  // returns.
  if (closure_runner_) {
    RunTasks(std::move(tasks));
  } else {
    for (auto& t : tasks) t();
  }
}

}  // namespace tarvex::net
