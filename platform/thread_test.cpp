/*
 * Exercises the stack rounding helper and native threads from start to refusal: joining, letting
 * go, naming, stack size and reuse, and identifiers. Thread bodies mostly report through locals
 * captured by reference, which the test reads only after joining. Where a thread is let go
 * instead, promises and futures supply the ordering. The tests compiled outside Windows inspect a
 * thread from within its own body through pthread calls or its frame address.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
#endif

namespace golden {
namespace {

TEST(StackRequest, RoundedUpToWhole64KiB) {
  constexpr std::size_t k64 = 64 * 1024;
  // Each pair is a request and its expected result. For k64 + 1 the remainder is 1, so 65535 is
  // added, giving 131072. SIZE_MAX - k64 + 2 is the smallest request that cannot round: its
  // remainder is also 1, and it exceeds SIZE_MAX - 65535 by one.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0},  // the system's default stays
      {1, k64},
      {16384, k64},
      {k64 - 1, k64},
      {k64, k64},
      {k64 + 1, 2 * k64},
      {std::size_t{2} << 20, std::size_t{2} << 20},
      {SIZE_MAX - k64 + 2, SIZE_MAX - k64 + 2},  // cannot round: the system refuses it
      {SIZE_MAX, SIZE_MAX},
  };
  for (const auto& [requested, rounded] : cases) EXPECT_EQ(rounded_stack_request(requested), rounded) << requested;
}

TEST(NativeThread, RunsTheBodyAndJoins) {
  std::atomic<int> runs{0};
  // Needs no atomic: the join orders the body's write before the reads below.
  std::uint64_t body_id = 0;
  IoResult<NativeThread> thread = spawn_native_thread("worker", 1 << 20, [&] {
    ++runs;
    body_id = current_os_thread_id();
  });
  ASSERT_TRUE(thread.has_value()) << thread.error().debug();
  EXPECT_TRUE(thread->joinable());
  thread->join();
  EXPECT_FALSE(thread->joinable());
  thread->join();  // a second join does nothing
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(body_id, 0u);
  EXPECT_NE(body_id, current_os_thread_id());
}

TEST(NativeThread, DroppedThreadKeepsRunning) {
  std::promise<void> release;
  std::promise<int> done;
  std::shared_future<void> released = release.get_future().share();
  std::future<int> result = done.get_future();
  {
    // The body blocks on `released`, so the thread is certainly unfinished when its handle goes
    // out of scope.
    IoResult<NativeThread> thread = spawn_native_thread("", 0, [released, &done] {
      released.wait();
      done.set_value(7);
    });
    ASSERT_TRUE(thread.has_value());
    NativeThread moved = std::move(*thread);
    // The move empties the source, leaving `moved` as the handle whose destructor detaches.
    EXPECT_FALSE(thread->joinable());
    EXPECT_TRUE(moved.joinable());
  }  // detached here, still waiting
  release.set_value();
  EXPECT_EQ(result.get(), 7);
}

TEST(NativeThread, ProcessorCountIsKnown) { EXPECT_GE(processor_count(), 1u); }

#ifndef _WIN32

std::string os_thread_name() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(NativeThread, NameShortenedAtACharacterBoundary) {
  // Linux keeps 15 bytes of a name plus the terminator, and a UTF-8 character must not be split.
  // "golden_abcdefg" is 14 bytes, so a two-byte character after it would need byte 16 and is
  // dropped whole; after 13 bytes the three-byte one fails the same way.
  const std::pair<std::string, std::string> cases[] = {
      {"golden_setup", "golden_setup"},
      {"exactly_15_byte", "exactly_15_byte"},
      {"golden_cleanup_session_empty", "golden_cleanup_"},
      {"golden_caf\xC3\xA9_x", "golden_caf\xC3\xA9_x"},
      {"golden_abcdef\xC3\xA9xyz", "golden_abcdef\xC3\xA9"},  // ends right at byte 15
      {"golden_abcdefg\xC3\xA9xyz", "golden_abcdefg"},        // would straddle byte 15
      {"golden_abcdef\xE2\x82\xAC", "golden_abcdef"},
  };
  for (const auto& [name, expected] : cases) {
    std::string seen;
    IoResult<NativeThread> thread = spawn_native_thread(name, 0, [&] { seen = os_thread_name(); });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    EXPECT_EQ(seen, expected) << name;
  }
}

TEST(NativeThread, StackReservationHonoured) {
  // The last request is one byte over 8 MiB, so it is neither a multiple of 64 KiB nor of the page
  // size until rounded.
  for (std::size_t requested : {std::size_t{1}, std::size_t{16384}, std::size_t{3} << 20, (std::size_t{8} << 20) + 1}) {
    std::size_t size = 0;
    IoResult<NativeThread> thread = spawn_native_thread("stack", requested, [&] {
      pthread_attr_t attributes;
      pthread_getattr_np(pthread_self(), &attributes);
      pthread_attr_getstacksize(&attributes, &size);
      pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().debug();
    thread->join();
    EXPECT_GE(size, requested);
    EXPECT_GE(size, kStackGranularity) << "a small request gets a whole 64 KiB";
#ifndef __SANITIZE_THREAD__
    // ThreadSanitizer reports the stack without the thread's static TLS block,
    // which is not a whole number of pages.
    EXPECT_EQ(size % static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), 0u);
#endif
  }
}

// A stack in use is never handed to another thread, even when its thread was let
// go without a join; once that thread has ended, its stack may serve again.
TEST(NativeThread, ThreadLetGoUnjoinedKeepsItsStackToItself) {
  // Already a multiple of 64 KiB, so rounding leaves it unchanged and it can serve as the minimum
  // distance below.
  constexpr std::size_t kStack = 256 * 1024;
  std::promise<std::uintptr_t> first_frame;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_done;
  {
    IoResult<NativeThread> first = spawn_native_thread("first", kStack, [&, released] {
      first_frame.set_value(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
      released.wait();
      first_done.set_value();
    });
    ASSERT_TRUE(first.has_value()) << first.error().debug();
  }  // let go while it waits
  // Blocks until the first thread is running on its stack, so every later thread starts while that
  // stack is in use.
  const std::uintptr_t first_at = first_frame.get_future().get();

  for (int round = 0; round < 4; ++round) {
    std::uintptr_t second_at = 0;
    IoResult<NativeThread> second = spawn_native_thread(
        "second", kStack, [&] { second_at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); });
    ASSERT_TRUE(second.has_value()) << second.error().debug();
    second->join();
    const std::uintptr_t apart = first_at > second_at ? first_at - second_at : second_at - first_at;
    // Both bodies sit at about the same depth in their stacks, so frames closer than one stack
    // size would mean the stacks overlap.
    EXPECT_GE(apart, kStack) << "round " << round;
  }
  release.set_value();
  // The first thread refers to this test's locals and can no longer be joined, so its signal is
  // awaited before they go away.
  first_done.get_future().wait();
}

TEST(NativeThread, StackOfAJoinedThreadServesTheNextOfItsSize) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "under ThreadSanitizer the C library maps and keeps the stacks";
#endif
  // No other test here asks for this size.
  constexpr std::size_t kStack = 192 * 1024;
  std::set<std::uintptr_t> frames;
  for (int round = 0; round < 3; ++round) {
    std::uintptr_t frame = 0;
    IoResult<NativeThread> thread = spawn_native_thread(
        "again", kStack, [&] { frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); });
    ASSERT_TRUE(thread.has_value()) << thread.error().debug();
    thread->join();
    frames.insert(frame);
  }
  // The same body at the same depth gives the same frame address when the stack is reused, so
  // three rounds collapse to one entry.
  EXPECT_EQ(frames.size(), 1u);
}

TEST(NativeThread, RequestTooLargeToMapIsAWouldBlockRefusal) {
  // The first two cannot be rounded and are passed on as they are; SIZE_MAX / 2 + 1 is a power of
  // two, hence already a multiple.
  for (const std::size_t requested : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1}) {
    IoResult<NativeThread> thread = spawn_native_thread("huge", requested, [] {});
    ASSERT_FALSE(thread.has_value()) << requested;
    EXPECT_EQ(thread.error().kind(), ErrorKind::WouldBlock) << requested;
  }
}

TEST(NativeThread, OsThreadIdentifiers) {
  // On Linux the main thread's identifier equals the process identifier, so this test must run on
  // the main thread.
  EXPECT_EQ(current_os_thread_id(), static_cast<std::uint64_t>(getpid()));  // the main thread
  std::set<std::uint64_t> ids;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::thread first([&] { a = current_os_thread_id(); });
  std::thread second([&] { b = current_os_thread_id(); });
  first.join();
  second.join();
  EXPECT_NE(a, b);
}

#endif

}  // namespace
}  // namespace golden
