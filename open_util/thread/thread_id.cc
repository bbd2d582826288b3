/*
 * Looks up the kernel's numbers for threads and for the process, by a system call or by reading
 * text under /proc/self. ThreadGroupId has two ways in, which differ in the file they open and in
 * what a failed open does; both hand the open file to one parser, which closes it. Once that file
 * is open, content that yields no id ends the process.
 */
#include "open_util/thread/thread_id.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <locale>

#include <glog/logging.h>

#include "open_util/base/string_util.h"

namespace tarvex::thread {

namespace {

bool ParseInt(const std::string& text, int* out) { return ToInteger<int>(text.c_str(), out, 10); }

// The classic locale keeps the result independent of the global one. Text of blanks alone ends
// with b == e and gives an empty string.
std::string Trim(const std::string& s) {
  const std::locale& loc = std::locale::classic();
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(s[b], loc)) ++b;
  while (e > b && std::isspace(s[e - 1], loc)) --e;
  return s.substr(b, e - b);
}

}  // namespace

int64_t ThreadId::KernelVal() { return syscall(SYS_gettid); }

std::vector<int32_t> ThreadId::KernelValList() {
  const std::string proc_task_dir = "/proc/self/task";
  std::vector<int32_t> result;
  // Out of descriptors is no reason to end the process: the caller (a
  // status page, a failure dump) shows no threads.
  DIR* dir = opendir(proc_task_dir.c_str());
  if (dir == nullptr) {
    PLOG(ERROR) << "Cannot list the threads of the process in " << proc_task_dir;
    return result;
  }
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    int pid = 0;
    CHECK(ParseInt(entry->d_name, &pid)) << "Error parsing a valid pid from " << entry->d_name;
    result.push_back(pid);
  }
  // The calling thread has an entry of its own, so an empty list means that the reading failed.
  CHECK_GE(result.size(), 1ULL);
  closedir(dir);
  return result;
}

int32_t ThreadGroupId::Get() {
  FILE* fp = fopen("/proc/self/status", "r");
  if (fp == nullptr) {
    // Out of descriptors, say: a process's thread-group id is its process id.
    PLOG(ERROR) << "Could not open /proc/self/status for current process; using the process id";
    return static_cast<int32_t>(getpid());
  }
  return ReadFromFile(fp);
}

int32_t ThreadGroupId::GetFromFile(const std::string& path) {
  FILE* fp = fopen(path.c_str(), "r");
  PCHECK(fp) << "Could not open /proc/self/status for current process.";
  return ReadFromFile(fp);
}

int32_t ThreadGroupId::ReadFromFile(FILE* fp) {
  int result = -1;
  char* line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, fp) != -1) {
    std::vector<std::string> tokens;
    std::string cur;
    // Each single space or tab ends a token and runs are not merged: "Tgid:\t4242\n" gives "Tgid:"
    // and "4242\n", while a second tab would add an empty token and fail the count check below.
    for (const char* p = line; *p; ++p) {
      if (*p == ' ' || *p == '\t') {
        tokens.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(*p);
      }
    }
    tokens.push_back(cur);
    std::string key = tokens[0];
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (key != "tgid:") continue;
    CHECK_EQ(tokens.size(), 2ULL);
    int value = 0;
    // getline keeps the newline, so Trim cuts it off. A value that does not parse leaves result at
    // -1 and the scan goes on.
    if (ParseInt(Trim(tokens[1]), &value)) {
      result = value;
      CHECK_GT(result, 0);
      break;
    }
  }
  free(line);
  PCHECK(!TEMP_FAILURE_RETRY(fclose(fp)));
  CHECK_GT(result, 0) << "Could not find thread group id in /proc/self/status.";
  return result;
}

}  // namespace tarvex::thread
