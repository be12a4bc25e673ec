// The process's command-line arguments as Unicode text.
#pragma once

#include <string>
#include <vector>

#include "platform/io_error.h"

namespace golden {

struct ProcessArgument {
  std::string text;  // UTF-8; when not valid Unicode, the text with U+FFFD replacements
  bool valid_unicode = true;
};

// The arguments as the operating system handed them over, program path first:
// argv on POSIX, the UTF-16 command line on Windows (main's narrow argv there is
// in the ANSI code page and loses characters).
IoResult<std::vector<ProcessArgument>> process_arguments(int argc, char** argv);

}  // namespace golden
