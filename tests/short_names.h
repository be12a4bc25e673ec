// The short names tests/golden_quorl.cpp is written with, each standing for
// its GOLDEN_ form. Failure texts and the registry's spans name line:column
// positions in that file, which users and scripts read, so its checks cannot
// grow a prefix. Only the case file includes this header: GoogleTest has a FAIL
// of its own, and no test program may see these names.
#pragma once

#include "runner/case.h"
#include "runner/check.h"

// The span of a case name starts after "TC(", as the case file spells it.
#define TC(name) GOLDEN_TC_SPELLED_(name, "TC(")
// Stringified here, so that the failure text is the condition as written.
#define CHECK(cond) GOLDEN_CHECK_AS_WRITTEN_(cond, #cond)
#define CHECK_MSG(cond, ...) GOLDEN_CHECK_MSG(cond, __VA_ARGS__)
#define CHECK_EQ(left, right) GOLDEN_CHECK_EQ(left, right)
#define CHECK_EQ_MSG(left, right, ...) GOLDEN_CHECK_EQ_MSG(left, right, __VA_ARGS__)
#define FAIL(...) GOLDEN_FAIL(__VA_ARGS__)
#define EXPECT(text) GOLDEN_EXPECT(text)
#define UNWRAP() GOLDEN_UNWRAP()
