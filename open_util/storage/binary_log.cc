/*
 * Batches timestamped records, each a list of typed protobuf or raw elements, into rotating files,
 * then reads and prints them. On disk a batch is a 4-byte big-endian length, a
 * BinaryLogRecordBatchProto holding element sizes and type ids, the joined payload bytes and a
 * 4-byte trailer. Writer::Write queues records, and a single WriteToDisk at a time drains them to
 * the current file. Reader::Read pulls in batches through MaybeReadNextBatch and filters records
 * by time and type name. Printer::Process orders and prunes the paths, opens one Reader per file
 * and passes its records to a handler chosen by the first element's type.
 */
#include "open_util/storage/binary_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <tuple>

#include "open_util/storage/proto_descriptor_pool_loader.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

extern char** environ;

DEFINE_int32(binary_log_max_batch_size, 100,
             "Maximum number of binary log messages we'll try to write in a single batch.");
// Reader applies this limit as well and gives up on a file at the first batch above it, so a
// process that runs with a lower value than the writer's may not get through the log.
DEFINE_int32(binary_log_max_record_or_payload_size, 104857600,
             "Maximum serialized batch record size or payload size we'll support in a binary "
             "log.");

namespace tarvex::storage {

BinaryLog::Writer* BinaryLog::global_writer_ = nullptr;

namespace {

// Closes every batch on disk. Reader compares it after the payload to confirm that the sizes in
// the header led to the real end of the batch.
constexpr uint32_t kTrailer = BinaryLogRecordBatchProto::kMagicNumber;

// Fixes the byte order so that files can move between machines: 258 becomes the bytes 0, 0, 1, 2
// on any host. Reader undoes this with ntohl.
std::string BigEndian32(uint32_t v) {
  const uint32_t be = htonl(v);
  return std::string(reinterpret_cast<const char*>(&be), 4);
}

// Takes the text up to the next '.', dropping the dot; false when there is
// no dot or the text is empty.
bool TakeComponent(std::string* rest, std::string* out) {
  const size_t dot = rest->find('.');
  if (dot == std::string::npos || dot == 0) return false;
  *out = rest->substr(0, dot);
  rest->erase(0, dot + 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record.

void BinaryLog::Record::AppendElement(const google::protobuf::Message& msg) {
  // The element size is measured as the growth of the payload, since elements are stored back to
  // back with no separators and the sizes are the only way to split them again. Partial
  // serialization lets a message with unset required fields through.
  const int64_t before = payload->size();
  payload->Append(msg.SerializePartialAsString());
  elements.push_back({msg.GetDescriptor(), static_cast<int32_t>(payload->size() - before)});
}

// Adds an untyped element, marked by a null descriptor. The size is taken before the string is
// moved from, and an empty string still gets an entry of size 0 so that element positions are
// kept.
void BinaryLog::Record::AppendElement(std::string bytes) {
  const int32_t size = bytes.size();
  if (size > 0) payload->Append(std::move(bytes));
  elements.push_back({nullptr, size});
}

// Takes bytes that are already serialized, as Reader does when it rebuilds a record. The bytes are
// not checked against the type here; a mismatch only shows when something parses them.
void BinaryLog::Record::AppendElement(const google::protobuf::Descriptor* type,
                                      ZeroCopyBuffer::PtrConst bytes) {
  payload->Append(*bytes, 0, -1);
  elements.push_back({type, static_cast<int32_t>(bytes->size())});
}

// ---------------------------------------------------------------------------
// File names.

bool BinaryLog::ParseComponents(const std::string& path, PathComponents* out) {
  // Accepts names such as prog.host.user.log.BINARY.STAMP.1234, with an optional .gz at the end.
  // The program, host and user parts must be non-empty and free of dots, because each one ends at
  // the next dot. When the result is false, out may already be partly filled.
  const size_t slash = path.rfind('/');
  std::string rest;
  if (slash == std::string::npos) {
    out->directory = ".";
    rest = path;
  } else {
    out->directory = path.substr(0, slash);
    rest = path.substr(slash + 1);
  }
  if (!TakeComponent(&rest, &out->program_name)) return false;
  if (!TakeComponent(&rest, &out->host_name)) return false;
  if (!TakeComponent(&rest, &out->user_name)) return false;
  static const std::string kFixed = "log.BINARY.";
  if (rest.compare(0, kFixed.size(), kFixed) != 0) return false;
  rest.erase(0, kFixed.size());
  std::string stamp;
  if (!TakeComponent(&rest, &stamp)) return false;
  struct tm tm;
  memset(&tm, 0, sizeof(tm));
  const char* end = strptime(stamp.c_str(), "%Y%m%d-%H%M%S-GMT%z", &tm);
  if (!end || *end != '\0') return false;
  out->utc_offset_secs = static_cast<int32_t>(tm.tm_gmtoff);
  // The offset is saved before timegm runs, because timegm normalizes the struct and may overwrite
  // tm_gmtoff. It reads the fields as UTC, so the offset is then subtracted: 03:04:05 with
  // GMT+0100 gives 03:04:05 minus 3600 seconds, which is 02:04:05 UTC.
  const long gmtoff = tm.tm_gmtoff;
  out->creation_time_secs = static_cast<int64_t>(timegm(&tm)) - gmtoff;
  std::string pid_text;
  const size_t dot = rest.find('.');
  if (dot == std::string::npos) {
    pid_text = rest;
    rest.clear();
  } else {
    pid_text = rest.substr(0, dot);
    rest.erase(0, dot + 1);
  }
  // Ten characters are enough for the largest positive int32, 2147483647. Ten digits can still
  // exceed it, as 9999999999 does, hence the range check below.
  if (pid_text.empty() || pid_text.size() > 10) return false;
  char* pid_end = nullptr;
  errno = 0;
  const long pid = strtol(pid_text.c_str(), &pid_end, 10);
  if (errno != 0 || *pid_end != '\0' || pid < INT32_MIN || pid > INT32_MAX) return false;
  // The round trip rejects spellings that strtol accepts but Writer does not produce, such as 007
  // or +12.
  if (std::to_string(pid) != pid_text) return false;
  out->pid = static_cast<int32_t>(pid);
  if (rest.empty()) {
    out->gzipped = false;
    return true;
  }
  if (rest == "gz") {
    out->gzipped = true;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Writer.

BinaryLog::Writer::Writer(const Params& params)
    : host_name_(params.host_name),
      user_name_(params.user_name),
      pid_(getpid()),
      max_unwritten_records_(params.max_unwritten_records),
      max_log_file_size_(params.max_log_file_size),
      closure_runner_(params.closure_runner),
      lock_("binary_log_writer") {
  CHECK(!params.host_name.empty());
  CHECK(!params.user_name.empty());
  // Both lower bounds keep the loops moving. With no room for even one record Write would wait
  // forever, and with a batch size of 0 WriteToDisk would spin on a queue it never shortens.
  CHECK_GE(max_unwritten_records_, 1);
  CHECK_GE(FLAGS_binary_log_max_batch_size, 1);
  const size_t slash = params.log_path_prefix.rfind('/');
  if (slash == std::string::npos) {
    log_dir_ = ".";
    program_name_ = params.log_path_prefix;
  } else {
    log_dir_ = params.log_path_prefix.substr(0, slash);
    program_name_ = params.log_path_prefix.substr(slash + 1);
  }
}

// The wait comes before the close because a WriteToDisk task still running uses fd_ and the other
// members.
BinaryLog::Writer::~Writer() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (fd_ >= 0) PCHECK(close(fd_) == 0);
}

// Counts records from the moment Write accepts them until their batch has been handled and its
// callbacks have returned, not just those still in pending_records_.
int32_t BinaryLog::Writer::UnwrittenRecords() const {
  thread::ScopedSpinLocker l(&lock_, true);
  return unwritten_records_;
}

// Blocks while max_unwritten_records_ records are outstanding. The caller that finds no write in
// progress starts one; others only leave their record for the running WriteToDisk. Without a
// closure_runner_ the starting caller does the disk work itself, including for records that other
// threads add meanwhile.
void BinaryLog::Writer::Write(Record::PtrConst record) {
  lock_.ExclusiveAcquire();
  while (unwritten_records_ >= max_unwritten_records_) {
    // Set again on every pass, because WriteToDisk clears the flag before it signals and another
    // thread may have taken the free room first.
    waiting_for_room_ = true;
    cv_.Wait(&lock_);
  }
  pending_records_.push_back(std::move(record));
  ++unwritten_records_;
  if (write_in_progress_) {
    lock_.Release();
    return;
  }
  // Set under the lock, so two callers can't both start a task. This flag is what gives one
  // WriteToDisk sole use of task_queue_, fd_ and the id map, which it touches without holding
  // lock_.
  write_in_progress_ = true;
  lock_.Release();
  std::function<void()> task = [this]() { WriteToDisk(); };
  muter_.Wrap(&task);
  if (closure_runner_) {
    closure_runner_->Add(std::move(task));
  } else {
    task();
  }
}

// Loops until nothing is queued, writing one batch per round. Lock_ is held only to collect
// records and to update the counters, so Write can keep queuing during disk I/O and callbacks.
void BinaryLog::Writer::WriteToDisk() {
  for (;;) {
    lock_.ExclusiveAcquire();
    for (auto& r : pending_records_) task_queue_.push_back(std::move(r));
    pending_records_.clear();
    if (task_queue_.empty()) {
      // Cleared in the same locked section that found the queue empty. If the lock were released
      // in between, a Write could see the flag still set, leave its record behind and nobody would
      // pick it up.
      write_in_progress_ = false;
      lock_.Release();
      return;
    }
    lock_.Release();

    MaybeCreateLogFileAndSymlink();
    BinaryLogRecordBatchProto batch;
    ZeroCopyBuffer payload(0);
    bool need_sync = false;
    std::vector<std::function<void()>> callbacks;
    int32_t num_records = 0;
    while (!task_queue_.empty() && num_records < FLAGS_binary_log_max_batch_size) {
      const Record& record = *task_queue_.front();
      // A batch is closed early rather than grown past the size limit; a
      // record too large on its own is dropped.
      if (payload.size() + record.payload->size() > FLAGS_binary_log_max_record_or_payload_size) {
        // With a limit of 100 and payloads of 60 and 50, the second would make 110, so it stays at
        // the front of the queue and opens the next batch. Only a record that is first in its
        // round can reach the drop below.
        if (num_records > 0) break;
        LOG(ERROR) << "Dropping a binary log record of " << record.payload->size()
                   << " bytes, above the size limit";
        if (record.done_cb) callbacks.push_back(record.done_cb);
        task_queue_.pop_front();
        // A dropped record still counts and its callback still runs, because Write added it to
        // unwritten_records_ and the room has to be given back.
        ++num_records;
        continue;
      }
      need_sync |= record.need_sync;
      if (record.done_cb) callbacks.push_back(record.done_cb);
      BinaryLogRecordProto* proto = batch.add_record_vec();
      proto->set_time_usecs(record.time_usecs);
      for (const auto& element : record.elements) {
        BinaryLogRecordProto::Element* e = proto->add_element_vec();
        if (element.type) {
          auto it = protobuf_id_map_.find(element.type);
          if (it == protobuf_id_map_.end()) {
            // A type's name goes out only in the first batch of the file that uses it; later
            // batches carry just the number. Batches therefore have to be read in order from the
            // start of the file.
            it = protobuf_id_map_.emplace(element.type, next_protobuf_id_++).first;
            (*batch.mutable_protobuf_name_map())[element.type->full_name()] = it->second;
          }
          e->set_protobuf_id(it->second);
        }
        e->set_size(element.size);
      }
      payload.Append(*record.payload, 0, -1);
      task_queue_.pop_front();
      ++num_records;
    }
    if (batch.record_vec_size() > 0) {
      const std::string message = batch.SerializeAsString();
      // Reader refuses a header above this limit, so a larger one must not reach the disk.
      CHECK_LE(static_cast<int64_t>(message.size()), FLAGS_binary_log_max_record_or_payload_size);
      auto zcbuf = std::make_shared<ZeroCopyBuffer>(0);
      zcbuf->Append(BigEndian32(message.size()));
      zcbuf->Append(message);
      zcbuf->Append(payload, 0, -1);
      zcbuf->Append(BigEndian32(kTrailer));
      const std::pair<bool, int64_t> pr = zcbuf->WriteToDescriptor(fd_);
      PCHECK(pr.first) << "Unable to write to " << log_file_path_;
      CHECK_EQ(pr.second, zcbuf->size()) << "pr.second == zcbuf->size()";
      log_file_bytes_ += pr.second;
      // One sync covers the whole batch if any record in it asked for it. It precedes the
      // callbacks, so done_cb of a need_sync record that was written runs only after its data has
      // been synced.
      if (need_sync) {
        int rc;
        do {
          rc = fdatasync(fd_);
        } while (rc != 0 && errno == EINTR);
        PCHECK(rc == 0) << "Unable to fdatasync " << log_file_path_;
      }
    }
    // Run without lock_ held, so a callback may query the writer. A Write from here only queues
    // while there is room, since write_in_progress_ is still set.
    for (auto& cb : callbacks) cb();
    lock_.ExclusiveAcquire();
    unwritten_records_ -= num_records;
    CHECK_GE(unwritten_records_, 0) << "unwritten_records_ >= 0";
    const bool wake = waiting_for_room_;
    waiting_for_room_ = false;
    lock_.Release();
    if (wake) cv_.Signal(true);
  }
}

// Called before each batch, so the size limit is checked only between batches and a file can pass
// it by one batch: with a limit of 1000, a file at 990 still takes a batch of 200, and the next
// batch opens a new file.
void BinaryLog::Writer::MaybeCreateLogFileAndSymlink() {
  if (fd_ >= 0 && log_file_bytes_ < max_log_file_size_) return;
  if (fd_ >= 0) {
    int rc;
    do {
      rc = close(fd_);
    } while (rc != 0 && errno == EINTR);
    PCHECK(!rc);
    fd_ = -1;
    log_file_bytes_ = 0;
    // Every file has to define its own ids, since Reader starts each file with no known types.
    // Keeping the map would leave the new file with numbers it never names.
    protobuf_id_map_.clear();
    next_protobuf_id_ = 1;
  }
  std::string name;
  for (;;) {
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S-GMT%z", &tm);
    name = program_name_ + "." + host_name_ + "." + user_name_ + ".log.BINARY." + stamp + "." +
           std::to_string(pid_);
    log_file_path_ = log_dir_ + "/" + name;
    do {
      // O_EXCL makes open fail rather than reuse a file. The stamp has a resolution of one second,
      // so a second rotation within that second hits EEXIST and the loop retries until the clock
      // yields a new name.
      fd_ = open(log_file_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) break;
    PCHECK(errno == EEXIST) << "Unable to create log file " << log_file_path_;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const std::string symlink_path = log_dir_ + "/" + program_name_ + ".log.BINARY";
  // The result is ignored because there may be no link yet. The new link holds just the file name,
  // which resolves against the link's own directory.
  unlink(symlink_path.c_str());
  PCHECK(symlink(name.c_str(), symlink_path.c_str()) == 0);
}

// ---------------------------------------------------------------------------
// Reader.

BinaryLog::Reader::Reader(const Params& params)
    : params_(params), protobuf_name_regex_(params.protobuf_name_regex) {
  const std::string& path = params_.log_file_path;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    int fds[2];
    PCHECK(pipe2(fds, O_CLOEXEC) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe. Both original descriptors are close-on-exec,
    // so gunzip keeps only this duplicate of the write end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {"gunzip", "-c", path.c_str(), nullptr};
    const int rc = posix_spawnp(&child_, "gunzip", &actions, nullptr,
                                const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or reads would never see end of file after gunzip
    // exits.
    close(fds[1]);
    if (rc == 0) {
      fp_ = fdopen(fds[0], "r");
    } else {
      close(fds[0]);
    }
    is_pipe_ = true;
  } else {
    fp_ = fopen(path.c_str(), "re");
  }
  PCHECK(fp_) << "Unable to open log file " << path;
  setvbuf(fp_, nullptr, _IONBF, 0);
  if (!protobuf_name_regex_.empty()) {
    CHECK(!regcomp(&compiled_regex_, protobuf_name_regex_.c_str(), REG_EXTENDED));
    regex_compiled_ = true;
  }
}

BinaryLog::Reader::~Reader() {
  MaybeCloseFile();
  if (regex_compiled_) regfree(&compiled_regex_);
}

// Does nothing on a second call, so both Read at the end of the log and the destructor may call
// it.
void BinaryLog::Reader::MaybeCloseFile() {
  if (!fp_) return;
  if (is_pipe_) {
    // Closed before waiting: a gunzip blocked on a full pipe would otherwise never exit. If
    // reading stopped early, the child may end on a write error or signal, and the warning below
    // then appears.
    fclose(fp_);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      LOG(WARNING) << "The decompressor of " << params_.log_file_path
                   << " ended with status " << status;
    }
  } else {
    PCHECK(!fclose(fp_));
  }
  fp_ = nullptr;
}

// Returns fewer than n bytes only at end of file or on a read error; interrupted reads are
// resumed. The running total bytes_read_ counts decompressed bytes for a .gz file and feeds the
// offsets in the log messages.
int64_t BinaryLog::Reader::ReadBytes(char* out, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    const size_t r = fread(out + got, 1, n - got, fp_);
    if (r == 0) {
      if (ferror(fp_) && errno == EINTR) {
        clearerr(fp_);
        continue;
      }
      break;
    }
    got += r;
  }
  bytes_read_ += got;
  return got;
}

// True means that a batch was consumed without yielding a record and the caller should try again.
// False means stop: either records_ has something to hand out, or the file ended or can't be
// followed any further.
bool BinaryLog::Reader::MaybeReadNextBatch() {
  if (!fp_ || !records_.empty()) return false;
  const std::string& path = params_.log_file_path;
  // Stays valid for all records of the batch, as no new batch is read until records_ is empty. A
  // pipe has no usable position, hence -1.
  batch_offset_ = is_pipe_ ? -1 : ftell(fp_);
  char word[4];
  int64_t got = ReadBytes(word, 4);
  // Ending exactly between two batches is the normal end of a log, so there is no warning.
  if (got == 0) return false;
  if (got < 4) {
    LOG(WARNING) << "Only read " << got << " bytes rather than 4 for size from offset "
                 << (bytes_read_ - got) << " of log file " << path;
    return false;
  }
  uint32_t be;
  memcpy(&be, word, 4);
  const uint32_t n = ntohl(be);
  // Checked before the allocation below, which is sized by this number from the file.
  if ((n & 0x80000000u) || n > static_cast<uint32_t>(FLAGS_binary_log_max_record_or_payload_size)) {
    LOG(WARNING) << "Bad size " << n << " read from offset " << (bytes_read_ - 4)
                 << " of log file " << path;
    return false;
  }
  std::string block(n, '\0');
  got = ReadBytes(block.data(), n);
  if (got < n) {
    LOG(WARNING) << "Couldn't read " << n << " bytes of data for batch protobuf from offset "
                 << (bytes_read_ - got) << " of log file " << path;
    return false;
  }
  BinaryLogRecordBatchProto batch;
  if (!batch.ParseFromString(block)) {
    LOG(WARNING) << "Unable to parse BinaryLogRecordBatchProto from offset " << (bytes_read_ - n)
                 << " of log file " << path;
    return false;
  }
  int64_t p = 0;
  bool negative = false;
  for (const auto& r : batch.record_vec()) {
    for (const auto& e : r.element_vec()) {
      // A negative size has to be caught on its own, since it could hide in the sum: 10 and -4 add
      // up to a plausible 6.
      if (e.size() < 0) negative = true;
      p += e.size();
    }
  }
  if (negative || p > FLAGS_binary_log_max_record_or_payload_size) {
    LOG(WARNING) << "Bad payload size " << p << " read from batch protobuf at offset "
                 << (bytes_read_ - n) << " of log file " << path;
    return false;
  }
  std::string payload_bytes(p, '\0');
  got = p > 0 ? ReadBytes(payload_bytes.data(), p) : 0;
  if (got < p) {
    LOG(WARNING) << "Couldn't read " << p << " bytes of payload data at offset "
                 << (bytes_read_ - got) << " of log file " << path;
    return false;
  }
  got = ReadBytes(word, 4);
  if (got < 4) {
    LOG(WARNING) << "Couldn't read 4 bytes of magic number from offset " << (bytes_read_ - got)
                 << " of log file " << path;
    return false;
  }
  memcpy(&be, word, 4);
  if (ntohl(be) != kTrailer) {
    LOG(WARNING) << "Incorrect magic number read from offset " << (bytes_read_ - 4)
                 << " of log file " << path;
    // All bytes of the batch have been consumed, so reading can go on at the next one. The earlier
    // failures return false because the start of the next batch is then unknown.
    return true;
  }
  // Offset of the first payload byte. For a first batch with a 20-byte header and 50 payload
  // bytes, bytes_read_ is 78 here and x is 78 - 4 - 50 = 24.
  const int64_t x = bytes_read_ - 4 - p;
  if (params_.descriptor_pool == google::protobuf::DescriptorPool::generated_pool()) {
    // Types are looked up by name.
    tarvex::proto::AddAllLinkedDescriptors();
  }
  for (const auto& [name, id] : batch.protobuf_name_map()) {
    const google::protobuf::Descriptor* type =
        params_.descriptor_pool->FindMessageTypeByName(name);
    if (!type) {
      LOG(ERROR) << "Protobuf descriptor not found for name " << name << " in batch found at offset "
                 << x << " in log file " << path;
      return true;
    }
    // Kept across batches, matching Writer, which names a type once per file.
    descriptor_map_[id] = type;
  }
  auto payload = ZeroCopyBuffer::FromString(std::move(payload_bytes));
  int64_t at = 0;
  bool queued = false;
  for (const auto& r : batch.record_vec()) {
    auto record = std::make_shared<Record>();
    record->time_usecs = r.time_usecs();
    bool dropped = false;
    for (const auto& e : r.element_vec()) {
      ZeroCopyBuffer::PtrConst bytes = payload->MakeClone(at, e.size());
      // Advanced even for a dropped record, or every later element in the batch would be cut at
      // the wrong place. With sizes 3 and 5, the next record starts at 8 whether or not this one
      // is kept.
      at += e.size();
      if (dropped) continue;
      if (e.has_protobuf_id()) {
        auto it = descriptor_map_.find(e.protobuf_id());
        if (it == descriptor_map_.end()) {
          LOG(ERROR) << "Unknown protobuf id " << e.protobuf_id() << " found in batch at offset "
                     << x << " in log file " << path;
          dropped = true;
          continue;
        }
        record->AppendElement(it->second, bytes);
      } else {
        record->AppendElement(bytes);
      }
    }
    if (dropped) continue;
    records_.push_back(std::move(record));
    queued = true;
  }
  return !queued;
}

// Returns the next record that passes the filters, or null at the end. The file is closed at that
// point, so further calls return null again.
BinaryLog::Record::PtrConst BinaryLog::Reader::Read() {
  for (;;) {
    while (MaybeReadNextBatch()) {
    }
    if (records_.empty()) {
      MaybeCloseFile();
      return nullptr;
    }
    Record::PtrConst record = std::move(records_.front());
    records_.pop_front();
    // Both ends of the time range are inclusive.
    if (record->time_usecs < params_.start_time_usecs ||
        record->time_usecs > params_.end_time_usecs) {
      continue;
    }
    if (!regex_compiled_) return record;
    for (const auto& e : record->elements) {
      if (!e.type) continue;
      regmatch_t m;
      const std::string& name = e.type->full_name();
      // The match must span the whole name: for a type a.Foo the pattern a matches only characters
      // 0 to 1 of 5 and is refused, while a[.].* passes. One matching element is enough, and with
      // a pattern set a record that has only untyped elements is skipped.
      if (regexec(&compiled_regex_, name.c_str(), 1, &m, 0) == 0 && m.rm_so == 0 &&
          m.rm_eo == static_cast<regoff_t>(name.size())) {
        return record;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Printer.

BinaryLog::Printer::Printer(const Params& params, FILE* out)
    : params_(params), out_(out ? out : stdout) {
  CHECK(!params.protofile_desc_set_path.empty());
  descriptor_pool_ = ProtoDescriptorPoolLoader::Load(params.protofile_desc_set_path);
  message_factory_ = std::make_unique<google::protobuf::DynamicMessageFactory>(
      descriptor_pool_.get());
  // The empty name is a prefix of every type name, so Choose always finds an entry. These defaults
  // must be registered first, because when custom ones are disallowed only the first registration
  // is accepted.
  RegisterRecordHandler(
      "", [this](Record::PtrConst r) { GenericRecordHandler(std::move(r)); }, nullptr);
  RegisterElementPrinter("", [this](const google::protobuf::Descriptor* t,
                                    ZeroCopyBuffer::PtrConst b) { GenericElementPrinter(t, b); });
}

BinaryLog::Printer::~Printer() = default;

void BinaryLog::Printer::RegisterRecordHandler(const std::string& name, RecordHandler handler,
                                               FlushFunction flush) {
  if (!params_.allow_custom_record_handlers && !record_handlers_.empty()) return;
  record_handlers_[name] = {std::move(handler), std::move(flush)};
}

void BinaryLog::Printer::RegisterElementPrinter(const std::string& name, ElementPrinter printer) {
  if (!params_.allow_custom_element_printers && !element_printers_.empty()) return;
  element_printers_[name] = std::move(printer);
}

template <typename T>
T BinaryLog::Printer::Choose(const std::map<std::string, T>& registered,
                             std::unordered_map<std::string, T>* cache, const std::string& key) {
  auto cached = cache->find(key);
  if (cached != cache->end()) return cached->second;
  // Finds the longest registered prefix of key. Prefixes sort at or before the key, longer ones
  // after shorter, so the first hit going backwards is the longest. With "", a.b and a.b.C
  // registered, key a.b.D tries a.b.C, fails, and takes a.b. The comparison is by characters, so
  // a.b also covers a.bc.
  auto it = registered.upper_bound(key);
  while (it != registered.begin()) {
    --it;
    if (key.compare(0, it->first.size(), it->first) == 0) break;
  }
  T chosen = it->second;
  // Later lookups of this name return the cached choice, so handlers and printers should be
  // registered before records are processed.
  cache->emplace(key, chosen);
  return chosen;
}

BinaryLog::Printer::RecordHandler BinaryLog::Printer::GetRecordHandler(
    const google::protobuf::Descriptor* type) {
  std::map<std::string, RecordHandler> handlers;
  for (const auto& [name, entry] : record_handlers_) handlers[name] = entry.first;
  return Choose(handlers, &record_handler_cache_, type ? type->full_name() : std::string());
}

BinaryLog::Printer::ElementPrinter BinaryLog::Printer::GetElementPrinter(
    const google::protobuf::Descriptor* type) {
  return Choose(element_printers_, &element_printer_cache_,
                type ? type->full_name() : std::string());
}

void BinaryLog::Printer::PrintElement(const google::protobuf::Descriptor* type,
                                      ZeroCopyBuffer::PtrConst bytes, bool print_name) {
  // Untyped data can't be rendered as text, so only its size is shown.
  if (!type) {
    if (print_name) fputs("data=", out_);
    fprintf(out_, "%ld", bytes->size());
    return;
  }
  if (print_name) {
    std::string name = type->full_name();
    // For a.b.C a value of 2 prints b.C, while 5 finds no such dot and prints the full name. Zero
    // or less also leaves the name whole.
    if (params_.num_name_components > 0) {
      // The last k components: the text after the k-th dot from the right.
      size_t pos = std::string::npos;
      int dots = 0;
      for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == '.' && ++dots == params_.num_name_components) {
          pos = i;
          break;
        }
      }
      if (pos != std::string::npos) name = name.substr(pos + 1);
    }
    fprintf(out_, "%s=", name.c_str());
  }
  fputs("[ ", out_);
  GetElementPrinter(type)(type, bytes);
  fputs(" ]", out_);
}

void BinaryLog::Printer::GenericElementPrinter(const google::protobuf::Descriptor* type,
                                               ZeroCopyBuffer::PtrConst bytes) {
  std::unique_ptr<google::protobuf::Message> msg(message_factory_->GetPrototype(type)->New());
  if (!msg->ParseFromString(bytes->ToString())) {
    LOG(ERROR) << "Unable to parse element protobuf with type " << type->full_name();
    fputs("Error ]", out_);
    return;
  }
  std::string text = msg->ShortDebugString();
  // Zero or less means no limit. The dots come on top of the limit: with 10, a text of 12
  // characters prints as 10 plus the three dots.
  if (params_.max_element_print_length > 0 &&
      static_cast<int64_t>(text.size()) > params_.max_element_print_length) {
    text = text.substr(0, params_.max_element_print_length) + "...";
  }
  fputs(text.c_str(), out_);
}

void BinaryLog::Printer::GenericRecordHandler(Record::PtrConst record) {
  const int64_t usecs = record->time_usecs;
  // Adding the file's UTC offset and then formatting with gmtime_r shows the local time of the
  // writing machine, whatever zone the printer runs in: 02:04:05 UTC with an offset of 3600 prints
  // as 03:04:05.
  const time_t secs = static_cast<time_t>(usecs / 1000000) + current_utc_offset_secs_;
  struct tm tm;
  gmtime_r(&secs, &tm);
  char text[64];
  strftime(text, sizeof(text), "%Y/%m/%d-%H:%M:%S", &tm);
  fputs(text, out_);
  const int64_t frac = usecs % 1000000;
  // Uses the shortest of three forms: nothing for a whole second, .250 for 250000 microseconds and
  // .250001 for 250001.
  if (frac != 0) {
    if (frac % 1000 == 0) {
      fprintf(out_, ".%03ld", frac / 1000);
    } else {
      fprintf(out_, ".%06ld", frac);
    }
  }
  int64_t at = 0;
  for (const auto& e : record->elements) {
    ZeroCopyBuffer::PtrConst bytes = record->payload->MakeClone(at, e.size);
    at += e.size;
    fputc(' ', out_);
    PrintElement(e.type, bytes, true);
  }
  fputc('\n', out_);
  if (params_.flush_each_record) fflush(out_);
}

// A handler that holds records back must be registered with a flush function to get them out; the
// default handler prints at once and has none.
void BinaryLog::Printer::FlushDelayedRecords() {
  for (auto& [name, entry] : record_handlers_) {
    if (entry.second) entry.second();
  }
}

std::vector<std::pair<std::string, BinaryLog::PathComponents>> BinaryLog::Printer::PruneLogPaths(
    std::vector<std::string> paths) const {
  // Keyed by device and inode, so a log given both directly and through its symbolic link is
  // processed once.
  std::map<std::pair<dev_t, ino_t>, std::string> by_file;
  for (std::string path : paths) {
    bool skip = false;
    for (int hops = 0;; ++hops) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) {
        PLOG(ERROR) << "Skipping log path " << path;
        skip = true;
        break;
      }
      if (!S_ISLNK(st.st_mode)) {
        by_file[{st.st_dev, st.st_ino}] = path;
        break;
      }
      if (hops >= 40) {
        LOG(ERROR) << "Skipping log path " << path << " as its symbolic links form a cycle";
        skip = true;
        break;
      }
      char target[300];
      const ssize_t n = readlink(path.c_str(), target, sizeof(target));
      if (n < 0) {
        PLOG(ERROR) << "Skipping log path " << path;
        skip = true;
        break;
      }
      // A completely filled buffer may mean a truncated target, so it is refused. The target is
      // not null-terminated either, which is why the string below is built from n.
      if (n >= static_cast<ssize_t>(sizeof(target))) {
        LOG(ERROR) << "Skipping log path " << path
                   << " as the symbolic link it points to is too long";
        skip = true;
        break;
      }
      const std::string t(target, n);
      const size_t slash = path.rfind('/');
      if (t[0] == '/' || slash == std::string::npos) {
        path = t;
      } else {
        // A relative target counts from the link's directory: /logs/p.log.BINARY pointing to x
        // becomes /logs/x.
        path = path.substr(0, slash + 1) + t;
      }
    }
    (void)skip;
  }
  std::vector<std::pair<std::string, PathComponents>> entries;
  for (const auto& [key, path] : by_file) {
    PathComponents c;
    if (!ParseComponents(path, &c)) {
      LOG(ERROR) << "Skipping log path " << path
                 << " as it's name doesn't comply with the log file name format we use";
      continue;
    }
    entries.emplace_back(path, c);
  }
  // The pruning below compares each file only with its neighbor, so files of one program must be
  // adjacent and in order of creation. The path breaks ties to keep the order stable between runs.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.program_name, a.second.creation_time_secs, a.first) <
           std::tie(b.second.program_name, b.second.creation_time_secs, b.first);
  });
  std::vector<std::pair<std::string, PathComponents>> kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int64_t created = entries[i].second.creation_time_secs * 1000000;
    if (created > params_.end_time_usecs) continue;
    // A file is left out when the next one of the same program was created at or before the start
    // time. With files created at seconds 100 and 200, a start at 200 drops the first and a start
    // at 150 keeps it.
    if (i + 1 < entries.size() &&
        entries[i + 1].second.program_name == entries[i].second.program_name &&
        entries[i + 1].second.creation_time_secs * 1000000 <= params_.start_time_usecs) {
      continue;
    }
    kept.push_back(entries[i]);
  }
  return kept;
}

void BinaryLog::Printer::Process(std::vector<std::string> paths) {
  const auto files = PruneLogPaths(std::move(paths));
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [path, components] = files[i];
    // The current_ members are set before a handler runs, since GenericRecordHandler takes the UTC
    // offset from them rather than as an argument.
    current_log_path_ = path;
    current_utc_offset_secs_ = components.utc_offset_secs;
    Reader::Params rp;
    rp.log_file_path = path;
    rp.descriptor_pool = descriptor_pool_.get();
    rp.protobuf_name_regex = params_.protobuf_name_regex;
    rp.start_time_usecs = params_.start_time_usecs;
    rp.end_time_usecs = params_.end_time_usecs;
    {
      Reader reader(rp);
      while (Record::PtrConst record = reader.Read()) {
        current_record_time_usecs_ = record->time_usecs;
        current_batch_offset_ = reader.batch_offset();
        const google::protobuf::Descriptor* type =
            record->elements.empty() ? nullptr : record->elements.front().type;
        GetRecordHandler(type)(record);
      }
    }
    // Consecutive files with the same program and pid are treated as one run, so delayed records
    // may carry over from one to the next. A change of either flushes them first.
    if (i + 1 < files.size() && (files[i + 1].second.program_name != components.program_name ||
                                 files[i + 1].second.pid != components.pid)) {
      FlushDelayedRecords();
    }
  }
  FlushDelayedRecords();
}

}  // namespace tarvex::storage
