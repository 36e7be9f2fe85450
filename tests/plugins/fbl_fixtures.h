#pragma once
// Small ".fbl" logs for the FlatLogParser tests, parsed through the built plug-in, and the golden
// XML each is compared with.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

#include "fbl_bytes.h"
#include "fbl_gen.h"
#include "plugin_fixtures.h"

namespace kxtest {

inline constexpr const char* kFlatLogParser = "FlatLogParser";
inline constexpr const char* kFblCorrupted = "Log file is corrupted";
inline constexpr const char* kFblVerification = "Flatbuffer verification failed";

// A log of the tree's buffer and the records.
inline QByteArray fblLog(const fbl::Tree& tree, std::vector<fbl::Record> records = {}) {
  return QByteArray::fromStdString(fbl::encode({.buffer = fbl::buildBuffer(tree), .records = std::move(records)}));
}
inline QByteArray fblLog(const fbl::LogFile& file) {
  return QByteArray::fromStdString(fbl::encode(file));
}

// A test class over the FlatLogParser plug-in.
class FlatLogParserTest : public ParserTest {
 protected:
  FlatLogParserTest() : ParserTest(kFlatLogParser) {}
};

// Writes the bytes to a file of their own and parses it.
inline kestrix::Result<void> parseFbl(LogParser& parser, const QByteArray& bytes) {
  return parseWritten(parser, bytes, QStringLiteral("fbl"));
}

// The folder of the golden XML texts, each checked by hand once.
inline QString goldenDir() {
  return QStringLiteral(KX_TEST_DATA_DIR "/fbl");
}

inline QByteArray golden(const QString& name) {
  QFile file(QDir(goldenDir()).filePath(name + ".xml"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing golden " + name.toUtf8() + ">");
}

// Node models every tree test can use: one of each kind the writers take, without ports.
inline const std::vector<fbl::NodeModel>& plainModels() {
  static const std::vector<fbl::NodeModel> models{{"Go", 1}, {"Check", 2}, {"Seq", 3}, {"Wrap", 4}};
  return models;
}

// A chain of the given number of nodes, uids 1 to length: "Wrap" decorators down to one "Go".
inline fbl::Tree chain(int length) {
  fbl::Tree tree{.models = plainModels()};
  for (int i = 1; i <= length; ++i) {
    fbl::Node node{
        .uid = static_cast<std::uint16_t>(i), .name = "n" + std::to_string(i), .model = i < length ? "Wrap" : "Go"};
    if (i < length) node.children = {static_cast<std::uint16_t>(i + 1)};
    tree.nodes.push_back(std::move(node));
  }
  return tree;
}

}  // namespace kxtest
