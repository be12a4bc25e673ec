// Reading both pipes: the tuned reading gives exactly what one reader thread per
// pipe gives, for every mix of sizes, pacing and endings.
#include "platform/posix/read_pipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace golden {
namespace {

// Bytes that differ from their neighbours and from the other stream's, so that
// a lost, repeated or misplaced piece shows.
std::string pattern(std::size_t size, unsigned salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + (i >> 12) + salt * 77) & 0xFF);
  }
  return bytes;
}

struct Stream {
  std::size_t size;
  std::size_t largest_write;  // writes of 1 to this many bytes, chosen at random
};

// Writes `bytes` into `fd` in random pieces, then closes it.
void write_in_pieces(int fd, const std::string& bytes, std::size_t largest_write, unsigned seed) {
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % largest_write);
    const ssize_t written = ::write(fd, bytes.data() + at, piece);
    ASSERT_GT(written, 0);
    at += static_cast<std::size_t>(written);
  }
  ::close(fd);
}

using Reading = std::function<void(int, int, PipeBytes&, PipeBytes&)>;

// Two pipes written at once by two threads, read by `reading`.
void read_written(const Reading& reading, const Stream& out_stream, const Stream& err_stream, unsigned seed,
                  PipeBytes& out, PipeBytes& err) {
  int out_pipe[2];
  int err_pipe[2];
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const std::string out_bytes = pattern(out_stream.size, 1);
  const std::string err_bytes = pattern(err_stream.size, 2);
  std::thread out_writer(write_in_pieces, out_pipe[1], std::cref(out_bytes), out_stream.largest_write, seed);
  std::thread err_writer(write_in_pieces, err_pipe[1], std::cref(err_bytes), err_stream.largest_write, seed + 1);
  reading(out_pipe[0], err_pipe[0], out, err);
  out_writer.join();
  err_writer.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
}

TEST(ReadBothPipes, GivesWhatOneReaderPerPipeGivesAtEverySize) {
  constexpr std::size_t kBulk = kBulkPipeBytes;
  const struct {
    Stream out;
    Stream err;
  } cases[] = {
      {{0, 1}, {0, 1}},
      {{1, 1}, {0, 1}},
      {{0, 1}, {4096, 4096}},
      {{4097, 300}, {65536 + 1, 65536}},
      {{200000, 7}, {3, 1}},                              // many tiny writes on one side
      {{kBulk - 1, 65536}, {3 * kBulk, 65536}},           // one stays under the bulk size
      {{kBulk, 65536}, {kBulk, 65536}},                   // both exactly at it, then both end
      {{3 * kBulk + 17, 100000}, {2 * kBulk + 5, 9000}},  // read apart from some point on
      {{8 * kBulk, 65536}, {kBulk + 1, 65536}},           // one ends soon after the reading splits
      {{5 * kBulk, 1 << 20}, {10, 10}},                   // one large, one nearly empty
      {{48 * kBulk + 5, 1 << 20}, {10, 10}},              // growing moves the bytes window by window
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    for (const auto& [name, reading] : {std::pair<const char*, Reading>{"tuned", read_both_pipes},
                                        std::pair<const char*, Reading>{"plain", read_both_pipes_plainly}}) {
      PipeBytes out;
      PipeBytes err;
      read_written(reading, c.out, c.err, seed, out, err);
      const std::string label =
          std::string(name) + " reading " + std::to_string(c.out.size) + " + " + std::to_string(c.err.size) + " bytes";
      EXPECT_TRUE(out.whole && err.whole) << label;
      EXPECT_EQ(out.bytes.size(), c.out.size) << label;
      EXPECT_EQ(err.bytes.size(), c.err.size) << label;
      EXPECT_TRUE(out.bytes == pattern(c.out.size, 1)) << label << ": standard output differs";
      EXPECT_TRUE(err.bytes == pattern(c.err.size, 2)) << label << ": standard error differs";
    }
    seed += 2;
  }
}

TEST(ReadBothPipes, AStreamThatCannotBeReadEndsNotWholeAndTheOtherIsReadToItsEnd) {
  // A descriptor open only for writing is always ready and every read of it
  // fails: an error on the first read.
  for (const auto& [name, reading] : {std::pair<const char*, Reading>{"tuned", read_both_pipes},
                                      std::pair<const char*, Reading>{"plain", read_both_pipes_plainly}}) {
    for (const bool broken_is_out : {true, false}) {
      const int unreadable = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(unreadable, 0);
      int data_pipe[2];
      ASSERT_EQ(::pipe2(data_pipe, O_CLOEXEC), 0);
      const std::string bytes = pattern(3 * kBulkPipeBytes, 3);
      std::thread writer(write_in_pieces, data_pipe[1], std::cref(bytes), 65536, 9);
      PipeBytes out;
      PipeBytes err;
      if (broken_is_out) {
        reading(unreadable, data_pipe[0], out, err);
      } else {
        reading(data_pipe[0], unreadable, out, err);
      }
      writer.join();
      ::close(unreadable);
      ::close(data_pipe[0]);
      const PipeBytes& broken = broken_is_out ? out : err;
      const PipeBytes& read = broken_is_out ? err : out;
      EXPECT_FALSE(broken.whole) << name;
      EXPECT_EQ(broken.bytes, "") << name;
      EXPECT_TRUE(read.whole) << name;
      EXPECT_TRUE(read.bytes == bytes) << name << ": " << read.bytes.size() << " bytes read";
    }
  }
}

}  // namespace
}  // namespace golden
