#pragma once
// Small ".btlog" files for the TraceLogParser tests, parsed through the built plug-in.
#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "btlog_gen.h"
#include "plugin_fixtures.h"

namespace kxtest {

using btlog::LogFile;
using btlog::Record;
using btlog::Variant;

inline constexpr const char* kTraceLogParser = "TraceLogParser";
inline constexpr const char* kCorrupted = "Corrupted file";

// A minimal tree document.
inline const std::string kSmallTree = R"(<root TRLIC_format="4"><BehaviorTree ID="T" _uid="1"><A _uid="2"/></BehaviorTree></root>)";

// The bytes of an unsigned 64-bit little-endian number.
inline std::string le64(std::uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A test class over the TraceLogParser plug-in.
class TraceLogParserTest : public ParserTest {
 protected:
  TraceLogParserTest() : ParserTest(kTraceLogParser) {}
};

// Writes the bytes to a file of their own and parses it.
inline kestrix::Result<void> parseBytes(LogParser& parser, const QByteArray& bytes) {
  return parseWritten(parser, bytes, QStringLiteral("btlog"));
}
inline kestrix::Result<void> parseBytes(LogParser& parser, const std::string& bytes) {
  return parseBytes(parser, QByteArray::fromStdString(bytes));
}

}  // namespace kxtest
