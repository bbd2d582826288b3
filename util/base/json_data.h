// Typed, read-only access to one JSON document.

#ifndef UTIL_BASE_JSON_DATA_H_
#define UTIL_BASE_JSON_DATA_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace tarvex {

class JsonData {
 public:
  using CPtr = std::shared_ptr<const JsonData>;

  // Text that does not parse logs an error (never the text) and leaves a
  // document that answers every read as missing.
  explicit JsonData(const std::string& json_text);
  explicit JsonData(const char* json_text) : JsonData(std::string(json_text)) {}
  explicit JsonData(const Json::Value& value);

  bool IsMember(const std::string& key) const;

  // True and '*value' written when the key is present and converts;
  // false otherwise (with a warning when present but not convertible).
  bool GetString(const std::string& key, std::string* value) const;
  bool GetInt64(const std::string& key, int64_t* value) const;
  bool GetBool(const std::string& key, bool* value) const;

  // A new document holding a copy of the array member.
  bool GetArray(const std::string& key, CPtr& array) const;
  // A new document holding a copy of element 'index' of this array.
  bool At(uint16_t index, CPtr& element) const;
  // Appends the text form of every element of the array member.
  bool GetStringArray(const std::string& key, std::vector<std::string>& values) const;

  bool valid() const { return valid_; }
  const Json::Value& value() const { return value_; }

 private:
  Json::Value value_;
  bool valid_ = true;
};

}  // namespace tarvex

#endif  // UTIL_BASE_JSON_DATA_H_
