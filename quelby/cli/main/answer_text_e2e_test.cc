// Answers that carry control characters (terminal escape sequences, carriage
// returns, NUL): the text format shows them escaped, as the JSON formats
// write them, so a reply can neither retitle the terminal nor overwrite a
// line; line feeds and tabs stay.
#include "quelby/cli/main/exchange_table.h"

namespace answer_text_test {
namespace {

using cluster_test::Agent;
using cluster_test::V1Public;

class AnswerTextTest : public cluster_test::ExchangeTest {};

TEST_F(AnswerTextTest, ControlCharactersOfAnswersShownEscaped) {
  const std::string users = V1Public("/users");
  const std::string reset = Agent("/v2/clusters/reset_state");
  // \u001b]0;...\u0007 retitles a terminal, \u001b[2J clears it, \r returns
  // to the line's start.
  const std::string user =
      R"([{"username":"eve\u001b]0;owned\u0007","domain":"LOCAL\r","description":"a\u0000b\tc","sid":"S-1"}])";
  Check({
      {"a record through its layout", {"user", "list"}, "GET", users, user, "?",
       "USER NAME                     : eve\\u001b]0;owned\\u0007\n"
       "ROLES                         : -\n"
       "DOMAIN                        : LOCAL\\r\n"
       "USER SID                      : S-1\n"
       "DESCRIPTION                   : a\\u0000b\tc\n"
       "\n"},
      {"the JSON formats as before", {"user", "list"}, "GET", users, user, "?",
       R"([{"username":"eve\u001b]0;owned\u0007","domain":"LOCAL\r","roles":null,"privilegeIds":null,)"
       R"("clusterIdentifiers":null,"description":"a\u0000b\tc","sid":"S-1"}])"
       "\n",
       0, {"-output=json"}},
      {"a success message", {"network-reset", "restore", "confirm=true"}, "POST", reset,
       R"({"errorCode":"KNoError","message":"Restored.\r\u001b[2JAll lost."})", "?",
       "Success: Restored.\\r\\u001b[2JAll lost.\n"},
      {"an error message", {"network-reset", "restore", "confirm=true"}, "POST", reset,
       R"({"errorCode":"KNotClusterError","message":"Not\u001b[8m hidden"})", "?",
       "Error: Not\\u001b[8m hidden\n", 1},
  });
}

}  // namespace
}  // namespace answer_text_test
