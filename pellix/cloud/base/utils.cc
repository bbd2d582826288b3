/*
 * Reads an HTTP response body as text and extracts an operation id from its JSON.
 * FetchOperationIdStr builds on FetchResponseStr; a missing body, a parse failure and a link
 * without the word all give an empty string, so the result does not tell them apart.
 */
#include "pellix/cloud/base/utils.h"

#include <glog/logging.h>
#include <json/writer.h>

#include <algorithm>

#include "open_util/json/json_reader.h"

namespace tarvex::pellix::cloud {

// The extern declarations in the header give these constants external linkage, which const alone
// would not.
const std::string kSelflink = "selfLink";
const std::string kOperations = "operations";

std::string FetchResponseStr(std::shared_ptr<const util::net::CurlHttpRpc> rpc) {
  CHECK(rpc);
  const auto& response = rpc->response();
  if (!response || !response->body_zcbuf()) {
    LOG(WARNING) << "Empty response inside RPC.";
    return std::string();
  }
  return response->body_zcbuf()->MakeAccessor()->FetchString(-1);
}

std::string FetchOperationIdStr(std::shared_ptr<const util::net::CurlHttpRpc> rpc) {
  CHECK(rpc);
  const std::string body = FetchResponseStr(rpc);
  Json::Value doc;
  if (!ParseJson(body, &doc)) return std::string();
  // A body that is valid JSON but no object has no members to read.
  const Json::Value self_link = doc.isObject() ? doc[kSelflink] : Json::Value();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  std::string text = Json::writeString(writer, self_link);
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  VLOG(2) << "selfLink: " << text;
  // The first match counts, so operations/a/operations/b yields a/operations/b.
  size_t at = text.find(kOperations);
  if (at == std::string::npos) {
    VLOG(2) << "Operation ID not found.";
    return std::string();
  }
  // The character right after the word (the path separator) is skipped.
  size_t start = at + kOperations.size() + 1;
  // If the text ends with the word, start is one past its size and substr would throw; the
  // comparison avoids that.
  std::string id = start < text.size() ? text.substr(start) : std::string();
  VLOG(2) << "Operation ID: " << id;
  return id;
}

}  // namespace tarvex::pellix::cloud
