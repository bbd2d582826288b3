/*
 * Turns bytes into Base64 text and back, with the alphabet, padding and blank handling chosen by a
 * Base64Format. Encoding indexes an alphabet string directly; decoding uses reverse tables built
 * from the same strings at compile time, so the two directions cannot drift apart. The decoder
 * runs whole groups through a fast loop and hands any group holding a blank, padding, a bad byte
 * or the end of the text to a slower loop, which then returns to the fast one.
 */
#include "util/record/base64.h"

#include <array>
#include <cstdint>

namespace record {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Character -> six bits, -1 for a character outside the alphabet.
constexpr std::array<int8_t, 256> Reverse(const char* alphabet) {
  std::array<int8_t, 256> t{};
  // Zero is the value of the first alphabet character, so unused entries need -1 to be told apart.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kStandardValues = Reverse(kStandard);
constexpr std::array<int8_t, 256> kUrlSafeValues = Reverse(kUrlSafe);

bool IsBlank(Base64Blanks blanks, unsigned char c) {
  switch (blanks) {
    case Base64Blanks::kNone: return false;
    case Base64Blanks::kLineBreaks: return c == '\r' || c == '\n';
    case Base64Blanks::kAsciiSpace: return c == ' ' || (c >= '\t' && c <= '\r');
  }
  return false;
}

}  // namespace

size_t Base64EncodedLen(size_t n, bool padding) {
  const size_t tail = n % 3;
  // Four bytes leave a tail of 1: 4 + 4 = 8 characters with padding, 4 + 2 = 6 without.
  return n / 3 * 4 + (tail == 0 ? 0 : padding ? 4 : tail + 1);
}

std::string Base64Encode(std::string_view data, const Base64Format& format) {
  const char* alpha = format.alphabet == Base64Alphabet::kUrlSafe ? kUrlSafe : kStandard;
  std::string out;
  out.reserve(Base64EncodedLen(data.size(), format.padding));
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0;
  // Written as i + 2 < size, since size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += alpha[v >> 18];
    out += alpha[(v >> 12) & 63];
    out += alpha[(v >> 6) & 63];
    out += alpha[v & 63];
  }
  const size_t tail = data.size() - i;
  if (tail == 0) return out;
  const uint32_t v = uint32_t(p[i]) << 16 | (tail == 2 ? uint32_t(p[i + 1]) << 8 : 0);
  out += alpha[v >> 18];
  out += alpha[(v >> 12) & 63];
  if (tail == 2) out += alpha[(v >> 6) & 63];
  if (format.padding) out.append(3 - tail, '=');
  return out;
}

bool Base64Decode(std::string_view text, std::string* out, std::string* err, const Base64Format& format) {
  const std::array<int8_t, 256>& values =
      format.alphabet == Base64Alphabet::kUrlSafe ? kUrlSafeValues : kStandardValues;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out->clear();
  out->reserve(n / 4 * 3 + 2);
  auto fail = [&](size_t pos) {
    out->clear();
    if (err) *err = "illegal base64 data at input byte " + std::to_string(pos);
    return false;
  };
  auto blank = [&](unsigned char c) { return IsBlank(format.blanks, c); };
  // Packs four six-bit values into 24 bits and writes len - 1 bytes: 2 characters give one byte, 4
  // give three.
  auto emit = [out](const uint32_t (&v)[4], int len) {
    const uint32_t w = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
    out->push_back(static_cast<char>(w >> 16));
    if (len > 2) out->push_back(static_cast<char>((w >> 8) & 0xFF));
    if (len > 3) out->push_back(static_cast<char>(w & 0xFF));
  };
  size_t si = 0;
  for (;;) {
    // Groups of four alphabet characters, the common case.
    while (n - si >= 4) {
      const int a = values[s[si]], b = values[s[si + 1]], c = values[s[si + 2]], d = values[s[si + 3]];
      // One -1 makes the whole OR negative. Breaking before si moves lets the slow loop read the
      // same group again from its start.
      if ((a | b | c | d) < 0) break;
      emit({uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)}, 4);
      si += 4;
    }
    // One group by Go's rules (decodeQuantum): blanks skipped, then padding
    // and the end of the text.
    uint32_t v[4] = {0, 0, 0, 0};
    int len = 4;
    for (int j = 0; j < 4; ++j) {
      if (si == n) {
        if (j == 0) return true;
        // A lone character holds only six bits, too few for a byte, so it fails even without
        // padding. "Zm9vY" stops with si = 5 and j = 1, naming offset 4.
        if (j == 1 || format.padding) return fail(si - j);
        len = j;
        break;
      }
      const unsigned char in = s[si++];
      if (const int d = values[in]; d >= 0) {
        v[j] = static_cast<uint32_t>(d);
        continue;
      }
      if (blank(in)) {
        // Undoes the loop's increment, so a blank uses up no slot of the group.
        --j;
        continue;
      }
      if (in != '=' || j < 2) return fail(si - 1);
      if (j == 2) {  // a second "=" must follow
        while (si < n && blank(s[si])) ++si;
        if (si == n) return fail(n);
        if (s[si] != '=') return fail(si - 1);
        ++si;
      }
      while (si < n && blank(s[si])) ++si;
      // Nothing but blanks may follow the padding: "Zg==Zg==" fails at offset 4.
      if (si < n) return fail(si);
      len = j;
      break;
    }
    emit(v, len);
    // A short group can only be the last one.
    if (len < 4) return true;
  }
}

}  // namespace record
