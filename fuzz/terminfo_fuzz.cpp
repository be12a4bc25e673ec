// The compiled terminfo reader: any file is either refused with a message or
// gives an entry, the same whether it comes from memory or through the file
// reader's 8,192-byte buffer; the capabilities the colour terminal uses are then
// expanded as it would expand them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "report/capability.h"
#include "report/terminfo.h"

namespace {

bool same_entry(const golden::TerminalEntry& a, const golden::TerminalEntry& b) {
  return a.names == b.names && a.booleans == b.booleans && a.numbers == b.numbers && a.strings == b.strings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto entry = golden::parse_terminfo(input);
  if (!entry) FUZZ_CHECK(!entry.error().empty(), input, "empty message");

  // The same bytes through the file reader, from an anonymous in-memory file so
  // that nothing is left behind.
  const int fd = ::memfd_create("terminfo_fuzz", MFD_CLOEXEC);
  if (fd >= 0) {
    std::size_t written = 0;
    while (written < size) {
      const ssize_t count = ::write(fd, data + written, size - written);
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    if (written == size) {
      const auto from_file = golden::read_terminfo_file("/proc/self/fd/" + std::to_string(fd));
      FUZZ_CHECK(from_file.has_value() == entry.has_value(), input,
                 from_file ? "file parsed, memory did not" : from_file.error());
      if (from_file && entry) FUZZ_CHECK(same_entry(*from_file, *entry), input, "entries differ");
      if (!from_file && !entry) FUZZ_CHECK(from_file.error() == entry.error(), input, from_file.error());
    }
    ::close(fd);
  }
  if (!entry) return 0;

  for (const auto& [name, number] : entry->numbers) FUZZ_CHECK(number >= 0, input, name);
  for (const char* name : {"setaf", "setab"}) {
    const auto found = entry->strings.find(name);
    if (found == entry->strings.end()) continue;
    for (std::int32_t colour : {0, 1, 2, 3, 6, 7, 15}) {
      const auto expanded = golden::expand_capability(found->second, {colour});
      if (expanded) (void)golden::strip_delays(*expanded);
    }
  }
  for (const char* name : {"sgr0", "sgr", "op"}) {
    const auto found = entry->strings.find(name);
    if (found == entry->strings.end()) continue;
    const auto expanded = golden::expand_capability(found->second, {});
    if (expanded) (void)golden::strip_delays(*expanded);
  }
  return 0;
}
