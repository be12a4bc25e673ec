// A child that writes the same N KiB of text lines to standard output and to
// standard error at once, from two threads; or, with "file PATH", those bytes
// (the standard output part, then the standard error part) into a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kChunk = 1024 * 1024;

// Up to a MiB of numbered text lines (many line breaks, as tool output has),
// no more than is written: making it is the child's own cost.
std::string chunk(std::size_t size) {
  std::string text;
  text.reserve(size);
  for (unsigned line = 0; text.size() < size; ++line) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%07u the quick brown fox jumps over the lazy dog\n", line);
    text += buffer;
  }
  text.resize(size);
  return text;
}

// `bytes` bytes of the chunk over and over, in writes of at most a chunk.
void write_all(int fd, const std::string& data, std::size_t bytes) {
  while (bytes > 0) {
    const char* at = data.data();
    std::size_t left = std::min(bytes, data.size());
    bytes -= left;
    while (left > 0) {
      const ssize_t written = ::write(fd, at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) std::exit(3);
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::size_t bytes = std::strtoul(argv[1], nullptr, 10) * 1024;
  const std::string data = chunk(std::min(kChunk, 2 * bytes));
  if (argc >= 4 && std::strcmp(argv[2], "file") == 0) {
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 4;
    write_all(fd, data, 2 * bytes);
    return ::close(fd) == 0 ? 0 : 5;
  }
  std::thread err_writer([&] { write_all(STDERR_FILENO, data, bytes); });
  write_all(STDOUT_FILENO, data, bytes);
  err_writer.join();
  return 0;
}
