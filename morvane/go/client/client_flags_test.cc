/*
 * Runs each client pattern over sample message text and compares the first match with the expected
 * one. It also checks that repeated start-up is harmless and that the gRPC adapter's password
 * pattern equals the client's.
 */
#include "morvane/go/client/client_flags.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "morvane/go/grpc_adapter/grpc_adapter.h"

namespace tarvex::morvane::go::client {
namespace {

TEST(MorvaneClientPatternsTest, QuotedValuesRunToTheLastQuoteOfTheLine) {
  InitMorvaneClient();
  InitMorvaneClient();
  const ClientPatterns& p = Patterns();
  struct Case {
    const re2::RE2* rx;
    std::string text;
    std::string match;  // empty: no match
  };
  // The first password value holds an escaped quote, and the greedy match goes on through the
  // domain field to its closing quote. A newline stops a match, and an unquoted value such as 5
  // gives none.
  const Case cases[] = {
      {p.passwordRegex.get(), "user:\"a\" password:\"s3cr\\\"et\" domain:\"LOCAL\"",
       "password:\"s3cr\\\"et\" domain:\"LOCAL\""},
      {p.passwordRegex.get(), "password:\"x\"\nnext:\"y\"", "password:\"x\""},
      {p.passwordRegex.get(), "password: 5", ""},
      {p.privateKeyRegex.get(), "private_key:\"-----BEGIN\"", "private_key:\"-----BEGIN\""},
      {p.passphraseRegex.get(), "passphrase:\"pp\" ", "passphrase:\"pp\""},
      {p.awsSecretAccessKeyRegex.get(), "secret_access_key:\"k\"", "secret_access_key:\"k\""},
      {p.vyxDynamicBackupRegex.get(), "backup_job_arguments_map:<key:\"a\" value:<x:1> > rest",
       "backup_job_arguments_map:<key:\"a\" value:<x:1> >"},
      {p.vyxDynamicRegisterRegex.get(), "source_arguments_map:<k:1> >", "source_arguments_map:<k:1> >"},
      {p.vyxDynamicRestoreRegex.get(), "restore_job_arguments_map:<k:1>", ""},
  };
  for (const Case& c : cases) {
    re2::StringPiece m;
    // One submatch is requested, which is the whole match.
    bool found = c.rx->Match(c.text, 0, c.text.size(), re2::RE2::UNANCHORED, &m, 1);
    EXPECT_EQ(found ? std::string(m) : "", c.match) << c.text;
  }
  grpc_adapter::InitGrpcAdapter();
  EXPECT_EQ(grpc_adapter::passwordRegex().pattern(), p.passwordRegex->pattern());
}

}  // namespace
}  // namespace tarvex::morvane::go::client
