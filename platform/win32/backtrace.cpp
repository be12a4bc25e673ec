#include "platform/backtrace.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/dwarf_lines.h"
#include "text/demangle.h"

namespace golden {

namespace {

constexpr ULONG kCaptureChunk = 62;  // older systems refuse more frames per call
constexpr std::size_t kMaxImageBytes = std::size_t{2} << 30;
constexpr std::size_t kCoffSymbolSize = 18;
constexpr std::uint16_t kCoffFunctionType = 0x20;
constexpr std::uint8_t kCoffExternal = 2;
constexpr std::uint8_t kCoffStatic = 3;

template <class T>
bool read_at(std::string_view file, std::size_t offset, T& out) {
  if (offset > file.size() || sizeof(T) > file.size() - offset) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

struct FunctionSymbol {
  std::uint32_t rva = 0;
  std::string_view name;
};

// The running program's own symbols and line table. The toolchain writes its
// debug information as DWARF inside the PE file and keeps the COFF symbol table,
// neither of which the system's debug-help library reads, so both come from the
// file itself.
struct ProgramImage {
  std::uintptr_t base = 0;           // where the image was loaded
  std::uint64_t preferred_base = 0;  // what the linker assumed; DWARF addresses use it
  std::uint32_t size = 0;
  std::vector<FunctionSymbol> functions;  // sorted by address
  DwarfLineTable lines;

  bool contains(std::uintptr_t address) const { return address >= base && address - base < size; }
};

std::wstring program_file_name() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return buffer.substr(0, length);
    buffer.resize(buffer.size() * 2);
  }
}

// Mapped read-only for the rest of the process: symbol names point into it.
std::string_view map_program_file() {
  const std::wstring name = program_file_name();
  if (name.empty()) return {};
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string_view bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= kMaxImageBytes) {
    if (HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr); mapping != nullptr) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); view != nullptr) {
        bytes = std::string_view(static_cast<const char*>(view), static_cast<std::size_t>(size.QuadPart));
      }
      CloseHandle(mapping);  // the view keeps the mapping alive
    }
  }
  CloseHandle(file);
  return bytes;
}

// `short_name` points at the 8-byte name field inside the mapped file, which the
// returned view may point into.
std::string_view coff_name(const char* short_name, std::string_view strings) {
  // "/123" names a longer section name in the string table; symbols use a zero
  // first word and an offset instead.
  std::uint32_t zero = 0;
  std::uint32_t offset = 0;
  std::memcpy(&zero, short_name, 4);
  std::memcpy(&offset, short_name + 4, 4);
  if (zero == 0) {
    if (offset >= strings.size()) return {};
    const std::string_view rest = strings.substr(offset);
    return rest.substr(0, rest.find('\0'));
  }
  const std::string_view inline_name(short_name, strnlen(short_name, 8));
  if (inline_name.size() > 1 && inline_name[0] == '/') {
    std::uint32_t long_offset = 0;
    for (char c : inline_name.substr(1)) {
      if (c < '0' || c > '9') return inline_name;
      long_offset = long_offset * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (long_offset >= strings.size()) return {};
    const std::string_view rest = strings.substr(long_offset);
    return rest.substr(0, rest.find('\0'));
  }
  return inline_name;
}

void read_program_file(ProgramImage& image) {
  const std::string_view file = map_program_file();
  IMAGE_DOS_HEADER dos{};
  if (!read_at(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
  const std::size_t nt_offset = static_cast<std::size_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  IMAGE_OPTIONAL_HEADER64 optional{};
  if (!read_at(file, nt_offset, signature) || signature != IMAGE_NT_SIGNATURE ||
      !read_at(file, nt_offset + 4, header) || !read_at(file, nt_offset + 4 + sizeof header, optional) ||
      optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return;
  }
  image.preferred_base = optional.ImageBase;

  std::string_view strings;
  const std::size_t symbols_at = header.PointerToSymbolTable;
  const std::size_t symbols_size = std::size_t{header.NumberOfSymbols} * kCoffSymbolSize;
  if (symbols_at != 0 && symbols_at <= file.size() && symbols_size <= file.size() - symbols_at) {
    std::uint32_t strings_size = 0;
    if (read_at(file, symbols_at + symbols_size, strings_size) && strings_size >= 4 &&
        strings_size <= file.size() - symbols_at - symbols_size) {
      strings = file.substr(symbols_at + symbols_size, strings_size);
    }
  }

  struct Section {
    std::string_view name;
    std::uint32_t rva = 0;
    std::string_view bytes;
  };
  std::vector<Section> sections;
  const std::size_t table = nt_offset + 4 + sizeof header + header.SizeOfOptionalHeader;
  for (WORD i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER raw{};
    if (!read_at(file, table + i * sizeof raw, raw)) return;
    Section section;
    section.name = coff_name(file.data() + table + i * sizeof raw + offsetof(IMAGE_SECTION_HEADER, Name), strings);
    section.rva = raw.VirtualAddress;
    // The raw size is padded to the file alignment; the virtual size is the content.
    std::size_t length = raw.SizeOfRawData;
    if (raw.Misc.VirtualSize != 0 && raw.Misc.VirtualSize < length) length = raw.Misc.VirtualSize;
    if (raw.PointerToRawData != 0 && raw.PointerToRawData <= file.size() &&
        length <= file.size() - raw.PointerToRawData) {
      section.bytes = file.substr(raw.PointerToRawData, length);
    }
    sections.push_back(section);
  }

  for (std::size_t index = 0; index < header.NumberOfSymbols; ++index) {
    const std::size_t at = symbols_at + index * kCoffSymbolSize;
    std::uint32_t value = 0;
    std::int16_t section_number = 0;
    std::uint16_t type = 0;
    std::uint8_t storage_class = 0;
    std::uint8_t aux_count = 0;
    if (at + kCoffSymbolSize > file.size()) break;
    std::memcpy(&value, file.data() + at + 8, 4);
    std::memcpy(&section_number, file.data() + at + 12, 2);
    std::memcpy(&type, file.data() + at + 14, 2);
    storage_class = static_cast<std::uint8_t>(file[at + 16]);
    aux_count = static_cast<std::uint8_t>(file[at + 17]);
    index += aux_count;
    if ((type & 0x30) != kCoffFunctionType || (storage_class != kCoffExternal && storage_class != kCoffStatic) ||
        section_number <= 0 || static_cast<std::size_t>(section_number) > sections.size()) {
      continue;
    }
    const std::string_view symbol_name = coff_name(file.data() + at, strings);
    if (symbol_name.empty()) continue;
    image.functions.push_back(FunctionSymbol{sections[section_number - 1].rva + value, symbol_name});
  }
  std::sort(image.functions.begin(), image.functions.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.rva < b.rva; });

  DwarfSections dwarf;
  for (const Section& section : sections) {
    if (section.name == ".debug_line") dwarf.debug_line = section.bytes;
    if (section.name == ".debug_line_str") dwarf.debug_line_str = section.bytes;
    if (section.name == ".debug_str") dwarf.debug_str = section.bytes;
  }
  if (!dwarf.debug_line.empty()) image.lines = DwarfLineTable::parse(dwarf);
}

const ProgramImage& program_image() {
  static const ProgramImage* image = [] {
    auto* loaded = new ProgramImage();
    HMODULE module = GetModuleHandleW(nullptr);
    loaded->base = reinterpret_cast<std::uintptr_t>(module);
    IMAGE_DOS_HEADER dos{};
    std::memcpy(&dos, module, sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    std::memcpy(&nt, reinterpret_cast<const char*>(module) + dos.e_lfanew, sizeof nt);
    loaded->size = nt.OptionalHeader.SizeOfImage;
    read_program_file(*loaded);
    return loaded;
  }();
  return *image;
}

std::string program_symbol(const ProgramImage& image, std::uint32_t rva) {
  const auto& functions = image.functions;
  auto after = std::upper_bound(functions.begin(), functions.end(), rva,
                                [](std::uint32_t value, const FunctionSymbol& f) { return value < f.rva; });
  if (after == functions.begin()) return {};
  return demangle_symbol(std::string(std::prev(after)->name).c_str());
}

// dbghelp serves addresses outside the program (system libraries) by their
// exports; it is single-threaded, so every call holds this lock.
std::string system_symbol(std::uintptr_t address) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != 0;
  }();
  if (!ready) return {};
  alignas(SYMBOL_INFO) unsigned char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 displacement = 0;
  if (!SymFromAddr(GetCurrentProcess(), address, &displacement, symbol)) return {};
  return demangle_symbol(symbol->Name);
}

using WineDosFileNameFn = LPWSTR(CDECL*)(LPCSTR);

// A cross build records its sources under Unix paths. Under Wine those files are
// reachable through a drive letter, and the report should name them the way this
// process sees them (so that paths under the current folder are recognised);
// Wine's kernel32 offers the translation. Elsewhere the path stays as recorded.
std::string path_as_seen_here(std::string path) {
  if (path.empty() || path.front() != '/') return path;
  static const WineDosFileNameFn to_dos = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC address = kernel != nullptr ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    return reinterpret_cast<WineDosFileNameFn>(reinterpret_cast<void*>(address));
  }();
  if (to_dos == nullptr) return path;
  LPWSTR dos = to_dos(path.c_str());
  if (dos == nullptr) return path;
  const int length = static_cast<int>(wcslen(dos));
  const int needed = WideCharToMultiByte(CP_UTF8, 0, dos, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, dos, length, converted.data(), needed, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, dos);
  return converted.empty() ? path : converted;
}

BacktraceSymbol resolve(std::uintptr_t return_address) {
  // A return address points after the call; the call itself is one byte back,
  // which also keeps calls to functions that never return inside their caller.
  const std::uintptr_t address = return_address > 0 ? return_address - 1 : 0;
  BacktraceSymbol symbol;
  const ProgramImage& image = program_image();
  if (image.contains(address)) {
    const auto rva = static_cast<std::uint32_t>(address - image.base);
    symbol.name = program_symbol(image, rva);
    if (auto position = image.lines.lookup(image.preferred_base + rva)) {
      symbol.file = path_as_seen_here(std::move(position->file));
      symbol.line = position->line;
      if (position->column != 0) symbol.column = position->column;
    }
    if (!symbol.name.empty()) return symbol;
  }
  symbol.name = system_symbol(address);
  return symbol;
}

}  // namespace

[[gnu::noinline]] std::vector<BacktraceFrame> capture_backtrace(int skip, int limit) {
  std::vector<BacktraceFrame> frames;
  if (limit <= 0) return frames;
  void* addresses[kCaptureChunk];
  // One more for this function's own frame.
  ULONG next = static_cast<ULONG>(skip < 0 ? 0 : skip) + 1;
  while (frames.size() < static_cast<std::size_t>(limit)) {
    const ULONG want = std::min<ULONG>(kCaptureChunk, static_cast<ULONG>(limit) - static_cast<ULONG>(frames.size()));
    const USHORT got = RtlCaptureStackBackTrace(next, want, addresses, nullptr);
    for (USHORT i = 0; i < got; ++i) {
      BacktraceFrame frame;
      frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
      BacktraceSymbol symbol = resolve(frame.address);
      if (!symbol.name.empty() || symbol.file) frame.symbols.push_back(std::move(symbol));
      frames.push_back(std::move(frame));
    }
    if (got < want) break;
    next += got;
  }
  return frames;
}

}  // namespace golden
