/*
 * Turns JSON text into a Json::Value through jsoncpp's CharReader, folding exceptions into the
 * same false return and error text as ordinary parse failures. The stream form drains its input
 * into a string and hands it to the text form, so both share one set of options and one failure
 * path.
 */
#include "open_util/json/json_reader.h"

#include <exception>
#include <iterator>
#include <memory>

#include <json/reader.h>

namespace tarvex {

bool ParseJson(std::string_view text, Json::Value* out, std::string* error,
               const JsonReadOptions& options) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = options.stack_limit;
  builder["failIfExtra"] = options.fail_if_extra;
  builder["strictRoot"] = options.strict_root;
  builder["allowComments"] = options.allow_comments;
  builder["allowTrailingCommas"] = options.allow_trailing_commas;
  std::string errors;
  bool parsed = false;
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    parsed = reader->parse(text.data(), text.data() + text.size(), out, &errors);
  } catch (const std::exception& e) {
    errors = e.what();
  }
  // A failed parse can leave a partial value in '*out', so it is replaced with null here.
  if (!parsed) {
    *out = Json::Value();
    if (error) *error = errors.empty() ? "malformed JSON" : errors;
  }
  return parsed;
}

bool ParseJsonStream(std::istream& in, Json::Value* out, std::string* error,
                     const JsonReadOptions& options) {
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    *out = Json::Value();
    if (error) *error = e.what();
    return false;
  }
  return ParseJson(text, out, error, options);
}

}  // namespace tarvex
