// The crash hook around failures that cannot be contained: it flushes the
// failing thread's captured bytes to standard output first.
#pragma once

namespace golden {

void install_crash_hook();
void remove_crash_hook();

}  // namespace golden
