/*
 * Decodes JSON arrays of strings, keeps them as lists of allowed values, and prints such lists.
 * DecodeStringArray hands the text to ArrayReader, a one-pass reader whose position i_ moves
 * forward token by token, and collects the strings in a local vector. Only after the whole text
 * has parsed do they move to the caller's vector. RegisterValueList builds on that and aborts the
 * process on bad text.
 */
#include "util/record/value_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace record {

bool ValueList::Contains(std::string_view v) const {
  return std::find(values.begin(), values.end(), v) != values.end();
}

namespace {

// Picks the shortest UTF-8 form for c. For example 0x20AC takes the three-byte branch and gives E2
// 82 AC. The caller has replaced lone surrogates beforehand.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Keeps only a view of the text, so the text must outlive the reader. One reader serves one Read,
// because i_ is not reset.
class ArrayReader {
 public:
  explicit ArrayReader(std::string_view t) : t_(t) {}

  bool Read(std::vector<std::string>* out, std::string* err) {
    Blank();
    if (!Eat('[')) return Fail("expected '['", err);
    Blank();
    // The empty array is accepted only here. After a comma the loop demands another string, so
    // ["a",] fails with "expected a string".
    if (Eat(']')) return End(err);
    for (;;) {
      std::string s;
      if (!String(&s, err)) return false;
      out->push_back(std::move(s));
      Blank();
      if (Eat(']')) return End(err);
      if (!Eat(',')) return Fail("expected ',' or ']'", err);
      Blank();
    }
  }

 private:
  bool End(std::string* err) {
    Blank();
    // Trailing white space is allowed, but anything else after the closing bracket is an error.
    return i_ == t_.size() || Fail("text after the array", err);
  }
  void Blank() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool Eat(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Returns false so that callers can write the error and leave in one statement. The offset is
  // where reading stopped, which can be just past the offending character.
  bool Fail(const char* what, std::string* err) {
    *err = std::string(what) + " at offset " + std::to_string(i_);
    return false;
  }
  bool Hex4(uint32_t* v) {
    // Needs all four digits inside the text before reading any, so the loop can index without a
    // check.
    if (i_ + 4 > t_.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = t_[i_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      *v = *v * 16 + d;
    }
    return true;
  }
  bool String(std::string* s, std::string* err) {
    if (!Eat('"')) return Fail("expected a string", err);
    for (;;) {
      if (i_ >= t_.size()) return Fail("unterminated string", err);
      char c = t_[i_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string", err);
      if (c != '\\') {
        s->push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return Fail("unterminated string", err);
      char e = t_[i_++];
      switch (e) {
        case '"': case '\\': case '/': s->push_back(e); break;
        case 'b': s->push_back('\b'); break;
        case 'f': s->push_back('\f'); break;
        case 'n': s->push_back('\n'); break;
        case 'r': s->push_back('\r'); break;
        case 't': s->push_back('\t'); break;
        case 'u': {
          uint32_t c1;
          if (!Hex4(&c1)) return Fail("bad \\u escape", err);
          if (c1 >= 0xD800 && c1 < 0xDC00 && i_ + 1 < t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
            size_t save = i_;
            i_ += 2;
            uint32_t c2;
            if (Hex4(&c2) && c2 >= 0xDC00 && c2 < 0xE000) {
              c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
            } else {
              // Not a low surrogate, so step back to its backslash. The high one becomes U+FFFD
              // and the next round reads the second escape on its own.
              i_ = save;
              c1 = 0xFFFD;
            }
          } else if (c1 >= 0xD800 && c1 < 0xE000) {
            c1 = 0xFFFD;
          }
          AppendUtf8(s, c1);
          break;
        }
        default: return Fail("bad escape", err);
      }
    }
  }

  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

bool DecodeStringArray(std::string_view text, std::vector<std::string>* out, std::string* err) {
  // A local vector keeps *out unchanged when the text turns out bad halfway.
  std::vector<std::string> v;
  if (!ArrayReader(text).Read(&v, err)) return false;
  out->insert(out->end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  return true;
}

void RegisterValueList(ValueList* list, std::string_view array_text) {
  std::string err;
  if (!DecodeStringArray(array_text, &list->values, &err)) {
    std::fprintf(stderr, "F value list %s: %s\n", list->name, err.c_str());
    std::fflush(stderr);
    std::abort();
  }
}

std::string FormatValues(const std::vector<std::string>& values) {
  std::string s = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s.push_back(' ');
    s += values[i];
  }
  s.push_back(']');
  return s;
}

}  // namespace record
