/*
 * Tests the in-memory side of ZeroCopyBuffer: how edits place, split, share and copy blocks, and
 * how blocks and whole buffers are allocated, released and reused. The tests compare a buffer with
 * a plain string given the same edits, many of them through Checked, which also verifies the
 * bucket structure. Use counts, block addresses and bucket counts show whether bytes were shared
 * or copied. The reuse tests keep many objects alive, release them in random order and on other
 * threads, and look for overlaps or changed bytes. Page-size changes go through PageSize, which
 * restores the process-wide flag.
 */
#include "open_util/base/zero_copy_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/random.h"

DECLARE_int32(zero_copy_buffer_page_size);

namespace tarvex {
namespace {

// The zero page keeps the page size of its first use: make it now, at the
// default, before any test changes the flag.
const ZeroCopyBuffer& kZeroPage = ZeroCopyBuffer::ZeroPage();

// Sets the page-size flag for one scope and puts the old value back, also when an ASSERT returns
// early. It must be a named local: a temporary would restore the flag at the end of its own
// statement.
class PageSize {
 public:
  explicit PageSize(int32_t size) : old_(FLAGS_zero_copy_buffer_page_size) {
    FLAGS_zero_copy_buffer_page_size = size;
  }
  ~PageSize() { FLAGS_zero_copy_buffer_page_size = old_; }

 private:
  int32_t old_;
};

// Draws from the caller's generator, so successive calls give fresh bytes while a fixed seed keeps
// the whole sequence repeatable.
std::string RandomBytes(ACMRandom* rnd, int64_t len) {
  std::string s(len, '\0');
  rnd->FillRandomBuf(s.data(), len);
  return s;
}

// Checks the structural invariants and returns the contents.
std::string Checked(const ZeroCopyBuffer& z) {
  // Each region must be non-empty and lie inside its block, and the regions must add up to the
  // size and bucket count the buffer reports. EXPECT is used because ASSERT cannot return from a
  // function that yields a string.
  int64_t size = 0, count = 0;
  for (const auto& b : z.bucket_list()) {
    EXPECT_GT(b.cbuf_region.second, 0);
    EXPECT_GE(b.cbuf_region.first, b.cbuf->data());
    EXPECT_LE(b.cbuf_region.first + b.cbuf_region.second,
              b.cbuf->data() + b.cbuf->size());
    size += b.cbuf_region.second;
    ++count;
  }
  EXPECT_EQ(size, z.size());
  EXPECT_EQ(count, z.num_buckets());
  return z.ToString();
}

// Tests compare block pointers with this one to see whether a bucket still refers to the shared
// zeros or has memory of its own.
const ContiguousBuffer* ZeroBlock() {
  return kZeroPage.bucket_list().front().cbuf.get();
}

TEST(ZeroCopyBufferTest, ZeroFilledSharesZeroPage) {
  // 10000 bytes are covered by three references to the one 4096-byte zero block: 4096 + 4096 +
  // 1808.
  ZeroCopyBuffer z(10000);
  ASSERT_EQ(z.num_buckets(), 3);
  std::vector<int64_t> lens;
  for (const auto& b : z.bucket_list()) {
    EXPECT_EQ(b.cbuf.get(), ZeroBlock());
    lens.push_back(b.cbuf_region.second);
  }
  EXPECT_EQ(lens, (std::vector<int64_t>{4096, 4096, 1808}));
  EXPECT_TRUE(z.IsZeroFilled());
  const char one = 1;
  // Offset 5000 is byte 904 of the second bucket. Only that bucket gets a private page; its
  // neighbours keep pointing at the zero block, which itself must stay zero.
  z.Replace(5000, &one, 1);
  auto it = z.bucket_list().begin();
  EXPECT_EQ(it->cbuf.get(), ZeroBlock());
  ++it;
  EXPECT_NE(it->cbuf.get(), ZeroBlock());
  EXPECT_EQ(it->cbuf->size(), 4096);
  ++it;
  EXPECT_EQ(it->cbuf.get(), ZeroBlock());
  EXPECT_FALSE(z.IsZeroFilled());
  EXPECT_EQ(z.ToString()[5000], 1);
  EXPECT_TRUE(kZeroPage.IsZeroFilled());
  CbufMemoryUsageTracker tracker;
  ZeroCopyBuffer(100).GetMemoryUsageByCbufs(&tracker);
  // The tracker leaves the shared zero block out, so a zero-filled buffer counts as no memory.
  EXPECT_EQ(tracker.total_bytes(), 0);
}

TEST(ZeroCopyBufferTest, CopyingInsertPlacement) {
  ZeroCopyBuffer z;
  z.Insert(0, "0123456789", 10);
  ASSERT_EQ(z.num_buckets(), 1);
  const auto& page = z.bucket_list().front();
  // Room in front of 10 centred bytes is (4096 - 10) / 2 = 2043. Aligning the start down to 8
  // bytes takes at most 7 off, for example to 2040 when the page itself is aligned.
  const int64_t front_free = page.cbuf_region.first - page.cbuf->data();
  // Centred, moved down to 8-byte alignment.
  EXPECT_LE(front_free, 2043);
  EXPECT_GE(front_free, 2043 - 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page.cbuf_region.first) % 8, 0u);
  const std::string hundred(100, 'p');
  z.Insert(0, hundred.data(), 100);  // into the front free space
  EXPECT_EQ(z.num_buckets(), 1);
  const std::string big(5000, 'b');
  // The free tail of the first page takes the first part, about 2046 bytes, and the rest fits in
  // one new page. That is why there are two buckets and not three.
  z.Insert(z.size(), big.data(), big.size());
  ASSERT_EQ(z.num_buckets(), 2);
  const auto& second = z.bucket_list().back();
  EXPECT_EQ(second.cbuf_region.first, second.cbuf->data());  // page start
  EXPECT_EQ(z.ToString(), hundred + "0123456789" + big);
  EXPECT_EQ(z.LargestContiguousBufferSize(), 4096);
}

TEST(ZeroCopyBufferTest, SharedBlocksAreNeverWritten) {
  ZeroCopyBuffer a;
  a.Insert(0, "abcdef", 6);
  ZeroCopyBuffer::Ptr clone = a.MakeClone();
  // Both hold the page: appends to either must allocate.
  a.Insert(a.size(), "XY", 2);
  clone->Insert(clone->size(), "ZW", 2);
  EXPECT_EQ(a.num_buckets(), 2);
  EXPECT_EQ(clone->num_buckets(), 2);
  EXPECT_EQ(a.ToString(), "abcdefXY");
  EXPECT_EQ(clone->ToString(), "abcdefZW");
  // The first page is still shared with the clone, so replacing a byte must first give this buffer
  // its own copy of the block.
  a.Replace(0, "Q", 1);
  EXPECT_EQ(clone->ToString(), "abcdefZW");
  EXPECT_EQ(a.ToString(), "QbcdefXY");
}

// Copies at the end fill the last block's room when it is the buffer's own,
// then whole pages; a block shared with a clone, or one without room (a
// string's), is never written.
TEST(ZeroCopyBufferTest, AppendsAtTheEnd) {
  PageSize small_pages(64);
  // Example for "room, then pages": 20 bytes in a 64-byte page start at 16, since (64 - 20) / 2 =
  // 22 aligns down to 16, which leaves 28 free behind them. The other 172 bytes need pages of 64,
  // 64 and 44, so there are four buckets. A shared last block offers no room: 130 bytes then take
  // three new pages.
  struct Case {
    const char* name;
    int64_t before;  // bytes copied in first
    bool string_block;  // then a block of a string
    bool clone;         // then a clone that must not change
    int64_t append;
    int64_t buckets;  // afterwards
  } cases[] = {
      {"empty, less than a page", 0, false, false, 10, 1},
      {"empty, pages and a tail", 0, false, false, 64 * 3 + 5, 4},
      {"nothing", 20, false, false, 0, 1},
      {"into the room", 20, false, false, 10, 1},
      {"room, then pages", 20, false, false, 200, 4},
      {"full page", 64, false, false, 64, 2},
      {"shared last block", 20, false, true, 10, 2},
      {"shared, then pages", 20, false, true, 130, 4},
      {"string block", 0, true, false, 70, 3},
      {"after a string block", 20, true, true, 5, 3},
  };
  ACMRandom rnd(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZeroCopyBuffer z;
    std::string model = RandomBytes(&rnd, c.before);
    // With nothing to copy this must not leave an empty bucket; the cases that start from an empty
    // buffer count on it.
    z.Insert(0, model.data(), model.size());
    if (c.string_block) {
      const std::string s = RandomBytes(&rnd, 9);
      z.Append(s);
      model += s;
    }
    ZeroCopyBuffer::Ptr clone;
    if (c.clone) clone = z.MakeClone();
    const std::string more = RandomBytes(&rnd, c.append);
    z.Insert(z.size(), more.data(), more.size());
    EXPECT_EQ(Checked(z), model + more);
    EXPECT_EQ(z.num_buckets(), c.buckets);
    EXPECT_LE(z.LargestContiguousBufferSize(), 64);
    if (clone) {
      EXPECT_EQ(Checked(*clone), model);
    }
  }
}

// Bucket nodes go back to the thread that frees them, which may not be the
// one that made them, and with the thread's end.
TEST(ZeroCopyBufferTest, BucketsFreedOnOtherThreads) {
  std::string model(3 << 20, 'm');  // more pages than a thread keeps nodes for
  // The marks are 4093 bytes apart, so each 4096-byte page has at least one, three bytes earlier
  // than in the page before. Neighbouring pages differ, and a misplaced one would show.
  for (size_t i = 0; i < model.size(); i += 4093) model[i] = static_cast<char>(i);
  ZeroCopyBuffer built;
  // The thread has ended before the buffer is read, so its buckets must stay valid without the
  // thread that made them. 3 MiB make 768 pages, above the 512 checked next.
  std::thread([&] { built.Insert(0, model.data(), model.size()); }).join();
  ASSERT_GT(built.num_buckets(), 512);
  for (int round = 0; round < 3; ++round) {
    ZeroCopyBuffer copy;
    // Appending by reference shares the blocks, but the buckets of the copy are made on this
    // thread and then freed on the other one.
    copy.Append(built);
    std::thread([&] {
      ZeroCopyBuffer local;
      local.Insert(0, model.data(), model.size());
      EXPECT_EQ(local.ToString(), model);
      ZeroCopyBuffer gone = std::move(copy);  // freed here, nodes kept here
    }).join();
    EXPECT_EQ(copy.size(), 0);
  }
  ZeroCopyBuffer again;
  again.Insert(0, model.data(), model.size());
  EXPECT_EQ(again.ToString(), model);
  EXPECT_EQ(built.ToString(), model);
}

TEST(ZeroCopyBufferTest, EraseInsideOneBucketSplitsIt) {
  ZeroCopyBuffer z;
  z.Insert(0, "abcdefgh", 8);
  // Removing "cde" from the middle leaves "ab" and "fgh" as two regions of the same block. No
  // bytes move, but the block now has two owners, so its free tail can no longer be written.
  z.Erase(2, 3);
  ASSERT_EQ(z.num_buckets(), 2);
  EXPECT_EQ(z.bucket_list().front().cbuf, z.bucket_list().back().cbuf);
  z.Insert(z.size(), "Z", 1);  // use count 2: a new page
  EXPECT_EQ(z.num_buckets(), 3);
  EXPECT_EQ(z.ToString(), "abfghZ");
}

TEST(ZeroCopyBufferTest, EraseIntoReceiverAppends) {
  ZeroCopyBuffer z;
  z.Append(std::string("hello "));
  z.Append(std::string("world"));
  ZeroCopyBuffer erased;
  erased.Append(std::string(">"));
  // Takes bytes 3 to 7 of "hello world", the end of one bucket and the start of the next. They are
  // added behind what the receiver already holds.
  z.Erase(3, 5, &erased);
  EXPECT_EQ(erased.ToString(), ">lo wo");
  EXPECT_EQ(z.ToString(), "helrld");
  z.Erase(0, z.size(), &erased);
  EXPECT_EQ(z.size(), 0);
  EXPECT_EQ(z.num_buckets(), 0);
  EXPECT_EQ(Checked(erased), ">lo wohelrld");
}

TEST(ZeroCopyBufferTest, SharingInsertSplitsOnlyInsideBuckets) {
  ZeroCopyBuffer z;
  z.Append(std::string("aaaa"));
  z.Append(std::string("bbbb"));
  auto cbuf = std::make_shared<ContiguousBuffer>();
  cbuf->Reset(std::string("XYZ"));
  // Shares just the "Y" of "XYZ". Offset 4 falls between the two buckets, so neither is split and
  // the count rises by one.
  z.Insert(4, std::move(cbuf), 1, 1);
  EXPECT_EQ(z.num_buckets(), 3);
  auto cbuf2 = std::make_shared<ContiguousBuffer>();
  cbuf2->Reset(std::string("--"));
  // Offset 2 is inside "aaaa", which becomes two buckets around the new one: 3 + 2 = 5.
  z.Insert(2, std::move(cbuf2));
  EXPECT_EQ(z.num_buckets(), 5);
  EXPECT_EQ(Checked(z), "aa--aaYbbbb");
  // An empty block adds no bucket, and it must not split the one at offset 3 either.
  z.Insert(3, std::make_shared<ContiguousBuffer>(0));
  EXPECT_EQ(z.num_buckets(), 5);
}

TEST(ContiguousBufferTest, CreatedBlocksHoldTheirBytesUntilTheLastOwnerGoes) {
  for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{100}, int64_t{1} << 20}) {
    ContiguousBuffer::Ptr cbuf = ContiguousBuffer::Create(size);
    ASSERT_EQ(cbuf->size(), size);
    if (size == 0) continue;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cbuf->data()) % alignof(std::max_align_t), 0u);
    memset(cbuf->data(), 'c', size);
    const char* data = cbuf->data();
    ZeroCopyBuffer z;
    z.Append(std::move(cbuf));
    // The same address before and after shows that Append took over the block and did not copy it.
    EXPECT_EQ(z.bucket_list().front().cbuf->data(), data);
    EXPECT_EQ(z.ToString(), std::string(size, 'c'));
  }
  ContiguousBuffer::Ptr cbuf = ContiguousBuffer::Create(8);
  memcpy(cbuf->data(), "abcdefgh", 8);
  cbuf->Shrink(3);
  EXPECT_EQ(std::string(cbuf->data(), cbuf->size()), "abc");
  // Reset gives the block new memory, so the new contents may be longer than the three bytes left
  // by Shrink.
  cbuf->Reset(std::string("xyz!"));
  EXPECT_EQ(std::string(cbuf->data(), cbuf->size()), "xyz!");
}

// The deleter of adopted memory runs once per adoption, also for a null
// pointer of size 0, when the block is reset or released.
TEST(ContiguousBufferTest, AdoptedMemoryIsReleasedOnce) {
  std::vector<void*> released;
  // The deleter writes to a vector outside the block's scope, so the vector is still there when
  // the block's destructor runs.
  auto record = [&released](void* p) { released.push_back(p); };
  {
    ContiguousBuffer cbuf;
    cbuf.Reset(nullptr, 0, record);
    EXPECT_EQ(cbuf.data(), nullptr);
    EXPECT_EQ(cbuf.size(), 0);
    static char bytes[4];
    // Adopting new memory runs the deleter of the old adoption, here with a null pointer. The
    // deleter for bytes must wait until the next Reset.
    cbuf.Reset(bytes, 4, record);
    EXPECT_EQ(released, (std::vector<void*>{nullptr}));
    cbuf.Reset(std::string());
    EXPECT_EQ(cbuf.size(), 0);
    EXPECT_EQ(released, (std::vector<void*>{nullptr, bytes}));
  }
  // Still two: the destructor of a block that no longer holds adopted memory must not run the
  // deleter again.
  EXPECT_EQ(released.size(), 2u);
  ContiguousBuffer empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0);

  // Two blocks over the same memory count once.
  static char shared[16];
  auto a = std::make_shared<ContiguousBuffer>();
  auto b = std::make_shared<ContiguousBuffer>();
  a->Reset(shared, 16, [](void*) {});
  b->Reset(shared, 16, [](void*) {});
  CbufMemoryUsageTracker tracker;
  tracker.AddContiguousBuffer(a);
  tracker.AddContiguousBuffer(b);
  tracker.AddContiguousBuffer(std::make_shared<ContiguousBuffer>(100));
  // The two 16-byte blocks at one address count once and the other block adds 100, giving 116
  // bytes in two blocks.
  EXPECT_EQ(tracker.total_bytes(), 116);
  EXPECT_EQ(tracker.num_blocks(), 2);
  EXPECT_EQ(tracker.max_block_bytes(), 100);
  EXPECT_EQ(tracker.min_block_bytes(), 16);
}

TEST(ContiguousBufferDeathTest, NullMemoryWithASizeIsRefused) {
  ContiguousBuffer cbuf;
  EXPECT_DEATH(cbuf.Reset(nullptr, 5, [](void*) {}), "size == 0 \\|\\| data");
  EXPECT_DEATH(cbuf.Reset(nullptr, 5), "size == 0 \\|\\| data");
  EXPECT_DEATH(ZeroCopyBuffer().GetMemoryUsageByCbufs(nullptr), "mem_usage_tracker");
}

// Blocks of page sizes are handed out again after release: live blocks never
// overlap and keep their bytes, whatever the mix of sizes, shrinking, release
// order and releasing thread.
TEST(ContiguousBufferTest, ReleasedBlocksAreReusedWithoutOverlap) {
  const int64_t sizes[] = {4096, 8192, 12288, 16384, 4095, 20480, 1};
  ACMRandom rnd(5);
  struct Live {
    ContiguousBuffer::Ptr cbuf;
    char fill;
  };
  std::vector<Live> live;
  // Compares each live block with its fill byte and with all later blocks. The cost grows with the
  // square of their number, so it runs every 20 rounds. An ASSERT in here ends this check, not the
  // test.
  auto check_all = [&]() {
    for (size_t i = 0; i < live.size(); ++i) {
      const ContiguousBuffer& c = *live[i].cbuf;
      ASSERT_EQ(std::string(c.data(), c.size()), std::string(c.size(), live[i].fill)) << i;
      for (size_t j = i + 1; j < live.size(); ++j) {
        const ContiguousBuffer& d = *live[j].cbuf;
        // Two ranges are apart when one ends at or before the point where the other begins;
        // touching is allowed.
        ASSERT_TRUE(c.data() + c.size() <= d.data() || d.data() + d.size() <= c.data())
            << i << " overlaps " << j;
      }
    }
  };
  for (int round = 0; round < 400; ++round) {
    if (live.size() < 150 && !rnd.OneIn(3)) {
      ContiguousBuffer::Ptr cbuf = ContiguousBuffer::Create(sizes[rnd.Uniform(6)]);
      // After this, size() is half of what was allocated, so releasing the block must not depend
      // on its present size to find where the memory belongs.
      if (rnd.OneIn(4)) cbuf->Shrink(cbuf->size() / 2);
      const char fill = static_cast<char>('a' + round % 26);
      // Fills what the block reports as its size, so a block handed out twice would overwrite the
      // bytes of a live one and fail the comparison.
      memset(cbuf->data(), fill, cbuf->size());
      live.push_back({std::move(cbuf), fill});
    } else if (!live.empty()) {
      const size_t victim = rnd.Uniform(static_cast<int32_t>(live.size()) - 1);
      // Moved out of the list first, so that erasing the entry does not release the block. It goes
      // either in the thread below or at the end of this scope.
      Live gone = std::move(live[victim]);
      live.erase(live.begin() + victim);
      if (rnd.OneIn(5)) {
        // Released by a thread that ends right after.
        std::thread([g = std::move(gone)]() mutable { g.cbuf.reset(); }).join();
      }
    }
    if (round % 20 == 0) check_all();
  }
  check_all();
  // Made by a thread that has ended, released here.
  ContiguousBuffer::Ptr from_thread;
  // The block's memory comes from a thread that is gone when it is read and released, so neither
  // step may rely on that thread's state.
  std::thread([&from_thread]() {
    from_thread = ContiguousBuffer::Create(16384);
    memset(from_thread->data(), 'z', 16384);
  }).join();
  EXPECT_EQ(std::string(from_thread->data(), 16384), std::string(16384, 'z'));
  from_thread.reset();
}

TEST(ZeroCopyBufferTest, CreateWithBlockGivesOneWritableBlock) {
  const int64_t kMax = ZeroCopyBuffer::kSingleAllocationBytes;
  // The last two sizes lie on both sides of the limit for putting buffer and block into one
  // allocation. The caller must see the same result either way.
  for (int64_t size : {int64_t{1}, int64_t{64}, int64_t{4096}, kMax, kMax + 1}) {
    char* data = nullptr;
    ZeroCopyBuffer::Ptr z = ZeroCopyBuffer::CreateWithBlock(size, &data);
    ASSERT_EQ(z->size(), size);
    ASSERT_EQ(z->num_buckets(), 1);
    const ZeroCopyBuffer::Bucket& b = z->bucket_list().front();
    EXPECT_EQ(b.cbuf->data(), data);
    EXPECT_EQ(b.cbuf->size(), size);
    // A count of one means no other owner exists, so the caller may write through the returned
    // pointer.
    EXPECT_EQ(b.cbuf.use_count(), 1);
    EXPECT_EQ(b.cbuf_region.first, data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(std::max_align_t), 0u) << size;
    memset(data, 'w', size);
    // The block is full: appended bytes go to a block of their own.
    z->Insert(size, "tail", 4);
    EXPECT_EQ(z->num_buckets(), 2);
    EXPECT_EQ(Checked(*z), std::string(size, 'w') + "tail");
    z->Erase(size, 4);
    // For size 1 this removes the last byte, so the buffer must also stand being emptied.
    z->Erase(size - 1, 1);
    EXPECT_EQ(Checked(*z), std::string(size - 1, 'w'));
  }
  char sentinel = 0;
  // Starts as a non-null pointer, so the null checked below must have been written by
  // CreateWithBlock.
  char* data = &sentinel;
  ZeroCopyBuffer::Ptr empty = ZeroCopyBuffer::CreateWithBlock(0, &data);
  EXPECT_EQ(empty->size(), 0);
  EXPECT_EQ(empty->num_buckets(), 0);
  EXPECT_EQ(data, nullptr);
}

// The buffer, its bucket and its block go at their own times, whichever goes
// last. The allocator hands freed memory out again at once, so a part
// released too early shows as changed bytes once new blocks are written.
TEST(ZeroCopyBufferTest, SingleAllocationPartsOutliveEachOther) {
  struct Case {
    const char* name;
    // Takes the only reference to a buffer of the pattern; returns what
    // must still read `from`, `len` bytes of the pattern.
    std::function<ZeroCopyBuffer::Ptr(ZeroCopyBuffer::Ptr)> keep;
    // For the clone that starts at 1, the expected text is pattern.substr(1, size - 1). The
    // smallest size tested is 2, so that at least one byte remains to compare.
    int64_t from = 0;
    int64_t cut = 0;  // bytes fewer than the whole
  };
  const std::vector<Case> cases = {
      {"clone outlives the buffer", [](ZeroCopyBuffer::Ptr z) { return z->MakeClone(); }},
      {"part of the block outlives the buffer",
       [](ZeroCopyBuffer::Ptr z) { return z->MakeClone(1, z->size() - 1); }, 1, 1},
      {"bucket moved out by Erase",
       [](ZeroCopyBuffer::Ptr z) {
         auto r = std::make_shared<ZeroCopyBuffer>();
         // The bucket now belongs to a receiver that was allocated separately, while the buffer it
         // came from is released when the function returns.
         z->Erase(0, z->size(), r.get());
         return r;
       }},
      {"bucket moved by appending the buffer",
       [](ZeroCopyBuffer::Ptr z) {
         auto r = std::make_shared<ZeroCopyBuffer>();
         r->Append(std::move(*z));
         return r;
       }},
      {"buffers swapped",
       [](ZeroCopyBuffer::Ptr z) {
         auto r = std::make_shared<ZeroCopyBuffer>();
         // After the swap the bucket sits in the new buffer, and the old one goes away empty.
         r->Swap(z.get());
         return r;
       }},
      {"buffer moved",
       [](ZeroCopyBuffer::Ptr z) { return std::make_shared<ZeroCopyBuffer>(std::move(*z)); }},
      {"buffer outlives its bucket and block",
       [](ZeroCopyBuffer::Ptr z) {
         // The bytes are saved as a string first, because Erase releases the bucket and block
         // while the buffer object lives on. Append then gives that object a block from elsewhere.
         const std::string copy = z->ToString();
         z->Erase(0, z->size());
         z->Append(copy);
         return z;
       }},
      {"weak reference outlives the buffer",
       [](ZeroCopyBuffer::Ptr z) {
         // The weak reference keeps the control block alive after the buffer object is destroyed.
         // It ends only when the function returns, after the clone has been made.
         std::weak_ptr<ZeroCopyBuffer> weak = z;
         ZeroCopyBuffer::Ptr clone = z->MakeClone();
         z.reset();
         EXPECT_TRUE(weak.expired());
         return clone;
       }},
      {"block released by another thread",
       [](ZeroCopyBuffer::Ptr z) {
         ZeroCopyBuffer::Ptr clone = z->MakeClone();
         // The thread holds the last reference to the buffer, but the clone still owns the block,
         // which must survive both the buffer and the thread.
         std::thread([z = std::move(z)]() mutable { z.reset(); }).join();
         return clone;
       }},
  };
  ACMRandom rnd(22);
  for (int64_t size : {int64_t{2}, int64_t{64}, int64_t{4096}, ZeroCopyBuffer::kSingleAllocationBytes}) {
    for (const Case& c : cases) {
      const std::string pattern = RandomBytes(&rnd, size);
      char* data = nullptr;
      ZeroCopyBuffer::Ptr z = ZeroCopyBuffer::CreateWithBlock(size, &data);
      memcpy(data, pattern.data(), size);
      ZeroCopyBuffer::Ptr kept = c.keep(std::move(z));
      // Eight new buffers of the same size, all held at once, are the likeliest to get memory that
      // was released too early. Their 'x' bytes would then replace the pattern in the kept buffer.
      std::vector<ZeroCopyBuffer::Ptr> churn;
      for (int i = 0; i < 8; ++i) {
        churn.push_back(ZeroCopyBuffer::CreateWithBlock(size, &data));
        memset(data, 'x', size);
      }
      EXPECT_EQ(Checked(*kept), pattern.substr(c.from, size - c.cut)) << c.name << ", " << size;
    }
  }
}

// A buffer made in the memory of one that went is new, whatever was done to
// the one before or to its block.
TEST(ZeroCopyBufferTest, BuffersMadeAgainInReleasedMemoryAreNew) {
  struct Case {
    const char* name;
    // Does something to the only reference to a buffer of `size` bytes;
    // what it returns is released after the buffer.
    std::function<ContiguousBuffer::Ptr(ZeroCopyBuffer*, int64_t size)> use;
  };
  // Both are captured by reference in the table below, so they are declared before it and outlive
  // it.
  int deleted = 0;
  std::weak_ptr<ContiguousBuffer> weak;
  const std::vector<Case> cases = {
      {"nothing", [](ZeroCopyBuffer*, int64_t) { return nullptr; }},
      {"region cut",
       [](ZeroCopyBuffer* z, int64_t size) {
         // Leaves the region one byte shorter than the block. A new buffer in the same memory must
         // not inherit the shorter length.
         z->Erase(size - 1, 1);
         return nullptr;
       }},
      {"block copied on write",
       [](ZeroCopyBuffer* z, int64_t) {
         // While the clone lives the block has two owners, so Replace copies it. The buffer ends
         // up with another block, and the first one goes with the clone.
         ZeroCopyBuffer::Ptr clone = z->MakeClone();
         z->Replace(0, "y", 1);
         return nullptr;
       }},
      {"bucket moved out and back",
       [](ZeroCopyBuffer* z, int64_t size) {
         ZeroCopyBuffer out;
         z->Erase(0, size, &out);
         z->Append(std::move(out));
         return nullptr;
       }},
      {"block given a string",
       [](ZeroCopyBuffer* z, int64_t) {
         z->bucket_list().front().cbuf->Reset(std::string(100, 's'));
         return nullptr;
       }},
      {"block given memory and a deleter",
       [&deleted](ZeroCopyBuffer* z, int64_t) {
         // The block drops its place in the buffer's allocation for memory with its own deleter.
         // The counter, cleared for each case, must read 1 afterwards and 0 in the other cases.
         z->bucket_list().front().cbuf->Reset(malloc(10), 10, [&deleted](void* p) {
           free(p);
           ++deleted;
         });
         return nullptr;
       }},
      {"weak reference to the block",
       [&weak](ZeroCopyBuffer* z, int64_t) {
         // Keeps the control block of the released block in use while the new buffers are made,
         // since the reference is not cleared after the case.
         weak = z->bucket_list().front().cbuf;
         return nullptr;
       }},
      {"block outlives the buffer",
       [](ZeroCopyBuffer* z, int64_t) { return z->bucket_list().front().cbuf; }},
  };
  ACMRandom rnd(23);
  for (int64_t size : {int64_t{2}, int64_t{64}, int64_t{4096}}) {
    for (const Case& c : cases) {
      deleted = 0;
      const std::string pattern = RandomBytes(&rnd, size);
      ContiguousBuffer::Ptr kept;
      {
        char* data = nullptr;
        ZeroCopyBuffer::Ptr z = ZeroCopyBuffer::CreateWithBlock(size, &data);
        memcpy(data, pattern.data(), size);
        // The returned block is stored outside this scope, so it outlives the buffer, which is
        // released at the closing brace.
        kept = c.use(z.get(), size);
      }
      // True for the other cases as well: a weak reference that was never set, or whose block has
      // gone, is expired.
      EXPECT_TRUE(weak.expired()) << c.name;
      std::vector<ZeroCopyBuffer::Ptr> made;
      for (int i = 0; i < 6; ++i) {
        // The first three buffers are made while the old block may still be held, the last three
        // after it has been released. Its bytes are compared just before the release, so damage
        // done by the first three would show.
        if (i == 3) {
          if (kept) {
            EXPECT_EQ(std::string(kept->data(), size), pattern) << c.name;
          }
          kept.reset();
        }
        const std::string bytes = RandomBytes(&rnd, size);
        // Even rounds release their buffer at the end, so the writer in the next round can get
        // that memory. One call follows the other in the same place, with 7 bytes more room.
        if (i % 2 == 0) {
          char* data = nullptr;
          made.push_back(ZeroCopyBuffer::CreateWithBlock(size, &data));
          memcpy(data, bytes.data(), size);
        } else {
          ZeroCopyBuffer::BlockWriter writer(size + 7);
          memcpy(writer.data() + 7, bytes.data(), size);
          // Skips the first 7 bytes of the room. The checks below expect the block itself to start
          // at the skipped-to byte and to have exactly the given size, not just the region to be
          // narrowed.
          made.push_back(writer.Finish(size, 7));
        }
        const ZeroCopyBuffer& z = *made.back();
        ASSERT_EQ(Checked(z), bytes) << c.name << ", " << size;
        ASSERT_EQ(z.num_buckets(), 1) << c.name;
        const ZeroCopyBuffer::Bucket& b = z.bucket_list().front();
        EXPECT_EQ(b.cbuf.use_count(), 1) << c.name;
        EXPECT_EQ(b.cbuf->size(), size) << c.name;
        EXPECT_EQ(b.cbuf->data(), b.cbuf_region.first) << c.name;
        if (i % 2 == 0) made.pop_back();  // its memory is the next one's
      }
      EXPECT_EQ(deleted, c.name == std::string("block given memory and a deleter") ? 1 : 0);
    }
  }
}

// The writer's bytes become the buffer's, cut to what was written: one
// block of exactly those bytes, in the single allocation or not.
TEST(ZeroCopyBufferTest, BlockWriterMakesTheBufferOfTheBytesWritten) {
  const int64_t kMax = ZeroCopyBuffer::kSingleAllocationBytes;
  struct Case {
    int64_t capacity;
    int64_t size;
  };
  ACMRandom rnd(4);
  // The pairs cover a full room, a cut one and an unused one, on both sides of the
  // single-allocation limit. In {106, 64}, 42 bytes of room are given up; a size of 0 must give a
  // buffer without buckets.
  for (const Case& c : std::vector<Case>{{1, 1},
                                         {106, 64},
                                         {106, 106},
                                         {4138, 4096},
                                         {kMax, kMax},
                                         {kMax, 1},
                                         {kMax + 1, kMax + 1},
                                         {kMax + 100, 5000},
                                         {106, 0},
                                         {kMax + 1, 0},
                                         {0, 0}}) {
    const std::string pattern = RandomBytes(&rnd, c.capacity);
    ZeroCopyBuffer::BlockWriter writer(c.capacity);
    // A writer of capacity 0 has no room to write to, so nothing is asked of its pointer.
    if (c.capacity > 0) {
      ASSERT_NE(writer.data(), nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(writer.data()) % alignof(std::max_align_t), 0u);
      memcpy(writer.data(), pattern.data(), c.capacity);
    }
    // Read before Finish, which hands the room to the buffer. The comparison below shows that the
    // bytes stayed where they were written.
    char* const data = writer.data();
    ZeroCopyBuffer::Ptr z = writer.Finish(c.size);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Checked(*z), pattern.substr(0, c.size)) << c.capacity << " " << c.size;
    if (c.size == 0) {
      EXPECT_EQ(z->num_buckets(), 0);
      continue;
    }
    ASSERT_EQ(z->num_buckets(), 1);
    const ZeroCopyBuffer::Bucket& b = z->bucket_list().front();
    EXPECT_EQ(b.cbuf->data(), data);
    EXPECT_EQ(b.cbuf->size(), c.size) << c.capacity;
    EXPECT_EQ(b.cbuf.use_count(), 1);
    // The block is full: appended bytes go to a block of their own.
    z->Insert(c.size, "tail", 4);
    EXPECT_EQ(z->num_buckets(), 2);
    EXPECT_EQ(Checked(*z), pattern.substr(0, c.size) + "tail");
  }
  // Room never made into a buffer goes with its writer.
  for (int64_t capacity : {int64_t{64}, kMax, kMax + 1}) {
    // Finish is not called here, so the writer's destructor has to free the room. Nothing is
    // asserted: a leak or double free would show under a memory checker.
    ZeroCopyBuffer::BlockWriter writer(capacity);
    memset(writer.data(), 'u', capacity);
  }
}

TEST(ZeroCopyBufferDeathTest, BlockWriterChecksItsUse) {
  // Without a skip, 101 bytes exceed the capacity of 100. The second statement uses 50 twice,
  // which would fit, so the repeated call alone is what must end the process.
  EXPECT_DEATH(
      {
        ZeroCopyBuffer::BlockWriter writer(100);
        writer.Finish(101);
      },
      "skip \\+ size <= capacity_");
  EXPECT_DEATH(
      {
        ZeroCopyBuffer::BlockWriter writer(100);
        writer.Finish(50);
        writer.Finish(50);
      },
      "Finish called twice");
}

// Released single allocations are handed out again: live buffers never
// overlap and keep their bytes, whatever the mix of sizes, the release order
// and the thread that makes or releases them.
TEST(ZeroCopyBufferTest, ReleasedSingleAllocationsAreReusedWithoutOverlap) {
  const int64_t kMax = ZeroCopyBuffer::kSingleAllocationBytes;
  const int64_t sizes[] = {1, 64, 65, 100, 106, 1024, 1025, 1300, 4096, 4138, 9000, kMax};
  ACMRandom rnd(8);
  struct Live {
    ZeroCopyBuffer::Ptr z;
    std::string bytes;
  };
  std::vector<Live> live;
  auto check_all = [&]() {
    for (size_t i = 0; i < live.size(); ++i) {
      ASSERT_EQ(Checked(*live[i].z), live[i].bytes) << i;
      // Taking the front bucket needs a non-empty buffer, which holds because the sizes drawn
      // below start at 1.
      const ContiguousBuffer& c = *live[i].z->bucket_list().front().cbuf;
      for (size_t j = i + 1; j < live.size(); ++j) {
        const ContiguousBuffer& d = *live[j].z->bucket_list().front().cbuf;
        ASSERT_TRUE(c.data() + c.size() <= d.data() || d.data() + d.size() <= c.data())
            << i << " overlaps " << j;
      }
    }
  };
  // Made with a room of `capacity`, of which the first `size` bytes are kept.
  auto make = [&](int64_t capacity, int64_t size) {
    // The bytes are copied into the buffer and also kept in the returned entry, which is what
    // check_all compares with. CreateWithBlock gets the final size only; the writer gets the
    // larger capacity.
    std::string bytes = RandomBytes(&rnd, size);
    ZeroCopyBuffer::Ptr z;
    if (rnd.OneIn(2)) {
      char* data = nullptr;
      z = ZeroCopyBuffer::CreateWithBlock(size, &data);
      memcpy(data, bytes.data(), size);
    } else {
      ZeroCopyBuffer::BlockWriter writer(capacity);
      // Writes the whole room, including the part that Finish cuts off, so a room that overlaps a
      // live buffer would damage it and be noticed.
      memset(writer.data(), 'r', capacity);
      memcpy(writer.data(), bytes.data(), size);
      z = writer.Finish(size);
    }
    return Live{std::move(z), std::move(bytes)};
  };
  for (int round = 0; round < 600; ++round) {
    if (live.size() < 100 && !rnd.OneIn(3)) {
      const int64_t capacity = sizes[rnd.Uniform(static_cast<int32_t>(std::size(sizes)) - 1)];
      // In about one case of three a smaller size is drawn, such as 64 bytes kept from a room of
      // 4096; otherwise the room is used in full.
      const int64_t size = rnd.OneIn(3) ? 1 + rnd.Uniform(static_cast<int32_t>(capacity) - 1) : capacity;
      if (rnd.OneIn(8)) {
        // Made by a thread that ends right after.
        Live made;
        // The lambda draws from the shared generator, which needs no lock because this thread
        // waits in join until it is done.
        std::thread([&]() { made = make(capacity, size); }).join();
        live.push_back(std::move(made));
      } else {
        live.push_back(make(capacity, size));
      }
    } else if (!live.empty()) {
      const size_t victim = rnd.Uniform(static_cast<int32_t>(live.size()) - 1);
      Live gone = std::move(live[victim]);
      live.erase(live.begin() + victim);
      if (rnd.OneIn(5)) {
        // Released by a thread that ends right after.
        std::thread([g = std::move(gone)]() mutable { g.z.reset(); }).join();
      }
    }
    if (round % 25 == 0) check_all();
  }
  check_all();
}

TEST(ZeroCopyBufferTest, SelfAppendAndPrepend) {
  ZeroCopyBuffer z;
  z.Append(std::string("ab"));
  z.Append(std::string("cd"));
  // The source is the buffer being extended, so the range must be fixed before buckets are added;
  // otherwise the copy would run into its own output. Four bytes become eight.
  z.Append(z);
  EXPECT_EQ(Checked(z), "abcdabcd");
  // Shares bytes 1 to 4 of "abcdabcd", "bcda", and puts them in front. The range refers to the
  // contents as they were before the insert.
  z.Prepend(z, 1, 4);
  EXPECT_EQ(Checked(z), "bcdaabcdabcd");
}

TEST(ZeroCopyBufferTest, DeepCopyKeepsStructure) {
  ZeroCopyBuffer z;
  z.Insert(0, "abcdefgh", 8);
  z.Erase(3, 2);  // two buckets on one block
  z.Append(ZeroCopyBuffer(10));
  // The two buckets on one block are copied to two buckets on one new block, so the shared page is
  // duplicated once. The zero block is not copied and stays shared.
  ZeroCopyBuffer::Ptr copy = z.MakeDeepCopy();
  ASSERT_EQ(copy->num_buckets(), 3);
  auto it = copy->bucket_list().begin();
  const ContiguousBuffer* first = it->cbuf.get();
  ++it;
  EXPECT_EQ(it->cbuf.get(), first);
  EXPECT_NE(first, z.bucket_list().front().cbuf.get());
  ++it;
  EXPECT_EQ(it->cbuf.get(), ZeroBlock());
  EXPECT_EQ(Checked(*copy), z.ToString());
}

TEST(ZeroCopyBufferTest, IOVecsAndReads) {
  ZeroCopyBuffer z;
  for (const char* s : {"ab", "cde", "f"}) z.Append(std::string(s));
  // Bytes 1 to 4 of "abcdef": the second half of "ab" and all of "cde". The bucket "f" is outside
  // the range and gets no entry.
  auto iov = z.GetIOVecArray(1, 4);
  ASSERT_EQ(iov.size(), 2u);
  EXPECT_EQ(std::string(static_cast<char*>(iov[0].iov_base), iov[0].iov_len), "b");
  EXPECT_EQ(std::string(static_cast<char*>(iov[1].iov_base), iov[1].iov_len), "cde");
  EXPECT_TRUE(z.GetIOVecArray(2, 0).empty());
  EXPECT_EQ(z.GetIOVecArray().size(), 3u);
  char out[4] = {};
  // Copies three bytes into a zeroed array of four, which leaves the terminator that EXPECT_STREQ
  // needs.
  z.CopyToBuffer(out, 1, 3);
  EXPECT_STREQ(out, "bcd");
  EXPECT_EQ(ZeroCopyBuffer::FromString("a\nb")->ToDebugString(), "a\\012b");
  EXPECT_EQ(z.ToDebugString(2), "ab");
}

TEST(ZeroCopyBufferTest, MemoryTrackerCountsBlocksOnce) {
  ZeroCopyBuffer z;
  z.Insert(0, "abcdefgh", 8);
  z.Erase(3, 2);
  ZeroCopyBuffer other;
  other.Append(z);
  CbufMemoryUsageTracker tracker;
  z.GetMemoryUsageByCbufs(&tracker);
  // Four buckets in two buffers refer to one page. It counts once and with its full 4096 bytes,
  // not with the 6 bytes in use.
  other.GetMemoryUsageByCbufs(&tracker);
  EXPECT_EQ(tracker.total_bytes(), 4096);
  EXPECT_EQ(tracker.num_blocks(), 1);
}

TEST(ZeroCopyBufferDeathTest, RangeChecks) {
  ZeroCopyBuffer z;
  z.Append(std::string("abc"));
  EXPECT_DEATH(z.Erase(2, 2), "zcbuf_offset \\+ len <= size_");
  EXPECT_DEATH(z.Insert(4, "x", 1), "zcbuf_offset <= size_");
  auto cbuf = std::make_shared<ContiguousBuffer>(4);
  // With this second owner the use count is at least 2 during the call. Insert takes over blocks
  // that nobody else holds, since another owner could still change the bytes.
  auto second_ref = cbuf;
  EXPECT_DEATH(z.Insert(0, cbuf), "cbuf.use_count\\(\\) == 1");
  EXPECT_DEATH(z.MakeClone(1, 3), "zcbuf_offset \\+ len <= size_");
  EXPECT_DEATH(z.Replace(2, "xy", 2), "zcbuf_offset \\+ data_len <= size_");
}

// Random edit sequences against a plain string. Snapshots taken by cloning
// must never change afterwards: shared blocks are never written in place.
TEST(ZeroCopyBufferModelTest, RandomEditsMatchString) {
  // Pages of 64 bytes make edits of up to 300 bytes cross many block edges and split buckets
  // often.
  PageSize small_pages(64);
  ACMRandom rnd(20240601);
  for (int round = 0; round < 30; ++round) {
    ZeroCopyBuffer z;
    std::string model;
    std::vector<std::pair<ZeroCopyBuffer::Ptr, std::string>> snapshots;
    for (int step = 0; step < 150; ++step) {
      const int64_t size = model.size();
      const int op = rnd.Uniform(11);
      // The offset is drawn up to the size and the length up to what remains, so off + len never
      // exceeds the size and the range checks hold. Empty ranges are part of the test.
      const int64_t off = rnd.Uniform(static_cast<int32_t>(size));
      const int64_t max_len = size - off;
      const int64_t len = rnd.Uniform(static_cast<int32_t>(max_len));
      switch (op) {
        case 0: {  // copying insert
          const std::string s = RandomBytes(&rnd, rnd.Uniform(300));
          z.Insert(off, s.data(), s.size());
          model.insert(off, s);
          break;
        }
        case 1: {  // append a string block
          const std::string s = RandomBytes(&rnd, rnd.Uniform(100));
          z.Append(s);
          model += s;
          break;
        }
        case 2: {  // share a range of itself
          z.Append(z, off, len);
          model += model.substr(off, len);
          break;
        }
        case 3: {
          // The buffer is both source and target here. The model builds a new string from its old
          // value, so both sides take the range before anything changes.
          z.Prepend(z, off, len);
          model = model.substr(off, len) + model;
          break;
        }
        case 4: {  // erase into a receiver
          ZeroCopyBuffer erased;
          erased.Append(std::string("<"));
          z.Erase(off, len, &erased);
          ASSERT_EQ(Checked(erased), "<" + model.substr(off, len));
          model.erase(off, len);
          break;
        }
        case 5: {
          ZeroCopyBuffer::Ptr part = z.Extract(off, len);
          ASSERT_EQ(Checked(*part), model.substr(off, len));
          model.erase(off, len);
          break;
        }
        case 6: {
          const std::string s = RandomBytes(&rnd, len);
          z.Replace(off, s.data(), s.size());
          model.replace(off, len, s);
          break;
        }
        case 7: {
          // The clones live until the end of the round and keep their blocks shared. Later edits
          // on those blocks must therefore copy instead of writing in place.
          snapshots.emplace_back(z.MakeClone(off, len), model.substr(off, len));
          break;
        }
        case 8: {  // zero-filled
          const int64_t n = rnd.Uniform(200);
          z.Append(ZeroCopyBuffer(n));
          model += std::string(n, '\0');
          break;
        }
        case 9: {  // sharing insert of a private block
          // The added 1 keeps the block non-empty. The start drawn below may still leave nothing
          // to insert, which the model matches with an empty substr.
          const std::string s = RandomBytes(&rnd, rnd.Uniform(50) + 1);
          auto cbuf = std::make_shared<ContiguousBuffer>(s.size());
          memcpy(cbuf->data(), s.data(), s.size());
          const int64_t from = rnd.Uniform(static_cast<int32_t>(s.size()));
          z.Insert(off, std::move(cbuf), from, -1);
          model.insert(off, s.substr(from));
          break;
        }
        case 10: {  // move-append a deep copy of a range
          // The deep copy owns its blocks alone, apart from the zero block, so moving it in adds
          // buckets that neither the buffer nor a snapshot shares. The move must leave the copy
          // empty.
          ZeroCopyBuffer::Ptr copy = z.MakeClone(off, len)->MakeDeepCopy();
          z.Append(std::move(*copy));
          EXPECT_EQ(copy->size(), 0);
          model += model.substr(off, len);
          break;
        }
        case 11: {
          // Contents stay the same, but the buffer continues on fresh blocks. The old ones go with
          // the copy at the end of the scope unless a snapshot holds them.
          ZeroCopyBuffer::Ptr copy = z.MakeDeepCopy();
          z.Swap(copy.get());
          break;
        }
      }
      ASSERT_EQ(Checked(z), model) << "round " << round << " step " << step
                                   << " op " << op;
      // Appending a range of itself can double the buffer in one step, so cutting 10000 bytes off
      // the front keeps the round from growing without limit.
      if (model.size() > 20000) {
        z.Erase(0, 10000);
        model.erase(0, 10000);
      }
    }
    // Compared only after all edits of the round, so a write into a shared block at any step would
    // show here.
    for (const auto& [snap, text] : snapshots) {
      ASSERT_EQ(Checked(*snap), text);
    }
  }
}

}  // namespace
}  // namespace tarvex
