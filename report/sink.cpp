#include "report/sink.h"

#include "platform/stdio.h"

namespace golden {

IoResult<void> StdoutSink::write(std::string_view bytes) { return write_stdout(bytes); }

// write_stdout does not buffer, so there is nothing to push out.
IoResult<void> StdoutSink::flush() { return {}; }

}  // namespace golden
