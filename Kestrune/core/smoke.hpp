#pragma once
// The smoke-test mode: one line of output from a refresh, then a normal quit.

#include <QString>

#include <functional>

class AppModel;

namespace Smoke {

// VEK_SMOKE_TEST is exactly "1".
bool requested();

// "SMOKE app=<app|nil> version=<version|nil> ready=<true|false> issues=<n> settingsKeys=<n>"
// from the model's status and settings documents.
QString line(const AppModel& model);

// Waits 3 seconds, refreshes `model`, prints line() and a newline on standard output, flushes
// it and calls `quit`.
void start(AppModel& model, std::function<void()> quit);

}  // namespace Smoke
