/*
 * Drives the issuer with a fake microsecond clock, so a one-minute time-out is checked to the
 * exact microsecond without waiting. The fixture's getters read its fields at each call, so a test
 * moves time or changes the limit by assignment. The table gives each row a fresh issuer, because
 * ids and the timestamp carry over between calls.
 */
#include "open_util/base/operation_id_issuer.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

class IssuerTest : public ::testing::Test {
 protected:
  int64_t now_ = 1000;
  int32_t hung_secs_ = 60;
  // Declared last so that the fields its getters read are initialised first.
  OperationIdIssuer issuer_{[this] { return now_; }, [this] { return hung_secs_; }};
};

TEST_F(IssuerTest, IdsInOrderAndNothingHungWhenIdle) {
  EXPECT_EQ(issuer_.HungOperationId(), -1);
  EXPECT_EQ(issuer_.Allocate(), 0);
  EXPECT_EQ(issuer_.Allocate(), 1);
  EXPECT_EQ(issuer_.Allocate(), 2);
}

TEST_F(IssuerTest, ContiguousReleasedPrefix) {
  for (int i = 0; i < 3; ++i) issuer_.Allocate();
  // Id 0 is still out, so the prefix stays empty. Releasing 0 then joins both ids and the answer
  // jumps from -1 to 1.
  issuer_.Release(1);
  EXPECT_EQ(issuer_.LatestContiguousReleasedOpId(), -1);
  issuer_.Release(0);
  EXPECT_EQ(issuer_.LatestContiguousReleasedOpId(), 1);
  issuer_.Release(0);  // twice changes nothing
  EXPECT_EQ(issuer_.LatestContiguousReleasedOpId(), 1);
}

TEST_F(IssuerTest, HangDetectionTable) {
  // Each row: steps applied to a fresh issuer, then the clock and the answer.
  struct Case {
    const char* what;
    std::function<void(OperationIdIssuer*, int64_t*)> steps;
    int64_t now;
    int64_t want;
  } cases[] = {
      {"exactly the time-out", [](OperationIdIssuer* i, int64_t*) { i->Allocate(); },
       1000 + 60000000, -1},
      {"one microsecond more", [](OperationIdIssuer* i, int64_t*) { i->Allocate(); },
       1000 + 60000001, 0},
      {"all released",
       [](OperationIdIssuer* i, int64_t*) {
         i->Allocate();
         i->Allocate();
         // Released youngest first, so the last release closes the gap and leaves nothing to wait
         // for, however late the clock.
         i->Release(1);
         i->Release(0);
       },
       1000000000000, -1},
      {"progress of the oldest restarts the wait",
       [](OperationIdIssuer* i, int64_t* now) {
         i->Allocate();
         *now = 50000000;
         i->ReportProgress(0);
       },
       50000000 + 60000000, -1},
      {"progress of another id does not",
       [](OperationIdIssuer* i, int64_t* now) {
         i->Allocate();
         i->Allocate();
         *now = 50000000;
         // Id 0 is the oldest, so the wait still counts from 1000 and is over at 60001001.
         i->ReportProgress(1);
       },
       1000 + 60000001, 0},
      {"release of the oldest moves the wait to the next",
       [](OperationIdIssuer* i, int64_t* now) {
         i->Allocate();
         i->Allocate();
         *now = 50000000;
         // Id 1 is now the oldest and its wait counts from 50000000, so it hangs at 110000001.
         i->Release(0);
       },
       50000000 + 60000001, 1},
      {"release of a younger id changes nothing",
       [](OperationIdIssuer* i, int64_t* now) {
         i->Allocate();
         i->Allocate();
         *now = 50000000;
         i->Release(1);
       },
       1000 + 60000001, 0},
  };
  for (const auto& c : cases) {
    // Starting at 1000 rather than 0 shows that Allocate records the time: counted from 0, the
    // first row's 60001000 would already be hung.
    int64_t now = 1000;
    // Leaves out the second getter, so the rows rely on the default of 60 seconds.
    OperationIdIssuer issuer([&now] { return now; });
    c.steps(&issuer, &now);
    now = c.now;
    EXPECT_EQ(issuer.HungOperationId(), c.want) << c.what;
  }
}

TEST_F(IssuerTest, HungTimeIsReadAtEachCheck) {
  issuer_.Allocate();
  // Ten seconds and one microsecond have passed: too little for a limit of 60, just enough for 10.
  now_ = 1000 + 10000001;
  EXPECT_EQ(issuer_.HungOperationId(), -1);
  hung_secs_ = 10;
  EXPECT_EQ(issuer_.HungOperationId(), 0);
}

TEST(IssuerDeathTest, EmptyHungTimeGetter) {
  // nullptr becomes an empty std::function, which the constructor's CHECK rejects before it could
  // ever be called.
  EXPECT_DEATH(OperationIdIssuer([] { return int64_t{0}; }, nullptr),
               "hung_time_secs_getter_");
}

}  // namespace
}  // namespace tarvex
