#include "platform/backtrace.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/dwarf_lines.h"
#include "text/demangle.h"

namespace golden {

namespace {

// An executable larger than this is not read for symbols.
constexpr std::size_t kMaxImageBytes = std::size_t{2} << 30;

struct Segment {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

struct FunctionSymbol {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::string_view name;
};

// The running program's own symbols and line table, read once from its file.
struct ProgramImage {
  std::uintptr_t bias = 0;
  std::vector<Segment> segments;
  std::vector<FunctionSymbol> functions;  // sorted by address
  DwarfLineTable lines;

  bool contains(std::uintptr_t address) const {
    return std::any_of(segments.begin(), segments.end(),
                       [&](const Segment& s) { return address >= s.begin && address < s.end; });
  }
};

int find_main_program(dl_phdr_info* info, std::size_t, void* raw) {
  // The first object reported is the program itself.
  auto* image = static_cast<ProgramImage*>(raw);
  image->bias = info->dlpi_addr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    image->segments.push_back(Segment{begin, begin + header.p_memsz});
  }
  return 1;
}

// The program file mapped read-only for the rest of the process: symbol names
// point into it.
std::string_view map_program_file() {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  std::string_view bytes;
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) <= kMaxImageBytes) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* memory = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (memory != MAP_FAILED) bytes = std::string_view(static_cast<const char*>(memory), size);
  }
  ::close(fd);
  return bytes;
}

struct Section {
  std::string_view name;
  const ElfW(Shdr) * header = nullptr;
  std::string_view bytes;
};

void read_program_file(ProgramImage& image) {
  const std::string_view file = map_program_file();
  if (file.size() < sizeof(ElfW(Ehdr))) return;
  ElfW(Ehdr) elf;
  std::memcpy(&elf, file.data(), sizeof elf);
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
      elf.e_shentsize != sizeof(ElfW(Shdr)) || elf.e_shoff == 0 || elf.e_shoff > file.size() ||
      elf.e_shnum > (file.size() - elf.e_shoff) / sizeof(ElfW(Shdr)) || elf.e_shstrndx >= elf.e_shnum) {
    return;
  }
  // The mapping is page-aligned and e_shoff is 8-aligned in any sane file;
  // a misaligned one is not read.
  if (elf.e_shoff % alignof(ElfW(Shdr)) != 0) return;
  const auto* headers = reinterpret_cast<const ElfW(Shdr)*>(file.data() + elf.e_shoff);

  auto bytes_of = [&](const ElfW(Shdr) & header) -> std::string_view {
    if (header.sh_type == SHT_NOBITS || header.sh_offset > file.size() ||
        header.sh_size > file.size() - header.sh_offset) {
      return {};
    }
    return file.substr(header.sh_offset, header.sh_size);
  };
  const std::string_view names = bytes_of(headers[elf.e_shstrndx]);

  std::vector<Section> sections;
  for (ElfW(Half) i = 0; i < elf.e_shnum; ++i) {
    Section section;
    section.header = &headers[i];
    if (headers[i].sh_name < names.size()) {
      const std::string_view rest = names.substr(headers[i].sh_name);
      section.name = rest.substr(0, rest.find('\0'));
    }
    // Compressed debug sections would need a decompressor; they are left out.
    if ((headers[i].sh_flags & SHF_COMPRESSED) == 0) section.bytes = bytes_of(headers[i]);
    sections.push_back(section);
  }
  auto find = [&](std::string_view name) -> const Section* {
    for (const auto& section : sections) {
      if (section.name == name) return &section;
    }
    return nullptr;
  };

  // Static functions appear only in the full symbol table; the dynamic one is the
  // fallback for a stripped program.
  const Section* symbols = find(".symtab");
  if (symbols == nullptr || symbols->bytes.empty()) symbols = find(".dynsym");
  if (symbols != nullptr && symbols->header->sh_link < sections.size() &&
      symbols->header->sh_entsize == sizeof(ElfW(Sym)) &&
      reinterpret_cast<std::uintptr_t>(symbols->bytes.data()) % alignof(ElfW(Sym)) == 0) {
    const std::string_view strings = sections[symbols->header->sh_link].bytes;
    const auto* entries = reinterpret_cast<const ElfW(Sym)*>(symbols->bytes.data());
    const std::size_t count = symbols->bytes.size() / sizeof(ElfW(Sym));
    for (std::size_t i = 0; i < count; ++i) {
      const ElfW(Sym)& symbol = entries[i];
      const unsigned type = ELF64_ST_TYPE(symbol.st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 ||
          symbol.st_name >= strings.size()) {
        continue;
      }
      const std::string_view rest = strings.substr(symbol.st_name);
      image.functions.push_back(FunctionSymbol{symbol.st_value, symbol.st_size, rest.substr(0, rest.find('\0'))});
    }
    std::sort(image.functions.begin(), image.functions.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.address < b.address; });
  }

  DwarfSections dwarf;
  if (const Section* s = find(".debug_line")) dwarf.debug_line = s->bytes;
  if (const Section* s = find(".debug_line_str")) dwarf.debug_line_str = s->bytes;
  if (const Section* s = find(".debug_str")) dwarf.debug_str = s->bytes;
  if (!dwarf.debug_line.empty()) image.lines = DwarfLineTable::parse(dwarf);
}

const ProgramImage& program_image() {
  static const ProgramImage* image = [] {
    auto* loaded = new ProgramImage();
    dl_iterate_phdr(&find_main_program, loaded);
    read_program_file(*loaded);
    return loaded;
  }();
  return *image;
}

std::string program_symbol(const ProgramImage& image, std::uint64_t address) {
  const auto& functions = image.functions;
  auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                [](std::uint64_t value, const FunctionSymbol& f) { return value < f.address; });
  if (after == functions.begin()) return {};
  // Among aliases at one address any name serves; the last one found is taken.
  const FunctionSymbol& function = *std::prev(after);
  if (address >= function.address + std::max<std::uint64_t>(function.size, 1)) return {};
  return demangle_symbol(std::string(function.name).c_str());
}

BacktraceSymbol resolve(std::uintptr_t return_address) {
  // A return address points after the call; the call itself is one byte back,
  // which also keeps calls to functions that never return inside their caller.
  const std::uintptr_t address = return_address > 0 ? return_address - 1 : 0;
  BacktraceSymbol symbol;
  const ProgramImage& image = program_image();
  if (image.contains(address)) {
    const std::uint64_t linked = address - image.bias;
    symbol.name = program_symbol(image, linked);
    if (auto position = image.lines.lookup(linked)) {
      symbol.file = std::move(position->file);
      symbol.line = position->line;
      if (position->column != 0) symbol.column = position->column;
    }
    if (!symbol.name.empty()) return symbol;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr) {
    symbol.name = demangle_symbol(info.dli_sname);
  }
  return symbol;
}

}  // namespace

[[gnu::noinline]] std::vector<BacktraceFrame> capture_backtrace(int skip, int limit) {
  if (limit <= 0) return {};
  if (skip < 0) skip = 0;
  // Room for this function's own frame and those of an interposed backtrace().
  const int wanted = limit + skip + 4;
  std::vector<void*> addresses(static_cast<std::size_t>(wanted));
  const int found = ::backtrace(addresses.data(), wanted);
  // The caller's frame is the one that returns to where this function was
  // called from. A backtrace() that a sanitizer interposes reports frames of its
  // own above this function's, so the position is looked up, not assumed.
  int first = 1;
  void* const caller = __builtin_return_address(0);
  for (int i = 0; i < found && i < 4; ++i) {
    if (addresses[static_cast<std::size_t>(i)] == caller) {
      first = i;
      break;
    }
  }
  std::vector<BacktraceFrame> frames;
  for (int i = first + skip; i < found && frames.size() < static_cast<std::size_t>(limit); ++i) {
    BacktraceFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[static_cast<std::size_t>(i)]);
    BacktraceSymbol symbol = resolve(frame.address);
    if (!symbol.name.empty() || symbol.file) frame.symbols.push_back(std::move(symbol));
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace golden
