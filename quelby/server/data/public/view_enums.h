// Converter pairs of the storage-domain policy enumerations.
#pragma once

#include <string>
#include <string_view>

#include "quelby/server/data/public/view_enums.rec.h"

namespace quelby::server::data::public_ {

// Exact, case-sensitive. On a miss: the empty text, or kCompressionNone (0)
// and 3 for the encryption policy, with the error; callers test the error.
std::string ConvertCompressionPolicyToString(CompressionPolicy v, std::string* err);
CompressionPolicy ConvertStringToCompressionPolicy(std::string_view s, std::string* err);
std::string ConvertEncryptionPolicyToString(EncryptionPolicy v, std::string* err);
EncryptionPolicy ConvertStringToEncryptionPolicy(std::string_view s, std::string* err);

}  // namespace quelby::server::data::public_
