/*
 * Looks up rows of the report form table by format or by name, and joins the names for messages.
 */
#include "runner/report_forms.h"

#include <source_location>

#include "runner/failure.h"

namespace golden {

const ReportForm& report_form(ReportFormat format) {
  const auto row = static_cast<std::size_t>(format);
  // Stops a format value outside the enumerators from indexing past the table.
  if (row >= kReportForms.size()) {
    panic("no row in the table of report forms for format " + std::to_string(row), std::source_location::current());
  }
  return kReportForms[row];
}

const ReportForm* report_form_named(std::string_view name) {
  for (const ReportForm& form : kReportForms) {
    if (form.name == name) return &form;
  }
  return nullptr;
}

std::string report_form_names() {
  std::string names;
  for (std::size_t i = 0; i < kReportForms.size(); ++i) {
    // With four names, i = 1 and 2 add ", " and i = 3 adds " or ".
    if (i > 0) names += i + 1 == kReportForms.size() ? " or " : ", ";
    names += kReportForms[i].name;
  }
  return names;
}

}  // namespace golden
