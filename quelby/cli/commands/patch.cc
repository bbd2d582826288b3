// Patches and hotfixes: listings of the available and applied patches, apply
// and revert, their history and the progress of the current operation, and
// the import of a patch file, streamed from disk with a progress line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "quelby/cli/adapter/uploads.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/patch_executors.h"
#include "quelby/cli/commands/records/patch.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/terminal/command_line.h"
#include "quelby/restApi/v2/urlparams/operations/patch_management/url_builders.h"
#include "util/record/text.h"
#include "util/utils/aes_util.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "patch";

namespace v2 = ::quelby::restApi::v2::models;
namespace pm = ::quelby::restApi::v2::urlparams::operations::patch_management;
using context::ExecutionContext;
using namespace output;

constexpr int kLabelWidth = 16;

// Text as it comes, on the shell's screen or standard output.
void Write(ExecutionContext* ec, const std::string& text) {
  if (ec->Ctx->CmdLine) {
    // The screen takes lines: a final line break would add an empty one.
    utils::HandlePaginatedPrinting(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text, ec->Ctx->CmdLine);
    return;
  }
  utils::HandleSimplePrintingOnConsole(text);
}

template <class Builder>
Builder ListQuery(ExecutionContext* ec) {
  Builder b;
  context::FillRecord(ec, &b);
  return b;
}

template <class Result, class Listing>
void ShowListing(ExecutionContext* ec, const Listing& patches, const Template<Result>& templateText) {
  Result r;
  r.Details = ec->GetBool("details");
  r.LabelWidth = kLabelWidth;
  r.Width = terminal::GetWidth(ec->Ctx->CmdLine);
  r.Patches = patches;
  output::Show(ec, kKey, r, templateText);
}

void ShowLevels(ExecutionContext* ec, const char* operation, const v2::ServicePatchLevels& levels) {
  PatchLevelsResult r;
  r.Operation = operation;
  r.PatchLevels = levels;
  output::Show(ec, kKey, r, KPatchLevelsTemplate);
}

int64_t NowMsecs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void ListPatches(ExecutionContext* ec) {
  if (ec->GetBool("applied")) {
    auto [patches, err] = Service(ec)->ListAppliedPatches(ListQuery<pm::GetAppliedPatchesURL>(ec));
    if (Failed(ec, err)) return;
    ShowListing<AppliedPatchesResult>(ec, ValueOf(patches), KAppliedPatchesTemplate);
    return;
  }
  auto [patches, err] = Service(ec)->ListAvailablePatches(ListQuery<pm::GetAvailablePatchesURL>(ec));
  if (Failed(ec, err)) return;
  ShowListing<AvailablePatchesResult>(ec, ValueOf(patches), KAvailablePatchesTemplate);
}

void ApplyPatches(ExecutionContext* ec) {
  v2::ApplyPatchesRequest req;
  context::FillRecord(ec, &req);
  auto [levels, err] = Service(ec)->ApplyPatches(req);
  if (Failed(ec, err)) return;
  ShowLevels(ec, "APPLY", ValueOf(levels));
}

void RevertPatches(ExecutionContext* ec) {
  v2::RevertPatchesRequest req;
  context::FillRecord(ec, &req);
  auto [levels, err] = Service(ec)->RevertPatches(req);
  if (Failed(ec, err)) return;
  ShowLevels(ec, "REVERT", ValueOf(levels));
}

void GetPatchesHistory(ExecutionContext* ec) {
  pm::GetPatchesHistoryURL b;
  context::FillRecord(ec, &b);
  auto [ops, err] = Service(ec)->GetPatchesHistory(b);
  if (Failed(ec, err)) return;
  PatchHistoryResult r;
  r.ApplyOperation = "Apply";
  r.PatchOperations = ValueOf(ops);
  output::Show(ec, kKey, r, KPatchesHistoryTemplate);
}

void GetPatchOperationStatus(ExecutionContext* ec) {
  pm::GetPatchOperationStatusURL b;
  context::FillRecord(ec, &b);
  auto [status, err] = Service(ec)->GetPatchOperationStatus(b);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, ValueOf(status), KPatchOperationStatusTemplate);
}

bool CheckAndPrintProgressLine(ExecutionContext* ec, const util::utils::DownloadProgressIndicator& reader) {
  int64_t shown = reader.TotalDownloadedBytes.load();
  const int64_t total = reader.TotalBytesToDownload;
  const double percent = reader.PercentageCompleted.load();
  // The form's head and tail are read too, so more than the file's size
  // means the file is through.
  const bool complete = shown > total || percent >= 100;
  if (complete) shown = total;
  const std::string line = record::GoSprintf("Uploaded % 7.2f%% of %d bytes: %d",
                                             {percent, static_cast<long long>(total), static_cast<long long>(shown)});
  constexpr char kDone[] = "Successfully uploaded the patch.\nValidating the patch.\nIt will take a few minutes.\n";
  if (terminal::CommandLine* cl = ec->Ctx->CmdLine) {
    // In place below the prompt; the last line stays as output.
    if (complete)
      Write(ec, line + "\n" + kDone);
    else
      cl->PrintLineBelowPrompt(line);
  } else {
    // In place on a terminal; the lines run on elsewhere.
    utils::HandleSimplePrintingOnConsole("\r" + line);
    if (complete) Write(ec, std::string("\n") + kDone);
  }
  return complete;
}

void ImportPatches(ExecutionContext* ec) {
  const std::string path = ec->GetString("file-path");
  if (path.empty()) {
    Error(ec, "File path is empty");
    return;
  }
  if (!util::utils::RegularFileExists(path)) {
    Error(ec, record::GoSprintf("File not found: %s", {path}));
    return;
  }
  const std::string base = BaseName(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error(ec, record::GoSprintf("Error opening file %s: %v", {base, "open " + path + ": " + std::strerror(errno)}));
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    Error(ec, record::GoSprintf("Error getting info on %s: %v", {base, "stat " + path + ": " + why}));
    return;
  }
  auto [md5, merr] = util::utils::GetMd5HashForFile(path, [ec] { return ec->Cancelled(); });
  if (merr) {
    ::close(fd);
    Error(ec, ec->Cancelled() ? context::kCancelledMessage
                              : record::GoSprintf("Error getting md5sum on %s: %v", {base, merr.Message()}));
    return;
  }
  server::utils::MultipartBody form;
  form.AddField("fileName", base);
  form.AddField("checksum", md5);
  form.AddFileHead("patch", path);
  // The file itself is read from disk as the request goes; only the head
  // and the closing line are in memory. The total is the file's size alone.
  auto reader = std::make_shared<util::utils::DownloadProgressIndicator>(
      adapter::StreamedFileBody(form.Written(), fd, form.Closing(), path), static_cast<int64_t>(st.st_size),
      NowMsecs());
  auto [results, errors] = Service(ec)->ImportPatches(reader, form);

  Write(ec, "Uploading the patch");
  bool complete = false;
  v2::PatchesDetails found;
  while (true) {
    // The wait of each round is the look at the result.
    if (auto r = results->ReceiveFor(std::chrono::milliseconds(1))) {
      found = std::move(*r);
      // An answer comes after the whole body: the last line shows it.
      if (!complete) CheckAndPrintProgressLine(ec, *reader);
      break;
    }
    if (auto e = errors->TryReceive()) {
      // Once cancelled, the task's exchange ends at once: its failure is the
      // cancel, and the transfer is over before the prompt comes back.
      if (!ec->Cancelled()) {
        Error(ec, e->Message);
        return;
      }
      if (!ec->Ctx->CmdLine) utils::HandleSimplePrintingOnConsole("\n");  // ends the line drawn in place
      Error(ec, context::kCancelledMessage);
      return;
    }
    if (!complete && !ec->Cancelled()) complete = CheckAndPrintProgressLine(ec, *reader);
  }
  PatchDetailsResult r;
  r.PatchDetails = std::move(found);
  output::Show(ec, kKey, r, KPatchDetailsTemplate);
}

}  // namespace quelby::cli::commands
