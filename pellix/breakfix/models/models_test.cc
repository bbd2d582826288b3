/*
 * Checks how the breakfix records are written as JSON, read back and validated, with tables of
 * cases compared against exact strings. Describe flattens a validation result, nested ones
 * included, into one line, so a case compares code, field, value and allowed list at once. The
 * JSON table holds strings already made, while the validation table holds functions that its loop
 * runs one by one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pellix/breakfix/models/models.rec.h"
#include "util/record/composite.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace pellix::breakfix::models {
namespace {

// code|name|value|allowed values, or "ok"; a composite as [entries].
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  // Recurses once per nested level, so each composite keeps its own brackets: a bad disk type
  // beside a bad nested part gives "[606|DiskType|...; [606|FruType|...]]".
  if (e->IsComposite()) {
    std::string s = "[";
    for (size_t i = 0; i < e->errors.size(); ++i) s += (i ? "; " : "") + Describe(e->errors[i]);
    return s + "]";
  }
  // An empty name or value still leaves its bar, so the positions stay fixed: an enumeration
  // validated by itself has no field name and reads "606||kMove|...".
  std::string s = std::to_string(e->code) + "|" + e->name + "|" + e->value + "|";
  for (size_t i = 0; i < e->values.size(); ++i) s += (i ? "," : "") + e->values[i];
  return s;
}

// Takes the type as free text, so the tests can build a part whose type is outside the list, such
// as "kdisk".
record::Ptr<BreakfixFru> Fru(std::string id, std::string type) {
  return record::Ptr<BreakfixFru>(BreakfixFru{std::move(id), FruType(std::move(type))});
}

TEST(BreakfixModelsTest, Json) {
  FanParams slow;
  // 0.1f is about 0.10000000149 when widened to double, so the wanted text "0.1" holds only if the
  // number is written with float precision.
  slow.AvgRPMPercent = 0.1f;
  ListFruResponseSchema list;
  // A null entry has to keep its place in the array as null; it is not dropped.
  list.FruList.push_back(nullptr);
  // Zero and empty fields are left out, as CRCN{0, 0, 7, 0} gives only NodeID, but an empty list
  // is still written, as null.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {record::ToJsonString(CRCN{}), "{}"},
      {record::ToJsonString(CRCN{0, 0, 7, 0}), R"({"NodeID":7})"},
      {record::ToJsonString(DiskParams{}), R"({"Labels":null})"},
      {record::ToJsonString(FanParams{}), "{}"},
      {record::ToJsonString(slow), R"({"AvgRPMPercentage":0.1})"},
      {record::ToJsonString(ListFruResponseSchema{}), R"({"FruList":null})"},
      {record::ToJsonString(list), R"({"FruList":[null]})"},
      {record::ToJsonString(FruReplacementProcedureStep{"d", 0, false, 0, StepType("kAuto"), ""}),
       R"({"Description":"d","StepType":"kAuto"})"},
      {record::ToJsonString(QueryReplacementProcedureResponseSchema{Fru("f1", "kFan"), {}, "t9"}),
       R"({"Fru":{"FruId":"f1","FruType":"kFan"},"Procedure":null,"TaskId":"t9"})"},
      {record::ToJsonString(LocateFruRequest{record::Ptr<CRCN>(CRCN{0, 0, 3, 0}), Fru("d2", "kDisk"), OpType("Stop")}),
       R"({"CRCN":{"NodeID":3},"Fru":{"FruId":"d2","FruType":"kDisk"},"OpType":"Stop"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  FanParams back;
  // UnmarshalBinary is given JSON text here. Exact equality is meant: the short text "0.1" must
  // read back as the very same float.
  ASSERT_TRUE(record::UnmarshalBinary(record::ToJsonString(slow), &back));
  EXPECT_EQ(back.AvgRPMPercent, 0.1f);
  DiskParams disk;
  // Keys match in whatever case they come, while values keep theirs. 3.5 is exact in binary, so it
  // can be compared with ==.
  ASSERT_TRUE(record::FromJson(R"({"labels":["Data"],"WEARPERCENTAGE":3.5,"Fru":{"fruType":"kDisk"}})", &disk));
  // Stops the test on a wrong size, before element 0 is read.
  ASSERT_EQ(disk.Labels.size(), 1u);
  EXPECT_EQ(disk.Labels[0], "Data");
  EXPECT_EQ(disk.WearPercentage, 3.5f);
  EXPECT_EQ(disk.Fru->FruType, "kDisk");
}

TEST(BreakfixModelsTest, Validation) {
  auto labels = [](std::vector<std::string> l) {
    DiskParams d;
    for (auto& x : l) d.Labels.push_back(DiskLabel(x));
    return d;
  };
  // Two faults at different depths, so that one result shows both the order of the errors and the
  // nesting.
  DiskParams badFru;
  badFru.Fru = Fru("x", "kdisk");
  badFru.DiskType = DiskType("ssd");
  FruListPerNode node;
  // The null entry comes first and must not stop the walk. Both disks after it are bad, yet only
  // the first is expected in the result: Labels.1 of {"Data", "data"}, and nothing about "none".
  node.DiskList.push_back(nullptr);
  node.DiskList.push_back(record::Ptr<DiskParams>(labels({"Data", "data"})));
  node.DiskList.push_back(record::Ptr<DiskParams>(labels({"none"})));
  node.FanList.push_back(record::Ptr<FanParams>(FanParams{0, Fru("", "kFan"), "", ""}));
  ListFruResponseSchema withNull;
  withNull.FruList.push_back(nullptr);
  // A single field left empty passes as unset, but an empty list element does not:
  // CommonResponse{} is ok, while labels({""}) fails at Labels.0. The functions capture the locals
  // above by reference, so they must run within this test.
  struct Case {
    const char* what;
    std::function<std::optional<record::ValidationError>()> validate;
    const char* want;
  } cases[] = {
      {"labels in their list", [&] { return record::Validate(labels({"System", "Data"})); }, "ok"},
      {"a label in lower case, by its index",
       [&] { return record::Validate(labels({"System", "Data", "data"})); }, "[606|Labels.2|data|System,Data]"},
      {"an empty label is checked too", [&] { return record::Validate(labels({""})); }, "[606|Labels.0||System,Data]"},
      {"no labels", [&] { return record::Validate(DiskParams{}); }, "ok"},
      {"type, then the nested part's own list",
       [&] { return record::Validate(badFru); },
       "[606|DiskType|ssd|SSD,HDD; [606|FruType|kdisk|kNone,kDisk,kFan]]"},
      {"locate in lower case",
       [&] { return record::Validate(LocateFruRequest{nullptr, nullptr, OpType("start")}); },
       "[606|OpType|start|Start,Stop]"},
      {"locate of a disk",
       [&] { return record::Validate(LocateFruRequest{nullptr, Fru("d1", "kDisk"), OpType("Start")}); }, "ok"},
      {"absent entries skipped, the first failing entry alone",
       [&] { return record::Validate(node); }, "[[606|Labels.1|data|System,Data]]"},
      {"an absent node entry", [&] { return record::Validate(withNull); }, "ok"},
      {"status in capitals",
       [&] { return record::Validate(CommonResponse{"", "OK"}); }, "[606|Status|OK|Ok,Failed]"},
      {"no status", [&] { return record::Validate(CommonResponse{}); }, "ok"},
      {"task states",
       [&] { return record::Validate(BreakfixTask{"t", OpStatus("kDone"), TaskType("kLocate")}); },
       "[606|TaskStatus|kDone|kUndefined,kRunning,kSuspended,kCompleted,kFailed]"},
      {"step type", [&] { return record::Validate(FruReplacementProcedureStep{"", 0, false, 0, StepType("auto"), ""}); },
       "[606|StepType|auto|kUndefined,kAuto,kManual]"},
      {"placement has no rules", [&] { return record::Validate(CRCN{-1, -1, -1, -1}); }, "ok"},
      {"an enumeration type outside its list", [&] { return record::Validate(TaskType("kMove")); },
       "606||kMove|kNone,kReplacement,kRollback,kLocate"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.validate()), c.want) << c.what;
}

}  // namespace
}  // namespace pellix::breakfix::models
