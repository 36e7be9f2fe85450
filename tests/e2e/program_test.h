#pragma once
// A test class over one run of the real program.
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <utility>

#include "e2e_commands.h"
#include "kx_kestrix_process.h"

namespace kxtest {

// The program is started, with the extra arguments, before the first test function; a class that
// puts files into its home folder first declares an initTestCase of its own.
class ProgramTest : public QObject {
  Q_OBJECT

 protected:
  explicit ProgramTest(QStringList extraArgs = {}) : program(std::move(extraArgs)) {}

  KestrixProcess program;

  Reply call(const QString& command, const QJsonObject& params = {}) {
    return kxtest::call(program.client(), command, params);
  }

 private slots:
  void initTestCase() { QVERIFY2(program.start(), qPrintable(program.failure())); }
};

}  // namespace kxtest
