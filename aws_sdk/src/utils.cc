/*
 * Holds the helpers that the rest of the AWS layer builds on: date parsing and formatting,
 * SHA-256, HMAC, hex and Base64, URL encoding, and the URI type. Dates are kept as milliseconds
 * since 1970 in UTC and are converted to and from calendar fields by integer arithmetic, without
 * the C library's time zone functions. The signer depends on the exact output of the formatting,
 * encoding and host header functions, so a change here can invalidate signatures.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "aws/core/http/HttpTypes.h"
#include "aws/core/http/URI.h"
#include "aws/core/utils/DateTime.h"
#include "aws/core/utils/HashingUtils.h"
#include "aws/core/utils/StringUtils.h"
#include "util/record/base64.h"

namespace Aws {
namespace Utils {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of the year and January and
  // February belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0 and 1 January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01. For that date the
  // era is 4 and doe is 135080, so 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Accepts the extended form, the basic form, or an extended date alone, which means midnight.
// Without an offset the time is taken as UTC, and *ms is written only on success.
bool ParseIso(const std::string& s, int64_t* ms) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  const char* p = s.c_str();
  int n = 0;
  if (std::sscanf(p, "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &n) == 6) {
  } else if (std::sscanf(p, "%4d%2d%2dT%2d%2d%2d%n", &y, &mo, &d, &h, &mi, &se, &n) == 6) {
  } else if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3) {
  } else {
    return false;
  }
  // The %n count is stored only when the whole pattern matched, so p now points just past the date
  // and time.
  p += n;
  int frac_ms = 0;
  if (*p == '.') {
    ++p;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Only three digits count and shorter fractions are padded: ".5" gives 500 ms and ".1239"
      // gives 123 ms.
      if (digits < 3) frac_ms = frac_ms * 10 + (*p - '0');
      ++digits;
      ++p;
    }
    for (; digits < 3; ++digits) frac_ms *= 10;
  }
  int offset_min = 0;
  if (*p == '+' || *p == '-') {
    int oh = 0, om = 0;
    const int sign = *p == '-' ? -1 : 1;
    if (std::sscanf(p + 1, "%2d:%2d", &oh, &om) < 1) return false;
    offset_min = sign * (oh * 60 + om);
  }
  // Hour 24 and second 60 are allowed, for midnight at the end of a day and for leap seconds. The
  // arithmetic carries them into the next unit.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 24 || mi < 0 || mi > 59 || se < 0 ||
      se > 60) {
    return false;
  }
  // The offset is subtracted to reach UTC, so 01:00:00+01:00 becomes 00:00:00.
  const int64_t secs = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se -
                       static_cast<int64_t>(offset_min) * 60;
  *ms = secs * 1000 + frac_ms;
  return true;
}

bool ParseRfc822(const std::string& s, int64_t* ms) {
  char wd[8] = {0}, mon[8] = {0};
  int d, y, h, mi, se;
  const char* p = s.c_str();
  const char* comma = std::strchr(p, ',');
  // The weekday is optional and not checked, since parsing starts after the comma if there is one.
  if (comma) p = comma + 1;
  (void)wd;
  if (std::sscanf(p, " %d %3s %d %d:%d:%d", &d, mon, &y, &h, &mi, &se) != 6) return false;
  // Out-of-range fields are no date (and would overflow the arithmetic).
  if (d < 1 || d > 31 || y < 0 || y > 9999 || h < 0 || h > 24 || mi < 0 || mi > 59 || se < 0 ||
      se > 60) {
    return false;
  }
  int m = -1;
  for (int i = 0; i < 12; ++i) {
    // Month names must match the English abbreviations exactly, including case. An unknown name
    // leaves m at -1 and the text is rejected.
    if (std::strcmp(mon, kMonths[i]) == 0) m = i + 1;
  }
  if (m < 0) return false;
  *ms = (DaysFromCivil(y, m, d) * 86400 + h * 3600 + mi * 60 + se) * 1000;
  return true;
}

struct Civil {
  int64_t y;
  unsigned m, d, h, mi, s, wd;
};

Civil ToCivil(int64_t ms) {
  // Far past any printable date; keeps the arithmetic below in range.
  constexpr int64_t kMaxMs = int64_t{8640000000} * 1000000;
  ms = std::clamp(ms, -kMaxMs, kMaxMs);
  // Both divisions round down rather than toward zero, so that times before 1970 fall on the right
  // day. For -1 ms, secs is -1, days is -1 and rem is 86399, which is 23:59:59 on 1969-12-31.
  int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  Civil c;
  c.h = static_cast<unsigned>(rem / 3600);
  c.mi = static_cast<unsigned>(rem % 3600 / 60);
  c.s = static_cast<unsigned>(rem % 60);
  // Day 0 gives 11 % 7 = 4, Thursday in kDays. Adding 11 keeps the sum positive for negative days,
  // whose remainder can go down to -6.
  c.wd = static_cast<unsigned>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // From here on this is the inverse of DaysFromCivil, with the same March-based years and
  // 400-year eras. The two must change together.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The subtractions take out the leap days, so that dividing by 365 gives the year within the
  // era. For 1970-01-01, doe is 135080 and yoe is 369, the March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  c.d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 0 is March and 10 is January. January and February then move
  // to the next calendar year.
  c.m = mp < 10 ? mp + 3 : mp - 9;
  c.y = y + (c.m <= 2);
  return c;
}

}  // namespace

// Seconds far beyond any date (about 280,000 years) or NaN make no time.
DateTime::DateTime(double seconds) {
  // Rejects input that llround could not represent as milliseconds. This is the same bound in
  // seconds that ToCivil applies in milliseconds.
  constexpr double kMaxSeconds = 8.64e12;
  if (std::isnan(seconds) || seconds > kMaxSeconds || seconds < -kMaxSeconds) return;
  millis_ = static_cast<int64_t>(std::llround(seconds * 1000));
  valid_ = true;
}

DateTime::DateTime(std::chrono::system_clock::time_point tp)
    : millis_(std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch())
                  .count()),
      valid_(true) {}

// Text that cannot be parsed raises no error: millis_ and valid_ keep their initial values.
DateTime::DateTime(const std::string& text, DateFormat format) {
  int64_t ms = 0;
  bool ok = false;
  switch (format) {
    case DateFormat::RFC822:
      ok = ParseRfc822(text, &ms);
      break;
    case DateFormat::ISO_8601:
    case DateFormat::ISO_8601_BASIC:
      ok = ParseIso(text, &ms);
      break;
    case DateFormat::AutoDetect:
      // ISO is tried first, and RFC 822 only if that fails.
      ok = ParseIso(text, &ms) || ParseRfc822(text, &ms);
      break;
  }
  if (ok) {
    millis_ = ms;
    valid_ = true;
  }
}

DateTime DateTime::Now() { return DateTime(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point DateTime::UnderlyingTimestamp() const {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
}

std::string DateTime::ToGmtString(DateFormat format) const {
  const Civil c = ToCivil(millis_);
  char buf[64];
  switch (format) {
    case DateFormat::RFC822:
      std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02u:%02u:%02u GMT", kDays[c.wd], c.d,
                    kMonths[c.m - 1], static_cast<long long>(c.y), c.h, c.mi, c.s);
      break;
    case DateFormat::ISO_8601_BASIC:
      std::snprintf(buf, sizeof buf, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(c.y),
                    c.m, c.d, c.h, c.mi, c.s);
      break;
    // Covers ISO_8601 and AutoDetect. Milliseconds are not printed in any of the formats.
    default:
      std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                    static_cast<long long>(c.y), c.m, c.d, c.h, c.mi, c.s);
      break;
  }
  return buf;
}

// Matches the first eight characters of the ISO_8601_BASIC form for four-digit years, as the
// signer needs for its scope.
std::string DateTime::ToGmtDateStamp() const {
  const Civil c = ToCivil(millis_);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02u", static_cast<long long>(c.y), c.m, c.d);
  return buf;
}

// ---- hashing -------------------------------------------------------------------------

std::string HashingUtils::Base64Encode(const ByteBuffer& data) {
  return Base64Encode(data.ToString());
}

std::string HashingUtils::Base64Encode(const std::string& data) { return record::Base64Encode(data); }

// Padded text; white space anywhere is skipped. Bad text gives an empty buffer.
ByteBuffer HashingUtils::Base64Decode(const std::string& text) {
  std::string out;
  if (!record::Base64Decode(text, &out, nullptr, {.blanks = record::Base64Blanks::kAsciiSpace})) return ByteBuffer();
  return ByteBuffer(out);
}

std::string HashingUtils::HexEncode(const ByteBuffer& data) { return HexEncode(data.ToString()); }

// Writes two lower-case digits per byte, high half first, so byte 10 becomes "0a". Signature
// Version 4 requires lower case here, while percent escapes use upper case.
std::string HashingUtils::HexEncode(const std::string& data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

ByteBuffer HashingUtils::CalculateSHA256(const std::string& data) {
  ByteBuffer out(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out.GetUnderlyingData());
  return out;
}

// Returns the raw 32 bytes rather than hex, because SigningKey feeds each result in as the next
// key.
ByteBuffer HashingUtils::CalculateSHA256HMAC(const std::string& data, const ByteBuffer& key) {
  ByteBuffer out(SHA256_DIGEST_LENGTH);
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.GetUnderlyingData(), static_cast<int>(key.GetLength()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out.GetUnderlyingData(), &len);
  return out;
}

// ---- strings -------------------------------------------------------------------------

std::string StringUtils::URLEncode(const std::string& text) {
  // Only the unreserved characters stay as they are. A space becomes "%20", not "+", and "/"
  // becomes "%2F", as canonical queries require.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Reads '+' as a space, unlike the decoder in the signer's CanonicalQuery, so the two are not
// interchangeable. An incomplete or non-hex escape is copied unchanged.
std::string StringUtils::URLDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string StringUtils::ToLower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string StringUtils::Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

}  // namespace Utils

namespace Http {

const char* HttpMethodName(HttpMethod m) {
  switch (m) {
    case HttpMethod::HTTP_GET: return "GET";
    case HttpMethod::HTTP_POST: return "POST";
    case HttpMethod::HTTP_DELETE: return "DELETE";
    case HttpMethod::HTTP_PUT: return "PUT";
    case HttpMethod::HTTP_HEAD: return "HEAD";
    case HttpMethod::HTTP_PATCH: return "PATCH";
  }
  return "GET";
}

const char* SchemeName(Scheme s) { return s == Scheme::HTTP ? "http" : "https"; }

// Splits text into scheme, host, port, path and query. A missing path becomes "/", and without a
// scheme the member defaults remain.
URI::URI(const std::string& text) {
  std::string rest = text;
  const size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    const std::string scheme = Utils::StringUtils::ToLower(rest.substr(0, sep));
    // SetScheme also moves a default port, so it has to run before an explicit port is read
    // further down. Any scheme other than "http" is treated as HTTPS.
    SetScheme(scheme == "http" ? Scheme::HTTP : Scheme::HTTPS);
    rest = rest.substr(sep + 3);
  }
  // The query is cut off before the search for the path, so a '/' inside the query is not taken
  // for the start of the path.
  const size_t q = rest.find('?');
  if (q != std::string::npos) {
    query_ = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const size_t slash = rest.find('/');
  std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  path_ = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = host.rfind(':');
  // Colons inside a bracketed IPv6 address are not port separators. "[::1]" has no port, while in
  // "[::1]:8080" the last colon follows the bracket and starts one.
  if (colon != std::string::npos && host.find(']') == std::string::npos) {
    port_ = static_cast<uint16_t>(std::atoi(host.c_str() + colon + 1));
    host = host.substr(0, colon);
  } else if (colon != std::string::npos && host.rfind(']') < colon) {
    port_ = static_cast<uint16_t>(std::atoi(host.c_str() + colon + 1));
    host = host.substr(0, colon);
  }
  authority_ = host;
}

void URI::SetScheme(Scheme s) {
  // Judged against the old scheme, before it is replaced. Going from HTTPS to HTTP turns port 443
  // into 80 but leaves 8443 alone.
  const bool default_port = (scheme_ == Scheme::HTTPS && port_ == 443) ||
                            (scheme_ == Scheme::HTTP && port_ == 80);
  scheme_ = s;
  if (default_port) port_ = s == Scheme::HTTPS ? 443 : 80;
}

void URI::SetQueryString(const std::string& q) {
  // A leading '?' is dropped, because GetURIString adds its own.
  query_ = (!q.empty() && q[0] == '?') ? q.substr(1) : q;
}

// Takes key and value unencoded; passing encoded text would encode it twice. Existing parameters
// are kept, even those with the same key.
void URI::AddQueryStringParameter(const std::string& key, const std::string& value) {
  if (!query_.empty()) query_ += "&";
  query_ += Utils::StringUtils::URLEncode(key) + "=" + Utils::StringUtils::URLEncode(value);
}

// The signer signs this value as the host header, and GetURIString builds the URL from it too, so
// both agree on when the port is left out.
std::string URI::GetHostHeader() const {
  const bool default_port = (scheme_ == Scheme::HTTPS && port_ == 443) ||
                            (scheme_ == Scheme::HTTP && port_ == 80);
  return default_port ? authority_ : authority_ + ":" + std::to_string(port_);
}

std::string URI::GetURIString(bool include_query) const {
  std::string out = std::string(SchemeName(scheme_)) + "://" + GetHostHeader() + path_;
  if (include_query && !query_.empty()) out += "?" + query_;
  return out;
}

}  // namespace Http
}  // namespace Aws
