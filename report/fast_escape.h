// Fast path, kept for bench/reports.cpp (JSON and JUnit reports of 1,000 cases x 100 KiB): eight-byte scanning, block
// writes. The report writers' escaping of captured output, in one pass over the raw bytes with no decoded copy made
// first: a case's output can be large, and this is the whole cost of writing it. Each function gives exactly the bytes
// of its plain counterpart in report/plain_escape.h, which states the rules.
#pragma once

#include <string>
#include <string_view>

namespace golden {

// Appends plain_json_string(bytes).
void append_json_string(std::string& out, std::string_view bytes);

// Appends plain_junit_cdata(output).
void append_junit_cdata(std::string& out, std::string_view output);

}  // namespace golden
