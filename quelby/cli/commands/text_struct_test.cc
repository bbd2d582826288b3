#include "quelby/cli/commands/text_struct.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pellix/server/common/ipmi.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/server/data/public/cluster.rec.h"

namespace quelby::cli::commands {
namespace {

TEST(JsonToOutputTextTest, Rendering) {
  struct Case {
    const char* name;
    const char* json;
    const char* text;
  } cases[] = {
      // Members of the top object stand one blank in; colons in column 31.
      {"text and number", R"({"name":"admin","id":2})",
       " name                         : admin\n"
       " id                           : 2\n"},
      {"empty text, empty list, empty object: key alone", R"({"a":"","b":[],"c":{},"d":true})",
       " a\n b\n c\n"
       " d                            : true\n"},
      {"null and false print their value", R"({"a":null,"b":false})",
       " a                            : null\n"
       " b                            : false\n"},
      // A nested object: its key alone, its members one blank deeper.
      {"nested", R"({"lan":{"ip":"10.0.0.5","channel":1}})",
       " lan\n"
       "  ip                          : 10.0.0.5\n"
       "  channel                     : 1\n"},
      // An empty line between the objects of a list, none after the last.
      {"list of objects", R"({"users":[{"id":1},{"id":2}]})",
       " users\n"
       "   id                         : 1\n"
       "\n"
       "   id                         : 2\n"},
      // Quotes are dropped; a value with ": " keeps only its first part.
      {"quotes and separators", R"({"msg":"a \"b\"","t":"x: y: z"})",
       " msg                          : a \\b\\\n"
       " t                            : x\n"},
      // A list that ends before another member leaves no line behind.
      {"list before a member", R"({"l":[1,2],"n":3})",
       " l\n  1\n  2\n"
       " n                            : 3\n"},
      // A key longer than the field is not cut.
      {"long key", R"({"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":1})", " aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa: 1\n"},
      {"empty object", "{}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonTextToOutputText(c.json), c.text) << c.name;
}

TEST(JsonToOutputTextTest, RecordsAndEncodingFailure) {
  pellix::server::common::ListIpmiUsersResp users;
  users.IpmiUserList.Channel = 1;
  users.IpmiUserList.MaxUserId = 2;
  users.IpmiUserList.UserList.resize(2);
  users.IpmiUserList.UserList[0].Id = 1;
  users.IpmiUserList.UserList[0].Name = "admin";
  users.IpmiUserList.UserList[0].Password = "hunter2";
  users.IpmiUserList.UserList[1].Id = 2;
  const std::string text = jsonToOutputText(users);
  EXPECT_EQ(text.substr(0, text.find("\n", text.find("  UserList"))),
            " ipmiUserList\n"
            "  Channel                     : 1\n"
            "  MaxUserId                   : 2\n"
            "  UserList");
  EXPECT_NE(text.find("    name                      : admin\n"), std::string::npos) << text;
  // A secret field of an answer is never printed in clear.
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("    password                  : ****\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Priv                      : 0\n\n    Id"), std::string::npos) << text;

  server::data::public_::Cluster bad;
  bad.UsedMetadataSpacePct = std::nan("");
  EXPECT_EQ(jsonToOutputText(bad), "json: unsupported value: NaN");
}

TEST(JsonToOutputTextTest, SplitOffLeadingSpaces) {
  EXPECT_EQ(splitOffLeadingSpaces("   ab c "), std::make_pair(std::string("   "), std::string("ab c ")));
  EXPECT_EQ(splitOffLeadingSpaces("x"), std::make_pair(std::string(""), std::string("x")));
  EXPECT_EQ(splitOffLeadingSpaces("  "), std::make_pair(std::string("  "), std::string("")));
}

TEST(TextStructTest, PrintsTheTextUnchanged) {
  EXPECT_EQ(KIpmiTextTemplate, "{{.Text}}");
  EXPECT_EQ(record::ToJsonString(TextOf("a\nb")), R"({"Text":"a\nb"})");
}

}  // namespace
}  // namespace quelby::cli::commands
