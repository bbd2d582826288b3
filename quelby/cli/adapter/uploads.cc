/*
 * Streams a package file or a ready multipart body to the cluster from a detached thread, while
 * the caller polls a DownloadProgressIndicator. Both uploads build a request whose body is pulled
 * through that reader, start the thread and return at once; the outcome then arrives on a channel.
 * The threads share ownership of the reader and the channels but hold a plain pointer to the
 * HttpClient, which must therefore outlive the request. The QuelbyService methods at the end
 * forward to the free functions.
 */
#include "quelby/cli/adapter/uploads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "glog/glog.h"
#include "pellix/base/pellix.pb.h"
#include "quelby/restApi/v2/urlparams/operations/patch_management/url_builders.h"
#include "util/record/json.h"

namespace quelby::cli::adapter {

namespace {

namespace models = restApi::v2::models;
using server::utils::HttpRequest;
using server::utils::HttpResponse;

// The upload's body: the multipart head, the file and the closing line in
// turn. Owned by the task; closes the file when the task ends.
struct PackageBody {
  std::string head;
  // Stays -1 until a file is opened, so the destructor closes nothing after a failed open.
  int fd = -1;
  std::string closing;
  // How much of head and closing has been handed out, so that Read can resume with a buffer of any
  // size.
  size_t head_off = 0, closing_off = 0;
  bool file_done = false;
  std::string path;

  ~PackageBody() {
    if (fd >= 0) ::close(fd);
  }
  // Serves one section per call, so a short count is normal: with 4 bytes of head left and room
  // for 10, it returns 4 and the next call starts on the file. A count of 0 without an error, for
  // a nonzero n, means the end of the body.
  util::errors::Result<size_t> Read(char* p, size_t n) {
    // Without this, ::read would return 0 for an empty buffer and the file would be taken as
    // finished.
    if (n == 0) return {0, {}};
    if (head_off < head.size()) {
      size_t k = std::min(n, head.size() - head_off);
      std::memcpy(p, head.data() + head_off, k);
      head_off += k;
      return {k, {}};
    }
    while (!file_done) {
      ssize_t r = ::read(fd, p, n);
      if (r > 0) return {static_cast<size_t>(r), {}};
      if (r == 0) {
        // Goes on to the closing line within the same call. Returning the 0 here would look like
        // the end of the body and cut that line off.
        file_done = true;
        break;
      }
      // A signal interrupted the read before any data moved, so it is simply tried again.
      if (errno == EINTR) continue;
      return {0, util::errors::Error::New("read " + path + ": " + std::strerror(errno))};
    }
    size_t k = std::min(n, closing.size() - closing_off);
    std::memcpy(p, closing.data() + closing_off, k);
    closing_off += k;
    return {k, {}};
  }
};

// Feeds a progress reader to the HTTP client as its body source.
auto SourceOf(std::shared_ptr<DownloadProgressIndicator> reader) {
  // The lambda holds a share of the reader, which keeps the body alive as long as the request
  // does. A read error makes it return false with the text in *err, and *got is then left unset.
  return [reader](char* p, size_t n, size_t* got, std::string* err) {
    auto [k, e] = reader->Read(p, n);
    if (e) {
      *err = e.Message();
      return false;
    }
    *got = k;
    return true;
  };
}

// The "message" member of an error reply, matched as JSON keys of a record
// field are (any case); empty when there is none or the body does not decode.
std::string ReplyMessage(const std::string& body) {
  // With exceptions turned off, text such as an HTML page gives a discarded value. A throw here
  // would escape the detached thread and end the process.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return "";
  std::string out;
  for (auto& [k, v] : j.items()) {
    // The length test makes this a match of the whole key: "Message" passes, "messages" does not.
    if (k.size() != 7 || strncasecmp(k.c_str(), "message", 7) != 0) continue;
    // If several keys match, the last string value wins; a value of another type is passed over.
    if (v.is_string()) out = v.get<std::string>();
  }
  return out;
}

}  // namespace

// Copies of the returned reader share one PackageBody and thus one position, so bytes taken
// through one copy are gone for the others.
DownloadProgressIndicator::Reader StreamedFileBody(std::string head, int fd, std::string closing, std::string path) {
  auto body = std::make_shared<PackageBody>();
  body->head = std::move(head);
  body->fd = fd;
  body->closing = std::move(closing);
  body->path = std::move(path);
  return [body](char* p, size_t n) { return body->Read(p, n); };
}

// Failures found before the thread starts are returned directly, and nothing is then put on the
// channel; a caller should wait on it only when no error came back.
std::pair<std::shared_ptr<DownloadProgressIndicator>, MaybeError> SyncUploadPackageToNode(
    const QuelbyService& service, HttpResultChannel result, const std::string& swVersion,
    const std::string& checksum, const std::string& filePath) {
  using server::utils::MakeCommandError;
  std::string url = service.buildUrlWithPellixUri(service.pellixUris->node_sync_upload_package_uri());
  MultipartBody writer;
  writer.AddFileHead("uploadFile", filePath);
  // Created before the file is opened, so that the early returns below close the descriptor
  // through its destructor.
  auto body = std::make_shared<PackageBody>();
  body->head = writer.Written();
  body->closing = writer.Closing();
  body->path = filePath;
  body->fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (body->fd < 0)
    return {nullptr, MakeCommandError("Error:open " + filePath + ": " + std::strerror(errno) + " while opening file",
                                      ErrorCode::kAppError)};
  struct stat st;
  if (::fstat(body->fd, &st) != 0)
    return {nullptr, MakeCommandError("Error:stat " + filePath + ": " + std::strerror(errno) + " while stating file",
                                      ErrorCode::kAppError)};
  // A directory can also be opened for reading, but only a regular file has a size that can be
  // counted on for the length below.
  if (!S_ISREG(st.st_mode))
    return {nullptr, MakeCommandError("Error:read " + filePath + ": not a regular file while stating file",
                                      ErrorCode::kAppError)};
  if (!result)
    return {nullptr, MakeCommandError("Error:no result channel while constructing request", ErrorCode::kAppError)};
  // Sent as the Content-Length, so it must cover all three sections: a head of 200 bytes, a file
  // of 1000 and a closing line of 70 make 1270.
  int64_t total = static_cast<int64_t>(body->head.size()) + static_cast<int64_t>(st.st_size) +
                  static_cast<int64_t>(body->closing.size());
  auto reader = std::make_shared<DownloadProgressIndicator>(
      [body](char* p, size_t n) { return body->Read(p, n); }, total, 0);

  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", writer.ContentType()}, {"Swversion", swVersion}, {"Checksum", checksum}};
  req.body_source = SourceOf(reader);
  req.body_length = total;
  server::utils::HttpClient* client = service.Client;
  if (!client) return {nullptr, MakeCommandError("Error:no HTTP client while constructing request", ErrorCode::kAppError)};
  std::thread([client, req = std::move(req), result, body]() mutable {
    HttpResult out;
    HttpResponse resp;
    std::string err;
    // A refusal such as a 400 is still a reply and goes into Resp; Err is for a request that
    // failed to complete.
    if (client->Do(req, &resp, &err))
      out.Resp = std::move(resp);
    else
      out.Err = std::move(err);
    req.body_source = nullptr;  // the body and its file go with the task
    result->Send(std::move(out));
  }).detach();
  return {reader, std::nullopt};
}

// Has no direct error return: even a missing client or reader is reported on the error channel, so
// callers have one place to look.
std::pair<PatchesDetailsChannel, CommandErrorChannel> ImportPatches(
    const QuelbyService& service, std::shared_ptr<DownloadProgressIndicator> reader, const MultipartBody& writer) {
  auto details = server::utils::MakeChannel<models::PatchesDetails>();
  auto errors = server::utils::MakeChannel<CommandError>();
  // The builder's text already starts with "/v2/", so it is joined to the server root and not to
  // the v2 base.
  std::string url = service.QuelbyUrl + restApi::v2::urlparams::operations::patch_management::ImportPatchesURL().String();
  server::utils::HttpClient* client = service.Client;
  // Copied now because writer is a reference that may be gone by the time the thread runs.
  std::string content_type = writer.ContentType();
  std::thread([client, url, reader, content_type, details, errors] {
    using server::utils::MakeCommandError;
    if (!client || !reader) {
      errors->Send(MakeCommandError(!client ? "no HTTP client" : "no request body", ErrorCode::kAppError));
      return;
    }
    HttpRequest req;
    req.method = "PUT";
    req.url = url;
    req.headers = {{"Content-Type", content_type}, {"Accept", "application/json"}};
    req.body_source = SourceOf(reader);  // no length: sent in chunks
    HttpResponse resp;
    std::string err;
    if (!client->Do(req, &resp, &err)) {
      // The transport error goes to the log alone; the caller gets an empty message and no status.
      glog::V(2).Infof("Patch import failed: %s", err);
      errors->Send(MakeCommandError("", ErrorCode::kAppError));
      return;
    }
    // Tested before the status, so a body that broke off midway is not decoded even if it came
    // with a 200.
    if (!resp.read_error.empty()) {
      errors->Send(MakeCommandError("", ErrorCode::kAppError));
      return;
    }
    // Any other status is a failure, including a 204, which has no list to decode.
    if (resp.status_code != 200 && resp.status_code != 202) {
      errors->Send(MakeCommandError(ReplyMessage(resp.body), ErrorCode::kAppError, resp.status_code));
      return;
    }
    models::PatchesDetails out;
    std::string derr;
    if (!record::FromJson(resp.body, &out, &derr)) {
      glog::V(2).Infof("Unmarshaling error for the PUT request to the URL %s: %s", url, derr);
      errors->Send(MakeCommandError("", ErrorCode::kAppError));
      return;
    }
    details->Send(std::move(out));
  }).detach();
  return {details, errors};
}

std::pair<std::shared_ptr<DownloadProgressIndicator>, MaybeError> QuelbyService::SyncUploadPackageToNode(
    HttpResultChannel result, const std::string& swVersion, const std::string& checksum,
    const std::string& filePath) {
  // The namespace is needed: inside the method the plain name would find the member itself, not
  // the free function.
  return adapter::SyncUploadPackageToNode(*this, std::move(result), swVersion, checksum, filePath);
}

std::pair<PatchesDetailsChannel, CommandErrorChannel> QuelbyService::ImportPatches(
    std::shared_ptr<DownloadProgressIndicator> reader, const MultipartBody& writer) {
  return adapter::ImportPatches(*this, std::move(reader), writer);
}

}  // namespace quelby::cli::adapter
