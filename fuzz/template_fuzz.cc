// Template text: parse it, walk its field chains and run it over a record
// and plain values.
#include <cstdint>
#include <string>

#include "util/gotemplate/template.h"
#include "util/record/testdata/golden.rec.h"

namespace {

// A range over a literal count runs that many times: long literal numbers
// only make the run slow, so such inputs are left out.
bool HasLongNumber(const std::string& s) {
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 3) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  gotemplate::FuncMap funcs = {
      {"upper", [](const std::vector<gotemplate::Value>& a, gotemplate::Value* out, std::string* err) {
         if (a.size() != 1) {
           *err = "want one argument";
           return false;
         }
         *out = gotemplate::Value::String(a[0].Text());
         return true;
       }}};
  gotemplate::Template t("fuzz");
  t.Funcs(funcs);
  std::string err;
  if (!t.Parse(text, &err)) return 0;
  size_t fields = 0;
  t.WalkFieldChains([&fields](const gotemplate::FieldChain& c) { fields += c.fields.size() + c.base.size(); });
  if (HasLongNumber(text)) return 0;
  record::testdata::Person p;
  p.Id = 7;
  p.Note = "n";
  p.Tags = {"a", "b"};
  p.Labels = {{"k", "v"}};
  p.Friend = record::MakePtr(record::testdata::Person());
  std::string out;
  t.Execute(&out, gotemplate::Value::Of(p), &err);
  gotemplate::Value plain = gotemplate::Value::Map(
      {{"a", gotemplate::Value::List({gotemplate::Value::Int(1), gotemplate::Value::String("x")})},
       {"b", gotemplate::Value::Float(2.5)}});
  t.Execute(&out, plain, &err);
  return 0;
}
