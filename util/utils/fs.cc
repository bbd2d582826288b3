#include "util/utils/fs.h"

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace util::utils {

Error FsError(const std::string& op, const std::string& path, int err) {
  return Error::WithValue(op + " " + path + ": " + std::strerror(err), FsErrno{err});
}

namespace {
int ErrnoOf(const Error& err) {
  for (Error e = err; e; e = e.Unwrap())
    if (const FsErrno* f = e.As<FsErrno>()) return f->value;
  return 0;
}
}  // namespace

bool IsNotExist(const Error& err) { return ErrnoOf(err) == ENOENT; }
bool IsExist(const Error& err) { return ErrnoOf(err) == EEXIST || ErrnoOf(err) == ENOTEMPTY; }
bool IsPermission(const Error& err) { return ErrnoOf(err) == EACCES || ErrnoOf(err) == EPERM; }

std::string CleanPath(std::string_view path) {
  bool abs = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    if (el.empty() || el == ".") {
    } else if (el == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!abs) parts.emplace_back("..");
    } else {
      parts.emplace_back(el);
    }
    i = j + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (out.empty()) out = ".";
  return out;
}

std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  auto s = path.rfind('/');
  if (s == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(s + 1));
}

std::string DirName(std::string_view path) {
  auto s = path.rfind('/');
  if (s == std::string_view::npos) return ".";
  if (s == 0) return "/";
  return CleanPath(path.substr(0, s));
}

namespace {

std::string RandomSuffix() {
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard<std::mutex> l(mu);
  const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 10; ++i) s += chars[rng() % 36];
  return s;
}

// ---- operating-system file system ----

class OsFile : public File {
 public:
  OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~OsFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Name() const override { return name_; }
  Result<size_t> Write(std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {done, FsError("write", name_, errno)};
      }
      done += n;
    }
    return {done, Error()};
  }
  Result<std::string> ReadAll() override {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {out, FsError("read", name_, errno)};
      }
      if (n == 0) return {out, Error()};
      out.append(buf, n);
    }
  }
  Error Sync() override { return ::fsync(fd_) == 0 ? Error() : FsError("sync", name_, errno); }
  Error Close() override {
    if (fd_ < 0) return FsError("close", name_, EBADF);
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? Error() : FsError("close", name_, errno);
  }

 private:
  int fd_;
  std::string name_;
};

class OsFs : public FS {
 public:
  Error Chmod(const std::string& n, uint32_t mode) override {
    return ::chmod(n.c_str(), mode) == 0 ? Error() : FsError("chmod", n, errno);
  }
  Error Chtimes(const std::string& n, std::chrono::system_clock::time_point a,
                std::chrono::system_clock::time_point m) override {
    auto tv = [](std::chrono::system_clock::time_point t) {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
      return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    };
    timeval tvs[2] = {tv(a), tv(m)};
    return ::utimes(n.c_str(), tvs) == 0 ? Error() : FsError("chtimes", n, errno);
  }
  Result<std::unique_ptr<File>> Create(const std::string& n) override {
    return OpenFile(n, O_RDWR | O_CREAT | O_TRUNC, 0666);
  }
  Error Mkdir(const std::string& n, uint32_t mode) override {
    return ::mkdir(n.c_str(), mode) == 0 ? Error() : FsError("mkdir", n, errno);
  }
  Error MkdirAll(const std::string& path, uint32_t mode) override {
    std::string p = CleanPath(path);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Error() : FsError("mkdir", p, ENOTDIR);
    if (p != "/" && p != ".") {
      if (Error e = MkdirAll(DirName(p), mode)) return e;
    }
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return FsError("mkdir", p, errno);
    return Error();
  }
  std::string Name() const override { return "OsFs"; }
  Result<std::unique_ptr<File>> Open(const std::string& n) override { return OpenFile(n, O_RDONLY, 0); }
  Result<std::unique_ptr<File>> OpenFile(const std::string& n, int flags, uint32_t mode) override {
    int fd = ::open(n.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return {nullptr, FsError("open", n, errno)};
    return {std::make_unique<OsFile>(fd, n), Error()};
  }
  Error Remove(const std::string& n) override {
    if (::unlink(n.c_str()) == 0) return Error();
    int e = errno;
    if (::rmdir(n.c_str()) == 0) return Error();
    return FsError("remove", n, e == EISDIR ? errno : e);
  }
  Error RemoveAll(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Error() : FsError("lstat", path, errno);
    if (S_ISDIR(st.st_mode)) {
      auto [names, err] = ReadDir(path);
      if (err) return err;
      for (const auto& n : names)
        if (Error e = RemoveAll(path + "/" + n)) return e;
      return ::rmdir(path.c_str()) == 0 ? Error() : FsError("remove", path, errno);
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? Error() : FsError("remove", path, errno);
  }
  Error Rename(const std::string& o, const std::string& n) override {
    return ::rename(o.c_str(), n.c_str()) == 0 ? Error() : FsError("rename", o + " " + n, errno);
  }
  Result<FileInfo> Stat(const std::string& n) override {
    struct stat st;
    if (::stat(n.c_str(), &st) != 0) return {FileInfo(), FsError("stat", n, errno)};
    FileInfo fi;
    fi.name = BaseName(n);
    fi.mode = st.st_mode;
    fi.size = st.st_size;
    fi.mtime = std::chrono::system_clock::from_time_t(st.st_mtime);
    fi.has_owner = true;
    fi.uid = st.st_uid;
    fi.gid = st.st_gid;
    return {fi, Error()};
  }
  Result<std::vector<std::string>> ReadDir(const std::string& n) override {
    DIR* d = ::opendir(n.c_str());
    if (!d) return {{}, FsError("open", n, errno)};
    std::vector<std::string> out;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return {out, Error()};
  }
};

// ---- in-memory file system ----

struct MemNode {
  bool dir = false;
  uint32_t perm = 0;
  std::string data;
  std::chrono::system_clock::time_point mtime;
};

class MemFs;

class MemFile : public File {
 public:
  MemFile(std::shared_ptr<std::mutex> mu, std::shared_ptr<MemNode> node, std::string name, bool readable,
          bool writable, bool append)
      : mu_(std::move(mu)), node_(std::move(node)), name_(std::move(name)), r_(readable), w_(writable),
        append_(append) {}
  std::string Name() const override { return name_; }
  Result<size_t> Write(std::string_view data) override {
    if (closed_) return {0, FsError("write", name_, EBADF)};
    if (!w_ || node_->dir) return {0, FsError("write", name_, EBADF)};
    std::lock_guard<std::mutex> l(*mu_);
    if (append_) pos_ = node_->data.size();
    if (node_->data.size() < pos_ + data.size()) node_->data.resize(pos_ + data.size());
    node_->data.replace(pos_, data.size(), data);
    pos_ += data.size();
    node_->mtime = std::chrono::system_clock::now();
    return {data.size(), Error()};
  }
  Result<std::string> ReadAll() override {
    if (closed_ || !r_) return {"", FsError("read", name_, EBADF)};
    if (node_->dir) return {"", FsError("read", name_, EISDIR)};
    std::lock_guard<std::mutex> l(*mu_);
    std::string out = pos_ < node_->data.size() ? node_->data.substr(pos_) : "";
    pos_ = node_->data.size();
    return {out, Error()};
  }
  Error Sync() override { return closed_ ? FsError("sync", name_, EBADF) : Error(); }
  Error Close() override {
    if (closed_) return FsError("close", name_, EBADF);
    closed_ = true;
    return Error();
  }

 private:
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<MemNode> node_;
  std::string name_;
  bool r_, w_, append_;
  size_t pos_ = 0;
  bool closed_ = false;
};

class MemFs : public FS {
 public:
  MemFs() : mu_(std::make_shared<std::mutex>()) {
    auto root = std::make_shared<MemNode>();
    root->dir = true;
    root->perm = 0755;
    nodes_["/"] = root;
  }
  Error Chmod(const std::string& n, uint32_t mode) override {
    std::lock_guard<std::mutex> l(*mu_);
    auto node = Find(n);
    if (!node) return FsError("chmod", n, ENOENT);
    node->perm = mode & 07777;
    return Error();
  }
  Error Chtimes(const std::string& n, std::chrono::system_clock::time_point,
                std::chrono::system_clock::time_point m) override {
    std::lock_guard<std::mutex> l(*mu_);
    auto node = Find(n);
    if (!node) return FsError("chtimes", n, ENOENT);
    node->mtime = m;
    return Error();
  }
  Result<std::unique_ptr<File>> Create(const std::string& n) override {
    return OpenFile(n, O_RDWR | O_CREAT | O_TRUNC, 0666);
  }
  Error Mkdir(const std::string& n, uint32_t mode) override {
    std::lock_guard<std::mutex> l(*mu_);
    std::string p = Abs(n);
    if (nodes_.count(p)) return FsError("mkdir", n, EEXIST);
    auto parent = Find(DirName(p));
    if (!parent) return FsError("mkdir", n, ENOENT);
    if (!parent->dir) return FsError("mkdir", n, ENOTDIR);
    auto node = std::make_shared<MemNode>();
    node->dir = true;
    node->perm = mode & 07777;
    node->mtime = std::chrono::system_clock::now();
    nodes_[p] = node;
    return Error();
  }
  Error MkdirAll(const std::string& path, uint32_t mode) override {
    std::string p = Abs(path);
    {
      std::lock_guard<std::mutex> l(*mu_);
      if (auto n = Find(p)) return n->dir ? Error() : FsError("mkdir", path, ENOTDIR);
    }
    if (p != "/") {
      if (Error e = MkdirAll(DirName(p), mode)) return e;
    }
    Error e = Mkdir(p, mode);
    return IsExist(e) ? Error() : e;
  }
  std::string Name() const override { return "MemMapFS"; }
  Result<std::unique_ptr<File>> Open(const std::string& n) override { return OpenFile(n, O_RDONLY, 0); }
  Result<std::unique_ptr<File>> OpenFile(const std::string& n, int flags, uint32_t mode) override {
    std::lock_guard<std::mutex> l(*mu_);
    std::string p = Abs(n);
    auto node = Find(p);
    int acc = flags & O_ACCMODE;
    if (node) {
      if ((flags & O_CREAT) && (flags & O_EXCL)) return {nullptr, FsError("open", n, EEXIST)};
      if (node->dir && acc != O_RDONLY) return {nullptr, FsError("open", n, EISDIR)};
      if (flags & O_TRUNC) node->data.clear();
    } else {
      if (!(flags & O_CREAT)) return {nullptr, FsError("open", n, ENOENT)};
      auto parent = Find(DirName(p));
      if (!parent) return {nullptr, FsError("open", n, ENOENT)};
      if (!parent->dir) return {nullptr, FsError("open", n, ENOTDIR)};
      node = std::make_shared<MemNode>();
      node->perm = mode & 07777;
      node->mtime = std::chrono::system_clock::now();
      nodes_[p] = node;
    }
    return {std::make_unique<MemFile>(mu_, node, n, acc != O_WRONLY, acc != O_RDONLY, flags & O_APPEND), Error()};
  }
  Error Remove(const std::string& n) override {
    std::lock_guard<std::mutex> l(*mu_);
    std::string p = Abs(n);
    auto it = nodes_.find(p);
    if (it == nodes_.end()) return FsError("remove", n, ENOENT);
    if (it->second->dir && !Children(p).empty()) return FsError("remove", n, ENOTEMPTY);
    nodes_.erase(it);
    return Error();
  }
  Error RemoveAll(const std::string& path) override {
    std::lock_guard<std::mutex> l(*mu_);
    std::string p = Abs(path);
    std::string prefix = p == "/" ? "/" : p + "/";
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (it->first == p || it->first.rfind(prefix, 0) == 0) {
        if (it->first == "/") {
          ++it;
          continue;
        }
        it = nodes_.erase(it);
      } else {
        ++it;
      }
    }
    return Error();
  }
  Error Rename(const std::string& o, const std::string& n) override {
    std::lock_guard<std::mutex> l(*mu_);
    std::string po = Abs(o), pn = Abs(n);
    auto it = nodes_.find(po);
    if (it == nodes_.end()) return FsError("rename", o + " " + n, ENOENT);
    auto parent = Find(DirName(pn));
    if (!parent || !parent->dir) return FsError("rename", o + " " + n, ENOENT);
    auto node = it->second;
    std::vector<std::pair<std::string, std::shared_ptr<MemNode>>> moved;
    std::string prefix = po + "/";
    for (auto jt = nodes_.begin(); jt != nodes_.end();) {
      if (jt->first.rfind(prefix, 0) == 0) {
        moved.emplace_back(pn + "/" + jt->first.substr(prefix.size()), jt->second);
        jt = nodes_.erase(jt);
      } else {
        ++jt;
      }
    }
    nodes_.erase(po);
    nodes_[pn] = node;
    for (auto& m : moved) nodes_[m.first] = m.second;
    return Error();
  }
  Result<FileInfo> Stat(const std::string& n) override {
    std::lock_guard<std::mutex> l(*mu_);
    auto node = Find(n);
    if (!node) return {FileInfo(), FsError("stat", n, ENOENT)};
    FileInfo fi;
    fi.name = BaseName(n);
    fi.mode = (node->dir ? S_IFDIR : S_IFREG) | node->perm;
    fi.size = static_cast<int64_t>(node->data.size());
    fi.mtime = node->mtime;
    return {fi, Error()};
  }
  Result<std::vector<std::string>> ReadDir(const std::string& n) override {
    std::lock_guard<std::mutex> l(*mu_);
    auto node = Find(n);
    if (!node) return {{}, FsError("open", n, ENOENT)};
    if (!node->dir) return {{}, FsError("readdir", n, ENOTDIR)};
    return {Children(Abs(n)), Error()};
  }

 private:
  static std::string Abs(const std::string& n) {
    std::string p = CleanPath(n);
    return p[0] == '/' ? p : CleanPath("/" + p);
  }
  std::shared_ptr<MemNode> Find(const std::string& n) {
    auto it = nodes_.find(Abs(n));
    return it == nodes_.end() ? nullptr : it->second;
  }
  std::vector<std::string> Children(const std::string& p) {
    std::string prefix = p == "/" ? "/" : p + "/";
    std::vector<std::string> out;
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.rfind(prefix, 0) == 0; ++it) {
      std::string rest = it->first.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) out.push_back(rest);
    }
    return out;
  }
  std::shared_ptr<std::mutex> mu_;
  std::map<std::string, std::shared_ptr<MemNode>> nodes_;
};

}  // namespace

std::shared_ptr<FS> NewOsFs() { return std::make_shared<OsFs>(); }
std::shared_ptr<FS> NewMemMapFs() { return std::make_shared<MemFs>(); }

Result<std::string> FsHelpers::ReadFile(const std::string& name) const {
  auto [f, err] = fs_->Open(name);
  if (err) return {"", err};
  auto r = f->ReadAll();
  f->Close();
  return r;
}

Error FsHelpers::WriteFile(const std::string& name, std::string_view data, uint32_t mode) const {
  auto [f, err] = fs_->OpenFile(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (err) return err;
  Error werr = f->Write(data).second;
  Error cerr = f->Close();
  return werr ? werr : cerr;
}

Result<bool> FsHelpers::Exists(const std::string& name) const {
  auto [fi, err] = fs_->Stat(name);
  if (!err) return {true, Error()};
  if (IsNotExist(err)) return {false, Error()};
  return {true, err};
}

Result<bool> FsHelpers::DirExists(const std::string& name) const {
  auto [fi, err] = fs_->Stat(name);
  if (!err) return {fi.IsDir(), Error()};
  if (IsNotExist(err)) return {false, Error()};
  return {false, err};
}

Result<std::unique_ptr<File>> FsHelpers::TempFile(const std::string& dir, const std::string& prefix) const {
  for (int i = 0; i < 100; ++i) {
    std::string name = CleanPath(dir + "/" + prefix + RandomSuffix());
    auto [f, err] = fs_->OpenFile(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!err || !IsExist(err)) return {std::move(f), err};
  }
  return {nullptr, Error::New("failed to create a unique temporary file in " + dir)};
}

}  // namespace util::utils
