// A failed unwrap ends through whichever handler the layer above installed, and
// never carries on.
#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "platform/io_error.h"
#include "platform/result.h"

namespace golden {
namespace {

struct Unwound {
  std::string message;
  std::uint_least32_t line;
};

[[noreturn]] void throwing_handler(std::string message, const std::source_location& where) {
  throw Unwound{std::move(message), where.line()};
}

void returning_handler(std::string, const std::source_location&) {}

// Puts the handler in place for one test and the one before back afterwards.
class HandlerInPlace {
 public:
  explicit HandlerInPlace(PanicHandler handler) : before_(panic_handler()) { set_panic_handler(handler); }
  ~HandlerInPlace() { set_panic_handler(before_); }
  HandlerInPlace(const HandlerInPlace&) = delete;
  HandlerInPlace& operator=(const HandlerInPlace&) = delete;

 private:
  PanicHandler before_;
};

TEST(PanicHandler, UnwrapAndExpectEndThroughTheInstalledHandler) {
  const HandlerInPlace in_place(&throwing_handler);
  const IoResult<int> failed = fail(IoError::with_message(ErrorKind::NotFound, "gone"));
  const auto here = std::source_location::current();
  try {
    (void)failed.expect_at("reading the file", here);
    FAIL() << "expect_at returned";
  } catch (const Unwound& unwound) {
    EXPECT_EQ(unwound.message, "reading the file: " + failed.error().debug());
    EXPECT_EQ(unwound.line, here.line());
  }
  try {
    (void)Option<int>().unwrap_at(here);
    FAIL() << "unwrap_at returned";
  } catch (const Unwound& unwound) {
    EXPECT_EQ(unwound.message, kUnwrapNoneText);
  }
  EXPECT_EQ(IoResult<int>(7).unwrap_at(here), 7);
}

TEST(PanicHandler, NoHandlerLeavesTheDefaultInPlace) {
  const HandlerInPlace in_place(&throwing_handler);
  set_panic_handler(nullptr);
  EXPECT_NE(panic_handler(), nullptr);
  EXPECT_NE(panic_handler(), &throwing_handler);
}

#ifndef _WIN32
// Death tests start a child by fork, which only the POSIX build has; the child
// runs the test program again from the start, so that no thread of the parent
// is half-copied into it (the sanitizers refuse a fork with threads).
TEST(PanicHandlerDeathTest, AHandlerThatReturnsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_panic_handler(&returning_handler);
        (void)Option<int>().unwrap_at(std::source_location::current());
      },
      "a panic handler returned");
}

TEST(PanicHandlerDeathTest, TheDefaultWritesTheMessageAndWhere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_panic_handler(nullptr);
        (void)Option<int>().expect_at("nothing there", std::source_location::current());
      },
      "panicked at .*panic_test\\.cpp:[0-9]+:[0-9]+:\nnothing there");
}
#endif

}  // namespace
}  // namespace golden
