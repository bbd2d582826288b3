// JSON files, compact text, object merges and protobuf messages as JSON.
#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <json/value.h>

namespace tarvex {

class JsonUtil {
 public:
  // False when the file does not open or (without 'fatal_on_error') does not
  // parse; a malformed file with 'fatal_on_error' stops the process.
  static bool ReadFile(const std::string& path, Json::Value* value, bool fatal_on_error = false);
  // Writes through an owner-only temporary file renamed onto 'path'.
  static bool WriteFile(const std::string& path, const Json::Value& value);
  // One line, no blanks between tokens, no line feed.
  static std::string ToCompactString(const Json::Value& value);
  // False on malformed or too-deep text; never throws.
  static bool ConvertStringToJSON(const std::string& text, Json::Value& value);

  // False, logged, when a required field is unset or a string field at any
  // depth holds text that is not valid UTF-8 (the converter would drop the
  // bad bytes).
  static bool ProtoToJsonString(const google::protobuf::Message& msg, std::string* out,
                                bool preserve_proto_field_names = false);
  static bool JsonStringToProto(const std::string& json, google::protobuf::Message* msg,
                                bool ignore_unknown_fields = true,
                                google::protobuf::util::Status* status = nullptr);
  // Appends one entry of the repeated message field 'field_name' per element
  // of the JSON array (or for a single object when 'allow_single_object').
  static bool JsonArrayStringToProto(const std::string& json, const std::string& field_name,
                                     google::protobuf::Message* msg,
                                     bool allow_single_object = false);
  // One-level merge: plain members of 'src' win; nested objects must agree.
  static bool ConcatJsonObjects(Json::Value& dst, const Json::Value& src);

  static int64_t LoadIdFromJsonFile(const std::string& path);
  static int64_t ReadIdFromJson(const std::string& path);
  static std::string ReadValueFromJson(const std::string& path, const std::string& key);
};

}  // namespace tarvex
