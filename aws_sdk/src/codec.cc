/*
 * Translates between the wire formats and plain values: XML trees through libxml2, form and URI
 * encoding, and numbers, dates and booleans as text or JSON. Converters do not throw on bad input
 * themselves; they return a substitute, and several report the problem to the DecodeCheck active
 * on the same thread, which the decoding code holds meanwhile and can turn into an error. An
 * XmlNode only points into the tree of its XmlDocument, so the document has to outlive its nodes.
 */
#include "aws/core/internal/Codec.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aws/core/utils/StringUtils.h"
#include "open_util/json/json_reader.h"

namespace Aws {
namespace Internal {

namespace {
// A null name accepts any element. Text nodes, such as the whitespace between elements, are passed
// over; the compared name has no namespace prefix.
bool NameIs(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE &&
         (name == nullptr || std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0);
}
}  // namespace

// Looks at direct children only. A null node gives a null node, so lookups can be chained and
// tested once at the end.
XmlNode XmlNode::FirstChild(const char* name) const {
  if (!node_) return XmlNode();
  for (xmlNodePtr c = node_->children; c; c = c->next) {
    if (NameIs(c, name)) return XmlNode(c);
  }
  return XmlNode();
}

// Starts after this node, so FirstChild followed by NextSibling with the same name walks a
// repeated element once each.
XmlNode XmlNode::NextSibling(const char* name) const {
  if (!node_) return XmlNode();
  for (xmlNodePtr c = node_->next; c; c = c->next) {
    if (NameIs(c, name)) return XmlNode(c);
  }
  return XmlNode();
}

std::string XmlNode::Name() const {
  return node_ ? reinterpret_cast<const char*>(node_->name) : "";
}

std::string XmlNode::Text() const {
  if (!node_) return "";
  // libxml2 returns a copy that has to be freed, with the text of all descendants joined: "1"
  // followed by a child holding "2" gives "12".
  xmlChar* t = xmlNodeGetContent(node_);
  std::string out = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return out;
}

// A missing attribute and an empty one look the same to the caller.
std::string XmlNode::Attribute(const char* name) const {
  if (!node_) return "";
  xmlChar* t = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(name));
  std::string out = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return out;
}

XmlDocument::~XmlDocument() {
  if (doc_) xmlFreeDoc(doc_);
}

// Exactly one document owns a tree. Nodes taken from the old tree dangle after this; without the
// self-check a move onto itself would free the tree it keeps.
XmlDocument& XmlDocument::operator=(XmlDocument&& o) noexcept {
  if (this != &o) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = o.doc_;
    o.doc_ = nullptr;
  }
  return *this;
}

XmlDocument XmlDocument::Parse(const std::string& text) {
  XmlDocument d;
  if (text.empty()) return d;
  // Malformed text leaves doc_ null, so Root() gives a null node. NONET keeps the parser from
  // fetching anything over the network.
  d.doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "response.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  return d;
}

XmlNode XmlDocument::Root() const {
  return doc_ ? XmlNode(xmlDocGetRootElement(doc_)) : XmlNode();
}

XmlOut XmlOut::NewDocument(const std::string& root, const std::string& ns) {
  XmlOut o;
  o.doc_ = std::shared_ptr<xmlDoc>(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  o.node_ = xmlNewNode(nullptr, BAD_CAST root.c_str());
  // From here the node belongs to the document and is freed with it; the handles keep only a plain
  // pointer.
  xmlDocSetRootElement(o.doc_.get(), o.node_);
  // A null prefix declares the default namespace, which also covers the unprefixed children.
  if (!ns.empty()) xmlNewNs(o.node_, BAD_CAST ns.c_str(), nullptr);
  return o;
}

XmlOut XmlOut::Child(const std::string& name) {
  XmlOut o;
  // Sharing the document keeps the tree alive even if the parent handle goes first.
  o.doc_ = doc_;
  o.node_ = xmlNewChild(node_, nullptr, BAD_CAST name.c_str(), nullptr);
  return o;
}

// Adds to the text already there, so a second call does not replace the first. Child passes no
// content, as xmlNewChild would read '&' as the start of an entity.
void XmlOut::SetText(const std::string& text) {
  xmlNodeAddContent(node_, BAD_CAST text.c_str());  // escapes
}

void XmlOut::Attribute(const std::string& name, const std::string& value) {
  xmlNewProp(node_, BAD_CAST name.c_str(), BAD_CAST value.c_str());
}

std::string XmlOut::Serialize() const {
  xmlChar* buf = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_.get(), &buf, &size, "UTF-8", 0);
  std::string out(reinterpret_cast<const char*>(buf), size);
  xmlFree(buf);
  return out;
}

namespace {
// Form encoding: a space becomes '+', as HTML forms and most servers' parsers expect.
std::string FormEncode(const std::string& s) {
  std::string out = Utils::StringUtils::URLEncode(s);
  std::string r;
  for (size_t i = 0; i < out.size(); ++i) {
    // A '%' in the input is already "%25" and a '+' is "%2B", so "%20" can only be a space: "a
    // b+c" becomes "a+b%2Bc".
    if (out.compare(i, 3, "%20") == 0) {
      r.push_back('+');
      i += 2;
    } else {
      r.push_back(out[i]);
    }
  }
  return r;
}
}  // namespace

std::string QueryEncode(const QueryParams& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += "&";
    out += FormEncode(k) + "=" + FormEncode(v);
  }
  return out;
}

// Turns form encoding into a URI query, where '+' is no space for strict readers. A literal plus
// is "%2B" by now and passes unchanged.
std::string FormToQuery(const std::string& form) {
  std::string out;
  for (char c : form) {
    if (c == '+') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "Tags.member" with "Key" gives "Tags.Key"; a prefix without a dot is replaced whole.
std::string ReplaceLastSegment(const std::string& prefix, const std::string& name) {
  const size_t dot = prefix.rfind('.');
  return dot == std::string::npos ? name : prefix.substr(0, dot + 1) + name;
}

// Greedy keeps slashes as separators: "a b/c" becomes "a%20b/c", otherwise "a%20b%2Fc". Empty
// segments survive.
std::string UriEncode(const std::string& text, bool greedy) {
  if (!greedy) return Utils::StringUtils::URLEncode(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t slash = text.find('/', pos);
    // Without a further slash the count wraps to a huge value and substr takes the rest.
    out += Utils::StringUtils::URLEncode(text.substr(pos, slash - pos));
    if (slash == std::string::npos) break;
    out += "/";
    pos = slash + 1;
  }
  return out;
}

namespace {
// The innermost check of this thread. While it is null, reports are dropped.
thread_local DecodeCheck* active_check = nullptr;

// Saturates instead of wrapping: 3000000000 is reported and becomes 2147483647.
int ClampToInt32(int64_t v, const char* what) {
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) {
    DecodeCheck::Report(std::string(what) + " out of the 32-bit range");
    return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}
}  // namespace

// Checks nest like a stack: each remembers the one before and restores it, so they must end in
// reverse order on the thread that created them.
DecodeCheck::DecodeCheck() : previous_(active_check) { active_check = this; }
DecodeCheck::~DecodeCheck() { active_check = previous_; }

Client::AWSError<Client::CoreErrors> DecodeCheck::Error(int status) const {
  Client::AWSError<Client::CoreErrors> error(
      Client::CoreErrors::UNKNOWN, "InvalidResponse",
      "The response holds a value its field cannot take: " + problem_, false);
  error.SetResponseCode(status);
  return error;
}

void DecodeCheck::Report(const std::string& what) {
  // The first problem wins. For a 20-digit number TextToInt64 reports the 64-bit range; the clamp
  // in TextToInt32 then reports again and is ignored.
  if (active_check && active_check->problem_.empty()) active_check->problem_ = what;
}

// Tries rising precision until the text reads back equal, so 0.1 stays "0.1" instead of
// "0.10000000000000001". 17 digits suffice for any finite double. NaN is handled first, as it
// equals nothing, not even itself.
std::string DoubleToText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  // Shortest form that reads back the same.
  for (int prec = 1; prec <= 17; ++prec) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", prec, v);
    if (std::strtod(b, nullptr) == v) return b;
  }
  return buf;
}

// Any format other than the two named ones falls to ISO 8601. Unix time keeps milliseconds: 1500
// ms gives "1.5".
std::string TimestampToText(const Utils::DateTime& t, const char* format) {
  if (std::strcmp(format, "rfc822") == 0) return t.ToGmtString(Utils::DateFormat::RFC822);
  if (std::strcmp(format, "unixtimestamp") == 0) {
    return DoubleToText(t.SecondsWithMSPrecision());
  }
  return t.ToGmtString(Utils::DateFormat::ISO_8601);
}

Utils::DateTime TextToTimestamp(const std::string& text, const char* format) {
  Utils::DateTime t = std::strcmp(format, "unixtimestamp") == 0
                          ? Utils::DateTime(std::strtod(text.c_str(), nullptr))
                          : Utils::DateTime(text, Utils::DateFormat::AutoDetect);
  if (!t.WasParseSuccessful()) DecodeCheck::Report("a date that does not read: " + text);
  return t;
}

// Anything but "true" is false, "1" included, and nothing is reported.
bool TextToBool(const std::string& text) {
  return Utils::StringUtils::ToLower(Utils::StringUtils::Trim(text)) == "true";
}

int64_t TextToInt64(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old ERANGE would look like a new one.
  errno = 0;
  const long long v = std::strtoll(start, &end, 10);
  if (errno == ERANGE) {
    // The value is already clamped to the nearest limit. Blank text gives 0 without a report,
    // while "abc" gives 0 with one.
    DecodeCheck::Report("a number out of the 64-bit range: " + text);
  } else if (end == start && text.find_first_not_of(" \t\r\n") != std::string::npos) {
    DecodeCheck::Report("no number: " + text);
  }
  return v;
}

int TextToInt32(const std::string& text) { return ClampToInt32(TextToInt64(text), text.c_str()); }

double TextToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The output is cleared first, so no earlier value is left in it; empty text counts as a failure.
bool ParseJson(const std::string& text, Json::Value* out) {
  *out = Json::Value();
  return !text.empty() && tarvex::ParseJson(text, out);
}

// Drops the verdict, so null may mean a failed parse; use the other overload where that matters.
Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  ParseJson(text, &v);
  return v;
}

std::string JsonToText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// These readers test the type first, since JsonCpp throws on some conversions; a value of another
// type gives the default.
std::string JsonText(const Json::Value& v) { return v.isString() ? v.asString() : ""; }
bool JsonBool(const Json::Value& v) { return v.isBool() ? v.asBool() : false; }
// The order matters: what fits is returned first, then unsigned values from 2^63 up are clamped,
// then doubles. A fraction is cut toward zero, so -2.9 gives -2; other types give 0.
int64_t JsonInt64(const Json::Value& v) {
  if (v.isInt64()) return v.asInt64();
  if (v.isUInt64()) {
    DecodeCheck::Report("a number out of the 64-bit range: " + JsonToText(v));
    return std::numeric_limits<int64_t>::max();
  }
  if (v.isDouble()) {
    const double d = v.asDouble();
    // 2^63 is the first double past the range.
    if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
      DecodeCheck::Report("a number out of the 64-bit range: " + JsonToText(v));
      if (std::isnan(d)) return 0;
      return d > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(d);
  }
  return 0;
}

int JsonInt32(const Json::Value& v) {
  const int64_t n = JsonInt64(v);
  return ClampToInt32(n, JsonToText(v).c_str());
}
double JsonDouble(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0.0; }

// Whole seconds are written as an integer: 2000 ms gives 2, while 1500 ms gives 1.5.
Json::Value TimestampToJson(const Utils::DateTime& t) {
  if (t.Millis() % 1000 == 0) return Json::Value(Json::Int64(t.Seconds()));
  return Json::Value(t.SecondsWithMSPrecision());
}

Utils::DateTime JsonTimestamp(const Json::Value& v) {
  Utils::DateTime t;
  // A number is seconds since the epoch and may have a fraction.
  if (v.isNumeric()) t = Utils::DateTime(v.asDouble());
  if (v.isString()) t = Utils::DateTime(v.asString(), Utils::DateFormat::AutoDetect);
  if (!t.WasParseSuccessful()) DecodeCheck::Report("a date that does not read: " + JsonToText(v));
  return t;
}

}  // namespace Internal
}  // namespace Aws
