// The output layer: templates per record or per list element, the JSON
// formats, error and success texts, and the return code.
#include "quelby/cli/utils/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "quelby/cli/terminal/command_line.h"
#include "quelby/cli/terminal/memory_terminal.h"
#include "quelby/cli/utils/print_help_utils.h"
#include "util/record/testdata/golden.rec.h"

namespace quelby::cli::utils {
namespace {

using record::testdata::Person;

// Standard output written while fn runs.
std::string Capture(const std::function<void()>& fn) {
  // Text already buffered belongs to whatever ran earlier; without this flush it would land in the
  // temporary file and be counted as fn's output.
  fflush(stdout);
  char path[] = "/tmp/printertestXXXXXX";
  // mkstemp rewrites the X characters in place, so path has to be a writable array; the finished
  // name is needed again for unlink.
  int fd = mkstemp(path);
  int saved = dup(1);
  // Descriptor 1 itself is redirected, so output is caught whether it goes through stdio or
  // straight to the descriptor. A file, unlike a pipe, needs no reader while fn runs, so long
  // output cannot block.
  dup2(fd, 1);
  fn();
  // This must come before descriptor 1 is put back, or text still in the stdio buffer would go to
  // the real output and be missing from the result.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  // fd and the redirected descriptor 1 share one file offset, which stands at the end after the
  // writes, so reading has to start with a rewind.
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  unlink(path);
  return out;
}

// Params is left unset, so a {{with .Params}} block in a template is skipped for such a person.
Person Named(int64_t id, const std::string& note) {
  Person p;
  p.Id = id;
  p.Note = note;
  return p;
}

// A person whose (secret) password is set.
Person WithPassword(int64_t id, const std::string& note, const std::string& password) {
  Person p = Named(id, note);
  // The password is reached through the Params pointer, yet templates and JSON see it as a field
  // of the person itself, as in {{.Password}}.
  p.Params = record::MakePtr(record::testdata::Params{});
  p.Params->Password = password;
  return p;
}

TEST(PrinterTest, TemplatePerRecordAndPerElement) {
  // %-6s pads ID on the right to six characters, which gives the four spaces before the colon in
  // the expected text.
  const std::string tmpl = "{{printf \"%-6s:\" \"ID\"}} {{.Id}}\n";
  ReturnCode = 0;
  EXPECT_EQ(Capture([&] { HandleOutput(Named(3, "a"), "person", tmpl, "default", nullptr); }), "ID    : 3\n");
  record::Slice<Person> list = {Named(1, ""), Named(2, ""), Named(3, "")};
  // The format name is compared with case: "JSON" is not a JSON format, so the list goes through
  // the template, once per element.
  EXPECT_EQ(Capture([&] { HandleOutput(list, "person", tmpl, "JSON", nullptr); }),
            "ID    : 1\nID    : 2\nID    : 3\n");
  // With no elements the template never runs, and printing nothing is not an error.
  EXPECT_EQ(Capture([&] { HandleOutput(record::Slice<Person>(), "person", tmpl, "default", nullptr); }), "");
  EXPECT_EQ(ReturnCode, 0);
}

TEST(PrinterTest, RenderingFailuresAreErrors) {
  struct Case {
    std::string tmpl, format, want_prefix;
  } cases[] = {
      {"ID {{.Id}} {{.Missing}}\n", "default", "Error: template: person:1:13: executing"},
      {"{{if .Id}}unclosed", "default", "Error: template: person: \"person\" is an incomplete or empty template\n"},
      {"{{.Missing}}", "json", "{\"id\":3,"},  // the template plays no part
  };
  for (const auto& c : cases) {
    ReturnCode = 0;
    std::string out = Capture([&] { HandleOutput(Named(3, ""), "person", c.tmpl, c.format, nullptr); });
    // rfind with position 0 can match at the very start only, so this is a starts-with check.
    EXPECT_EQ(out.rfind(c.want_prefix, 0), 0u) << out;
    EXPECT_EQ(ReturnCode, c.format == "json" ? 0 : 1);
  }
  ReturnCode = 0;
  std::string out = Capture([&] { HandleOutput(Named(3, ""), "person", "{{.Missing}}", "default", nullptr); });
  EXPECT_EQ(out.find("ID"), std::string::npos);
  EXPECT_EQ(ReturnCode, 1);
  ReturnCode = 0;
  // A bare string is neither a record nor a list, so it is refused by its type, although {{.}}
  // could render one.
  std::string bad = Capture([&] { HandleOutput(std::string("x"), "person", "{{.}}", "default", nullptr); });
  EXPECT_EQ(bad, "Error: Unsupported type string.\n");
  EXPECT_EQ(ReturnCode, 1);
}

// A long list prints whole, and a failure in its last element prints none
// of it.
TEST(PrinterTest, LongListsPrintWholeOrNotAtAll) {
  // The with block keeps .Missing from being evaluated unless Params is set, so one template
  // succeeds on the plain persons and fails on the one added later.
  const std::string tmpl = "{{.Id}} {{.Note}}{{with .Params}}{{.Missing}}{{end}}\n";
  record::Slice<Person> list;
  std::string want;
  for (int i = 0; i < 4000; ++i) {
    list.push_back(Named(i, std::string(40, 'a' + i % 26)));
    want += std::to_string(i) + " " + std::string(40, 'a' + i % 26) + "\n";
  }
  // Guards the test's own premise that the output is long. Each line is 42 bytes plus the digits
  // of its id: 4000 * 42 + 14890 = 182890 bytes, above 131072.
  ASSERT_GT(want.size(), size_t{1} << 17);
  ReturnCode = 0;
  EXPECT_EQ(Capture([&] { HandleOutput(list, "person", tmpl, "default", nullptr); }), want);
  EXPECT_EQ(ReturnCode, 0);
  // The failing element comes last, when the 4000 before it have already rendered; output written
  // as it was produced would have been printed by then.
  list.push_back(WithPassword(4000, "last", "pw"));
  std::string out = Capture([&] { HandleOutput(list, "person", tmpl, "default", nullptr); });
  EXPECT_EQ(out.rfind("Error: template: person:1:", 0), 0u) << out.substr(0, 200);
  // This is the start of the first element's line, so finding it would mean that part of the list
  // was printed ahead of the error.
  EXPECT_EQ(out.find("0 aaaa"), std::string::npos);
  EXPECT_EQ(ReturnCode, 1);
}

// A list read from a reply prints as the decoded list does (secrets
// masked); where an element does not decode nothing is printed and no error
// reported (the caller reports the reader's), also after an element whose
// rendering failed.
TEST(PrinterTest, ListsReadOneElementAtATime) {
  // As username lies in Params, an element that carries one enters the with block and fails to
  // render, while the others print their id.
  const std::string tmpl = "{{.Id}}{{with .Params}}{{.Missing}}{{end}};";
  const std::string masked = "{{.Id}}{{with .Params}}{{.Password}}{{end}};";
  struct Case {
    std::string json, tmpl, want;
    int code;
    bool failed;
  } cases[] = {
      {R"([{"id":1},{"id":2,"note":"n"}])", tmpl, "1;2;", 0, false},
      {R"([{"id":1,"password":"pw"}])", masked, "1****;", 0, false},
      {"null", tmpl, "", 0, false},
      {R"([{"id":1},{"id":2,"username":"u"}])", tmpl, "Error: template: person:1:", 1, false},
      {R"([{"id":1},{"id":2,"username":"u"},{"id":"x"}])", tmpl, "", 0, true},
      {R"([{"id":1},{"id":"x"},{"id":3}])", tmpl, "", 0, true},
  };
  for (const auto& c : cases) {
    record::Slice<Person> holder;
    record::JsonListReader list(c.json, *record::TypeOf<record::Slice<Person>>(), &holder);
    // Start succeeds for the null list and for lists with a bad element too, since elements are
    // decoded later, one per Next call.
    ASSERT_TRUE(list.Start(nullptr)) << c.json;
    ReturnCode = 0;
    const std::string out = Capture([&] { HandleOutputList<Person>(list, "person", c.tmpl, "default", nullptr); });
    // An empty want needs its own branch: the prefix comparison below would compare two empty
    // strings and pass whatever was printed.
    if (c.want.empty()) {
      EXPECT_EQ(out, "") << c.json;
    } else {
      EXPECT_EQ(out.substr(0, c.want.size()), c.want) << c.json;
    }
    EXPECT_EQ(ReturnCode, c.code) << c.json;
    // The two kinds of failure are told apart here. A rendering failure gives code 1 with failed()
    // false; an undecodable element gives code 0 with failed() true, even if an earlier element
    // failed to render.
    EXPECT_EQ(list.failed(), c.failed) << c.json;
  }
}

TEST(PrinterTest, JsonFormats) {
  Person p = Named(3, "a<b>&c");
  std::string compact = Capture([&] { HandleOutput(p, "person", "", "json", nullptr); });
  EXPECT_EQ(compact.back(), '\n');
  EXPECT_NE(compact.find("\"note\":\"a\\u003cb\\u003e\\u0026c\""), std::string::npos) << compact;
  // The first line feed is also the last character, so the compact form is a single line.
  EXPECT_EQ(compact.find('\n'), compact.size() - 1);
  std::string pretty = Capture([&] { HandleOutput(p, "person", "", "prettyjson", nullptr); });
  EXPECT_EQ(pretty.rfind("{\n  \"id\": 3,\n", 0), 0u) << pretty;
}

// A secret field prints as **** in every format, unless the running command
// hands out secrets; an absent one stays absent.
TEST(PrinterTest, SecretsMaskedInEveryFormat) {
  Person p = WithPassword(3, "n", "hunter2");
  Person pal = WithPassword(4, "", "pw-of-a-friend");
  // The friend's password lies behind a list of pointers, so masking has to follow both to reach
  // it.
  p.Friends = {record::MakePtr(pal)};
  const std::string tmpl = "{{.Password}} {{range .Friends}}{{.Password}}{{end}}\n";
  struct Case {
    std::string format;
    bool shows;
    std::string want;  // a part of the output
  } cases[] = {
      {"default", false, "**** ****\n"},
      {"json", false, R"("password":"****")"},
      {"prettyjson", false, R"("password": "****")"},
      {"default", true, "hunter2 pw-of-a-friend\n"},
      {"json", true, R"("password":"hunter2")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + (c.shows ? " shown" : ""));
    ShowsSecrets = c.shows;
    const std::string out = Capture([&] { HandleOutput(p, "person", tmpl, c.format, nullptr); });
    // The flag is process-wide, so it is put back right after the call; otherwise later cases and
    // tests would print secrets unmasked.
    ShowsSecrets = false;
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    if (!c.shows) {
      EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
      EXPECT_EQ(out.find("pw-of-a-friend"), std::string::npos) << out;
    }
  }
  // The printed copy is masked, not the value.
  EXPECT_EQ(*p.Params->Password, "hunter2");
  Person none = Named(5, "");
  // Params is present but its Password is not, so masking does reach the unset field and must not
  // turn it into "****".
  none.Params = record::MakePtr(record::testdata::Params{});
  EXPECT_EQ(Capture([&] { HandleOutput(none, "person", "", "json", nullptr); }).find("password"), std::string::npos);
}

TEST(PrinterTest, ControlCharactersEscapedInText) {
  // The nul case passes its length, 3 + 1 + 4 = 8, because a plain literal would end at the zero
  // byte. In the csi case the literal is split, since a hex escape takes in every hex digit that
  // follows and the 2 is one.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text, \"quoted\", back\\slash, \xc3\xa9t\xc3\xa9", "plain text, \"quoted\", back\\slash, \xc3\xa9t\xc3\xa9"},
      {"lines\nand\ttabs\n", "lines\nand\ttabs\n"},
      {"title\x1b]0;owned\x07", "title\\u001b]0;owned\\u0007"},
      {"over\rwrite", "over\\rwrite"},
      {std::string("nul\0byte", 8), "nul\\u0000byte"},
      {"del\x7f csi\xc2\x9b" "2J", "del\\u007f csi\\u009b2J"},
      {"\xc2", "\xc2"},  // a cut sequence stays
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << c.in;

  Person p = Named(1, "a\x1b[2Jb\rc\nd");
  // A control character inside a list field checks that escaping goes below the record's own
  // strings.
  p.Tags = {"t\x1b"};
  EXPECT_EQ(Capture([&] { HandleOutput(p, "person", "{{.Note}}|{{index .Tags 0}}\n", "default", nullptr); }),
            "a\\u001b[2Jb\\rc\nd|t\\u001b\n");
  EXPECT_NE(Capture([&] { HandleOutput(p, "person", "", "json", nullptr); }).find(R"("note":"a\u001b[2Jb\rc\nd")"),
            std::string::npos);
  // Line feeds are not escaped, so the message's own one stays and the one that ends the report
  // follows it.
  EXPECT_EQ(Capture([] { HandleError("bad\x1b[31m\n", "default", nullptr); }), "Error: bad\\u001b[31m\n\n");
  EXPECT_EQ(Capture([] { HandleSuccessMessage("ok\r", "default", nullptr); }), "Success: ok\\r\n");
  EXPECT_EQ(Capture([] { HandleError("bad\x1b", "json", nullptr); }), "{\"Error\":\"bad\\u001b\"}\n");
}

// One parse per name and text.
TEST(PrinterTest, TemplatesParsedOncePerText) {
  // Templates are compared by address. The reference is kept over the later calls and executed at
  // the end, so adding other templates must not move or replace it.
  const gotemplate::Template& a = ParsedOutputTemplate("person", "{{.Id}}");
  EXPECT_EQ(&ParsedOutputTemplate("person", "{{.Id}}"), &a);
  EXPECT_NE(&ParsedOutputTemplate("other", "{{.Id}}"), &a);
  // A single trailing space makes a different text and so a different template.
  EXPECT_NE(&ParsedOutputTemplate("person", "{{.Id}} "), &a);
  std::string out, err;
  ASSERT_TRUE(a.Execute(&out, gotemplate::Value::Of(Named(7, "")), &err)) << err;
  EXPECT_EQ(out, "7");
}

// Only a value that masking or escaping would change is copied; a list in
// text is copied one element at a time, each shown as it should be.
TEST(PrinterTest, ShownCopiesOnlyWhereSomethingChanges) {
  // The line feed and tab are there on purpose: text output keeps them, so they must not cause a
  // copy.
  Person plain = Named(1, "plain\nnote\t");
  Person ctl = Named(2, "bell\x07");
  Person secret = WithPassword(3, "", "hunter2");
  // A password that already reads "****" would be unchanged by masking, so no copy is needed.
  Person masked = WithPassword(4, "", "****");
  struct Case {
    const Person* p;
    std::string format;
    bool shows;
    bool want;
  } cases[] = {
      {&plain, "default", false, false}, {&ctl, "default", false, true}, {&ctl, "json", false, false},
      {&secret, "default", false, true}, {&secret, "json", false, true}, {&secret, "default", true, false},
      {&masked, "default", false, false},
  };
  for (const Case& c : cases) {
    ShowsSecrets = c.shows;
    EXPECT_EQ(NeedsShownCopy(*record::TypeOf<Person>(), c.p, c.format), c.want)
        << c.p->Id << " " << c.format << (c.shows ? " shown" : "");
    ShowsSecrets = false;
  }
  // The elements need no change, escaping and masking in turn, so a copy left over from one
  // element would show up in the next.
  record::Slice<Person> list = {plain, ctl, secret};
  EXPECT_EQ(Capture([&] { HandleOutput(list, "person", "{{.Id}} {{.Note}}{{with .Params}}{{.Password}}{{end}};",
                                       "default", nullptr); }),
            "1 plain\nnote\t;2 bell\\u0007;3 ****;");
  EXPECT_EQ(list[1].Note, "bell\x07");
  EXPECT_EQ(*list[2].Params->Password, "hunter2");
}

TEST(PrinterTest, ErrorsAndSuccessMessages) {
  struct Case {
    bool error;
    std::string text, format, want;
  } cases[] = {
      {true, "abc", "default", "Error: abc\n"},
      {true, "abc", "json", "{\"Error\":\"abc\"}\n"},
      {true, "abc", "prettyjson", "{\n  \"Error\": \"abc\"\n}\n"},
      {false, "done", "default", "Success: done\n"},
      {false, "done", "json", "{\"message\":\"done\"}\n"},
      {false, "", "prettyjson", "{}\n"},
  };
  // Both kinds start from code 0: an error raises it to 1, a success message leaves it alone. An
  // empty success message in JSON drops its key and gives {}.
  for (const auto& c : cases) {
    ReturnCode = 0;
    std::string out = Capture([&] {
      if (c.error) HandleError(c.text, c.format, nullptr);
      else HandleSuccessMessage(c.text, c.format, nullptr);
    });
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(ReturnCode, c.error ? 1 : 0);
  }
}

// Output that cannot be written fails the command in every format.
TEST(PrinterTest, LostOutputIsAnError) {
  struct Case {
    const char* where;  // standard output: a full device, closed, or a file
    std::string format;
    int code;
  } cases[] = {
      {"/dev/full", "json", 1}, {"/dev/full", "default", 1}, {"closed", "prettyjson", 1},
      {"/dev/null", "json", 0},
  };
  for (const Case& c : cases) {
    // Text pending from earlier would otherwise be written to the case's device and be lost.
    fflush(stdout);
    int saved = dup(1);
    if (std::string(c.where) == "closed") {
      close(1);
    } else {
      // On Linux every write to /dev/full fails for lack of space, while /dev/null accepts
      // everything and serves as the case without a failure.
      int fd = open(c.where, O_WRONLY);
      ASSERT_GE(fd, 0) << c.where;
      dup2(fd, 1);
      close(fd);
    }
    ReturnCode = 0;
    HandleOutput(Named(1, "a"), "p", "{{.Id}}\n", c.format, nullptr);
    // Nothing in the test flushes before this read, so HandleOutput has to push its output out and
    // notice the failure itself. The check waits until descriptor 1 is restored, so that its
    // message can be seen.
    const int code = ReturnCode;
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(code, c.code) << c.where << " " << c.format;
  }
  ReturnCode = 0;
}

TEST(PrinterTest, Tables) {
  EXPECT_EQ(Capture([] { TableBasedPrinting({"Node Ip", "Status"}, {{"10.0.0.1", "Success"}}, nullptr); }),
            "+----------+---------+\n"
            "| NODE IP  | STATUS  |\n"
            "+----------+---------+\n"
            "| 10.0.0.1 | Success |\n"
            "+----------+---------+\n");
  const std::string escaped =
      Capture([] { TableBasedPrinting({"Name"}, {{"a\x1b[2J"}}, nullptr); });
  // The cell sits between single spaces, so the column width was measured on the escaped text, 1 +
  // 6 + 3 = 10 characters, and not on the raw bytes.
  EXPECT_NE(escaped.find("| a\\u001b[2J |"), std::string::npos) << escaped;
}

TEST(HelpTest, NamesHiddenMarkersAndGate) {
  // Names are padded to 40 characters after an indent of 4: "cluster, cl" has 11, so 29 spaces
  // follow. A longer name, like the one of 45 below, is neither cut nor padded.
  EXPECT_EQ(JoinFullNameWithShortName("cluster", "cl"), "    cluster, cl" + std::string(29, ' '));
  std::string longName(45, 'n');
  EXPECT_EQ(JoinFullNameWithShortName(longName, ""), "    " + longName);
  context::EntityMap m;
  m["b"] = context::Entity{"b", "", "B help.", {}, true};
  m["a"] = context::Entity{"a", "x", "A help.", {}, false};
  // Entity b is marked hidden by its last field. With this flag off it is missing from the list
  // and its own help is empty; with the flag on it is listed with a marker after its text.
  KIncludeHiddenCommandsInHelp = false;
  EXPECT_EQ(TopLevelHelpText(m),
            "  Available entity commands:\n\n    a, x" + std::string(36, ' ') +
                "A help.\n\n  Type \"help\" after an entity name for the list of operations for that entity.\n\n");
  EXPECT_EQ(EntityHelpText(m["b"]), "");
  KIncludeHiddenCommandsInHelp = true;
  EXPECT_NE(TopLevelHelpText(m).find("B help. {{This is a hidden parameter.}}\n"), std::string::npos);
  context::Operation op;
  op.Name = "list";
  op.HelpMessage = "Lists.";
  context::Param p;
  p.Name = "ratios";
  p.Type = context::ParamType::KFloat64Slice;
  p.HelpMessage = "R.";
  op.Params["ratios"] = p;
  context::Rule r;
  r.Type = context::RuleType::KAtLeastOne;
  r.ParamSet = {"ratios"};
  op.Rules = {r};
  EXPECT_EQ(OperationHelpText(op), "  DESCRIPTION\n    Lists.\n\n  PARAMS\n    ratios" + std::string(24 + 20, ' ') +
                                       "   optional  R. \n\n  RULES\n    At least one of ratios should be specified.\n\n");
  // The installed function is a gate asked before help is printed: false suppresses it, and
  // nullptr removes the gate so that help prints again.
  SetShouldPrintHelpFunc([] { return false; });
  EXPECT_EQ(Capture([&] { PrintOperationHelp(op, true, nullptr); }), "");
  SetShouldPrintHelpFunc(nullptr);
  EXPECT_NE(Capture([&] { PrintOperationHelp(op, true, nullptr); }), "");
}

// A command line on an 80 x 24 in-memory screen with the prompt on row 2.
struct Shell {
  Shell() {
    term = std::make_shared<terminal::MemoryTerminal>(80, 24);
    // Init gives a result that tests false when it succeeds.
    EXPECT_FALSE(term->Init());
    cl.term = term;
    cl.prompt = "> ";
    cl.width = 80;
    cl.height = 24;
    cl.CmdPromptYIndex = 2;
  }
  std::shared_ptr<terminal::MemoryTerminal> term;
  terminal::CommandLine cl;
};

TEST(PrinterTest, OutputGoesThroughTheCommandLine) {
  Shell sh;
  // Given a command line, the message is drawn on its screen and nothing reaches standard output.
  EXPECT_EQ(Capture([&] { HandleSuccessMessage("done", "default", &sh.cl); }), "");
  EXPECT_EQ(sh.term->Trimmed(3), "Success: done");
  EXPECT_EQ(sh.cl.CmdPromptYIndex, 5);  // the line and the empty one after its line feed
  HandlePaginatedPrinting("", &sh.cl);
  // Even empty text takes up a row: row 6 stays blank and the prompt moves from 5 to 7.
  EXPECT_EQ(sh.cl.CmdPromptYIndex, 7);

  // A table taller than the screen is paged; q gives the prompt its row back.
  Shell paged;
  std::vector<std::vector<std::string>> rows;
  // 30 rows with three border lines and the heading make 34 lines, more than the 24 of the screen.
  for (int i = 0; i < 30; ++i) rows.push_back({std::to_string(i)});
  std::string footer;
  // The footer is on the last row only while the pager waits for a key, so it is read from the
  // hook that runs just before the poll.
  paged.term->before_poll = [&](terminal::MemoryTerminal& t) { footer = t.Trimmed(23); };
  // The key is queued before the call, so the pager finds it at once and the test does not hang.
  paged.term->Push(terminal::Event::Char(U'q'));
  EXPECT_EQ(Capture([&] { TableBasedPrinting({"n"}, rows, &paged.cl); }), "");
  EXPECT_EQ(footer.rfind("Spacebar/Ctrl-F to page down", 0), 0u) << footer;
  EXPECT_EQ(paged.term->Trimmed(0), "+----+");
  // Numbers are aligned to the right in a column two characters wide, the width of 10 to 29.
  EXPECT_EQ(paged.term->Trimmed(3), "|  0 |");
  EXPECT_EQ(paged.cl.CmdPromptYIndex, 23);
}

// Runs fn with standard input reading the given text.
bool WithInput(const std::string& text, const std::function<bool()>& fn, std::string* out) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  // The whole text is written before anything reads it, which works as long as it fits in the
  // pipe's buffer; a much longer text would block here.
  EXPECT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // With the write end closed, a reader gets the end of input after the text instead of waiting
  // for more; the empty-input case depends on this.
  close(p[1]);
  int saved = dup(0);
  dup2(p[0], 0);
  close(p[0]);
  bool r = false;
  *out = Capture([&] { r = fn(); });
  dup2(saved, 0);
  close(saved);
  return r;
}

TEST(PrinterTest, QuestionsWithoutACommandLineReadOneLine) {
  struct Case {
    std::string input;
    bool yes;
  } cases[] = {
      {"y\n", true}, {" Y \nmore\n", true}, {"n\n", false}, {"yes\n", false}, {"\n", false}, {"", false},
  };
  for (auto& c : cases) {
    std::string out;
    // Spaces around the letter are ignored and only the first line counts, but the line must be
    // that one letter: "yes" is a no, as are an empty line and the end of input.
    EXPECT_EQ(WithInput(c.input, [] { return PromptForConfirmation(nullptr, "reboot"); }, &out), c.yes) << c.input;
    EXPECT_EQ(out.rfind("Are you sure you want to reboot? (y/n): ", 0), 0u) << out;
  }
  std::string out;
  EXPECT_TRUE(WithInput("y\n", [] { return PromptForDisclaimerAcceptance(nullptr, "Caching is off."); }, &out));
  EXPECT_EQ(out, "Caching is off. Do you accept? (y/n): ");
  // The command line asks with a key instead.
  Shell sh;
  sh.term->Push(terminal::Event::Char(U'y'));
  EXPECT_TRUE(PromptForConfirmation(&sh.cl, "reboot"));
}

TEST(PrinterTest, ProgressLine) {
  // Standard output is a file here: one line each.
  EXPECT_EQ(Capture([] {
              PrintProgressLine(nullptr, "10%");
              PrintProgressLine(nullptr, "100%");
            }),
            "10%\n100%\n");
  Shell sh;
  PrintProgressLine(&sh.cl, "10%");
  PrintProgressLine(&sh.cl, "100%");
  // The second text replaced the first on the row below the prompt, which is on row 2.
  EXPECT_EQ(sh.term->Trimmed(3), "100%");
}

}  // namespace
}  // namespace quelby::cli::utils
