// Binary log: timestamped records of protobuf messages or raw bytes in
// append-only files of length-prefixed batches, with a reader and a printer.
#pragma once

#include <gflags/gflags.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <regex.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "open_util/base/walltime.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/storage/binary_log.pb.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/condition_variable.h"
#include "open_util/thread/spin_lock.h"

// Counts records, not bytes: with a value of 2, five queued records go out in batches of 2, 2 and
// 1.
DECLARE_int32(binary_log_max_batch_size);
DECLARE_int32(binary_log_max_record_or_payload_size);

namespace tarvex::storage {

class BinaryLog {
 public:
  // One log entry. The bytes of its elements lie back to back in payload, in the order of
  // elements, so an element starts at the sum of the sizes before it: after one of size 12 the
  // next begins at byte 12.
  struct Record {
    using Ptr = std::shared_ptr<Record>;
    using PtrConst = std::shared_ptr<const Record>;
    struct Element {
      // Null marks raw bytes. Otherwise the descriptor belongs to its pool, which must outlive the
      // record.
      const google::protobuf::Descriptor* type;
      int32_t size;
    };

    Record() : payload(std::make_shared<ZeroCopyBuffer>(0)) {}
    void AppendElement(const google::protobuf::Message& msg);
    void AppendElement(std::string bytes);
    void AppendElement(const google::protobuf::Descriptor* type, ZeroCopyBuffer::PtrConst bytes);
    void AppendElement(ZeroCopyBuffer::PtrConst bytes) { AppendElement(nullptr, std::move(bytes)); }

    int64_t time_usecs = -1;
    bool need_sync = false;
    // Runs once the batch holding the record is in the file. It can delay a producer, because room
    // at the writer's bound opens only after the callback.
    std::function<void()> done_cb;
    std::deque<Element> elements;
    ZeroCopyBuffer::Ptr payload;
  };

  // Fields taken from a file name of the form program.host.user.log.BINARY.date-time-GMT+hhmm.pid,
  // with an optional .gz suffix.
  struct PathComponents {
    std::string directory;
    std::string program_name;
    std::string host_name;
    std::string user_name;
    // In UTC: the local time in the name minus utc_offset_secs, so 05:15 at GMT+0100 is stored as
    // 04:15 UTC.
    int64_t creation_time_secs = 0;
    int32_t utc_offset_secs = 0;
    int32_t pid = 0;
    bool gzipped = false;
  };
  // Returns false when the name departs from the form, for example with an extra dotted part, a
  // time without seconds or a pid with a leading zero.
  static bool ParseComponents(const std::string& path, PathComponents* out);

  // Queues records and writes them in batches. Its state falls into two groups: fields guarded by
  // lock_, which producers and the batch task share, and fields that the batch task alone owns and
  // uses without the lock.
  class Writer {
   public:
    struct Params {
      std::string log_path_prefix;
      std::shared_ptr<thread::ClosureRunner> closure_runner;
      std::string host_name;
      std::string user_name;
      // At this many outstanding records Write blocks, so with 1 a second Write waits until the
      // first record has been written and called back.
      int32_t max_unwritten_records;
      // Zero gives every batch its own file.
      int64_t max_log_file_size;
    };

    explicit Writer(const Params& params);
    ~Writer();

    void Write(Record::PtrConst record);
    // Elements are appended in argument order. Only a negative time is replaced by the clock; zero
    // is kept as given.
    template <typename... Msgs>
    void Write(int64_t time_usecs, const Msgs&... msgs) {
      auto record = std::make_shared<Record>();
      record->time_usecs = time_usecs < 0 ? WallTime::ApproxNowUsecs() : time_usecs;
      (record->AppendElement(msgs), ...);
      Write(Record::PtrConst(std::move(record)));
    }
    int32_t UnwrittenRecords() const;

    // Takes no lock although the batch task owns the string, so read it when no batch can be
    // running, or from a done_cb.
    const std::string& log_file_path() const { return log_file_path_; }

   private:
    void WriteToDisk();
    void MaybeCreateLogFileAndSymlink();

    thread::CallbackMuter muter_;
    std::string log_dir_;
    std::string program_name_;
    const std::string host_name_;
    const std::string user_name_;
    const int32_t pid_;
    const int32_t max_unwritten_records_;
    const int64_t max_log_file_size_;
    std::shared_ptr<thread::ClosureRunner> closure_runner_;
    // Owned by the batch-writing task.
    int fd_ = -1;
    std::string log_file_path_;
    int64_t log_file_bytes_ = 0;
    // Ids hold for one file only. Each file carries its own name table starting at 1, so this map
    // and next_protobuf_id_ must start over together on rotation.
    std::unordered_map<const google::protobuf::Descriptor*, int32_t> protobuf_id_map_;
    int32_t next_protobuf_id_ = 1;
    std::deque<Record::PtrConst> task_queue_;
    // Guarded by lock_.
    mutable thread::SpinLock lock_;
    thread::ConditionVariable<thread::SpinLock> cv_;
    std::list<Record::PtrConst> pending_records_;
    int32_t unwritten_records_ = 0;
    bool write_in_progress_ = false;
    bool waiting_for_room_ = false;
  };

  // Read returns records in file order, not time order, and null at the end. Gzipped files are
  // accepted too.
  class Reader {
   public:
    struct Params {
      std::string log_file_path;
      const google::protobuf::DescriptorPool* descriptor_pool = nullptr;
      // Must match the whole type name. One matching element keeps the record with all its
      // elements.
      std::string protobuf_name_regex;
      int64_t start_time_usecs = 0;
      // Both ends of the window are inclusive.
      int64_t end_time_usecs = INT64_MAX;
    };

    explicit Reader(const Params& params);
    ~Reader();

    Record::PtrConst Read();
    bool MaybeReadNextBatch();
    void MaybeCloseFile();
    int64_t batch_offset() const { return batch_offset_; }

   private:
    // Reads up to `n` bytes; returns how many arrived.
    int64_t ReadBytes(char* out, int64_t n);

    const Params params_;
    FILE* fp_ = nullptr;
    bool is_pipe_ = false;
    pid_t child_ = -1;
    int64_t bytes_read_ = 0;
    int64_t batch_offset_ = -1;
    std::string protobuf_name_regex_;
    regex_t compiled_regex_;
    // A regex_t may be used or freed only after regcomp has succeeded on it, so its state has to
    // be tracked apart.
    bool regex_compiled_ = false;
    std::unordered_map<int32_t, const google::protobuf::Descriptor*> descriptor_map_;
    std::deque<Record::PtrConst> records_;
  };

  class Printer {
   public:
    using RecordHandler = std::function<void(Record::PtrConst)>;
    using FlushFunction = std::function<void()>;
    using ElementPrinter =
        std::function<void(const google::protobuf::Descriptor*, ZeroCopyBuffer::PtrConst)>;

    struct Params {
      std::string protofile_desc_set_path;
      int64_t start_time_usecs = 0;
      int64_t end_time_usecs = INT64_MAX;
      std::string protobuf_name_regex;
      int32_t max_element_print_length = 0;
      // With 1, tarvex.storage.WriteAheadLogRecord prints as WriteAheadLogRecord.
      int32_t num_name_components = 0;
      bool allow_custom_record_handlers = false;
      bool allow_custom_element_printers = false;
      bool flush_each_record = true;
    };

    // `out` receives the printed text; standard output when null.
    explicit Printer(const Params& params, FILE* out = nullptr);
    ~Printer();

    void Process(std::vector<std::string> paths);
    // A null handler is accepted, which registers a flush function alone.
    void RegisterRecordHandler(const std::string& name, RecordHandler handler,
                               FlushFunction flush);
    void RegisterElementPrinter(const std::string& name, ElementPrinter printer);
    RecordHandler GetRecordHandler(const google::protobuf::Descriptor* type);
    // The longest registered name that is a prefix of the full type name wins, whatever the order
    // of registration.
    ElementPrinter GetElementPrinter(const google::protobuf::Descriptor* type);
    void PrintElement(const google::protobuf::Descriptor* type, ZeroCopyBuffer::PtrConst bytes,
                      bool print_name);
    void GenericRecordHandler(Record::PtrConst record);
    void GenericElementPrinter(const google::protobuf::Descriptor* type,
                               ZeroCopyBuffer::PtrConst bytes);
    void FlushDelayedRecords();
    std::vector<std::pair<std::string, PathComponents>> PruneLogPaths(
        std::vector<std::string> paths) const;

    const std::string& current_log_path() const { return current_log_path_; }
    int64_t current_batch_offset() const { return current_batch_offset_; }
    int32_t current_utc_offset_secs() const { return current_utc_offset_secs_; }
    int64_t current_record_time_usecs() const { return current_record_time_usecs_; }

   private:
    template <typename T>
    static T Choose(const std::map<std::string, T>& registered,
                    std::unordered_map<std::string, T>* cache, const std::string& key);

    const Params params_;
    FILE* const out_;
    std::shared_ptr<google::protobuf::DescriptorPool> descriptor_pool_;
    // Declared after descriptor_pool_ so that it is destroyed first; the factory's messages refer
    // to the pool's descriptors.
    std::unique_ptr<google::protobuf::DynamicMessageFactory> message_factory_;
    std::map<std::string, std::pair<RecordHandler, FlushFunction>> record_handlers_;
    std::unordered_map<std::string, RecordHandler> record_handler_cache_;
    std::map<std::string, ElementPrinter> element_printers_;
    std::unordered_map<std::string, ElementPrinter> element_printer_cache_;
    std::string current_log_path_;
    int64_t current_batch_offset_ = 0;
    int32_t current_utc_offset_secs_ = -1;
    int64_t current_record_time_usecs_ = -1;
  };

  static Writer* global_writer_;
};

}  // namespace tarvex::storage
