/*
 * Converts cluster enumerations to and from text through constant tables, and parses two kinds of
 * free text: IO rates and per-service flags. Each Read function strips quotes, calls its converter
 * and stores the number only when err is empty, so the converters clear err before the lookup. The
 * Write functions pass the converter's error on, except the one for operations, which logs it and
 * reports success.
 */
#include "quelby/server/data/public/cluster_enums.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "glog/glog.h"
#include "quelby/server/data/public/enum_util.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

// Serves both directions, so a name added here can be read and written at once.
constexpr std::pair<OperationType, const char*> kOperations[] = {
    {OperationType::kNone, "kNone"},
    {OperationType::kUpgrade, "kUpgrade"},
    {OperationType::kDestroy, "kDestroy"},
    {OperationType::kClean, "kClean"},
    {OperationType::kRemoveNode, "kRemoveNode"},
    {OperationType::kRestartServices, "kRestartServices"},
    {OperationType::kRestartSystemServices, "kRestartSystemServices"},
};
constexpr std::pair<ClusterType, const char*> kClusterTypes[] = {
    {ClusterType::kPhysical, "kPhysical"},
    {ClusterType::kVirtualRobo, "kVirtualRobo"},
    {ClusterType::kMicrosoftCloud, "kMicrosoftCloud"},
    {ClusterType::kAmazonCloud, "kAmazonCloud"},
    {ClusterType::kGoogleCloud, "kGoogleCloud"},
};
// Display texts only. They are not accepted as input: the converter from text uses kClusterTypes,
// which has "kPhysical" and not "Physical".
constexpr std::pair<ClusterType, const char*> kClusterTypeDisplay[] = {
    {ClusterType::kPhysical, "Physical"},
    {ClusterType::kVirtualRobo, "Virtual ROBO"},
    {ClusterType::kMicrosoftCloud, "Microsoft Cloud"},
    {ClusterType::kAmazonCloud, "Amazon Cloud"},
    {ClusterType::kGoogleCloud, "Google Cloud"},
};
// Holds one text per tier, the form that is written.
constexpr std::pair<StorageTierType, const char*> kTiersWritten[] = {
    {StorageTierType::PCIeSSD, "PCIeSSD"},
    {StorageTierType::SATA_SSD, "SATA-SSD"},
    {StorageTierType::SATA_HDD, "SATA-HDD"},
    {StorageTierType::CLOUD, "CLOUD"},
};
// Accepts "SSD" and "HDD" besides the written forms, so "SSD" is read as SATA_SSD and written back
// as "SATA-SSD". A tier added to kTiersWritten needs an entry here too, or its own output can't be
// read.
constexpr std::pair<StorageTierType, const char*> kTiersRead[] = {
    {StorageTierType::PCIeSSD, "PCIeSSD"}, {StorageTierType::SATA_SSD, "SATA-SSD"},
    {StorageTierType::SATA_SSD, "SSD"},     {StorageTierType::SATA_HDD, "SATA-HDD"},
    {StorageTierType::SATA_HDD, "HDD"},     {StorageTierType::CLOUD, "CLOUD"},
};

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

std::string ConvertOperationTypeToString(OperationType v, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kOperations, v)) return n;
  *err = "Invalid operation type code: " + Num(static_cast<int64_t>(v));
  return "kInvalid";
}

OperationType ConvertStringToOperationType(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kOperations, s)) return *v;
  *err = "Invalid operation type string: " + std::string(s);
  // 7 has no table entry, so turning it back into text gives "kInvalid" with an error.
  return static_cast<OperationType>(7);
}

std::string ConvertClusterTypeToString(ClusterType v, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kClusterTypes, v)) return n;
  *err = "Invalid cluster type code: " + Num(static_cast<int64_t>(v));
  return "";
}

ClusterType ConvertStringToClusterType(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kClusterTypes, s)) return *v;
  *err = "Invalid cluster type string: " + std::string(s);
  return static_cast<ClusterType>(5);
}

std::string ConvertStorageTierTypeToString(StorageTierType v, std::string* err) {
  err->clear();
  if (const char* n = NameIn(kTiersWritten, v)) return n;
  *err = "Invalid storageTier type: " + Num(static_cast<int64_t>(v));
  return "";
}

StorageTierType ConvertStringToStorageTierType(std::string_view s, std::string* err) {
  err->clear();
  if (auto v = ValueIn(kTiersRead, s)) return *v;
  *err = "Undefined storage tier type: " + std::string(s);
  // 4 has no entry in kTiersWritten, so a caller that ignores err and writes the value gets an
  // error then.
  return static_cast<StorageTierType>(4);
}

// Drops the error; callers who must notice an unknown number need ConvertOperationTypeToString.
std::string String(OperationType v) {
  std::string err;
  return ConvertOperationTypeToString(v, &err);
}

std::string String(const std::optional<ClusterType>& v) {
  // No value and an unknown value differ: the first gives "Physical", the second an empty string.
  if (!v) return "Physical";
  const char* n = NameIn(kClusterTypeDisplay, *v);
  // The null check is needed because a std::string can't be built from a null pointer.
  return n ? n : "";
}

// The JSON readers and writers of the converter-pair enumerations.
bool ReadOperationType(std::string_view raw, int64_t* v, std::string* err) {
  OperationType t = ConvertStringToOperationType(StripQuotes(raw), err);
  // The check comes before the store, so the "invalid" number never reaches v and v keeps its old
  // value on failure.
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(t);
  return true;
}

bool WriteOperationType(int64_t v, std::string* name, std::string* err) {
  // Never fails: a number outside the table is logged and written as kInvalid.
  std::string conv_err;
  *name = ConvertOperationTypeToString(static_cast<OperationType>(v), &conv_err);
  if (!conv_err.empty()) glog::Error(conv_err);
  // The message went to conv_err and the log; an empty err lets a list such as kUpgrade, 9 be
  // written as "kUpgrade", "kInvalid" instead of failing as a whole.
  err->clear();
  return true;
}

bool ReadClusterType(std::string_view raw, int64_t* v, std::string* err) {
  ClusterType t = ConvertStringToClusterType(StripQuotes(raw), err);
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(t);
  return true;
}

bool WriteClusterType(int64_t v, std::string* name, std::string* err) {
  *name = ConvertClusterTypeToString(static_cast<ClusterType>(v), err);
  // On failure name has already been set to the empty string.
  return err->empty();
}

bool ReadStorageTierType(std::string_view raw, int64_t* v, std::string* err) {
  StorageTierType t = ConvertStringToStorageTierType(StripQuotes(raw), err);
  if (!err->empty()) return false;
  *v = static_cast<int64_t>(t);
  return true;
}

bool WriteStorageTierType(int64_t v, std::string* name, std::string* err) {
  *name = ConvertStorageTierTypeToString(static_cast<StorageTierType>(v), err);
  return err->empty();
}

// Writes err only on a miss and never clears it, so the returned optional is the thing to test,
// not err.
std::optional<BackgroundIORate> GetBackgroundIORateEnum(std::string_view text, std::string* err) {
  static constexpr std::pair<const char*, BackgroundIORate> kRates[] = {
      {"high", BackgroundIORate::kHigh},
      {"medium", BackgroundIORate::kMedium},
      {"low", BackgroundIORate::kLow},
      {"noactivity", BackgroundIORate::kNoActivity},
  };
  // The lowered copy is for matching only; the error quotes the text as the caller gave it.
  std::string lower(text);
  // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
  // which a plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, rate] : kRates)
    if (lower == name) return rate;
  *err = "Unknown IO rate " + record::GoQuote(text);
  return std::nullopt;
}

// Splits at ";" and then at the first two ":" of each item, collecting into a local list that is
// moved to out only at the end. A bad item anywhere thus leaves out untouched. Empty text and a
// trailing ";" both yield an empty item, which fails.
bool ConvertStringToServicesGflags(std::string_view text, record::Slice<util::hal::ServiceGflags>* out,
                                   std::string* err) {
  record::Slice<util::hal::ServiceGflags> result;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    std::string_view item = text.substr(start, semi == std::string_view::npos ? semi : semi - start);
    size_t c1 = item.find(':');
    // Passing npos on lets one test below catch both no colon and a single colon; npos + 1 would
    // wrap to 0 and search again from the start.
    size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
    if (c2 == std::string_view::npos) {
      *err = "Malformatted string for service gflag. Expected at least two ':' in '" + std::string(item) + "'";
      return false;
    }
    std::string service(item.substr(0, c1));
    // Items of one service need not be adjacent: in "S:a:1;T:b:2;S:c:3" the third item joins the
    // entry made by the first.
    auto it = std::find_if(result.begin(), result.end(),
                           [&](const util::hal::ServiceGflags& s) { return s.ServiceName == service; });
    if (it == result.end()) {
      result.emplace_back();
      result.back().ServiceName = service;
      result.back().Gflags = record::Slice<util::hal::Gflag>::Empty();
      // emplace_back may move the elements and invalidate iterators, so it is taken anew from the
      // end.
      it = result.end() - 1;
    }
    util::hal::Gflag flag;
    // For "S:c:x:y" c1 is 1 and c2 is 3: the name is the one character at 2, and the value is
    // everything from 4, "x:y".
    flag.Name = std::string(item.substr(c1 + 1, c2 - c1 - 1));
    // A value may hold further colons or be empty, but not a ";", which has already ended the
    // item.
    flag.Value = std::string(item.substr(c2 + 1));
    it->Gflags.push_back(std::move(flag));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  *out = std::move(result);
  return true;
}

}  // namespace quelby::server::data::public_
