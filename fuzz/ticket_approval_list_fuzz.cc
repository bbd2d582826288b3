// The ticket approval list file shipped with the node's software: any bytes
// in the file are read as the feature enabler reads them, and a list taken
// from it holds every required member.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pellix/base/feature_enabler.h"

namespace {

const std::string& Path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ticket_approval_list_fuzz." +
           std::to_string(getpid()) + ".json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  fuzz::QuietStderr quiet;
  tarvex::pellix::TicketApprovalListProto list;
  using Op = tarvex::pellix::FeatureEnabler::UpdateTicketApprovalListOp;
  if (Op::ReadTicketApprovalListFile(Path(), &list) == Op::FileResult::kOk &&
      !list.IsInitialized()) {
    std::abort();
  }
  return 0;
}
