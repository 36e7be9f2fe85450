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

std::optional<Record> record(std::string_view text) {
  const auto first = text.find(':');
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto offset = number<std::uint64_t>(text.substr(0, first));
  const auto uid = number<std::uint16_t>(text.substr(first + 1, second - first - 1));
  const auto status = number<std::uint8_t>(text.substr(second + 1));
  if (!offset || !uid || !status) return std::nullopt;
  return Record{*offset, *uid, *status};
}

struct Options {
  std::string out;
  LogFile file;
  std::optional<std::string> xmlPath;
  std::optional<int> nodes;
  std::size_t transitions = 0;
  std::vector<Record> records;
  std::uint64_t seed = 1;
};

std::optional<Options> parseArguments(int argc, char* argv[]) {
  Options options;
  bool protocolGiven = false;
  bool t0Given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : std::string_view();
    auto take = [&](auto parsed, auto& into) {
      if (!hasValue || !parsed) return false;
      into = *parsed;
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "--legacy") {
      options.file.variant = kxtest::btlog::Variant::Legacy;
    } else if (arg == "--protocol") {
      ok = !protocolGiven && take(number<std::uint8_t>(value), options.file.protocol);
      protocolGiven = true;
    } else if (arg == "--no-protocol") {
      ok = !protocolGiven;
      options.file.protocol.reset();
      protocolGiven = true;
    } else if (arg == "--xml") {
      ok = !options.nodes && !options.xmlPath && take(std::optional<std::string>(value), options.xmlPath);
    } else if (arg == "--nodes") {
      const auto nodes = number<int>(value);
      ok = !options.xmlPath && !options.nodes && nodes && *nodes > 0 && take(nodes, options.nodes);
    } else if (arg == "--size") {
      ok = take(number<std::int32_t>(value), options.file.declaredSize);
    } else if (arg == "--t0") {
      ok = !t0Given && take(number<std::uint64_t>(value), options.file.t0);
      t0Given = true;
    } else if (arg == "--no-t0") {
      ok = !t0Given;
      options.file.t0.reset();
      t0Given = true;
    } else if (arg == "--transitions") {
      ok = take(number<std::size_t>(value), options.transitions);
    } else if (arg == "--record") {
      Record parsed;
      ok = take(record(value), parsed);
      options.records.push_back(parsed);
    } else if (arg == "--tail") {
      ok = take(hexBytes(value), options.file.tail);
    } else if (arg == "--seed") {
      ok = take(number<std::uint64_t>(value), options.seed);
    } else if (arg.starts_with("--") || !options.out.empty()) {
      ok = false;
    } else {
      options.out = arg;
    }
    if (!ok) return std::nullopt;
  }
  if (options.out.empty()) return std::nullopt;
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
  const int nodes = options->nodes.value_or(10);
  if (options->xmlPath) {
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
