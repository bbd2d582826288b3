// The start-up check of the disk templates in a "qa" build.
#include <gtest/gtest.h>

#include "quelby/cli/commands/templates.h"

namespace quelby::cli::commands {
namespace {

const std::vector<const std::string*> kDiskTexts = {
    &KDiskDetailsWithReservationTemplate.get(), &KDiskMarkOfflineTemplate.get(), &KDiskForgetTemplate.get(),
    &KDiskDiscoverTemplate.get(),          &KDiskInventoryTemplate.get(),   &KDiskAssimilateTemplate.get(),
};

TEST(DiskTemplatesAtStart, TheSixInOrder) {
  const std::vector<std::string> qa = TemplatesCheckedAtStart(true);
  ASSERT_GE(qa.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(qa.begin(), qa.begin() + 6),
            (std::vector<std::string>{"KDiskDetailsWithReservationTemplate", "KDiskMarkOfflineTemplate",
                                      "KDiskForgetTemplate", "KDiskDiscoverTemplate", "KDiskInventoryTemplate",
                                      "KDiskAssimilateTemplate"}));
  for (const std::string* t : kDiskTexts) EXPECT_FALSE(t->empty());
  ParseIntoTestTemplateOrDie(kDiskTexts);  // today's texts parse
}

TEST(DiskTemplatesAtStartDeathTest, TheFirstBrokenTextStopsTheProgram) {
  const std::string broken = "{{range .Disks}}";
  const std::string unknown = "{{noSuchFunction .Disks}}";
  EXPECT_DEATH(ParseIntoTestTemplateOrDie({&KDiskMarkOfflineTemplate.get(), &broken, &unknown}),
               "template: test:1: unexpected EOF");
  EXPECT_DEATH(ParseIntoTestTemplateOrDie({&unknown, &broken}), "function \"noSuchFunction\" not defined");
}

}  // namespace
}  // namespace quelby::cli::commands
