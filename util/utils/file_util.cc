#include "util/utils/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/fs.h"
#include "util/utils/panic.h"

namespace util::utils {
namespace {

Error Errno(const std::string& op, const std::string& path) { return FsError(op, path, errno); }

mode_t Umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// A new file in dir named prefix + random characters + suffix, mode 0600,
// created exclusively (never through an existing name or link).
Result<std::string> MakeStagingFile(const std::string& dir_and_prefix, const std::string& suffix, int* fd_out) {
  std::string tmpl = dir_and_prefix + "XXXXXX" + suffix;
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {"", Errno("create", tmpl)};
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  *fd_out = fd;
  return {std::string(buf.data()), Error()};
}

// A privileged staging copy of src beside dst, made unpredictably named
// and 0600 first so the copy never lands on a planted name.
Result<std::string> StageBeside(const std::string& src, const std::string& dst) {
  std::string tmpl = dst + "." + BaseName(src) + ".XXXXXX";
  auto [name, err] = SudoExecute(Tools().mktemp, {"--suffix=.tmp", tmpl});
  if (err) return {"", err};
  if (auto [out, cerr] = SudoExecute(Tools().cp, {src, name}); cerr) {
    SudoRemove({name});
    return {"", cerr};
  }
  return {name, Error()};
}

Error Remove(bool useSudo, bool recursive, const std::vector<std::string>& paths) {
  Args cmd{"--one-file-system", "-f"};
  if (recursive) cmd.emplace_back("-r");
  for (const auto& p : paths) cmd.emplace_back(p);
  glog::V(2).Info("Executing: " + Tools().rm + " " + ShownArgs(cmd));
  return (useSudo ? SudoExecute(Tools().rm, cmd) : Execute(Tools().rm, cmd)).second;
}

Error CopyFiles(bool useSudo, bool recursive, const std::string& dst, const std::string& src) {
  Args cmd;
  if (recursive) cmd.emplace_back("-r");
  cmd.emplace_back(src);
  cmd.emplace_back(dst);
  glog::V(2).Info("Executing: " + Tools().cp + " " + ShownArgs(cmd));
  Error err = (useSudo ? SudoExecute(Tools().cp, cmd) : Execute(Tools().cp, cmd)).second;
  if (err) glog::Error(err.Message());
  return err;
}

}  // namespace

Result<std::string> ReadFile(const std::string& filePath) {
  int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", Errno("open", filePath)};
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = Errno("read", filePath);
      ::close(fd);
      return {"", e};
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  ::close(fd);
  return {out, Error()};
}

Error ReadProtoFromProtoBinFile(google::protobuf::Message* pb, const std::string& filePath) {
  auto [data, err] = ReadFile(filePath);
  if (err) return Error::New("Could not read file " + filePath + "\n");
  if (!pb->ParseFromString(data))
    return Error::New("Error while unmarshalling file contents " + pb->InitializationErrorString() + "\n");
  return Error();
}

Error ReadProtoFromTextFile(google::protobuf::Message* pb, const std::string& filePath) {
  auto [data, err] = ReadFile(filePath);
  if (err) return Error::New("Could not read file " + filePath + "\n");
  if (!google::protobuf::TextFormat::ParseFromString(data, pb))
    return Error::New("Error while unmarshalling file contents invalid text format\n");
  return Error();
}

std::string CompactJson(std::string_view json) {
  std::string out;
  bool in_str = false, esc = false;
  for (char c : json) {
    if (in_str) {
      out += c;
      if (esc) esc = false;
      else if (c == '\\') esc = true;
      else if (c == '"') in_str = false;
    } else if (c == '"') {
      in_str = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

bool IsJsonSameSize(std::string_view first, std::string_view second) {
  std::string a = CompactJson(first), b = CompactJson(second);
  if (a.size() == b.size()) return true;
  glog::Infoln("JSON strings are different:\n", a, "vs\n", b);
  glog::Flush();
  return false;
}

bool DirExists(const std::string& dirPath) {
  struct stat st;
  return ::stat(dirPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& filePath) {
  struct stat st;
  return ::stat(filePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileExists(const std::string& filePath) {
  struct stat st;
  if (::stat(filePath.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

bool IsDirEmpty(const std::string& dirPath) {
  if (!DirExists(dirPath)) return false;
  DIR* d = ::opendir(dirPath.c_str());
  if (!d) return false;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

Result<std::vector<std::string>> GetFilesList(const std::string& fileDir, const std::vector<std::string>& includKeyWords,
                                             const std::vector<std::string>& excludeKeyWords) {
  if (!DirExists(fileDir)) {
    glog::Error("Directory not exist:", fileDir);
    return {{}, Error::New("Dir: " + fileDir + " not exist.")};
  }
  std::string pattern = fileDir + "*";
  glob_t g{};
  int rc = ::glob(pattern.c_str(), GLOB_PERIOD, nullptr, &g);
  if (rc != 0 && rc != GLOB_NOMATCH) {
    ::globfree(&g);
    Error err = Error::New("syntax error in pattern");
    glog::Error("File path glob failed with error:", err.Message());
    return {{}, err};
  }
  std::vector<std::string> entries;
  for (size_t i = 0; i < g.gl_pathc; ++i) {
    std::string p = g.gl_pathv[i];
    std::string b = BaseName(p);
    if (b == "." || b == "..") continue;
    entries.push_back(p);
  }
  ::globfree(&g);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> out;
  if (includKeyWords.empty()) return {out, Error()};
  std::set<std::string> seen;
  for (const auto& p : entries) {
    bool excluded = false;
    for (const auto& k : excludeKeyWords) excluded |= p.find(k) != std::string::npos;
    if (excluded) continue;
    bool taken = false;
    for (const auto& k : includKeyWords) taken |= p.find(k) != std::string::npos;
    if (taken && seen.insert(BaseName(p)).second) out.push_back(BaseName(p));
  }
  return {out, Error()};
}

Error WriteToFile(const std::string& filePath, std::string_view buf) {
  int fd = ::open(filePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Errno("open", filePath);
  Error first;
  size_t done = 0;
  while (done < buf.size() && !first) {
    ssize_t n = ::write(fd, buf.data() + done, buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      first = Errno("write", filePath);
    } else {
      done += n;
    }
  }
  if (!first && ::fsync(fd) != 0) first = Errno("sync", filePath);
  if (::close(fd) != 0 && !first) first = Errno("close", filePath);
  return first;
}

Error WriteContentToFile(const std::string& filepath, std::string_view content) {
  glog::V(2).Infof("Creating file %s...", filepath);
  int fd = -1;
  auto [tmp, err] = MakeStagingFile(filepath + ".", ".tmp", &fd);
  if (err) {
    glog::Errorf("Failed to create file %s!, err = %v", filepath + ".tmp", err);
    return err;
  }
  struct Cleanup {
    std::string path;
    int fd;
    ~Cleanup() {
      ::unlink(path.c_str());
      ::close(fd);
    }
  } cleanup{tmp, fd};
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = Errno("write", tmp);
      glog::Errorf("Failed to write content to %s.", tmp);
      return e;
    }
    done += n;
  }
  // The finished file gets the mode an ordinary new file would have.
  ::fchmod(fd, 0666 & ~Umask());
  if (::fsync(fd) != 0) {
    Error e = Errno("sync", tmp);
    glog::Errorf("Failed to sync file %s to disk.", tmp);
    return e;
  }
  glog::V(2).Infof("Created temporary file %s.", tmp);
  if (::rename(tmp.c_str(), filepath.c_str()) != 0) {
    Error e = Errno("rename", tmp);
    glog::Errorf("Failed to move %s to %s!", tmp, filepath);
    return e;
  }
  glog::V(2).Infof("Created file %s.", filepath);
  return Error();
}

Error WriteToFileWithRootPermission(const std::string& dstFilePath, std::string_view buf) {
  int fd = -1;
  auto [tmp, err] = MakeStagingFile("/tmp/file", "", &fd);
  if (err) {
    glog::Error(err.Message());
    return err;
  }
  if (::close(fd) != 0) return Errno("close", tmp);
  if (Error e = WriteToFile(tmp, buf)) {
    glog::Errorf("Failed to write data into temp file: %s with error: %s.", tmp, e);
    return e;
  }
  if (Error e = MoveTempFileToDst(tmp, dstFilePath)) {
    glog::Errorf("Failed to move temp file to dst: %s with error: %s.", dstFilePath, e);
    return e;
  }
  return Error();
}

Error MoveTempFileToDst(const std::string& src, const std::string& dst) {
  auto [staging, err] = StageBeside(src, dst);
  if (err) {
    glog::Errorf("Move file from %s back to %s failed with error: %s.", src, dst, err);
    return err;
  }
  if (Error e = SudoExecute(Tools().mv, {staging, dst}).second) {
    glog::Errorf("Move file from %s back to %s failed with error: %s.", staging, dst, e);
    return e;
  }
  if (Error e = SudoExecute(Tools().chmod, {"644", dst}).second) {
    glog::Errorf("Change write permission for %s failed with error: %s.", dst, e);
    return e;
  }
  if (Error e = SudoRemove({src})) {
    glog::Errorf("Remove temp file %s failed with error: %s", src, e);
    return e;
  }
  return Error();
}

Error AtomicMoveTempFileToDst(const std::string& src, const std::string& dst) {
  auto [staging, err] = StageBeside(src, dst);
  if (err) {
    glog::Errorf("Move file from %s back to %s failed with error: %s.", src, dst, err);
    return err;
  }
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (Error e = SudoRemove({path})) glog::Errorf("Remove temp file %s failed with error: %v", path, e);
    }
  } cleanup{staging};
  if (Error e = SudoExecute(Tools().install, {"-m", "644", staging, dst}).second) {
    glog::Errorf("Installing file at location %s failed with error: %s.", dst, e);
    return e;
  }
  return Error();
}

void CreateDir(const std::string& dirPath) {
  if (Error e = NewOsFs()->MkdirAll(dirPath, 0775))
    Panic("Failed to create dir " + dirPath + " with error:" + e.Message());
  glog::V(2).Infof("Create %s successfully.", dirPath);
}

Error RemoveAll(const std::vector<std::string>& paths) { return Remove(false, true, paths); }
Error SudoRemove(const std::vector<std::string>& paths) { return Remove(true, false, paths); }
Error SudoCopyFiles(const std::string& dst, const std::string& src) { return CopyFiles(true, false, dst, src); }

Result<size_t> DownloadProgressIndicator::Read(char* p, size_t n) {
  auto r = reader_(p, n);
  if (r.first > 0) {
    int64_t total = TotalDownloadedBytes.fetch_add(static_cast<int64_t>(r.first)) + static_cast<int64_t>(r.first);
    PercentageCompleted.store(static_cast<double>(total) / static_cast<double>(TotalBytesToDownload) * 100);
  }
  double pc = PercentageCompleted.load();
  if (!(pc >= 0)) pc = pc < 0 ? 0 : 100;  // NaN (0/0) counts as done
  if (pc > 100) pc = 100;
  PercentageCompleted.store(pc);
  return r;
}

}  // namespace util::utils
