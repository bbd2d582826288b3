/*
 * Turns JSON text into a flat array of nodes and writes such nodes back as compact JSON. Parse
 * hands the text to a Parser, which checks it in one pass and appends a node per value, linking
 * siblings by index. Names and strings are views into the source text or into decoded_, so the
 * text must outlive the document. WriteJsonDoc walks the nodes with its own stack, and
 * MaskJsonSecrets and CompactJson are a parse followed by that walk. CompactRawJson works on the
 * bytes alone and checks no syntax.
 */
#include "util/record/json_doc.h"

#include <algorithm>

#include "util/record/utf8.h"

namespace record {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's quoteChar for syntax errors.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string r;
  AppendRune(&r, c);
  std::string q = GoQuote(r);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Checks and records one text. The node array and the decoded strings belong to the caller; i_
// only moves forward, and each reading method leaves it just past what it consumed. Any method
// that returns false after consuming input has set err, so callers just pass the false on.
class Parser {
 public:
  Parser(std::string_view t, std::vector<JsonDoc::Node>* nodes, std::deque<std::string>* decoded, bool defer)
      : t_(t), nodes_(nodes), decoded_(decoded), defer_(defer) {}
  std::string err;
  bool cut_short = false;  // the error is the end of the input
  bool deferred = false;   // some node was deferred

  // Nesting lives on an explicit stack, so deep input does not use up the call stack. The outer
  // loop reads one value; the inner loop then closes containers until a comma leads to the next
  // value or the top-level value is complete.
  bool Run() {
    struct Frame {
      uint32_t node;  // kNone inside a deferred element
      uint32_t last = JsonDoc::kNone;
      bool object = false;
      bool hidden = false;  // its children are not made into nodes
    };
    std::vector<Frame> stack;
    // Kept as a running sum of the hidden flags on the stack, so whether a value gets a node is
    // one comparison however deep it lies. Close must subtract what the push added.
    size_t hidden = 0;  // frames on the stack whose children are not nodes
    std::string_view key;
    bool have_key = false;
    Blanks();
    for (;;) {
      // A value at i_.
      if (AtEnd()) return Eof();
      const bool emit = hidden == 0;
      uint32_t idx = JsonDoc::kNone;
      // Counted even when the child gets no node of its own, so a deferred element still knows how
      // many direct children it has.
      if (!stack.empty() && stack.back().node != JsonDoc::kNone) (*nodes_)[stack.back().node].count++;
      if (emit) {
        idx = static_cast<uint32_t>(nodes_->size());
        nodes_->emplace_back();
        if (!stack.empty()) {
          Frame& f = stack.back();
          // Children form a singly linked list: the container's first names the oldest child, and
          // the frame's last is where the next one is hooked on. Indices are used rather than
          // pointers because emplace_back may move the array.
          if (f.last == JsonDoc::kNone)
            (*nodes_)[f.node].first = idx;
          else
            (*nodes_)[f.last].next = idx;
          f.last = idx;
          if (have_key) (*nodes_)[idx].key = key;
        }
        (*nodes_)[idx].begin = i_;
      }
      have_key = false;
      char c = t_[i_];
      bool open = false;
      JsonDoc::Type type = JsonDoc::kNull;
      std::string_view str;
      switch (c) {
        case '{':
        case '[': {
          // Tested before the push, so kMaxDepth containers may be open at once and the next one
          // fails. Containers inside deferred elements are on the stack too and count towards the
          // limit.
          if (stack.size() >= static_cast<size_t>(JsonDoc::kMaxDepth))
            return Bad(c, "exceeded max depth");
          const bool object = c == '{';
          // An element of a list: its own children wait for its reader.
          const bool defer = emit && defer_ && !stack.empty() && !stack.back().object;
          if (emit) {
            (*nodes_)[idx].type = object ? JsonDoc::kObject : JsonDoc::kArray;
            (*nodes_)[idx].deferred = defer;
            deferred = deferred || defer;
          }
          stack.push_back({idx, JsonDoc::kNone, object, !emit || defer});
          hidden += stack.back().hidden;
          ++i_;
          Blanks();
          if (AtEnd()) return Eof();
          // An empty container is accepted only here, right after its opening bracket. After a
          // comma the code goes straight to a value or a key, so the bracket in [1,] is rejected
          // as the beginning of a value.
          if (t_[i_] == (object ? '}' : ']')) {
            ++i_;
            Close(&stack, &hidden);
          } else if (object) {
            // The push above has already raised hidden for a deferred object, so its own names are
            // checked but not kept.
            if (!Key(&key, hidden == 0)) return false;
            have_key = true;
            open = true;
          } else {
            open = true;
          }
          break;
        }
        case '"':
          if (!String(&str, emit)) return false;
          type = JsonDoc::kString;
          break;
        case 't':
          if (!Literal("true")) return false;
          type = JsonDoc::kTrue;
          break;
        case 'f':
          if (!Literal("false")) return false;
          type = JsonDoc::kFalse;
          break;
        case 'n':
          if (!Literal("null")) return false;
          type = JsonDoc::kNull;
          break;
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            if (!NumberLit()) return false;
            type = JsonDoc::kNumber;
            break;
          }
          return Bad(c, "looking for beginning of value");
      }
      if (open) continue;
      // Containers are left out because their type was set on opening and Close sets their end.
      // The reference is taken only now, when no further node can be added before it is used.
      if (emit && c != '{' && c != '[') {
        JsonDoc::Node& n = (*nodes_)[idx];
        n.type = type;
        n.str = str;
        n.end = i_;
      }
      // After a value: close containers or move to the next element.
      for (;;) {
        Blanks();
        // With no container open the value just read was the whole document, so only blanks may
        // follow: "1 2" fails at the 2.
        if (stack.empty()) {
          if (!AtEnd()) return Bad(t_[i_], "after top-level value");
          return true;
        }
        if (AtEnd()) return Eof();
        const bool is_object = stack.back().object;
        char d = t_[i_];
        if (d == (is_object ? '}' : ']')) {
          ++i_;
          Close(&stack, &hidden);
          continue;
        }
        if (d != ',') return Bad(d, is_object ? "after object key:value pair" : "after array element");
        ++i_;
        Blanks();
        if (is_object) {
          if (!Key(&key, hidden == 0)) return false;
          have_key = true;
        }
        break;
      }
    }
  }

 private:
  // The container on top of the stack ended just before i_.
  template <class Stack>
  void Close(Stack* stack, size_t* hidden) {
    if (stack->back().node != JsonDoc::kNone) (*nodes_)[stack->back().node].end = i_;
    *hidden -= stack->back().hidden;
    stack->pop_back();
  }

  bool AtEnd() const { return i_ >= t_.size(); }
  void Blanks() {
    while (i_ < t_.size() && IsBlank(t_[i_])) ++i_;
  }
  // The input ended where a blank is allowed.
  bool Eof() {
    err = "unexpected end of JSON input";
    cut_short = true;
    return false;
  }
  // The input ended inside a token: Go's scanner reads the end as a blank,
  // so the token's own error names ' '.
  bool EofIn(const char* context) {
    cut_short = true;
    return Bad(' ', context);
  }
  bool Bad(char c, const char* context) {
    err = "invalid character " + QuoteChar(static_cast<unsigned char>(c)) + " " + context;
    return false;
  }

  // A member name, the colon and the blanks before the value; the name is
  // kept only when the member becomes a node.
  bool Key(std::string_view* key, bool keep) {
    if (AtEnd()) return Eof();
    if (t_[i_] != '"') return Bad(t_[i_], "looking for beginning of object key string");
    if (!String(key, keep)) return false;
    Blanks();
    if (AtEnd()) return Eof();
    if (t_[i_] != ':') return Bad(t_[i_], "after object key");
    ++i_;
    Blanks();
    return true;
  }

  // The message names the letter that was due: "trux" gives invalid character 'x' in literal true
  // (expecting 'e'). A following letter is not looked at here; "truex" fails in Run, as a stray
  // character after the value.
  bool Literal(const char* word) {
    for (size_t k = 0; word[k]; ++k, ++i_) {
      if (AtEnd() || t_[i_] != word[k]) {
        std::string ctx = std::string("in literal ") + word + " (expecting " +
                          QuoteChar(static_cast<unsigned char>(word[k])) + ")";
        return AtEnd() ? EofIn(ctx.c_str()) : Bad(t_[i_], ctx.c_str());
      }
    }
    return true;
  }

  bool Digit() const { return !AtEnd() && t_[i_] >= '0' && t_[i_] <= '9'; }

  bool NumberLit() {
    if (t_[i_] == '-') {
      ++i_;
      if (AtEnd()) return EofIn("in numeric literal");
      if (!Digit()) return Bad(t_[i_], "in numeric literal");
    }
    // A leading zero ends the integer part. For "01" the number is 0, and the 1 is then rejected
    // by Run as a character after the value.
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (Digit()) ++i_;
    }
    if (!AtEnd() && t_[i_] == '.') {
      ++i_;
      if (AtEnd()) return EofIn("after decimal point in numeric literal");
      if (!Digit()) return Bad(t_[i_], "after decimal point in numeric literal");
      while (Digit()) ++i_;
    }
    if (!AtEnd() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (!AtEnd() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (AtEnd()) return EofIn("in exponent of numeric literal");
      if (!Digit()) return Bad(t_[i_], "in exponent of numeric literal");
      while (Digit()) ++i_;
    }
    return true;
  }

  // Looks ahead without moving i_ or setting err. When it fails, Decode reads the same bytes again
  // as an escape of their own and reports any error there.
  bool Hex4(size_t at, uint32_t* r) const {
    if (at + 4 > t_.size()) return false;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int h = HexVal(t_[at + k]);
      if (h < 0) return false;
      v = v << 4 | h;
    }
    *r = v;
    return true;
  }

  // The text of the string literal at i_: a view of the source when it is
  // plain ASCII without escapes, else decoded into a text the document keeps
  // (only checked when it is not kept).
  bool String(std::string_view* text, bool keep) {
    const size_t start = i_ + 1;
    // i_ stays at the opening quote until the closing one is found, so after a break Decode can
    // start the literal afresh. An unterminated plain string also ends up there, and Decode
    // reports the end of input.
    for (size_t k = start; k < t_.size(); ++k) {
      const unsigned char c = t_[k];
      if (c == '"') {
        *text = t_.substr(start, k - start);
        i_ = k + 1;
        return true;
      }
      if (c < 0x20 || c == '\\' || c >= 0x80) break;
    }
    if (!keep) {
      // One buffer serves all the strings that are only checked, which spares an allocation for
      // each. The caller's view is not set on this path, so it must not be read when keep is
      // false.
      scratch_.clear();
      return Decode(&scratch_);
    }
    std::string out;
    if (!Decode(&out)) return false;
    *text = decoded_->emplace_back(std::move(out));
    return true;
  }

  bool Decode(std::string* out) {
    ++i_;  // opening quote
    for (;;) {
      if (AtEnd()) return Eof();
      unsigned char c = t_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Bad(c, "in string literal");
      if (c == '\\') {
        ++i_;
        if (AtEnd()) return EofIn("in string escape code");
        char e = t_[i_];
        switch (e) {
          case '"': case '\\': case '/': out->push_back(e); ++i_; continue;
          case 'b': out->push_back('\b'); ++i_; continue;
          case 'f': out->push_back('\f'); ++i_; continue;
          case 'n': out->push_back('\n'); ++i_; continue;
          case 'r': out->push_back('\r'); ++i_; continue;
          case 't': out->push_back('\t'); ++i_; continue;
          case 'u': break;
          default: return Bad(e, "in string escape code");
        }
        ++i_;
        uint32_t r = 0;
        for (size_t k = 0; k < 4; ++k) {
          if (AtEnd()) return EofIn("in \\u hexadecimal character escape");
          int h = HexVal(t_[i_]);
          if (h < 0) return Bad(t_[i_], "in \\u hexadecimal character escape");
          r = r << 4 | h;
          ++i_;
        }
        if (r >= 0xD800 && r <= 0xDFFF) {
          uint32_t lo;
          if (r < 0xDC00 && i_ + 1 < t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u' &&
              Hex4(i_ + 2, &lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            i_ += 6;
          } else {
            r = 0xFFFD;
          }
        }
        AppendRune(out, r);
        continue;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      uint32_t rune;
      size_t len = DecodeRune(t_, i_, &rune);
      // A byte that does not start a valid sequence becomes U+FFFD and only that one byte is
      // skipped, so decoding resumes at the very next byte.
      if (len == 0) {
        *out += "\xEF\xBF\xBD";
        ++i_;
      } else {
        out->append(t_.substr(i_, len));
        i_ += len;
      }
    }
  }

  std::string_view t_;
  std::vector<JsonDoc::Node>* nodes_;
  std::deque<std::string>* decoded_;
  const bool defer_;
  std::string scratch_;
  size_t i_ = 0;
};

// Texts from this size on have their node array reserved.
constexpr size_t kReserveFrom = 4096;

// Room for the nodes of the text, so the array is not moved while it grows:
// each value is the first one or follows a '[', a ':' or a ','. The room
// reserved past the real count is never touched, so it costs address space,
// not memory; beyond kMaxReserved the array grows as it needs.
size_t NodesToReserve(std::string_view t) {
  constexpr size_t kMaxReserved = size_t{1} << 22;
  size_t n = 1;
  // For {"a":[1,2]} this gives 1 + 3 = 4, exactly the object, the list and two numbers. Commas
  // between object members and punctuation inside strings push the result above the real count,
  // not below it.
  for (char c : t) n += c == ',' || c == ':' || c == '[';
  return std::min(n, kMaxReserved);
}

}  // namespace

// Replaces whatever the document held before, so views taken from an earlier parse must no longer
// be used. The error text is dropped when err is null.
bool JsonDoc::Parse(std::string_view text, std::string* err, bool defer_elements) {
  text_ = text;
  nodes_.clear();
  decoded_.clear();
  // A deferring parse makes few nodes; a short text grows its array cheaply
  // (and a document parsed again keeps its room).
  if (!defer_elements && text.size() > kReserveFrom) nodes_.reserve(NodesToReserve(text));
  Parser p(text, &nodes_, &decoded_, defer_elements);
  cut_short_ = false;
  const bool ok = p.Run();
  has_deferred_ = ok && p.deferred;
  if (!ok) {
    if (err) *err = p.err;
    cut_short_ = p.cut_short;
    nodes_.clear();
    // A failed parse leaves one default node rather than an empty array, so index 0 still exists.
    nodes_.emplace_back();
    return false;
  }
  return true;
}

// Appends to out without clearing it. With as_interface set, object names are sorted, repeated
// names are merged and numbers are reformatted as 64-bit floats; otherwise order, repeats and the
// spelling of numbers stay as in the text. On false, bad receives the number that did not fit, if
// it is not null.
bool WriteJsonDoc(const JsonDoc& doc, const JsonDoc::Node& top, std::string* out, JsonWriteMode mode,
                  std::string* bad) {
  struct Frame {
    const JsonDoc::Node* node;
    std::vector<const JsonDoc::Node*> kids;
    size_t pos = 0;
  };
  std::vector<Frame> stack;
  auto scalar = [&](const JsonDoc::Node& n) -> bool {
    switch (n.type) {
      case JsonDoc::kNull: *out += "null"; return true;
      case JsonDoc::kTrue: *out += "true"; return true;
      case JsonDoc::kFalse: *out += "false"; return true;
      case JsonDoc::kString: AppendJsonString(out, n.str); return true;
      case JsonDoc::kNumber: {
        if (!mode.as_interface) {
          out->append(doc.Number(n));
          return true;
        }
        double d;
        if (!ParseJsonFloat(doc.Number(n), 64, &d)) {
          if (bad) *bad = std::string(doc.Number(n));
          return false;
        }
        *out += FormatJsonFloat(d, 64);
        return true;
      }
      default: return true;
    }
  };
  auto open = [&](const JsonDoc::Node& n) {
    Frame f{&n, {}};
    f.kids.reserve(n.count);
    doc.ForEachChild(n, [&](const JsonDoc::Node& c) { f.kids.push_back(&c); });
    if (n.type == JsonDoc::kObject && mode.as_interface) {
      // The sort must be stable: equal names then stay in text order, and the last of each run is
      // the one that came last. {"b":1,"a":2,"b":3} is written as {"a":2,"b":3}.
      std::stable_sort(f.kids.begin(), f.kids.end(),
                       [](const JsonDoc::Node* a, const JsonDoc::Node* b) { return a->key < b->key; });
      // A repeated name keeps its last value.
      std::vector<const JsonDoc::Node*> uniq;
      for (size_t i = 0; i < f.kids.size(); ++i)
        if (i + 1 == f.kids.size() || f.kids[i + 1]->key != f.kids[i]->key) uniq.push_back(f.kids[i]);
      f.kids.swap(uniq);
    }
    out->push_back(n.type == JsonDoc::kObject ? '{' : '[');
    stack.push_back(std::move(f));
  };
  if (mode.as_interface) {
    // Go decodes every number, also one under a name repeated later, and
    // reports the first that does not fit in the order of the text. The
    // nodes of a value follow it in that order.
    for (uint32_t i = doc.index(top); i < doc.size() && doc.node(i).begin < top.end; ++i) {
      const JsonDoc::Node& n = doc.node(i);
      double d;
      if (n.type == JsonDoc::kNumber && !ParseJsonFloat(doc.Number(n), 64, &d)) {
        if (bad) *bad = std::string(doc.Number(n));
        return false;
      }
    }
  }
  if (top.type != JsonDoc::kArray && top.type != JsonDoc::kObject) return scalar(top);
  open(top);
  while (!stack.empty()) {
    Frame& f = stack.back();
    bool is_object = f.node->type == JsonDoc::kObject;
    if (f.pos == f.kids.size()) {
      out->push_back(is_object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    const JsonDoc::Node& c = *f.kids[f.pos];
    // The old position is tested, so no comma precedes the first child. c refers to a node of the
    // document, not to the frame, and stays usable after open grows the stack.
    if (f.pos++) out->push_back(',');
    if (is_object) {
      AppendJsonString(out, c.key);
      out->push_back(':');
      // The mask stands in for the whole value, so an object or list under such a name is not
      // entered and nothing of its content or size shows.
      if (mode.mask_secrets && IsSecretKeyName(c.key)) {
        *out += "\"****\"";
        continue;
      }
    }
    if (c.type == JsonDoc::kArray || c.type == JsonDoc::kObject) {
      open(c);  // invalidates f
    } else if (!scalar(c)) {
      return false;
    }
  }
  return true;
}

std::string CompactRawJson(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!in_string) {
      if (IsBlank(c)) continue;
      if (c == '"') in_string = true;
      out.push_back(c);
      continue;
    }
    // Both bytes are copied as a pair, so an escaped quote does not end the string and the second
    // of two backslashes does not escape what follows.
    if (c == '\\' && i + 1 < s.size()) {
      out.push_back(c);
      out.push_back(s[++i]);
      continue;
    }
    if (c == '"') in_string = false;
    if (c == '<' || c == '>' || c == '&') {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      out.push_back(kHex[c & 15]);
      continue;
    }
    // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029, which are replaced by their
    // escapes. Other sequences starting with E2 are copied byte by byte.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string MaskJsonSecrets(std::string_view text) {
  if (text.empty()) return "";
  JsonDoc doc;
  // Text that does not parse is described by its length alone, since names could not be told from
  // values in it: hello gives <5 bytes, not JSON>.
  if (!doc.Parse(text, nullptr)) return "<" + std::to_string(text.size()) + " bytes, not JSON>";
  std::string out;
  JsonWriteMode mode;
  mode.mask_secrets = true;
  WriteJsonDoc(doc, doc.root(), &out, mode);
  return out;
}

// out is cleared only after the parse has succeeded, so a failure leaves its old content. The text
// must not be a view of *out, because the nodes still point into it while out is rewritten.
bool CompactJson(std::string_view text, std::string* out, std::string* err) {
  JsonDoc doc;
  if (!doc.Parse(text, err)) return false;
  out->clear();
  WriteJsonDoc(doc, doc.root(), out, {});
  return true;
}

}  // namespace record
