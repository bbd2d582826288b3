#include "util/netutils/iptables/errors.h"

#include <gtest/gtest.h>

namespace util::netutils::iptables {
namespace {

TEST(IptablesErrors, TextsAndIdentity) {
  EXPECT_EQ(ErrUnexpectedInput().Message(), "unexpected input");
  EXPECT_EQ(ErrUnexpectedOutput().Message(), "unexpected output");
  EXPECT_EQ(ErrUnexpectedResult().Message(), "unexpected result");
  // Each value is one object, told apart by its tag, not by its text.
  EXPECT_EQ(&ErrUnexpectedInput(), &ErrUnexpectedInput());
  EXPECT_NE(ErrUnexpectedOutput().As<UnexpectedOutputTag>(), nullptr);
  EXPECT_EQ(ErrUnexpectedOutput().As<UnexpectedInputTag>(), nullptr);
  EXPECT_EQ(util::errors::Error::New("unexpected input").As<UnexpectedInputTag>(), nullptr);
}

}  // namespace
}  // namespace util::netutils::iptables
