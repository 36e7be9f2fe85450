/*
 * Offers the extension "tlog" but fails every parse with the same error, ignoring the path.
 */
#include "TestLogParser.h"

QStringList TestLogParser::extensions() const {
  return {QStringLiteral("tlog")};
}

QString TestLogParser::name() const {
  return QStringLiteral("TestParser");
}

kestrix::Result<void> TestLogParser::parse(const QString&) {
  return kestrix::Error("Can't open file");
}
