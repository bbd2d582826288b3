#include "quelby/cli/terminal/history.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "glog/glog.h"
#include "util/utils/string_util.h"

namespace quelby::cli::terminal {
namespace {

constexpr size_t kMaxLine = 65536;
constexpr size_t kMaxEntries = 5000;
// Only the newest part of a larger file is read.
constexpr size_t kMaxFileBytes = 8 << 20;

std::string CleanJoin(const std::string& a, const std::string& b) {
  std::string p = a + "/" + b;
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string FallbackPath() {
  const char* tmp = std::getenv("TMPDIR");
  return CleanJoin(tmp && *tmp ? tmp : "/tmp", kHistoryFileName);
}

std::string ChoosePath(const std::string& user, const std::string& domain, const std::string& base_dir) {
  std::string fallback = FallbackPath();
  struct stat st;
  if (::stat(base_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fallback;
  if (!IsSafePathComponent(user) || !IsSafePathComponent(domain)) {
    glog::Warningf("Refusing history for user %q in domain %q: not a plain name", user, domain);
    return "";
  }
  std::string dir = CleanJoin(base_dir, user + "@" + domain);
  std::string file = CleanJoin(dir, kHistoryFileName);
  struct stat ds;
  if (::lstat(dir.c_str(), &ds) == 0) {
    if (S_ISDIR(ds.st_mode)) return file;
    glog::Warningf("History directory %s is not a directory; no history is kept", dir);
    return "";
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (auto v = glog::V(2))
      v.Infof("Failure creating user@domain directory: %s. Falling back to: %s", dir, fallback);
    return fallback;
  }
  if (auto v = glog::V(2)) v.Infof("Created user@domain directory: %s.", dir);
  return file;
}

}  // namespace

bool IsSafePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void History::AddHistory(const std::string& line) {
  std::string t = util::utils::TrimSpace(line);
  if (t.empty()) return;
  if (lines.size() >= kMaxEntries) lines.erase(lines.begin(), lines.end() - (kMaxEntries - 1));
  lines.push_back(t);
  index = static_cast<int64_t>(lines.size()) - 1;
  added = true;
}

std::string History::GetPrev() {
  std::string r = index >= 0 && index < static_cast<int64_t>(lines.size()) ? lines[index] : "";
  if (index > 0) --index;
  return r;
}

std::string History::GetNext() {
  std::string r = index >= 0 && index < static_cast<int64_t>(lines.size()) ? lines[index] : "";
  if (index < static_cast<int64_t>(lines.size())) ++index;
  return r;
}

std::vector<std::string> History::GetSuggestions(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

namespace {

// Why the open file at path may not be used as this user's history, or
// empty when it may: a regular file of this user that nobody else can write.
std::string Unfit(int fd, bool writing) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by uid " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
  if (writing && st.st_nlink != 1) return "has other hard links";
  return "";
}

// Reads at most the last kMaxFileBytes of the file.
bool ReadTail(int fd, std::string* data) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  off_t from = st.st_size > static_cast<off_t>(kMaxFileBytes) ? st.st_size - static_cast<off_t>(kMaxFileBytes) : 0;
  char buf[8192];
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data->append(buf, n);
    from += n;
    if (data->size() >= kMaxFileBytes) break;
  }
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    // Started inside a line: the newest entries are kept whole.
    size_t nl = data->find('\n');
    data->erase(0, nl == std::string::npos ? data->size() : nl + 1);
  }
  return true;
}

bool WriteAll(int fd, const std::string& out, int* err) {
  size_t off = 0;
  while (off < out.size()) {
    ssize_t w = ::write(fd, out.data() + off, out.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = w < 0 ? errno : EIO;
      return false;
    }
    off += w;
  }
  return true;
}

History Choose(const std::string& user, const std::string& domain, const std::string& base_dir) {
  History h;
  h.hist_file = ChoosePath(user, domain, base_dir);
  if (!h.hist_file.empty())
    if (auto v = glog::V(2)) v.Infof("Using the history file: %s", h.hist_file);
  return h;
}

}  // namespace

History NewHistory(const std::string& user, const std::string& domain, const std::string& base_dir) {
  History h = Choose(user, domain, base_dir);
  if (h.hist_file.empty()) return h;
  // Never blocks on a FIFO, never follows a link planted at the path.
  int fd = ::open(h.hist_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (auto v = glog::V(2)) v.Infof("Error:%v. Unable to open commands history file", std::strerror(errno));
    h.index = -1;
    return h;
  }
  std::string data;
  if (std::string why = Unfit(fd, false); !why.empty()) {
    glog::Warningf("Not loading the history file %s: %s; starting with an empty history", h.hist_file, why);
    ::close(fd);
    h.index = -1;
    return h;
  }
  ReadTail(fd, &data);
  ::close(fd);
  size_t pos = 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    std::string l = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    // An over-long line is skipped, not the end: the newer entries after it
    // stay loaded, and so stay in the file the save writes.
    if (l.size() >= kMaxLine) {
      if (auto v = glog::V(2))
        v.Infof("Skipping a history line of %d bytes in %s", static_cast<int>(l.size()), h.hist_file);
      continue;
    }
    if (!l.empty() && l.back() == '\r') l.pop_back();
    h.lines.push_back(l);
  }
  h.index = static_cast<int64_t>(h.lines.size()) - 1;
  return h;
}

History NewAppendOnlyHistory(const std::string& user, const std::string& domain, const std::string& base_dir) {
  History h = Choose(user, domain, base_dir);
  h.append_only = true;
  h.index = -1;
  return h;
}

namespace {

void LogWriteError(int e) {
  if (auto v = glog::V(2)) v.Infof("Error: %v while writing to the commands history file", std::strerror(e));
}

// Appends the lines to the file, creating it when missing.
void Append(const History& h) {
  std::string out;
  for (auto& l : h.lines) out += l + "\n";
  int fd = ::open(h.hist_file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::open(h.hist_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogWriteError(errno);
    return;
  }
  if (std::string why = Unfit(fd, true); !why.empty()) {
    glog::Warningf("Not writing the history file %s: %s", h.hist_file, why);
    ::close(fd);
    return;
  }
  int err = 0;
  WriteAll(fd, out, &err);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) LogWriteError(err);
}

}  // namespace

void ShutdownHistory(const History& h) {
  if (h.hist_file.empty()) return;
  if (!h.added) {
    // Nothing new: the file is left as it is; a missing one is still made.
    struct stat st;
    if (::lstat(h.hist_file.c_str(), &st) != 0 && errno == ENOENT) {
      History empty = h;
      empty.lines.clear();
      Append(empty);
    }
    return;
  }
  if (h.append_only) return Append(h);
  // A new file beside the old one, renamed over it: a stop half-way leaves
  // the old file whole, and a link at the path is replaced, not followed.
  std::string tmp = h.hist_file + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    LogWriteError(errno);
    return;
  }
  ::fchmod(fd, 0600);
  std::string out;
  for (auto& l : h.lines) out += l + "\n";
  int err = 0;
  WriteAll(fd, out, &err);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), h.hist_file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    LogWriteError(err);
  }
}

}  // namespace quelby::cli::terminal
