/*
 * Stands in for a cluster manager without doing cloud work: the public operations funnel into
 * Complete, which appends the operation's name and description to the record file and then reports
 * a result from a detached thread. The failing operation fixed at construction decides whether
 * that result is success, an error, an error without detail, or nothing. The manager and its
 * threads share a counter, and the destructor waits for it to reach zero, so callbacks already
 * under way finish first.
 */
#include "pellix/cloud/aws/tool/testing/fake_cluster_manager.h"

#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include <fstream>
#include <thread>
#include <utility>

#include "open_util/misc/mem_tracer.h"
#include "pellix/cloud/base/redact.h"

namespace tarvex::pellix::cloud::aws {

using base::Error;
using base::ErrorProto;

FakeClusterManager::FakeClusterManager(std::string record_path, std::string failing_op)
    : record_path_(std::move(record_path)), failing_op_(std::move(failing_op)) {}

// A completion thread lowers the count only after done_cb returns, so done_cb must not destroy the
// manager: the destructor would then wait for its own thread.
FakeClusterManager::~FakeClusterManager() {
  std::unique_lock<std::mutex> lock(running_->mu);
  running_->cv.wait(lock, [this] { return running_->count == 0; });
}

void FakeClusterManager::Complete(const std::string& op, const CloudClusterInfo* info,
                                  ProgressCb progress, DoneCb done_cb) {
  CHECK(done_cb);
  std::string text;
  // 'info' is read only before Complete returns, so the caller need not keep it for the callbacks.
  // The record gets the full text, the log the redacted one.
  if (info) {
    google::protobuf::TextFormat::PrintToString(*info, &text);
    LOG(INFO) << op << " of " << RedactedShortDebugString(*info);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!record_path_.empty()) {
      std::ofstream out(record_path_, std::ios::app);
      out << "== " << op << "\n" << text;
    }
  }
  // Comes after the record is written but before the count is raised, so a hung call is on file
  // and does not block the destructor.
  if (op + ":hang" == failing_op_) return;
  Error error = op == failing_op_ ? Error(ErrorProto::kCloudInternalError, "planned failure")
                                  : Error(ErrorProto::kNoError, "");
  // With "StartupCloudCluster:quiet" the plain comparison above does not match, so the error
  // starts as kNoError and is replaced here by one with an empty detail.
  if (op + ":quiet" == failing_op_) {
    LOG(ERROR) << "planned failure, logged";
    LOG(ERROR) << " (kCloudInternalError)";
    error = Error(ErrorProto::kCloudInternalError, "");
  }
  if (op == failing_op_ && info) {
    // A failing operation that traced its whole description, secrets and
    // all: still active when the failure dumps the trace pages.
    static auto* traces = new std::vector<misc::MemTracer::Ptr>;
    auto trace = misc::MemTracer::CreatePtr("fake_cluster_manager");
    trace->Start(op);
    trace->Print(text);
    // Long messages are cut; the external target (with its key) on its own.
    trace->Print(info->provider_cluster_info().aws_cluster_info().external_target().ShortDebugString());
    // The vector is never freed, so the trace outlives both this call and the manager.
    traces->push_back(std::move(trace));
  }
  {
    // Counted before the thread starts; otherwise the destructor could see zero while a completion
    // is still to come.
    std::lock_guard<std::mutex> lock(running_->mu);
    ++running_->count;
  }
  // The thread holds its own reference to the counter, because the destructor may finish as soon
  // as the count is zero, while the thread is still notifying or unlocking.
  std::thread([running = running_, op, progress = std::move(progress),
               done_cb = std::move(done_cb), error = std::move(error)]() {
    if (progress) progress(op + " is running");
    done_cb(error);
    std::lock_guard<std::mutex> lock(running->mu);
    --running->count;
    running->cv.notify_all();
  }).detach();
}

// Operations without a description pass null for it and for the progress callback, so the record
// holds just the "== Initialize" line.
void FakeClusterManager::Initialize(DoneCb done_cb) {
  Complete("Initialize", nullptr, nullptr, std::move(done_cb));
}

void FakeClusterManager::RefreshAccessToken(DoneCb done_cb) {
  Complete("RefreshAccessToken", nullptr, nullptr, std::move(done_cb));
}

void FakeClusterManager::ValidateCloudTargetConfig(DoneCb done_cb) {
  Complete("ValidateCloudTargetConfig", nullptr, nullptr, std::move(done_cb));
}

void FakeClusterManager::CreateCloudCluster(const CloudClusterInfo* info, ProgressCb p,
                                            DoneCb done_cb) {
  Complete("CreateCloudCluster", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::GarbageCollectCloudCluster(const CloudClusterInfo* info, ProgressCb p,
                                                    DoneCb done_cb) {
  Complete("GarbageCollectCloudCluster", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::ShutdownCloudCluster(const CloudClusterInfo* info, ProgressCb p,
                                              DoneCb done_cb) {
  Complete("ShutdownCloudCluster", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::StartupCloudCluster(const CloudClusterInfo* info, ProgressCb p,
                                             DoneCb done_cb) {
  Complete("StartupCloudCluster", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::RestartCloudCluster(const CloudClusterInfo* info, ProgressCb p,
                                             DoneCb done_cb) {
  Complete("RestartCloudCluster", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::CreateTarvexVMs(const CloudClusterInfo* info, ProgressCb p,
                                         DoneCb done_cb) {
  Complete("CreateTarvexVMs", info, std::move(p), std::move(done_cb));
}

void FakeClusterManager::DeleteTarvexVMs(const CloudClusterInfo* info, ProgressCb p,
                                         DoneCb done_cb) {
  Complete("DeleteTarvexVMs", info, std::move(p), std::move(done_cb));
}

}  // namespace tarvex::pellix::cloud::aws
