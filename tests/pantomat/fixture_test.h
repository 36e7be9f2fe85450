#pragma once
// A test class over the automation fixture window.
#include <QApplication>
#include <QObject>
#include <memory>

#include "kx_automation_fixture.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"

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

// The same, with an in-process client of the automation commands.
class ClientFixtureTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<AutomationFixture> f;
  std::unique_ptr<pantomat::PantomatClient> client;

 private slots:
  void init() {
    f = std::make_unique<AutomationFixture>();
    client = std::make_unique<pantomat::PantomatClient>();
  }
  void cleanup() {
    client.reset();
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }
};

// The same, with a command executor.
class ExecutorFixtureTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<AutomationFixture> f;
  std::unique_ptr<pantomat::CommandExecutor> executor;

 private slots:
  void init() {
    f = std::make_unique<AutomationFixture>();
    executor = std::make_unique<pantomat::CommandExecutor>();
  }
  void cleanup() {
    executor.reset();
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }
};

}  // namespace kxtest
