#pragma once

// Runtime of the generated codecs: XML, JSON, query strings and scalar texts.

#include <json/json.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aws/core/Types.h"
#include "aws/core/client/AWSClient.h"
#include "aws/core/http/HttpTypes.h"
#include "aws/core/utils/HashingUtils.h"

namespace Aws {
namespace Internal {

// One operation as the protocol layer builds it, before endpoint and signature.
struct OperationCall {
  const char* name = "";
  Http::HttpMethod method = Http::HttpMethod::HTTP_POST;
  // Encoded path; "{bucket}" stands for the S3 bucket, placed by the addressing style.
  std::string path = "/";
  std::string bucket;
  // Unencoded query parameters, in order.
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<std::iostream> bodyStream;
  bool unsignedPayload = false;
  // Send a Content-MD5 header of the body.
  bool contentMd5 = false;
};

struct CallResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  const std::string* FindHeader(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

// A read-only view of an element.
class XmlNode {
 public:
  XmlNode() = default;
  explicit XmlNode(xmlNodePtr n) : node_(n) {}
  bool IsNull() const { return node_ == nullptr; }
  // First child element with that local name (any name when null).
  XmlNode FirstChild(const char* name = nullptr) const;
  XmlNode NextSibling(const char* name = nullptr) const;
  std::string Name() const;
  std::string Text() const;
  std::string Attribute(const char* name) const;

 private:
  xmlNodePtr node_ = nullptr;
};

class XmlDocument {
 public:
  XmlDocument() = default;
  ~XmlDocument();
  XmlDocument(XmlDocument&& o) noexcept : doc_(o.doc_) { o.doc_ = nullptr; }
  XmlDocument& operator=(XmlDocument&& o) noexcept;
  static XmlDocument Parse(const std::string& text);
  bool IsValid() const { return doc_ != nullptr; }
  XmlNode Root() const;

 private:
  xmlDocPtr doc_ = nullptr;
};

// Builds an XML document (request payloads).
class XmlOut {
 public:
  static XmlOut NewDocument(const std::string& root, const std::string& ns);
  XmlOut Child(const std::string& name);
  void SetText(const std::string& text);
  void Attribute(const std::string& name, const std::string& value);
  std::string Serialize() const;

 private:
  std::shared_ptr<xmlDoc> doc_;
  xmlNodePtr node_ = nullptr;
};

// Form body "a=1&b=x+y" in order (RFC 3986 escapes, '+' for a space).
std::string QueryEncode(const QueryParams& params);
// The same pairs as a URL query ("%20" for a space).
std::string FormToQuery(const std::string& form);
// Replaces the last dotted segment of prefix ("A.B" -> "A.name").
std::string ReplaceLastSegment(const std::string& prefix, const std::string& name);
// Percent-encodes a path label; greedy labels keep '/'.
std::string UriEncode(const std::string& text, bool greedy);

// While it lives, collects on its thread the first value of a reply that
// its member cannot hold (a number out of range, a date that does not read),
// so the generated operation fails the call instead of passing on a made-up
// value.
class DecodeCheck {
 public:
  DecodeCheck();
  ~DecodeCheck();
  DecodeCheck(const DecodeCheck&) = delete;
  DecodeCheck& operator=(const DecodeCheck&) = delete;
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // The error of the call whose reply had the problem.
  Client::AWSError<Client::CoreErrors> Error(int status) const;
  // Notes a problem with the innermost check of this thread, if any.
  static void Report(const std::string& what);

 private:
  DecodeCheck* previous_;
  std::string problem_;
};

std::string DoubleToText(double v);
std::string TimestampToText(const Utils::DateTime& t, const char* format);
Utils::DateTime TextToTimestamp(const std::string& text, const char* format);
bool TextToBool(const std::string& text);
// Text that is no number or out of range is reported (DecodeCheck).
int64_t TextToInt64(const std::string& text);
int TextToInt32(const std::string& text);
double TextToDouble(const std::string& text);

// Null for empty text or text that does not parse (also when nested deeper
// than the reader allows); the two-argument form tells those apart.
Json::Value ParseJson(const std::string& text);
bool ParseJson(const std::string& text, Json::Value* out);
std::string JsonToText(const Json::Value& v);
std::string JsonText(const Json::Value& v);
bool JsonBool(const Json::Value& v);
// A number outside the 64-bit range is clamped to it and reported
// (DecodeCheck); non-numbers are 0.
int64_t JsonInt64(const Json::Value& v);
int JsonInt32(const Json::Value& v);
double JsonDouble(const Json::Value& v);
Json::Value TimestampToJson(const Utils::DateTime& t);
Utils::DateTime JsonTimestamp(const Json::Value& v);

}  // namespace Internal
}  // namespace Aws
