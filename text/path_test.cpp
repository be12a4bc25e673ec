#include "text/path.h"

#include <gtest/gtest.h>

namespace golden {
namespace {

// A narrow std::string turned into a path is read in the ANSI code page on
// Windows; these names only come through whole when both ways are UTF-8.
TEST(PathText, NonAsciiNamesCrossBothWaysUnchanged) {
  const std::u8string names[] = {u8"plain.log", u8"projets été (x86)", u8"é-тест.log", u8"日本語/ファイル",
                                 u8"\U0001F600 emoji"};
  for (const std::u8string& name : names) {
    const std::string utf8(reinterpret_cast<const char*>(name.data()), name.size());
    SCOPED_TRACE(utf8);
    const std::filesystem::path path = path_from_utf8(utf8);
    EXPECT_EQ(path, std::filesystem::path(name));
    EXPECT_EQ(path_to_utf8(path), path_to_utf8(std::filesystem::path(name)));
    EXPECT_EQ(path_from_utf8(path_to_utf8(path)), path);
  }
  // Without separators to convert, the text comes back byte for byte.
  EXPECT_EQ(path_to_utf8(path_from_utf8("\xC3\xA9-\xD1\x82.log")), "\xC3\xA9-\xD1\x82.log");
}

TEST(PathText, EmptyTextIsTheEmptyPath) {
  EXPECT_TRUE(path_from_utf8("").empty());
  EXPECT_EQ(path_to_utf8(std::filesystem::path()), "");
}

}  // namespace
}  // namespace golden
