// The template engine over records of the runtime and plain values.
#include "util/gotemplate/template.h"

#include <gtest/gtest.h>

#include <optional>

#include "util/record/testdata/golden.rec.h"

namespace gotemplate {
namespace {

using record::testdata::Person;

std::string Render(const std::string& text, const Value& data, std::string* err = nullptr,
                   const FuncMap& funcs = {}) {
  Template t("test");
  t.Funcs(funcs);
  std::string e, out;
  if (!t.Parse(text, &e) || !t.Execute(&out, data, &e)) {
    if (err) *err = e;
    return "ERROR";
  }
  return out;
}

Person Sample() {
  Person p;
  p.Id = 7;
  p.Score = 2.5;
  p.Note = "n";
  p.Tags = {"b", "a"};
  p.Labels = {{"z", "1"}, {"a", "2"}};
  p.Params = record::MakePtr(record::testdata::Params());
  p.Params->Username = "alice";
  p.Color = record::testdata::Color::kBlue;
  Person f;
  f.Id = 8;
  p.Friends = {record::MakePtr(f)};
  return p;
}

TEST(TemplateTest, FieldsControlAndFunctions) {
  Person p = Sample();
  Value v = Value::Of(p);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"id={{.Id}} score={{.Score}} user={{.Username}}", "id=7 score=2.5 user=alice"},
      {"{{.Tags}} {{len .Tags}} {{index .Tags 1}}", "[b a] 2 a"},
      {"{{range $i, $t := .Tags}}{{$i}}:{{$t}};{{end}}", "0:b;1:a;"},
      {"{{range $k, $v := .Labels}}{{$k}}={{$v}} {{end}}", "a=2 z=1 "},
      {"{{range .Colors}}x{{else}}none{{end}}", "none"},
      {"{{if .Count}}c{{else if .Note}}note{{else}}e{{end}}", "note"},
      {"{{if and .Id (not .Count)}}yes{{end}}|{{or .Count .Note}}", "yes|n"},
      {"{{with .Friend}}{{.Id}}{{else}}no friend{{end}}", "no friend"},
      {"{{range .Friends}}{{.Id}} root={{$.Id}}{{end}}", "8 root=7"},
      {"{{$x := .Id}}{{$x = 9}}{{$x}}", "9"},
      {"{{printf \"%-8s|%5d|%.1f\" .Note .Id .Score}}", "n       |    7|2.5"},
      {"{{.Note | printf \"%q\"}}", "\"n\""},
      // Literal-only printf calls (made once, at the parse) and their neighbours.
      {R"({{printf "%-6s:" "NAME"}}|{{printf "%d-%s %v" 5 "x" 7}}|{{printf "%d" "x"}})", "NAME  :|5-x 7|%!d(string=x)"},
      {R"({{printf "%s" "a" | printf "%q"}} {{$x := printf "%s" "v"}}{{$x}} {{printf "%.1f" 2.5}})", "\"a\" v 2.5"},
      {"{{eq .Id 1 7}} {{ne .Note \"n\"}} {{lt .Id 8}} {{gt .Score 2.0}}", "true false true true"},
      {"{{eq .Color 2}} {{.Color}}", "true kBlue"},
      {"a  {{- .Id -}}  b\n{{/* comment */}}c", "a7b\nc"},
      {"{{.Ratio}}", "<nil>"},
      {"{{if .Ratio}}r{{end}}{{if .Friends}}f{{end}}", "f"},
      {"{{print 1 2 \"x\" 3}}", "1 2x3"},
      {"{{`raw\\n`}}", "raw\\n"},
      {"{{range .Tags}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "a"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Render(c.text, v, &err), c.want) << c.text << " " << err;
  }
}

TEST(TemplateTest, MapsAndPlainValues) {
  Value m = Value::Map({{"b", Value::Int(2)}, {"a", Value::List({Value::String("x"), Value::Bool(true)})}});
  EXPECT_EQ(Render("{{range $k, $v := .}}{{$k}}={{$v}} {{end}}{{.missing}}", m), "a=[x true] b=2 <no value>");
  EXPECT_EQ(Render("{{index .a 0}}", m), "x");
  // A float32 prints with its own shortest digits, as Go prints it.
  const float wear = 12.3f;
  EXPECT_EQ(Render(R"({{.}} {{printf "%v|%.2f|%T" . . .}} {{print .}})", Value::Of(wear)),
            "12.3 12.3|12.30|float32 12.3");
}

TEST(TemplateTest, ErrorsStopTheExecution) {
  Person p = Sample();
  Value v = Value::Of(p);
  FuncMap funcs = {{"fail", [](const std::vector<Value>&, Value*, std::string* err) {
                      *err = "boom";
                      return false;
                    }}};
  struct Case {
    const char* text;
    const char* err_part;
  } cases[] = {
      {"{{.Nope}}", "can't evaluate field Nope in type testdata.Person"},
      {"{{.Friend.Id}}", "nil pointer evaluating *testdata.Person.Id"},
      {"{{fail 1}}", "error calling fail: boom"},
      {"{{eq .Id \"7\"}}", "incompatible types for comparison"},
      {"{{index .Tags 5}}", "index out of range"},
      {"{{if .Id}}x", "unexpected EOF"},
      {"{{end}}", "unexpected {{end}}"},
      {"{{nofunc 1}}", "function \"nofunc\" not defined"},
      {"{{.Id", "unclosed action"},
      {"{{$y}}", "undefined variable \"$y\""},
      {"{{break}}", "{{break}} outside {{range}}"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Render(c.text, v, &err, funcs), "ERROR") << c.text;
    EXPECT_NE(err.find(c.err_part), std::string::npos) << c.text << ": " << err;
    EXPECT_EQ(err.rfind("template: test:", 0), 0u) << err;
  }
  // Output is all or nothing.
  Template t("x");
  std::string out = "kept", err;
  ASSERT_TRUE(t.Parse("partial {{.Nope}}", &err));
  EXPECT_FALSE(t.Execute(&out, v, &err));
  EXPECT_EQ(out, "kept");
  Template unparsed("y");
  EXPECT_FALSE(unparsed.Execute(&out, v, &err));
}


// Literals, builtins and corner cases as Go's text/template runs them.
TEST(TemplateTest, GoLiteralsAndBuiltins) {
  Person p = Sample();
  Person q = Sample();
  Value v = Value::Of(p);
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({{"\u00e9\x41\n\t\\\"\101\U0001F600"}})", "\xc3\xa9" "A\n\t\\\"A\xf0\x9f\x98\x80"},
      {R"({{'a'}} {{'\n'}} {{'\u00e9'}} {{'\''}})", "97 10 233 39"},
      {"{{1_000}} {{.5}} {{-.5}} {{0x1F}} {{0o17}} {{0b101}} {{1e3}} {{1_0.2_5}}", "1000 0.5 -0.5 31 15 5 1000 10.25"},
      {R"({{html "<a href='x'>&\"</a>"}})", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt;"},
      {R"({{js "it's <b>\"=\\"}})", R"(it\'s \u003Cb\u003E\"\u003D\\)"},
      {"{{js \"\xc2\xa0\x01\"}}", R"(\u00A0\u0001)"},
      {R"({{urlquery "a b&c/d"}} {{urlquery 1 2}})", "a+b%26c%2Fd 1+2"},
      {R"({{html .Id}} {{print .Note | html}})", "7 n"},
      {R"({{slice "hello" 1 3}}|{{slice "hello" 2}}|{{slice .Tags 1}}|{{len (slice .Tags 0 1)}})", "el|llo|[a]|1"},
      {R"({{index .Labels "missing"}}|{{index .Labels "z"}}|{{printf "%q" (index .Labels "nope")}})", "|1|\"\""},
      {"{{eq .Friend nil}} {{eq .Params .Params}} {{ne .Params nil}}", "true true true"},
      {"{{/* a comment */}}x{{- /* trimmed */ -}}  y", "xy"},
      {"{{range .Friend}}x{{end}}", "ERROR"},
      // An element of a string is Go's byte.
      {R"({{printf "%T %v %s" (index "abc" 0) (index "abc" 1) (index "abc" 1)}})", "uint8 98 %!s(uint8=98)"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Render(c.text, v, &err), c.want) << c.text << " " << err;
  }
  std::string err;
  EXPECT_EQ(Render("{{range .Friend}}x{{end}}", v, &err), "ERROR");
  EXPECT_NE(err.find("range can't iterate over <nil>"), std::string::npos) << err;
  // Two distinct pointers with equal pointees are not equal.
  Value both = Value::Map({{"a", Value::Of(p.Params)}, {"b", Value::Of(q.Params)}});
  EXPECT_EQ(Render("{{eq .a .b}} {{eq .a .a}}", both), "false true");
}

TEST(TemplateTest, RefusedAtParseOrRunAsGoDoes) {
  Person p = Sample();
  Value v = Value::Of(p);
  struct Case {
    std::string text;
    std::string err_part;
    bool at_parse;
  } cases[] = {
      {R"({{"\q"}})", "invalid syntax", true},
      {R"({{'ab'}})", "malformed character constant: 'ab'", true},
      {"{{1_}}", "illegal number syntax: \"1_\"", true},
      {"{{3x}}", "bad number syntax: \"3x\"", true},
      {"{{99999999999999999999}}", "integer overflow: \"99999999999999999999\"", true},
      {"{{ /* padded */ }}", "unexpected \"/\" in command", true},
      {"{{/* no end }}", "unclosed comment", true},
      {"{{/* c */ .Id}}", "comment ends before closing delimiter", true},
      {"{{call .Id}}", "error calling call: non-function .Id of type int", false},
      {R"({{slice "abc" 2 1}})", "invalid slice index: 2 > 1", false},
      {R"({{slice "abc" 1 2 3}})", "cannot 3-index slice a string", false},
      {"{{slice .Id 1}}", "can't slice item of type int", false},
      {R"({{len (index "abc" 0)}})", "len of type uint8", false},
      {"{{" + std::string(2000, '(') + "1" + std::string(2000, ')') + "}}", "max expression depth exceeded", true},
      {[] {
         std::string t;
         for (int i = 0; i < 5000; ++i) t += "{{if 1}}";
         for (int i = 0; i < 5000; ++i) t += "{{end}}";
         return t;
       }(),
       "max expression depth exceeded", true},
  };
  for (const auto& c : cases) {
    Template t("test");
    std::string err, out;
    bool parsed = t.Parse(c.text, &err);
    EXPECT_EQ(!parsed, c.at_parse) << c.text.substr(0, 40) << ": " << err;
    if (parsed) { EXPECT_FALSE(t.Execute(&out, v, &err)) << c.text.substr(0, 40); }
    EXPECT_NE(err.find(c.err_part), std::string::npos) << c.text.substr(0, 40) << ": " << err;
  }
}

// Go's parser takes the lexer's items one at a time: an error in what it
// reads first wins over a lexer error further on.
TEST(TemplateTest, ParseErrorsInTheOrderGoFindsThem) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"{{-\xff}}", "illegal number syntax: \"-\""},
      {"{{\"\\q\" -\xff}}", "invalid syntax"},
      {"{{nofunc \xff}}", "function \"nofunc\" not defined"},
      {"{{1 \xff}}", "unrecognized character in action: U+FFFD '\xef\xbf\xbd'"},
      {"{{define \"a\" -\xff}}{{end}}", "unexpected \"-\" in define clause"},
      {"{{if 1}}{{else 1}}{{end}}", "unexpected \"1\" in else"},
      {"{{if 1}}{{end 1}}", "unexpected \"1\" in end"},
      {"{{range .}}{{break 1}}{{end}}", "unexpected \"1\" in {{break}}"},
      {"{{range .}}{{continue (}}{{end}}", "unexpected \"(\" in {{continue}}"},
      {"{{.a}", "bad character U+007D '}'"},
  };
  for (const auto& c : cases) {
    Template t("test");
    std::string err;
    EXPECT_FALSE(t.Parse(c.text, &err)) << c.text;
    EXPECT_EQ(err, std::string("template: test:1: ") + c.err) << c.text;
  }
}

TEST(TemplateTest, SharedFunctionTable) {
  const FuncMap shared = {{"twice", [](const std::vector<Value>& a, Value* out, std::string*) {
                             *out = Value::Int(2 * a.at(0).i());
                             return true;
                           }}};
  Template t("shared");
  t.SharedFuncs(&shared);
  std::string err, out;
  ASSERT_TRUE(t.Parse("{{twice 21}}", &err)) << err;
  ASSERT_TRUE(t.Execute(&out, Value(), &err)) << err;
  EXPECT_EQ(out, "42");
  Template u("shared");
  u.SharedFuncs(&shared);
  EXPECT_FALSE(u.Parse("{{thrice 1}}", &err));
  EXPECT_EQ(err, "template: shared:1: function \"thrice\" not defined");
  // Adding functions copies the shared table; the shared one is unchanged.
  u.Funcs({{"thrice", [](const std::vector<Value>& a, Value* out, std::string*) {
             *out = Value::Int(3 * a.at(0).i());
             return true;
           }}});
  out.clear();
  ASSERT_TRUE(u.Parse("{{twice 1}} {{thrice 1}}", &err)) << err;
  ASSERT_TRUE(u.Execute(&out, Value(), &err)) << err;
  EXPECT_EQ(out, "2 3");
  EXPECT_EQ(shared.count("thrice"), 0u);
}

// The parsed template keeps what it needs of its text: the caller's string
// may change or go away before the template runs (or a copy of it does).
TEST(TemplateTest, ParsedTemplateOwnsItsText) {
  // A chain longer than any fixed-size buffer of field names.
  Value deep = Value::String("bottom");
  std::string chain;
  for (int i = 19; i >= 0; --i) {
    deep = Value::Map({{"F" + std::to_string(i), deep}});
    chain = ".F" + std::to_string(i) + chain;
  }
  Value data = Value::Map({{"d", deep}, {"n", Value::Int(7)}, {"s", Value::String("x")}});
  std::string text = "a{{$v := .n}}{{printf \"%s|%d|%q\" (print (print .s) \"\\t\\u00e9\") ($v | print) 'z' | print}}" +
                     std::string("{{if eq .n 1}}one{{else if eq .n 7}}seven{{else}}other{{end}}") + "{{.d" + chain +
                     "}}{{`raw`}}{{- \"plain text\" -}}  b";
  const std::string want = "ax\t\xc3\xa9|%!d(string=7)|'z'sevenbottomrawplain textb";
  std::optional<Template> copy;
  {
    Template t("own");
    std::string err;
    ASSERT_TRUE(t.Parse(text, &err)) << err;
    text.assign(text.size(), '#');  // the caller's buffer is reused
    std::string out;
    ASSERT_TRUE(t.Execute(&out, data, &err)) << err;
    EXPECT_EQ(out, want);
    copy.emplace(t);
  }
  std::string out, err;
  ASSERT_TRUE(copy->Execute(&out, data, &err)) << err;
  EXPECT_EQ(out, want);
}

// Errors name the line of the action, counting the newlines of texts,
// actions, comments and trimmed blanks before it.
TEST(TemplateTest, ErrorLines) {
  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"a\nb\n{{nofunc}}", "template: lines:3: function \"nofunc\" not defined"},
      {"{{/* one\ntwo */}}\n{{ .A\n}}{{nofunc}}", "template: lines:4: function \"nofunc\" not defined"},
      {"x \n\n {{- 1 -}} \n\n {{if}}", "template: lines:5: missing value for if"},
      {"{{if 1}}\n{{else}}\n{{else}}", "template: lines:3: expected end; found else"},
      {"{{range .L}}\n\n", "template: lines:3: unexpected EOF"},
      {"\n{{\"a\\q\"}}", "template: lines:2: invalid syntax"},
      {"\n\n{{.A", "template: lines:3: unclosed action"},
  };
  for (const auto& c : cases) {
    Template t("lines");
    std::string err;
    EXPECT_FALSE(t.Parse(c.text, &err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

// Each chain as "base|fields", the base's steps joined by "." (an element
// step as "[]"), "?" for an unknown base.
std::vector<std::string> Chains(const std::string& text) {
  Template t("walk");
  t.Funcs({{"f", [](const std::vector<Value>&, Value* out, std::string*) {
              *out = Value::Int(1);
              return true;
            }}});
  std::string err;
  EXPECT_TRUE(t.Parse(text, &err)) << err;
  std::vector<std::string> out;
  t.WalkFieldChains([&](const FieldChain& c) {
    std::string s;
    if (!c.known) {
      s = "?";
    } else {
      for (size_t i = 0; i < c.base.size(); ++i)
        s += (i ? "." : "") + (c.base[i].kind == DotStep::kElement ? std::string("[]") : c.base[i].name);
    }
    s += "|";
    for (size_t i = 0; i < c.fields.size(); ++i) s += (i ? "." : "") + c.fields[i];
    out.push_back(s);
  });
  return out;
}

TEST(TemplateWalk, FieldChainsWithTheirDot) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"{{.A.B}} {{.}} x", {"|A.B"}},
      {"{{with .A}}{{.B}}{{else}}{{.C}}{{end}}{{.D}}", {"|A", "A|B", "|C", "|D"}},
      {"{{range .L}}{{.X}} {{$.Y}}{{end}}", {"|L", "L.[]|X", "|Y"}},
      {"{{range $i, $e := .L}}{{$e.X}}{{$i.Y}}{{.Z}}{{end}}", {"|L", "L.[]|X", "?|Y", "L.[]|Z"}},
      {"{{range $e := .L}}{{$e.X}}{{end}}", {"|L", "L.[]|X"}},
      {"{{$d := .P.Q}}{{if $d.R}}{{$d.S}}{{end}}", {"|P.Q", "P.Q|R", "P.Q|S"}},
      {"{{$v := f .A}}{{$v.B}}{{$v = .C}}", {"|A", "?|B", "|C"}},
      {"{{if $x := .A}}{{$x.B}}{{else}}{{$x.C}}{{end}}", {"|A", "A|B", "A|C"}},
      {"{{with f .A}}{{.B}}{{end}}", {"|A", "?|B"}},
      {"{{printf \"%s\" (f .A).B | f}}{{(.C).D}}", {"|A", "?|B", "|C", "?|D"}},
      {"{{with .A}}{{range .L}}{{with .M}}{{.N}}{{end}}{{end}}{{end}}", {"|A", "A|L", "A.L.[]|M", "A.L.[].M|N"}},
      {"{{if .A}}{{else if .B}}{{.C}}{{else}}{{.D}}{{end}}", {"|A", "|B", "|C", "|D"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Chains(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace gotemplate
