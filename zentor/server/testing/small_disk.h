// A small file system of its own for a test server's data directory: a
// tmpfs of a fixed size mounted on the directory (root only), which the
// test fills so that the server's next write fails with ENOSPC, and frees
// again.
//
// Threads: one test thread. No callbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvex::zentor::server::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on `dir` (made when missing); null with the
  // reason in *why when that fails.
  static std::unique_ptr<SmallDisk> Mount(const std::string& dir, int64_t bytes, std::string* why);
  ~SmallDisk();  // frees and unmounts (lazily when still busy)

  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Writes a filler file until the file system has no byte left; the bytes
  // it took.
  int64_t Fill();
  // Removes the filler.
  void Free();
  const std::string& dir() const { return dir_; }

 private:
  explicit SmallDisk(std::string dir) : dir_(std::move(dir)) {}
  std::string Filler() const { return dir_ + "/filler"; }

  const std::string dir_;
};

}  // namespace tarvex::zentor::server::testing
