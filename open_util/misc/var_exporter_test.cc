/*
 * Exercises the variable registry from registration to the written page: fill callbacks are
 * registered, a collection hands each of them a handle, and the tests look at the resulting proto,
 * its text forms and the dumped files. Registrations are shared by the whole process, so the tests
 * unregister their own ids and use names of their own. Collections without a runner finish inside
 * the call, which Collect relies on; the test of late handles calls GetExportedVariables itself
 * and decides when the last handle goes.
 */
#include "open_util/misc/var_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "open_util/misc/secret_redactor.h"
#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::misc {
namespace {

// Fit only for registrations whose fill callbacks finish and drop their handles within the call:
// done writes to the local 'out' by reference, which is gone once this returns.
std::shared_ptr<VarExporterProto> Collect(const std::string& filter,
                                          std::shared_ptr<thread::ClosureRunner> runner = nullptr) {
  std::shared_ptr<VarExporterProto> out;
  VarExporter::GetExportedVariables([&out](const auto& v) { out = v; }, runner, filter);
  return out;
}

TEST(VarExporterTest, FilterMatchesTheWholeName) {
  const int64_t a = VarExporter::Register("vx_count", [](const VarExporter::Ptr& e) {
    e->Export("created", 7L);
  });
  const int64_t b = VarExporter::Register("vx_count2", [](const VarExporter::Ptr& e) {
    e->Export("created", 1L);
  });
  const int64_t c = VarExporter::Register("vx_count/sub", [](const VarExporter::Ptr& e) {
    e->Export("created", 2L);
  });
  auto vars = Collect("vx_count");
  ASSERT_TRUE(vars);
  // Matching by prefix would give three entries here, with vx_count2/created and
  // vx_count/sub/created beside the wanted one.
  ASSERT_EQ(vars->key_value_pair_map_size(), 1);
  EXPECT_EQ(vars->key_value_pair_map().at("vx_count/created").val_int64(), 7);
  VarExporter::Unregister(a);
  VarExporter::Unregister(b);
  VarExporter::Unregister(c);
  // With its registration gone the name selects nothing, yet done still receives a proto, an empty
  // one, so the pointer can be followed.
  EXPECT_EQ(Collect("vx_count")->key_value_pair_map_size(), 0);
}

// A name exported twice is one entry: the same type replaces the value,
// another type sets a second field beside it.
TEST(VarExporterTest, RepeatedNamesShareOneEntry) {
  // Five exports make two entries: "n" ends with the integer 5 and the string "five", "flag" with
  // false.
  const int64_t id = VarExporter::Register("vx_twice", [](const VarExporter::Ptr& e) {
    e->Export("n", 1L);
    e->Export("n", 5L);
    e->Export("n", std::string("five"));
    e->Export("flag", true);
    e->Export("flag", false);
  });
  auto vars = Collect("vx_twice");
  ASSERT_TRUE(vars);
  ASSERT_EQ(vars->key_value_pair_map_size(), 2);
  const auto& n = vars->key_value_pair_map().at("vx_twice/n");
  EXPECT_EQ(n.val_int64(), 5);
  EXPECT_EQ(n.val_string(), "five");
  // val_bool() is false for an unset field too, so has_val_bool() is what proves that the false
  // was stored.
  EXPECT_TRUE(vars->key_value_pair_map().at("vx_twice/flag").has_val_bool());
  EXPECT_FALSE(vars->key_value_pair_map().at("vx_twice/flag").val_bool());
  VarExporter::Unregister(id);
  // Nothing selected: done has run before the call returns, with nothing in it.
  auto none = Collect("vx_no_such_name");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->key_value_pair_map_size(), 0);
  // The id was removed above, so a second removal is fatal. The pattern is a regular expression
  // matched against the message, hence the escaped parentheses.
  EXPECT_DEATH(VarExporter::Unregister(id), "registration_map.erase\\(registration_id\\)");
}

TEST(VarExporterTest, DoneWaitsForTheLastHandle) {
  // Copying the handle out of the fill callback keeps the collection open after that callback has
  // returned.
  VarExporter::Ptr kept;
  const int64_t id = VarExporter::Register("vx_async", [&kept](const VarExporter::Ptr& e) {
    kept = e;
  });
  auto runner = std::make_shared<testing::FakeRunner>();
  const int64_t id2 = VarExporter::Register(
      "vx_on_runner", [](const VarExporter::Ptr& e) { e->Export("ran", true); }, runner);
  std::shared_ptr<VarExporterProto> out;
  VarExporter::GetExportedVariables([&out](const auto& v) { out = v; }, nullptr, "");
  EXPECT_FALSE(out);
  runner->RunReady();
  // The fill on the runner has had its turn, but 'kept' still holds a handle, so done must not
  // have run.
  EXPECT_FALSE(out);
  ASSERT_TRUE(kept);
  // A handle stays usable after its fill callback returned; the value still lands under the name
  // of its own registration.
  kept->Export("late", std::string("value"));
  // Releasing the last handle runs done inside reset(), so 'out' is set by the next line.
  kept.reset();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->key_value_pair_map().at("vx_async/late").val_string(), "value");
  EXPECT_TRUE(out->key_value_pair_map().at("vx_on_runner/ran").val_bool());
  VarExporter::Unregister(id);
  VarExporter::Unregister(id2);
}

TEST(VarExporterTest, ValueTexts) {
  auto v = [](auto fill) {
    VarExporterProto::ValueProto p;
    fill(&p);
    return ValueToString(p);
  };
  using P = VarExporterProto::ValueProto;
  EXPECT_EQ(v([](P* p) { p->set_val_int64(-1); }), "-1");
  // The largest unsigned value; printed as a signed number it would read -1.
  EXPECT_EQ(v([](P* p) { p->set_val_uint64(18446744073709551615ULL); }), "18446744073709551615");
  // When an entry has both fields set, the bool decides the text and the integer is not shown.
  EXPECT_EQ(v([](P* p) { p->set_val_bool(true); p->set_val_int64(3); }), "true");
  EXPECT_EQ(v([](P* p) { p->set_val_string("abc"); }), "\"abc\"");
  EXPECT_EQ(v([](P* p) { p->set_val_double(0.5); }), "0.50");
  // An entry with no field set prints as an empty list.
  EXPECT_EQ(v([](P*) {}), "[]");
  EXPECT_EQ(v([](P* p) {
              p->add_val_vec()->set_val_int64(1);
              p->add_val_vec()->set_val_int64(2);
            }),
            "[1, 2]");
  // Keys and values are two parallel lists joined by position: key 0 "a" goes with value 1, key 1
  // "b" with value 2.
  EXPECT_EQ(v([](P* p) {
              p->add_val_mapkey_vec()->set_val_string("a");
              p->add_val_mapkey_vec()->set_val_string("b");
              p->add_val_vec()->set_val_int64(1);
              p->add_val_vec()->set_val_int64(2);
            }),
            "[{\"a\" : 1}, {\"b\" : 2}]");
  // The two fields are the halves of one 128-bit number: -1 * 2^64 + 0 = -18446744073709551616.
  EXPECT_EQ(v([](P* p) {
              p->set_val_int64(0);
              p->set_val_int128_msb(-1);
            }),
            "-18446744073709551616");
}

TEST(VarExporterTest, GroupsPagesAndDump) {
  const int64_t id = VarExporter::Register("vx_r", [](const VarExporter::Ptr& e) {
    ExportedVariables g;
    g.ints.emplace_back("n", 3);
    g.doubles.emplace_back("d", 0.5);
    e->Export("g", g);
    e->Export("key", std::string("pw-0123456789"));
  });
  // Registered ahead of the dump, whose file must not contain this exported value.
  SecretRedactor::Add("pw-0123456789");
  auto vars = Collect("vx_r");
  // A group adds a level to the key: registration, group, then variable.
  EXPECT_EQ(vars->key_value_pair_map().at("vx_r/g/n").val_int64(), 3);
  const std::string html = VarzPage(*vars, false, false);
  // One page of the builders: its title, the header row and a row a name.
  EXPECT_NE(html.find("<title>Exported Variables</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<th >Variable</th>\n<th >Value</th>\n"), std::string::npos) << html;
  EXPECT_NE(html.find("<td >vx_r/g/d</td>\n<td >0.50</td>\n"), std::string::npos) << html;
  // Rows are sorted by name: "n" was added to the group before "d" but comes after it on the page.
  // A proto map promises no order of its own.
  EXPECT_LT(html.find("vx_r/g/d"), html.find("vx_r/g/n"));
  // With both flags set the JSON form wins. Protobuf's JSON mapping writes 64-bit integers as
  // strings, hence the quoted 3 below.
  const std::string json = VarzPage(*vars, true, true);
  EXPECT_NE(json.find("\"keyValuePairMap\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"valInt64\":\"3\""), std::string::npos);

  const auto dir = std::filesystem::temp_directory_path() / ("varz_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = DumpExportedVariables(dir.string(), "tool.vars.42.html");
  ASSERT_EQ(path, dir.string() + "/tool.vars.42.html");
  std::ifstream in(path);
  std::stringstream body;
  body << in.rdbuf();
  EXPECT_NE(body.str().find("vx_r/g/n"), std::string::npos);
  EXPECT_EQ(body.str().find("pw-0123456789"), std::string::npos) << body.str();
  EXPECT_EQ(DumpExportedVariables("", "x.html"), "");

  // File names with and without a tag.
  setenv("TEST_OUTPUT_DIR", dir.string().c_str(), 1);
  // A tag of -1 leaves the tag out of the file name, while 3 is put before the extension. The
  // program part is empty in this test, so both names start with a dot.
  VarExporter::DumpAllExportedVars(-1);
  VarExporter::DumpAllExportedVars(3);
  unsetenv("TEST_OUTPUT_DIR");
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::filesystem::exists(dir / (".vars." + pid + ".html")));
  EXPECT_TRUE(std::filesystem::exists(dir / (".vars." + pid + ".3.html")));
  std::filesystem::remove_all(dir);
  VarExporter::Unregister(id);
}

TEST(VarExporterTest, DumpReplacesAPlantedLinkInsteadOfFollowingIt) {
  const auto dir = std::filesystem::temp_directory_path() / ("varz_link_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string victim = (dir / "victim").string();
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, dir / "tool.vars.7.html");
  const std::string path = DumpExportedVariables(dir.string(), "tool.vars.7.html");
  ASSERT_EQ(path, (dir / "tool.vars.7.html").string());
  // Reads the link's old target: writing through the link would have replaced "keep" with the
  // page.
  std::ifstream in(victim);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  // The new file has mode 0600, readable and writable by its owner alone.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvex::misc
