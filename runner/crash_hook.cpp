// The crash hook: while a run captures case output, a failure that ends the
// process must not take the case's captured bytes down with it.
#include <atomic>

#include "runner/crash_hook.h"
#include "runner/failure_detail.h"

namespace golden {

namespace {
std::atomic<bool> hook_installed{false};
}  // namespace

void install_crash_hook() { hook_installed.store(true); }
void remove_crash_hook() { hook_installed.store(false); }

namespace detail {
bool crash_hook_installed() noexcept { return hook_installed.load(); }
}  // namespace detail

}  // namespace golden
