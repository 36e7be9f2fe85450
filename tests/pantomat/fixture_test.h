#pragma once
// A test class over the automation fixture window.
#include <QApplication>
#include <QObject>
#include <memory>

#include "kx_automation_fixture.h"

namespace kxtest {

// Every test function gets a new fixture window, gone before the next with no window left active.
class FixtureTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<AutomationFixture> f;

 private slots:
  void init() { f = std::make_unique<AutomationFixture>(); }
  void cleanup() {
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }
};

}  // namespace kxtest
