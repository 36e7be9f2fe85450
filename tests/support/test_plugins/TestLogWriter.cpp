/*
 * The calls succeed without touching a file: start and finish return an empty result, and
 * transitions handed over are dropped.
 */
#include "TestLogWriter.h"

kestrix::Result<void> TestLogWriter::start(const QString&, const QString&, const QString&) {
  return {};
}

kestrix::Result<void> TestLogWriter::finish() {
  return {};
}

QString TestLogWriter::fileExtension() const {
  return QStringLiteral("tlog");
}

QString TestLogWriter::name() const {
  return QStringLiteral("TestWriter");
}

void TestLogWriter::addTransition(std::int64_t, std::int32_t, std::uint16_t) {}
