// Result types of the client operations and the channels of the streamed
// uploads, shared by the generated interface and QuelbyService.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/utils/call.h"
#include "quelby/server/utils/channel.h"
#include "util/proto/record_message.h"
#include "util/record/record.h"
#include "util/utils/file_util.h"

namespace quelby::cli::adapter {

using server::utils::CommandError;
using server::utils::ErrorCode;
using server::utils::HttpClient;
using server::utils::HttpResult;
using server::utils::MaybeError;
using server::utils::MultipartBody;
using server::utils::OneValueChannel;
using util::utils::DownloadProgressIndicator;

// A new record (null when a failure is returned) and the failure.
template <class T>
using Result = std::pair<record::Ptr<T>, MaybeError>;
// A new list (empty when a failure is returned) and the failure.
template <class T>
using ListResult = std::pair<record::Slice<T>, MaybeError>;

using HttpResultChannel = std::shared_ptr<OneValueChannel<HttpResult>>;
using PatchesDetailsChannel = std::shared_ptr<OneValueChannel<restApi::v2::models::PatchesDetails>>;
using CommandErrorChannel = std::shared_ptr<OneValueChannel<CommandError>>;

// The failure of a method a servicer does not serve.
inline MaybeError NotImplemented(const char* method) {
  return server::utils::MakeCommandError(std::string("Not implemented: ") + method, ErrorCode::kAppError);
}

// The outcome of a method with a result of its own form that a servicer does
// not serve.
template <class R>
struct Unserved;
template <class T>
struct Unserved<std::pair<T, MaybeError>> {
  static std::pair<T, MaybeError> Make(const char* method) { return {T{}, NotImplemented(method)}; }
};
// Both channels, the failure on the error channel.
template <>
struct Unserved<std::pair<PatchesDetailsChannel, CommandErrorChannel>> {
  static std::pair<PatchesDetailsChannel, CommandErrorChannel> Make(const char* method) {
    auto details = std::make_shared<OneValueChannel<restApi::v2::models::PatchesDetails>>();
    auto errors = std::make_shared<OneValueChannel<CommandError>>();
    errors->Send(*NotImplemented(method));
    return {details, errors};
  }
};

}  // namespace quelby::cli::adapter
