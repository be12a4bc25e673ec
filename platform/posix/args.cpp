/*
 * Copies argv into UTF-8 strings, each flagged true if its bytes were already valid and false if
 * they had to be decoded lossily.
 */
#include "platform/args.h"

#include "text/utf8.h"

namespace golden {

IoResult<std::vector<ProcessArgument>> process_arguments(int argc, char** argv) {
  std::vector<ProcessArgument> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string bytes = argv[i] == nullptr ? std::string() : std::string(argv[i]);
    if (is_valid_utf8(bytes)) {
      arguments.push_back({bytes, true});
    } else {
      arguments.push_back({decode_utf8_lossy(bytes), false});
    }
  }
  return arguments;
}

}  // namespace golden
