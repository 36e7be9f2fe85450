// kx_btlog_gen: writes a second-generation ".btlog" log.
//   kx_btlog_gen OUT [--legacy] [--protocol P | --no-protocol] [--xml FILE | --nodes K] [--size N]
//                [--t0 T | --no-t0] [--transitions M] [--record OFFSET:UID:STATUS]... [--tail HEX]
//                [--seed S]
// Without --xml the tree is a generated one of K nodes (default 10); --transitions adds M generated
// records over its uids, then each --record follows in the order given. A usage error exits 2, a
// file that cannot be read or written 1.
#include <QFile>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "btlog_gen.h"

namespace {

using kxtest::btlog::LogFile;
using kxtest::btlog::Record;
using kxtest::loggen::hexBytes;
using kxtest::loggen::number;

constexpr const char* kUsage =
    "usage: kx_btlog_gen OUT [--legacy] [--protocol P | --no-protocol] [--xml FILE | --nodes K] [--size N]\n"
    "                    [--t0 T | --no-t0] [--transitions M] [--record OFFSET:UID:STATUS]... [--tail HEX]\n"
    "                    [--seed S]\n";

// Splits the text at its first two colons and parses the three pieces, so 1500:7:2 gives offset
// 1500, uid 7 and status 2. A missing colon, or a piece that number() rejects, gives nullopt; a
// third colon would stay in the status piece.
std::optional<Record> record(std::string_view text) {
  const auto first = text.find(':');
  // With no first colon, npos is carried over instead of searching again: npos + 1 wraps to 0 and
  // would restart the search at the beginning.
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto offset = number<std::uint64_t>(text.substr(0, first));
  // For 1500:7:2 the colons stand at 4 and 6, so the uid is the 6 - 4 - 1 = 1 character from
  // position 5.
  const auto uid = number<std::uint16_t>(text.substr(first + 1, second - first - 1));
  const auto status = number<std::uint8_t>(text.substr(second + 1));
  if (!offset || !uid || !status) return std::nullopt;
  return Record{*offset, *uid, *status};
}

struct Options {
  std::string out;
  LogFile file;
  std::optional<std::string> xmlPath;
  // Empty unless --nodes was given, so the parser can tell an explicit count from the default that
  // main() fills in.
  std::optional<int> nodes;
  std::size_t transitions = 0;
  std::vector<Record> records;
  std::uint64_t seed = 1;
};

std::optional<Options> parseArguments(int argc, char* argv[]) {
  Options options;
  bool protocolGiven = false;
  bool t0Given = false;
  // Handles one option. nullopt means the name is none of these; false means the option is known
  // but its value, or its combination with an earlier option, is refused.
  const auto option = [&](std::string_view arg, std::string_view value, auto& take) -> std::optional<bool> {
    if (arg == "--legacy") {
      options.file.variant = kxtest::btlog::Variant::Legacy;
      return true;
    }
    if (arg == "--protocol") {
      // --protocol and --no-protocol share one flag, so a second use of either is refused in any
      // order. The short circuit keeps a refused value from replacing the earlier one.
      const bool ok = !protocolGiven && take(number<std::uint8_t>(value), options.file.protocol);
      protocolGiven = true;
      return ok;
    }
    if (arg == "--no-protocol") {
      const bool ok = !protocolGiven;
      options.file.protocol.reset();
      protocolGiven = true;
      return ok;
    }
    if (arg == "--xml")
      return !options.nodes && !options.xmlPath && take(std::optional<std::string>(value), options.xmlPath);
    if (arg == "--nodes") {
      const auto nodes = number<int>(value);
      // --nodes and --xml exclude each other whichever comes first, because each branch checks for
      // the other. Counts of zero or less are refused here.
      return !options.xmlPath && !options.nodes && nodes && *nodes > 0 && take(nodes, options.nodes);
    }
    if (arg == "--size") return take(number<std::int32_t>(value), options.file.declaredSize);
    if (arg == "--t0") {
      const bool ok = !t0Given && take(number<std::uint64_t>(value), options.file.t0);
      t0Given = true;
      return ok;
    }
    if (arg == "--no-t0") {
      const bool ok = !t0Given;
      options.file.t0.reset();
      t0Given = true;
      return ok;
    }
    if (arg == "--transitions") return take(number<std::size_t>(value), options.transitions);
    if (arg == "--record") {
      Record parsed;
      const bool ok = take(record(value), parsed);
      options.records.push_back(parsed);
      return ok;
    }
    if (arg == "--tail") return take(hexBytes(value), options.file.tail);
    if (arg == "--seed") return take(number<std::uint64_t>(value), options.seed);
    return std::nullopt;
  };
  if (!kxtest::loggen::parseCommandLine(argc, argv, options.out, option)) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  auto options = parseArguments(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  LogFile& file = options->file;
  // The same count and seed go to both treeDocument() and writeLog().
  const int nodes = options->nodes.value_or(10);
  if (options->xmlPath) {
    // The path comes from argv in the local 8-bit encoding and has to be decoded with that
    // encoding before Qt can open it.
    QFile xml(QString::fromLocal8Bit(*options->xmlPath));
    if (!xml.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", options->xmlPath->c_str());
      return 1;
    }
    file.xml = xml.readAll().toStdString();
  } else {
    file.xml = kxtest::btlog::treeDocument(nodes, options->seed);
  }
  file.records = options->records;
  if (!kxtest::btlog::writeLog(QString::fromLocal8Bit(options->out), file, options->transitions, nodes, options->seed)) {
    std::fprintf(stderr, "cannot write %s\n", options->out.c_str());
    return 1;
  }
  return 0;
}
