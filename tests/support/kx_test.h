#pragma once
// Test registry: each test file ends with KX_TEST(ClassName) for each QObject test class.
// The area's executable runs one class per process: `tst_<area> ClassName [QtTest options]`.
#include <QObject>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>

namespace kxtest {

using Factory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char* name, Factory factory);

// Folder where the running test may write; removed when the process ends.
QString tempDir();

}  // namespace kxtest

#define KX_TEST(Cls) \
  static const bool kx_registered_##Cls = kxtest::registerTest(#Cls, [] { return std::make_unique<Cls>(); });
