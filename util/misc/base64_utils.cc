#include "util/misc/base64_utils.h"

#include <glog/logging.h>

#include <array>
#include <cstdint>

namespace googleapis {

namespace {
constexpr std::array<unsigned char, 256> MakeAsciiPropertyBits() {
  std::array<unsigned char, 256> bits{};
  for (int c = 0x09; c <= 0x0D; ++c) bits[c] |= kAsciiSpace;
  bits[' '] |= kAsciiSpace;
  return bits;
}
}  // namespace

const std::array<unsigned char, 256> kAsciiPropertyBits = MakeAsciiPropertyBits();

}  // namespace googleapis

namespace googleapis::strings {
namespace {

constexpr char kBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafeBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<signed char, 256> MakeUnBase64(const char* alphabet) {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr std::array<signed char, 256> kUnBase64 = MakeUnBase64(kBase64Chars);
constexpr std::array<signed char, 256> kUnWebSafeBase64 = MakeUnBase64(kWebSafeBase64Chars);

bool IsSpace(unsigned char c) { return (kAsciiPropertyBits[c] & kAsciiSpace) != 0; }

int Base64EscapeInternal(const unsigned char* src, int szsrc, char* dest, int szdest,
                         const char* base64, bool do_padding) {
  if (szsrc <= 0) return 0;
  char* cur = dest;
  const unsigned char* const limit = src + szsrc;
  auto room = [&](int n) { return (dest + szdest) - cur >= n; };
  while (limit - src > 2) {
    if (!room(4)) return 0;
    cur[0] = base64[src[0] >> 2];
    cur[1] = base64[((src[0] & 0x3) << 4) | (src[1] >> 4)];
    cur[2] = base64[((src[1] & 0xf) << 2) | (src[2] >> 6)];
    cur[3] = base64[src[2] & 0x3f];
    cur += 4;
    src += 3;
  }
  switch (limit - src) {
    case 1:
      if (!room(2)) return 0;
      cur[0] = base64[src[0] >> 2];
      cur[1] = base64[(src[0] & 0x3) << 4];
      cur += 2;
      if (do_padding) {
        if (!room(2)) return 0;
        cur[0] = '=';
        cur[1] = '=';
        cur += 2;
      }
      break;
    case 2:
      if (!room(3)) return 0;
      cur[0] = base64[src[0] >> 2];
      cur[1] = base64[((src[0] & 0x3) << 4) | (src[1] >> 4)];
      cur[2] = base64[(src[1] & 0xf) << 2];
      cur += 3;
      if (do_padding) {
        if (!room(1)) return 0;
        *cur++ = '=';
      }
      break;
    default:
      break;
  }
  return static_cast<int>(cur - dest);
}

void Base64EscapeToString(const unsigned char* src, int szsrc, std::string* dest,
                          const char* base64, bool do_padding) {
  dest->clear();
  if (szsrc <= 0) return;
  dest->resize(CalculateBase64EscapedLen(szsrc, do_padding));
  const int written =
      Base64EscapeInternal(src, szsrc, dest->data(), static_cast<int>(dest->size()), base64, do_padding);
  dest->resize(written);
}

bool Base64UnescapeInternal(const char* src, int szsrc, std::string* dest,
                            const std::array<signed char, 256>& table) {
  dest->clear();
  if (szsrc < 0) szsrc = 0;
  dest->resize(3 * (szsrc / 4) + szsrc % 4);
  auto* out = reinterpret_cast<unsigned char*>(dest->data());
  const auto* in = reinterpret_cast<const unsigned char*>(src);
  const auto* const end = in + szsrc;
  int n = 0;
  uint32_t acc = 0;
  int pending = 0;  // data characters of the current group
  auto fail = [&] {
    dest->clear();
    return false;
  };
  while (in < end) {
    // Four data characters at once where they stand together.
    if (pending == 0 && end - in >= 4) {
      const int a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
      if ((a | b | c | d) >= 0) {
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out[n++] = static_cast<unsigned char>(v >> 16);
        out[n++] = static_cast<unsigned char>(v >> 8);
        out[n++] = static_cast<unsigned char>(v);
        in += 4;
        continue;
      }
    }
    const unsigned char ch = *in;
    if (IsSpace(ch)) {
      ++in;
      continue;
    }
    if (ch == '=') break;
    const int v = table[ch];
    if (v < 0) return fail();
    acc = (acc << 6) | static_cast<uint32_t>(v);
    ++in;
    if (++pending == 4) {
      out[n++] = static_cast<unsigned char>(acc >> 16);
      out[n++] = static_cast<unsigned char>(acc >> 8);
      out[n++] = static_cast<unsigned char>(acc);
      acc = 0;
      pending = 0;
    }
  }
  int expected_pad = 0;
  switch (pending) {
    case 0:
      break;
    case 1:
      return fail();
    case 2:
      out[n++] = static_cast<unsigned char>(acc >> 4);
      expected_pad = 2;
      break;
    case 3:
      out[n++] = static_cast<unsigned char>(acc >> 10);
      out[n++] = static_cast<unsigned char>(acc >> 2);
      expected_pad = 1;
      break;
  }
  int pads = 0;
  for (; in < end; ++in) {
    if (*in == '=') {
      ++pads;
    } else if (!IsSpace(*in)) {
      return fail();
    }
  }
  if (pads != 0 && pads != expected_pad) return fail();
  dest->resize(n);
  return true;
}

}  // namespace

int CalculateBase64EscapedLen(int input_len, bool do_padding) {
  int64_t wide = (static_cast<int64_t>(input_len) / 3) * 4;
  if (input_len % 3 == 1) {
    wide += do_padding ? 4 : 2;
  } else if (input_len % 3 == 2) {
    wide += do_padding ? 4 : 3;
  }
  // A count beyond 32 bits wraps, as the 32-bit sum would.
  const int len = static_cast<int>(static_cast<uint32_t>(wide));
  CHECK(len >= input_len);
  return len;
}

int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest) {
  return Base64EscapeInternal(src, szsrc, dest, szdest, kBase64Chars, true);
}

int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest,
                        bool do_padding) {
  return Base64EscapeInternal(src, szsrc, dest, szdest, kWebSafeBase64Chars, do_padding);
}

void Base64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  Base64EscapeToString(src, szsrc, dest, kBase64Chars, do_padding);
}

void Base64Escape(const std::string& src, std::string* dest) {
  Base64Escape(reinterpret_cast<const unsigned char*>(src.data()), static_cast<int>(src.size()), dest,
               true);
}

void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  Base64EscapeToString(src, szsrc, dest, kWebSafeBase64Chars, do_padding);
}

bool Base64Unescape(const char* src, int szsrc, std::string* dest) {
  return Base64UnescapeInternal(src, szsrc, dest, kUnBase64);
}

bool WebSafeBase64Unescape(const char* src, int szsrc, std::string* dest) {
  return Base64UnescapeInternal(src, szsrc, dest, kUnWebSafeBase64);
}

}  // namespace googleapis::strings
