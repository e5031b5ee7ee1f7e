#include "doctor/findings.hpp"

namespace sorvane {

// No rules are judged yet: the report carries its facts with no findings and no tips,
// and the summary counts nothing.
void judge_report(CheckupReport& report) {
  report.findings.clear();
  report.tips.clear();
  report.summary = CheckupSummary{};
}

}  // namespace sorvane
