/*
 * Holds one parsed JSON value and answers typed reads by key or index. The scalar getters share
 * one template that checks presence, runs a conversion and turns a thrown exception into a warning
 * and false. Array and element reads hand out new documents with their own copy, so a child can
 * outlive its parent. A document that failed to parse answers these reads with false.
 */
#include "util/base/json_data.h"

#include <glog/logging.h>

#include <exception>
#include <sstream>

#include "open_util/json/json_reader.h"

namespace tarvex {
namespace {

// The text of a value for a warning. Strings, arrays and objects may hold
// credentials, so only their kind is shown.
std::string ValueForLog(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue:
      return "<string>";
    case Json::arrayValue:
      return "<array>";
    case Json::objectValue:
      return "<object>";
    default: {
      std::string text = v.toStyledString();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
  }
}

// The conversion signals failure by throwing, and the assignment happens only after it returns, so
// *value keeps its old content on failure. A missing key gives false without a warning.
template <typename T, typename Convert>
bool GetScalar(const JsonData& doc, const std::string& key, T* value, const char* phrase,
               const char* ending, Convert convert) {
  // Checked before the key is looked up, so a null pointer ends the process even when the key is
  // missing.
  CHECK(value);
  if (!doc.IsMember(key)) return false;
  const Json::Value& member = doc.value()[key];
  try {
    *value = convert(member);
    return true;
  } catch (const std::exception& e) {
    LOG(WARNING) << "Failed to convert value " << ValueForLog(member) << " to " << phrase << key
                 << " with error: " << e.what();
  } catch (...) {
    LOG(WARNING) << "Failed to convert value for key " << key << ending;
  }
  return false;
}

}  // namespace

JsonData::JsonData(const std::string& json_text) {
  // The classic reader's grammar: comments allowed, no trailing commas.
  JsonReadOptions classic;
  classic.allow_trailing_commas = false;
  if (!ParseJson(json_text, &value_, nullptr, classic)) {
    LOG(ERROR) << "Invalid JSON: the document does not parse";
    valid_ = false;
  }
}

JsonData::JsonData(const Json::Value& value) : value_(value) {}

bool JsonData::IsMember(const std::string& key) const {
  // Readers by key pass through this test before they index value_, since jsoncpp allows a string
  // index only on an object or null.
  if (!valid_ || !value_.isObject()) return false;
  return value_.isMember(key);
}

bool JsonData::GetString(const std::string& key, std::string* value) const {
  // jsoncpp gives text for scalars, and "" for null, but throws for arrays and objects.
  return GetScalar(*this, key, value, "string for key ", " to string.",
                   [](const Json::Value& v) { return v.asString(); });
}

bool JsonData::GetInt64(const std::string& key, int64_t* value) const {
  return GetScalar(*this, key, value, "int64 for key ", " to int64.", [](const Json::Value& v) {
    // jsoncpp turns a numeric string into 0 silently; refuse every string.
    if (v.isString()) throw std::runtime_error("Value is not convertible to Int64.");
    // A real is truncated toward zero, so 2.9 reads as 2 and -2.9 as -2. A number outside the
    // int64 range makes jsoncpp throw, which GetScalar reports as false.
    return static_cast<int64_t>(v.asInt64());
  });
}

bool JsonData::GetBool(const std::string& key, bool* value) const {
  return GetScalar(*this, key, value, "bool for key ", " to bool.", [](const Json::Value& v) {
    if (v.isString()) throw std::runtime_error("Value is not convertible to bool.");
    return v.asBool();
  });
}

bool JsonData::GetArray(const std::string& key, CPtr& array) const {
  if (!IsMember(key)) return false;
  const Json::Value& member = value_[key];
  // A null member is present but no array, so it gives a warning and false; the caller's pointer
  // stays as it was.
  if (!member.isArray()) {
    LOG(WARNING) << "Failed to convert value " << ValueForLog(member) << " to "
                 << "array for key " << key;
    return false;
  }
  array = std::make_shared<const JsonData>(member);
  return true;
}

bool JsonData::At(uint16_t index, CPtr& element) const {
  if (!valid_ || !value_.isArray()) return false;
  // An index past the end is an ordinary false without a warning, so callers can step through
  // elements until it fails.
  if (index >= value_.size()) return false;
  element = std::make_shared<const JsonData>(value_[static_cast<Json::ArrayIndex>(index)]);
  return true;
}

bool JsonData::GetStringArray(const std::string& key, std::vector<std::string>& values) const {
  if (!valid_) return false;
  CPtr array;
  if (!GetArray(key, array)) return false;
  const Json::Value& items = array->value();
  for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
    try {
      // Items are appended as they convert, so a failure leaves the earlier ones in place: ["a",
      // {}] adds "a" and then returns false.
      values.push_back(items[i].asString());
    } catch (const std::exception& e) {
      LOG(WARNING) << "Failed to convert index " << i << " to string with error: " << e.what();
      return false;
    } catch (...) {
      LOG(WARNING) << "Failed to convert index " << i << " to string";
      return false;
    }
  }
  return true;
}

}  // namespace tarvex
