// What a run changes on the console it shares with the user's shell is put back
// exactly once, and only what it changed: the bookkeeping behind
// restore_console(), on a stand-in console.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace golden {
namespace {

constexpr std::uint32_t kEscapeProcessing = 0x4;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

// One stand-in console: its mode and attributes (absent when the handle is no
// console) and every write made to it.
struct StandInConsole {
  std::optional<std::uint32_t> mode;
  std::optional<std::uint16_t> attributes;
  bool mode_writable = true;
  std::vector<std::string> writes;
};
// Global because ConsoleCalls holds plain function pointers: the lambdas below can capture
// nothing, so they reach the console through this object. Each test assigns it afresh before
// building its ConsoleChanges.
StandInConsole stand_in_console;

ConsoleCalls stand_in_calls() {
  return {
      [](std::uint32_t& mode) {
        if (!stand_in_console.mode) return false;
        mode = *stand_in_console.mode;
        return true;
      },
      [](std::uint32_t mode) {
        // Logged before the refusal below, so a rejected attempt shows in the list too; reads are
        // not logged.
        stand_in_console.writes.push_back("mode " + std::to_string(mode));
        if (!stand_in_console.mode || !stand_in_console.mode_writable) return false;
        stand_in_console.mode = mode;
        return true;
      },
      [](std::uint16_t& attributes) {
        if (!stand_in_console.attributes) return false;
        attributes = *stand_in_console.attributes;
        return true;
      },
      [](std::uint16_t attributes) {
        stand_in_console.writes.push_back("attributes " + std::to_string(attributes));
        if (!stand_in_console.attributes) return false;
        stand_in_console.attributes = attributes;
        return true;
      },
  };
}

struct ConsoleModeCase {
  const char* what;
  std::optional<std::uint32_t> mode;
  bool writable;
  bool enabled;
  // Writes over the whole case, the one from enable_mode() included, not only those of restore().
  std::vector<std::string> writes_after_restore;
  std::optional<std::uint32_t> mode_after_restore;
};

// From 0x3, enabling writes 0x3 | 0x4 = 7 and restoring writes 3. With 0x7 the flag is already
// set, so enable_mode() succeeds before it keeps or writes anything. A refused mode leaves the
// single attempt 7: the failure drops the kept flag, so restore() has nothing to write.
TEST(ConsoleChanges, EscapeProcessingIsTurnedOnAndItsModePutBackOnce) {
  const ConsoleModeCase cases[] = {
      {"a console without escape processing", 0x3, true, true, {"mode 7", "mode 3"}, 0x3},
      {"a console that has it already", 0x7, true, true, {}, 0x7},
      {"no console", std::nullopt, true, false, {}, std::nullopt},
      {"a console that refuses the mode", 0x3, false, false, {"mode 7"}, 0x3},
  };
  for (const ConsoleModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    stand_in_console = {c.mode, std::nullopt, c.writable, {}};
    ConsoleChanges changes(stand_in_calls());
    EXPECT_EQ(changes.enable_mode(kEscapeProcessing), c.enabled);
    changes.restore();
    // The second call finds the flags cleared; a repeated write would show up as an extra entry.
    changes.restore();
    EXPECT_EQ(stand_in_console.writes, c.writes_after_restore);
    EXPECT_EQ(stand_in_console.mode, c.mode_after_restore);
  }
}

TEST(ConsoleChanges, AttributesGoBackToTheOnesBeforeTheFirstChange) {
  stand_in_console = {std::nullopt, 0x07, true, {}};
  ConsoleChanges changes(stand_in_calls());
  EXPECT_TRUE(changes.set_attributes(0x0C));
  // This second change must not replace the kept 0x07 with 0x0C, or restore() would end on 12
  // instead of 7.
  EXPECT_TRUE(changes.set_attributes(0x0A));
  // Interrupted in the middle of a coloured word: the user's colours come back.
  changes.restore();
  changes.restore();
  EXPECT_EQ(stand_in_console.writes, (std::vector<std::string>{"attributes 12", "attributes 10", "attributes 7"}));
  EXPECT_EQ(stand_in_console.attributes, 0x07);
}

TEST(ConsoleChanges, ARunAfterARestoreKeepsTheConsoleAsItFindsIt) {
  stand_in_console = {0x3, 0x07, true, {}};
  ConsoleChanges changes(stand_in_calls());
  EXPECT_TRUE(changes.enable_mode(kEscapeProcessing));
  EXPECT_TRUE(changes.set_attributes(0x0C));
  changes.restore();
  // New values between the two rounds: restore() cleared the flags, so the next changes must keep
  // 0x1 and 0x1F, not the earlier 0x3 and 0x07.
  stand_in_console.mode = 0x1;
  stand_in_console.attributes = 0x1F;
  stand_in_console.writes.clear();
  EXPECT_TRUE(changes.enable_mode(kEscapeProcessing));
  EXPECT_TRUE(changes.set_attributes(0x0C));
  changes.restore();
  EXPECT_EQ(stand_in_console.mode, 0x1u);
  EXPECT_EQ(stand_in_console.attributes, 0x1F);
}

// Both kept values start at 0, so a restore() that ignored its flags would write mode 0 and
// attributes 0 here.
TEST(ConsoleChanges, NothingIsWrittenBackWhenNothingWasChanged) {
  stand_in_console = {0x3, 0x07, true, {}};
  ConsoleChanges changes(stand_in_calls());
  changes.restore();
  EXPECT_EQ(stand_in_console.writes, std::vector<std::string>{});
}

}  // namespace
}  // namespace golden
