// The line editor on the in-memory screen: keys, history walk, horizontal
// scrolling over ASCII, wide and combining text, masking of secure values,
// Tab completion and the start.
#include "quelby/cli/terminal/command_line.h"

#include <gtest/gtest.h>

#include "quelby/cli/terminal/memory_terminal.h"

namespace quelby::cli::terminal {
namespace {

using V = std::vector<std::string>;

struct Editor {
  explicit Editor(int w = 40, int h = 10, const std::string& prompt = "> ") {
    term = std::make_shared<MemoryTerminal>(w, h);
    auto [c, err] = InitCommandLine(prompt, "H", &history, term);
    EXPECT_FALSE(err) << err.Message();
    cl = c;
  }
  // Runs the editor over the events; the line it returned, or "<error: ...>"
  // when the script ran out first.
  std::string Read(const std::vector<Event>& events, const std::set<std::string>& secure = {},
                   bool hide = true) {
    for (auto& e : events) term->Push(e);
    auto [line, err] = cl->ReadLine(secure, hide);
    return err ? "<error: " + err.Message() + ">" : line;
  }
  std::string Typed(const std::string& text, std::vector<Event> then, const std::set<std::string>& secure = {},
                    bool hide = true) {
    term->PushText(text);
    return Read(then, secure, hide);
  }
  std::string PromptRow() const { return term->Trimmed(static_cast<int>(cl->CmdPromptYIndex)); }

  History history;
  std::shared_ptr<MemoryTerminal> term;
  std::shared_ptr<CommandLine> cl;
};

Event K(uint16_t k) { return Event::KeyEvent(k); }
Event C(char32_t c) { return Event::Char(c); }
const char kNoMore[] = "<error: no more scripted events>";

TEST(CommandLineTest, Keys) {
  struct Case {
    std::string text;
    int64_t cursor;
    std::vector<Event> keys;
    std::string returned;
    std::string want_text;
    int64_t want_cursor;
  } cases[] = {
      {"abc def", 1, {K(KeyCtrlF)}, kNoMore, "abc def", 4},
      {"abc def", 7, {K(KeyCtrlB)}, kNoMore, "abc def", 4},
      {"abc def", 4, {K(KeyCtrlB)}, kNoMore, "abc def", 0},
      {"abc def", 6, {K(KeyCtrlF)}, kNoMore, "abc def", 7},
      {"abc def", 0, {K(KeyCtrlW)}, kNoMore, "abc def", 0},
      {"abc def  ", 2, {K(KeyCtrlW)}, kNoMore, "abc ", 4},
      {"abc", 3, {K(KeyCtrlK)}, kNoMore, "abc", 3},
      {"abc def", 3, {K(KeyCtrlK)}, kNoMore, "abc", 3},
      {"abc", 3, {K(KeyDelete)}, kNoMore, "abc", 3},
      {"abc", 0, {K(KeyDelete)}, kNoMore, "bc", 0},
      {"abc", 0, {K(KeyBackspace)}, kNoMore, "abc", 0},
      {"abc", 2, {K(KeyBackspace2)}, kNoMore, "ac", 1},
      {"abc", 2, {K(KeyBackspace)}, kNoMore, "ac", 1},
      {"abc", 1, {K(KeyHome)}, kNoMore, "abc", 0},
      {"abc", 1, {K(KeyCtrlE)}, kNoMore, "abc", 3},
      {"abc", 1, {K(KeyEnd), K(KeyCtrlA)}, kNoMore, "abc", 0},
      {"abc", 1, {K(KeyCtrlU)}, kNoMore, "", 0},
      {"abc", 0, {K(KeyArrowLeft)}, kNoMore, "abc", 0},
      {"abc", 3, {K(KeyArrowRight)}, kNoMore, "abc", 3},
      {"ab", 1, {C(U'x'), K(KeySpace)}, kNoMore, "ax b", 3},
      {"", 0, {C(U'a'), C(U'\u4e2d'), K(KeyArrowLeft), C(U'b')}, kNoMore, "ab\xe4\xb8\xad", 2},
      {"a\xc3\xa9", 3, {K(KeyArrowLeft), K(KeyBackspace2)}, kNoMore, "\xc3\xa9", 0},
      {"abc", 1, {K(KeyF1), K(KeyInsert), K(KeyPgup), C(0)}, kNoMore, "abc", 1},
      {"abc", 1, {K(KeyCtrlC)}, "exit", "abc", 1},
      {"abc", 1, {K(KeyCtrlD)}, "exit", "abc", 1},
      {"abc", 1, {K(KeyEsc)}, "exit", "abc", 1},
      {"abc", 1, {K(KeyArrowUp)}, kNoMore, "", 0},
      {"abc", 1, {K(KeyArrowDown)}, kNoMore, "", 0},
      {"  ", 2, {K(KeyEnter)}, "  ", "", 0},
      {"cluster status", 3, {K(KeyEnter)}, "cluster status", "", 0},
  };
  for (auto& c : cases) {
    Editor ed;
    ed.cl->text = c.text;
    ed.cl->MoveCursorTo(c.cursor);
    EXPECT_EQ(ed.Read(c.keys), c.returned) << c.text;
    EXPECT_EQ(ed.cl->text, c.want_text) << c.text;
    EXPECT_EQ(ed.cl->cursorBytesOffset, c.want_cursor) << c.text;
    // Only an accepted line that is not blank reaches the history.
    V want_history;
    if (c.returned != kNoMore && c.returned != "exit" && c.returned != "  ") want_history = {c.returned};
    EXPECT_EQ(ed.history.lines, want_history) << c.text;
  }
}

TEST(CommandLineTest, TypedLineStandsOnThePromptRowWithTheCursorAfterIt) {
  Editor ed(40, 10, "admin@127.0.0.1> ");
  EXPECT_EQ(ed.cl->CmdPromptYIndex, 1);  // below the one header line
  EXPECT_EQ(ed.term->Trimmed(0), "H");
  EXPECT_EQ(ed.Typed("ab\xe4\xb8\xad\t1", {}), kNoMore);
  // a, b, a wide character (2), a tab from column 4 to 8, then 1.
  EXPECT_EQ(ed.PromptRow(), "admin@127.0.0.1> ab\xe4\xb8\xad    1");
  EXPECT_EQ(ed.cl->cursorVOffset, 9);
  EXPECT_EQ(ed.cl->cursorRuneOffset, 5);
  EXPECT_EQ(ed.term->ShownCursorX(), 17 + 9);
  EXPECT_EQ(ed.term->ShownCursorY(), 1);
}

TEST(CommandLineTest, HistoryWalk) {
  Editor ed;
  for (auto s : {"a", "b", "c"}) ed.history.AddHistory(s);
  V seen;
  ed.term->before_poll = [&](MemoryTerminal& t) { seen.push_back(t.Trimmed(1)); };
  std::vector<Event> keys;
  for (int i = 0; i < 4; ++i) keys.push_back(K(KeyArrowUp));
  for (int i = 0; i < 5; ++i) keys.push_back(K(KeyArrowDown));
  for (int i = 0; i < 2; ++i) keys.push_back(K(KeyArrowUp));
  ed.Read(keys);
  // What the prompt row showed before each key and at the end.
  EXPECT_EQ(seen, (V{">", "> c", "> b", "> a", "> a", "> a", "> b", "> c", ">", ">", ">", "> c"}));
  // A recalled line is edited with the cursor at its end.
  EXPECT_EQ(ed.cl->cursorBytesOffset, 1);

  // Right after a line is recorded, Down shows it again, then an empty line.
  Editor fresh;
  EXPECT_EQ(fresh.Typed("x", {K(KeyEnter)}), "x");
  fresh.cl->CmdPromptYIndex = fresh.cl->RedrawAll();  // as the shell does after a command
  seen.clear();
  fresh.term->before_poll = [&](MemoryTerminal& t) { seen.push_back(t.Trimmed(1)); };
  fresh.Read({K(KeyArrowDown), K(KeyArrowDown)});
  EXPECT_EQ(seen, (V{">", "> x", ">"}));
}

TEST(CommandLineTest, ScrollsAtFourColumnsBeforeTheEnd) {
  // 20 columns, prompt "> ": an edit area of 18, the cursor stops at 14.
  std::string letters = "abcdefghijklmnopqrstuvwxy";  // 25
  Editor ed(20, 5);
  ed.Typed(letters.substr(0, 14), {});
  EXPECT_EQ(ed.PromptRow(), "> abcdefghijklmn");
  EXPECT_EQ(ed.cl->lineVoffset, 0);
  ed.Typed("o", {});
  EXPECT_EQ(ed.term->Row(1), "> \u2190cdefghijklmno    ");
  EXPECT_EQ(ed.term->ShownCursorX(), 2 + 14);
  ed.Typed(letters.substr(15), {});
  EXPECT_EQ(ed.term->Row(1), "> \u2190mnopqrstuvwxy    ");
  EXPECT_EQ(ed.term->ShownCursorX(), 2 + 14);
  // Back at the start: no left arrow, the right arrow marks the hidden tail.
  ed.Read({K(KeyHome)});
  EXPECT_EQ(ed.term->Row(1), "> abcdefghijklmnopq\u2192");
  EXPECT_EQ(ed.term->ShownCursorX(), 2);
  // In the middle, both.
  ed.cl->MoveCursorTo(20);
  ed.Read({K(KeyArrowLeft), K(KeyArrowRight)});
  EXPECT_EQ(ed.term->Row(1), "> \u2190hijklmnopqrstuvw\u2192");
  EXPECT_EQ(ed.term->ShownCursorX(), 2 + 14);
}

TEST(CommandLineTest, ScrollsOverWideAndCombiningText) {
  {
    Editor ed(20, 5);
    std::string wide;
    for (int i = 0; i < 10; ++i) wide += "\xe4\xb8\xad";
    ed.Typed(wide, {});
    std::string six;
    for (int i = 0; i < 6; ++i) six += "\xe4\xb8\xad";
    EXPECT_EQ(ed.term->Row(1), "> \u2190 " + six + "    ");
    EXPECT_EQ(ed.cl->cursorVOffset, 20);
    EXPECT_EQ(ed.term->ShownCursorX(), 2 + 14);
    ed.Read({K(KeyHome)});
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "\xe4\xb8\xad";
    EXPECT_EQ(ed.term->Row(1), "> " + eight + " \u2192");
  }
  {
    Editor ed(20, 5);
    std::string acute;
    for (int i = 0; i < 20; ++i) acute += "e\xcc\x81";
    ed.Typed(acute, {});
    EXPECT_EQ(ed.cl->cursorVOffset, 20);
    EXPECT_EQ(ed.cl->cursorRuneOffset, 40);
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += "e\xcc\x81";
    EXPECT_EQ(ed.term->Row(1), "> \u2190" + thirteen + "    ");
    EXPECT_EQ(ed.term->ShownCursorX(), 2 + 14);
  }
}

TEST(CommandLineTest, SecureValuesAreMasked) {
  const std::set<std::string> secure = {"e o p", "e o q"};
  struct Case {
    std::string typed;
    std::string shown;    // on the prompt row, after the prompt
    std::string history;  // what was recorded
  } cases[] = {
      {"e o a=1 p=secret", "e o a=1 p=******", "e o a=1 p=******"},
      {"e o p=x a=2 q=yy", "e o p=* a=2 q=**", "e o p=* a=2 q=**"},
      {" e o p=ab", " e o p=**", "e o p=**"},
      {"e  o  p=ab", "e  o  p=**", "e  o  p=**"},
      {"e o p=\"a b\"", "e o p=*****", "e o p=*****"},
      {"e o p=\xc3\xa9", "e o p=**", "e o p=**"},
      {"e o p=a=b", "e o p=***", "e o p=***"},
      {"e o p secret", "e o p secret", "e o p secret"},
      {"e p=1", "e p=1", "e p=1"},
      {"E o p=1", "E o p=1", "E o p=1"},
  };
  for (auto& c : cases) {
    Editor ed(60, 5);
    EXPECT_EQ(ed.Typed(c.typed, {K(KeyEnter)}, secure), c.typed);
    EXPECT_EQ(ed.PromptRow(), "> " + c.shown) << c.typed;
    EXPECT_EQ(ed.history.lines, V{c.history}) << c.typed;
  }
  // A key that is a name alone masks that name after any words, in any
  // letter case.
  const std::set<std::string> with_name = {"e o p", "s"};
  for (auto [typed, shown] : std::vector<std::pair<std::string, std::string>>{
           {"x y s=ab", "x y s=**"}, {"E o S=ab", "E o S=**"}, {"x y ss=ab s", "x y ss=ab s"}, {"s=ab", "s=ab"},
           {"e o --s=ab", "e o --s=**"}}) {
    Editor ed(60, 5);
    EXPECT_EQ(ed.Typed(typed, {K(KeyEnter)}, with_name), typed);
    EXPECT_EQ(ed.PromptRow(), "> " + shown) << typed;
    EXPECT_EQ(ed.history.lines, V{shown}) << typed;
  }
  // Hide-secure off: the screen shows the value, the history is masked all
  // the same.
  Editor ed(60, 5);
  EXPECT_EQ(ed.Typed("e o p=secret", {K(KeyEnter)}, secure, /*hide=*/false), "e o p=secret");
  EXPECT_EQ(ed.PromptRow(), "> e o p=secret");
  EXPECT_EQ(ed.history.lines, V{"e o p=******"});
  // The buffer holds the real text between keys, so editing works on it.
  Editor ed2(60, 5);
  ed2.Typed("e o p=ab", {K(KeyBackspace2)}, secure);
  EXPECT_EQ(ed2.cl->text, "e o p=a");
  EXPECT_EQ(ed2.PromptRow(), "> e o p=*");
}

TEST(CommandLineTest, TabCompletion) {
  Editor ed(40, 10);
  std::vector<std::string> asked;
  ed.cl->AutoCompletionHandler = [&](const std::string& line) -> std::pair<std::string, V> {
    asked.push_back(line);
    if (line == "c") return {"cluster ", {"cluster"}};
    return {line, {"status", "stop", "start"}};
  };
  // Several suggestions: one line below the prompt; the line stays.
  ed.Typed("cluster st", {K(KeyArrowLeft), K(KeyTab)});
  EXPECT_EQ(asked, V{"cluster st"});  // the whole line, not the part before the cursor
  EXPECT_EQ(ed.term->Trimmed(2), "status stop start");
  EXPECT_EQ(ed.cl->cursorBytesOffset, 10);
  // One: the line is replaced, the cursor at its end, the rows below blanked.
  ed.Read({K(KeyCtrlU), C(U'c'), K(KeyTab)});
  EXPECT_EQ(ed.cl->text, "cluster ");
  EXPECT_EQ(ed.cl->cursorBytesOffset, 8);
  EXPECT_EQ(ed.term->Trimmed(2), "");
  EXPECT_EQ(ed.PromptRow(), "> cluster");
}

TEST(CommandLineTest, StartFailureAndLongHeader) {
  History h;
  auto bad = std::make_shared<MemoryTerminal>(80, 24);
  bad->FailInit("unknown terminal type: dumb");
  auto [none, err] = InitCommandLine("> ", "header", &h, bad);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(err.Message(), "unknown terminal type: dumb");
  EXPECT_EQ(bad->flushes(), 0);

  // Three header lines: the prompt on row 3.
  auto term = std::make_shared<MemoryTerminal>(80, 24);
  auto [cl, err2] = InitCommandLine("> ", "prog, Version: 1\n Host: h, 127.0.0.1\n Cluster Server: s:443", &h, term);
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->CmdPromptYIndex, 3);
  EXPECT_EQ(term->Trimmed(1), " Host: h, 127.0.0.1");
  EXPECT_EQ(term->Trimmed(3), ">");
  EXPECT_EQ(term->ShownCursorX(), 2);
  EXPECT_TRUE(term->open());
  ShutdownCommandLine(cl.get());
  EXPECT_FALSE(term->open());
  ShutdownCommandLine(cl.get());  // a second time is harmless

  // A header as high as the screen is paged.
  auto small = std::make_shared<MemoryTerminal>(80, 3);
  small->Push(Event::Char(U'q'));
  auto [paged, err3] = InitCommandLine("> ", "1\n2\n3", &h, small);
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->CmdPromptYIndex, 2);
  EXPECT_EQ(small->Trimmed(0), "1");
  EXPECT_EQ(small->Trimmed(1), "2");
  EXPECT_EQ(small->Trimmed(2), ">");
}

TEST(CommandLineTest, PromptWiderThanTheScreenStaysWhole) {
  Editor ed(10, 5, "0123456789abc> ");
  ed.Typed("xyz", {});
  EXPECT_EQ(ed.term->Row(1), "0123456789");
  EXPECT_EQ(ed.cl->text, "xyz");
}

TEST(CommandLineTest, ResizeIsFollowed) {
  Editor ed(40, 10);
  ed.term->ResizeTerminal(30, 6);
  ed.Typed("abc", {});
  EXPECT_EQ(ed.cl->width, 30);
  EXPECT_EQ(ed.cl->height, 6);
  EXPECT_EQ(ed.term->Width(), 30);
  EXPECT_EQ(ed.PromptRow(), "> abc");
}

TEST(CommandLineTest, WordOffsets) {
  struct Case {
    std::string text;
    int64_t last, next;
  } cases[] = {
      {"abc def", 4, 4}, {"abc ", 0, 4}, {"  abc", 2, 2}, {"", 0, 0}, {"abc", 0, 3},
      {"a\xc2\xa0" "b", 3, 3},  // a no-break space is white space
  };
  for (auto& c : cases) {
    EXPECT_EQ(GetLastWordOffset(c.text), c.last) << c.text;
    EXPECT_EQ(GetNextWordOffset(c.text), c.next) << c.text;
  }
  EXPECT_EQ(CalcVOffsetCOffset("\tx\t", 3), (std::pair<int64_t, int64_t>(8, 3)));
  EXPECT_EQ(GetWidth(nullptr), 79);
}

}  // namespace
}  // namespace quelby::cli::terminal
