// The nine golden regression cases of the quorl tool. Each runs one scenario of
// the tool in a fresh isolated home and compares the outcome with the golden
// files. Failure texts show positions in this file: mind the layout.
#include "tests/golden_quorl.h"

#include <algorithm>
#include <array>

#include "platform/env.h"
#include "tests/short_names.h"
#include "runner/check.h"
#include "runner/project.h"
#include "tests/golden_support.h"

namespace golden_quorl {

std::filesystem::path default_tool_path() {
    auto tool = golden::project_root() / "target" / "debug" / "quorl";
    tool.replace_extension("exe");
    return tool;
}

std::string forward_slashes(const std::filesystem::path& path) {
    std::string text = path_display(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A case's home: ".tmp" and six random characters in the system temporary folder.
golden::IoResult<std::filesystem::path> temp_home() { return golden::create_recorded_dir(".tmp", 6); }

IsolatedHome isolated_home() {
    IsolatedHome home(temp_home().UNWRAP());
    const Path claude_dir = home.path().join(".claude");
    create_in_home(claude_dir.fs_path()).UNWRAP();

    // The agent host's settings name the tool built with the project, whatever
    // QUORL_BINARY says. The path is JSON-escaped, so that a folder with a quote
    // in its name still gives valid JSON; ordinary paths need no escaping.
    const std::string tool = json_escaped(forward_slashes(default_tool_path()));
    std::string json = R"({"env":{"QUORL":")";
    json += tool;
    json += R"(","LIVE":")";
    json += tool;
    json += R"( live"},"hooks":{}})";
    save_file(claude_dir.join("settings.json").fs_path(), json).UNWRAP();
    return home;
}

void add_tool_env(golden::Command& command, const Path& home, const std::string& tool) {
    command.env("HOME", home.fs_path()).env("USERPROFILE", home.fs_path());
    command.env("VQM_HOME", home.join(".vqm").fs_path()).env("QUORL", tool).env("LIVE", tool + " live");
}

golden::Command tool_command(const Path& home) {
    const auto chosen = golden::get_env("QUORL_BINARY").text();
    golden::Command command(chosen ? path_from_utf8(*chosen) : default_tool_path());
    add_tool_env(command, home, forward_slashes(command.program()));
    return command;
}

// The expectations are files in the project, read anew at every check: nothing
// is cached between cases.
std::filesystem::path golden_dir() { return golden::project_root() / "tests/golden/quorl"; }

std::int32_t golden_exit_code(std::string_view name) {
    const auto path = golden_dir() / path_from_utf8(std::string(name) + ".exitcode");
    const auto file = read_utf8_text(path);
    const auto text = file ? golden::trim_unicode_whitespace(*file) : std::string_view();
    if (!file) [[unlikely]] FAIL("Failed to read ", path_display(path), ": ", file.error().display());
    return parse_i32(text).UNWRAP();
}

// Compared byte for byte: line endings and trailing line breaks count.
std::string golden_stdout(std::string_view name) {
    const auto path = golden_dir() / path_from_utf8(std::string(name) + ".stdout");
    auto file = read_file(path);
    if (!file) [[unlikely]] FAIL("Failed to read ", path_display(path), ": ", file.error().display());
    return std::move(*file);
}

// Macros, so that a failed check reports the line of the case that made it.
#define CHECK_EXIT_CODE(output, name) \
    do { if (!updated_exit_code(name, observed_exit_code(output), ::std::source_location::current())) CHECK_EQ_MSG(observed_exit_code(output), golden_exit_code(name), "exit code mismatch for ", name); } while (false)
#define CHECK_STDOUT(output, name) \
    do { if (!updated_stdout(name, (output).stdout_bytes, ::std::source_location::current())) CHECK_EQ(golden::Bytes{(output).stdout_bytes}, golden::Bytes{golden_stdout(name)}); } while (false)

TC(golden_list_empty) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("list")
        .output()
        .EXPECT("failed to run quorl.sh list");

    CHECK_EXIT_CODE(output, "list_empty");

    // With nothing set up the listing itself stays empty: the notice that there
    // is nothing goes to standard error, so that scripts reading the list of
    // perches never take it for one. The golden file holds the exact bytes,
    // trailing line breaks included.
    CHECK_STDOUT(output, "list_empty");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);
    CHECK_MSG(contains(stderr_text, "No quorls."),
              "list_empty stderr should contain 'No quorls.', got: ", stderr_text);
}

// An unknown command must be refused loudly, on standard error, and with an
// exit status that tells scripts nothing was done (its golden exit code is not
// 0). A typo in a script should be found at the first run, not when a message
// goes missing later.
TC(golden_unknown_cmd) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("foobar")
        .output()
        .EXPECT("failed to run quorl.sh foobar");

    CHECK_EXIT_CODE(output, "unknown_cmd");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);

    // The error names the word that was not understood ...

    CHECK_MSG(contains(stderr_text, "foobar"),
              "unknown_cmd stderr should mention 'foobar', got: ", stderr_text);

    // ... and the usage tells what would have been understood. Markers are
    // compared case-sensitively: a lowercase "usage:" does not do.
    CHECK_MSG(contains(stderr_text, "Usage:"),
              "unknown_cmd stderr should contain 'Usage:', got: ", stderr_text);
}

// Stopping a perch that was never set up is not an error: sessions stop their
// perch when they end, and a session that ends twice, or after its home was
// wiped, must not fail for it. The confirmation names the perch all the same,
// so that the caller can tell which stop it was.
TC(golden_stop_nonexistent) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("stop")
        .arg("nosuchid")
        .output()
        .EXPECT("failed to run quorl.sh stop nosuchid");

    CHECK_EXIT_CODE(output, "stop_nonexistent");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);

    // Status lines go to standard error; standard output stays free for data.

    CHECK_MSG(contains(stderr_text, "STOPPED:nosuchid"),
              "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ", stderr_text);
}

// The agent host calls the two session hooks whenever a session ends or starts
// again. In a home where nothing was ever set up they must succeed without a
// word, or every fresh machine would begin with an error; only the exit code
// is judged.
TC(golden_cleanup_session_empty) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("cleanup-session")
        .output()
        .EXPECT("failed to run quorl.sh cleanup-session");

    CHECK_EXIT_CODE(output, "cleanup_session_empty");
}

// Resuming a session in a home without any state finds nothing to pick up
// again. That is the normal state of a fresh machine, not an error: the hook
// runs for every session, including the very first one an agent host starts.
// As with the cleanup hook, a quiet success is all that is asked, and only the
// exit code is judged.
TC(golden_session_resume_empty) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("session-resume")
        .output()
        .EXPECT("failed to run quorl.sh session-resume");

    CHECK_EXIT_CODE(output, "session_resume_empty");
}

// Setting up a perch is what a session does first. The tool announces the perch
// on standard error and leaves the ready entry that senders look for under its
// home; the state folder does not exist before (the isolated home holds only
// the agent host's settings), so the tool must create it.
//
// Nothing stops the perch afterwards: it goes away with the isolated home, and
// stopping is judged by golden_stop_nonexistent and golden_stop_all.
//
// One scenario, three checks, in the order the tool's user would notice them.
TC(golden_setup) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("setup")
        .arg("testid")
        .output()
        .EXPECT("failed to run quorl.sh setup testid");

    CHECK_EXIT_CODE(output, "setup");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);

    // Agents wait for this line before they hand the perch's name to their
    // peers.
    CHECK_MSG(contains(stderr_text, "READY:testid"),
              "setup stderr should contain 'READY:testid', got: ", stderr_text);

    // The entry is looked for once, right after the command returned: a tool
    // that marks itself ready later, from the background, is too late for the
    // agents that wait on it.
    CHECK(home.path().join(".vqm/quorlery/testid/ready").exists());
}

// A message from one session to another, through the shell.
TC(golden_deliver) {
    auto home = isolated_home();
    // Only the perch matters here; golden_setup judges what setup printed.
    tool_command(home.path())
        .arg("setup")
        .arg("recvr")
        .output()
        .EXPECT("setup recvr failed");

    // The message travels through a real pipe, the way agents send it: the
    // shell runs echo and the tool at the default tool path (never the
    // QUORL_BINARY one, which only tool commands use), and the tool reads its
    // standard input to the end.
    //
    // The exit status is the shell's, which is the tool's as the last program
    // of the pipeline; the captured standard error holds what the shell and
    // both programs wrote there. Shell and tool get the same five variables as
    // every tool command.

    auto output = shell_pipeline(home.path(),
                                 "echo 'hello world' | ",
                                 " deliver recvr senderid")
        .output()
        .EXPECT("deliver failed");

    CHECK_EXIT_CODE(output, "deliver");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);

    // The sender learns that the message landed in the inbox; the receiver
    // reads it with "live".
    CHECK_MSG(contains(stderr_text, "SENT:recvr"),
              "deliver stderr should contain 'SENT:recvr', got: ", stderr_text);

    // Stop the perch, as a session that ends would. Whether that works is for
    // golden_stop_nonexistent and golden_stop_all to judge: any result here,
    // even a failure to start, is ignored, and the isolated home goes away in
    // any case.
    (void)tool_command(home.path()).arg("stop").arg("recvr").output();
}

// Delivering to a perch that does not exist must fail, and say so. Nothing is
// set up in this home, so any target is missing; the pipeline is the one of
// golden_deliver with another message and other names. The tool still reads
// the message to the end before it refuses, so that the sender's side of the
// pipe never sees it vanish halfway.
TC(golden_deliver_no_target) {
    auto home = isolated_home();

    // The refusal must show in the exit status, which the shell passes on from
    // the tool as the last program of the pipeline: an agent whose peer has
    // gone has to notice from the status alone, whatever it does with the
    // text. The golden exit code says which status that is.
    //
    // The command text spells the tool's path as shell_pipeline makes it: as it
    // is for plain paths, quoted for the shell otherwise.

    auto output = shell_pipeline(home.path(),
                                 "echo 'msg' | ",
                                 " deliver nosuchid fromid")
        .output()
        .EXPECT("deliver_no_target failed");

    CHECK_EXIT_CODE(output, "deliver_no_target");

    const std::string stderr_text = golden::decode_utf8_lossy(output.stderr_bytes);

    // The refusal names the target, so that the sender can tell which of its
    // peers has gone.
    CHECK_MSG(contains(stderr_text, "NO_PERCH:nosuchid"),
              "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ", stderr_text);
}

// Stopping every perch where none was set up succeeds quietly: a session that
// cleans up blindly must not fail for it. Unlike golden_stop_nonexistent there
// is no marker to look for, as there was no perch to confirm; only the exit
// code is judged.
TC(golden_stop_all) {
    auto home = isolated_home();
    auto output = tool_command(home.path())
        .arg("stop")
        .arg("--all")
        .output()
        .EXPECT("failed to run quorl.sh stop --all");

    CHECK_EXIT_CODE(output, "stop_all");
}

// The shell gets the path inserted into its command text. Paths made of plain
// characters stand there as they are; any other path is single-quoted for the
// shell, so that a project folder with a space or a shell character in its name
// neither breaks the pipeline nor runs something else.
golden::Command shell_pipeline(const Path& home, std::string_view input_part, std::string_view tool_part) {
    const std::string tool = forward_slashes(default_tool_path());
    std::string text(input_part);
    text += shell_quoted(tool);
    text += tool_part;
    golden::Command command("bash");
    command.arg("-c").arg(std::move(text));
    add_tool_env(command, home, tool);
    return command;
}

}  // namespace golden_quorl

std::span<const golden::CaseDescriptor> golden_quorl_registry() {
    using namespace golden_quorl;
    static const std::array registry = {
        golden_cleanup_session_empty_case(),
        golden_deliver_case(),
        golden_deliver_no_target_case(),
        golden_list_empty_case(),
        golden_session_resume_empty_case(),
        golden_setup_case(),
        golden_stop_all_case(),
        golden_stop_nonexistent_case(),
        golden_unknown_cmd_case(),
    };
    return registry;
}
