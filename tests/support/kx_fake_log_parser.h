#pragma once
// Log parsers for tests of Log-replay mode: plain objects (no plug-in), registered in the program's
// parser registry before the main window is built. Their logs are made in code and filed under a
// path; a parse of that path hands out a fresh copy, as a real parser makes a new log per parse.
// Only for tests that link kestrix2_lib.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/plugin_registries.h"
#include "model/log_types.h"
#include "plugins/LogParser.h"

namespace kxtest {

// What parsing one path gives: the error, or the tree text and the log.
struct FakeLog {
  std::optional<std::string> error;
  QByteArray treeXml;
  std::shared_ptr<kestrix::LogInfo> log;  // may be null: a parser that hands out no log
};

class FakeLogParser : public LogParser {
 public:
  FakeLogParser(QString name, QStringList suffixes, bool legacy)
      : parserName(std::move(name)), suffixes(std::move(suffixes)), legacy(legacy) {}
  ~FakeLogParser() = default;

  QStringList extensions() const override { return suffixes; }
  QString name() const override { return parserName; }
  bool isLegacyFormat() const override { return legacy; }
  kestrix::Result<void> parse(const QString& path) override {
    ++parses;
    const auto found = logs().find(path);
    if (found == logs().end()) return std::unexpected(std::string("Can't open file"));
    const FakeLog& scripted = found->second;
    if (scripted.error) return std::unexpected(*scripted.error);
    treeXml = scripted.treeXml;
    logInfo = scripted.log ? std::make_shared<kestrix::LogInfo>(*scripted.log) : nullptr;
    return {};
  }

  // The logs of every fake parser, by path.
  static std::map<QString, FakeLog>& logs() {
    static std::map<QString, FakeLog> filed;
    return filed;
  }

  int parses = 0;

 private:
  QString parserName;
  QStringList suffixes;
  bool legacy;
};

struct FakeLogParsers {
  std::shared_ptr<FakeLogParser> current;  // "tlog"
  std::shared_ptr<FakeLogParser> legacy;   // "tlog3"
};

// Registers "FakeLogParser" ("tlog", the current format) and "FakeLegacyLogParser" ("tlog3", the
// older one) once per process; the registry never lets go of them.
inline FakeLogParsers registerFakeLogParsers() {
  static const FakeLogParsers parsers = [] {
    FakeLogParsers made{std::make_shared<FakeLogParser>("FakeLogParser", QStringList{"tlog"}, false),
                        std::make_shared<FakeLogParser>("FakeLegacyLogParser", QStringList{"tlog3"}, true)};
    registerLogParser(made.current->name(), made.current);
    registerLogParser(made.legacy->name(), made.legacy);
    return made;
  }();
  return parsers;
}

}  // namespace kxtest
