/*
 * Checks the standard output functions against a real pipe, outside Windows. A scoped object swaps
 * descriptor 1 for the pipe's write end and puts the saved one back on destruction. Results are
 * kept in variables declared outside that scope and mostly checked after it, because gtest's own
 * failure text goes to standard output too.
 */
#ifndef _WIN32

#include "platform/stdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace golden {
namespace {

// Points standard output at a pipe for the life of the object.
class StdoutOnPipe {
 public:
  StdoutOnPipe() {
    // Flushed first, so text stdio still buffers doesn't land in the pipe later.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  ~StdoutOnPipe() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    close_reader();
  }
  int reader() const { return read_; }
  // The reset to -1 keeps the destructor from closing the same descriptor number twice.
  void close_reader() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }
  // Puts the real stdout back, which closes the pipe's last write end.
  void restore() { ::dup2(saved_, STDOUT_FILENO); }

 private:
  int saved_ = -1;
  int read_ = -1;
};

TEST(WriteStdout, WritesEverythingThroughAPipe) {
  // 3 << 20 is 3,145,728 bytes, more than a pipe holds by default, so the write needs a reader
  // draining it concurrently.
  std::string sent(3 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  std::string received;
  IoResult<void> written;
  {
    StdoutOnPipe pipe;
    ASSERT_GE(pipe.reader(), 0);
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe.reader(), buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    written = write_stdout(sent);
    pipe.restore();  // end of file for the reader
    reader.join();
  }
  EXPECT_TRUE(written.has_value());
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived";
}

TEST(WriteStdout, ClosedPipeIsAnErrorNotASignal) {
  ignore_broken_pipe_signal();
  IoResult<void> written;
  {
    StdoutOnPipe pipe;
    pipe.close_reader();
    written = write_stdout("lost\n");
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().debug(), R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
}

TEST(StdoutIsTerminal, FalseForAPipe) {
  // Starts true, so only the call's answer can pass the test.
  bool terminal = true;
  {
    StdoutOnPipe pipe;
    terminal = stdout_is_terminal();
  }
  EXPECT_FALSE(terminal);
}

}  // namespace
}  // namespace golden

#endif
