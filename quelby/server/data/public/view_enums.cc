/*
 * Translates compression and encryption policies between enum values and their JSON names. One
 * table per enumeration serves both directions, the converters search it, and the Read and Write
 * functions wrap the converters for int64 values and a bool result. Success is signalled only by
 * an empty error text.
 */
#include "quelby/server/data/public/view_enums.h"

#include <cstdint>
#include <utility>

#include "quelby/server/data/public/enum_util.h"

namespace quelby::server::data::public_ {
namespace {

// A value missing from this table can be neither read by name nor written.
constexpr std::pair<CompressionPolicy, const char*> kCompression[] = {
    {CompressionPolicy::kCompressionNone, "kCompressionNone"},
    {CompressionPolicy::kCompressionLow, "kCompressionLow"},
    {CompressionPolicy::kCompressionHigh, "kCompressionHigh"},
};
constexpr std::pair<EncryptionPolicy, const char*> kEncryption[] = {
    {EncryptionPolicy::kEncryptionNone, "kEncryptionNone"},
    {EncryptionPolicy::kEncryptionWeak, "kEncryptionWeak"},
    {EncryptionPolicy::kEncryptionStrong, "kEncryptionStrong"},
};

}  // namespace

std::string ConvertCompressionPolicyToString(CompressionPolicy v, std::string* err) {
  // Cleared first because callers test this text; a message left from an earlier call would make a
  // success look like a failure.
  err->clear();
  if (const char* n = NameIn(kCompression, v)) return n;
  *err = "Invalid compression policy: " + std::to_string(static_cast<int32_t>(v));
  return "";
}

CompressionPolicy ConvertStringToCompressionPolicy(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kCompression, s)) return *v;
  *err = "Undefined compression policy: " + std::string(s);
  // This is also a valid result, so the return value alone cannot reveal a miss.
  return CompressionPolicy::kCompressionNone;
}

std::string ConvertEncryptionPolicyToString(EncryptionPolicy v, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kEncryption, v)) return n;
  *err = "Invalid encryption policy: " + std::to_string(static_cast<int32_t>(v));
  return "";
}

EncryptionPolicy ConvertStringToEncryptionPolicy(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kEncryption, s)) return *v;
  *err = "Undefined encryption policy: " + std::string(s);
  // 3 has no row in kEncryption, so passing this result to the writer gives "Invalid encryption
  // policy: 3".
  return static_cast<EncryptionPolicy>(3);
}

bool ReadCompressionPolicy(std::string_view raw, int64_t* v, std::string* err) {
  CompressionPolicy p = ConvertStringToCompressionPolicy(StripQuotes(raw), err);
  // On a miss the caller's value stays untouched.
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(p);
  return true;
}

// On failure the name is still overwritten, with the empty text.
bool WriteCompressionPolicy(int64_t v, std::string* name, std::string* err) {
  *name = ConvertCompressionPolicyToString(static_cast<CompressionPolicy>(v), err);
  return err->empty();
}

bool ReadEncryptionPolicy(std::string_view raw, int64_t* v, std::string* err) {
  EncryptionPolicy p = ConvertStringToEncryptionPolicy(StripQuotes(raw), err);
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(p);
  return true;
}

bool WriteEncryptionPolicy(int64_t v, std::string* name, std::string* err) {
  *name = ConvertEncryptionPolicyToString(static_cast<EncryptionPolicy>(v), err);
  return err->empty();
}

}  // namespace quelby::server::data::public_
