// Software packages sent to the node: by URL (the node fetches it) or from a
// local file streamed to the node agent, with a progress line while it goes
// and a watch of the node's package list while the node validates it. Also
// the settings of the node commands.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pellix/server/common/packages.rec.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_executors.h"
#include "quelby/server/utils/errors.h"
#include "util/goflag/flag_table.h"
#include "util/record/text.h"
#include "util/utils/version_util.h"

namespace quelby::cli::commands {

namespace {

namespace agent = ::pellix::server::common;
using context::ExecutionContext;
using namespace output;

constexpr char kCleanupScriptFlag[] = "node_cleanup_script";
constexpr char kCleanupScript[] = "/home/tarvex/software/sprall/bin/rescue/clean_node.sh";
constexpr char kProgressWaitFlag[] = "node_upload_progress_wait_ms";
constexpr char kPollIntervalFlag[] = "node_upload_poll_interval_ms";
constexpr char kValidationLimitFlag[] = "node_upload_validation_limit_secs";

int64_t IntSetting(const char* name, int64_t def) {
  if (const int64_t* v = goflag::VarOf<int64_t>(name)) return *v;
  return def;
}

void Write(ExecutionContext* ec, const std::string& text) {
  if (ec->Ctx->CmdLine) {
    // The screen takes lines: a final line break would add an empty one.
    utils::HandlePaginatedPrinting(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text, ec->Ctx->CmdLine);
    return;
  }
  utils::HandleSimplePrintingOnConsole(text);
}

// The last element of the URL's path.
std::string LastPathElement(std::string url) {
  url = url.substr(0, url.find_first_of("?#"));
  size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Whether the list holds the version as a package that is not a cloud one.
bool HoldsUsablePackage(const agent::NodeListPackagesResp& list, const std::string& version) {
  for (size_t i = 0; i < list.PackageNames.size(); ++i) {
    const bool cloud = i < list.IsPlimbPackage.size() && list.IsPlimbPackage[i];
    if (list.PackageNames[i] == version && !cloud) return true;
  }
  return false;
}

std::string ProgressLine(const util::utils::DownloadProgressIndicator& reader) {
  return record::GoSprintf("Transferred %10d/%10d bytes (%4.2f%% done)",
                           {static_cast<long long>(reader.TotalDownloadedBytes.load()),
                            static_cast<long long>(reader.TotalBytesToDownload), reader.PercentageCompleted.load()});
}

// Waits that long, or less once the user cancels the command.
void Pause(ExecutionContext* ec, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + wait;
  for (Clock::time_point now = Clock::now(); now < end && !ec->Cancelled(); now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
}

void doLocalFilePathUpload(ExecutionContext* ec, const std::string& version, const std::string& md5,
                           const std::string& path) {
  auto result = server::utils::MakeChannel<server::utils::HttpResult>();
  auto [reader, err] = Service(ec)->SyncUploadPackageToNode(result, version, md5, path);
  if (Failed(ec, err)) return;
  Write(ec, "Transferring package...\n");
  Pause(ec, UploadProgressWait());

  // The task owns the body; here the counters are only read. Once the
  // command is cancelled the task's exchange ends at once: its outcome is
  // awaited, so the transfer is over before the prompt comes back.
  bool sent = false;
  std::optional<server::utils::HttpResult> outcome;
  while (!(outcome = result->ReceiveFor(std::chrono::milliseconds(20)))) {
    if (sent || ec->Cancelled()) {
      Pause(ec, UploadProgressWait());
      continue;
    }
    const std::string shown = ProgressLine(*reader);
    utils::PrintProgressLine(ec->Ctx->CmdLine, shown);
    Pause(ec, UploadProgressWait());
    if (ec->Cancelled()) continue;
    if (reader->PercentageCompleted.load() >= 100) {
      // The finished line is the last one shown: the shell keeps it as
      // output; elsewhere it is added when the last one shown was short of it.
      const std::string finished = ProgressLine(*reader);
      if (ec->Ctx->CmdLine) {
        Write(ec, finished + "\n");
      } else {
        if (finished != shown) utils::PrintProgressLine(nullptr, finished);
        if (::isatty(1)) utils::HandleSimplePrintingOnConsole("\n");  // ends the line drawn in place
      }
      Write(ec, "Validating package. This may take a few minutes...\n");
      sent = true;
    }
  }
  if (ec->Cancelled()) {
    // Ends the line drawn in place.
    if (!ec->Ctx->CmdLine && !sent && ::isatty(1)) utils::HandleSimplePrintingOnConsole("\n");
    Error(ec, context::kCancelledMessage);
    return;
  }
  const std::string* transport = outcome->Err ? &*outcome->Err : nullptr;
  auto [body, rerr] = server::utils::HandleResponse(outcome->Resp ? &*outcome->Resp : nullptr, transport);
  // A failure after the whole package went (a reply that times out while
  // the node validates) is no verdict: the package list tells.
  if (rerr && !sent && reader->PercentageCompleted.load() < 100) {
    Error(ec, rerr->Message);
    return;
  }

  const auto limit = std::chrono::steady_clock::now() + UploadValidationLimit();
  agent::NodeListPackagesResp list;
  while (true) {
    if (ec->Cancelled()) {
      Error(ec, context::kCancelledMessage);
      return;
    }
    auto [packages, perr] = Service(ec)->ListPackagesOnNode();
    if (Failed(ec, perr)) return;
    list = ValueOf(packages);
    if (!list.UploadStatus) break;
    if (std::chrono::steady_clock::now() >= limit) {
      Error(ec, "The node is still validating the package; see 'node list-packages'.");
      return;
    }
    Pause(ec, UploadPollInterval());
  }
  if (!HoldsUsablePackage(list, version)) {
    Error(ec, "Validation failed.");
    return;
  }
  Success(ec, "Successfully uploaded the software version: " + version + "\n");
}

}  // namespace

void RegisterNodeCommandFlags() {
  static constexpr goflag::FlagDef kFlags[] = {
      {kCleanupScriptFlag, goflag::FlagType::kString, kCleanupScript,
       "The node's clean-up script that node reset-to-factory runs."},
      {kProgressWaitFlag, goflag::FlagType::kInt64, "1000",
       "Milliseconds between the progress lines of a node package upload."},
      {kPollIntervalFlag, goflag::FlagType::kInt64, "10000",
       "Milliseconds between looks at the node's package list while it validates an uploaded package."},
      {kValidationLimitFlag, goflag::FlagType::kInt64, "7200",
       "Longest wait in seconds for the node to validate an uploaded package."},
  };
  if (goflag::CommandLine().Lookup(kCleanupScriptFlag)) return;
  goflag::RegisterFlagTable(kFlags);
}

std::string NodeCleanupScriptPath() {
  if (const std::string* p = goflag::VarOf<std::string>(kCleanupScriptFlag)) return *p;
  return kCleanupScript;
}

std::chrono::milliseconds UploadProgressWait() { return std::chrono::milliseconds(IntSetting(kProgressWaitFlag, 1000)); }
std::chrono::milliseconds UploadPollInterval() {
  return std::chrono::milliseconds(IntSetting(kPollIntervalFlag, 10000));
}
std::chrono::seconds UploadValidationLimit() { return std::chrono::seconds(IntSetting(kValidationLimitFlag, 7200)); }

void UploadPackageToNode(ExecutionContext* ec) {
  std::string version = ec->GetString("software-version");
  const std::string url = ec->GetString("software-pkg-url");
  const std::string path = ec->GetString("software-pkg-file-path");
  const std::string md5 = ec->GetString("software-pkg-md5");
  const bool cancel = ec->GetBool("cancel");
  if (!path.empty()) {
    if (version.empty()) {
      size_t slash = path.rfind('/');
      auto [v, err] = util::utils::GetSwPackageVersion(slash == std::string::npos ? path : path.substr(slash + 1));
      if (err) {
        Error(ec, err.Message());
        return;
      }
      version = v;
    }
    doLocalFilePathUpload(ec, version, md5, path);
    return;
  }
  if (!url.empty() && version.empty()) {
    auto [v, err] = util::utils::GetSwPackageVersion(LastPathElement(url));
    if (err) {
      Error(ec, err.Message());
      return;
    }
    version = v;
  }
  agent::UploadPackageReq req;
  req.SwVersion = version;
  req.Url = url;
  req.Md5Sum = md5;
  req.Cancel = cancel;
  auto [ok, err] = Service(ec)->UploadPackageToNode(&req);
  if (Failed(ec, err)) return;
  if (cancel) {
    Success(ec, "Request to abort the ongoing package upload is accepted.");
    return;
  }
  Success(ec, record::GoSprintf("Request to upload the software version: %s from %s is accepted.\nIt may take a few "
                                "minutes to complete. Please use 'node list-packages' command to check the upload "
                                "status.",
                                {version, url}));
}

}  // namespace quelby::cli::commands
