/*
 * Fetches the process's own trace page over loopback HTTP, writes it to a file and then runs a
 * crash callback. The crash is tied to a shared object held by the completion callback, so the
 * early returns on a failed fetch need no crash call of their own.
 */
#include "open_util/misc/trace_dump.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <unistd.h>

#include <utility>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/string_util.h"
#include "open_util/misc/program.h"
#include "open_util/net/http_client.h"
#include "open_util/w3/http_uri.h"

namespace tarvex::misc {

std::string TraceDumpPath(const std::string& log_dir) {
  return StringPrintf("%s/%s.mem_traces.%d.html", log_dir.c_str(), Program::ProgramName().c_str(), getpid());
}

void SaveTracesThenCrash(std::shared_ptr<thread::EventDriver> ed, uint16_t port, const std::string& log_dir,
                         std::function<void()> crash, int32_t timeout_ms) {
  CHECK(ed);
  // The crash runs when the last holder, the exchange's completion, lets go.
  auto crash_runner = std::make_shared<FastScopedRunner<>>(std::move(crash));
  auto client = std::make_shared<net::HttpClient>(ed, net::Ip6Address("127.0.0.1"), port, net::HttpClient::Params{});
  net::HttpRpc::Ptr rpc = client->CreateHttpRpc();
  w3::HttpUri uri;
  uri.set_path("/tracez");
  // Set through the query map rather than written into the URL by hand, since a raw plus in a
  // query is commonly read as a space.
  uri.mutable_query_params()->emplace("component", "+all");
  uri.mutable_query_params()->emplace("bucket", "0");
  rpc->request()->uri = uri.ToString();
  const std::string path = TraceDumpPath(log_dir);
  // The lambda keeps the client and the exchange alive after this function returns. Its copy of
  // crash_runner is the one that counts, as the local one goes at return.
  rpc->SendRequest(
      [client, rpc, crash_runner, path] {
        if (rpc->rpc_status() != net::HttpRpc::kResponseParsed) {
          LOG(ERROR) << "Unable to fetch traces. Got http rpc status " << rpc->rpc_status();
          return;
        }
        const int32_t code = rpc->response()->status_code;
        if (code != net::HttpRpc::Response::kOK) {
          // The text may be null, and streaming a null character pointer is undefined, hence the
          // empty fallback.
          const char* text = net::HttpRpc::StatusCodeToString(code);
          LOG(ERROR) << "Unable to fetch traces. Got http status code " << (text ? text : "");
          return;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        PCHECK(fd >= 0);
        const ZeroCopyBuffer::PtrConst& zcbuf = rpc->response()->body;
        CHECK(zcbuf);
        PCHECK(zcbuf->WriteToDescriptor(fd).first);
        // Closed before the lambda lets go of crash_runner, so the dump is complete when the crash
        // runs.
        close(fd);
      },
      timeout_ms);
}

}  // namespace tarvex::misc
