#include "text/demangle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace golden {
namespace {

TEST(Demangle, SymbolsAndTypes) {
  EXPECT_EQ(demangle_symbol("_ZN6golden3fooEv"), "golden::foo()");
  EXPECT_EQ(demangle_symbol("main"), "main");
  // A C name that happens to be a type's mangling stays a name.
  EXPECT_EQ(demangle_symbol("f"), "f");
  EXPECT_EQ(demangle_symbol("_Znot a name"), "_Znot a name");
  EXPECT_EQ(demangle_type(typeid(std::runtime_error).name()), "std::runtime_error");
  EXPECT_EQ(demangle_type("f"), "float");
  EXPECT_EQ(demangle_type(""), "");
}

}  // namespace
}  // namespace golden
