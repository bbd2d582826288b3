/*
 * Checks the command templates in three ways: over the whole catalogue, at compile time, and by
 * the exact text they print. The catalogue tests parse the entries that have a text, rebuild the
 * composites from their pieces and follow field chains through the record types. Static assertions
 * fix which records output::Show accepts with which template. The remaining tests fill a value,
 * render it through Render, directly or by way of RenderEach and RenderJson, and compare the
 * result. Failures in rendering come back as text, so they show up as a mismatch that carries the
 * reason.
 */
#include "quelby/cli/commands/templates.h"

#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include "pellix/restservices/models/models.rec.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/network.rec.h"
#include "pellix/server/common/security.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/disks.rec.h"
#include "quelby/server/data/linux_commands.rec.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "quelby/server/data/snmp.rec.h"
#include "util/gotemplate/template.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace quelby::cli::commands {
namespace {

using gotemplate::Value;
namespace v2 = restApi::v2::models;
namespace data = server::data;
namespace pub = server::data::public_;

// A name compared with a view, here where the template operators are in
// scope, is the plain (noexcept) view comparison: not a TemplateText made
// from the name, whose text would never be freed.
static_assert(noexcept(std::string_view("a") != static_cast<const char*>("b")));

// Gives the error back as text instead of asserting, so it can stand inside any comparison.
// Whatever was printed before the failure is dropped.
std::string Render(const std::string& text, const Value& v) {
  std::string out, err;
  if (!utils::TemplatizeValue("t", text, utils::KPrintFuncMap(), v, &out, &err)) return "ERROR: " + err;
  return out;
}

// The text of a list result: the template once per element.
template <class T>
std::string RenderEach(const std::string& text, const std::vector<T>& list) {
  // The elements are joined with nothing between them, so an empty line between two records has to
  // come from the template itself. An element that fails adds its "ERROR: " text and the loop goes
  // on.
  std::string out;
  for (const T& e : list) out += Render(text, Value::Of(e));
  return out;
}

// The function map has to be set before Parse, because a call to an unknown function is already a
// parse error, not one of execution.
bool Parses(const TemplateEntry& e, std::string* err) {
  gotemplate::Template t(e.name);
  t.Funcs(utils::KPrintFuncMap());
  return t.Parse(*e.text, err);
}

TEST(Catalogue, EveryTemplateWithATextParses) {
  // Counts the entries that really have a text. Without the floor at the end, a catalogue that
  // came back empty, or with empty texts, would pass the loop unnoticed.
  int withText = 0;
  for (const TemplateEntry& e : TemplateCatalogue()) {
    // A composite still waiting for a fixed piece has an empty text, so there is nothing to parse
    // yet.
    if (e.text->empty()) continue;
    ++withText;
    std::string err;
    // The fixed issues use variables only their enclosing patch templates
    // define; they parse inside those.
    if (e.name == "KFixedIssuesTemplate") continue;
    EXPECT_TRUE(Parses(e, &err)) << e.name << ": " << err;
  }
  EXPECT_GE(withText, 20);
}

TEST(Catalogue, NamesAreUniqueAndCompositesAreListed) {
  std::set<std::string> names;
  // insert reports false in second when the name is already there. A lookup by name yields one
  // entry, so a second one under the same name would be out of reach.
  for (const TemplateEntry& e : TemplateCatalogue()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
  for (const CompositeTemplate& c : CompositeTable()) {
    const TemplateEntry* e = FindTemplate(c.name);
    // An assertion rather than an expectation, since the next lines read through e.
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->kind, TemplateKind::kComposite) << c.name;
    // Compares addresses, not texts: both tables must point at the same TemplateText object, and
    // an equal copy would fail.
    EXPECT_EQ(e->text, c.text) << c.name;
  }
}

TEST(Catalogue, EachCompositeIsItsPiecesJoinedInOrder) {
  // Names of the composites already visited, in table order. It lets the loop prove that a
  // composite used as a piece stands earlier in the table than the one that copies it.
  std::set<std::string> joined;
  for (const CompositeTemplate& c : CompositeTable()) {
    std::string want;
    bool pending = false;
    for (const CompositePiece& p : c.pieces) {
      if (!p.text) {
        // The loop goes on after a null piece, so the fragments behind it are still checked
        // although the joined text will not be used.
        pending = true;
        continue;
      }
      if (p.fragment) {
        const TemplateEntry* f = FindTemplate(p.fragment);
        ASSERT_NE(f, nullptr) << c.name << " joins " << p.fragment;
        // The fragment name and the text pointer are given separately in a piece; this ties them
        // together, so a piece cannot name one template and copy another.
        EXPECT_EQ(f->text, p.text) << p.fragment;
        // A composite is joined only after the composites it copies.
        if (f->kind == TemplateKind::kComposite) {
          EXPECT_TRUE(joined.count(p.fragment)) << c.name << ": " << p.fragment;
        }
      }
      want += *p.text;
    }
    // Added only after the pieces were checked, so a composite that listed itself as a piece would
    // fail the order check.
    joined.insert(c.name);
    // A composite whose fixed pieces its commands still bring has no text.
    EXPECT_EQ(c.text->get(), pending ? "" : want) << c.name;
  }
  const TemplateEntry* mfa = FindTemplate("KSupportMfaUpdateConfigTemplate");
  // Every string ends with the empty string, so the ends_with check below would prove nothing if
  // this template had no text.
  ASSERT_FALSE(KSupportMfaConfigTemplate.empty());
  EXPECT_TRUE(mfa->text->get().ends_with(KSupportMfaConfigTemplate.get()));
  EXPECT_TRUE(KListCentrifyZoneDetailsTemplate.get().ends_with(KCentrifyZoneDetailsTemplate.get()));
}

// Follows a chain from a type as the template engine would: through
// references, list and map elements, and embedded records.
const record::TypeInfo* Deref(const record::TypeInfo* t) {
  while (t && (t->kind == record::Kind::kOptional || t->kind == record::Kind::kPtr)) t = t->elem;
  // Null when the caller passed null or a reference had no element type. Both callers test for it.
  return t;
}
// Returns the field's declared type, still wrapped in its optional or pointer, and null when the
// name is not found. Each call unwraps its argument first, so results can be fed straight back in
// for the next step of a chain.
const record::TypeInfo* FieldOf(const record::TypeInfo* t, const std::string& name) {
  t = Deref(t);
  if (!t) return nullptr;
  // The keys of a map are not part of its type, so any name is accepted and leads to the element
  // type.
  if (t->kind == record::Kind::kMap) return t->elem;
  if (t->kind != record::Kind::kRecord) return nullptr;
  // The record's own fields are all tried before any embedded one. In a single pass, an embedded
  // record declared earlier could hide an outer field of the same name.
  for (const auto& f : t->record->fields)
    if (name == f.go_name) return f.type();
  // Searches depth first in declaration order, so the first embedded record that knows the name,
  // at whatever depth, decides the type.
  for (const auto& f : t->record->fields)
    if (f.embedded || f.part)
      if (const record::TypeInfo* in = FieldOf(f.type(), name)) return in;
  return nullptr;
}

TEST(Catalogue, EveryFieldChainResolvesInTheRecordItPrints) {
  int checked = 0;
  for (const TemplateEntry& e : TemplateCatalogue()) {
    if (e.text->empty()) continue;
    // A template listed with several records is checked against each of them. An entry without
    // types adds nothing to the count.
    for (const auto type : e.types) {
      gotemplate::Template t(e.name);
      t.Funcs(utils::KPrintFuncMap());
      std::string err;
      ASSERT_TRUE(t.Parse(*e.text, &err)) << err;
      // The ASSERT and the early returns leave only this callback, so one bad chain does not keep
      // the walk from reaching the others.
      t.WalkFieldChains([&](const gotemplate::FieldChain& c) {
        if (!c.known) return;
        // The walk starts at the printed record and takes the steps to the current dot first, then
        // the chain's own fields. A base of Nodes and one element step, followed by the field
        // NodeId, gives the path ".Nodes[].NodeId".
        const record::TypeInfo* at = type();
        std::string path;
        // A message's fields are read through protobuf reflection, not a
        // record: the chain is checked up to it.
        auto inMessage = [&at] { return Deref(at) && Deref(at)->kind == record::Kind::kProto; };
        for (const auto& s : c.base) {
          // Tested before every step, since the types below a message have no record fields to
          // look up. A chain that leaves this way is not counted as checked.
          if (inMessage()) return;
          if (s.kind == gotemplate::DotStep::kElement) {
            at = Deref(at);
            // The list or map may sit behind an optional, hence the Deref above. Any other kind
            // has no elements, and the null makes the assertion below fail.
            at = at && (at->kind == record::Kind::kSlice || at->kind == record::Kind::kMap) ? at->elem : nullptr;
            path += "[]";
          } else {
            at = FieldOf(at, s.name);
            path += "." + s.name;
          }
          ASSERT_NE(at, nullptr) << e.name << ": the dot " << path << " at line " << c.line;
        }
        for (const auto& f : c.fields) {
          if (inMessage()) return;
          at = FieldOf(at, f);
          path += "." + f;
          ASSERT_NE(at, nullptr) << e.name << ": " << c.text << " (" << path << ") at line " << c.line;
        }
        // Counts one chain for one record type, so a template with two records contributes its
        // chains twice.
        ++checked;
      });
    }
  }
  // Guards against a walk that visits nothing, for example when most chains are reported as not
  // known and are skipped.
  EXPECT_GT(checked, 100);
}

TEST(Catalogue, EveryTemplateAHandlerPrintsHasAText) {
  int fixed = 0;
  for (const TemplateEntry& e : TemplateCatalogue()) {
    // Only fixed templates must have a text; a composite may be empty while its pieces are
    // incomplete.
    if (e.kind != TemplateKind::kFixed) continue;
    ++fixed;
    EXPECT_FALSE(e.text->empty()) << e.name;
  }
  EXPECT_GT(fixed, 100);
}

// What output::Show takes with a template: its records, alone or in a list,
// and nothing else; a fragment prints with no handler.
template <class V, class T>
concept Showable = requires(const context::ExecutionContext* ec, const V& v, const T& t) { output::Show(ec, "k", v, t); };
// One record, a list of records and a vector of pointers to records are all accepted with the same
// template. These are checked when the test is compiled, so a change to Show that breaks them
// stops the build.
static_assert(Showable<pub::Route, decltype(KRoutesTemplate)>);
static_assert(Showable<record::Slice<pub::Route>, decltype(KRoutesTemplate)>);
static_assert(Showable<std::vector<record::Ptr<pub::Route>>, decltype(KRoutesTemplate)>);
// For a refusal to be seen here, Show has to reject the pair in its signature. A static_assert
// inside its body would not make the concept false.
static_assert(!Showable<pub::Vlan, decltype(KRoutesTemplate)>);
static_assert(!Showable<record::Slice<pub::Vlan>, decltype(KRoutesTemplate)>);
// Neither a fragment nor a plain string can take the template's place, so a handler cannot go
// round the typed handles.
static_assert(!Showable<pub::Route, decltype(KCentrifyZoneDetailsTemplate)>);
static_assert(!Showable<pub::Route, std::string>);
// A template several records print takes each of them.
static_assert(Showable<pellix::server::common::YumRepoAddResp, decltype(KYumRepoMessageTemplate)>);
static_assert(Showable<pellix::server::common::YumRepoRemoveResp, decltype(KYumRepoMessageTemplate)>);
// A third record of the same namespace is refused: the template takes the records it lists, not
// whatever has similar fields.
static_assert(!Showable<pellix::server::common::CustomBaseOSEnableResp, decltype(KYumRepoMessageTemplate)>);

TEST(StartupChecks, WhatIsParsed) {
  // Compares whole vectors, so the order of the names counts as well as the names.
  EXPECT_EQ(TemplatesCheckedAtStart(false), (std::vector<std::string>{"KListNetworkInterfacesResponseTemplate",
                                                                      "KLinuxCommandResponseTemplate",
                                                                      "KLinuxCommandListResponseTemplate"}));
  std::vector<std::string> qa = TemplatesCheckedAtStart(true);
  EXPECT_EQ(qa.size(), 9u);
  // The start-up list gives its templates by name; looking each up in the catalogue catches a
  // template that was renamed in one place only.
  for (const std::string& n : qa) EXPECT_NE(FindTemplate(n), nullptr) << n;
  // Needs no expectation around it, because a text that does not parse would end the whole test
  // program here.
  CheckTemplatesAtStart();  // today's texts pass
}

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_DEATH runs the
// call in a child process and matches its error output against the pattern, so this process
// survives.
TEST(StartupChecksDeathTest, ABrokenTemplateStopsTheProgram) {
  // The 1 in the pattern is the line within the template text, and the name is the one passed in,
  // which is how a message leads back to its template.
  EXPECT_DEATH(ParseTemplateOrDie("KLinuxCommandResponseTemplate", "{{if}}"), "template: KLinuxCommandResponseTemplate:1: missing value");
  EXPECT_DEATH(ParseTemplateOrDie("KListNetworkInterfacesResponseTemplate", "{{noSuchFunction .X}}"),
               "function \"noSuchFunction\" not defined");
  // A good text passes.
  ParseTemplateOrDie("KLinuxCommandResponseTemplate", "{{.Output}}");
}

// Each case is laid out and then rendered, so the test fixes the printed line, not the template
// syntax behind it. The width counts from the line's start: at indent 1 it is 4 blanks and 26
// columns, at indent 2 it is 8 and 22, and the colon stays in column 31. Quotes in a label count
// as one column each: the 16 characters of the quoted label get 14 blanks.
TEST(Layout, Rows) {
  struct Case {
    std::vector<LayoutRow> rows;
    std::string want;
  } cases[] = {
      {{Field("NAME", ".A")}, "NAME                          : x\n"},
      // A label longer than the width is printed whole, its colon after it.
      {{Field("    FAILED LOGIN LOCK TIME DURATION IN MINS", ".A")}, "    FAILED LOGIN LOCK TIME DURATION IN MINS: x\n"},
      {{Field("INNER", ".A", "", 1), Field("INNERMOST", ".A", "", 2)},
       "    INNER                     : x\n        INNERMOST             : x\n"},
      {{Field("SHORT", ".A", "", 0, 14)}, "SHORT         : x\n"},
      {{Field("SHOWN", ".A", ".A"), Field("HIDDEN", ".A", ".Empty")}, "SHOWN                         : x\n"},
      {{Heading("STATISTICS"), Field("IOS", ".A", "", 1), EmptyLine()},
       "STATISTICS                    :\n    IOS                       : x\n\n"},
      {{Raw("{{range .L}}"), Field("E", "."), Raw("{{end}}")},
       "E                             : 1\nE                             : 2\n"},
      {{Field(R"(A "QUOTED" LABEL)", ".A")}, "A \"QUOTED\" LABEL              : x\n"},
  };
  // Empty is an empty string, which a condition treats as false, so the HIDDEN row vanishes
  // together with its line end. The two elements of L repeat the row that stands between the raw
  // range and end.
  Value v = Value::Map({{"A", Value::String("x")},
                        {"Empty", Value::String("")},
                        {"L", Value::List({Value::Int(1), Value::Int(2)})}});
  // Prints the generated template text on a mismatch, which tells a wrong layout from a wrong
  // rendering.
  for (const auto& c : cases) EXPECT_EQ(Render(LayoutTemplate(c.rows), v), c.want) << LayoutTemplate(c.rows);
}

TEST(TemplatesInFull, Sysctl) {
  std::vector<pellix::restservices::models::SysctlSetting> list(2);
  list[0].Key = "net.core.somaxconn";
  list[0].Value = "1024";
  // The second setting has no value on purpose: its VALUE row still appears, with nothing after
  // the blank.
  list[1].Key = "vm.swappiness";
  EXPECT_EQ(RenderEach(KSysctlConfTemplate, list),
            "NAME                          : net.core.somaxconn\n"
            "VALUE                         : 1024\n"
            "\n"
            "NAME                          : vm.swappiness\n"
            "VALUE                         : \n"
            "\n");
  // No elements means no output at all, not even a line end.
  EXPECT_EQ(RenderEach(KSysctlConfTemplate, std::vector<pellix::restservices::models::SysctlSetting>{}), "");
}

TEST(TemplatesInFull, IpsetsAndMfa) {
  // With no ipsets a single line end remains, since it stands outside the range. It is also the
  // second of the two empty lines that close the list below.
  Value none = Value::Map({{"Entry", Value::Map({{"Ipsets", Value::List({})}})}});
  EXPECT_EQ(Render(KListIpsetsTemplate, none), "\n");
  // Maps can take the place of records because the template looks its fields up by name. The ipset
  // without subnets prints "-" instead of an empty value.
  Value two = Value::Map(
      {{"Entry", Value::Map({{"Ipsets", Value::List({Value::Map({{"Name", Value::String("a")},
                                                                 {"Subnets", Value::List({Value::String("10.0.0.0/8"),
                                                                                          Value::String("::1/128")})}}),
                                                      Value::Map({{"Name", Value::String("b")},
                                                                  {"Subnets", Value::List({})}})})}})}});
  EXPECT_EQ(Render(KListIpsetsTemplate, two),
            "IPSET NAME                    : a\n"
            "IPSET ENTRIES                 : 10.0.0.0/8, ::1/128\n"
            "\n"
            "IPSET NAME                    : b\n"
            "IPSET ENTRIES                 : -\n"
            "\n"
            "\n");
  v2::MfaConfigInfo mfa;
  // A false flag still prints its row, while the row for the types is left out as long as the list
  // is empty. Once filled, the list appears in Go's bracketed form, with blanks and no commas.
  mfa.Enabled = false;
  EXPECT_EQ(Render(KMfaConfigTemplate, Value::Of(mfa)), "IS CLUSTER MFA ENABLED        : false\n");
  mfa.AuthenticationTypes = {"email", "totp"};
  EXPECT_EQ(Render(KMfaConfigTemplate, Value::Of(mfa)),
            "IS CLUSTER MFA ENABLED        : false\n"
            "AUTHENTICATION TYPES          : [email totp]\n");
}

// Printed by no operation, parsed at start-up: each node's two command lists
// between separator lines, no empty line between nodes.
TEST(TemplatesInFull, LinuxCommandList) {
  data::LinuxCommandListResp resp;
  data::LinuxCommandListNodeResp& one = resp.Body.emplace_back();
  one.NodeId = 1;
  one.NodeIp = "10.0.0.1";
  // The line break inside the commands is printed as it is, so one field fills two lines between
  // the separators.
  one.AllUsersCommands = "ls\nps";
  one.PrivilegedUsersCommands = "reboot";
  // The first element must be complete by now: adding another may move the elements, and the
  // earlier reference would no longer be valid.
  data::LinuxCommandListNodeResp& two = resp.Body.emplace_back();
  two.NodeId = 2;
  // An empty address drops the NODE IP row and the reason adds one of its own. The command blocks
  // stay even without commands and then hold one empty line each.
  two.NodeIp = "";
  two.FailedReason = "node down";
  // 31 characters are as wide as a padded label with its colon, 30 + 1.
  const std::string sep(31, '=');
  EXPECT_EQ(Render(KLinuxCommandListResponseTemplate, Value::Of(resp)),
            "NODE ID                       : 1\n"
            "NODE IP                       : 10.0.0.1\n"
            "Commands enabled for all users:\n" +
                sep + "\nls\nps\n" + sep +
                "\n"
                "Commands enabled for privileged users:\n" +
                sep + "\nreboot\n" + sep +
                "\n"
                "NODE ID                       : 2\n"
                "FAILED REASON                 : node down\n"
                "Commands enabled for all users:\n" +
                sep + "\n\n" + sep +
                "\n"
                "Commands enabled for privileged users:\n" +
                sep + "\n\n" + sep + "\n");
}

TEST(TemplatesInFull, ServiceIdentity) {
  pellix::server::common::ServiceIdentityStatusResp s;
  s.Message = "done";
  s.DisabledPorts = {22, 80};
  // The message and one blank, then the ports on the same line.
  EXPECT_EQ(Render(KServiceIdentityStatusTemplate, Value::Of(s)),
            "MESSAGE                       : done DISABLED PORTS                : [22 80]\n");
  // The same record is used again, so the message and the ports of the first half are cleared to
  // leave the global flag as the only row.
  s.Message.clear();
  s.GlobalEnable = true;
  s.DisabledPorts.clear();
  EXPECT_EQ(Render(KServiceIdentityStatusTemplate, Value::Of(s)), "GLOBAL-ENABLED                : true\n");
  // A record with nothing set prints nothing, without a stray line end.
  pellix::server::common::ServiceIdentityDisabledPortsResp r;
  EXPECT_EQ(Render(KServiceIdentityReqStatusTemplate, Value::Of(r)), "");
}

TEST(TemplatesInFull, SupportMfaUpdate) {
  // The rows come from two records nested in the result: the key's URI and account first, then the
  // MFA settings, with no empty line between the two groups.
  v2::UpdateMFAResult r;
  r.SupportTotpKeyInfo.TotpURI = "otpauth://totp/x";
  r.SupportTotpKeyInfo.AccountName = "support";
  r.SupportMfaConfigInfo.Enabled = true;
  r.SupportMfaConfigInfo.Environment = "totp";
  EXPECT_EQ(Render(KSupportMfaUpdateConfigTemplate, Value::Of(r)),
            "TOTP URI                      : otpauth://totp/x\n"
            "ACCOUNT NAME                  : support\n"
            "MFA ENABLED                   : true\n"
            "AUTHENTICATION TYPE           : totp\n");
}

TEST(TemplatesInFull, PrivilegesAndAuditLogs) {
  std::vector<server::data::public_::PrivilegeInfo> list(1);
  list[0].Name = "kView";
  list[0].Label = "View";
  list[0].Category = "Cluster";
  EXPECT_EQ(RenderEach(KPrivilegeDetailsTemplate, list),
            "PRIVILEGE NAME                : kView\n"
            "PRIVILEGE LABEL               : View\n"
            "PRIVILEGE CATEGORY            : Cluster\n"
            "\n");
  v2::AuditLog log;
  log.Username = "admin";
  // Microseconds: divided by 1,000,000 this is 1614834367 seconds, which falls on 4 March 2021 in
  // UTC. The comparison below stops after the date, so the clock time and the zone are not
  // checked.
  log.TimestampUsecs = 1614834367000000;
  log.PreviousRecord = "{\"a\":1}";
  log.NewRecord = "{\"a\":2}";
  std::string text = Render(KListAuditLogsTemplate, Value::Of(log));
  EXPECT_TRUE(text.starts_with("TIME                          : Thursday, 04-Mar-21 ")) << text;
  // Each record is printed unchanged under its own heading and followed by an empty line.
  // ends_with skips over the part of the time that was left unchecked.
  EXPECT_TRUE(text.ends_with("USER                          : admin\n"
                             "PREVIOUS RECORD               :\n"
                             "{\"a\":1}\n"
                             "\n"
                             "NEW RECORD                    :\n"
                             "{\"a\":2}\n"
                             "\n"))
      << text;
}

TEST(TemplatesInFull, Snmp) {
  data::SnmpConfig c;
  c.Server = "10.0.0.9";
  c.Version = data::SnmpVersion::kSnmpV3;
  c.Operation = data::SnmpOperationType::kOperationEnable;
  c.SystemInfo.emplace().Contact = "ops";
  data::SnmpUser& read = c.ReadUser.emplace();
  read.UserName = "reader";
  read.SecurityLevel = data::SnmpV3SecurityLevel::kAuthNoPriv;
  read.AuthProtocol = data::SnmpV3AuthProtocol::kAuthSHA;
  // Set although the level is kAuthNoPriv: the expected text has no PRIV PROTOCOL row for this
  // user, which shows that the level decides and not the presence of the field.
  read.PrivProtocol = data::SnmpV3PrivProtocol::kPrivAES;
  // WriteUser is never filled, so the output goes straight from the read user to the trap user.
  data::SnmpUser& trap = c.TrapUser.emplace();
  trap.UserName = "trapper";
  trap.SecurityLevel = data::SnmpV3SecurityLevel::kAuthPriv;
  trap.AuthProtocol = data::SnmpV3AuthProtocol::kAuthSHA;
  trap.PrivProtocol = data::SnmpV3PrivProtocol::kPrivAES;
  std::string text = Render(KSnmpConfigTemplate, Value::Of(c));
  // The operation is formatted by record::FormatV here as well, so this row follows the enum's own
  // text instead of fixing it.
  EXPECT_EQ(text,
            "SNMP SERVER                   : 10.0.0.9\n"
            "VERSION                       : 3\n"
            "OPERATION                     : " + record::FormatV(*c.Operation) + "\n"
            "SYSTEM CONTACT                : ops\n"
            "USER                          : reader (ReadUser)\n"
            "SECURITY                      : kAuthNoPriv\n"
            "AUTH PROTOCOL                 : kAuthSHA\n"
            "USER                          : trapper (TrapUser)\n"
            "SECURITY                      : kAuthPriv\n"
            "AUTH PROTOCOL                 : kAuthSHA\n"
            "PRIV PROTOCOL                 : kPrivAES\n");
  // Version 2 shows the users' names only.
  c.Version = data::SnmpVersion::kSnmpV2;
  text = Render(KSnmpConfigTemplate, Value::Of(c));
  // Searching for the bare word covers the rows of both users at once. The next check makes sure
  // the user rows themselves are still there, so an empty output cannot pass.
  EXPECT_EQ(text.find("SECURITY"), std::string::npos) << text;
  EXPECT_NE(text.find("USER                          : trapper (TrapUser)\n"), std::string::npos) << text;
}

TEST(TemplatesInFull, AvailablePatches) {
  v2::AvailablePatch p;
  p.Service = "quelby";
  p.Version = "7.1-p1";
  // Count is what the FIXED ISSUES row shows; the issues themselves are listed only when details
  // are asked for.
  p.Count = 2;
  p.Dependencies = {"gorsk"};
  v2::FixedIssue a, b;
  a.ID = 7;
  a.ReleaseNote = "Fixes the thing.";
  b.ID = 8;
  b.ReleaseNote = "Also that.";
  p.FixedIssues = {record::MakePtr(a), record::MakePtr(b)};
  record::Slice<record::Ptr<v2::AvailablePatch>> patches{record::MakePtr(p)};
  // The template reads its print options next to the list, so the patches are wrapped in a map
  // with them. With LabelWidth 12, SERVICE NAME fills the width exactly, VERSION gets 5 blanks,
  // and both are followed by two more before the colon.
  auto result = [&](bool details) {
    return Value::Map({{"Details", Value::Bool(details)},
                       {"Width", Value::Int(80)},
                       {"LabelWidth", Value::Int(12)},
                       {"Patches", Value::Of(patches)}});
  };
  const std::string head =
      "AVAILABLE PATCHES: 1\n"
      "\n"
      "SERVICE NAME  : quelby\n"
      "VERSION       : 7.1-p1\n"
      "FIXED ISSUES  : 2\n"
      "DEPENDENCIES  : gorsk\n";
  // Both outputs share the same head. With details, the issue rows come between it and the closing
  // empty line, so that line separates patches in either form.
  EXPECT_EQ(Render(KAvailablePatchesTemplate, result(false)), head + "\n");
  EXPECT_EQ(Render(KAvailablePatchesTemplate, result(true)),
            head + "  ENG-7   : Fixes the thing.\n  ENG-8   : Also that.\n\n");
}

TEST(TemplatesInFull, StorageDomainSubnets) {
  data::ClientSubnetWhitelist w;
  server::data::public_::Subnet s;
  s.Ip = "10.2.0.0";
  // The dotted mask is worked out from this number: 16 set bits fill the first two octets, which
  // gives 255.255.0.0.
  s.NetmaskBits = 16;
  // Access levels are printed without the leading k of their enumerators. Root squash below is set
  // to false and still gets its row.
  s.NfsAccess = server::data::public_::ProtocolAccessLevel::kReadWrite;
  s.S3Access = server::data::public_::ProtocolAccessLevel::kDisabled;
  s.NfsRootSquash = false;
  w.ClientSubnetWhitelist_ = {s};
  EXPECT_EQ(Render(KClientSubnetWhitelistViewBoxDetailsTemplate, Value::Of(w)),
            "CLIENT SUBNET IP              : 10.2.0.0\n"
            "CLIENT SUBNET MASK BITS       : 16\n"
            "CLIENT SUBNET MASK            : 255.255.0.0\n"
            "CLIENT NFS ROOT SQUASH        : false\n"
            "CLIENT NFS PERMISSION         : ReadWrite\n"
            "CLIENT S3 PERMISSION          : Disabled\n"
            "\n");
}

// Most of the record is left unset, which fixes what each absent field prints: <nil> for the
// marker detection, 0 for the delay, true for treating file sync as data sync. The labels for
// tolerated failures have 33 characters, more than the 30 of the column, so their colon follows at
// once.
TEST(TemplatesInFull, StorageDomainAsCreated) {
  v2::StorageDomain d;
  d.ID = 5;
  d.Name = "sd";
  d.ClusterPartitionID = 3;
  d.ClusterPartitionName = "p";
  auto& policy = d.StoragePolicy.emplace();
  policy.DeduplicationParams.emplace().Enabled = true;
  // An explicit false must print as false; only a field that was never set may print as <nil>.
  policy.DeduplicationParams->InlineEnabled = false;
  policy.EncryptionType = "Strong";
  policy.NumDiskFailuresTolerated = 1;
  // Zero is a real setting here and keeps its row, unlike a count that a condition would hide.
  policy.NumNodeFailuresTolerated = 0;
  d.LdapProviderID = 9;
  EXPECT_EQ(Render(KStorageDomainDetailsTemplate, Value::Of(d)),
            "STORAGE DOMAIN ID             : 5\n"
            "STORAGE DOMAIN NAME           : sd\n"
            "CLUSTER PARTITION ID          : 3\n"
            "CLUSTER PARTITION NAME        : p\n"
            "TREAT FILE SYNC AS DATA SYNC  : true\n"
            "DEDUPLICATION ENABLED         : true\n"
            "INLINE DEDUPLICATION ENABLED  : false\n"
            "APP MARKER DETECTION ENABLED  : <nil>\n"
            "DEDUP COMPRESSION DELAY SECS  : 0\n"
            "ENCRYPTION ENABLED            : Strong\n"
            "NUMBER OF DISK FAILURES TOLERATED: 1\n"
            "NUMBER OF NODE FAILURES TOLERATED: 0\n"
            "S3 BUCKETS ALLOWED            : false\n"
            "LDAP PROVIDER ID              : 9\n"
            " \n");
}

TEST(TemplatesInFull, StorageDomainInTheOlderForm) {
  namespace pub = server::data::public_;
  pub::ViewBox b;
  b.Id = 5;
  b.CreateViewBoxParams.Name = "sd";
  b.RemovalState = pub::EntityRemovalState::kMarkedForRemoval;
  auto& policy = b.CreateViewBoxParams.StoragePolicy.emplace();
  policy.Compression = pub::CompressionPolicy::kCompressionLow;
  // In this form the encryption policy is reduced to true, where the newer record prints the
  // type's name.
  policy.EncryptionLevel = pub::EncryptionPolicy::kEncryptionStrong;
  // 1 << 30 is 1073741824 bytes, printed as 1.00 GiB. The shift is done in 64 bits, so a larger
  // quota can be tried here without overflowing an int.
  b.CreateViewBoxParams.PhysicalQuota.emplace().HardLimitBytes = int64_t{1} << 30;
  auto& stats = b.Stats.emplace().UsagePerfStats.emplace();
  // A statistic of 0 prints 0, while the write counter, never set, prints a dash: the template
  // tells a measured zero from no measurement.
  stats.ReadIos = 0;
  // Rounded to four decimals, so 1.23456 becomes 1.2346.
  stats.ReadLatencyMsecs = 1.23456;
  // Usage is known but the total capacity is not, so no percentage can be worked out from the
  // pair.
  stats.TotalPhysicalUsageBytes = 1;
  std::string text = Render(KViewBoxDetailsTemplate, Value::Of(b));
  // Each piece is looked for on its own, so the order is checked only within the pieces that span
  // several rows.
  for (const char* line : {
           "STORAGE DOMAIN NAME           : sd\n",
           "REMOVAL STATE                 : MARKED FOR REMOVAL\n",
           "TREAT FILE SYNC AS DATA SYNC  : true\n",
           "ENCRYPTION ENABLED            : true\n",
           "COMPRESSION                   : LOW COMPRESSION\n",
           "DOWNTIER THRESHOLD SECONDS    : - \n",
           "QUOTA                         : 1.00 GiB\n",
           "STATISTICS                    :\n"
           "    READ IOS                  : 0\n"
           "    WRITE IOS                 : - \n",
           "    READ LATENCY (ms)         : 1.2346\n",
           // Without the capacity the percentage line is a dash alone.
           "    TOTAL RAW CAPACITY        : - \n - \n\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  EXPECT_TRUE(text.ends_with(" - \n\n")) << text;
}

TEST(TemplatesInFull, AppliedPatchesAndSystemApps) {
  const char* tz = getenv("TZ");
  // The value is copied before setenv changes the environment, since the pointer from getenv may
  // then no longer hold it. Afterwards tz serves only to tell a variable that was set from one
  // that was not.
  std::string saved = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again; the same call is needed after the old value is put back.
  tzset();
  v2::AppliedPatch p;
  p.Service = "quelby";
  p.Version = "7.1-p2";
  // Milliseconds here, where the audit log has microseconds: 1614834367000 / 1000 is 05:06:07 UTC
  // on 4 March 2021.
  p.AppliedTimeMsecs = 1614834367000;
  record::Slice<record::Ptr<v2::AppliedPatch>> patches{record::MakePtr(p)};
  Value result = Value::Map({{"Details", Value::Bool(false)},
                             {"Width", Value::Int(80)},
                             {"LabelWidth", Value::Int(12)},
                             {"Patches", Value::Of(patches)}});
  // An expectation and not an assertion, because leaving the test here would keep UTC set for the
  // tests that run after it.
  EXPECT_EQ(Render(KAppliedPatchesTemplate, result),
            "APPLIED PATCHES: 1\n"
            "\n"
            "SERVICE NAME  : quelby\n"
            "VERSION       : 7.1-p2\n"
            "APPLIED TIME  : Thursday, 04-Mar-21 05:06:07 UTC\n"
            "\n");
  if (tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  std::vector<pellix::server::common::SystemAppServiceStatus> apps(1);
  apps[0].Name = "gorsk";
  // The other replica counts stay unset and leave no rows, so only the name and this count are
  // printed.
  apps[0].ReadyReplicas = 2;
  EXPECT_EQ(RenderEach(KSystemAppStatusTemplate, apps),
            "SERVICE NAME                  : gorsk\n"
            "READY REPLICAS                : 2\n"
            "\n");
}

TEST(TemplatesInFull, DatabaseNodesWithoutTheirPassword) {
  std::vector<server::data::public_::PostgresNodeInfo> nodes(1);
  nodes[0].NodeId = 3;
  nodes[0].NodeIp = "10.0.0.3";
  nodes[0].Port = 5432;
  nodes[0].DefaultUsername = "reporter";
  // The mask has eight asterisks against the six characters of this password, so its length does
  // not follow the password's.
  nodes[0].DefaultPassword = "s3cret";
  std::string text = RenderEach(KDatabaseDetailsTemplate, nodes);
  EXPECT_EQ(text,
            "NODE ID                       : 3\n"
            "NODE IP                       : 10.0.0.3\n"
            "PORTS                         : 5432\n"
            "DEFAULT DB USERNAME           : reporter\n"
            "DEFAULT DB PASSWORD           : ********\n"
            "\n");
  // Looks through the whole text, so the password would also be found if it appeared outside its
  // own row.
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // An untouched response prints the same single line end as the hand-made map with an empty list,
  // so the template copes with the real record too.
  pellix::server::common::FirewallListResp none;
  EXPECT_EQ(Render(KListIpsetsTemplate, Value::Of(none)), "\n");
}

// Records as the service sends them, with optional fields left out: the
// template prints the rest instead of failing on the absent field.
template <class T>
std::string RenderJson(const std::string& text, const std::string& json) {
  // T does not appear in the parameters, so callers have to name it. Fields missing from the JSON
  // keep the state of a default-made record, which is what these cases are about. Input that does
  // not parse gives a text that none of the expected parts can match.
  T v;
  std::string err;
  if (!record::FromJson(json, &v, &err)) return "BAD JSON: " + err;
  return Render(text, Value::Of(v));
}

TEST(TemplatesInFull, OptionalFieldsLeftOut) {
  // out is rendered while the table is being filled, so all cases have run before the first
  // comparison. 1099511627776 bytes are 2 to the power of 40, hence 1.00 TiB; the tier without a
  // size prints a dash. A reservation without a component keeps its row under a blank label.
  struct Case {
    const char* name;
    std::string out;
    std::string want;  // a part of the text
  } cases[] = {
      {"a node tier without its type",
       RenderJson<pub::Node>(KNodeDetailsTemplate, R"({"id":5,"diskCount":2,"capacityByTier":[
           {"tierMaxPhysicalCapacityBytes":1099511627776},{"storageTier":"SATA-HDD"}]})"),
       "STORAGE TIER                  :\n"
       "    TIER SIZE                 : 1.00 TiB\n"
       "    TIER TYPE                 : HDD\n"
       "    TIER SIZE                 : -\n"},
      {"a certificate never updated",
       RenderJson<pub::SslCertificateConfig>(KSSLCertTemplate, R"({"certificate":"PEM"})"),
       "CLUSTER SSL CERTIFICATE       : PEM\n"},
      {"flags of no named service",
       RenderJson<pub::ServiceGflags>(KListGflagsResponseTemplate, R"({"gflags":[{"name":"a","value":"1"}]})"),
       "\nGFLAG                         : a, 1\n"},
      {"a disk reservation of no component",
       RenderJson<data::DiskInternal>(KDiskDetailsTemplate, R"({"id":3,"reservations":[
           {"reservedBytes":1024},{"component":"kHollin","reservedBytes":2048}]})"),
       "DISK RESERVATIONS             :\n"
       "                              : 1.00 KiB\n"
       "    hollin                    : 2.00 KiB\n"},
      {"a subnet of mask bits and no address",
       RenderJson<pub::Subnet>(KSubnetDetailsTemplate, R"({"id":2,"netmaskBits":24})"),
       "SUBNET ID                     : 2\nSUBNET MASK BITS              : 24\n\n"},
      {"a client subnet of mask bits and no address",
       RenderJson<pub::ExternalClientSubnets>(KClientSubnetWhitelistDetailsTemplate,
                                              R"({"clientSubnets":[{"netmaskBits":24,"description":"lab"}]})"),
       "CLIENT SUBNET MASK BITS       : 24\n"},
      {"a storage domain's client subnet of mask bits and no address",
       RenderJson<data::ClientSubnetWhitelist>(KClientSubnetWhitelistViewBoxDetailsTemplate,
                                               R"({"clientSubnetWhitelist":[{"netmaskBits":24}]})"),
       "CLIENT SUBNET MASK BITS       : 24\n"},
      {"an old vault whose external target type is the unset 0",
       RenderJson<pub::Vault>(KVaultDetailsTemplate, R"({"id":1,"name":"old","type":"kGlacier",
           "externalTargetType":"kNearline","config":{"bucketName":"b"},"dedupEnabled":true})"),
       "VAULT NAME                    : old\n"
       "VAULT TYPE                    : Glacier\n"
       "BUCKET NAME                   : b\n"
       "DEDUPLICATION ENABLED         : true\n"},
      {"a view with an S3 path and no category",
       RenderJson<v2::View>(KViewDetailsTemplate, R"({"name":"v","s3AccessPath":"/v"})"),
       "VIEW NAME                     : v\n"},
  };
  for (const Case& c : cases) {
    // Only a part of the text is required, so rows outside that part can change without touching
    // the case. The full output is printed on a mismatch.
    EXPECT_NE(c.out.find(c.want), std::string::npos) << c.name << ":\n" << c.out;
  }
}

}  // namespace
}  // namespace quelby::cli::commands
