// A parsed JSON text as Go's decoder sees it: numbers keep their literal
// text, strings are decoded with invalid UTF-8 and lone surrogates turned into
// U+FFFD, object members keep their order and duplicates, and every value
// knows its exact byte span in the source. Nodes live in one flat array and
// nothing here recurses, so depth costs no stack; nesting beyond kMaxDepth is
// refused as Go refuses it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "util/record/json_text.h"

namespace record {

class JsonDoc {
 public:
  enum Type : uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int kMaxDepth = 10000;  // Go's maxNestingDepth

  struct Node {
    Type type = kNull;
    // An element of an array parsed with defer_elements: its own children
    // are not in the document (first is kNone, count still counts them);
    // parse Source(node) to read them.
    bool deferred = false;
    uint32_t first = kNone;  // first child (arrays, objects)
    uint32_t next = kNone;   // next sibling
    uint32_t count = 0;      // number of children
    size_t begin = 0, end = 0;  // byte span of the value in the source
    // The decoded texts: in the source where they need no decoding, else
    // kept by the document.
    std::string_view str;  // kString: the decoded text
    std::string_view key;  // member of an object: its decoded name
  };

  JsonDoc() = default;
  // The nodes refer to the document's own texts.
  JsonDoc(const JsonDoc&) = delete;
  JsonDoc& operator=(const JsonDoc&) = delete;

  // Parses the whole text (one value, surrounding blanks allowed). The text
  // must outlive the document. Errors read as Go's ("unexpected end of JSON
  // input", "invalid character 'x' looking for beginning of value", ...).
  // A token cut short by the end of the input reads as Go's scanner reads
  // it, with a blank at the end ("invalid character ' ' in literal true
  // (expecting 'r')").
  // With defer_elements, elements of arrays that are objects or arrays are
  // checked but not broken into nodes (see Node::deferred): a reader going
  // through a long list one element at a time holds one element's nodes.
  bool Parse(std::string_view text, std::string* err, bool defer_elements = false);
  // Some node is deferred.
  bool has_deferred() const { return has_deferred_; }
  // After a failed Parse: the text is a prefix of a JSON value, its error is
  // the end of the input (a stream decoder's "unexpected EOF").
  bool cut_short() const { return cut_short_; }

  const Node& root() const { return nodes_[0]; }
  const Node& node(uint32_t i) const { return nodes_[i]; }
  // Nodes in the order their values start in the text.
  size_t size() const { return nodes_.size(); }
  uint32_t index(const Node& n) const { return static_cast<uint32_t>(&n - nodes_.data()); }
  // The exact source bytes of a value.
  std::string_view Source(const Node& n) const { return text_.substr(n.begin, n.end - n.begin); }
  // Number literal text.
  std::string_view Number(const Node& n) const { return Source(n); }

  template <class F>
  void ForEachChild(const Node& n, F&& f) const {
    for (uint32_t i = n.first; i != kNone; i = nodes_[i].next) f(nodes_[i]);
  }

 private:
  std::string_view text_;
  bool cut_short_ = false;
  bool has_deferred_ = false;
  std::vector<Node> nodes_;
  std::deque<std::string> decoded_;  // texts whose decoding differs from the source
};

// How WriteJsonDoc writes a document.
struct JsonWriteMode {
  // interface{} as Go re-encodes it: members sorted by name, a repeated name
  // keeps its last value, numbers written as float64.
  bool as_interface = false;
  // Members whose name IsSecretKeyName get "****".
  bool mask_secrets = false;
};

// Writes the value compactly in Go's style (strings re-escaped as the encoder
// does). Without as_interface number literals are copied as they stand. False
// only when as_interface meets a number that does not fit a float64; *bad then
// holds its text.
bool WriteJsonDoc(const JsonDoc& doc, const JsonDoc::Node& n, std::string* out, JsonWriteMode mode,
                  std::string* bad = nullptr);

// Go's compact form of a valid JSON text as the encoder writes a RawMessage:
// blanks between tokens dropped, everything else byte for byte except that
// <, >, & and U+2028/U+2029 inside strings are escaped.
std::string CompactRawJson(std::string_view valid_json);

// Masks log text: in a JSON body every member whose name IsSecretKeyName
// gets "****" as its value, at any depth. Text that is not JSON is replaced
// by a note with its length, since it cannot be checked.
std::string MaskJsonSecrets(std::string_view text);

// Re-encodes any JSON text in Go's style (member order kept).
bool CompactJson(std::string_view text, std::string* out, std::string* err);

}  // namespace record
