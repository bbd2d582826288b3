// Protobuf streams, XDR handles and descriptor I/O of ZeroCopyBuffer.

#include <rpc/xdr.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/message.h>

#include "open_util/base/machine_info.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/base/zero_copy_buffer_proto.h"

DECLARE_int32(zero_copy_buffer_page_size);
DECLARE_int32(zero_copy_buffer_page_size_max_scale_factor);

namespace tarvex {

// ---------------------------------------------------------------- protobuf

bool ZeroCopyBuffer::ProtoSerializer::Next(void** data, int* size) {
  auto [ptr, len] = zcbuf_->Stretch(false);
  if (len > INT_MAX) {
    // Hand out at most what an int can report; give the rest back.
    zcbuf_->Erase(zcbuf_->size() - (len - INT_MAX), len - INT_MAX);
    len = INT_MAX;
  }
  if (len == 0) {
    const int64_t page = FLAGS_zero_copy_buffer_page_size;
    // No free space was left, so a fresh page is appended. Its address is taken before cbuf is
    // moved away.
    auto cbuf = ContiguousBuffer::Create(page);
    ptr = cbuf->data();
    len = page;
    zcbuf_->Append(std::move(cbuf));
  }
  *data = ptr;
  *size = static_cast<int>(len);
  return true;
}

void ZeroCopyBuffer::ProtoSerializer::BackUp(int count) {
  // The unused bytes are the last ones in the buffer, so erasing the tail suffices. If a 4096-byte
  // page took 100 bytes, BackUp(3996) leaves 100.
  zcbuf_->Erase(zcbuf_->size() - count, count);
}

std::shared_ptr<ZeroCopyBuffer::ProtoSerializer>
ZeroCopyBuffer::MakeProtoSerializer() {
  // The serializer gets the plain address of this buffer, so the buffer must outlive it.
  return std::make_shared<ProtoSerializer>(this);
}

ZeroCopyBuffer::Ptr ZeroCopyBuffer::FromProto(
    const google::protobuf::Message& proto) {
  auto buf = std::make_shared<ZeroCopyBuffer>();
  // A failed serialization ends the process, so callers get a complete buffer. The temporary
  // serializer lives until this expression ends.
  CHECK(proto.SerializeToZeroCopyStream(buf->MakeProtoSerializer().get()))
      << "Proto:\n" << proto.DebugString();
  return buf;
}

// A len of -1 means everything from offset to the end. A larger len than the buffer holds is
// tolerated, because Next and Skip also stop at the buffer's end.
ZeroCopyBuffer::ProtoParser::ProtoParser(const ZeroCopyBuffer* zcbuf,
                                         int64_t offset, int64_t len)
    : zcbuf_(zcbuf),
      accessor_(zcbuf->MakeAccessor()),
      remaining_(len == -1 ? zcbuf->size() - offset : len),
      start_offset_(offset) {
  accessor_->Seek(offset);
}

bool ZeroCopyBuffer::ProtoParser::Next(const void** data, int* size) {
  if (accessor_->AtEnd() || remaining_ <= 0) return false;
  const auto& region = accessor_->Peek();
  // Three limits apply: the contiguous region, the bytes left to this parser and what an int can
  // hold. The region is a reference, so its pointer is read before Seek moves the accessor.
  const int64_t n = std::min<int64_t>({region.second, remaining_, INT_MAX});
  *data = region.first;
  *size = static_cast<int>(n);
  remaining_ -= n;
  accessor_->Seek(accessor_->Tell() + n);
  return true;
}

void ZeroCopyBuffer::ProtoParser::BackUp(int count) {
  // Undoes the end of the last Next: the position and the remaining count must move together, or
  // the parser would stop at the wrong byte.
  accessor_->Seek(accessor_->Tell() - count);
  remaining_ += count;
}

bool ZeroCopyBuffer::ProtoParser::Skip(int count) {
  const int64_t left = zcbuf_->size() - accessor_->Tell();
  // Clamps to the parser's range and the buffer's end. With 10 bytes left, Skip(25) moves by 10
  // and returns false.
  const int64_t n = std::min<int64_t>({static_cast<int64_t>(count), remaining_, left});
  accessor_->Seek(accessor_->Tell() + n);
  remaining_ -= n;
  // Like protobuf's own streams: false only when the end came first.
  return n == count;
}

std::shared_ptr<ZeroCopyBuffer::ProtoParser> ZeroCopyBuffer::MakeProtoParser(
    int64_t offset, int64_t len) const {
  return std::make_shared<ProtoParser>(this, offset, len);
}

// --------------------------------------------------------------------- XDR

class ZeroCopyBufferInternal {
 public:
  // start_size is the buffer's size when the handle was made, so stream positions start at 0 even
  // if the buffer already held data.
  struct SerializerXDRState {
    ZeroCopyBuffer* zcbuf;
    int64_t start_size;
  };
  struct ParserXDRState {
    const ZeroCopyBuffer* zcbuf;
    std::shared_ptr<ZeroCopyBuffer::Accessor> accessor;
  };

  // Valid just for handles made by MakeSerializerXDR, as x_private is cast without a check; PState
  // likewise needs one from MakeParserXDR.
  static SerializerXDRState* SState(XDR* xdrs) {
    return static_cast<SerializerXDRState*>(xdrs->x_private);
  }
  static ParserXDRState* PState(XDR* xdrs) {
    return static_cast<ParserXDRState*>(xdrs->x_private);
  }

  static void PutWord(XDR* xdrs, uint32_t v) {
    const uint32_t be = htonl(v);
    ZeroCopyBuffer* z = SState(xdrs)->zcbuf;
    z->Insert(z->size(), &be, 4);
  }

  // Encode side.
  static bool_t SPutLong(XDR* xdrs, const long* lp) {
    // XDR longs are 32 bits on the wire, so the upper half of a 64-bit long is dropped. PGetLong
    // extends the sign again, which brings -1 back as -1.
    PutWord(xdrs, static_cast<uint32_t>(*lp));
    return TRUE;
  }
  static bool_t SPutBytes(XDR* xdrs, const char* addr, u_int len) {
    ZeroCopyBuffer* z = SState(xdrs)->zcbuf;
    z->Insert(z->size(), addr, len);
    return TRUE;
  }
  static u_int SGetPos(XDR* xdrs) {
    return static_cast<u_int>(SState(xdrs)->zcbuf->size() -
                              SState(xdrs)->start_size);
  }
  // Moving back discards everything after pos, since writes go to the end. With start_size 100 and
  // size 120, pos 8 erases 12 bytes. Moving past the end fails.
  static bool_t SSetPos(XDR* xdrs, u_int pos) {
    ZeroCopyBuffer* z = SState(xdrs)->zcbuf;
    const int64_t target = SState(xdrs)->start_size + pos;
    if (target > z->size()) return FALSE;
    z->Erase(target, z->size() - target);
    return TRUE;
  }
  // Reserves len bytes for the caller to fill directly. This needs enough contiguous free space,
  // aligned for int32_t; otherwise null makes XDR routines fall back to the put calls.
  static int32_t* SInline(XDR* xdrs, u_int len) {
    ZeroCopyBuffer* z = SState(xdrs)->zcbuf;
    auto [ptr, n] = z->Stretch(false);
    if (n >= static_cast<int64_t>(len) &&
        reinterpret_cast<uintptr_t>(ptr) % 4 == 0) {
      z->Erase(z->size() - (n - len), n - len);
      return reinterpret_cast<int32_t*>(ptr);
    }
    // Stretch has already added the free space to the size, so it must be returned here or stray
    // bytes would end up in the stream.
    if (n > 0) z->Erase(z->size() - n, n);
    return nullptr;
  }
  static void SDestroy(XDR* xdrs) {
    // The state is reached through xdrs, so it has to be freed first. The buffer itself is not
    // owned and stays.
    delete SState(xdrs);
    delete xdrs;
  }
  static bool_t SGetLong(XDR*, long*) {
    // A serializing handle cannot read; LOG(FATAL) ends the process, and the return just satisfies
    // the signature.
    LOG(FATAL) << "Unexpected function call during serialization";
    return FALSE;
  }
  static bool_t SGetBytes(XDR*, char*, u_int) {
    LOG(FATAL) << "Unexpected function call during serialization";
    return FALSE;
  }

  // Decode side.
  static bool_t PGetLong(XDR* xdrs, long* lp) {
    ZeroCopyBuffer::Accessor* ac = PState(xdrs)->accessor.get();
    if (ac->Size() - ac->Tell() < 4) return FALSE;
    std::string scratch;
    uint32_t be;
    // The word may span two regions, for which scratch offers room, and may be unaligned, which
    // memcpy handles.
    memcpy(&be, ac->FetchData(4, &scratch), 4);
    ac->Seek(ac->Tell() + 4);
    *lp = static_cast<long>(static_cast<int32_t>(ntohl(be)));
    return TRUE;
  }
  static bool_t PGetBytes(XDR* xdrs, char* addr, u_int len) {
    ZeroCopyBuffer::Accessor* ac = PState(xdrs)->accessor.get();
    if (ac->Size() - ac->Tell() < static_cast<int64_t>(len)) return FALSE;
    ac->CopyToBuffer(addr, len);
    return TRUE;
  }
  static u_int PGetPos(XDR* xdrs) {
    return static_cast<u_int>(PState(xdrs)->accessor->Tell());
  }
  static bool_t PSetPos(XDR* xdrs, u_int pos) {
    ZeroCopyBuffer::Accessor* ac = PState(xdrs)->accessor.get();
    if (static_cast<int64_t>(pos) > ac->Size()) return FALSE;
    ac->Seek(pos);
    return TRUE;
  }
  // Succeeds when len bytes lie in one region at an aligned address; on null the position is
  // unchanged and the caller reads word by word.
  static int32_t* PInline(XDR* xdrs, u_int len) {
    ZeroCopyBuffer::Accessor* ac = PState(xdrs)->accessor.get();
    const auto& region = ac->Peek();
    if (ac->Size() - ac->Tell() < static_cast<int64_t>(len) ||
        region.second < static_cast<int64_t>(len) ||
        reinterpret_cast<uintptr_t>(region.first) % 4 != 0) {
      return nullptr;
    }
    // The XDR interface wants a non-const pointer, but this is the buffer's own memory: callers
    // must only read it, and the words are still big-endian.
    int32_t* p = reinterpret_cast<int32_t*>(const_cast<char*>(region.first));
    ac->Seek(ac->Tell() + len);
    return p;
  }
  static void PDestroy(XDR* xdrs) {
    delete PState(xdrs);
    delete xdrs;
  }
  static bool_t PPutLong(XDR*, const long*) {
    LOG(FATAL) << "Unexpected function call during parsing";
    return FALSE;
  }
  static bool_t PPutBytes(XDR*, const char*, u_int) {
    LOG(FATAL) << "Unexpected function call during parsing";
    return FALSE;
  }
  static bool_t Control(XDR*, int, void*) { return FALSE; }

  static const XDR::xdr_ops kSerializerOps;
  static const XDR::xdr_ops kParserOps;

  // Encodes or decodes a buffer as XDR variable-length opaque data: a length word, the bytes, then
  // padding to a multiple of 4. A 5-byte buffer takes 4 + 5 + 3 = 12 bytes.
  static bool_t XDRBuffer(XDR* xdrs, ZeroCopyBuffer* zcbuf) {
    switch (xdrs->x_op) {
      case XDR_ENCODE: {
        u_int length = static_cast<u_int>(zcbuf->size());
        if (!xdr_u_int(xdrs, &length)) return FALSE;
        ZeroCopyBuffer* target = SState(xdrs)->zcbuf;
        target->Append(*zcbuf);
        // Without this test a length of 8 would get 4 needless bytes, as 4 - 0 is 4.
        if (length % 4 != 0) {
          target->Append(ZeroCopyBuffer(4 - length % 4));
        }
        return TRUE;
      }
      case XDR_DECODE: {
        u_int length = 0;
        if (!xdr_u_int(xdrs, &length)) return FALSE;
        ZeroCopyBuffer::Accessor* ac = PState(xdrs)->accessor.get();
        const int64_t left = ac->Size() - ac->Tell();
        // The outer remainder turns 4 into 0 for lengths that are already aligned.
        const int64_t pad = (4 - length % 4) % 4;
        if (static_cast<int64_t>(length) > left) return FALSE;
        // The sum is formed in 64 bits, so a length near the 32-bit maximum cannot wrap around and
        // pass.
        if (static_cast<int64_t>(length) + pad > left) return FALSE;
        ZeroCopyBuffer clone = ac->FetchZeroCopyBuffer(length);
        ac->Seek(ac->Tell() + length + pad);
        // The target is cleared after the length has been checked and the data fetched, so a
        // refused length leaves its old contents in place.
        zcbuf->Clear();
        zcbuf->Append(std::move(clone));
        return TRUE;
      }
      default:
        // XDR_FREE ends up here: there is nothing to release, so it reports success.
        return TRUE;
    }
  }
};

// The entries are positional and must follow the order of xdr_ops in the XDR header; swapping two
// of the same type would compile silently.
const XDR::xdr_ops ZeroCopyBufferInternal::kSerializerOps = {
    SGetLong, SPutLong, SGetBytes, SPutBytes, SGetPos,
    SSetPos,  SInline,  SDestroy,  Control};

const XDR::xdr_ops ZeroCopyBufferInternal::kParserOps = {
    PGetLong, PPutLong, PGetBytes, PPutBytes, PGetPos,
    PSetPos,  PInline,  PDestroy,  Control};

namespace {

void XDRDestructor(XDR* xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) {
    // The destroy operation frees both the state and the handle, so xdrs must not be deleted again
    // here.
    xdrs->x_ops->x_destroy(xdrs);
  } else {
    delete xdrs;
  }
}

}  // namespace

std::shared_ptr<XDR> ZeroCopyBuffer::MakeSerializerXDR() {
  XDR* xdrs = new XDR();
  memset(xdrs, 0, sizeof(*xdrs));
  xdrs->x_op = XDR_ENCODE;
  xdrs->x_ops = &ZeroCopyBufferInternal::kSerializerOps;
  // The handle keeps the address of this buffer, which must therefore outlive it. Existing
  // contents stay, and encoding appends after them.
  xdrs->x_private = new ZeroCopyBufferInternal::SerializerXDRState{this, size_};
  return std::shared_ptr<XDR>(xdrs, XDRDestructor);
}

std::shared_ptr<XDR> ZeroCopyBuffer::MakeParserXDR() const {
  XDR* xdrs = new XDR();
  memset(xdrs, 0, sizeof(*xdrs));
  xdrs->x_op = XDR_DECODE;
  xdrs->x_ops = &ZeroCopyBufferInternal::kParserOps;
  xdrs->x_private =
      new ZeroCopyBufferInternal::ParserXDRState{this, MakeAccessor()};
  return std::shared_ptr<XDR>(xdrs, XDRDestructor);
}

int ZeroCopyBuffer::XDRZeroCopyBuffer(XDR* xdrs, ZeroCopyBuffer* zcbuf) {
  return ZeroCopyBufferInternal::XDRBuffer(xdrs, zcbuf);
}

// ------------------------------------------------------------- descriptors

namespace {

// Linux accepts at most 1024 iovecs in one call.
constexpr int64_t kMaxIOVecs = 1024;
// Limits the new memory one pass asks for to about 1 MiB, so a read with a huge or open-ended
// length grows the buffer as data arrives.
constexpr int64_t kMaxBytesPerPass = 1048576;

}  // namespace

// Returns success and the number of bytes written, which on failure tells how far it got. A
// negative file_offset uses the descriptor's own position.
std::pair<bool, int64_t> ZeroCopyBuffer::WriteToDescriptor(
    int fd, int64_t file_offset) const {
  if (size_ == 0) return {true, 0};
  std::vector<iovec> iov = GetIOVecArray(0, -1);
  size_t first = 0;
  int64_t written = 0;
  while (first < iov.size()) {
    const int count =
        static_cast<int>(std::min<int64_t>(iov.size() - first, kMaxIOVecs));
    ssize_t ret;
    if (file_offset >= 0) {
      ret = pwritev(fd, &iov[first], count, file_offset + written);
    } else {
      ret = writev(fd, &iov[first], count);
    }
    if (ret < 0) {
      if (errno == EINTR) continue;
      return {false, written};
    }
    // A result of 0 would leave the loop repeating the same call, so it is fatal.
    CHECK_GT(ret, 0);
    written += ret;
    if (written == size_) return {true, size_};
    size_t n = ret;
    // Skips the iovecs written in full, then trims the partly written one. For lengths 100, 50 and
    // 200 and a result of 120, the second is left with 30 bytes. The return above on completion
    // keeps first within the array.
    while (n > 0 && n >= iov[first].iov_len) {
      n -= iov[first].iov_len;
      ++first;
    }
    if (n > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + n;
      iov[first].iov_len -= n;
    }
  }
  return {true, written};
}

bool ZeroCopyBuffer::ReadFromDescriptor(int fd, int64_t len,
                                        int64_t file_offset) {
  if (len == 0) return true;
  const int32_t flag_page = FLAGS_zero_copy_buffer_page_size;
  int64_t page = IntMath::RoundUpToPow2(flag_page > 0 ? flag_page : 1);
  const int32_t scale = FLAGS_zero_copy_buffer_page_size_max_scale_factor;
  if (len > 0 && scale > 1 && page < len) {
    // Larger reads get larger pages. With a 4096-byte page, a len of 10000 and a scale limit of
    // 16, three pages are needed, so one page becomes 12288 bytes.
    page *= std::min<int64_t>((len + page - 1) / page, scale);
  }
  // A negative len means reading until the end of the file.
  int64_t wanted = len < 0 ? INT64_MAX : len;
  while (wanted > 0) {
    const int64_t size_before = size_;
    // The targets: up to 10 in a stack array, more in a heap array.
    iovec stack_iov[10];
    std::vector<iovec> heap_iov;
    int target_count = 0;
    auto add_target = [&](void* base, int64_t n) {
      if (target_count < 10) {
        stack_iov[target_count] = {base, static_cast<size_t>(n)};
      } else {
        // The eleventh target moves the first ten to the heap; from then on the stack array is out
        // of date and heap_iov is the one passed on.
        if (target_count == 10) heap_iov.assign(stack_iov, stack_iov + 10);
        heap_iov.push_back({base, static_cast<size_t>(n)});
      }
      ++target_count;
    };
    auto [free_ptr, free_len] = Stretch(false);
    int64_t covered = 0;
    if (free_len > 0) {
      const int64_t use = std::min(free_len, wanted);
      // Stretch claimed all free space; what exceeds the request is returned so that the read
      // cannot go past wanted.
      if (use < free_len) Erase(size_ - (free_len - use), free_len - use);
      add_target(free_ptr, use);
      covered = use;
    }
    if (covered < wanted) {
      const int64_t new_bytes = std::min(wanted - covered, kMaxBytesPerPass);
      int64_t pages = (new_bytes + page - 1) / page;
      // Keeps the total within the iovec limit, counting the free space already added as a target.
      pages = std::min<int64_t>(pages, kMaxIOVecs - target_count);
      if (target_count + pages > 10) heap_iov.reserve(target_count + pages);
      for (int64_t i = 0; i < pages; ++i) {
        auto cbuf = ContiguousBuffer::Create(page);
        // The last page may be targeted just in part, although Append adds it at full size; the
        // erase after the read removes the difference.
        const int64_t target_len = std::min(page, wanted - covered);
        add_target(cbuf->data(), target_len);
        covered += target_len;
        Append(std::move(cbuf));
      }
    }
    iovec* iov = target_count > 10 ? heap_iov.data() : stack_iov;
    ssize_t n;
    do {
      if (file_offset >= 0) {
        n = preadv(fd, iov, target_count, file_offset);
      } else {
        n = readv(fd, iov, target_count);
      }
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      // Erase may run calls that change errno, so the cause of the failure is saved for the
      // caller. Data from earlier passes stays in the buffer.
      const int saved_errno = errno;
      Erase(size_before, size_ - size_before);
      errno = saved_errno;
      return false;
    }
    // Give back what the read did not fill.
    Erase(size_before + n, size_ - (size_before + n));
    // A short read is taken as the end of the data and still counts as success, so callers who
    // need all len bytes must check the size.
    if (n < covered) return true;
    wanted -= n;
    CHECK_GE(wanted, 0);
    // preadv does not move the descriptor's position, so the offset has to be advanced for the
    // next pass.
    if (file_offset >= 0) file_offset += n;
  }
  return true;
}

}  // namespace tarvex
