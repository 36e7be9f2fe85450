/*
 * Gives fixed answers without touching a file: every parse fails, while start and finish succeed
 * and transitions are dropped. The parser and writer sides both give the extension "dlog".
 */
#include "TestDualLogPlugin.h"

QStringList TestDualLogPlugin::extensions() const {
  return {QStringLiteral("dlog")};
}

QString TestDualLogPlugin::name() const {
  return QStringLiteral("DualPlugin");
}

kestrix::Result<void> TestDualLogPlugin::parse(const QString&) {
  return kestrix::Error("Can't open file");
}

kestrix::Result<void> TestDualLogPlugin::start(const QString&, const QString&, const QString&) {
  return {};
}

kestrix::Result<void> TestDualLogPlugin::finish() {
  return {};
}

QString TestDualLogPlugin::fileExtension() const {
  return QStringLiteral("dlog");
}

void TestDualLogPlugin::addTransition(std::int64_t, std::int32_t, std::uint16_t) {}
