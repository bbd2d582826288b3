#include "util/misc/base64_utils.h"

#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/record/base64.h"

namespace googleapis::strings {
namespace {

using record::Base64Alphabet;
using record::Base64Blanks;
using record::Base64Format;

// Readers skip white space anywhere; padding may be left out.
constexpr Base64Format kReadStandard{.padding = false, .blanks = Base64Blanks::kAsciiSpace};
constexpr Base64Format kReadWebSafe{
    .alphabet = Base64Alphabet::kUrlSafe, .padding = false, .blanks = Base64Blanks::kAsciiSpace};

std::string_view Bytes(const unsigned char* src, int szsrc) {
  return szsrc <= 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(src), szsrc);
}

int EscapeToBuffer(const unsigned char* src, int szsrc, char* dest, int szdest, const Base64Format& f) {
  if (szsrc <= 0) return 0;
  const std::string text = record::Base64Encode(Bytes(src, szsrc), f);
  if (szdest < 0 || text.size() > static_cast<size_t>(szdest)) return 0;
  std::memcpy(dest, text.data(), text.size());
  return static_cast<int>(text.size());
}

bool Unescape(const char* src, int szsrc, std::string* dest, const Base64Format& f) {
  return record::Base64Decode(szsrc <= 0 ? std::string_view() : std::string_view(src, szsrc), dest, nullptr, f);
}

}  // namespace

int CalculateBase64EscapedLen(int input_len, bool do_padding) {
  const uint64_t wide = record::Base64EncodedLen(input_len < 0 ? 0 : static_cast<size_t>(input_len), do_padding);
  // A count beyond 32 bits wraps, as the 32-bit sum would.
  const int len = static_cast<int>(static_cast<uint32_t>(wide));
  CHECK(len >= input_len);
  return len;
}

int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest) {
  return EscapeToBuffer(src, szsrc, dest, szdest, {});
}

int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest, bool do_padding) {
  return EscapeToBuffer(src, szsrc, dest, szdest, {.alphabet = Base64Alphabet::kUrlSafe, .padding = do_padding});
}

void Base64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  *dest = record::Base64Encode(Bytes(src, szsrc), {.padding = do_padding});
}

void Base64Escape(const std::string& src, std::string* dest) { *dest = record::Base64Encode(src); }

void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  *dest = record::Base64Encode(Bytes(src, szsrc), {.alphabet = Base64Alphabet::kUrlSafe, .padding = do_padding});
}

bool Base64Unescape(const char* src, int szsrc, std::string* dest) {
  return Unescape(src, szsrc, dest, kReadStandard);
}

bool WebSafeBase64Unescape(const char* src, int szsrc, std::string* dest) {
  return Unescape(src, szsrc, dest, kReadWebSafe);
}

}  // namespace googleapis::strings
