/*
 * Tests how ZeroCopyBuffer exchanges bytes with protobuf streams, XDR streams and file
 * descriptors. The tests build a buffer from known bytes, often cut into small buckets so that
 * values cross bucket edges, push it through one of these channels and compare what arrives with
 * the source string. Bucket counts, block sizes and block pointers are checked too, since they
 * show whether bytes were packed, shared or copied. The pipe and socket tests that send more than
 * the kernel holds need a second thread at the other end, and the sending end must be closed
 * before the reader can finish.
 */
#include <fcntl.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "open_util/base/random.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/base/zero_copy_buffer_proto.h"

namespace tarvex {
namespace {

// The seed is fixed by the caller, so a failing run can be repeated with the same bytes.
std::string RandomBytes(int64_t len, int32_t seed) {
  ACMRandom rnd(seed);
  std::string s(len, '\0');
  rnd.FillRandomBuf(s.data(), len);
  return s;
}

// Makes one bucket per piece, the last one shorter when the length does not divide: 20 bytes in
// pieces of 7 give 7, 7 and 6. An empty string gives an empty buffer. The piece length must be
// positive, or the loop would not advance.
ZeroCopyBuffer::Ptr Pieces(const std::string& s, int64_t piece) {
  auto z = std::make_shared<ZeroCopyBuffer>();
  for (size_t i = 0; i < s.size(); i += piece) z->Append(s.substr(i, piece));
  return z;
}

// With 2000 fields the message takes 58,899 bytes: 9 for the name and 29 to 30 or fewer for each
// dependency, so it needs well over five 4096-byte pages.
google::protobuf::FileDescriptorProto BigProto(int fields) {
  google::protobuf::FileDescriptorProto proto;
  proto.set_name("x.proto");
  for (int i = 0; i < fields; ++i) {
    proto.add_dependency("dependency/number/" + std::to_string(i) + ".proto");
  }
  return proto;
}

// ------------------------------------------------------------- protobuf

TEST(ProtoStreamTest, SmallMessageLeavesPageTailFree) {
  google::protobuf::FileDescriptorProto proto;
  proto.set_name("abcdefgh");  // 10 bytes serialized
  ZeroCopyBuffer z;
  auto serializer = z.MakeProtoSerializer();
  void* data;
  int size;
  ASSERT_TRUE(serializer->Next(&data, &size));
  EXPECT_EQ(size, 4096);
  // Gives back the whole first page, so the message below starts again at offset 0. The single
  // bucket expected afterwards shows that the page was reused and not left behind empty.
  serializer->BackUp(size);
  ASSERT_TRUE(proto.SerializeToZeroCopyStream(serializer.get()));
  EXPECT_EQ(z.size(), 10);
  EXPECT_EQ(serializer->ByteCount(), 10);
  ASSERT_EQ(z.num_buckets(), 1);
  const auto& b = z.bucket_list().front();
  // Room after the message is the block size minus the region's start minus the 10 bytes written:
  // 4096 - 0 - 10 = 4086. The figure holds only if the region starts at the page's first byte.
  EXPECT_EQ(b.cbuf->size() - (b.cbuf_region.first - b.cbuf->data()) - 10, 4086);
  EXPECT_EQ(z.ToString(), proto.SerializeAsString());
}

TEST(ProtoStreamTest, SharedLastBlockStartsNewPage) {
  ZeroCopyBuffer z;
  z.Insert(0, "abc", 3);
  // The clone holds a second reference to the block, so the free tail behind "abc" may no longer
  // be written. The serializer has to open a second bucket.
  auto clone = z.MakeClone();
  auto serializer = z.MakeProtoSerializer();
  void* data;
  int size;
  serializer->Next(&data, &size);
  EXPECT_EQ(z.num_buckets(), 2);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(clone->ToString(), "abc");
}

TEST(ProtoStreamTest, RoundTripAcrossPages) {
  const auto proto = BigProto(2000);
  ZeroCopyBuffer::Ptr z = ZeroCopyBuffer::FromProto(proto);
  EXPECT_GT(z->num_buckets(), 5);
  EXPECT_EQ(z->ToString(), proto.SerializeAsString());
  google::protobuf::FileDescriptorProto parsed;
  ASSERT_TRUE(parsed.ParseFromZeroCopyStream(z->MakeProtoParser(0, -1).get()));
  EXPECT_EQ(parsed.dependency_size(), 2000);
  // A message after a prefix, read from the middle of a fragmented buffer.
  auto framed = Pieces("HEADER" + proto.SerializeAsString(), 777);
  parsed.Clear();
  // The 6 skips "HEADER". The first bucket has 777 bytes, so parsing starts inside it with 771
  // bytes left there.
  ASSERT_TRUE(parsed.ParseFromZeroCopyStream(framed->MakeProtoParser(6, -1).get()));
  EXPECT_EQ(parsed.name(), "x.proto");
}

TEST(ProtoStreamTest, ParserWindowSkipAndBackUp) {
  auto z = Pieces("0123456789abcdefghij", 4);
  // The window is bytes 3 to 7. Over buckets "0123" and "4567" it comes out as two chunks, "3" and
  // "4567", and stops before "89ab".
  auto parser = z->MakeProtoParser(3, 5);
  std::string got;
  const void* data;
  int size;
  while (parser->Next(&data, &size)) got.append(static_cast<const char*>(data), size);
  EXPECT_EQ(got, "34567");
  EXPECT_EQ(parser->ByteCount(), 5);
  // The loop ended on a Next that returned false, and BackUp still applies to the last chunk
  // delivered: two bytes of "4567" come again as "67".
  parser->BackUp(2);
  ASSERT_TRUE(parser->Next(&data, &size));
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "67");

  // Skipping past the window fails but still moves to its end: skip 6 in a window of 5 returns
  // false with a count of 5. Skipping exactly 5 succeeds.
  struct Case {
    int skip;
    bool ok;
    int64_t count_after;
  } cases[] = {{4, true, 4}, {5, true, 5}, {6, false, 5}, {0, true, 0}};
  for (const auto& c : cases) {
    auto p = z->MakeProtoParser(3, 5);
    EXPECT_EQ(p->Skip(c.skip), c.ok) << c.skip;
    EXPECT_EQ(p->ByteCount(), c.count_after) << c.skip;
  }
  auto whole = z->MakeProtoParser(0, -1);
  EXPECT_TRUE(whole->Skip(20));
  EXPECT_FALSE(whole->Next(&data, &size));
}

// ------------------------------------------------------------------ XDR

TEST(XdrTest, BufferAsOpaqueRoundTrip) {
  ZeroCopyBuffer out;
  auto enc = out.MakeSerializerXDR();
  int v = -7;
  ASSERT_TRUE(xdr_int(enc.get(), &v));
  ZeroCopyBuffer payload;
  payload.Append(std::string("ab"));
  payload.Append(std::string("cde"));
  ASSERT_TRUE(ZeroCopyBuffer::XDRZeroCopyBuffer(enc.get(), &payload));
  // 4 bytes for the integer, 4 for the length, 5 of payload and 3 zeros that pad it to a multiple
  // of four.
  EXPECT_EQ(out.size(), 4 + 4 + 5 + 3);
  EXPECT_EQ(out.ToString().substr(4), std::string("\0\0\0\5abcde\0\0\0", 12));
  // The payload was shared, not copied.
  EXPECT_EQ(std::next(out.bucket_list().begin())->cbuf,
            payload.bucket_list().front().cbuf);
  char* s = const_cast<char*>("tail");
  ASSERT_TRUE(xdr_string(enc.get(), &s, 100));
  EXPECT_EQ(xdr_getpos(enc.get()), 24u);

  auto dec = out.MakeParserXDR();
  int got = 0;
  ASSERT_TRUE(xdr_int(dec.get(), &got));
  EXPECT_EQ(got, -7);
  ZeroCopyBuffer decoded;
  // Decoding replaces what the target held; "old" must not remain in front of "abcde".
  decoded.Append(std::string("old"));
  ASSERT_TRUE(ZeroCopyBuffer::XDRZeroCopyBuffer(dec.get(), &decoded));
  EXPECT_EQ(decoded.ToString(), "abcde");
  EXPECT_EQ(xdr_getpos(dec.get()), 16u);
  char buf[16] = {};
  // A non-null pointer makes xdr_string decode into this array instead of allocating a string that
  // would have to be freed.
  char* sp = buf;
  ASSERT_TRUE(xdr_string(dec.get(), &sp, sizeof(buf)));
  EXPECT_STREQ(buf, "tail");
}

TEST(XdrTest, ScalarsAcrossBucketBoundaries) {
  ZeroCopyBuffer out;
  auto enc = out.MakeSerializerXDR();
  for (int64_t i = 0; i < 500; ++i) {
    // From i = 255 the product exceeds 64 bits and wraps. The arithmetic is unsigned, so the check
    // below wraps to the same value.
    u_quad_t q = 0x0102030405060708ULL * i;
    ASSERT_TRUE(xdr_u_int64_t(enc.get(), &q));
  }
  // Re-split the encoding at odd places so integers cross buckets.
  auto split = Pieces(out.ToString(), 7);
  // Each 8-byte value lies across exactly two 7-byte buckets, wherever it starts.
  auto dec = split->MakeParserXDR();
  for (int64_t i = 0; i < 500; ++i) {
    u_quad_t q = 0;
    ASSERT_TRUE(xdr_u_int64_t(dec.get(), &q));
    ASSERT_EQ(q, 0x0102030405060708ULL * i);
  }
  u_int extra;
  EXPECT_FALSE(xdr_u_int(dec.get(), &extra));
}

TEST(XdrTest, ShortInputFailsWithoutChanges) {
  // Announced length 100 with 50 bytes left.
  std::string bytes = std::string("\0\0\0\x64", 4) + std::string(50, 'x');
  auto z = ZeroCopyBuffer::FromString(bytes);
  auto dec = z->MakeParserXDR();
  ZeroCopyBuffer target;
  target.Append(std::string("keep"));
  EXPECT_FALSE(ZeroCopyBuffer::XDRZeroCopyBuffer(dec.get(), &target));
  EXPECT_EQ(target.ToString(), "keep");
  // Padding missing.
  auto nopad = ZeroCopyBuffer::FromString(std::string("\0\0\0\5abcde\0", 10));
  auto dec2 = nopad->MakeParserXDR();
  // A length of 5 needs 4 + 5 + 3 = 12 bytes and there are 10. The payload itself is complete, so
  // the short padding alone must cause the failure.
  EXPECT_FALSE(ZeroCopyBuffer::XDRZeroCopyBuffer(dec2.get(), &target));
  EXPECT_EQ(target.ToString(), "keep");
  // Three bytes left for a four-byte integer.
  auto three = ZeroCopyBuffer::FromString("abc");
  auto dec3 = three->MakeParserXDR();
  int v;
  EXPECT_FALSE(xdr_int(dec3.get(), &v));
  // The failed read consumed nothing. A position may be set to the end, 3, but not past it.
  EXPECT_EQ(xdr_getpos(dec3.get()), 0u);
  EXPECT_FALSE(xdr_setpos(dec3.get(), 4));
  EXPECT_TRUE(xdr_setpos(dec3.get(), 3));
}

// Positions count from where the serializer started, not from the buffer's start: after "pre",
// position 4 leaves 3 + 4 = 7 bytes. Position 9 is refused because only 8 were encoded.
TEST(XdrTest, EncodeSetPositionTruncates) {
  ZeroCopyBuffer out;
  out.Append(std::string("pre"));
  auto enc = out.MakeSerializerXDR();
  int v = 1;
  xdr_int(enc.get(), &v);
  xdr_int(enc.get(), &v);
  EXPECT_FALSE(xdr_setpos(enc.get(), 9));
  EXPECT_TRUE(xdr_setpos(enc.get(), 4));
  EXPECT_EQ(out.size(), 7);
  EXPECT_TRUE(xdr_setpos(enc.get(), 0));
  EXPECT_EQ(out.ToString(), "pre");
}

TEST(XdrDeathTest, WrongDirection) {
  ZeroCopyBuffer out;
  auto enc = out.MakeSerializerXDR();
  long l;
  EXPECT_DEATH(XDR_GETLONG(enc.get(), &l),
               "Unexpected function call during serialization");
  auto dec = out.MakeParserXDR();
  EXPECT_DEATH(XDR_PUTLONG(dec.get(), &l), "Unexpected function call during parsing");
}

// ---------------------------------------------------------- descriptors

class Pipe {
 public:
  Pipe() { CHECK_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }
  // The -1 marks the end as closed, so the destructor does not close the same number again after
  // it may have been given to another file.
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseWrite() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Returns at end of file or on a read error. On a pipe, end of file comes only after the write end
// is closed.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, n);
  return out;
}

TEST(DescriptorTest, WriteManyBucketsThroughSmallPipe) {
  const std::string data = RandomBytes(3000 * 37, 1);
  auto z = Pieces(data, 37);
  ASSERT_EQ(z->num_buckets(), 3000);
  Pipe p;
  fcntl(p.write_fd(), F_SETPIPE_SZ, 4096);  // partial writes inside iovecs
  std::string received;
  // The reader must already run while the main thread writes: 111,000 bytes do not fit in the
  // pipe, and the write would block for good.
  std::thread reader([&] { received = ReadAll(p.read_fd()); });
  auto [ok, written] = z->WriteToDescriptor(p.write_fd());
  p.CloseWrite();
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, static_cast<int64_t>(data.size()));
  EXPECT_EQ(received, data);
  // The descriptor is -1 by now, so this also shows that writing an empty buffer succeeds without
  // a usable descriptor.
  EXPECT_EQ(ZeroCopyBuffer().WriteToDescriptor(p.write_fd()),
            std::make_pair(true, int64_t{0}));
}

TEST(DescriptorTest, WriteErrorReportsBytesSoFar) {
  Pipe p;
  p.CloseRead();
  // The default action of SIGPIPE would end the process before the write could return EPIPE.
  signal(SIGPIPE, SIG_IGN);
  auto z = ZeroCopyBuffer::FromString("data");
  auto [ok, written] = z->WriteToDescriptor(p.write_fd());
  EXPECT_FALSE(ok);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(errno, EPIPE);
}

TEST(DescriptorTest, ShortReadThenEndOfFile) {
  Pipe p;
  const std::string data = RandomBytes(100, 2);
  ASSERT_EQ(write(p.write_fd(), data.data(), data.size()), 100);
  p.CloseWrite();
  ZeroCopyBuffer z;
  ASSERT_TRUE(z.ReadFromDescriptor(p.read_fd(), -1, -1));
  EXPECT_EQ(z.ToString(), data);
  ASSERT_EQ(z.num_buckets(), 1);
  const auto& b = z.bucket_list().front();
  EXPECT_EQ(b.cbuf->size(), 4096);
  EXPECT_EQ(b.cbuf_region.first, b.cbuf->data());
  // End of file is a success that adds nothing. Callers detect it by an unchanged size, as the
  // socket test below does.
  ASSERT_TRUE(z.ReadFromDescriptor(p.read_fd(), -1, -1));
  EXPECT_EQ(z.size(), 100);
}

TEST(DescriptorTest, SmallReadsPackIntoOnePage) {
  Pipe p;
  ZeroCopyBuffer z;
  std::string all;
  for (int i = 0; i < 20; ++i) {
    const std::string chunk = RandomBytes(50, 10 + i);
    all += chunk;
    ASSERT_EQ(write(p.write_fd(), chunk.data(), chunk.size()), 50);
    ASSERT_TRUE(z.ReadFromDescriptor(p.read_fd(), 50, -1));
  }
  EXPECT_EQ(z.ToString(), all);
  EXPECT_EQ(z.num_buckets(), 1);
}

TEST(DescriptorTest, ReadErrorKeepsContentsAndErrno) {
  ZeroCopyBuffer z;
  z.Append(std::string("keep"));
  Pipe p;
  errno = 0;
  // The write end of a pipe is not open for reading, which gives EBADF.
  EXPECT_FALSE(z.ReadFromDescriptor(p.write_fd(), 10, -1));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(z.ToString(), "keep");
  EXPECT_EQ(z.num_buckets(), 1);
  EXPECT_TRUE(z.ReadFromDescriptor(p.read_fd(), 0, -1));
}

TEST(DescriptorTest, SocketPairLargeTransfer) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string data = RandomBytes(3 << 20, 3);
  auto z = Pieces(data, 100000);
  std::thread writer([&] {
    EXPECT_TRUE(z->WriteToDescriptor(sv[0]).first);
    close(sv[0]);
  });
  ZeroCopyBuffer in;
  while (true) {
    const int64_t before = in.size();
    ASSERT_TRUE(in.ReadFromDescriptor(sv[1], -1, -1));
    if (in.size() == before) break;
  }
  writer.join();
  close(sv[1]);
  EXPECT_EQ(in.size(), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(in.ToString() == data);
}

TEST(DescriptorTest, PositionedIoAndPageScaling) {
  char path[] = "/tmp/zcbuf_io_test.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The name goes at once, while the open descriptor keeps the file alive, so nothing is left in
  // /tmp if an assertion ends the test early.
  unlink(path);
  const std::string data = RandomBytes(2 << 20, 4);
  auto z = Pieces(data, 5000);
  ASSERT_EQ(z->WriteToDescriptor(fd, 10).second, static_cast<int64_t>(data.size()));
  // Blocks are whole pages, as many as the length needs, up to 16384 bytes: 10000 bytes need three
  // pages, 12288, while 1 MiB is split into blocks of 16384.
  struct Case {
    int64_t len;
    int64_t page;
  } cases[] = {{4096, 4096}, {10000, 12288}, {1 << 20, 16384}, {100, 4096}};
  for (const auto& c : cases) {
    ZeroCopyBuffer in;
    ASSERT_TRUE(in.ReadFromDescriptor(fd, c.len, 10));
    EXPECT_EQ(in.ToString(), data.substr(0, c.len));
    EXPECT_EQ(in.LargestContiguousBufferSize(), c.page) << c.len;
    // Each block's bytes start on a cache line (the kernel copies into a
    // destination just past the source's page offset several times slower).
    for (const iovec& v : in.GetIOVecArray(0, -1)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(v.iov_base) % 64, 0u) << c.len;
    }
  }
  // Reading past the end of the file stops at the end.
  ZeroCopyBuffer tail;
  // The file ends at 10 + data.size(), and the read starts 300 bytes before that, so 300 of the
  // 1000 bytes asked for arrive.
  ASSERT_TRUE(tail.ReadFromDescriptor(fd, 1000, 10 + data.size() - 300));
  EXPECT_EQ(tail.ToString(), data.substr(data.size() - 300));
  close(fd);
}

}  // namespace
}  // namespace tarvex
