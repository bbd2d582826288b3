/*
 * Tests the encryptor from three sides: published vectors wrapped by hand in the encrypted format,
 * output decrypted with plain OpenSSL calls, and round trips through the class itself. Helpers
 * build inputs as borrowed memory regions and turn results into strings, with a null result shown
 * as "<null>". Further tests cover header bytes, altered and shortened data, empty input, mode
 * choice by marker file, use from many threads, and calls that end the process.
 */
#include "open_util/base/aes_encryptor_interface.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "open_util/base/aes_encryptor_openssl.h"

namespace tarvex {
namespace {

// Reads two digits per byte. A single digit left at the end is dropped, and std::stoi throws when
// a pair does not start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Fixed by the seed, so a failing case can be repeated. For one seed, a shorter string is a prefix
// of a longer one.
std::string Pseudorandom(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The region borrows the string's bytes, so the string must outlive its use. A temporary passed
// within one call expression lives long enough. The const_cast is needed because iov_base is not
// const.
std::vector<struct iovec> One(const std::string& s) {
  return {{const_cast<char*>(s.data()), s.size()}};
}

// The string cut into regions at the given sizes (the rest in a last region).
std::vector<struct iovec> Split(const std::string& s, const std::vector<size_t>& sizes) {
  // A size past the end is clipped, so short strings yield empty regions: one byte cut at {0, 3,
  // 16, 0, 700} gives sizes 0, 1, 0, 0, 0 and a last region of 0. The encryptors must cope with
  // those.
  std::vector<struct iovec> iovs;
  size_t pos = 0;
  for (size_t n : sizes) {
    n = std::min(n, s.size() - pos);
    iovs.push_back({const_cast<char*>(s.data() + pos), n});
    pos += n;
  }
  iovs.push_back({const_cast<char*>(s.data() + pos), s.size() - pos});
  return iovs;
}

// Makes a refused decryption comparable with expected text; a null result fails the comparison and
// does not crash the test.
std::string Str(const std::shared_ptr<ZeroCopyBuffer>& buf) {
  return buf ? buf->ToString() : std::string("<null>");
}

// An encrypted buffer assembled by hand from a header and ciphertext.
std::string Assemble(const EncryptHeader& header, const std::string& ciphertext) {
  // CBC data is a length byte, the header and the ciphertext. GCM data has a zero byte in front of
  // the length, which tells the two apart because a CBC header is not empty. One length byte
  // limits the header to 255 bytes.
  const std::string h = header.SerializeAsString();
  std::string out;
  if (header.version() == kGCM) out += '\0';
  out += static_cast<char>(h.size());
  return out + h + ciphertext;
}

// The last CBC block for a plaintext of whole blocks: E(K, C_last ^ 16 x 0x10).
std::string PaddingBlock(const std::string& key, const std::string& last_cipher_block) {
  // PKCS#7 padding adds a full block of sixteen 0x10 bytes when the plaintext already ends on a
  // block edge. CBC encrypts a block after XOR with the previous ciphertext block, so a single ECB
  // call on that XOR gives the block the published vectors lack.
  std::string in(16, '\0');
  for (int i = 0; i < 16; ++i) in[i] = static_cast<char>(last_cipher_block[i] ^ 0x10);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // With padding off, 16 bytes in give exactly 16 bytes out from the update call, so no final call
  // is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  unsigned char out[32];
  int n = 0;
  EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(in.data()), 16);
  EVP_CIPHER_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(out), 16);
}

// SP 800-38A F.2.1 and F.2.5.
TEST(AESEncryptorTest, NistCbcVectorsDecrypt) {
  const std::string plain = Unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    std::string key;
    std::string cipher;
  };
  const std::vector<Case> cases = {
      {Unhex("2b7e151628aed2a6abf7158809cf4f3c"),
       Unhex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
             "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")},
      {Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
       Unhex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")},
  };
  for (const Case& c : cases) {
    EncryptHeader header;
    header.set_iv(Unhex("000102030405060708090a0b0c0d0e0f"));
    header.set_version(kCBC);
    // The ciphertext is four blocks, 64 bytes; substr(48) is the last of them, which the padding
    // block chains from.
    const std::string data = Assemble(header, c.cipher + PaddingBlock(c.key, c.cipher.substr(48)));
    AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(c.key);
    const auto [mode, buf] = aes->DecryptAndReturnMode(One(data));
    EXPECT_EQ(mode, kCBC);
    EXPECT_EQ(Str(buf), plain) << c.key.size();
  }
}

// Published GCM test cases 2, 3, 4 (with additional data) and 15.
TEST(AESEncryptorTest, NistGcmVectorsDecrypt) {
  const std::string p3 = Unhex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
  struct Case {
    const char* name;
    std::string key, iv, plain, aad, cipher, tag;
  };
  const std::vector<Case> cases = {
      {"tc2", std::string(16, '\0'), std::string(12, '\0'), std::string(16, '\0'), "",
       Unhex("0388dace60b6a392f328c2b971b2fe78"), Unhex("ab6e47d42cec13bdf53a67b21257bddf")},
      {"tc3", Unhex("feffe9928665731c6d6a8f9467308308"), Unhex("cafebabefacedbaddecaf888"), p3, "",
       Unhex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
             "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985"),
       Unhex("4d5c2af327cd64a62cf35abd2ba6fab4")},
      {"tc4", Unhex("feffe9928665731c6d6a8f9467308308"), Unhex("cafebabefacedbaddecaf888"),
       p3.substr(0, 60), Unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       Unhex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
             "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"),
       Unhex("5bc94fbc3221a5db94fae95ae7121a47")},
      {"tc15", Unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"),
       Unhex("cafebabefacedbaddecaf888"), p3, "",
       Unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"),
       Unhex("b094dac5d93471bdec1a502270e3cc6c")},
  };
  // Each vector's IV and tag go into a header and its ciphertext follows, so the decryptor is
  // checked against values it did not produce. No length is stored in these headers.
  for (const Case& c : cases) {
    EncryptHeader header;
    header.set_iv(c.iv);
    header.set_version(kGCM);
    header.set_tag(c.tag);
    const std::string data = Assemble(header, c.cipher);
    AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(c.key);
    if (c.aad.empty()) {
      const auto [mode, buf] = aes->DecryptAndReturnMode(One(data));
      EXPECT_EQ(mode, kGCM) << c.name;
      EXPECT_EQ(Str(buf), c.plain) << c.name;
    } else {
      // Additional data is part of what the tag covers: the right string decrypts, while leaving
      // it out or adding one character must give null.
      EXPECT_EQ(Str(aes->DecryptGCMWithAAD(One(data), &c.aad)), c.plain) << c.name;
      EXPECT_EQ(aes->Decrypt(One(data)), nullptr) << c.name;
      const std::string other = c.aad + "x";
      EXPECT_EQ(aes->DecryptGCMWithAAD(One(data), &other), nullptr) << c.name;
    }
  }
}

// Our output decrypted with plain library calls from the header's IV and tag.
std::string RawDecrypt(const std::string& key, const std::string& data) {
  // Finds the header by the same layout that Assemble writes: a first byte of 0 means GCM, with
  // the length in the second byte.
  const bool gcm = data[0] == 0;
  // Through unsigned char, so that a length above 127 does not turn negative and then into a huge
  // size_t.
  const size_t h = static_cast<unsigned char>(data[gcm ? 1 : 0]);
  EncryptHeader header;
  EXPECT_TRUE(header.ParseFromString(data.substr(gcm ? 2 : 1, h)));
  const std::string cipher = data.substr((gcm ? 2 : 1) + h);
  const EVP_CIPHER* c = gcm ? (key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm())
                            : (key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(header.iv().data()));
  // Sixteen spare bytes, since OpenSSL may need up to a block beyond the input while decrypting.
  std::string out(cipher.size() + 16, '\0');
  int n = 0, tail = 0;
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
  // The expected tag has to be set before the final call, which is where GCM compares it.
  if (gcm) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(header.tag().data()));
  // Fails on a wrong tag in GCM and on malformed padding in CBC.
  const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  return ok ? out.substr(0, n + tail) : "<refused>";
}

TEST(AESEncryptorTest, RoundTripsAndFormatInBothModes) {
  for (size_t key_size : {16, 32}) {
    const std::string key = AESEncryptorInterface::GenerateCryptoRandomKey(key_size);
    EXPECT_EQ(key.size(), key_size);
    AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(key);
    for (size_t n : {1, 15, 16, 17, 31, 32, 1000, 100000}) {
      const std::string plain = Pseudorandom(n, n);
      // The regions cross AES block edges and include empty ones, so a partial block must be
      // carried from one region to the next.
      const std::vector<struct iovec> pieces = Split(plain, {0, 3, 16, 0, 700});
      const std::string cbc = Str(aes->EncryptCBC(pieces));
      const std::string gcm = Str(aes->EncryptGCM(pieces));
      // CBC: 1 length byte, a 25-byte header and 16 * (n / 16 + 1) bytes of padded ciphertext. For
      // n = 17 that is 26 + 32 = 58. GCM adds no padding: 2 + 39 + n, where 39 is the 0x27 checked
      // below.
      EXPECT_EQ(cbc.size(), 16 * (n / 16) + 42) << n;
      EXPECT_EQ(gcm.size(), n + 41) << n;
      EXPECT_EQ(cbc[0], 25);
      EXPECT_EQ(gcm.substr(0, 2), std::string("\0\x27", 2));
      EXPECT_EQ(RawDecrypt(key, cbc), plain) << n;
      EXPECT_EQ(RawDecrypt(key, gcm), plain) << n;
      for (const std::string* data : {&cbc, &gcm}) {
        // Puts the first byte in a region of its own and spreads the header over several, so the
        // parser cannot rely on finding it in one piece.
        const auto [mode, buf] = aes->DecryptAndReturnMode(Split(*data, {1, 0, 30, 5}));
        EXPECT_EQ(mode, data == &cbc ? kCBC : kGCM);
        EXPECT_EQ(Str(buf), plain) << n;
      }
      EXPECT_EQ(Str(aes->Decrypt(One(cbc), kCBC)), plain);
      // Data that decrypts well is still refused when the caller asks for the other mode.
      EXPECT_EQ(aes->Decrypt(One(cbc), kGCM), nullptr);
      EXPECT_EQ(Str(aes->Decrypt(One(gcm), kGCM)), plain);
      EXPECT_EQ(aes->Decrypt(One(gcm), kCBC), nullptr);
    }
  }
}

// Every result is one block holding exactly its bytes, so later appends to
// it never write into memory of another result.
TEST(AESEncryptorTest, ResultsAreOneBlockOfExactlyTheirBytes) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  for (size_t n : {1, 64, 4096, 20000}) {
    const std::string plain = Pseudorandom(n, 7);
    for (bool gcm : {false, true}) {
      std::shared_ptr<ZeroCopyBuffer> encrypted =
          gcm ? aes->EncryptGCM(Split(plain, {10, 20})) : aes->EncryptCBC(One(plain));
      std::shared_ptr<ZeroCopyBuffer> decrypted = aes->Decrypt(encrypted->GetIOVecArray());
      ASSERT_TRUE(decrypted) << n;
      EXPECT_EQ(Str(decrypted), plain);
      for (const auto& buf : {encrypted, decrypted}) {
        ASSERT_EQ(buf->num_buckets(), 1) << n << (gcm ? " GCM" : " CBC");
        // Equal sizes mean the block has no spare room behind the result that an append could
        // write into.
        EXPECT_EQ(buf->bucket_list().front().cbuf->size(), buf->size()) << n;
      }
    }
  }
}

// The header bytes are exactly the message's own serialisation, with and
// without the stored length.
TEST(AESEncryptorTest, HeaderBytesAreTheSerialisedMessage) {
  for (bool store_length : {true, false}) {
    // Restores the flags at the end of each pass, so the setting does not reach other tests.
    gflags::FlagSaver saver;
    FLAGS_encryptor_store_metadata_for_validation = store_length;
    for (size_t key_size : {16, 32}) {
      AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(key_size, 'h'));
      for (size_t n : {1, 64, 5000}) {
        const std::string plain = Pseudorandom(n, 7);
        for (const std::string& data : {Str(aes->EncryptCBC(One(plain))), Str(aes->EncryptGCM(One(plain)))}) {
          const bool gcm = data[0] == 0;
          const size_t start = gcm ? 2 : 1;
          const std::string bytes = data.substr(start, static_cast<unsigned char>(data[start - 1]));
          EncryptHeader header;
          ASSERT_TRUE(header.ParseFromString(bytes));
          // Parsing alone would accept fields in another order or encoding; serialising again and
          // comparing shows that the bytes match what protobuf itself writes.
          EXPECT_EQ(header.SerializeAsString(), bytes) << n << (gcm ? " gcm" : " cbc");
          EXPECT_EQ(header.version(), gcm ? 1 : 0);
          EXPECT_EQ(header.iv().size(), gcm ? 12u : 16u);
          EXPECT_EQ(header.has_morphed_data_length(), store_length);
          // The stored length counts the whole encrypted buffer, including the leading bytes and
          // the header, not just the ciphertext.
          if (store_length) { EXPECT_EQ(header.morphed_data_length(), data.size()); }
          EXPECT_EQ(header.tag().size(), gcm ? 16u : 0u);
        }
      }
    }
  }
}

// More encryptors than one thread keeps contexts for, used in turn: each
// message still goes under its own key.
TEST(AESEncryptorTest, ManyEncryptorsOnOneThreadKeepTheirKeys) {
  std::vector<AESEncryptorInterface::Ptr> all;
  for (int i = 0; i < 7; ++i) {
    // Key lengths alternate between 16 and 32 bytes and each key repeats its own letter, so no two
    // encryptors share a key. Their sizes alternate too, which makes each turn switch cipher as
    // well as key.
    all.push_back(AESEncryptorInterface::CreatePtr(std::string(i % 2 ? 32 : 16, static_cast<char>('a' + i))));
  }
  const std::string plain = Pseudorandom(300, 9);
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string gcm = Str(all[i]->EncryptGCM(One(plain)));
      const std::string cbc = Str(all[i]->EncryptCBC(One(plain)));
      EXPECT_EQ(RawDecrypt(std::string(i % 2 ? 32 : 16, static_cast<char>('a' + i)), gcm), plain);
      EXPECT_EQ(Str(all[i]->Decrypt(One(cbc))), plain);
      // Up to i = 4 the encryptor two places on has a key of the same length but another letter,
      // so only the key bytes can make it fail. It also uses a different encryptor between two
      // uses of all[i], whose next decryption must still succeed.
      EXPECT_EQ(all[(i + 2) % all.size()]->Decrypt(One(gcm)), nullptr);
      EXPECT_EQ(Str(all[i]->Decrypt(One(gcm))), plain);
    }
  }
}

TEST(AESEncryptorTest, AnEncryptorInReusedStorageHasOnlyItsOwnKey) {
  // Kept contexts must belong to the object, not to its address.
  alignas(AESEncryptorOpenSSLGCM) unsigned char storage[sizeof(AESEncryptorOpenSSLGCM)];
  const std::string plain = Pseudorandom(64, 4);
  for (char k : {'p', 'q', 'r'}) {
    const std::string key(16, k);
    // Each pass builds a new encryptor at the same address after the previous one was destroyed. A
    // context cache that identified its owner by pointer would find the old key here.
    auto* gcm = new (storage) AESEncryptorOpenSSLGCM(key);
    const std::string enc = Str(gcm->Encrypt(One(plain)));
    // Decrypting outside the class matters: a round trip alone would also pass if both directions
    // used the same stale key.
    EXPECT_EQ(RawDecrypt(key, enc), plain);
    EXPECT_EQ(Str(gcm->Decrypt(One(enc)).second), plain);
    gcm->~AESEncryptorOpenSSLGCM();
  }
}

TEST(AESEncryptorTest, SizesFollowTheSelector) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  struct Fixed : EncryptionModeSelectorInterface {
    explicit Fixed(AESEncryptorMode m) : m(m) {}
    AESEncryptorMode GetEncryptionMode() const override { return m; }
    AESEncryptorMode m;
  };
  const Fixed cbc(kCBC), gcm(kGCM);
  // Empty input encrypts to nothing, without a header. Otherwise CBC takes 26 bytes plus padded
  // blocks: 15 gives 26 + 16 = 42 and 16 gives 26 + 32 = 58. GCM takes 41 plus the length: 15
  // gives 56.
  EXPECT_EQ(aes->GetEncryptedBufferSize(0, cbc), 0);
  EXPECT_EQ(aes->GetEncryptedBufferSize(15, cbc), 42);
  EXPECT_EQ(aes->GetEncryptedBufferSize(16, cbc), 58);
  EXPECT_EQ(aes->GetEncryptedBufferSize(15, gcm), 56);
  const std::string plain(16, 'p');
  // The sizes of real output agree with the predictions: 58 for CBC, and 16 + 41 = 57 for GCM.
  EXPECT_EQ(aes->Encrypt(One(plain), cbc)->size(), 58);
  EXPECT_EQ(aes->Encrypt(One(plain), gcm)->size(), 57);
}

TEST(AESEncryptorTest, MetadataFlagChangesHeaderNotReadability) {
  const std::string key(32, 'k');
  const std::string plain = Pseudorandom(100, 1);
  std::string cbc_short, gcm_short;
  {
    gflags::FlagSaver saver;
    FLAGS_encryptor_store_metadata_for_validation = false;
    AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(key);
    cbc_short = Str(aes->EncryptCBC(One(plain)));
    gcm_short = Str(aes->EncryptGCM(One(plain)));
  }
  // Leaving out the stored length shortens either header by 5 bytes: 25 to 20 for CBC, and 39 to
  // 34 (0x22) for GCM.
  EXPECT_EQ(cbc_short[0], 20);
  EXPECT_EQ(gcm_short.substr(0, 2), std::string("\0\x22", 2));
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(key);
  EXPECT_EQ(Str(aes->Decrypt(One(cbc_short))), plain);
  EXPECT_EQ(Str(aes->Decrypt(One(gcm_short))), plain);
  // The flag is back at its earlier value here, so this buffer is written with that setting and
  // then read with the flag off.
  const std::string cbc_long = Str(aes->EncryptCBC(One(plain)));
  gflags::FlagSaver saver;
  FLAGS_encryptor_store_metadata_for_validation = false;
  EXPECT_EQ(Str(aes->Decrypt(One(cbc_long))), plain);
  // Without a stored length an appended byte still breaks the tag.
  EXPECT_EQ(aes->Decrypt(One(gcm_short + "x")), nullptr);
}

TEST(AESEncryptorTest, TamperingAndCuttingFail) {
  const std::string key(16, 'k');
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(key);
  const std::string plain = Pseudorandom(200, 2);
  const std::string gcm = Str(aes->EncryptGCM(One(plain)));
  const std::string cbc = Str(aes->EncryptCBC(One(plain)));
  // Every bit of the GCM ciphertext and tag is authenticated.
  const size_t tag_at = gcm.find(std::string("\x32\x10", 2)) + 2;
  // For 200 bytes of plaintext the buffer is 241 bytes: size - 200 is the first ciphertext byte
  // and size / 2 + 20 = 140 lies inside the ciphertext. tag_at follows the bytes 0x32 0x10, field
  // 6 with length 16, so it and tag_at + 15 are the ends of the tag. Offset 4 falls in the header.
  for (size_t at : {gcm.size() - 1, gcm.size() - 200, gcm.size() / 2 + 20, tag_at, tag_at + 15, size_t{4}}) {
    for (int bit : {0, 7}) {
      std::string bad = gcm;
      bad[at] ^= static_cast<char>(1 << bit);
      EXPECT_EQ(aes->Decrypt(One(bad)), nullptr) << at << " bit " << bit;
      EXPECT_EQ(aes->DecryptAndReturnMode(One(bad)).first, AESEncryptorOpenSSLInterface::kFailedMode);
    }
  }
  for (const std::string* data : {&gcm, &cbc}) {
    // Cutting 16 bytes from the CBC data leaves whole blocks, so the block-size rule can't notice
    // it; the padding or the stored length has to.
    for (size_t cut : {1, 16, 17, 100}) {
      EXPECT_EQ(aes->Decrypt(One(data->substr(0, data->size() - cut))), nullptr) << cut;
    }
    EXPECT_EQ(aes->Decrypt(One(*data + "x")), nullptr);
  }
  AESEncryptorInterface::Ptr other = AESEncryptorInterface::CreatePtr(std::string(16, 'q'));
  // Wrong keys are tried on GCM data, where the tag decides. The first has the right length and
  // other bytes, the second the same letter and another length.
  EXPECT_EQ(other->Decrypt(One(gcm)), nullptr);
  AESEncryptorInterface::Ptr longer = AESEncryptorInterface::CreatePtr(std::string(32, 'k'));
  EXPECT_EQ(longer->Decrypt(One(gcm)), nullptr);
}

TEST(AESEncryptorTest, HeaderVersionRules) {
  const std::string key(16, 'k');
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(key);
  const std::string plain = Pseudorandom(50, 3);
  const std::string cbc = Str(aes->EncryptCBC(One(plain)));
  EncryptHeader header;
  ASSERT_TRUE(header.ParseFromString(cbc.substr(1, cbc[0])));
  const std::string cipher = cbc.substr(1 + cbc[0]);
  // The headers below differ in size from the original, so a stored length would no longer fit and
  // could cause a refusal that has nothing to do with the version.
  header.clear_morphed_data_length();
  struct Case {
    int version;
    bool with_key;
    bool decrypts;
  };
  // Versions 0 and -1 decrypt as CBC, with or without the key field for 0, while 2 and 7 must give
  // null.
  for (const Case& c : std::vector<Case>{{0, false, true},
                                         {0, true, true},    // a key field is ignored
                                         {-1, false, true},  // any value but 1 is CBC
                                         {2, false, false},
                                         {7, false, false}}) {
    EncryptHeader h = header;
    h.set_version(c.version);
    if (c.with_key) h.set_key("not a key");
    const std::string hb = h.SerializeAsString();
    // Built in the CBC layout, without a leading zero byte, for each version tried.
    const std::string data = std::string(1, static_cast<char>(hb.size())) + hb + cipher;
    EXPECT_EQ(Str(aes->Decrypt(One(data))), c.decrypts ? plain : "<null>") << c.version;
  }
  // CBC data with additional data asked for is not GCM data.
  const std::string aad = "aad";
  EXPECT_EQ(aes->DecryptGCMWithAAD(One(cbc), &aad), nullptr);
  // A GCM header with a short tag.
  EncryptHeader g;
  g.set_iv(std::string(12, 'i'));
  g.set_version(kGCM);
  g.set_tag(std::string(15, 't'));
  EXPECT_EQ(aes->Decrypt(One(Assemble(g, std::string(40, 'c')))), nullptr);
}

TEST(AESEncryptorTest, EmptyAndShortInputs) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  const std::vector<struct iovec> none;
  const std::vector<struct iovec> empties = {{nullptr, 0}, {nullptr, 0}};
  EXPECT_EQ(aes->EncryptCBC(none)->size(), 0);
  EXPECT_EQ(aes->EncryptGCM(empties)->size(), 0);
  // No regions at all count as the encryption of empty input: the result is an empty buffer, not
  // null, with mode kCBC. Callers must not take an empty result for a failure.
  const auto [mode, buf] = aes->DecryptAndReturnMode(none);
  EXPECT_EQ(mode, kCBC);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->size(), 0);
  EXPECT_NE(aes->DecryptGCMWithAAD(none, nullptr), nullptr);
  // Regions that are present but empty are treated differently from no regions: decryption refuses
  // them.
  EXPECT_EQ(aes->Decrypt(empties), nullptr);
  EXPECT_EQ(aes->Decrypt(One(std::string(31, '\x10'))), nullptr);
  EXPECT_EQ(aes->Decrypt(One(std::string(32, '\x10'))), nullptr);
  // The first zero announces GCM and the second gives a header length of 0, so there is neither an
  // IV nor a tag to work with.
  EXPECT_EQ(aes->Decrypt(One(std::string(64, '\0'))), nullptr);
}

// CBC data without a single ciphertext block never decrypts, whatever its
// IV: nothing of the IV alone may pass for plaintext.
TEST(AESEncryptorTest, CbcWithoutCiphertextIsRefusedForAnyIv) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  std::mt19937 gen(11);
  // An IV that ends in 0x01 looks like valid padding of one byte. Random IVs do so about once in
  // 256, so 3000 of them include roughly a dozen such cases; the fixed seed keeps the set the
  // same.
  for (int i = 0; i < 3000; ++i) {
    EncryptHeader h;
    std::string iv(16, '\0');
    for (char& c : iv) c = static_cast<char>(gen());
    h.set_iv(iv);
    h.set_version(kCBC);
    h.set_key("unused key");  // long enough for the shortest data accepted
    const std::string empty = Assemble(h, "");
    ASSERT_GE(empty.size(), 32u);
    // Adding this field lengthens the header by 5 bytes, so the stored value equals the final
    // size. The second buffer is therefore not refused for a wrong length, and the missing
    // ciphertext must be the cause.
    h.set_morphed_data_length(static_cast<uint32_t>(empty.size() + 5));
    for (const std::string& data : {empty, Assemble(h, "")}) {
      ASSERT_EQ(aes->DecryptAndReturnMode(One(data)).second, nullptr) << i;
    }
  }
}

TEST(AESEncryptorTest, MarkerFileChoosesModeAtCreation) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/aes_marker_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string marker = std::string(tmpl) + "/gcm";
  gflags::FlagSaver saver;
  FLAGS_gcm_encryption_marker_file_path = marker;
  // Built while the marker does not exist, so this object gets CBC.
  AESEncryptorInterface::Ptr cbc_aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  // The temporary stream creates an empty file and closes it at the end of the statement, so the
  // file is there when the next object is built.
  std::ofstream(marker) << "";
  AESEncryptorInterface::Ptr gcm_aes = AESEncryptorInterface::CreatePtr(std::string(16, 'k'));
  // Removed before either object encrypts: the modes checked below can only come from what each
  // object found when it was created.
  unlink(marker.c_str());
  rmdir(tmpl);
  const std::string plain = "marker file chooses";
  EXPECT_EQ(cbc_aes->DecryptAndReturnMode(cbc_aes->EncryptBasedOnMarkerFile(One(plain))->GetIOVecArray()).first, kCBC);
  EXPECT_EQ(gcm_aes->DecryptAndReturnMode(gcm_aes->EncryptBasedOnMarkerFile(One(plain))->GetIOVecArray()).first, kGCM);
}

TEST(AESEncryptorTest, OneObjectServesManyThreads) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(32, 'k'));
  // Each thread writes just its own element, so the counters need no lock. They are read after all
  // threads have been joined.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&aes, &failures, t] {
      for (int i = 0; i < 50; ++i) {
        // Lengths run from 100 to 100 + 37 * 49 = 1913 bytes, and each thread and round has its
        // own seed, so a mix-up between threads shows as a wrong plaintext.
        const std::string plain = Pseudorandom(100 + 37 * i, t * 1000 + i);
        const auto enc = (i % 2) ? aes->EncryptGCM(One(plain)) : aes->EncryptCBC(One(plain));
        if (Str(aes->Decrypt(enc->GetIOVecArray())) != plain) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// More threads than idle contexts, all in one mode and direction at once:
// no context is ever used by two messages at a time.
TEST(AESEncryptorTest, ContextsAreNeverShared) {
  AESEncryptorInterface::Ptr aes = AESEncryptorInterface::CreatePtr(std::string(16, 'q'));
  constexpr int kThreads = 12;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&aes, &failures, t] {
      const std::string plain = Pseudorandom(4096, t);
      for (int i = 0; i < 300; ++i) {
        // Even threads encrypt with CBC and odd ones with GCM, six of each, and all of them
        // decrypt through the same object.
        const auto enc = (t % 2) ? aes->EncryptGCM(Split(plain, {1000, 5})) : aes->EncryptCBC(One(plain));
        // The string from ToString() is a temporary that Split's regions point into; it lives
        // until the end of the full expression, after Decrypt has returned. Storing the regions in
        // a variable first would leave them dangling.
        if (Str(aes->Decrypt(Split(enc->ToString(), {7, 2000}))) != plain) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(AESEncryptorDeathTest, ProgrammingErrorsAreFatal) {
  // 24 bytes is a valid AES-192 key length, but this class takes only 16 and 32.
  EXPECT_DEATH(AESEncryptorInterface::CreatePtr(std::string(24, 'k')),
               "Invalid key size: 24. Key should be of length 16 or 32 bytes.");
  EXPECT_DEATH(AESEncryptorInterface::GenerateCryptoRandomKey(24),
               "Check failed: key_size == 16 \\|\\| key_size == 32");
  // AESEncryptorInterface passes additional data to the GCM encryptor only, so the CBC class is
  // called directly to reach its check.
  EXPECT_DEATH(
      {
        AESEncryptorOpenSSLCBC cbc(std::string(16, 'k'));
        const std::string aad = "a";
        cbc.Encrypt(One("plain"), &aad);
      },
      "AAD is not supported in CBC encryption versios.");
  // 16 is the IV size CBC uses; the GCM class insists on 12.
  EXPECT_DEATH(AESEncryptorOpenSSLGCM(std::string(16, 'k')).GenerateCryptoRandomIV(16),
               "Check failed: iv_size == 12");
}

}  // namespace
}  // namespace tarvex
