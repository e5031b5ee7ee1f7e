#pragma once
// Judging the gathered facts: the findings with their levels and actions, their order,
// the summary counts, the headline and the standing tips.

#include "doctor/report.hpp"

namespace sorvane {

// Fills `findings`, `summary` and `tips` from the facts already in the report. Runs no
// program and touches no file. Never fails.
void judge_report(CheckupReport& report);

}  // namespace sorvane
