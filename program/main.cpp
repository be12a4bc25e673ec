// The golden_quorl program: the nine golden cases handed to the runner.
#include "program/entry.h"
#include "tests/golden_quorl.h"

int main(int argc, char** argv) { return golden::run_entry(argc, argv, golden_quorl_registry()); }
