// Fast path, kept for bench/output_designs.cpp (reading both pipes at every output size against one reader thread per
// pipe).
#include "platform/posix/read_pipes.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "platform/thread.h"

namespace golden {

namespace {

// One stream being read: its bytes, and how much of their buffer is mapped.
struct Stream {
  PipeBytes& target;
  std::size_t mapped = 0;  // bytes from the start of the buffer mapped for writing
};

// Growing buffers are mapped this far ahead of their bytes, one window at a time
// and never past their end: a pipe read (at most the pipe's size) lands on mapped
// pages, and the free tail of the final buffer is never mapped at all, so a large
// capture costs neither the page faults nor the memory of room it never uses.
constexpr std::size_t kMapAhead = 8 << 20;

// Windows end on a large-page boundary, so that no large page is split between
// two windows and mapped in small pages.
constexpr std::uintptr_t kLargePage = 2 << 20;

// Maps stream's buffer up to kMapAhead past `used`, unless it is mapped that far.
void map_ahead(Stream& stream, char* data, std::size_t capacity, std::size_t used) {
  if (stream.mapped >= used + kMapAhead / 2 || stream.mapped >= capacity) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t aligned_end = (start + used + kMapAhead + kLargePage - 1) & ~(kLargePage - 1);
  const std::size_t end = std::min<std::size_t>(capacity, aligned_end - start);
  prefault_for_writing(data + stream.mapped, end - stream.mapped);
  stream.mapped = end;
}

// The old buffer's bytes move into the new one this much at a time.
constexpr std::size_t kMoveWindow = kLargePage;

// Gives back the pages of [from, to) of a buffer about to be freed; whatever
// they held is gone. Failure is harmless: the pages stay until it is freed.
void release_pages(std::uintptr_t from, std::uintptr_t to) {
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Moves the `used` bytes of a full buffer into a larger one a window at a time,
// mapping the larger one as it fills and giving back the full one's pages once
// copied: the full buffer is freed right after, and holding both whole would
// cost the capture its bytes twice at the moment it grows (at 100 MiB of
// output, some 64 MiB above its size). Given back, its pages also never linger
// in the C library's free lists for the rest of the run. Pages go back in whole
// large pages but for the buffer's two ends: a part of a large page splits it,
// which costs more than the copy. Measured as the peak memory of repeated
// attempts (bench/repeats.cpp).
void move_bytes(Stream& stream, char* to, std::size_t capacity, const char* from, std::size_t used) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const auto page = static_cast<std::uintptr_t>(page_size > 0 ? page_size : 4096);
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  std::uintptr_t released = (start + page - 1) & ~(page - 1);
  for (std::size_t at = 0; at < used; at += kMoveWindow) {
    const std::size_t size = std::min(kMoveWindow, used - at);
    map_ahead(stream, to, capacity, at + size);
    std::memcpy(to + at, from + at, size);
    const std::uintptr_t copied = (start + at + size) & ~(kLargePage - 1);
    if (copied > released) {
      release_pages(released, copied);
      released = copied;
    }
  }
  release_pages(released, (start + used) & ~(page - 1));
  map_ahead(stream, to, capacity, used);
}

// Reads what the pipe holds. Most children write little or nothing, so the first
// read goes through a small buffer on the stack and such output gets an
// allocation of its own size. Later reads land straight in the free room at the
// end of the bytes, which grow geometrically: large outputs are copied once,
// from the pipe.
ssize_t read_into(int fd, Stream& stream) {
  std::string& target = stream.target.bytes;
  if (target.empty()) {
    char first[4096];
    const ssize_t count = ::read(fd, first, sizeof first);
    if (count > 0) target.assign(first, static_cast<std::size_t>(count));
    return count;
  }
  constexpr std::size_t kMinimumRoom = 64 * 1024;
  const std::size_t used = target.size();
  if (target.capacity() - used < kMinimumRoom) {
    // A new buffer, mapped as the old bytes move in.
    std::string larger;
    stream.mapped = 0;
    larger.resize_and_overwrite(std::max(2 * target.capacity(), used + kMinimumRoom),
                                [&](char* data, std::size_t size) {
                                  move_bytes(stream, data, size, target.data(), used);
                                  return used;
                                });
    target.swap(larger);
  }
  ssize_t count = 0;
  int error = 0;
  target.resize_and_overwrite(target.capacity(), [&](char* data, std::size_t room) {
    map_ahead(stream, data, room, used);
    count = ::read(fd, data + used, room - used);
    error = errno;
    return used + (count > 0 ? static_cast<std::size_t>(count) : 0);
  });
  errno = error;
  return count;
}

// One read into the stream; false once it has ended, at its end or at an error
// (which marks it not whole).
bool read_once(int fd, Stream& stream) {
  const ssize_t count = read_into(fd, stream);
  if (count > 0 || (count < 0 && errno == EINTR)) return true;
  if (count < 0) stream.target.whole = false;
  return false;
}

void read_rest(int fd, Stream& stream) {
  while (read_once(fd, stream)) {
  }
}

// Small: the reader only reads and copies into buffers on the heap.
constexpr std::size_t kReaderStack = 256 * 1024;

// Reads both streams to their ends, each on a reader thread of its own, while
// the calling thread waits. The buffers then grow in the readers' own heaps,
// which the C library keeps for the next reader; on the calling thread both
// streams would share one heap that is given back after every capture, and
// each capture would write new pages (2 x 1 MiB: some 530 page faults a
// capture against 50). False, with nothing read, when no reader could start.
bool read_apart(int out_fd, int err_fd, Stream& out, Stream& err) {
  IoResult<NativeThread> err_reader =
      spawn_native_thread("stderr reader", kReaderStack, [err_fd, &err] { read_rest(err_fd, err); });
  if (!err_reader) return false;
  IoResult<NativeThread> out_reader =
      spawn_native_thread("stdout reader", kReaderStack, [out_fd, &out] { read_rest(out_fd, out); });
  if (out_reader) {
    out_reader->join();
  } else {
    read_rest(out_fd, out);
  }
  err_reader->join();
  return true;
}

}  // namespace

void read_both_pipes(int out_fd, int err_fd, PipeBytes& out, PipeBytes& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  Stream streams[2] = {{out}, {err}};
  int open_streams = 2;
  bool apart_tried = false;
  while (open_streams > 0) {
    if (open_streams == 2 && !apart_tried && out.bytes.size() >= kBulkPipeBytes && err.bytes.size() >= kBulkPipeBytes) {
      apart_tried = true;
      if (read_apart(out_fd, err_fd, streams[0], streams[1])) return;
    }
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) streams[i].target.whole = false;
      }
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (read_once(fds[i].fd, streams[i])) continue;
      fds[i].fd = -1;  // poll skips it from now on
      --open_streams;
    }
  }
}

}  // namespace golden
