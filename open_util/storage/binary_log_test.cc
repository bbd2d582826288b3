/*
 * Exercises the binary log on real files in a scratch directory, checking the results through the
 * Reader and Printer or by decoding batches by hand. Most tests give the writer no closure runner
 * and can inspect its file as soon as Write returns. Two tests use a queueing runner instead,
 * which holds the batch task back so that batching, callbacks and blocking can be observed.
 * Messages come from the log's own schemas, so the generated pool can resolve their names. Some
 * tests run protoc or gzip through the shell and need those tools installed.
 */
#include "open_util/storage/binary_log.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "open_util/storage/write_ahead_log.pb.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::storage {
namespace {

// Queues the writer's task until the test runs it.
class QueueRunner : public thread::ClosureRunner {
 public:
  QueueRunner() : ClosureRunner("queue") {}
  using thread::ClosureRunner::Add;
  using thread::ClosureRunner::AddUnique;
  void Add(std::function<void()> fn) override {
    std::lock_guard<std::mutex> l(mu_);
    queue_.push_back(std::move(fn));
  }
  void AddUnique(thread::Function<void()> fn) override {
    // std::function requires a copyable callable. Sharing the holder meets that even if the
    // wrapped function can only be moved.
    auto holder = std::make_shared<thread::Function<void()>>(std::move(fn));
    Add([holder] { (*holder)(); });
  }
  std::pair<int, bool> MaxConcurrency() const override { return {1, false}; }
  size_t Queued() {
    std::lock_guard<std::mutex> l(mu_);
    return queue_.size();
  }
  // Runs tasks on the calling thread until the queue is empty, including tasks that were added by
  // the ones it runs.
  void RunAll() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called after mu_ is released, since the mutex is not recursive and a task that calls Add
      // would otherwise deadlock.
      fn();
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
};

class BinaryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("binary_log_test");
    dir_ = tmp_dir_->path();
  }
  // Locals of the test body are already destroyed here, so a writer left open by a test is gone
  // before its directory.
  void TearDown() override { tmp_dir_.reset(); }

  // closure_runner stays null, and the bound of 100 exceeds what the tests here leave outstanding,
  // so Write blocks only in the test that lowers it.
  BinaryLog::Writer::Params WriterParams(int64_t max_file_size) {
    BinaryLog::Writer::Params p;
    p.log_path_prefix = dir_ + "/prog";
    p.host_name = "host1";
    p.user_name = "tester";
    p.max_unwritten_records = 100;
    p.max_log_file_size = max_file_size;
    return p;
  }
  std::unique_ptr<BinaryLog::Writer> MakeWriter(int64_t max_file_size) {
    return std::make_unique<BinaryLog::Writer>(WriterParams(max_file_size));
  }

  std::vector<std::string> LogFiles() {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The dot after BINARY keeps out the symlink, whose name prog.log.BINARY ends there.
      if (n.find(".log.BINARY.") != std::string::npos) out.push_back(dir_ + "/" + n);
    }
    closedir(d);
    // readdir promises no order, so the list is sorted to be comparable with an expected one.
    std::sort(out.begin(), out.end());
    return out;
  }

  // A descriptor set of our own schemas, as protoc writes it.
  std::string DescriptorSet() {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    // Without the variable the test assumes a working directory two levels below the source root.
    const std::string root = src ? src : "../..";
    const std::string out = dir_ + "/schemas.desc";
    // Including imports makes the set self-contained, so a pool can be built from this file alone.
    const std::string cmd = "protoc --proto_path=" + root + " --include_imports --descriptor_set_out=" +
                            out + " " + root + "/open_util/storage/write_ahead_log.proto " + root +
                            "/open_util/storage/binary_log.proto";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }

  static WriteAheadLogRecord Wal(int64_t ts) {
    WriteAheadLogRecord r;
    r.set_logical_timestamp(ts);
    return r;
  }

  // Takes the params by value, so setting the pool leaves the caller's copy alone. The loop relies
  // on Read returning null at the end, and the records are shared pointers that stay valid after
  // the reader is gone.
  std::vector<BinaryLog::Record::PtrConst> ReadAll(BinaryLog::Reader::Params p,
                                                   const google::protobuf::DescriptorPool* pool) {
    p.descriptor_pool = pool;
    BinaryLog::Reader reader(p);
    std::vector<BinaryLog::Record::PtrConst> out;
    while (auto r = reader.Read()) out.push_back(r);
    return out;
  }

  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
};

TEST_F(BinaryLogTest, RotationTypeTablesAndTheLinkToTheNewestFile) {
  auto writer = MakeWriter(0);  // every batch starts a new file
  EXPECT_TRUE(LogFiles().empty());
  BinaryLogRecordProto other;
  other.set_time_usecs(5);
  writer->Write(1000, Wal(1), other);
  const std::string first = writer->log_file_path();
  // This type came second in the first file. If ids carried over, it would not get id 1 in the
  // table of the second file, which is checked below.
  writer->Write(2000, other);
  const std::string second = writer->log_file_path();
  ASSERT_NE(first, second);
  EXPECT_EQ(LogFiles(), std::vector<std::string>({first, second}));
  char target[512];
  const ssize_t n = readlink((dir_ + "/prog.log.BINARY").c_str(), target, sizeof(target));
  ASSERT_GT(n, 0);
  // The link holds a bare file name, so the directory is put back before comparing. readlink adds
  // no terminating zero, hence the explicit length n.
  EXPECT_EQ(dir_ + "/" + std::string(target, n), second);

  BinaryLog::PathComponents c;
  ASSERT_TRUE(BinaryLog::ParseComponents(second, &c));
  EXPECT_EQ(c.directory, dir_);
  EXPECT_EQ(c.program_name, "prog");
  EXPECT_EQ(c.host_name, "host1");
  EXPECT_EQ(c.user_name, "tester");
  EXPECT_EQ(c.pid, getpid());
  EXPECT_FALSE(c.gzipped);
  // Allows for the time between creating the file and this check.
  EXPECT_LE(std::abs(c.creation_time_secs - time(nullptr)), 5);

  // Each file has its own name table starting at 1.
  std::ifstream in(second, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A batch opens with the length of its message as four bytes in network order; the message
  // follows at offset 4.
  const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(bytes.data()));
  BinaryLogRecordBatchProto batch;
  ASSERT_TRUE(batch.ParseFromString(bytes.substr(4, len)));
  ASSERT_EQ(batch.protobuf_name_map().size(), 1u);
  EXPECT_EQ(batch.protobuf_name_map().at("tarvex.storage.BinaryLogRecordProto"), 1);
  // Each batch closes with a fixed four-byte trailer, and in this file the only batch ends at the
  // end of the file.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0b\xad\xca\xfe", 4));
}

TEST_F(BinaryLogTest, GzippedFileReadWithinAWindowAndATypeRegex) {
  auto writer = MakeWriter(1 << 20);
  BinaryLogRecordProto other;
  writer->Write(100, Wal(1));
  writer->Write(200, other);
  writer->Write(300, Wal(3), other);
  auto raw = std::make_shared<BinaryLog::Record>();
  // Written last but stamped before the record at 300, so the results can tell file order from
  // time order.
  raw->time_usecs = 250;
  raw->AppendElement(std::string("raw bytes"));
  writer->Write(BinaryLog::Record::PtrConst(raw));
  const std::string plain = writer->log_file_path();
  // Closes the log before gzip copies it.
  writer.reset();
  ASSERT_EQ(std::system(("gzip -c " + plain + " > " + plain + ".gz").c_str()), 0);

  auto pool = std::make_shared<google::protobuf::DescriptorPool>(
      google::protobuf::DescriptorPool::generated_pool());
  BinaryLog::Reader::Params p;
  p.log_file_path = plain + ".gz";
  EXPECT_EQ(ReadAll(p, google::protobuf::DescriptorPool::generated_pool()).size(), 4u);

  p.start_time_usecs = 200;
  p.end_time_usecs = 300;  // inclusive at both ends
  auto in_window = ReadAll(p, google::protobuf::DescriptorPool::generated_pool());
  // The window drops only the record at 100. Those at 200 and 300 lie on its edges and stay, and
  // 250 comes last as it was written last.
  ASSERT_EQ(in_window.size(), 3u);
  EXPECT_EQ(in_window[2]->payload->ToString(), "raw bytes");  // file order
  EXPECT_EQ(in_window[2]->elements[0].type, nullptr);

  p.protobuf_name_regex = "WriteAheadLogRecord";  // whole names only
  EXPECT_TRUE(ReadAll(p, google::protobuf::DescriptorPool::generated_pool()).empty());
  p.protobuf_name_regex = ".*WriteAheadLogRecord";
  auto typed = ReadAll(p, google::protobuf::DescriptorPool::generated_pool());
  // The window is still set, so the record at 100 is left out although its type matches.
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0]->time_usecs, 300);
  // Only the first element matches the regex, yet the second is returned with it.
  ASSERT_EQ(typed[0]->elements.size(), 2u);
  WriteAheadLogRecord back;
  // The payload joins both messages. Parsing must stop at the size of the first element, or the
  // bytes of the second would be read as part of it.
  ASSERT_TRUE(back.ParseFromString(typed[0]->payload->ToString().substr(0, typed[0]->elements[0].size)));
  EXPECT_EQ(back.logical_timestamp(), 3);
}

TEST_F(BinaryLogTest, DamagedFilesKeepWhatPrecedesTheDamage) {
  auto writer = MakeWriter(1 << 20);
  // Without a runner each Write makes a batch of its own, which gives three batches with times 0,
  // 1 and 2.
  for (int i = 0; i < 3; ++i) writer->Write(i, Wal(i));
  const std::string path = writer->log_file_path();
  writer.reset();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Where each batch ends: length, message, payload, trailer.
  std::vector<int64_t> ends;
  for (int64_t at = 0; at < static_cast<int64_t>(bytes.size());) {
    const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(bytes.data() + at));
    BinaryLogRecordBatchProto b;
    EXPECT_TRUE(b.ParseFromString(bytes.substr(at + 4, len)));
    // The payload length is not stored in the batch prefix; it is the sum of all element sizes in
    // the message.
    int64_t p = 0;
    for (const auto& r : b.record_vec()) {
      for (const auto& e : r.element_vec()) p += e.size();
    }
    at += 4 + len + p + 4;
    ends.push_back(at);
  }
  ASSERT_EQ(ends.size(), 3u);

  // Rewrites the log under its own name with the given content and returns the times of the
  // records that can still be read.
  auto write_and_read = [&](const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    BinaryLog::Reader::Params p;
    p.log_file_path = path;
    std::vector<int64_t> times;
    for (auto& r : ReadAll(p, google::protobuf::DescriptorPool::generated_pool())) {
      times.push_back(r->time_usecs);
    }
    return times;
  };
  // Cuts the third batch after its four length bytes and one byte of message. The two whole
  // batches before it are still returned.
  EXPECT_EQ(write_and_read(bytes.substr(0, ends[1] + 5)), std::vector<int64_t>({0, 1}));
  std::string bad_trailer = bytes;
  bad_trailer[ends[1] - 1] ^= 0x01;  // the second batch's trailer
  // A bad trailer costs only its own batch. The length and the element sizes still tell where the
  // third batch starts, so time 2 is read.
  EXPECT_EQ(write_and_read(bad_trailer), std::vector<int64_t>({0, 2}));
  EXPECT_TRUE(write_and_read("").empty());
}

TEST_F(BinaryLogTest, ParseComponentsRows) {
  // Each refused row breaks one rule: a suffix other than gz, a pid with a leading zero, a fourth
  // part before log, a kind other than BINARY, or a time without seconds. A bare trailing dot is
  // accepted and does not count as gzipped.
  struct Case {
    const char* name;
    bool ok;
    bool gz;
  } cases[] = {
      {"p.h.u.log.BINARY.20261219-051500-GMT+0100.42", true, false},
      {"p.h.u.log.BINARY.20261219-051500-GMT+0100.42.gz", true, true},
      {"p.h.u.log.BINARY.20261219-051500-GMT+0100.42.", true, false},
      {"p.h.u.log.BINARY.20261219-051500-GMT+0100.42.bz2", false, false},
      {"p.h.u.log.BINARY.20261219-051500-GMT+0100.042", false, false},
      {"p.h.x.u.log.BINARY.20261219-051500-GMT+0100.42", false, false},
      {"p.h.u.log.TEXT.20261219-051500-GMT+0100.42", false, false},
      {"p.h.u.log.BINARY.20261219-0515-GMT+0100.42", false, false},
  };
  for (const auto& c : cases) {
    BinaryLog::PathComponents out;
    EXPECT_EQ(BinaryLog::ParseComponents(std::string("/d/") + c.name, &out), c.ok) << c.name;
    // The output fields are compared only for accepted names.
    if (c.ok) {
      EXPECT_EQ(out.gzipped, c.gz) << c.name;
      EXPECT_EQ(out.utc_offset_secs, 3600) << c.name;
      // 05:15 one hour east of UTC is 04:15 UTC.
      EXPECT_EQ(out.creation_time_secs, 1797657300 - 3600) << c.name;
    }
  }
}

TEST_F(BinaryLogTest, PrinterOverAProtocDescriptorSet) {
  const std::string desc = DescriptorSet();
  auto writer = MakeWriter(1 << 20);
  // 2026-12-19 05:15:00 UTC in microseconds. The offsets added below test the fraction: 1000 is a
  // whole millisecond and prints as .001, while 1 needs six digits and prints as .000001.
  const int64_t t0 = 1797657300LL * 1000000;
  writer->Write(t0 + 1000, Wal(7));
  auto raw = std::make_shared<BinaryLog::Record>();
  raw->time_usecs = t0 + 1;
  raw->AppendElement(std::string("abcd"));
  writer->Write(BinaryLog::Record::PtrConst(raw));
  const std::string path = writer->log_file_path();
  writer.reset();

  BinaryLog::Printer::Params pp;
  pp.protofile_desc_set_path = desc;
  pp.num_name_components = 1;
  pp.allow_custom_record_handlers = true;
  const std::string out_path = dir_ + "/printed.txt";
  FILE* out = fopen(out_path.c_str(), "w");
  int flushes = 0;
  {
    BinaryLog::Printer printer(pp, out);
    // The name is a prefix of neither type in the file, so the generic output still appears while
    // the flush function is counted.
    printer.RegisterRecordHandler("zzz", nullptr, [&flushes]() { ++flushes; });
    // The same file twice, once through the link: printed once.
    printer.Process({path, dir_ + "/prog.log.BINARY"});
  }
  // The printer holds this raw pointer, so the block above destroys it before the file is closed.
  fclose(out);
  EXPECT_EQ(flushes, 1);
  std::ifstream in(out_path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  BinaryLog::PathComponents c;
  ASSERT_TRUE(BinaryLog::ParseComponents(path, &c));
  char stamp[32];
  // The printer shows the local time of the machine that wrote the log. Adding the offset from the
  // file name and formatting with gmtime_r gives the same text whatever the reader's own time
  // zone.
  const time_t local = 1797657300 + c.utc_offset_secs;
  struct tm tm;
  gmtime_r(&local, &tm);
  strftime(stamp, sizeof(stamp), "%Y/%m/%d-%H:%M:%S", &tm);
  // The earlier record prints second because output follows the file. Raw bytes show only their
  // length, 4 for abcd.
  EXPECT_EQ(text, std::string(stamp) + ".001 WriteAheadLogRecord=[ logical_timestamp: 7 ]\n" +
                      stamp + ".000001 data=4\n");
}

TEST_F(BinaryLogTest, HandlerChoiceByLongestRegisteredPrefix) {
  const std::string desc = DescriptorSet();
  BinaryLog::Printer::Params pp;
  pp.protofile_desc_set_path = desc;
  pp.allow_custom_element_printers = true;
  BinaryLog::Printer printer(pp, nullptr);
  std::string seen;
  // The longer prefix is registered first, so a rule that let the latest registration win would
  // fail the check.
  printer.RegisterElementPrinter("tarvex.storage.B", [&seen](auto*, auto) { seen += "B"; });
  printer.RegisterElementPrinter("tarvex", [&seen](auto*, auto) { seen += "T"; });
  auto* pool = google::protobuf::DescriptorPool::generated_pool();
  auto bytes = ZeroCopyBuffer::FromString("");
  // The full name of this type starts with both registered names and the longer one wins; the next
  // type starts only with tarvex. The printers ignore their arguments, so the null descriptor is
  // never used.
  printer.GetElementPrinter(pool->FindMessageTypeByName("tarvex.storage.BinaryLogRecordProto"))(nullptr, bytes);
  printer.GetElementPrinter(pool->FindMessageTypeByName("tarvex.storage.WriteAheadLogRecord"))(nullptr, bytes);
  EXPECT_EQ(seen, "BT");
}

// Which files a window needs, in which order: one entry per file, a
// program's files by creation time (the path deciding within a second),
// none created after the window, and of those created at or before its
// start only the newest.
TEST_F(BinaryLogTest, PruningKeepsTheFilesAWindowNeeds) {
  const int64_t t0 = 1767225600;  // 2026-01-01 00:00:00 UTC
  // Creates an empty file, because pruning is judged here by names and creation times alone.
  const auto file = [this](const std::string& program, const char* stamp, int pid) {
    const std::string path = dir_ + "/" + program + ".h.u.log.BINARY.20260101-" + stamp +
                             "-GMT+0000." + std::to_string(pid);
    std::ofstream(path) << "";
    return path;
  };
  // Program a gets files at 0, 600, 1200 and 1800 seconds after t0, while both files of program b
  // share second 0.
  const std::string a1 = file("a", "000000", 1);
  const std::string a2 = file("a", "001000", 2);
  const std::string a3 = file("a", "002000", 3);
  const std::string a4 = file("a", "003000", 4);
  const std::string b6 = file("b", "000000", 6);
  const std::string b5 = file("b", "000000", 5);
  std::ofstream(dir_ + "/notes.txt") << "";
  // The target is relative, so it resolves inside the directory. The link leads to a3, which is
  // also listed directly and must be kept once.
  ASSERT_EQ(symlink((a3.substr(a3.rfind('/') + 1)).c_str(), (dir_ + "/a.log.BINARY").c_str()), 0);

  BinaryLog::Printer::Params pp;
  pp.protofile_desc_set_path = DescriptorSet();
  // The window runs from 700 to 1500 seconds after t0.
  pp.start_time_usecs = (t0 + 700) * 1000000;
  pp.end_time_usecs = (t0 + 1500) * 1000000;
  BinaryLog::Printer printer(pp, nullptr);
  const auto kept = printer.PruneLogPaths(
      {a4, b6, dir_ + "/a.log.BINARY", a1, a3, b5, dir_ + "/notes.txt", dir_ + "/missing", a2});
  std::vector<std::string> paths;
  for (const auto& [path, components] : kept) paths.push_back(path);
  // Of a1 and a2, both older than 700, only a2 can hold records from inside the window. a3 at 1200
  // falls within it and a4 at 1800 comes too late. b5 and b6 tie on time, so the greater path, b6,
  // counts as the newest. The text file and the missing path are dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{a2, a3, b6}));

  // Without a window every file is kept, in that order.
  pp.start_time_usecs = 0;
  pp.end_time_usecs = INT64_MAX;
  BinaryLog::Printer all(pp, nullptr);
  paths.clear();
  for (const auto& [path, components] : all.PruneLogPaths({a4, b6, a1, a3, b5, a2})) {
    paths.push_back(path);
  }
  // Files are grouped by program and then ordered by time, and the tie in b is settled by path, so
  // b5 precedes b6.
  EXPECT_EQ(paths, (std::vector<std::string>{a1, a2, a3, a4, b5, b6}));
}

// A pool that lacks a batch's type drops that batch whole and the later
// records that use its id; the other records still come back.
TEST_F(BinaryLogTest, TypesMissingFromThePoolDropOnlyTheirRecords) {
  auto writer = MakeWriter(1 << 20);
  writer->Write(1, Wal(1));
  auto raw = std::make_shared<BinaryLog::Record>();
  raw->time_usecs = 2;
  raw->AppendElement(std::string("raw"));
  writer->Write(BinaryLog::Record::PtrConst(raw));
  writer->Write(3, Wal(3));
  const std::string path = writer->log_file_path();
  writer.reset();

  BinaryLog::Reader::Params p;
  p.log_file_path = path;
  // Knows no types at all, so no name in the file's table can be resolved.
  const google::protobuf::DescriptorPool empty;
  std::vector<int64_t> times;
  for (const auto& r : ReadAll(p, &empty)) times.push_back(r->time_usecs);
  // Record 1 goes with the batch that introduces the type and record 3 uses the same id. Record 2
  // is raw bytes and needs no type.
  EXPECT_EQ(times, std::vector<int64_t>({2}));
  times.clear();
  for (const auto& r : ReadAll(p, google::protobuf::DescriptorPool::generated_pool())) {
    times.push_back(r->time_usecs);
  }
  EXPECT_EQ(times, std::vector<int64_t>({1, 2, 3}));
}

TEST_F(BinaryLogTest, QueuedRecordsGoOutInBoundedBatchesBeforeTheirCallbacksReturn) {
  // Restores every flag when the test ends, so the small batch size does not reach other tests.
  gflags::FlagSaver saver;
  FLAGS_binary_log_max_batch_size = 2;
  auto runner = std::make_shared<QueueRunner>();
  BinaryLog::Writer::Params p = WriterParams(1 << 20);
  p.closure_runner = runner;
  BinaryLog::Writer writer(p);
  std::vector<int> called;
  std::vector<int64_t> file_size_at_call;
  for (int i = 0; i < 5; ++i) {
    auto r = std::make_shared<BinaryLog::Record>();
    r->time_usecs = 10 + i;
    // Gives three shapes to check in the file: record 1 holds a message, record 2 raw bytes and
    // the others no elements.
    if (i == 1) r->AppendElement(Wal(i));
    if (i == 2) r->AppendElement(std::string("raw"));
    // i is captured by value because each callback runs after the loop has moved on.
    r->done_cb = [&, i] {
      called.push_back(i);
      struct stat st;
      // A failed stat records -1, which the size comparison below then rejects.
      file_size_at_call.push_back(stat(writer.log_file_path().c_str(), &st) == 0 ? st.st_size : -1);
    };
    writer.Write(BinaryLog::Record::PtrConst(r));
  }
  // One task was posted, nothing is written yet.
  EXPECT_EQ(runner->Queued(), 1u);
  EXPECT_EQ(writer.UnwrittenRecords(), 5);
  EXPECT_TRUE(LogFiles().empty());
  EXPECT_TRUE(called.empty());

  // The single task drains all five records and invokes the callbacks on this thread, so the
  // vectors need no lock.
  runner->RunAll();
  EXPECT_EQ(called, std::vector<int>({0, 1, 2, 3, 4}));
  EXPECT_EQ(writer.UnwrittenRecords(), 0);

  std::ifstream in(writer.log_file_path(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int> batch_sizes;
  std::vector<int64_t> batch_ends;
  std::vector<BinaryLogRecordProto> records;
  // Walks the file batch by batch. A wrong length or element size would misplace the next start
  // and make the parse fail.
  for (size_t at = 0; at < bytes.size();) {
    const uint32_t len = ntohl(*reinterpret_cast<const uint32_t*>(bytes.data() + at));
    BinaryLogRecordBatchProto b;
    ASSERT_TRUE(b.ParseFromString(bytes.substr(at + 4, len)));
    int64_t payload = 0;
    for (const auto& r : b.record_vec()) {
      records.push_back(r);
      for (const auto& e : r.element_vec()) payload += e.size();
    }
    at += 4 + len + payload + 4;
    batch_sizes.push_back(b.record_vec_size());
    batch_ends.push_back(at);
  }
  EXPECT_EQ(batch_sizes, std::vector<int>({2, 2, 1}));
  // Each record's callback runs once its batch is in the file.
  ASSERT_EQ(file_size_at_call.size(), 5u);
  // Maps each record to its batch as 2, 2 and 1, so record 4 is checked against the end of the
  // third batch.
  const int batch_of[] = {0, 0, 1, 1, 2};
  // The size is compared with at least, since the callback may run when more than its own batch
  // has been written.
  for (int i = 0; i < 5; ++i) EXPECT_GE(file_size_at_call[i], batch_ends[batch_of[i]]) << i;
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].time_usecs(), 10);
  EXPECT_EQ(records[0].element_vec_size(), 0);
  ASSERT_EQ(records[1].element_vec_size(), 1);
  EXPECT_EQ(records[1].element_vec(0).protobuf_id(), 1);
  ASSERT_EQ(records[2].element_vec_size(), 1);
  // Raw bytes are told apart in the file by having no type id.
  EXPECT_FALSE(records[2].element_vec(0).has_protobuf_id());
  EXPECT_EQ(records[2].element_vec(0).size(), 3);
}

// At the bound a producer waits until the outstanding record's batch has
// been written and called back.
TEST_F(BinaryLogTest, WriteWaitsForRoomAtTheBound) {
  auto runner = std::make_shared<QueueRunner>();
  BinaryLog::Writer::Params p = WriterParams(1 << 20);
  p.closure_runner = runner;
  // The first record alone fills the writer.
  p.max_unwritten_records = 1;
  BinaryLog::Writer writer(p);
  std::atomic<bool> first_called{false};
  auto first = std::make_shared<BinaryLog::Record>();
  first->time_usecs = 1;
  first->done_cb = [&] { first_called = true; };
  writer.Write(BinaryLog::Record::PtrConst(first));

  std::promise<bool> returned;
  auto second_returned = returned.get_future();
  std::thread producer([&] {
    writer.Write(2, Wal(2));
    // Samples the flag right after the second Write returns, which shows whether the first
    // callback had run by then.
    returned.set_value(first_called.load());
  });
  // Nothing runs the writer's task yet, so the second Write holds.
  EXPECT_EQ(second_returned.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Writes the first record and runs its callback on this thread, which frees the room the
  // producer is waiting for.
  runner->RunAll();
  ASSERT_EQ(second_returned.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(second_returned.get()) << "returned before the first record was called back";
  producer.join();
  // The producer's record may have been queued only after the earlier RunAll returned, so the
  // queue is drained again once the thread has joined.
  runner->RunAll();
  EXPECT_EQ(writer.UnwrittenRecords(), 0);
}

}  // namespace
}  // namespace tarvex::storage
