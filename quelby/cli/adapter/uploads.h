// The two client operations that stream a file to the cluster from a
// background task while the command polls a progress reader: the package
// upload to the node agent and the patch import to the management service.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/utils/call.h"
#include "quelby/server/utils/channel.h"
#include "util/utils/file_util.h"

namespace quelby::cli::adapter {

// POSTs the file as the multipart part "uploadFile", with a Content-Length,
// to the node agent's sync-upload path; the task puts exactly one result on
// `result`. Returns the progress reader over the whole body once the upload
// has started, else the failure (kAppError).
std::pair<std::shared_ptr<DownloadProgressIndicator>, MaybeError> SyncUploadPackageToNode(
    const QuelbyService& service, HttpResultChannel result, const std::string& swVersion,
    const std::string& checksum, const std::string& filePath);

// A reader of a streamed multipart body: `head`, then the open file `fd`
// (owned: closed when the last copy of the reader goes) as it is asked for,
// then `closing`. `path` names the file in read errors.
DownloadProgressIndicator::Reader StreamedFileBody(std::string head, int fd, std::string closing, std::string path);

// PUTs the body read through `reader` in chunks to the v2 patch import path
// with `writer`'s content type. Exactly one value arrives on one of the two
// channels: the patches found, or the failure (kAppError).
std::pair<PatchesDetailsChannel, CommandErrorChannel> ImportPatches(
    const QuelbyService& service, std::shared_ptr<DownloadProgressIndicator> reader, const MultipartBody& writer);

}  // namespace quelby::cli::adapter
