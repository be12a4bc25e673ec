// Number texts shared by the report forms.
#pragma once

#include <chrono>
#include <string>

namespace golden {

// Whole seconds plus nanoseconds / 1e9.
double duration_seconds(std::chrono::nanoseconds duration);
// "0.034s" (three decimals) and "1.27s" (two decimals).
std::string case_time_text(std::chrono::nanoseconds duration);
std::string run_time_text(std::chrono::nanoseconds duration);
// The shortest decimal that reads back as the same double, never in exponent
// form, no fractional part when integral: 1.5, 2, 0.0001.
std::string shortest_double(double value);

}  // namespace golden
