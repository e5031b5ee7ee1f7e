#pragma once
// Widget tests on screens of a chosen size: the offscreen platform given a screen layout.

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

struct TestScreen {
  QString name;
  QRect area;  // in the virtual desktop; side by side screens do not overlap
};

// Creates the application on the offscreen platform with exactly these screens, then returns
// what `run` returns (it creates the test object and runs it with QTest::qExec).
int execOnScreens(const QList<TestScreen>& screens, int argc, char** argv,
                  const std::function<int()>& run);
