/*
 * Turns a tagged record into a program's arguments and runs the program. Run has LineOf find the
 * program name and the arguments; unless the command builds its own, CommandArgs walks the record
 * twice, pre-options first, and Walker parses each field's tag, asks ArgsGenOpts what to do and
 * appends plain or secret arguments. Both walks share one ArgsGenOpts, whose GenPreOpts picks the
 * pass and whose skippedOptionalParams fills up on the way. Run then starts the child, drains its
 * output, waits for it and hands the text to the command's parser if there is one.
 */
#include "util/utils/cli-wrapper/cmd_gen.h"

#include <cctype>
#include <memory>
#include <sstream>

#include "glog/glog.h"
#include "util/record/text.h"

namespace util::utils::cliwrapper {
namespace {

using record::Kind;
using record::TypeInfo;
using util::utils::Arg;
using util::utils::Args;

Error FieldError(const record::FieldInfo& f, const std::string& what) {
  return Error::New("field " + std::string(f.go_name) + ": " + what);
}

// Reduces a field to the kind and emptiness that Skip looks at. The casts are unchecked, so v must
// point to a value of exactly the type t describes. Numbers pass through double, which is good
// enough to tell zero from non-zero; the text of an argument is made from the original value in
// ScalarText.
FieldValue ValueOf(const TypeInfo& t, const void* v) {
  using K = FieldValue::Kind;
  switch (t.kind) {
    case Kind::kBool: return FieldValue::Bool(*static_cast<const bool*>(v));
    case Kind::kInt: return FieldValue::Int(static_cast<const record::GoInt*>(v)->v);
    case Kind::kInt8: return FieldValue::Int(*static_cast<const int8_t*>(v));
    case Kind::kInt16: return FieldValue::Int(*static_cast<const int16_t*>(v));
    case Kind::kInt32: return FieldValue::Int(*static_cast<const int32_t*>(v));
    case Kind::kInt64: return FieldValue::Int(*static_cast<const int64_t*>(v));
    case Kind::kUint: return {K::kUint, false, static_cast<double>(static_cast<const record::GoUint*>(v)->v)};
    case Kind::kUint8: return {K::kUint, false, static_cast<double>(*static_cast<const uint8_t*>(v))};
    case Kind::kUint16: return {K::kUint, false, static_cast<double>(*static_cast<const uint16_t*>(v))};
    case Kind::kUint32: return {K::kUint, false, static_cast<double>(*static_cast<const uint32_t*>(v))};
    case Kind::kUint64: return {K::kUint, false, static_cast<double>(*static_cast<const uint64_t*>(v))};
    case Kind::kFloat32: return {K::kFloat, false, *static_cast<const float*>(v)};
    case Kind::kFloat64: return {K::kFloat, false, *static_cast<const double*>(v)};
    case Kind::kString: return FieldValue::Text(*static_cast<const std::string*>(v));
    case Kind::kEnum: return FieldValue::Int(record::LoadEnum(*t.enm, v));
    case Kind::kRecord:
    case Kind::kProto: return FieldValue::Record();
    case Kind::kOptional:
    case Kind::kPtr: return FieldValue::Pointer(t.is_nil(v));
    case Kind::kSlice:
    case Kind::kBytes: return FieldValue::List(t.size(v));
    case Kind::kMap: return {K::kMap, false, 0, t.size(v)};
    case Kind::kRaw:
    case Kind::kAny: return {K::kInterface, false, 0, 0, t.is_nil(v)};
  }
  // The switch has no default, so a kind without a case would end here and count as a record.
  return FieldValue::Record();
}

// The text of a scalar value; false when the kind has none.
bool ScalarText(const TypeInfo& t, const void* v, std::string* out) {
  switch (t.kind) {
    case Kind::kBool: *out = *static_cast<const bool*>(v) ? "true" : "false"; return true;
    case Kind::kInt: *out = std::to_string(static_cast<const record::GoInt*>(v)->v); return true;
    case Kind::kInt8: *out = std::to_string(*static_cast<const int8_t*>(v)); return true;
    case Kind::kInt16: *out = std::to_string(*static_cast<const int16_t*>(v)); return true;
    case Kind::kInt32: *out = std::to_string(*static_cast<const int32_t*>(v)); return true;
    case Kind::kInt64: *out = std::to_string(*static_cast<const int64_t*>(v)); return true;
    case Kind::kUint: *out = std::to_string(static_cast<const record::GoUint*>(v)->v); return true;
    case Kind::kUint8: *out = std::to_string(*static_cast<const uint8_t*>(v)); return true;
    case Kind::kUint16: *out = std::to_string(*static_cast<const uint16_t*>(v)); return true;
    case Kind::kUint32: *out = std::to_string(*static_cast<const uint32_t*>(v)); return true;
    case Kind::kUint64: *out = std::to_string(*static_cast<const uint64_t*>(v)); return true;
    case Kind::kFloat32: *out = record::FormatFloatG(*static_cast<const float*>(v), 32); return true;
    case Kind::kFloat64: *out = record::FormatFloatG(*static_cast<const double*>(v), 64); return true;
    case Kind::kString: *out = *static_cast<const std::string*>(v); return true;
    case Kind::kEnum: {
      // A known enum value is written by name, such as "Xfs"; a number without a name is written
      // in decimal, so it still makes an argument.
      int64_t n = record::LoadEnum(*t.enm, v);
      const std::string* name = t.enm->NameOf(n);
      *out = name ? *name : std::to_string(n);
      return true;
    }
    default: return false;
  }
}

// A list counts as its elements do. A kPtr counts without a look at its target, because Nested
// goes on to read the record of its element type; a kOptional does not count and is handled as a
// scalar that may be absent.
bool IsRecordLike(const TypeInfo& t) {
  if (t.kind == Kind::kRecord) return true;
  if (t.kind == Kind::kPtr) return true;
  if (t.kind == Kind::kSlice) return IsRecordLike(*t.elem);
  return false;
}

// One walk over a record and the records inside it, for the pass that GenPreOpts selects. It keeps
// references to the caller's options and output, which must outlive it. After an error the output
// may hold the arguments of earlier fields, which GenerateArgs drops.
class Walker {
 public:
  Walker(ArgsGenOpts& opts, Args* out) : opts_(opts), out_(out) {}

  Error Record(const record::RecordInfo& info, const void* rec) {
    for (const record::FieldInfo& f : info.fields) {
      auto [tag, err] = ParseTag(f.cmd, f.go_name);
      if (err) return Error::Wrap(err, "field " + std::string(f.go_name));
      const TypeInfo& t = *f.type();
      const void* v = f.get(const_cast<void*>(rec));
      FieldValue fv = ValueOf(t, v);
      // Both passes visit each field, so this test keeps an argument from being written twice and
      // a left-out name from being recorded twice. Nested records are entered in both passes
      // because their own fields may belong to either one.
      const bool this_pass = tag.Flag.Preopts == opts_.GenPreOpts;
      if (ArgsGenOpts::Skip(&opts_, tag, fv)) {
        // A field with encoding "-" is skipped as well but not recorded, since it was never meant
        // to be an argument.
        if (tag.Flag.Optional && this_pass && ArgsGenOpts::EncodingOf(&opts_, tag) != kNoEncoding)
          opts_.skippedOptionalParams.push_back(f.go_name);
        continue;
      }
      // Values of the other pass are kept only to visit the records inside.
      if (!this_pass && !IsRecordLike(t)) continue;
      // This check follows the skip, so a field with an unknown encoding is an error only when it
      // has something to write.
      if (ArgsGenOpts::EncodingOf(&opts_, tag) != kCmdArgs)
        return Error::Wrap(ErrUnknownEncoding(), "field " + std::string(f.go_name));
      if (Error e = Field(f, tag, t, v)) return e;
    }
    return Error();
  }

 private:
  Error Field(const record::FieldInfo& f, const Tag& tag, const TypeInfo& t, const void* v) {
    switch (t.kind) {
      case Kind::kRecord:
      case Kind::kPtr:
        // The fields of a record bring their own option words, so a word on the record itself
        // would have nothing to attach to.
        if (!tag.Flag.Name.empty()) return FieldError(f, "a record takes no option word");
        return Nested(t, v);
      case Kind::kOptional:
        // A null pointer writes nothing. A set one is written even when it points to zero, because
        // Skip judged the pointer and not the number: 0.0 under "--ratio" gives "--ratio", "0".
        if (const void* p = t.deref(v)) Scalar(f, tag, *t.elem, p);
        return Error();
      case Kind::kSlice: return List(f, tag, t, v);
      default:
        if (!Scalar(f, tag, t, v)) return FieldError(f, std::string(record::KindName(t.kind)) + " values make no arguments");
        return Error();
    }
  }

  Error Nested(const TypeInfo& t, const void* v) {
    if (t.kind == Kind::kPtr) {
      const void* p = t.deref(v);
      // A null record pointer adds no arguments and is not an error.
      return p ? Record(*t.elem->record, p) : Error();
    }
    return Record(*t.record, v);
  }

  // Records in a list are walked in place, one after another. Other elements become text first and
  // are then written one argument each or joined into one, as the tag's Combine says.
  Error List(const record::FieldInfo& f, const Tag& tag, const TypeInfo& t, const void* v) {
    const size_t n = t.size(v);
    if (IsRecordLike(*t.elem)) {
      if (!tag.Flag.Name.empty()) return FieldError(f, "a record takes no option word");
      for (size_t i = 0; i < n; ++i)
        if (Error e = Nested(*t.elem, t.at(v, i))) return e;
      return Error();
    }
    std::vector<std::string> texts(n);
    for (size_t i = 0; i < n; ++i)
      if (!ScalarText(*t.elem, t.at(v, i), &texts[i]))
        return FieldError(f, "lists of " + std::string(record::KindName(t.elem->kind)) + " make no arguments");
    // Without this return, an empty list with Combine would write its option word followed by an
    // empty value.
    if (n == 0) return Error();
    if (!tag.Join.Combine) {
      // The option word is repeated for each element: "a" and "b" under "--label" give "--label",
      // "a", "--label", "b".
      for (const auto& s : texts) Value(tag, s, f.secret);
      return Error();
    }
    // Ports 80 and 443 give "80:443" with ":" as the join text, and "80,443" when the tag names
    // none.
    const std::string sep = tag.Join.Separator.empty() ? "," : tag.Join.Separator;
    std::string joined;
    for (size_t i = 0; i < n; ++i) joined += (i ? sep : "") + texts[i];
    Value(tag, joined, f.secret);
    return Error();
  }

  // A bool with an option word and no delimiter is the word alone when true.
  bool Scalar(const record::FieldInfo& f, const Tag& tag, const TypeInfo& t, const void* v) {
    // Only the tag's own delimiter counts here, not the pass-wide separator. With a delimiter the
    // bool is written as text, such as "--force=false". Without one, false writes nothing and
    // still returns true, because the field has been dealt with.
    if (t.kind == Kind::kBool && !tag.Flag.Name.empty() && tag.Separator.Delimeter.empty()) {
      if (*static_cast<const bool*>(v)) out_->emplace_back(tag.Flag.Name);
      return true;
    }
    std::string text;
    if (!ScalarText(t, v, &text)) return false;
    Value(tag, text, f.secret);
    return true;
  }

  void Value(const Tag& tag, const std::string& text, bool secret) {
    // The shape of this result tells where a secret sits: two words are the option and its value,
    // one word is either both together or a bare positional.
    std::vector<std::string> gen = ArgsGenOpts::GenArg(&opts_, tag, text);
    if (!secret) {
      for (auto& g : gen) out_->emplace_back(std::move(g));
    } else if (gen.size() == 2) {
      out_->emplace_back(gen[0]);
      out_->push_back(Arg::Secret(gen[1]));
    } else if (!tag.Flag.Name.empty()) {
      // Relies on the single word ending with the value. For "--password=pw1" the length is 14 and
      // the value takes 3, so the first 11 characters, "--password=", stay readable and only "pw1"
      // is secret.
      out_->push_back(Arg::SecretAfter(gen[0].substr(0, gen[0].size() - text.size()), text));
    } else {
      out_->push_back(Arg::Secret(gen[0]));
    }
  }

  // A reference, so that the names added to skippedOptionalParams reach the caller.
  ArgsGenOpts& opts_;
  Args* out_;
};

struct Line {
  std::string name;
  Args args;
  // Without arguments the name stands alone, with no trailing space.
  std::string Shown() const { return args.empty() ? name : name + " " + ShownArgs(args); }
};

// The interfaces a command implements are optional and unrelated to Command by type, so they are
// found by dynamic_cast. A command without CmdName is refused before its arguments are built.
Result<Line> LineOf(const Command& cmd, ArgsGenOpts& opts) {
  Line line;
  auto* named = dynamic_cast<const CmdName*>(&cmd);
  if (!named) return {line, Error::New("command " + std::string(cmd.Info().name) + " names no program")};
  auto [name, err] = named->Name();
  if (err) return {line, Error::Wrap(err, "failed to get the program of command " + std::string(cmd.Info().name))};
  line.name = name;
  if (auto* own = dynamic_cast<const CmdArgs*>(&cmd)) {
    // The command's own arguments replace both passes of the field walk.
    std::tie(line.args, err) = own->Args(opts);
  } else {
    std::tie(line.args, err) = CommandArgs(cmd.Info(), cmd.Value(), opts);
  }
  if (err) return {line, Error::Wrap(MaskErrorSecrets(err, line.args), "failed to build the arguments of " + name)};
  return {line, Error()};
}

}  // namespace

const std::regex& matchAllCap() {
  // Built once on first use and never destroyed, so the reference stays valid until the process
  // ends.
  static const std::regex* re = new std::regex("([a-z0-9])([A-Z])");
  return *re;
}

std::string KebabName(std::string_view go_name) {
  // Only a lower-case letter or digit before a capital makes a boundary, so a run of capitals
  // stays together: "VolumeID" becomes "Volume-ID" and then "volume-id".
  std::string s = std::regex_replace(std::string(go_name), matchAllCap(), "$1-$2");
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Result<Tag> ParseTag(const char* text, std::string_view go_name) {
  Tag t;
  if (!text) return {t, Error()};
  std::string_view s(text);
  if (s == kNoEncoding) {
    t.Encoding.Type = kNoEncoding;
    return {t, Error()};
  }
  std::vector<std::string_view> items;
  // Empty pieces are kept, so the first item is the name even when it is empty: ";optional" splits
  // into "" and "optional". A trailing ';' leaves an empty last item, which is refused below as
  // unknown.
  for (size_t at = 0;;) {
    size_t semi = s.find(';', at);
    items.push_back(s.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
    if (semi == std::string_view::npos) break;
    at = semi + 1;
  }
  std::string name(items[0]);
  // For the field BlockSize, "--*" becomes "--block-size".
  if (!name.empty() && name.back() == '*') name = name.substr(0, name.size() - 1) + KebabName(go_name);
  t.Flag.Name = name;
  // Stores what follows the key when the item starts with it. The value may itself contain '=':
  // "delim==" sets the delimiter to "=".
  auto value = [](std::string_view item, std::string_view key, std::string* out) {
    if (item.substr(0, key.size()) != key) return false;
    *out = std::string(item.substr(key.size()));
    return true;
  };
  for (size_t i = 1; i < items.size(); ++i) {
    std::string_view item = items[i];
    if (item == "default") {
      t.Flag.GenerateDefault = true;
    } else if (item == "optional") {
      t.Flag.Optional = true;
    } else if (item == "preopts") {
      t.Flag.Preopts = true;
    } else if (item == "combine") {
      t.Join.Combine = true;
    } else if (!value(item, "enc=", &t.Encoding.Type) && !value(item, "join=", &t.Join.Separator) &&
               !value(item, "delim=", &t.Separator.Delimeter)) {
      return {Tag(), Error::New("unknown cmd tag item \"" + std::string(item) + "\"")};
    }
  }
  return {t, Error()};
}

Result<Args> GenerateArgs(const record::RecordInfo& info, const void* rec, ArgsGenOpts& opts) {
  Args out;
  // On failure the partial arguments are dropped, but names already added to skippedOptionalParams
  // stay there.
  Error err = Walker(opts, &out).Record(info, rec);
  if (err) return {Args(), err};
  return {out, Error()};
}

Result<Args> CommandArgs(const record::RecordInfo& info, const void* rec, ArgsGenOpts& opts) {
  const bool pre = opts.GenPreOpts;
  // The caller's GenPreOpts is overridden for the two walks and put back on success and failure
  // alike. The second walk does not start when the first has failed.
  opts.GenPreOpts = true;
  auto [args, err] = GenerateArgs(info, rec, opts);
  if (!err) {
    opts.GenPreOpts = false;
    auto [rest, err2] = GenerateArgs(info, rec, opts);
    args.insert(args.end(), rest.begin(), rest.end());
    err = err2;
  }
  opts.GenPreOpts = pre;
  if (err) return {Args(), err};
  return {args, Error()};
}

// Takes the options by value, so the caller's skippedOptionalParams and GenPreOpts do not change.
Result<std::string> ShownCommandLine(const Command& cmd, ArgsGenOpts opts) {
  auto [line, err] = LineOf(cmd, opts);
  if (err) return {"", err};
  return {line.Shown(), Error()};
}

Result<std::any> Run(const Context& ctx, Command& cmd, ArgsGenOpts opts, CmdExecuter* executer) {
  opts.Ctx = ctx;
  auto [line, err] = LineOf(cmd, opts);
  if (err) return {std::any(), err};
  cliwrapper::ExecOptions eo;
  if (auto* o = dynamic_cast<const CmdExecOptions*>(&cmd)) {
    std::tie(eo, err) = o->ExecOptions(opts);
    if (err) return {std::any(), Error::Wrap(err, "failed to get the execution options of " + line.name)};
  }
  const std::string shown = line.Shown();
  glog::V(2).Info(shown);
  // Output is drained while the child runs, so a cancelled context still
  // ends a child that keeps its output open.
  auto out = eo.Stdout ? eo.Stdout : std::make_shared<std::string>();
  cliwrapper::ExecOptions run_opts = eo;
  // With a buffer set, StartCommand hands back no reader; the reader branch further down serves an
  // executer that returns one all the same.
  run_opts.Stdout = out;
  // A command that can execute itself takes precedence over the executer passed in.
  if (auto* self = dynamic_cast<CmdExecuter*>(&cmd)) executer = self;
  // The child gets the real values; only the shown line is masked.
  const std::vector<std::string> values = ArgValues(line.args);
  auto [started, serr] = executer ? executer->Execute(ctx, run_opts, line.name, values)
                                  : StartCommand(ctx, run_opts, line.name, values);
  if (serr) return {std::any(), MaskErrorSecrets(serr, line.args)};
  std::string text;
  Error rerr;
  // Reading comes before Wait: a child blocked on a full pipe cannot exit, and waiting for it
  // first could hang.
  if (started.stdout_reader) std::tie(text, rerr) = started.stdout_reader->ReadAll();
  Error werr = started.wait ? started.wait->Wait() : Error();
  // The child's own failure is reported ahead of a read error. A missing waiter counts as success.
  if (werr) return {std::any(), MaskErrorSecrets(werr, line.args)};
  if (rerr) return {std::any(), MaskErrorSecrets(Error::Wrap(rerr, "failed to read the output of " + shown), line.args)};
  // The buffer is read only now, after Wait has returned; text from a reader, if there was one,
  // follows it.
  text = *out + text;
  auto* parser = dynamic_cast<const OutputParser*>(&cmd);
  if (!parser) return {std::any(text), Error()};
  std::istringstream in(text);
  auto [value, perr] = parser->ParseOutput(ctx, in);
  if (perr) return {std::any(), MaskErrorSecrets(Error::Wrap(perr, "failed to parse the output of " + shown), line.args)};
  return {std::move(value), Error()};
}

}  // namespace util::utils::cliwrapper
