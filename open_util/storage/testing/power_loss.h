// Power-loss emulation for the kill tests of the file-backed stores: what a
// WALFilesystem directory holds after a crash that lost every byte written
// after its file's last sync.
//
// Threads: plain functions; call them while no process has the directory
// open.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace tarvex::storage::testing {

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The regular files of a directory, by name.
std::map<std::string, std::string> SnapshotDir(const std::string& dir);

// Cuts every file of `dir` back to its durable extent: `synced` gives it per
// file name (a "tmp_" prefix dropped, as the file is renamed once
// finalized); a file missing there had nothing durable. What was never
// synced is lost, except perhaps a prefix of the lost flush (`torn`); the
// lost flush's first bytes overwrote the end marker, which may come back;
// zeros allocated ahead may follow. Returns the number of files changed.
int CutUnsyncedBytes(const std::string& dir, const std::map<std::string, int64_t>& synced,
                     bool torn, std::mt19937_64* rng);

}  // namespace tarvex::storage::testing
