#pragma once
// Helpers of the window tests. The QApplication itself is made once per test program by
// qt_test_environment.cpp (a gtest global environment).
#include <QCoreApplication>
#include <QTest>
#include <functional>

namespace oktest {

// Lets the event loop run until cond holds or timeoutMs pass; returns cond().
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    return QTest::qWaitFor(cond, timeoutMs);
}

}  // namespace oktest
