// The Windows console's text attributes and output mode; POSIX has no console and
// reports failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace golden {

// Whether standard output may be a console whose text attributes carry colour
// (Windows); elsewhere colour comes only from terminal escape sequences.
bool platform_has_console();

// Attributes of the console behind standard output, when it is one.
std::optional<std::uint16_t> console_text_attributes();
// Sets them on the console behind standard output; the result is ignored by callers.
// The attributes the console had before the first change are put back by
// restore_console().
bool set_console_text_attributes(std::uint16_t attributes);

// Turns on the console's processing of escape sequences behind standard output
// (ENABLE_VIRTUAL_TERMINAL_PROCESSING), so that colour written as escape
// sequences shows as colour; false when standard output is no console or the
// mode cannot be set. The mode it had is put back by restore_console().
bool enable_console_escape_sequences();

// Puts back what the run changed on the console it shares with the user's shell:
// the output mode and the text attributes, each as it was before the first
// change. No locks and no heap: the interrupt handler calls it too.
void restore_console() noexcept;

// The console calls the bookkeeping needs, a seam so that tests can stand in for
// a console.
struct ConsoleCalls {
  bool (*get_mode)(std::uint32_t& mode);
  bool (*set_mode)(std::uint32_t mode);
  bool (*get_attributes)(std::uint16_t& attributes);
  bool (*set_attributes)(std::uint16_t attributes);
};

// What the run changed on one console and must put back. Each first change keeps
// the value before it; restore() puts the kept values back once.
class ConsoleChanges {
 public:
  explicit constexpr ConsoleChanges(ConsoleCalls calls) noexcept : calls_(calls) {}
  ConsoleChanges(const ConsoleChanges&) = delete;
  ConsoleChanges& operator=(const ConsoleChanges&) = delete;

  // Turns on `flags` in the output mode.
  bool enable_mode(std::uint32_t flags);
  bool set_attributes(std::uint16_t attributes);
  void restore() noexcept;

 private:
  ConsoleCalls calls_;
  std::atomic<bool> mode_kept_{false};
  std::atomic<std::uint32_t> kept_mode_{0};
  std::atomic<bool> attributes_kept_{false};
  std::atomic<std::uint16_t> kept_attributes_{0};
};

}  // namespace golden
