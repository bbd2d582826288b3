// Ranged reads of a large page blob from azurite: GetBlobRangeOp (each read
// signed with the account key) against curl reading the same ranges of the
// same blob anonymously (the container allows public reads), both over
// HTTPS on loopback with one connection. Prints both throughputs and exits
// 1 when the op reaches less than --goal of curl's.

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/event_driver.h"
#include "ostrel/vault/util/azure_request_signer.h"
#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/create_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_range_op.h"
#include "pellix/cloud/connectors/azure/ops/write_page_range_op.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "testing/azurite/azurite_peer.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/cloud_rest/cloud_rest_fake.h"
#include "util/misc/base64_utils.h"
#include "util/net/curl/curl_new_http_client.h"

// Main runs one straight sequence: it starts the two local servers, builds an operation context,
// makes a public container and a page blob filled with random data, then times two reading passes
// over the same ranges. The operations go through Run, which blocks the main thread until the
// operation has ended on the runner, so they follow one another without overlap. The curl pass
// runs in a child process driven by a generated config file. Exit code 2 marks a setup, read or
// curl failure, which keeps it apart from 1 for a missed goal.
DEFINE_int32(blob_mib, 1024, "Size of the page blob in MiB.");
// Divides the blob size, so it must be above zero. A blob size that is not a multiple leaves a
// tail that is neither written nor read.
DEFINE_int32(range_mib, 4, "Size of each ranged read in MiB.");
DEFINE_int32(rounds, 1, "Times every range is read by each reader.");
DEFINE_double(goal, 0.8, "Least throughput of the op as a share of curl's.");

namespace tarvex::pellix::cloud::azure {
namespace {

using Params = AzureConnectorInterface;
constexpr char kAccount[] = "benchacct";
constexpr char kContainer[] = "pub";
constexpr char kBlob[] = "big.vhd";

// The count is cast to int for the random generator, so n has to fit in an int.
std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

// Starts 'op' on its runner and waits for its end; its error.
int Run(const std::shared_ptr<misc::BaseOp>& op, const std::shared_ptr<thread::ClosureRunner>& runner) {
  std::promise<void> done;
  // The lambdas capture this frame by reference, which holds because the wait below keeps the
  // frame alive until the completion callback has fired.
  runner->Add([&] { op->Start([&] { done.set_value(); }); });
  // Call this from a thread outside the runner: a runner thread blocked here could be the one the
  // operation needs in order to finish.
  done.get_future().wait();
  return op->error();
}

int Main() {
  std::string why;
  auto fake = testing::CloudRestFake::Start(&why);
  if (!fake) {
    std::cerr << why << "\n";
    return 2;
  }
  // The server and the signers below get this same key. A differing key would make the signatures
  // fail.
  std::string key;
  googleapis::strings::Base64Escape(RandomBytes(64), &key);
  auto azurite = testing::AzuritePeer::Start(kAccount, key, fake->cert_file(), fake->key_file(), &why);
  if (!azurite) {
    std::cerr << why << "\n";
    return 2;
  }
  FLAGS_pellix_azure_blob_endpoint = azurite->host();
  FLAGS_pellix_azure_trusted_ca_file = fake->ca_file();

  auto driver = std::make_shared<thread::EventDriver>(2, "blob_bench");
  auto runner = thread::EventDriver::EncapsulateComponent(driver, driver->CreateComponent(1, false, "ops"), true);
  auto op_context = std::make_shared<misc::BaseOp::Context>();
  op_context->closure_runner = runner;
  op_context->mem_tracer_component = "blob_bench";
  // Microseconds of wall-clock time for the operations. The measurements below use the steady
  // clock instead, which clock adjustments do not move.
  op_context->clock = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Ids start at 1 and are drawn when 'alive' is true; otherwise *id keeps its value.
  op_context->op_id_func = [](bool alive, int64_t* id) {
    static std::atomic<int64_t> next{1};
    if (alive) *id = next++;
  };
  AzureCredentials creds;
  creds.set_subscription_id("sub");
  creds.set_subscription_type(kAzureCommercial);
  auto ctx = std::make_shared<AzureConnectorContext>(ManagementEndpoint(kAzureCommercial, "", ""), -1, 0, runner,
                                                     std::make_shared<const AzureCredentials>(creds), "", 0, "", "");
  // Builds a fresh parameter record for each operation over the same two contexts, so that the
  // reads share one HTTP client.
  const auto base = [&] {
    Params::BaseParams b;
    b.context = op_context;
    b.connector_context = ctx;
    b.progress_reporter = [](const std::string&) {};
    return b;
  };

  // A container that allows anonymous reads of its blobs.
  {
    auto rpc = ctx->http_client()->CreateCurlHttpRpc();
    rpc->set_type(util::net::kPut);
    rpc->request()->set_url("https://" + azurite->host() + "/" + kAccount + "/" + kContainer + "?restype=container");
    // A PUT without a body still has to state its length.
    rpc->request()->SetHeaderField("Content-Length", "0");
    // Opens the blobs of this container to unsigned reads, which the curl pass depends on.
    rpc->request()->SetHeaderField("x-ms-blob-public-access", "blob");
    // Signing comes last because a Shared Key signature covers the x-ms- headers; one added
    // afterwards would invalidate it.
    ostrel::vault::util::AzureRequestSigner({kAccount, key, "", ""}).SignRequest(rpc.get(), {});
    std::promise<void> done;
    rpc->SendRequest([&] { done.set_value(); }, 60000);
    done.get_future().wait();
    if (rpc->response()->http_status() != 201) {
      std::cerr << "container not made: " << rpc->response()->ToString() << "\n";
      return 2;
    }
  }
  // Widened before the shift: 2048 MiB shifted by 20 is 2^31, one more than an int32 can hold.
  const int64_t range = int64_t{FLAGS_range_mib} << 20;
  const int64_t size = int64_t{FLAGS_blob_mib} << 20;
  // Whole ranges only: 1024 MiB in reads of 4 MiB gives 256.
  const int64_t ranges = size / range;
  Params::CreateBlobParams c;
  c.base_params = base();
  c.storage_params.storage_account_name = kAccount;
  c.storage_params.storage_container_name = kContainer;
  c.storage_params.storage_access_key = key;
  c.blob_name = kBlob;
  c.blob_size = size;
  if (Run(std::make_shared<CreateBlobOp>(std::move(c)), runner) != 0) return 2;
  // One random chunk fills every range, so the blob holds written pages throughout the part that
  // is read.
  const std::string chunk = RandomBytes(range);
  for (int64_t i = 0; i < ranges; ++i) {
    Params::WritePageRangeParams w;
    w.base_params = base();
    w.storage_params.storage_account_name = kAccount;
    w.storage_params.storage_container_name = kContainer;
    w.storage_params.storage_access_key = key;
    w.dest_blob_name = kBlob;
    w.dest_offset = i * range;
    w.length = range;
    w.data = ZeroCopyBuffer::FromString(chunk);
    if (Run(std::make_shared<WritePageRangeOp>(std::move(w)), runner) != 0) return 2;
  }
  std::cout << "blob of " << FLAGS_blob_mib << " MiB written; reading " << ranges << " ranges of "
            << FLAGS_range_mib << " MiB, " << FLAGS_rounds << " round(s)\n";

  const auto seconds_since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  // Counted from the ranges and not from the blob size, so a dropped tail does not inflate the
  // result: 10 MiB in ranges of 4 gives 2 ranges and 8 MiB a round.
  const double total_mib = static_cast<double>(ranges) * FLAGS_range_mib * FLAGS_rounds;

  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < FLAGS_rounds; ++round) {
    for (int64_t i = 0; i < ranges; ++i) {
      // Building the parameters and hopping to the runner fall inside the timed section, so they
      // count against the operation.
      Params::GetBlobRangeParams r;
      r.base_params = base();
      r.storage_params.storage_account_name = kAccount;
      r.storage_params.storage_container_name = kContainer;
      r.storage_params.storage_access_key = key;
      r.blob_name = kBlob;
      r.offset = i * range;
      r.length = range;
      auto op = std::make_shared<GetBlobRangeOp>(std::move(r));
      // A short read counts as a failure, since it would overstate the throughput. The content
      // itself is not compared.
      if (Run(op, runner) != 0 || op->result()->content_length != range) {
        std::cerr << "read " << i << " failed: " << op->error_detail() << "\n";
        return 2;
      }
    }
  }
  // Taken before the curl config is written, so that preparation is charged to neither reader.
  const double op_mib_s = total_mib / seconds_since(start);

  // curl: one invocation, the ranges one after another on one connection.
  testing::ScopedTempDir dir("blob_bench");
  const std::string config = dir.Path("curl.cfg");
  {
    // The enclosing block closes and flushes the file before curl is started on it.
    std::ofstream out(config);
    const std::string url = "https://" + azurite->host() + "/" + kAccount + "/" + kContainer + "/" + kBlob;
    bool first = true;
    for (int round = 0; round < FLAGS_rounds; ++round) {
      for (int64_t i = 0; i < ranges; ++i) {
        // "next" starts a new transfer with its own options, which is why each block repeats the
        // URL and the rest.
        if (!first) out << "next\n";
        first = false;
        // Range ends are inclusive, hence the minus one: the first 4 MiB range is 0-4194303.
        // "fail" makes an HTTP error a failed transfer instead of a body written to the output.
        out << "url = \"" << url << "\"\nrange = \"" << i * range << "-" << (i + 1) * range - 1
            << "\"\noutput = \"/dev/null\"\ncacert = \"" << fake->ca_file() << "\"\nsilent\nfail\n";
      }
    }
  }
  // Process start and the TLS handshake are part of curl's time.
  start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-K", config.c_str(), static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the exit handlers and buffered output inherited from
    // the parent, and 127 then shows up in the check below.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double curl_seconds = seconds_since(start);
  // Covers both death by a signal and a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "curl failed: status " << status << "\n";
    return 2;
  }
  const double curl_mib_s = total_mib / curl_seconds;
  // 450 MiB/s against 500 gives 0.90 and passes the default goal; 350 against 500 gives 0.70 and
  // exits 1.
  const double ratio = op_mib_s / curl_mib_s;
  printf("GetBlobRangeOp: %.1f MiB/s\ncurl:           %.1f MiB/s\nratio:          %.2f (goal %.2f)\n", op_mib_s,
         curl_mib_s, ratio, FLAGS_goal);
  driver->Shutdown();
  return ratio >= FLAGS_goal ? 0 : 1;
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure

int main(int argc, char** argv) {
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  google::InitGoogleLogging(argv[0]);
  // Hides INFO lines. Being set after flag parsing, it overrides a level given on the command
  // line.
  FLAGS_minloglevel = 1;
  return tarvex::pellix::cloud::azure::Main();
}
