// Encrypts and decrypts ProtoRpc bodies, cutting large ones into slices
// that run in parallel on a closure runner.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"

namespace tarvex::net {

// One object serves both directions of a connection: what Decrypt reads from the peer's headers
// steers how Encrypt treats later requests. The static helpers keep no state.
class ProtoRPCEncryptionSlicer {
 public:
  using Ptr = std::shared_ptr<ProtoRPCEncryptionSlicer>;
  using EncryptDone = std::function<void(ZeroCopyBuffer::Ptr)>;
  using DecryptDone = std::function<void(int mode, ZeroCopyBuffer::Ptr)>;

  // A null runner is allowed: Encrypt then never slices, and Decrypt works through slices on the
  // calling thread.
  explicit ProtoRPCEncryptionSlicer(std::shared_ptr<thread::ClosureRunner> closure_runner);
  ~ProtoRPCEncryptionSlicer();

  // Calls done before returning when the body stays whole, otherwise from the task that finishes
  // last. Slicing empties body.
  void Encrypt(ProtoRpc::Ptr call, ZeroCopyBuffer::Ptr body, bool is_request,
               std::optional<AESEncryptorMode> mode, EncryptDone done);
  // Gives done the mode and plain text, or -1 and null on failure. The key comes from the call's
  // request for responses as well.
  void Decrypt(ProtoRpc::Ptr call, ZeroCopyBuffer::Ptr body, bool is_request, DecryptDone done);

  void ComputeSliceCountAndSize(int64_t size, int* count, int64_t* slice_size) const;
  void GetSlicedEncryptionHeader(const SlicedEncryptionInfo& info, int* count, int64_t* slice_size);
  static void SetSlicedEncryptionHeader(SlicedEncryptionInfo* info, int count, int64_t slice_size);
  static void PrepareSliceZcbufs(const ZeroCopyBuffer::Ptr& body, int count, int64_t slice_size,
                                 std::vector<ZeroCopyBuffer::Ptr>* slices,
                                 std::vector<ZeroCopyBuffer::Ptr>* outputs);
  static ZeroCopyBuffer::Ptr EncryptSlice(const ProtoRpc::Ptr& call,
                                          std::optional<AESEncryptorMode> mode,
                                          const ZeroCopyBuffer::Ptr& plain);
  static ZeroCopyBuffer::Ptr MergeSlicedZcbufs(const std::vector<ZeroCopyBuffer::Ptr>& bufs);

  int32_t peer_sliced_enc_ver() const { return peer_sliced_enc_ver_.load(); }
  void set_peer_sliced_enc_ver(int32_t v) { peer_sliced_enc_ver_.store(v); }

 private:
  bool SlicingEnabled() const;
  // Runs tasks 0..n-2 queued and the last one through ExecuteOrAdd.
  void RunTasks(std::vector<std::function<void()>> tasks);

  std::shared_ptr<thread::ClosureRunner> closure_runner_;
  // Stays 0, which keeps requests whole, until a peer header or the setter changes it. Atomic
  // because calls on different threads read and write it.
  std::atomic<int32_t> peer_sliced_enc_ver_{0};
  // Declared last, so it is destroyed before the runner.
  thread::CallbackMuter callback_muter_;
};

}  // namespace tarvex::net
