// SHA-256: the test vectors of the Secure Hash Standard, and messages whose
// lengths fall on either side of the padding's block boundary (digests from
// coreutils' sha256sum).
#include "data/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hf {
namespace {

// Five messages from the Secure Hash Standard, from the empty string up to a million 'a' bytes,
// each paired with its digest in lowercase hex.
TEST(Sha256, StandardVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On a failure the message length is printed rather than the message, because the last message
  // is a million characters long.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size();
}

// Padding adds one 0x80 byte and an 8-byte length. So 55 bytes is the longest message that fits
// one 64-byte block, and 56 needs two. 63, 64 and 65 bracket a full block, and 119 (55 + 64) is
// the longest that fits two blocks.
TEST(Sha256, LengthsAroundTheBlockBoundary) {
  const struct {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {65, "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
      {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
  };
  // Each message is length copies of 'x', so only the length separates the cases.
  for (const auto& c : cases)
    EXPECT_EQ(sha256_hex(std::string(c.length, 'x')), c.digest) << c.length;
}

}  // namespace
}  // namespace hf
