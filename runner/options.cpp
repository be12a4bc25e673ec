/*
 * Picks the warning and critical time limits for a case by its kind; three kinds read the run's
 * options, Unknown gets fixed values.
 */
#include "runner/options.h"

namespace golden {

TimeThreshold thresholds_for(const TimeOptions& options, CaseKind kind) {
  switch (kind) {
    case CaseKind::Unit: return options.unit;
    case CaseKind::Integration: return options.integration;
    case CaseKind::Doc: return options.doc;
    case CaseKind::Unknown: return TimeThreshold{std::chrono::seconds(60), std::chrono::seconds(120)};
  }
  return TimeThreshold{std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace golden
