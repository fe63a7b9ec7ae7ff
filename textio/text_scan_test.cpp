#include "textio/text_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The scan as the reader once made it, a byte at a time.
std::size_t reference_prefix(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x00 || byte == 0x0A || byte == 0x0D || byte == 0x1A) break;
    ++i;
  }
  return i;
}

// Each stopping byte, and the bytes a word-wide test could take for one, at
// every place of runs up to three words long, on text of every kind.
TEST(OrdinaryPrefix, EveryByteAtEveryPlaceAsAByteAtATime) {
  const unsigned char placed[] = {0x00, 0x0A, 0x0D, 0x1A, 0x01, 0x09, 0x0B, 0x0C, 0x0E, 0x19,
                                  0x1B, 0x20, 0x7F, 0x80, 0x8A, 0x8D, 0x9A, 0x9B, 0xFF};
  const char backgrounds[] = {'x', '\x1B', '\xFF', '\x80', '\x9A', '\x1C', '\t'};
  for (char background : backgrounds) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        for (unsigned char byte : placed) {
          std::string bytes(size, background);
          bytes[at] = static_cast<char>(byte);
          SCOPED_TRACE("size " + std::to_string(size) + ", byte " + std::to_string(byte) + " at " + std::to_string(at) +
                       " on " + std::to_string(static_cast<unsigned char>(background)));
          ASSERT_EQ(ordinary_prefix(bytes.data(), bytes.size()), reference_prefix(bytes));
        }
      }
      std::string plain(size, background);
      ASSERT_EQ(ordinary_prefix(plain.data(), plain.size()), reference_prefix(plain));
    }
  }
}

// Every byte value at random, with stopping bytes rare or common, and the
// scan started at every alignment.
TEST(OrdinaryPrefix, RandomBlocksAsAByteAtATime) {
  std::mt19937 random(1993);
  for (int round = 0; round < 20000; ++round) {
    std::size_t size = random() % 600;
    unsigned rarity = 1 + random() % 400;
    std::string bytes(size, ' ');
    for (char& byte : bytes) {
      byte = static_cast<char>(random() % rarity == 0 ? "\x00\x0A\x0D\x1A"[random() % 4] : random() % 256);
    }
    std::size_t from = size ? random() % size : 0;
    std::string tail = bytes.substr(from);
    ASSERT_EQ(ordinary_prefix(bytes.data() + from, size - from), reference_prefix(tail)) << "round " << round;
  }
}

// A run of NULs ends at the first other byte, whatever it is and wherever
// it stands against the words the scan takes.
TEST(NulPrefix, EndsAtTheFirstOtherByteAtEveryPlace) {
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (char other : {'\x01', '\x0A', '\x1A', 'x', '\x80', '\xFF'}) {
        std::string bytes(size, '\0');
        if (at < size) bytes[at] = other;
        for (std::size_t from = 0; from <= at; ++from) {
          ASSERT_EQ(nul_prefix(bytes.data() + from, size - from), at - from)
              << "size " << size << ", other byte at " << at << ", from " << from;
        }
      }
    }
  }
}

}  // namespace
