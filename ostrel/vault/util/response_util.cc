#include "ostrel/vault/util/response_util.h"

#include <glog/logging.h>
#include <json/json.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <sstream>

#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"

namespace tarvex::ostrel::vault::util {

bool ParseXmlFieldFromResponse(const ::tarvex::util::net::CurlHttpRpc::Response& response,
                               const std::string& field_name, std::string* field_value) {
  CHECK(field_value);
  if (!response.body_zcbuf()) return false;
  const std::string body = response.body_zcbuf()->ToString();
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "noname.xml", nullptr, 0),
      xmlFreeDoc);
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) {
    LOG(ERROR) << "Failed to parse document";
    return false;
  }
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->name && field_name == reinterpret_cast<const char*>(n->name)) {
      xmlChar* text = xmlNodeListGetString(doc.get(), n->children, 1);
      *field_value = text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
      return true;
    }
  }
  return false;
}

bool ParseJsonFieldFromResponse(const ::tarvex::util::net::CurlHttpRpc::Response& response,
                                const std::string& field_name, std::string* field_value) {
  CHECK(field_value);
  if (!response.body_zcbuf()) return false;
  const std::string body = response.body_zcbuf()->ToString();
  Json::Value root;
  if (!::tarvex::ParseJson(body, &root)) {
    LOG(ERROR) << "Failed to parse json string.";
    return false;
  }
  if (!root.isObject() || !root.isMember("error") || !root["error"].isObject() ||
      !root["error"].isMember(field_name)) {
    LOG(ERROR) << "Failed to parse field name from json string.";
    return false;
  }
  const Json::Value& v = root["error"][field_name];
  if (v.isNull()) {
    *field_value = "";
  } else if (v.isString() || v.isNumeric() || v.isBool()) {
    *field_value = v.asString();
  } else {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    *field_value = Json::writeString(w, v);
  }
  return true;
}

namespace {

bool ReadInt64(const std::string& text, int64_t* out) { return ToInteger(text.c_str(), out); }

}  // namespace

int64_t GetEndingOffsetFromRangeHeader(const std::string& range_header) {
  const auto tokens = Split(range_header, "-", true, true);
  int64_t ending_offset = -1;
  if (tokens.size() != 2 || !ReadInt64(tokens[1], &ending_offset) || ending_offset < 0) {
    LOG(ERROR) << "Invalid Range header: \"" << range_header << "\"";
    return -1;
  }
  return ending_offset;
}

std::pair<int64_t, int64_t> GetEndingOffsetAndTotalSizeFromContentRangeHeader(
    const std::string& content_range_header) {
  const auto tokens = Split(content_range_header, "-/", true, true);
  int64_t ending_offset = -1;
  int64_t total_size = -1;
  if (tokens.size() != 3 || !ReadInt64(tokens[1], &ending_offset) || ending_offset < 0 ||
      !ReadInt64(tokens[2], &total_size) || total_size <= 0) {
    LOG(ERROR) << "Invalid Content-Range header: \"" << content_range_header << "\"";
    return {-1, -1};
  }
  return {ending_offset, total_size};
}

}  // namespace tarvex::ostrel::vault::util
