/*
 * Pins down the error value's text forms, its retry rules and the conversions from other services,
 * using tables of input and expected output. The conversion tests spell the mappings out again, so
 * a change to a table in the implementation has to be repeated here. The catalog tests go through
 * the public members and compare against real catalog entries, so they also depend on the wording
 * of those entries. Tests that change a flag do so under a FlagSaver, which restores it at the end
 * of its scope.
 */
#include "ostrel/base/error.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "hollin/mr/base/error.pb.h"
#include "trevan/base/error.h"
#include "testing/base/log_capture.h"
#include "vantor/base/error.h"

namespace tarvex::ostrel {
namespace {

using E = ErrorProto;

TEST(OstrelErrorTest, TextFormAndRetryRules) {
  EXPECT_EQ(Error(E::kRetry, "x").ToString(), "[kRetry]: x");
  EXPECT_EQ(Error(E::kNoError, "x").ToString(), "kNoError");
  // The detail field counts as set even though its text is empty.
  EXPECT_TRUE(Error(E::kNoError, "").proto().has_error_detail());
  EXPECT_EQ(Error::ToString(E::kIntentNotFound), "kIntentNotFound");
  EXPECT_EQ(Error::ToString(78), "");
  EXPECT_STREQ(Error::ToStaticCString(5), "kRetry");
  // Runs one past the largest type, so a number that is no value is covered too.
  // IsNonRetriableError() takes the enum, hence the validity test before the cast.
  for (int t = 0; t <= E::Type_MAX + 1; ++t) {
    const bool retryable = t == E::kTransportError || t == E::kTimeout || t == E::kRetry;
    EXPECT_EQ(Error::IsRetryable(t), retryable) << t;
    if (E::Type_IsValid(t)) {
      EXPECT_EQ(Error::IsNonRetriableError(static_cast<E::Type>(t)),
                t == E::kCloudError || t == E::kKMSError)
          << t;
    }
  }
  // The pattern is a regular expression, so parentheses and brackets are escaped. The part after
  // kNoError is the output of ToString().
  EXPECT_DEATH(Error(E::kBusy, "b").CheckOk(), "Check failed: type\\(\\) == kNoError \\[kBusy\\]: b");
  Error().CheckOk();
}

TEST(OstrelErrorTest, CloudChunkRepoAndKeyManagementFollowTheirFlags) {
  struct Row {
    bool flag;
    E::Type in, out;
  } rows[] = {{true, E::kNoError, E::kNoError},  {false, E::kNoError, E::kNoError},
              {true, E::kTimeout, E::kRetry},    {true, E::kFsError, E::kCloudError},
              {false, E::kTimeout, E::kRetry},   {false, E::kFsError, E::kRetry}};
  for (const Row& r : rows) {
    // Declared inside the loop so that each row starts from the original flag values.
    gflags::FlagSaver saver;
    FLAGS_ostrel_enable_cloud_chunk_repo_error = r.flag;
    EXPECT_EQ(Error::FromCloudChunkRepoError(r.in), r.out) << r.flag << " " << r.in;
  }
  {
    // Relies on the key-management flag being on by default; the next block turns it off and shows
    // that only the type changes, not the text.
    const Error e = Error::FromVantorError(vantor::Error(vantor::ErrorProto::kTimeout, "m"));
    EXPECT_EQ(e.type(), E::kKMSError);
    EXPECT_EQ(e.error_detail(), "[kTimeout]: m");
  }
  {
    gflags::FlagSaver saver;
    FLAGS_ostrel_enable_kms_error = false;
    const Error e = Error::FromVantorError(vantor::Error(vantor::ErrorProto::kTimeout, "m"));
    EXPECT_EQ(e.type(), E::kRetry);
    EXPECT_EQ(e.error_detail(), "[kTimeout]: m");
  }
  // Success stays kNoError and keeps the bare message, without the type prefix that failures get.
  const Error ok = Error::FromVantorError(vantor::Error(vantor::ErrorProto::kNoError, "m"));
  EXPECT_EQ(ok.type(), E::kNoError);
  EXPECT_EQ(ok.error_detail(), "m");
}

TEST(OstrelErrorTest, FromHollinErrorTable) {
  const E::Type expected[] = {
      E::kNoError,     E::kTransportError, E::kTimeout,      E::kRetry,        E::kStale,
      E::kRetry,       E::kInvalid,        E::kCanceled,     E::kNotSupported, E::kPermissionDenied,
      E::kNonExistent, E::kNotSupported,   E::kOutOfSpace,   E::kFsError,      E::kFsError,
      E::kAlreadyExists, E::kInternalError, E::kRejected,    E::kInvalid,      E::kInvalid,
      E::kInvalid,     E::kInvalid};
  // The first 18 rows match the table; 18 to 21 lie past its end and must give kInvalid.
  for (int t = 0; t < static_cast<int>(std::size(expected)); ++t) {
    hollin::mr::ErrorProto h;
    h.set_type(t);
    h.set_error_detail("d" + std::to_string(t));
    const Error e = Error::FromHollinError(h);
    EXPECT_EQ(e.type(), expected[t]) << t;
    EXPECT_EQ(e.error_detail(), "d" + std::to_string(t));
  }
}

TEST(OstrelErrorTest, FromTrevanErrorTable) {
  using T = trevan::ErrorProto;
  // The input is a plain int so that a row can hold 40, which has no name and therefore expects an
  // empty text.
  struct Row {
    int in;
    E::Type out;
    const char* text;
  } rows[] = {
      {T::kNoError, E::kNoError, ""},
      {T::kTransportError, E::kTransportError, "kTransportError"},
      {T::kRetry, E::kRetry, "kRetry"},
      {T::kNotImplemented, E::kTrevanError, "kNotImplemented"},
      {T::kInvalidRequest, E::kTrevanError, "kInvalidRequest"},
      {T::kInternalError, E::kInternalError, "kInternalError"},
      {T::kPermissionDenied, E::kPermissionDenied, "kPermissionDenied"},
      {T::kLdapError, E::kLdapError, "kLdapError"},
      {T::kLogonFailure, E::kLogonFailure, "kLogonFailure"},
      {T::kCASError, E::kTrevanError, "kCASError"},
      {T::kBrokerSocksServerNoFreeListenPorts, E::kTrevanError, "kBrokerSocksServerNoFreeListenPorts"},
      {T::kDuplicate, E::kTrevanError, "kDuplicate"},
      {40, E::kTrevanError, ""},
  };
  for (const Row& r : rows) {
    T proto;
    proto.set_type(r.in);
    // A marker that must not reach the result: the expected text is the name of the type.
    proto.set_error_detail("not used");
    const Error e = Error::FromTrevanError(trevan::Error(proto));
    EXPECT_EQ(e.type(), r.out) << r.in;
    EXPECT_EQ(e.error_detail(), r.text) << r.in;
    // Without a GUID the conversion uses the two-argument constructor, which creates no detailed
    // message.
    EXPECT_FALSE(e.has_detailed_error_msg());
  }
  trevan::Error down(T::kTrevanDisconnected, "d");
  // With a GUID the catalog text replaces the type name, and the argument msg=x fills its
  // placeholder. The detail "d" is dropped here as well.
  down.mutable_detailed_error_msg()->set_message_guid("4-19-2");
  auto* arg = down.mutable_detailed_error_msg()->add_message_args_vec();
  arg->set_arg_name("msg");
  arg->set_arg_value("x");
  Error e = Error::FromTrevanError(down);
  EXPECT_EQ(e.type(), E::kTrevanError);
  EXPECT_EQ(e.error_detail(), "[4-19-2] Trevan Disconnected: x");
  EXPECT_EQ(e.detailed_error_msg().message_guid(), "4-19-2");
  ASSERT_EQ(e.detailed_error_msg().message_args_vec_size(), 1);
  EXPECT_EQ(e.detailed_error_msg().message_args_vec(0).arg_value(), "x");
  EXPECT_FALSE(e.detailed_error_msg().has_short_message_string());
  // The catalog has no text for this GUID, so the result falls back to the type name behind the
  // GUID prefix.
  down.mutable_detailed_error_msg()->set_message_guid("9-9-9");
  EXPECT_EQ(Error::FromTrevanError(down).error_detail(), "[9-9-9] kTrevanDisconnected");
}

TEST(OstrelErrorTest, CataloguedConstructor) {
  EXPECT_EQ(Error("9-9-9", E::kInvalid, "d", {}).error_detail(), "[9-9-9] d");
  EXPECT_EQ(Error("9-9-9", E::kInvalid, "[9-9-9] d", {}).error_detail(), "[9-9-9] d");
  const Error plain("", E::kInvalid, "d", {});
  EXPECT_EQ(plain.error_detail(), "d");
  EXPECT_FALSE(plain.has_detailed_error_msg());
  // Arguments alone are enough to create the detailed message, which then has no GUID.
  const Error loose("", E::kInvalid, "d", {{"a", "b"}});
  EXPECT_TRUE(loose.has_detailed_error_msg());
  EXPECT_FALSE(loose.detailed_error_msg().has_message_guid());
  // When the catalog has a text, the caller's detail is not used at all.
  EXPECT_EQ(Error("1-1-2", E::kInvalid, "ignored", {{"database_name", "db1"}, {"hostname", "h1"}})
                .error_detail(),
            "[1-1-2] Discovered a break in the logchain for db1 on host h1");
}

// The catalog through the members that callers use.
TEST(OstrelErrorTest, CatalogLookups) {
  using Args = Error::ArgMap;
  struct Row {
    const char* guid;
    Args args;
    const char* want;
  } rows[] = {
      {"1-1-2", {{"database_name", "db1"}}, "[1-1-2] Discovered a break in the logchain for db1 on host "},
      {"1-1-5", {}, "[1-1-5] Discovered a break in logchain"},
      {"1-1-5", {{"x", "y"}}, "[1-1-5] Discovered a break in logchain"},
      {"1-15-14", {{"context", "C:"}, {"user", "U:"}}, "[1-15-14] C:U:Response from EWS was empty."},
      {"1-15-14", {{"user", "U:"}}, "[1-15-14] U:Response from EWS was empty."},
      {"1-1-2", {{"database_name", "100$$"}, {"hostname", "$&"}},
       "[1-1-2] Discovered a break in the logchain for 100$ on host "},
      {"4-19-2", {{"msg", "$(msg)"}}, "[4-19-2] Trevan Disconnected: "},
      {"1-1-16", {}, ""},
      {"1-12-1", {}, ""},
      {"", {}, ""},
      {" 1-1-2", {}, ""},
      {"1-4-224", {}, ""},
  };
  // The rows fix the substitution rules. A placeholder without an argument becomes empty, so 1-1-2
  // without a hostname ends in "on host ". Values are not inserted verbatim: "100$$" comes out as
  // "100$", and "$(msg)" as nothing. The GUID must match exactly, so a leading space finds no
  // entry.
  for (const Row& r : rows) {
    EXPECT_EQ(Error::GetFormattedErrorStringFromCatalog(r.guid, r.args), r.want) << r.guid;
    // The tenant gateway's error class must give the same text for the same GUID and arguments.
    EXPECT_EQ(trevan::Error::GetFormattedErrorStringFromCatalog(r.guid, r.args), r.want) << r.guid;
  }
  {
    util::misc::testing::LogCapture log;
    // The hostname is missing here, but an unfilled placeholder is not reported; only an argument
    // that the template does not use is, as the next call shows.
    Error::GetFormattedErrorStringFromCatalog("1-1-2", {{"database_name", "db1"}});
    EXPECT_EQ(log.text().find("Faulty message arguments map entry"), std::string::npos);
    Error::GetFormattedErrorStringFromCatalog("1-1-5", {{"x", "y"}});
    EXPECT_NE(log.text().find("Faulty message arguments map entry: x : y template string: "
                              "Discovered a break in logchain message guid: 1-1-5"),
              std::string::npos);
    // A GUID without a full text returns an empty string and logs that the error's own detail will
    // be used.
    Error::GetFormattedErrorStringFromCatalog("1-1-16", {});
    EXPECT_NE(log.text().find("Message string is not defined in the Message catalog for this "
                              "error. error_detail() from the Error() object will be used "
                              "instead. Message GUID: 1-1-16"),
              std::string::npos);
  }
  // This template names local_host twice, and both places must be filled.
  const std::string twice =
      Error::GetFormattedErrorStringFromCatalog("1-9-6", {{"local_host", "LH"}});
  EXPECT_EQ(twice.find("$(local_host)"), std::string::npos);
  EXPECT_NE(twice.find("from 'LH' to"), std::string::npos);
  EXPECT_NE(twice.find("reachability from 'LH'."), std::string::npos);
  // Only the form $(name) is replaced. The braces in ${vserver} leave it as it stands, so the
  // argument counts as unused and is logged below.
  const std::string vserver = Error::GetFormattedErrorStringFromCatalog("1-5-13", {{"vserver", "vs1"}});
  EXPECT_NE(vserver.find("for vserver ${vserver}."), std::string::npos);
  EXPECT_EQ(vserver.find("vs1"), std::string::npos);
  {
    util::misc::testing::LogCapture log;
    Error::GetFormattedErrorStringFromCatalog("1-5-13", {{"vserver", "vs1"}});
    EXPECT_NE(log.text().find("entry: vserver : vs1"), std::string::npos);
  }
  // A short name can exist where the full text is empty: 1-1-16 and 1-12-1 both gave "" in the
  // table above.
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog("1-1-16"), "DatabaseUnavailableForVSSBackup");
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog("1-12-1"), "NoValidEntries");
  // Two GUIDs may share a short name while their full texts differ, so a short name does not
  // identify a GUID.
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog("1-7-1"), "PowershellError");
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog("1-8-1"), "PowershellError");
  EXPECT_NE(Error::GetFormattedErrorStringFromCatalog("1-7-1", {{"msg", "m"}}),
            Error::GetFormattedErrorStringFromCatalog("1-8-1", {{"msg", "m"}}));
  // An empty or unknown GUID gives an empty short name.
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog(""), "");
  EXPECT_EQ(Error::GetShortErrorStringFromCatalog("1-4-224"), "");
}

}  // namespace
}  // namespace tarvex::ostrel
