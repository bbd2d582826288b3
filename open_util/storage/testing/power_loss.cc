/*
 * Reads and writes whole files and rewrites a directory to a state that a power loss could have
 * left. The cut takes a snapshot of the directory first, then draws each file's fate from the
 * caller's generator. Files are visited in name order, so the same seed and contents give the same
 * result.
 */
#include "open_util/storage/testing/power_loss.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "open_util/storage/WAL_filesystem.h"

namespace tarvex::storage::testing {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::map<std::string, std::string> SnapshotDir(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    struct stat st;
    if (n == "." || n == ".." || stat((dir + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    out[n] = ReadFileBytes(dir + "/" + n);
  }
  closedir(d);
  return out;
}

int CutUnsyncedBytes(const std::string& dir, const std::map<std::string, int64_t>& synced,
                     bool torn, std::mt19937_64* rng) {
  std::mt19937_64& r = *rng;
  int changed = 0;
  for (const auto& [name, bytes] : SnapshotDir(dir)) {
    const std::string key = name.rfind("tmp_", 0) == 0 ? name.substr(4) : name;
    const auto it = synced.find(key);
    const int64_t durable = it != synced.end() ? it->second : 0;
    const int64_t size = bytes.size();
    // A file with nothing beyond its durable extent stays as it is and uses up no random draws.
    if (size <= durable) continue;
    std::string kept = bytes.substr(0, durable);
    // The marker takes the last four durable bytes: with 100 durable, bytes 96 to 99.
    if (durable >= 4 && r() % 2 == 0) {
      const uint32_t end_marker = WALFilesystem::kInvalidMagicNumber;
      kept.replace(durable - 4, 4, reinterpret_cast<const char*>(&end_marker), 4);
    }
    // With size 120 and durable 100 the draw is 0 to 20, so none or all of the lost bytes may
    // survive.
    if (torn) kept += bytes.substr(durable, r() % (size - durable + 1));
    if (r() % 2 == 0) kept += std::string(r() % 200, '\0');  // allocated ahead
    WriteFileBytes(dir + "/" + name, kept);
    ++changed;
  }
  return changed;
}

}  // namespace tarvex::storage::testing
