// The report forms, one row each: read by the command line (the names --format
// takes, the unstable gate, the usage text and its errors), the entry (whether
// the words are coloured) and the listing (how --list shows the cases). Adding a
// form is a row here and its writer (report/driver.cpp makes the writers).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runner/options.h"

namespace golden {

// The forms a listing takes: the JUnit form has no document for one.
enum class ListingForm { Pretty, Terse, Json };

struct ReportForm {
  ReportFormat format;
  std::string_view name;         // as --format names it
  bool needs_unstable;           // accepted only with -Z unstable-options
  bool coloured;                 // its words may be coloured (--color)
  ListingForm listing;           // how --list shows the cases in this form
  std::string_view description;  // what the usage text says of it
};

// In the order of ReportFormat, which is the order the usage text names them.
inline constexpr std::array kReportForms = {
    ReportForm{ReportFormat::Pretty, "pretty", false, true, ListingForm::Pretty, "Print verbose output"},
    ReportForm{ReportFormat::Terse, "terse", false, true, ListingForm::Terse, "Display one character per test"},
    ReportForm{ReportFormat::Json, "json", true, false, ListingForm::Json, "Output a json document"},
    ReportForm{ReportFormat::Junit, "junit", true, false, ListingForm::Pretty, "Output a JUnit document"},
};

constexpr bool rows_follow_the_formats() {
  for (std::size_t i = 0; i < kReportForms.size(); ++i) {
    if (static_cast<std::size_t>(kReportForms[i].format) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_formats(), "kReportForms holds one row per ReportFormat, in its order");

// The row of `format`.
const ReportForm& report_form(ReportFormat format);
// The row --format calls `name`; nothing for a name no form has.
const ReportForm* report_form_named(std::string_view name);
// The names joined for a sentence: "pretty, terse, json or junit".
std::string report_form_names();

}  // namespace golden
