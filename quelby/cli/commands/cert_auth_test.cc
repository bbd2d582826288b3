// The CA list file encoding, the output directory and the file writes of
// the cert-auth entity.
#include "quelby/cli/commands/cert_auth.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"

namespace quelby::cli::commands::cert_files {
namespace {

// Walking the bytes as unsigned char keeps values from 0x80 up positive, so c >> 4 stays within
// the 16 digits; 0xB7 gives "B7". The space goes before a byte rather than after it, which leaves
// no trailing blank to spoil the comparisons.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Unsigned values below 128 take one byte; larger ones take a byte holding the negated count of
// the big-endian bytes that follow, so 1207, which is 04 B7, becomes FE 04 B7. Signed values are
// first shifted left by one, with negatives complemented and marked in the low bit: 65 becomes 130
// and -65 becomes 129.
TEST(CaListNumbers, BothEncodings) {
  struct Case {
    bool is_signed;
    int64_t n;
    std::string hex;
  } cases[] = {
      {false, 0, "00"},       {false, 127, "7F"},          {false, 128, "FF 80"},    {false, 255, "FF FF"},
      {false, 256, "FE 01 00"}, {false, 1207, "FE 04 B7"}, {false, 1 << 24, "FC 01 00 00 00"},
      {true, 0, "00"},        {true, 6, "0C"},             {true, 65, "FF 82"},      {true, -65, "FF 81"},
      {true, -1, "01"},       {true, 63, "7E"},            {true, -64, "7F"},        {true, 64, "FF 80"},
  };
  for (const Case& c : cases) {
    std::string out;
    if (c.is_signed)
      AppendSigned(&out, c.n);
    else
      AppendUnsigned(&out, static_cast<uint64_t>(c.n));
    EXPECT_EQ(Hex(out), c.hex) << (c.is_signed ? "signed " : "unsigned ") << c.n;
  }
  // The largest value needs eight bytes, so the count byte is F8. It stands outside the table
  // because Case holds n as int64_t.
  std::string max;
  AppendUnsigned(&max, ~uint64_t{0});
  EXPECT_EQ(Hex(max), "F8 FF FF FF FF FF FF FF FF");
}

constexpr char kTypeMessage[] = "0C FF 81 02 01 02 FF 82 00 01 0C 00 00";

TEST(CaListFile, EmptyListIsEighteenBytes) {
  const std::string file = EncodeCaList({});
  EXPECT_EQ(file.size(), 18u);
  EXPECT_EQ(Hex(file), std::string(kTypeMessage) + " 04 FF 82 00 00");
}

TEST(CaListFile, OneCaOf1200Bytes) {
  std::string ca(1200, 'x');
  ca.front() = '-';
  ca.back() = '\n';
  const std::string file = EncodeCaList({ca});
  // 1200 is 04 B0, so the text's length takes three bytes; with two for FF 82, one each for 00 and
  // 01 and the 1200 of text the body is 1207, and its own length takes three more.
  ASSERT_EQ(file.size(), 13u + 3 + 1207);
  EXPECT_EQ(Hex(file.substr(0, 13)), kTypeMessage);
  EXPECT_EQ(Hex(file.substr(13, 10)), "FE 04 B7 FF 82 00 01 FE 04 B0");
  EXPECT_EQ(file.substr(23), ca);
}

TEST(CaListFile, CertificatesInOrderEachWithItsLength) {
  const std::string file = EncodeCaList({"AB", "", std::string(130, 'c')});
  // body (140 bytes): FF 82, 00, 03, then 02 "AB", 00, FF 82 and 130 bytes.
  EXPECT_EQ(Hex(file.substr(13, 11)), "FF 8C FF 82 00 03 02 41 42 00 FF");
  // Index 24 is the second half of the length FF 82, which the 11-byte slice above cuts after FF.
  // Without the cast a signed char would compare as negative.
  EXPECT_EQ(static_cast<unsigned char>(file[24]), 0x82);
  EXPECT_EQ(file.size(), 13u + 2 + 140);
}

TEST(OperationDirectory, TrimmedJoinedAndCleaned) {
  struct Case {
    std::string dir, want;
  } cases[] = {
      {"/tmp/out", "/tmp/out/new-cert"},
      {"  /tmp/out/ \t", "/tmp/out/new-cert"},
      {"/tmp//out/./", "/tmp/out/new-cert"},
      {"/tmp/a/../out", "/tmp/out/new-cert"},
      {"out", "out/new-cert"},
      {"../out", "../out/new-cert"},
      {"..", "../new-cert"},
      {"a/../..", "../new-cert"},
      {"/..", "/new-cert"},
      {"", "new-cert"},
      {"   ", "new-cert"},
  };
  for (const Case& c : cases) EXPECT_EQ(OperationDir(c.dir, "new-cert"), c.want) << "[" << c.dir << "]";
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(WriteToFile, WholeFileTruncatedAndItsMode) {
  tarvex::testing::ScopedTempDir tmp;
  const std::string key = tmp.Path("privateKey.pem");
  {
    std::ofstream(key) << "an older and much longer content";
  }
  ::chmod(key.c_str(), 0644);
  // The file already exists with mode 0644, and the mode given to open applies to newly created
  // files alone, so this checks that the write also tightens an existing file.
  ASSERT_FALSE(writeToFile(key, "KEY\n", 0600));
  EXPECT_EQ(Read(key), "KEY\n");
  EXPECT_EQ(Mode(key), 0600u);

  const std::string cert = tmp.Path("certificate.crt");
  ASSERT_FALSE(writeToFile(cert, "first", 0644));
  ASSERT_FALSE(writeToFile(cert, "2nd", 0644));
  EXPECT_EQ(Read(cert), "2nd");
  EXPECT_EQ(Mode(cert), 0644u);
}

TEST(WriteToFile, FailureNamesThePath) {
  tarvex::testing::ScopedTempDir tmp;
  const std::string path = tmp.Path("missing/certificate.crt");
  util::errors::Error err = writeToFile(path, "x", 0644);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Error writing file " + path + " open " + path + ": no such file or directory");
}

TEST(CreateDir, MissingParentsMadeAnExistingPathLeftAlone) {
  tarvex::testing::ScopedTempDir tmp;
  const std::string dir = tmp.Path("a/b/sign");
  ASSERT_FALSE(createDirIfNotExists(dir));
  // Just the owner bits are compared, since the umask may take bits from group and others.
  EXPECT_EQ(Mode(dir) & 0700, 0700u);
  EXPECT_EQ(Mode(tmp.Path("a")) & 0700, 0700u);
  const std::string file = tmp.Path("plain");
  std::ofstream(file) << "x";
  EXPECT_FALSE(createDirIfNotExists(file));  // something stands there: nothing to do
  EXPECT_EQ(Read(file), "x");
  util::errors::Error err = createDirIfNotExists(file + "/sub");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Creating directory " + file + "/sub failed with error"), std::string::npos);
}

}  // namespace
}  // namespace quelby::cli::commands::cert_files
