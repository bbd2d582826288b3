/*
 * Reads and writes JSON files, converts between JSON text and protobuf messages, and loads ids and
 * strings from JSON files. Conversion to a message goes through the binary wire form, with a type
 * resolver chosen by the message's descriptor pool; the array conversion parses the text once,
 * then sends its elements one by one down that same path. File writes go through a temp file and a
 * rename. Failures are usually logged and returned as false, but some of the file readers end the
 * process instead, so check which one a caller needs.
 */
#include "util/base/json_util.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glog/logging.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>
#include <json/writer.h>

#include "open_util/base/contiguous_buffer.h"
#include "open_util/base/string_util.h"
#include "open_util/json/json_reader.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace tarvex {

namespace {

namespace pb = google::protobuf;
constexpr char kTypeUrlPrefix[] = "type.googleapis.com";

// Set once under the flag below and kept for the life of the process. Read it only after the
// call_once in JsonStringToProto.
pb::util::TypeResolver* generated_resolver = nullptr;
std::once_flag generated_resolver_once;

void InitGeneratedTypeResolver() {
  // The resolver looks types up by name.
  tarvex::proto::AddAllLinkedDescriptors();
  generated_resolver =
      pb::util::NewTypeResolverForDescriptorPool(kTypeUrlPrefix, pb::DescriptorPool::generated_pool());
}

// The part before the slash must equal the prefix given to the resolver, or the type lookup fails.
std::string TypeUrl(const pb::Descriptor* d) {
  return std::string(kTypeUrlPrefix) + "/" + d->full_name();
}

// The classic reader's grammar: comments allowed, no trailing commas.
JsonReadOptions Classic() {
  JsonReadOptions o;
  o.allow_trailing_commas = false;
  return o;
}

std::string Styled(const Json::Value& v) {
  std::ostringstream os;
  Json::StreamWriterBuilder b;
  b["indentation"] = "\t";
  std::unique_ptr<Json::StreamWriter> w(b.newStreamWriter());
  w->write(v, &os);
  return os.str();
}

// True when 's' is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(const std::string& s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    // cp collects the code point, and least is the smallest one that needs this many bytes. E2 82
    // AC starts with cp 0x2, becomes 0x82 and then 0x20AC, which is at least 0x800 and so is
    // accepted.
    uint32_t cp, least;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // i is below n here, so the subtraction cannot wrap; a sequence cut off by the end of the
    // string is refused.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // C0 80 decodes to 0, below its least of 0x80, so it is overlong. ED A0 80 decodes to 0xD800,
    // a surrogate.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The full name of the first string field, at any depth, whose text is not
// valid UTF-8; empty when there is none. The converter would drop such
// bytes without a word.
std::string FieldWithInvalidUtf8(const pb::Message& msg) {
  const pb::Reflection* r = msg.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  // Lists only fields that are set, so the recursion ends at messages with nothing in them.
  r->ListFields(msg, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    // Tests the declared type, not the C++ type, because bytes fields are also held as strings but
    // may contain any bytes.
    if (f->type() == pb::FieldDescriptor::TYPE_STRING) {
      // Reflection may place the text here and return a reference to it, so it must live as long
      // as that reference is used.
      std::string scratch;
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(msg, f); ++i) {
          if (!IsValidUtf8(r->GetRepeatedStringReference(msg, f, i, &scratch))) return f->full_name();
        }
      } else if (!IsValidUtf8(r->GetStringReference(msg, f, &scratch))) {
        return f->full_name();
      }
    } else if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      std::string found;
      if (f->is_repeated()) {
        for (int i = 0; i < r->FieldSize(msg, f) && found.empty(); ++i) {
          found = FieldWithInvalidUtf8(r->GetRepeatedMessage(msg, f, i));
        }
      } else {
        found = FieldWithInvalidUtf8(r->GetMessage(msg, f));
      }
      if (!found.empty()) return found;
    }
  }
  return std::string();
}

}  // namespace

// A file that does not open gives false even with fatal_on_error; the flag applies only to a file
// that opens but does not parse.
bool JsonUtil::ReadFile(const std::string& path, Json::Value* value, bool fatal_on_error) {
  std::ifstream in(path);
  if (!in.is_open()) return false;
  if (!ParseJsonStream(in, value)) {
    LOG_IF(FATAL, fatal_on_error) << "Unable to read " << path;
    return false;
  }
  return true;
}

// Writes a temp file beside the target and renames it into place, so a reader opening the path
// finds the old content or the new, not a part. If writing, syncing, closing or renaming fails,
// the temp file is unlinked and the target stays as it was.
bool JsonUtil::WriteFile(const std::string& path, const Json::Value& value) {
  std::string text;
  {
    std::ostringstream os;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledStreamWriter writer("\t");
#pragma GCC diagnostic pop
    writer.write(os, value);
    text = os.str();
  }

  // The suffix is seven characters plus the closing zero byte, hence 8: a path of 9 characters
  // needs 17 bytes. The buffer must be writable, because mkstemp puts the chosen name into it.
  ContiguousBuffer tmpl(static_cast<int64_t>(path.size()) + 8);
  char* tmp_name = reinterpret_cast<char*>(tmpl.data());
  std::memcpy(tmp_name, path.data(), path.size());
  std::memcpy(tmp_name + path.size(), ".XXXXXX", 8);

  namespace fs = boost::filesystem;
  const fs::path target(path);
  const fs::path parent = target.parent_path();
  boost::system::error_code ec;
  // Removes temp files left by an earlier write that did not reach its rename. A path without a
  // directory part skips this step, and an error while listing ends the loop without failing the
  // write.
  if (!parent.empty() && fs::is_directory(parent, ec)) {
    const std::string base = target.filename().string();
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // 7 is the length of the temp suffix: for a.json, a name such as a.json.Ab12Cd has 13
      // characters against 6.
      if (!fs::is_regular_file(it->status()) || name.size() != base.size() + 7 ||
          !HasPrefix(name, base)) {
        continue;
      }
      LOG(INFO) << " Removing file :" << name;
      if (::unlink(it->path().c_str()) != 0) {
        LOG(ERROR) << name << " remove failed. Error: " << std::strerror(errno);
      }
    }
  }

  // Kept for the error message, since mkstemp may change the buffer.
  const std::string tmpl_name(tmp_name);
  // The file is created with access for its owner only, and the target has that mode after the
  // rename.
  const int fd = ::mkstemp(tmp_name);
  if (fd < 0) {
    PLOG(ERROR) << "Unable to open file " << tmpl_name;
    return false;
  }
  const ssize_t written = ::write(fd, text.data(), text.size());
  if (written != static_cast<ssize_t>(text.size())) {
    PLOG(ERROR) << "Unable to write " << text.size() << " bytes to " << tmp_name;
    ::close(fd);
    ::unlink(tmp_name);
    return false;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing content.
  if (::fdatasync(fd) != 0) {
    PLOG(ERROR) << "Unable to sync data in file " << tmp_name;
    ::close(fd);
    ::unlink(tmp_name);
    return false;
  }
  // close can still report a write error, so its result is checked before the old file is
  // replaced.
  if (::close(fd) != 0) {
    PLOG(ERROR) << "Unable to close file " << tmp_name;
    ::unlink(tmp_name);
    return false;
  }
  if (::rename(tmp_name, path.c_str()) != 0) {
    PLOG(ERROR) << "Unable to rename " << tmp_name << " to " << path;
    ::unlink(tmp_name);
    return false;
  }
  return true;
}

// Empty indentation puts the value on one line. Only white space at the two ends is trimmed; that
// inside strings stays.
std::string JsonUtil::ToCompactString(const Json::Value& value) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  std::string s = Json::writeString(b, value);
  size_t start = 0, end = s.size();
  while (start < end && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(start, end - start);
}

bool JsonUtil::ConvertStringToJSON(const std::string& text, Json::Value& value) {
  return ParseJson(text, &value, nullptr, Classic());
}

bool JsonUtil::ProtoToJsonString(const pb::Message& msg, std::string* out,
                                 bool preserve_proto_field_names) {
  // The converter serializes the message first, which a message missing
  // required fields must not reach.
  if (!msg.IsInitialized()) {
    LOG(ERROR) << "Failed to convert " << msg.GetDescriptor()->full_name()
               << " to JSON: missing required fields: " << msg.InitializationErrorString();
    return false;
  }
  // Runs after the check for required fields and before the converter, so a bad string is reported
  // by field name and *out is not touched.
  const std::string bad_text = FieldWithInvalidUtf8(msg);
  if (!bad_text.empty()) {
    LOG(ERROR) << "Failed to convert " << msg.GetDescriptor()->full_name() << " to JSON: " << bad_text
               << " holds text that is not valid UTF-8";
    return false;
  }
  pb::util::JsonPrintOptions options;
  options.add_whitespace = false;
  // Fields without presence that hold their default value are left out of the text.
  options.always_print_primitive_fields = false;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = preserve_proto_field_names;
  const auto status = pb::util::MessageToJsonString(msg, out, options);
  if (!status.ok()) {
    LOG(ERROR) << "Failed to convert " << msg.GetDescriptor()->full_name() << " to JSON due to "
               << status.ToString();
  }
  return status.ok();
}

// A conversion error leaves *msg untouched, because parsing starts only once the binary form is
// complete. A failure in the parse itself, for instance over a missing required field, comes after
// *msg has been cleared. status_out, if given, is set on success as well.
bool JsonUtil::JsonStringToProto(const std::string& json, pb::Message* msg,
                                 bool ignore_unknown_fields, pb::util::Status* status_out) {
  const pb::Descriptor* desc = msg->GetDescriptor();
  const pb::DescriptorPool* pool = desc->file()->pool();
  pb::util::TypeResolver* resolver;
  std::unique_ptr<pb::util::TypeResolver> own;
  if (pool == pb::DescriptorPool::generated_pool()) {
    std::call_once(generated_resolver_once, InitGeneratedTypeResolver);
    resolver = generated_resolver;
  } else {
    // A message from another pool gets its own resolver, freed on return, so nothing here keeps a
    // pointer to a pool that may go away.
    own.reset(pb::util::NewTypeResolverForDescriptorPool(kTypeUrlPrefix, pool));
    resolver = own.get();
  }
  pb::util::JsonParseOptions options;
  options.ignore_unknown_fields = ignore_unknown_fields;
  std::string binary;
  auto status = pb::util::JsonToBinaryString(resolver, TypeUrl(desc), json, &binary, options);
  // The transcoder does not enforce required fields; ParseFromString does.
  if (status.ok() && !msg->ParseFromString(binary)) {
    status = pb::util::Status(pb::util::StatusCode::kInvalidArgument,
                              "JSON transcoder produced invalid protobuf output.");
  }
  if (!status.ok()) {
    LOG(ERROR) << "Failed to convert JSON to " << desc->full_name() << " due to "
               << status.ToString();
  }
  if (status_out) *status_out = status;
  return status.ok();
}

// Appends to the repeated field and does not clear it first. The field is checked before the text
// is parsed, since AddMessage is only allowed on a repeated message field. Unknown JSON fields in
// the elements are ignored.
bool JsonUtil::JsonArrayStringToProto(const std::string& json, const std::string& field_name,
                                      pb::Message* msg, bool allow_single_object) {
  const pb::Descriptor* desc = msg->GetDescriptor();
  const pb::FieldDescriptor* field = desc->FindFieldByName(field_name);
  if (!field) {
    LOG(ERROR) << "Unable to find field " << field_name << " in " << desc->name();
    return false;
  }
  if (field->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) {
    LOG(ERROR) << "Field " << field_name << " is not of type message in " << desc->name();
    return false;
  }
  if (!field->is_repeated()) {
    LOG(ERROR) << "Field " << field_name << " is not repeated in " << desc->name();
    return false;
  }
  Json::Value root;
  if (!ParseJson(json, &root, nullptr, Classic())) {
    LOG(ERROR) << "Unable to parse JSON array: " << json;
    return false;
  }
  const pb::Reflection* refl = msg->GetReflection();
  if (!root.isArray()) {
    // The new element is added before its text is converted, so it remains in the field even when
    // the conversion fails.
    if (allow_single_object && JsonStringToProto(json, refl->AddMessage(msg, field), true)) {
      return true;
    }
    LOG(ERROR) << "JSON input is not an array: " << json;
    return false;
  }
  const Json::Value bad("__bad_value__");
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    const Json::Value element = root.get(i, bad);
    if (element == bad) {
      LOG(ERROR) << "Unable to parse JSON value at index " << i << ":" << json;
      return false;
    }
    // The element is turned back into text because the converter takes text. Elements added before
    // a failure stay in msg.
    if (!JsonStringToProto(ToCompactString(element), refl->AddMessage(msg, field), true)) {
      return false;
    }
  }
  return true;
}

// Merges the top level only. An object in dst must equal its counterpart in src, while any other
// value in dst is replaced: {"a": 1} with {"a": 2} gives {"a": 2}, but {"a": {"x": 1}} with {"a":
// {"x": 2}} is a conflict.
bool JsonUtil::ConcatJsonObjects(Json::Value& dst, const Json::Value& src) {
  if (!dst.isObject() || !src.isObject()) return false;
  const auto names = src.getMemberNames();
  // Conflicts are looked for in a pass of their own, so no value of src has been copied when one
  // is found.
  for (const auto& name : names) {
    const Json::Value& d = dst[name];
    if (d.isObject() && d != src[name]) {
      LOG(ERROR) << "conflict key :" << name << "with value " << Styled(d) << " vs "
                 << Styled(src[name]);
      return false;
    }
  }
  for (const auto& name : names) {
    // After the first pass, an object still in dst is known to equal the one in src, so it needs
    // no copy.
    if (!dst[name].isObject()) dst[name] = src[name];
  }
  return true;
}

namespace {
// Reads 'member' of the file; false when the file does not open. A member of
// the wrong type reads as absent.
bool ReadMember(const std::string& path, const std::string& member, Json::Value* out) {
  Json::Value root;
  // The true makes a file that opens but does not parse end the process, so false here means only
  // that it did not open.
  if (!JsonUtil::ReadFile(path, &root, true)) return false;
  *out = root.isObject() ? root.get(member, Json::Value()) : Json::Value();
  return true;
}

// -1 stands for a value that is missing or not an int64, so a stored -1 cannot be told from a
// missing one.
int64_t AsId(const Json::Value& v) { return v.isInt64() ? v.asInt64() : -1; }
}  // namespace

// Returns -1 when the file does not open or has no usable id, so the caller can carry on. Other
// negative ids are returned as they are.
int64_t JsonUtil::LoadIdFromJsonFile(const std::string& path) {
  Json::Value v;
  if (!ReadMember(path, "id", &v)) {
    LOG(ERROR) << "Error reading id from " << path;
    return -1;
  }
  const int64_t id = AsId(v);
  if (id == -1) {
    LOG(ERROR) << "Cannot read a valid id from " << path
               << ". Override the appropriate flag when bringing up a test " << "server.";
  }
  return id;
}

// The strict form: a file that does not open, a missing id or a negative one ends the process, so
// a returned id is at least 0.
int64_t JsonUtil::ReadIdFromJson(const std::string& path) {
  Json::Value v;
  if (!ReadMember(path, "id", &v)) LOG(FATAL) << "Error reading id from " << path;
  const int64_t id = AsId(v);
  CHECK(id >= 0) << "Error reading id from json file " << path;
  return id;
}

std::string JsonUtil::ReadValueFromJson(const std::string& path, const std::string& key) {
  Json::Value v;
  if (!ReadMember(path, key, &v)) LOG(FATAL) << "Error reading json file " << path;
  // The marker takes the place of a missing or non-string member, so a file that really holds the
  // text "WrongValue" also fails the check below. An empty string passes.
  const std::string value = v.isString() ? v.asString() : "WrongValue";
  CHECK(value != "WrongValue") << "Error getting " << key << " from json file " << path;
  return value;
}

}  // namespace tarvex
