// The golden_quorl program: the nine golden cases handed to the runner.
#include "platform/exit.h"
#include "platform/fatal.h"
#include "program/entry.h"
#include "tests/golden_quorl.h"

int main(int argc, char** argv) {
  // First, so that no tool the run starts, and no failure of the run, waits on a dialog.
  golden::fail_without_dialogs();
  // The report and the after-run lines are out and flushed by now; the end must
  // not wait for anything (see end_process).
  golden::end_process(golden::run_entry(argc, argv, golden_quorl_registry()));
}
