// kx_fbl_gen: writes an older-generation ".fbl" log.
//   kx_fbl_gen OUT [--nodes K] [--transitions M] [--seed S] [--prefix N] [--truncate BYTES] [--tail HEX]
// The tree is a generated one of K nodes (default 10) followed by M generated records over its uids
// (default 0). --prefix writes N as the buffer's size instead of the true one, --tail adds raw bytes
// at the end, --truncate ends the file after BYTES bytes. A usage error exits 2, a file that cannot
// be written 1.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fbl_gen.h"

namespace {

using kxtest::loggen::hexBytes;
using kxtest::loggen::number;

constexpr const char* kUsage =
    "usage: kx_fbl_gen OUT [--nodes K] [--transitions M] [--seed S] [--prefix N] [--truncate BYTES] [--tail HEX]\n";

struct Options {
  std::string out;
  int nodes = 10;
  std::size_t transitions = 0;
  std::uint64_t seed = 1;
  kxtest::fbl::LogFile file;
};

std::optional<Options> parseArguments(int argc, char* argv[]) {
  Options options;
  const auto option = [&](std::string_view arg, std::string_view value, auto& take) -> std::optional<bool> {
    if (arg == "--nodes") {
      // uids are 16-bit: 1 to 65,535.
      const auto nodes = number<int>(value);
      return nodes && *nodes > 0 && *nodes <= 65535 && take(nodes, options.nodes);
    }
    if (arg == "--transitions") return take(number<std::size_t>(value), options.transitions);
    if (arg == "--seed") return take(number<std::uint64_t>(value), options.seed);
    if (arg == "--prefix") return take(number<std::uint32_t>(value), options.file.prefix);
    if (arg == "--truncate") return take(number<std::size_t>(value), options.file.truncate);
    if (arg == "--tail") return take(hexBytes(value), options.file.tail);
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
  kxtest::fbl::LogFile& file = options->file;
  file.buffer = kxtest::fbl::buildBuffer(kxtest::fbl::generatedTree(options->nodes, options->seed));
  if (!kxtest::fbl::writeLog(QString::fromLocal8Bit(options->out), file, options->transitions, options->nodes,
                             options->seed)) {
    std::fprintf(stderr, "cannot write %s\n", options->out.c_str());
    return 1;
  }
  return 0;
}
