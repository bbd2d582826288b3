// Keeps every thread of a pool blocked on one gRPC completion queue; each
// operation's done callback runs on a pool thread with its success flag.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <grpcpp/alarm.h>
#include <grpcpp/completion_queue.h>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_pool.h"

namespace tarvex::thread {

class CqThreadPool {
 public:
  CqThreadPool(std::unique_ptr<grpc::CompletionQueue> cq, int num_threads, std::string name);
  virtual ~CqThreadPool();

  // `fn` must start exactly one operation on cq_ptr() with the given tag.
  virtual void Execute(std::function<void(void*)> fn, std::function<void(bool)> done_cb);
  // Runs `fn` on a pool thread after `delay_msecs` unless the alarm is
  // cancelled or the pool shuts down first.
  std::shared_ptr<grpc::Alarm> Add(std::function<void()> fn, int64_t delay_msecs);
  virtual grpc::CompletionQueue* cq_ptr() const { return cq_.get(); }
  virtual void ShutDown();

 private:
  void StartPolling();
  std::string Description() const;

  std::unique_ptr<grpc::CompletionQueue> cq_;
  std::shared_ptr<ThreadPool> thread_pool_;
  std::string name_;
  bool shutdown_initiated_ = false;
  SpinLock shutdown_lock_;
  CallbackMuter muter_;
  std::unordered_map<void*, std::shared_ptr<grpc::Alarm>> alarm_map_;
  SpinLock alarm_map_lock_;
};

// The same over a server completion queue.
class ServerCqThreadPool : public CqThreadPool {
 public:
  ServerCqThreadPool(std::unique_ptr<grpc::ServerCompletionQueue> cq, int num_threads,
                     std::string name);
  ~ServerCqThreadPool() override;

  grpc::ServerCompletionQueue* server_cq_ptr() const { return server_cq_; }

 private:
  grpc::ServerCompletionQueue* server_cq_;
};

}  // namespace tarvex::thread
