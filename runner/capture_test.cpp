/*
 * Checks output capture end to end: text is written through the standard streams, the print
 * functions and case threads, then read back from the buffer and compared byte for byte. Two
 * guards set the state the tests depend on, the calling thread's capture and the process-wide
 * inheritance flag, and restore both on scope exit. The stream redirection is not undone, so tests
 * that write to std::cout install it first and rely on repeated calls being harmless.
 */
#include "runner/capture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/failure.h"

namespace golden {
namespace {

// Gives the test thread a capture for its lifetime and puts the previous one back.
class WithCapture {
 public:
  // Relies on buffer_ being declared before previous_: members initialise in declaration order, so
  // the buffer exists when its handle is installed.
  WithCapture() : buffer_(std::make_shared<CaptureBuffer>()), previous_(set_current_capture(buffer_)) {}
  ~WithCapture() { set_current_capture(std::move(previous_)); }
  std::string bytes() { return buffer_->snapshot(); }
  const CaptureHandle& handle() const { return buffer_; }

 private:
  CaptureHandle buffer_;
  CaptureHandle previous_;
};

class InheritanceOn {
 public:
  // The old value is read in the initialiser, before the body overwrites the flag.
  explicit InheritanceOn(bool on) : previous_(capture_inheritance()) { set_capture_inheritance(on); }
  ~InheritanceOn() { set_capture_inheritance(previous_); }

 private:
  bool previous_;
};

TEST(Capture, StandardStreamsAndPrintFunctionsLandInTheThreadsBuffer) {
  install_stdio_capture();
  install_stdio_capture();  // a second call changes nothing
  WithCapture capture;
  std::cout << "out " << 1 << '\n';
  std::cerr << "err " << 2 << '\n';
  std::clog << "log\n";
  print_out("print out\n");
  print_err("print err\n");
  std::cout << std::flush;
  // Both streams share one buffer and nothing is held back, so the text appears in exactly the
  // order written.
  EXPECT_EQ(capture.bytes(), "out 1\nerr 2\nlog\nprint out\nprint err\n");
}

TEST(Capture, OtherThreadsWithoutInheritanceDoNotWriteIntoIt) {
  install_stdio_capture();
  WithCapture capture;
  // Starts non-null, so the check below fails if the thread's body never ran.
  CaptureHandle seen_by_plain_thread = capture.handle();
  std::thread([&] { seen_by_plain_thread = current_capture(); }).join();
  EXPECT_EQ(seen_by_plain_thread, nullptr);

  InheritanceOn inheritance(false);
  CaptureHandle seen_by_case_thread = capture.handle();
  EXPECT_EQ(spawn_case_thread([&] { seen_by_case_thread = current_capture(); }).join(), ThreadEnding::Returned);
  EXPECT_EQ(seen_by_case_thread, nullptr);
  EXPECT_EQ(capture.bytes(), "");
}

TEST(Capture, CaseThreadsInheritTheCreatorsCaptureWhileInheritanceIsOn) {
  install_stdio_capture();
  InheritanceOn inheritance(true);
  WithCapture capture;
  std::cout << "parent\n";
  // The capture is taken from the creator at the moment of spawning, so the guards above must
  // already be in place.
  CaseThread child = spawn_case_thread([] {
    std::cout << "child\n";
    // A grandchild inherits the same buffer through the child.
    EXPECT_EQ(spawn_case_thread([] { print_err("grandchild\n"); }).join(), ThreadEnding::Returned);
  });
  // Joining before the next write is what fixes the order of the expected text.
  EXPECT_EQ(child.join(), ThreadEnding::Returned);
  std::cout << "parent again\n";
  EXPECT_EQ(capture.bytes(), "parent\nchild\ngrandchild\nparent again\n");
}

TEST(Capture, ConcurrentWritersKeepEveryWriteWhole) {
  install_stdio_capture();
  InheritanceOn inheritance(true);
  WithCapture capture;
  std::vector<CaseThread> threads;
  const std::string line = std::string(100, 'x') + "\n";
  for (int i = 0; i < 4; ++i) {
    // The lambda holds `line` by reference, so the threads must be joined before it goes out of
    // scope.
    threads.push_back(spawn_case_thread([&] {
      for (int j = 0; j < 200; ++j) print_out(line);
    }));
  }
  for (auto& thread : threads) EXPECT_EQ(thread.join(), ThreadEnding::Returned);
  const std::string bytes = capture.bytes();
  ASSERT_EQ(bytes.size(), 4u * 200u * line.size());
  // Each line is 101 bytes, so 4 * 200 writes give 80800 bytes; a split write would break the
  // match at some multiple of 101.
  for (std::size_t at = 0; at < bytes.size(); at += line.size()) {
    ASSERT_EQ(bytes.compare(at, line.size(), line), 0) << "at " << at;
  }
}

TEST(CaseThread, JoinTellsWhetherTheThreadFailed) {
  InheritanceOn inheritance(true);
  WithCapture capture;  // keeps the failure report off the console
  EXPECT_EQ(spawn_case_thread([] {}).join(), ThreadEnding::Returned);
  EXPECT_EQ(spawn_case_thread([] { panic("thread failed", std::source_location::current()); }).join(),
            ThreadEnding::Failed);
  EXPECT_EQ(spawn_case_thread([] { throw std::runtime_error("not a check"); }).join(), ThreadEnding::Failed);
  // Not a std::exception, so only the catch-all handler can record it.
  EXPECT_EQ(spawn_case_thread([] { throw 42; }).join(), ThreadEnding::Failed);
  // Without a shared failure flag, join() reports Returned.
  EXPECT_EQ(CaseThread().join(), ThreadEnding::Returned);

  // Only the failed check wrote a report; it names the unnamed thread.
  const std::string bytes = capture.bytes();
  EXPECT_NE(bytes.find("\nthread '<unnamed>' ("), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(":\nthread failed\n"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("not a check"), std::string::npos) << bytes;
}

TEST(CaptureBuffer, SnapshotIsACopy) {
  CaptureBuffer buffer;
  buffer.append("one");
  std::string first = buffer.snapshot();
  buffer.append(" two");
  EXPECT_EQ(first, "one");
  EXPECT_EQ(buffer.snapshot(), "one two");
}

}  // namespace
}  // namespace golden
