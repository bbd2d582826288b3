/*
 * Turns a partition scheme into parted commands, runs them, and parses parted's printed table back
 * into a scheme. When writing, all command texts are built first, then run in order on a wiped
 * disk, and the whole sequence starts over if one fails. When reading, the header line fixes the
 * column positions by which each row is cut, and lsblk supplies the labels. Positions and sizes
 * are whole MiB in both directions.
 */
#include "util/utils/parted_utils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>

#include "glog/glog.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

const char kParted[] = "/usr/sbin/parted";

std::string MiB(int64_t v) { return std::to_string(v) + "MiB"; }

// Trims each flag because lists read back from parted are split at commas only: "boot, esp" gives
// "boot" and " esp".
bool HasFlag(const std::vector<std::string>& flags, const std::string& f) {
  for (const auto& x : flags)
    if (TrimSpace(x) == f) return true;
  return false;
}

bool Contains(const std::vector<record::GoInt>& v, int x) {
  return std::find(v.begin(), v.end(), record::GoInt(x)) != v.end();
}

// Pieces of text split at runs of two or more white-space characters.
std::vector<std::string> SplitWide(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < text.size()) {
    if (isspace(static_cast<unsigned char>(text[i]))) {
      size_t j = i;
      while (j < text.size() && isspace(static_cast<unsigned char>(text[j]))) ++j;
      // A single blank stays in the piece, which keeps the "File system" heading whole.
      if (j - i >= 2) {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += text.substr(i, j - i);
      }
      i = j;
    } else {
      cur += text[i++];
    }
  }
  // The last piece is added even when empty, so the result has at least one element.
  out.push_back(cur);
  return out;
}

std::string StripMiB(std::string s) {
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, "MiB") == 0) s.resize(s.size() - 3);
  return s;
}

// The whole text must be a number: "12" is accepted, "12x" is not.
bool ParseInt(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    *v = std::stoll(s, &used, 10);
  } catch (const std::exception&) {
    return false;
  }
  return used == s.size();
}

// Rounds down to whole MiB, so "1.50" gives 1. Trailing text makes it fail, hence the unit is
// stripped first.
bool ParseMiB(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  size_t used = 0;
  double d = 0;
  try {
    d = std::stod(s, &used);
  } catch (const std::exception&) {
    return false;
  }
  if (used != s.size()) return false;
  *v = static_cast<int64_t>(std::floor(d));
  return true;
}

record::Slice<std::string> ToSlice(const std::vector<std::string>& v) {
  record::Slice<std::string> out(v.begin(), v.end());
  out.MakeNonNil();
  return out;
}

// There is no quoting, so no single argument in a command text may contain a blank.
Args SplitArgs(const std::string& text) {
  Args out;
  for (const auto& w : Split(text, " ", false, true)) out.push_back(w);
  return out;
}

}  // namespace

// Returns one mkpart text followed by one text for each flag. The flags address the partition by
// partNumber, so they must run after its mkpart.
Result<std::vector<std::string>> CreatePartitionCmdArgs(const std::string& diskPath, const std::string& diskType,
                                                        const std::string& diskLabel, const std::string& partLabel,
                                                        int partNumber, const PartitionDef& p) {
  (void)diskType;
  std::string start = MiB(p.Start);
  // The rest-of-disk size is the marker -1, not a length, so p.End is ignored for it.
  std::string end = p.Size == KPartitionSizeRestAllInMiB ? "100%" : MiB(p.End);
  // The word after mkpart is the partition's name on gpt and its type, such as primary, on other
  // labels.
  std::string word = diskLabel == "gpt" ? partLabel : p.Type;
  std::vector<std::string> out = {"-s -a optimal " + diskPath + " mkpart " + word + " " + start + " " + end};
  for (const auto& f : p.Flags)
    out.push_back("-s " + diskPath + " set " + std::to_string(partNumber) + " " + f + " on");
  return {out, Error()};
}

// The label comes first because it creates the empty table that the later commands fill. The
// scheme itself is changed: computed bounds and added flags stay in it for the caller.
Result<std::vector<std::string>> CreateDiskPartitionCmdArgs(const std::string& diskPath, const std::string& diskType,
                                                            const std::string& diskSlot,
                                                            DiskPartitionScheme* scheme) {
  (void)diskSlot;
  std::vector<std::string> out = {"-s " + diskPath + " mklabel " + scheme->DiskLabel};
  for (const auto& f : scheme->Flags) out.push_back("-s " + diskPath + " disk_set " + f + " on");
  int64_t next = scheme->Start;
  int pos = 0;
  for (auto& ptr : scheme->Partitions) {
    ++pos;
    // pos has already advanced, so an empty slot still uses up a number, and BootParts and
    // RaidParts count slots from 1.
    if (!ptr) continue;
    PartitionDef& p = *ptr;
    // Partitions are laid end to end from scheme->Start: start 1 with sizes 200 and 400 gives 1 to
    // 201 and 201 to 601. A rest-of-disk entry belongs last, since its -1 would move the next
    // start back. A SystemDisk keeps the bounds already in the scheme.
    if (diskType != "SystemDisk") {
      p.Start = next;
      next += p.Size;
      p.End = next;
    }
    // The test avoids a second "boot" when the flag is listed already or the scheme is used again.
    if (Contains(scheme->BootParts, pos) && !HasFlag(p.Flags, "boot")) p.Flags.push_back("boot");
    if (Contains(scheme->RaidParts, pos) && !HasFlag(p.Flags, "raid")) p.Flags.push_back("raid");
    auto [texts, err] = CreatePartitionCmdArgs(diskPath, diskType, scheme->DiskLabel, p.Label, pos, p);
    out.insert(out.end(), texts.begin(), texts.end());
  }
  return {out, Error()};
}

Error InitializeAndPartitionDisk(const std::string& diskPath, const std::string& diskType,
                                 const std::string& diskSlot, DiskPartitionScheme* scheme) {
  // Built once, outside the loop, so each attempt runs the same commands.
  auto [texts, unused] = CreateDiskPartitionCmdArgs(diskPath, diskType, diskSlot, scheme);
  for (int attempt = 0; attempt < kMaxPartedRetries; ++attempt) {
    // Wiping at the start of each attempt removes partitions left by one that stopped halfway.
    WipeoutDiskPartitionTable(diskPath);
    Error failed;
    for (const auto& text : texts) {
      auto [out, err] = ExUtils().SudoExecute(kParted, SplitArgs(text));
      if (err) {
        failed = err;
        break;
      }
    }
    if (!failed) return Error();
    // Waits a random 0 to 119 seconds before the next attempt. The failure is logged only after
    // the wait, and the last attempt waits too before the fatal failure.
    std::mt19937 rng(static_cast<uint32_t>(std::time(nullptr)));
    int wait = std::uniform_int_distribution<int>(0, 119)(rng);
    RetrySleep(std::chrono::seconds(wait));
    glog::Error(std::string("Failed to execute ") + kParted + ", Error=" + failed.Message() + ". Retrying...");
  }
  RaiseFatal("Failed to partition disk " + diskPath);
}

// Walks the output in two phases: header lines until the column headings are found, then one
// partition per row. Any failure is logged and returns no scheme, even if earlier rows were read.
Result<std::optional<DiskPartitionScheme>> GetPartitionSchemeFromDisk(const std::string& devPath) {
  auto fail = [&](const Error& err) -> Result<std::optional<DiskPartitionScheme>> {
    glog::Error("Failed to get disk parition info of " + devPath + " from parted with error: " + err.Message());
    return {std::nullopt, err};
  };
  auto [out, err] = ExUtils().SudoExecute(kParted, {devPath, "unit", "MiB", "print"});
  if (err) return fail(err);

  DiskPartitionScheme scheme;
  bool disk = false, table = false;
  std::vector<PartedProperty> cols;
  // Cuts a cell by position, because a blank cell would shift the later values if the row were
  // split at white space. A column the table lacks, or a row that ends before it, gives an empty
  // string.
  auto cell = [&](const std::string& line, const std::string& name) -> std::string {
    for (const auto& c : cols) {
      if (c.Name != name) continue;
      if (static_cast<int>(line.size()) < c.StartIndex) return "";
      int end = std::min<int>(c.EndIndex, line.size());
      if (end <= c.StartIndex) return "";
      return TrimSpace(line.substr(c.StartIndex, end - c.StartIndex));
    }
    return "";
  };
  for (const auto& line : Split(out, "\n", false, false)) {
    // Everything before the disk's own line is skipped. If that line never appears, the result is
    // an empty scheme without an error.
    if (!disk && line.find("Disk " + devPath) != std::string::npos) disk = true;
    if (!disk) continue;
    if (!table) {
      const std::string trimmed = TrimSpace(line);
      if (trimmed.rfind("Partition Table", 0) == 0) {
        if (auto v = GetKeyLineValue(trimmed, "Partition Table", ":")) scheme.DiskLabel = *v;
      } else if (trimmed.rfind("Disk Flags", 0) == 0) {
        auto v = GetKeyLineValue(trimmed, "Disk Flags", ":");
        if (v && !v->empty()) scheme.Flags = ToSlice(Split(*v, ",", false, false));
      } else if (line.find("Number") != std::string::npos && line.find("Start") != std::string::npos &&
                 line.find("End") != std::string::npos) {
        auto names = SplitWide(TrimSpace(line));
        cols.clear();
        // Positions are taken in the untrimmed header because rows are cut untrimmed as well. A
        // column stops one byte before the next one: Number at 0 and Start at 8 give Number bytes
        // 0 to 6. The last column gets 80 bytes.
        for (const auto& n : names) cols.push_back({n, static_cast<int>(line.find(n)), 0});
        for (size_t i = 0; i < cols.size(); ++i)
          cols[i].EndIndex = i + 1 < cols.size() ? cols[i + 1].StartIndex - 1 : cols[i].StartIndex + 80;
        table = true;
      }
      continue;
    }
    auto pieces = SplitWide(TrimSpace(line));
    // Skips blank lines and others whose first piece has no digit.
    if (pieces.empty() || pieces[0].find_first_of("0123456789") == std::string::npos) continue;
    PartitionDef p;
    int64_t number = 0, start = 0, end = 0, size = 0;
    if (!ParseInt(StripMiB(cell(line, "Number")), &number))
      return fail(Error::New("strconv.Atoi: parsing \"" + cell(line, "Number") + "\": invalid syntax"));
    // The three values are rounded down separately, so Size may differ from End minus Start: 1.50,
    // 3.25 and 1.75 become 1, 3 and 1.
    if (!ParseMiB(StripMiB(cell(line, "Start")), &start) || !ParseMiB(StripMiB(cell(line, "End")), &end) ||
        !ParseMiB(StripMiB(cell(line, "Size")), &size))
      return fail(Error::New("strconv.ParseFloat: invalid syntax in \"" + TrimSpace(line) + "\""));
    p.Number = number;
    p.Start = start;
    p.End = end;
    p.Size = size;
    p.Type = cell(line, "Type");
    p.FsType = cell(line, "File system");
    std::string flags = cell(line, "Flags");
    if (!flags.empty()) p.Flags = ToSlice(Split(flags, ",", false, false));
    // The label is the file system's, from lsblk, not the partition name parted prints.
    auto [labels, lerr] = ExUtils().Execute("/usr/bin/lsblk", {"-o", "LABEL", CreatePartitionDevPath(devPath, number)});
    if (lerr) return fail(lerr);
    for (const auto& l : Split(labels, "\n", false, false)) {
      if (l.find("tqv-") != std::string::npos) p.Label = TrimSpace(l);
      // Comes after the "tqv-" test, so on a line that matches both, the fixed EFI label wins.
      if (l.find("efi") != std::string::npos) p.Label = "tqv-boot-efi";
    }
    scheme.Partitions.push_back(record::Ptr<PartitionDef>(p));
    if (flags.find("boot") != std::string::npos) scheme.BootParts.push_back(number);
    if (flags.find("raid") != std::string::npos) scheme.RaidParts.push_back(number);
    // Takes the start of the first row, which matches how CreateDiskPartitionCmdArgs uses Start.
    // Without rows the default remains.
    scheme.Start = scheme.Partitions.front()->Start;
  }
  return {scheme, Error()};
}

}  // namespace util::utils
