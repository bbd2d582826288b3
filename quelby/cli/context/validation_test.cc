// Parameter validation, the rules engine, the typed getters and the masking
// of secure values.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quelby/cli/context/context.h"

namespace quelby::cli::context {
namespace {

// The defaults make an optional parameter with an empty default value; secure, presence and
// empty-string settings are added by the caller.
Param P(const std::string& name, ParamType type, std::string def = "", bool required = false) {
  Param p;
  p.Name = name;
  p.Type = type;
  p.DefaultValue = def;
  p.IsRequired = required;
  return p;
}

// The operation most tests here share. Only name is required, so a case must give it to get as far
// as another fault. The bool force has a default and strict has none, which decides whether the
// bare word is accepted. A secure string and a secure number are both declared, as their faults
// are reported differently.
Operation TestOp() {
  Operation op;
  op.Name = "create";
  for (Param p : {P("name", ParamType::KString, "", true), P("count", ParamType::KInt32),
                  P("ids", ParamType::KInt64Slice), P("force", ParamType::KBool, "false"),
                  P("strict", ParamType::KBool), P("when", ParamType::KTime), P("file", ParamType::KFilePath),
                  P("content", ParamType::KFileContent), P("flags", ParamType::KBoolSlice),
                  P("ratio", ParamType::KFloat64), P("tags", ParamType::KStringSlice)})
    op.Params[p.Name] = p;
  Param pw = P("password", ParamType::KString);
  pw.Secure = true;
  // Lets "password=" past the fault for a missing value, so that the request to retype it is what
  // gets reported.
  pw.AllowEmptyString = true;
  op.Params["password"] = pw;
  Param pin = P("pin", ParamType::KInt32);
  pin.Secure = true;
  op.Params["pin"] = pin;
  Param mode = P("mode", ParamType::KString);
  // The value the bare word "mode" stands for; without it a string parameter needs a separator.
  mode.PresenceValue = "auto";
  op.Params["mode"] = mode;
  return op;
}

// Turns a missing error into "", so a case can state success and failure as one string. The map is
// dropped here.
std::string Validate(const Operation& op, std::vector<std::string> words, bool secure = true) {
  auto [m, err] = op.ValidateOpParams(words, secure);
  return err.value_or("");
}

// Pins the exact text of each fault and which one wins when several could apply. A bare "name" is
// reported for its separator, not as a missing parameter. A wrong secure number shows as *** in
// the message, while a wrong plain one is shown as typed.
TEST(ValidateOpParams, Messages) {
  Operation op = TestOp();
  struct Case {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"name=a"}, ""},
      {{"name=a=b"}, ""},
      {{}, "Required parameter: name is missing."},
      {{"name=a", "colour=red"}, "Unrecognized param: colour found."},
      {{"name=a", "=x"}, "Unrecognized param:  found."},
      {{"name=a", "colour"}, "Input param: colour does not contain valid separator: '='"},
      {{"name=a", "strict"}, "Input param: strict does not contain valid separator: '='"},
      {{"name"}, "Input param: name does not contain valid separator: '='"},
      {{"name=a", "count="}, "No value specified for the param: count"},
      {{"name=a", "count=ten"},
       "Invalid value: ten specified for param: count. Details: Failed to parse to the required type.."},
      {{"name=a", "pin=12x"}, "Invalid value: *** specified for param: pin. Details: Failed to parse to the required type.."},
      {{"name=a", "ids=1,x"},
       "Invalid value: 1,x specified for param: ids. Details: Failed to parse to the required type.."},
      {{"name=a", "when=2024-13-01T10:00"}, "Invalid value: 2024-13-01T10:00 specified for param: when. Details: "
                                            "Unable to parse the input time: 2024-13-01T10:00.."},
      {{"name=a", "file=/"},
       "Invalid value: / specified for param: file. Details: file: Path '/' does not refer to a valid file.."},
      {{"name=a", "password=***"},
       "Cannot read value of Secure field password from command log. Please retype this value."},
      {{"name=a", "password="}, "Cannot read value of Secure field password from command log. Please retype this value."},
      // The mask of a number is asked again, not reported as a wrong number.
      {{"name=a", "pin=***"}, "Cannot read value of Secure field pin from command log. Please retype this value."},
      {{"name=a", "mode"}, ""},
      {{"name=a", "force"}, ""},
      {{"name=a", "flags=true,f,0"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Validate(op, c.words), c.err) << testing::PrintToString(c.words);
  // Masked values are accepted once secure mode is off.
  EXPECT_EQ(Validate(op, {"name=a", "password=***"}, false), "");
}

// Checks what ends up in the map: the last of two equal names wins, a bare word gets its presence
// value, a bare bool becomes "true", and a content parameter holds the text of the file and not
// its path.
TEST(ValidateOpParams, MapHoldsValuesAsTyped) {
  Operation op = TestOp();
  // An array and not a pointer to the literal, because mkstemp writes the name it picks over the X
  // characters.
  char path[] = "/tmp/validatecontentXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "line1\n", 6), 6);
  close(fd);
  auto [m, err] = op.ValidateOpParams(
      {"name= \"a b\" ", "name=second", "mode", "force", "content=" + std::string(path), "count=0x1f"}, true);
  // The content was read during validation, so the file can go before the assertion below, which
  // leaves the test when it fails.
  unlink(path);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(m->at("name"), "second");
  EXPECT_EQ(m->at("mode"), "auto");
  EXPECT_EQ(m->at("force"), "true");
  EXPECT_EQ(m->at("content"), "line1\n");
  ExecutionContext ec;
  ec.Op = op;
  // The context gets a plain pointer, so m has to live as long as the getters are used.
  ec.ParamsMap = m.get();
  // The map keeps the number as text; the getter reads the 0x prefix as hexadecimal, and 0x1f is
  // 16 + 15 = 31.
  EXPECT_EQ(ec.GetInt32("count"), 31);
  EXPECT_TRUE(ec.GetBool("force"));
  // Neither given nor defaulted, which the pointer form tells apart from a given false.
  EXPECT_FALSE(ec.GetBoolPtr("strict"));
}

// Fills the map by hand and skips validation, so the getters are tested on raw text. ParamsMap
// points at m, so later edits of m are seen at once, while Op is a copy that must be assigned
// again after op changes.
TEST(Getters, PresentAbsentAndDefaults) {
  Operation op = TestOp();
  op.Params["retries"] = P("retries", ParamType::KInt64, "10");
  op.Params["ratio"].DefaultValue = "0.5";
  op.Params["ports"] = P("ports", ParamType::KInt32Slice);
  ParamMap m = {{"name", "\"a b\""}, {"tags", "a, b,, c"}, {"raw", "'x'"}};
  ExecutionContext ec;
  ec.Op = op;
  ec.ParamsMap = &m;
  EXPECT_EQ(ec.GetInt64("retries"), 10);
  EXPECT_FALSE(ec.GetInt64Ptr("count"));
  // With no value and no default the plain getter gives zero; the pointer form on the line above
  // is how a caller can tell.
  EXPECT_EQ(ec.GetInt32("count"), 0);
  EXPECT_FALSE(ec.GetFloat64("ratio"));  // the default is not consulted
  EXPECT_EQ(ec.GetString("name"), "a b");
  EXPECT_EQ(ec.GetRawString("name"), "\"a b\"");
  // Items are trimmed and the empty one between the two commas is dropped; once the parameter
  // allows empty strings, the same text gives four items.
  EXPECT_EQ(ec.GetStringSlice("tags"), (std::vector<std::string>{"a", "b", "c"}));
  op.Params["tags"].AllowEmptyString = true;
  ec.Op = op;
  EXPECT_EQ(ec.GetStringSlice("tags"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_TRUE(ec.GetInt32Slice("ports").empty());
  // GetString strips the quotes that enclose a value, so one inside it stays.
  m["name"] = "a\"b";
  EXPECT_EQ(ec.GetString("name"), "a\"b");
  auto [data, err] = ec.GetFileData("file");
  EXPECT_EQ(err.Message(), "Error: Required parameter file is not specified in the command.");
  char path[] = "/tmp/emptyfileXXXXXX";
  int fd = mkstemp(path);
  close(fd);
  m["file"] = path;
  EXPECT_EQ(ec.GetFileData("file").second.Message(), "Error: File '" + std::string(path) + "' is empty.");
  unlink(path);
  // A directory passes as a path and fails on reading, which gives the system's own message and
  // not the one for an empty file.
  m["file"] = "/tmp";
  EXPECT_EQ(ec.GetFileData("file").second.Message(), "Error: 'Is a directory' while reading the file: /tmp.");
  m["when"] = "2024-02-29T12:30";
  // The text has no zone and is read as UTC: midnight of that day is 1709164800 seconds, and 12:30
  // adds 45000.
  EXPECT_EQ(ec.GetTimeMsecs("when"), 1709209800000LL);
  EXPECT_EQ(ec.GetTime("when").value(), utils::TimePoint(std::chrono::milliseconds(1709209800000LL)));
}

// The help labels by type number (a float list has none, nor an unknown
// number) and the tab-separated text forms.
TEST(TextForms, TypeLabelsAndTabbedForms) {
  const char* labels[] = {"[bool]", "[int]", "[int]", "[int]", "[int]", "[float]", "[string]",
                          "[list of ints]", "[list of ints]", "[list of ints]", "", "[list of strings]",
                          "[datetime]", "[absolute file path]", "[absolute file path]", "[list of bools]",
                          "[string]", ""};
  // The index is the type's number, so the order of the labels must follow the enumeration. A new
  // type shifts or extends both the list and the bound.
  for (int i = 0; i < 18; ++i) EXPECT_EQ(String(static_cast<ParamType>(i)), labels[i]) << i;
  EXPECT_EQ(String(static_cast<ParamType>(-1)), "");
  Param p = P("node-ips", ParamType::KStringSlice, "a,b", true);
  p.HelpMessage = "Node ips.";
  EXPECT_EQ(p.String(), "node-ips\ta,b\ttrue\tNode ips.");
  p.IsRequired = false;
  EXPECT_EQ(p.String(), "node-ips\ta,b\tfalse\tNode ips.");
  Operation op;
  op.Name = "list";
  op.HelpMessage = "Lists.";
  EXPECT_EQ(op.String(), "list\tLists.");
  Entity e;
  e.Name = "syslog-server";
  e.HelpMessage = "Syslog.";
  EXPECT_EQ(e.String(), "syslog-server\tSyslog.");
}

// What a getter's standard error shows while fn runs.
std::string StderrOf(const std::function<void()>& fn) {
  // Text buffered earlier must reach the old target first, or it would be counted as output of fn.
  fflush(stderr);
  char path[] = "/tmp/undeclaredXXXXXX";
  int fd = mkstemp(path);
  // Keeps the real standard error open under another number, so that it can be put back
  // afterwards.
  int saved = dup(2);
  dup2(fd, 2);
  fn();
  // Has to come before descriptor 2 is restored, or text still buffered would miss the file.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  // Opened again by path to read from the start, as the shared offset of fd stands at the end of
  // what was written.
  std::ifstream f(path);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  unlink(path);
  return text;
}

// A read of a name the operation does not declare goes on as not given in
// every build type; without a hook it logs one error line per operation and
// name (no abort), with one the hook hears of every read.
TEST(Getters, UndeclaredNameReadsAsNotGiven) {
  // The map does hold a value for nmae, which shows that the operation's declaration decides, not
  // the presence of a value.
  ParamMap m = {{"name", "a"}, {"nmae", "b"}};
  ExecutionContext ec;
  ec.Op = TestOp();
  ec.ParamsMap = &m;
  UndeclaredParamHook tests = SetUndeclaredParamHook(nullptr);  // as in a user's run
  std::string logged = StderrOf([&] {
    EXPECT_FALSE(ec.GetStringPtr("nmae"));
    EXPECT_FALSE(ec.IsGiven("nmae"));
    EXPECT_EQ(ec.GetInt32("retries"), 0);
    EXPECT_EQ(ec.GetString("name"), "a");
  });
  const std::string line = "operation create reads parameter nmae, which it does not declare; read as not given";
  ASSERT_NE(logged.find(line), std::string::npos) << logged;
  // Searches again from one character past the first hit. The name was read twice above, by
  // GetStringPtr and IsGiven, and must still give a single line.
  EXPECT_EQ(logged.find(line, logged.find(line) + 1), std::string::npos) << "logged twice:\n" << logged;
  EXPECT_NE(logged.find("operation create reads parameter retries,"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("parameter name,"), std::string::npos) << logged;

  std::vector<std::string> heard;
  // The hook refers to heard, so it has to be replaced before heard goes out of scope; the last
  // line of the test does that by putting the earlier hook back.
  SetUndeclaredParamHook([&](const std::string& op, const std::string& name) { heard.push_back(op + " " + name); });
  EXPECT_FALSE(ec.GetBoolPtr("nmae"));
  EXPECT_FALSE(ec.GetBoolPtr("nmae"));
  EXPECT_TRUE(ec.GetStringPtr("name"));
  EXPECT_TRUE(ec.Declares("name"));
  EXPECT_FALSE(ec.Declares("nmae"));
  // Two reads give two entries. Asking through Declares adds none, so code can test for a name
  // without being reported.
  EXPECT_EQ(heard, (std::vector<std::string>{"create nmae", "create nmae"}));
  SetUndeclaredParamHook(std::move(tests));
}

TEST(Rules, KindsAndMessages) {
  // b has an empty value on purpose: the rules count names that are present, whatever their value,
  // so ab counts as two given.
  ParamMap ab = {{"a", "1"}, {"b", ""}};
  ParamMap a = {{"a", "1"}};
  ParamMap none;
  auto rule = [](RuleType t, std::vector<std::string> set, std::vector<std::string> excl = {}) {
    Rule r;
    r.Type = t;
    r.ParamSet = std::move(set);
    r.ExclusionSet = std::move(excl);
    return r;
  };
  // Over an empty set the count is zero, so at-least-one and exactly-one fail while at-most-one
  // and mutual inclusion hold. Mutual exclusion fails as soon as both sets have one name given: a
  // and b are enough, although c is absent.
  struct Case {
    Rule r;
    const ParamMap* m;
    std::string err;
  } cases[] = {
      {rule(RuleType::KAtMostOne, {"a", "b"}), &ab, "At most one of [a b] params should be specified."},
      {rule(RuleType::KAtMostOne, {"a", "b"}), &a, ""},
      {rule(RuleType::KAtLeastOne, {"a", "b"}), &none, "At least one of [a b] params should be specified."},
      {rule(RuleType::KExactlyOne, {"a", "b"}), &ab, "Exactly one of [a b] params should be specified."},
      {rule(RuleType::KExactlyOne, {}), &ab, "Exactly one of [] params should be specified."},
      {rule(RuleType::KAtLeastOne, {}), &ab, "At least one of [] params should be specified."},
      {rule(RuleType::KAtMostOne, {}), &ab, ""},
      {rule(RuleType::KMutualInclusion, {}), &ab, ""},
      {rule(RuleType::KMutualInclusion, {"a", "b"}), &a, "All params from the set: a, b need to be specified"},
      {rule(RuleType::KMutualExclusion, {"a"}, {"b", "c"}), &ab,
       "Params from both sets: [a] and [b c] cannot be specified together as they are mutually exclusive."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.Eval(*c.m).value_or(""), c.err) << c.r.String();
  Rule itt;
  itt.Type = RuleType::KIfThisThenThat;
  itt.IfThisThenThatParams = {{"a", {"b", "c"}}};
  // a is given and c is not, so the rule fails although b is there. The case below lacks a, so
  // nothing is demanded. A single required name gets its own wording in String.
  EXPECT_EQ(itt.Eval(ab).value_or(""), "All params from the set b, c must be specified, if parameter: a is given.\n");
  EXPECT_FALSE(itt.Eval({{"b", ""}, {"c", ""}}));
  EXPECT_EQ(itt.String(), "All params from the set {b, c} must be specified, if parameter: a is given.\n");
  itt.IfThisThenThatParams = {{"a", {"b"}}};
  EXPECT_EQ(itt.String(), "Param: b must be specified, if param: a is given.\n");
  // String lists the sets with commas and no brackets, unlike the message from Eval for the same
  // rule.
  EXPECT_EQ(rule(RuleType::KMutualExclusion, {"a"}, {"b", "c"}).String(),
            "Params from both sets: a and b, c cannot be specified together.");
}

TEST(Rules, FirstFailingRuleInOrderAndMapKept) {
  Operation op;
  op.Params["a"] = P("a", ParamType::KString);
  op.Params["b"] = P("b", ParamType::KString);
  Rule r1, r2;
  r1.Type = RuleType::KAtMostOne;
  r1.ParamSet = {"a", "b"};
  r2.Type = RuleType::KExactlyOne;
  r2.ParamSet = {"a", "b"};
  // The values below break both rules, so the message shows which was evaluated first: r2, by its
  // place in the list.
  op.Rules = {r2, r1};
  auto [m, err] = op.ValidateOpParams({"a=1", "b=2"}, true);
  // A broken rule still hands back the filled map along with the error, so a caller must look at
  // the error and not at whether the map exists.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(*err, "Exactly one of [a b] params should be specified.");
}

// Builds a node from its condition, its own parameters and its child conditions, so the tests can
// write a tree as one nested expression.
std::shared_ptr<ConditionalTree> Tree(RuleType c, std::vector<std::string> params,
                                      std::vector<std::shared_ptr<ConditionalTree>> children = {}) {
  auto t = std::make_shared<ConditionalTree>();
  t->Condition = c;
  t->ParamSet = std::move(params);
  t->Children = std::move(children);
  return t;
}

TEST(Rules, ConditionalTree) {
  auto root = Tree(RuleType::KExactlyOne, {"a", "b"}, {Tree(RuleType::KMutualInclusion, {"c", "d"})});
  EXPECT_EQ(root->getString(0), "\nONLY ONE IS REQUIRED:\n|__a\n|__b\n|\n|__ALL ARE REQUIRED:\n|  |__c\n|  |__d\n");
  std::string printed;
  for (std::string piece : {"", "ONLY ONE IS REQUIRED:", "|__a", "|__b", "|", "|__ALL ARE REQUIRED:", "|  |__c",
                            "|  |__d", ""})
    printed += (printed.empty() && piece.empty() ? "" : "\n") + ("    " + piece + std::string(30 - piece.size(), ' '));
  EXPECT_EQ(getPrintTreeString(root->getString(0)), printed);
  Rule r;
  r.Type = RuleType::KConditionalTree;
  // The root has no parameters of its own and counts its children. With a and b the first child
  // holds and that is enough; a alone completes neither child.
  r.Tree = Tree(RuleType::KAtLeastOne, {},
                {Tree(RuleType::KMutualInclusion, {"a", "b"}), Tree(RuleType::KMutualInclusion, {"c", "d"})});
  EXPECT_FALSE(r.Eval({{"a", ""}, {"b", ""}}));
  EXPECT_TRUE(r.Eval({{"a", ""}}));
  // The first child is complete, yet c without d leaves the second half given, and that fails the
  // whole tree. The message is the printed tree itself.
  EXPECT_EQ(r.Eval({{"a", ""}, {"b", ""}, {"c", ""}}).value_or(""), getPrintTreeString(r.Tree->getString(0)));
  EXPECT_EQ(r.String(), "Must satisfy the following conditional tree:" + getPrintTreeString(r.Tree->getString(0)));
}

TEST(HideSecureParameters, MasksByKeyOnly) {
  // A key is the entity, the operation and the parameter joined by blanks, so masking depends on
  // the first two words of the command.
  std::set<std::string> secure = {"user add password", "user add pw2"};
  // One star stands for each byte: the accented letter takes two in UTF-8, so six letters give
  // seven stars. A secure name without a value is left alone, and password2 does not match
  // password.
  EXPECT_EQ(hideSecureParameters({"user", "add", "name=x", "password=sécret", "pw2", "password2=a"}, secure),
            "user add name=x password=******* pw2 password2=a");
  // The value starts after the first separator, so a=b is masked as three characters.
  EXPECT_EQ(hideSecureParameters({"user", "add", "password=a=b"}, secure), "user add password=***");
  EXPECT_EQ(hideSecureParameters({"password=a", "x"}, secure), "password=a x");
  // The full key is matched with case, so User finds nothing, whereas a name alone in the set also
  // matches TOTP below.
  EXPECT_EQ(hideSecureParameters({"User", "add", "password=a"}, secure), "User add password=a");
  // A name alone in the set masks that name after any entity and operation words.
  secure.insert("totp");
  EXPECT_EQ(hideSecureParameters({"usr", "ad", "totp=12", "totps=3", "TOTP=45"}, secure),
            "usr ad totp=** totps=3 TOTP=**");
  // Also in the first two words, and as a flag misplaced among the words.
  EXPECT_EQ(hideSecureParameters({"totp=1", "x"}, secure), "totp=* x");
  // One or two leading dashes are ignored when the name is compared; with three it no longer
  // matches and the value stays.
  EXPECT_EQ(hideSecureParameters({"true", "--totp=12", "e", "-TOTP=3", "---totp=4"}, secure),
            "true --totp=** e -TOTP=* ---totp=4");
}

}  // namespace
}  // namespace quelby::cli::context
