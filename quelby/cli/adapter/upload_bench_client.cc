// One package upload through SyncUploadPackageToNode, for the upload
// benchmark (upload_benchmark.py): sends the file to the service at -base
// and exits 0 once the answer is a success. Not a test.
#include <cstdio>
#include <fstream>
#include <string>

#include "quelby/cli/adapter/uploads.h"
#include "util/goflag/goflag.h"

namespace {

std::string* flag_base = goflag::String("base", "", "Server root, https://host:port.");
std::string* flag_file = goflag::String("file", "", "Package file to upload.");
bool* flag_print_peak = goflag::Bool("print_peak", false, "Print the peak resident set (VmHWM) at the end.");

}  // namespace

int main(int argc, char** argv) {
  goflag::Parse(argc, argv);
  using namespace quelby::cli::adapter;
  quelby::server::utils::HttpClientOptions opts;
  opts.skip_verify_cert = false;  // the stand-in's certificate comes from SSL_CERT_FILE
  HttpClient client(opts);
  QuelbyService service(*flag_base + "/quelbyservices/api/v1", *flag_base + "/v2", &client);
  auto result = std::make_shared<OneValueChannel<HttpResult>>();
  auto [reader, err] = service.SyncUploadPackageToNode(result, "7.1.2", "0123456789abcdef", *flag_file);
  if (err) {
    std::fprintf(stderr, "upload: %s\n", err->Message.c_str());
    return 1;
  }
  HttpResult outcome = result->Receive();
  if (!outcome.Resp || outcome.Resp->status_code != 200) {
    std::fprintf(stderr, "upload: %s\n", outcome.Resp ? "refused" : outcome.Err.value_or("no reply").c_str());
    return 1;
  }
  if (reader->TotalDownloadedBytes != reader->TotalBytesToDownload) {
    std::fprintf(stderr, "upload: body not read whole\n");
    return 1;
  }
  if (*flag_print_peak) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
  }
  return 0;
}
