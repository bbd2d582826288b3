// zentor_load: one coordination client running a seeded load mix and writing
// every call and answer to a history file (zentor/testing/README.md).
//
//   zentor_load --zentor_endpt=127.0.0.1:9876 --load_history=/tmp/c1.hist
//               --load_client_id=c1 --load_seed=7 --load_duration_ms=60000
//
// With --load_bench=writes|reads it runs a throughput run instead (no
// history) and prints one "result ..." line; --load_target=zookeeper runs
// the same against a ZooKeeper ensemble (--load_zk_hosts), the benchmark's
// peer.
//
// With --load_cluster_config=FILE it stores that cluster configuration
// (text format) and exits: how a test gives a new cluster its members.
//
// Exits 0 after closing its session, 3 when the session was lost (the
// history ends with a close line), 4 when no session could be set up.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include "configs/cluster_config.h"
#include "configs/node_config.h"
#include "open_util/thread/trigger.h"
#include "zentor/client/client_interface.h"
#include "zentor/testing/load/load_bench.h"
#include "zentor/testing/load/load_driver.h"
#include "zentor/testing/load/zentor_target.h"
#include "zentor/testing/load/zk_target.h"

DEFINE_string(load_history, "", "History file to write (required without --load_bench).");
DEFINE_string(load_target, "zentor", "zentor (the coordination service) or zookeeper.");
DEFINE_string(load_zk_hosts, "127.0.0.1:2181", "ZooKeeper ensemble, host:port,...");
DEFINE_bool(load_zk_sync_reads, true, "ZooKeeper reads are sync + getData (linearizable).");
DEFINE_string(load_bench, "", "writes or reads: a throughput run instead of the mix.");
DEFINE_int32(load_inflight, 16, "Calls in flight in a throughput run.");
DEFINE_string(load_client_id, "", "The client's id in the history; empty: c<pid>.");
DEFINE_uint64(load_seed, 1, "Seed of the mix.");
// As the default is not 0, a mix timed by --load_duration_ms must also pass --load_ops=0.
DEFINE_int64(load_ops, 200, "Operations of the mix; 0: run for --load_duration_ms.");
DEFINE_int64(load_duration_ms, 0, "With --load_ops=0: how long the mix runs.");
DEFINE_int32(load_keys, 8, "Keys of the mix.");
DEFINE_int32(load_locks, 2, "Locks of the mix; 0: no lock operations.");
DEFINE_int32(load_watches, 1, "Keys watched from the start.");
DEFINE_int32(load_value_bytes, 100, "Size of written values.");
DEFINE_string(load_prefix, "load/", "Prefix of the key and lock names.");
DEFINE_int64(load_op_timeout_ms, 10000, "A call without an answer this long is unknown.");
DEFINE_int64(load_acquire_timeout_ms, 2000, "How long a lock acquire waits for its grant.");
DEFINE_int64(load_max_hold_ms, 50, "Longest time a granted lock is held.");
DEFINE_bool(load_final_pass, false, "Read every key at the end (run it after all writers).");
DEFINE_string(load_cluster_config, "",
              "A text-format cluster configuration to store as the cluster's (created or replaced) "
              "instead of running a mix.");
DEFINE_int64(load_session_timeout_secs, 30, "How long the session set-up may take.");

namespace {

using tarvex::zentor::client::ClientInterface;
using tarvex::zentor::testing::BenchOptions;
using tarvex::zentor::testing::BenchResult;
using tarvex::zentor::testing::LoadCounts;
using tarvex::zentor::testing::LoadTarget;
using tarvex::zentor::testing::LoadDriver;
using tarvex::zentor::testing::LoadOptions;
using tarvex::zentor::testing::ZentorTarget;
using tarvex::zentor::testing::ZkTarget;

// Waits for one Invoke, at most timeout_ms; false on time-out.
bool WaitFor(tarvex::thread::Trigger* t, int64_t timeout_ms) {
  // Polls every 10 ms, with the first try before any sleep: a limit of 25 tries at 0, 10 and 20,
  // then gives up after about 30 ms. A limit of 0 still tries once.
  for (int64_t waited = 0; waited <= timeout_ms; waited += 10) {
    if (t->TryWait(1) > 0) return true;
    usleep(10 * 1000);
  }
  return false;
}

// Guards g_driver and g_closing, which the main thread changes while the session expiry callback
// may read them.
std::mutex g_exit_mu;
// Set only while the mix runs against the coordination service; null in throughput and
// configuration runs.
LoadDriver* g_driver = nullptr;
// Set before the own session is closed: its end is then no loss.
bool g_closing = false;

// Session expiry callback. It keeps the mutex until the process ends, so main can neither destroy
// the driver nor announce its own close while the last history line is being written.
void ExitLostSession(int64_t session_id) {
  std::lock_guard<std::mutex> l(g_exit_mu);
  if (g_closing) return;
  std::cerr << "zentor_load: session " << session_id << " lost\n";
  if (g_driver != nullptr) {
    g_driver->RecordClose(LoadDriver::MonotonicNs());
    // _exit runs no destructors and flushes no streams, so lines still buffered would be lost
    // without this.
    g_driver->Flush();
  }
  _exit(3);
}

// The cluster configuration in 'path', read and checked before any
// session is set up; null after one line on stderr.
std::shared_ptr<tarvex::configs::ClusterConfigProto> ReadClusterConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "zentor_load: cannot read a cluster configuration from " << path << ": " << strerror(errno) << "\n";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto proto = std::make_shared<tarvex::configs::ClusterConfigProto>();
  if (!in || !google::protobuf::TextFormat::ParseFromString(text.str(), proto.get())) {
    std::cerr << "zentor_load: cannot read a cluster configuration from " << path
              << ": not a ClusterConfigProto in protobuf text form\n";
    return nullptr;
  }
  // Validate answers with a description of the problem; an empty one means the configuration is
  // accepted.
  const std::string invalid = tarvex::configs::ClusterConfig::Validate(proto, 0);
  if (!invalid.empty()) {
    std::cerr << "zentor_load: " << path << ": " << invalid << "\n";
    return nullptr;
  }
  return proto;
}

// Stores 'proto' under the node configuration's cluster-configuration key,
// over what is there.
int StoreClusterConfig(ClientInterface* client, std::shared_ptr<tarvex::configs::ClusterConfigProto> proto) {
  const std::string key = tarvex::configs::GetNodeConfigProto()->cluster_config_key();
  // Trigger and result are shared with the callbacks, because an answer may come after the wait
  // below has timed out and this function has returned.
  auto done = std::make_shared<tarvex::thread::Trigger>();
  // -1 stands for no answer yet, and is the error number printed after a time-out.
  auto result = std::make_shared<std::atomic<int>>(-1);
  tarvex::configs::ClusterConfig::LoadFromZentor(
      client, key, [client, key, proto, done, result](tarvex::zentor::ErrorProto::Type error, tarvex::configs::ClusterConfig::Ptr old) {
        // The new version is one above the stored one: 4 gives 5. When the load gives an error or
        // no configuration, it is 0.
        const int64_t version = error == tarvex::zentor::ErrorProto::kNoError && old ? old->zentor_version() + 1 : 0;
        auto config = std::make_shared<tarvex::configs::ClusterConfig>(key, proto, version);
        config->WriteToZentor(
            client, [done, result, config](tarvex::zentor::ErrorProto::Type e) {
              // The result has to be stored before Invoke, as the waiting thread reads it as soon
              // as the trigger fires.
              result->store(static_cast<int>(e));
              done->Invoke();
            },
            /*writer_writes_unique_data=*/false);
      });
  // One time limit covers the load and the write together.
  if (!WaitFor(done.get(), FLAGS_load_op_timeout_ms) || result->load() != tarvex::zentor::ErrorProto::kNoError) {
    std::cerr << "zentor_load: the cluster configuration was not stored (error " << result->load() << ")\n";
    return 1;
  }
  std::printf("zentor_load: cluster configuration stored under %s\n", key.c_str());
  std::fflush(stdout);
  return 0;
}

// Fills the options from the flags and prints the result line. Failing to run gives 1; errors of
// single calls are only counted in the line.
int RunBench(LoadTarget* target) {
  BenchOptions b;
  b.mode = FLAGS_load_bench;
  b.inflight = FLAGS_load_inflight;
  // A duration left at 0 becomes 10 seconds. --load_ops plays no part in a throughput run.
  b.duration_ms = FLAGS_load_duration_ms > 0 ? FLAGS_load_duration_ms : 10000;
  b.keys = FLAGS_load_keys;
  b.value_bytes = FLAGS_load_value_bytes;
  b.prefix = FLAGS_load_prefix;
  b.op_timeout_ms = FLAGS_load_op_timeout_ms;
  BenchResult r;
  std::string error;
  if (!tarvex::zentor::testing::RunBench(target, b, &r, &error)) {
    std::cerr << "zentor_load: " << error << "\n";
    return 1;
  }
  std::printf("result target=%s mode=%s inflight=%d ops=%lld errors=%lld seconds=%.3f "
              "ops_per_sec=%.1f\n",
              FLAGS_load_target.c_str(), b.mode.c_str(), b.inflight,
              static_cast<long long>(r.ops), static_cast<long long>(r.errors), r.seconds,
              r.PerSecond());
  std::fflush(stdout);
  return 0;
}

// Copies the flags into the driver's options. watch_sync_ms has no flag and keeps the default from
// LoadOptions.
LoadOptions MixOptions() {
  LoadOptions o;
  // The process id keeps clients started on one machine apart when no id is given.
  o.client_id = FLAGS_load_client_id.empty() ? "c" + std::to_string(getpid())
                                             : FLAGS_load_client_id;
  o.seed = FLAGS_load_seed;
  o.ops = FLAGS_load_ops;
  o.duration_ms = FLAGS_load_duration_ms;
  o.keys = FLAGS_load_keys;
  o.locks = FLAGS_load_locks;
  o.watches = FLAGS_load_watches;
  o.value_bytes = FLAGS_load_value_bytes;
  o.prefix = FLAGS_load_prefix;
  o.op_timeout_ms = FLAGS_load_op_timeout_ms;
  o.acquire_timeout_ms = FLAGS_load_acquire_timeout_ms;
  o.max_hold_ms = FLAGS_load_max_hold_ms;
  o.final_pass = FLAGS_load_final_pass;
  return o;
}

void PrintCounts(const std::string& client_id, const LoadCounts& counts) {
  std::printf("zentor_load %s: ok %lld refused %lld unknown %lld grants %lld\n",
              client_id.c_str(), static_cast<long long>(counts.ok),
              static_cast<long long>(counts.refused), static_cast<long long>(counts.unknown),
              static_cast<long long>(counts.grants));
  // The run against the coordination service ends in _exit, which would drop output still buffered
  // by stdio.
  std::fflush(stdout);
}

}  // namespace

// Checks all flags and files before any session is set up, so those mistakes exit with 2. The
// ZooKeeper branch returns normally; the other branch runs one of three jobs, closes its session
// and leaves through _exit.
int main(int argc, char** argv) {
  gflags::SetUsageMessage("zentor_load --load_history=FILE [flags]");
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  // Set after the flags are parsed, so it overrides a value from the command line.
  FLAGS_logtostderr = true;
  google::InitGoogleLogging(argv[0]);
  // Parsing has removed the flags from argv, so anything beyond the program name is a stray
  // argument.
  if (argc > 1) {
    std::cerr << "zentor_load: unexpected argument " << argv[1] << " (it takes only flags)\n";
    return 2;
  }
  const bool bench = !FLAGS_load_bench.empty();
  if (!bench && FLAGS_load_cluster_config.empty() && FLAGS_load_history.empty()) {
    std::cerr << "zentor_load: --load_history is required\n";
    return 2;
  }
  if (FLAGS_load_target != "zentor" && FLAGS_load_target != "zookeeper") {
    std::cerr << "zentor_load: --load_target is zentor or zookeeper\n";
    return 2;
  }
  if (FLAGS_load_keys < 1 || FLAGS_load_locks < 0 || FLAGS_load_value_bytes < 0) {
    std::cerr << "zentor_load: --load_keys must be at least 1, --load_locks and "
                 "--load_value_bytes not negative\n";
    return 2;
  }
  if (FLAGS_load_target == "zookeeper" && !FLAGS_load_cluster_config.empty()) {
    std::cerr << "zentor_load: --load_cluster_config stores into the coordination service, not ZooKeeper\n";
    return 2;
  }
  if (FLAGS_load_ops < 0 || FLAGS_load_duration_ms < 0) {
    std::cerr << "zentor_load: --load_ops and --load_duration_ms must not be negative\n";
    return 2;
  }
  // Refuses two limits for one mix instead of silently ignoring one. Throughput runs are exempt,
  // since they use the duration and not --load_ops.
  if (!bench && FLAGS_load_cluster_config.empty() && FLAGS_load_ops > 0 && FLAGS_load_duration_ms > 0) {
    std::cerr << "zentor_load: --load_duration_ms needs --load_ops=0 (else the mix runs --load_ops operations)\n";
    return 2;
  }
  // Declared ahead of both branches so that it outlives the drivers, which keep a pointer to it.
  std::ofstream history;
  if (!bench && FLAGS_load_cluster_config.empty()) {
    // Truncates an existing file, so each client of a run needs a history file of its own.
    history.open(FLAGS_load_history, std::ios::out | std::ios::trunc);
    if (!history) {
      std::cerr << "zentor_load: cannot write " << FLAGS_load_history << ": " << strerror(errno) << "\n";
      return 2;
    }
  }
  std::shared_ptr<tarvex::configs::ClusterConfigProto> cluster_config;
  if (!FLAGS_load_cluster_config.empty()) {
    cluster_config = ReadClusterConfig(FLAGS_load_cluster_config);
    if (!cluster_config) return 2;
  }
  const LoadOptions o = MixOptions();

  if (FLAGS_load_target == "zookeeper") {
    // Read before the target is constructed, so that the establish line's interval covers the
    // connecting.
    const int64_t establish_ns = LoadDriver::MonotonicNs();
    ZkTarget target(FLAGS_load_zk_hosts, FLAGS_load_session_timeout_secs * 1000);
    if (!target.Connected()) {
      std::cerr << "zentor_load: no ZooKeeper session with " << FLAGS_load_zk_hosts << "\n";
      return 4;
    }
    target.set_sync_reads(FLAGS_load_zk_sync_reads);
    // A throughput run leaves here, before any driver exists, and writes no history.
    if (bench) return RunBench(&target);
    LoadDriver driver(o, &target, &history);
    driver.RecordEstablish(establish_ns, LoadDriver::MonotonicNs(), true);
    LoadCounts counts = driver.Run();
    // Written while the target still exists, so its time lies before the target's destruction.
    driver.RecordClose(LoadDriver::MonotonicNs());
    driver.Flush();
    PrintCounts(o.client_id, counts);
    return 0;
  }

  auto up = std::make_shared<tarvex::thread::Trigger>();
  ClientInterface::Params params = ClientInterface::GetParamsForEndpoint(std::string());
  params.client_name_prefix = "zentor_load_" + o.client_id;
  params.session_setup_timeout_secs = FLAGS_load_session_timeout_secs;
  // The callback shares ownership of the trigger, so it does not depend on this stack frame.
  params.session_established_cb = [up](int64_t) { up->Invoke(); };
  params.session_expiry_cb = &ExitLostSession;
  // A failed set-up ends the process from the callback. The wait below therefore needs no failure
  // path of its own.
  params.session_establishment_error_cb = [] {
    std::cerr << "zentor_load: no session\n";
    _exit(4);
  };
  const int64_t establish_ns = LoadDriver::MonotonicNs();
  ClientInterface::Ptr client = ClientInterface::CreatePtr(std::move(params));
  // Has no time limit here: either the session is established or the error callback exits with 4.
  up->Wait(1);
  ZentorTarget target(client, getpid());
  int rc = 0;
  // Storing a configuration comes first, so --load_bench has no effect when both flags are given.
  if (!FLAGS_load_cluster_config.empty()) {
    rc = StoreClusterConfig(client.get(), cluster_config);
  } else if (bench) {
    rc = RunBench(&target);
  } else {
    LoadDriver driver(o, &target, &history);
    driver.RecordEstablish(establish_ns, LoadDriver::MonotonicNs(), true);
    {
      // Registered after the establish line is written, so a close line from ExitLostSession
      // cannot come before it.
      std::lock_guard<std::mutex> l(g_exit_mu);
      g_driver = &driver;
    }
    LoadCounts counts = driver.Run();
    {
      // The pointer must be cleared before the driver is destroyed at the end of this block, or
      // the expiry callback could use a dead object.
      std::lock_guard<std::mutex> l(g_exit_mu);
      g_driver = nullptr;
    }
    // The time is taken before CloseSession is called, so in the history this client's holds end
    // before the close can free its locks.
    driver.RecordClose(LoadDriver::MonotonicNs());
    // Needed because the process ends in _exit, which skips the destructor of the history stream.
    driver.Flush();
    PrintCounts(o.client_id, counts);
  }
  {
    std::lock_guard<std::mutex> l(g_exit_mu);
    // Must precede CloseSession, or an expiry reported during the close would be taken for a loss
    // and end the process with 3.
    g_closing = true;
  }
  auto closed = std::make_shared<tarvex::thread::Trigger>();
  client->CloseSession(client->SessionId(), [closed] { closed->Invoke(); });
  // A close without an answer gives just a warning; the exit code stays that of the job.
  if (!WaitFor(closed.get(), FLAGS_load_op_timeout_ms)) {
    std::cerr << "zentor_load: the session close got no answer\n";
  }
  // Skip the client's destructor: it would close the session a second time.
  _exit(rc);
}
