#include "platform/files.h"

namespace golden {

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, kClosed);
  }
  return *this;
}

FileWriter::~FileWriter() { close(); }

}  // namespace golden
