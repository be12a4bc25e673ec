// quorl: hands short messages between agent sessions on one machine.
//
// Every session that wants mail sets up a perch: a folder named after the
// session under the tool's home, holding a `ready` entry (the session is
// listening) and an `inbox` file. Others deliver into that inbox; the session
// drains it with `live`. The home is VQM_HOME, or .vqm in the user's home.
//
// Status lines go to standard error ("READY:<id>", "SENT:<id>", ...), so that
// standard output carries only data: the perch list and the drained inbox.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command was understood but could not be done
constexpr int kExitUsage = 2;   // the command line itself is wrong

constexpr std::string_view kUsage =
    "Usage: quorl <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  setup ID                 set up the perch ID and mark it ready\n"
    "  deliver TARGET SENDER    deliver standard input to the inbox of TARGET\n"
    "  live ID                  print the inbox of ID and empty it\n"
    "  list                     list the perches\n"
    "  stop ID                  remove the perch ID\n"
    "  stop --all               remove every perch\n"
    "  cleanup-session          tidy up after the current agent session\n"
    "  session-resume           pick up the current agent session again\n"
    "\n"
    "The perches live under VQM_HOME, or .vqm in the home folder.\n";

void err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }
void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int usage_error(std::string_view message) {
  err("quorl: ");
  err(message);
  err("\n\n");
  err(kUsage);
  return kExitUsage;
}

// Text is UTF-8 here as in the tester, whose crossing between text and paths
// this tool does not share: a narrow string given to fs::path is read in the
// ANSI code page on Windows, so text and paths meet only in these two.
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

int io_failure(std::string_view what, const fs::path& path, const std::error_code& error) {
  err("quorl: ");
  err(what);
  err(" ");
  err(path_to_utf8(path));
  err(": ");
  err(error.message());
  err("\n");
  return kExitFailed;
}

std::optional<fs::path> env_path(const char* name) {
#ifdef _WIN32
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
#else
  const char* value = std::getenv(name);
#endif
  if (value == nullptr || *value == 0) return std::nullopt;
#ifdef _WIN32
  return fs::path(std::wstring(value));
#else
  return path_from_utf8(value);
#endif
}

std::optional<fs::path> tool_home() {
  if (auto home = env_path("VQM_HOME")) return home;
  if (auto home = env_path("HOME")) return *home / ".vqm";
  if (auto home = env_path("USERPROFILE")) return *home / ".vqm";
  return std::nullopt;
}

// Identifiers become folder names, so they must never reach outside the perch
// folder: no separators, no leading dot.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 100 || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

class Quorlery {
 public:
  explicit Quorlery(fs::path home) : root_(std::move(home) / "quorlery") {}

  fs::path perch(std::string_view id) const { return root_ / path_from_utf8(id); }

  bool has_perch(std::string_view id) const {
    std::error_code ignored;
    return fs::is_directory(perch(id), ignored);
  }

  std::vector<std::string> perches(std::error_code& error) const {
    std::vector<std::string> ids;
    if (!fs::exists(root_, error)) return ids;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored)) ids.push_back(path_to_utf8(it->path().filename()));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

 private:
  fs::path root_;
};

int cmd_setup(const Quorlery& quorlery, std::string_view id) {
  const fs::path perch = quorlery.perch(id);
  std::error_code error;
  fs::create_directories(perch, error);
  if (error) return io_failure("cannot create perch", perch, error);
  const fs::path ready = perch / "ready";
  std::ofstream marker(ready, std::ios::binary | std::ios::trunc);
  if (!marker) return io_failure("cannot write", ready, std::make_error_code(std::errc::io_error));
  err("READY:");
  err(id);
  err("\n");
  return kExitOk;
}

int cmd_deliver(const Quorlery& quorlery, std::string_view target, std::string_view sender) {
  // Read the whole message first: the sender's pipe must be drained whether or
  // not the target exists.
  const std::string message{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (!quorlery.has_perch(target)) {
    err("NO_PERCH:");
    err(target);
    err("\n");
    return kExitFailed;
  }
  const fs::path inbox = quorlery.perch(target) / "inbox";
  std::ofstream file(inbox, std::ios::binary | std::ios::app);
  file << "from " << sender << ": " << message;
  if (!message.empty() && message.back() != '\n') file << '\n';
  file.flush();
  if (!file) return io_failure("cannot write", inbox, std::make_error_code(std::errc::io_error));
  err("SENT:");
  err(target);
  err("\n");
  return kExitOk;
}

int cmd_live(const Quorlery& quorlery, std::string_view id) {
  if (!quorlery.has_perch(id)) {
    err("NO_PERCH:");
    err(id);
    err("\n");
    return kExitFailed;
  }
  const fs::path inbox = quorlery.perch(id) / "inbox";
  std::ifstream file(inbox, std::ios::binary);
  const std::string mail{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();
  out(mail);
  std::error_code ignored;
  fs::remove(inbox, ignored);
  return kExitOk;
}

int cmd_list(const Quorlery& quorlery) {
  std::error_code error;
  const auto ids = quorlery.perches(error);
  if (error) return io_failure("cannot list", quorlery.perch(""), error);
  if (ids.empty()) {
    err("No quorls.\n");
    return kExitOk;
  }
  for (const auto& id : ids) {
    out(id);
    out("\n");
  }
  return kExitOk;
}

int stop_one(const Quorlery& quorlery, std::string_view id) {
  std::error_code error;
  fs::remove_all(quorlery.perch(id), error);
  if (error) return io_failure("cannot remove", quorlery.perch(id), error);
  err("STOPPED:");
  err(id);
  err("\n");
  return kExitOk;
}

int cmd_stop_all(const Quorlery& quorlery) {
  std::error_code error;
  const auto ids = quorlery.perches(error);
  if (error) return io_failure("cannot list", quorlery.perch(""), error);
  int status = kExitOk;
  for (const auto& id : ids) status = std::max(status, stop_one(quorlery, id));
  return status;
}

int run(const std::vector<std::string_view>& args) {
  if (args.empty()) return usage_error("no command given");
  const std::string_view command = args[0];
  const std::size_t operands = args.size() - 1;

  auto wants = [&](std::size_t count) { return operands == count; };
  auto bad_arity = [&] { return usage_error("wrong number of arguments for '" + std::string(command) + "'"); };
  auto check_ids = [&]() -> std::optional<int> {
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (!valid_id(args[i])) return usage_error("invalid id '" + std::string(args[i]) + "'");
    }
    return std::nullopt;
  };

  const auto home = tool_home();
  const bool known = command == "setup" || command == "deliver" || command == "live" || command == "list" ||
                     command == "stop" || command == "cleanup-session" || command == "session-resume";
  if (!known) return usage_error("unknown command '" + std::string(command) + "'");
  if (!home) {
    err("quorl: no home: set VQM_HOME or HOME\n");
    return kExitFailed;
  }
  const Quorlery quorlery(*home);

  if (command == "cleanup-session" || command == "session-resume") {
    // Nothing is kept per agent session yet; both succeed with nothing to do.
    return wants(0) ? kExitOk : bad_arity();
  }
  if (command == "list") return wants(0) ? cmd_list(quorlery) : bad_arity();
  if (command == "stop" && wants(1) && args[1] == "--all") return cmd_stop_all(quorlery);

  const std::size_t needed = command == "deliver" ? 2 : 1;
  if (!wants(needed)) return bad_arity();
  if (auto failed = check_ids()) return *failed;
  if (command == "setup") return cmd_setup(quorlery, args[1]);
  if (command == "deliver") return cmd_deliver(quorlery, args[1], args[2]);
  if (command == "live") return cmd_live(quorlery, args[1]);
  return stop_one(quorlery, args[1]);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Messages pass through byte for byte, without line-end translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = run(args);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
