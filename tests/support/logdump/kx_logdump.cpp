// kx_logdump: loads a log-parser plug-in and prints what it makes of a log.
//   kx_logdump [--xml] [--max K] PLUGIN FILE
// Output: "parser: <name> <extensions joined by ","> legacy=<true|false>", "uids:" followed by
// " <uid>" for each uid, "transitions: <count>", then "<timestamp> <uid> <status>" per transition
// (the first K with --max). With --xml only the tree's XML, byte for byte.
// Exit: 0 parsed; 1 the parse failed (its error text on standard error); 2 a usage error or a
// PLUGIN that is no log parser.
#include <QCoreApplication>
#include <QPluginLoader>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/LogParser.h"

namespace {

constexpr const char* kUsage = "usage: kx_logdump [--xml] [--max K] PLUGIN FILE\n";

struct Options {
  bool xml = false;
  std::size_t max = std::numeric_limits<std::size_t>::max();
  QString plugin;
  QString file;
};

std::optional<Options> parseArguments(const QStringList& args) {
  Options options;
  QStringList positional;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == u"--xml") {
      options.xml = true;
    } else if (args[i] == u"--max" && i + 1 < args.size()) {
      bool ok = false;
      options.max = args[++i].toULongLong(&ok);
      if (!ok) return std::nullopt;
    } else if (args[i].startsWith(u"--")) {
      return std::nullopt;
    } else {
      positional << args[i];
    }
  }
  if (positional.size() != 2) return std::nullopt;
  options.plugin = positional[0];
  options.file = positional[1];
  return options;
}

// Standard output through one large buffer: a long log prints millions of lines.
class Out {
 public:
  ~Out() { flush(); }
  void text(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() > (1 << 20)) flush();
  }
  template <typename T>
  void number(T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.append(digits, result.ptr);
  }
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

void print(const LogParser& parser, std::size_t max) {
  Out out;
  out.text("parser: ");
  out.text(parser.name().toStdString());
  out.text(" ");
  out.text(parser.extensions().join(QLatin1Char(',')).toStdString());
  out.text(parser.isLegacyFormat() ? " legacy=true\n" : " legacy=false\n");
  const kestrix::LogInfo* log = parser.logInfo.get();
  out.text("uids:");
  if (log && log->uids) {
    for (std::uint16_t uid : *log->uids) {
      out.text(" ");
      out.number(uid);
    }
  }
  out.text("\ntransitions: ");
  out.number(log ? log->transitions.size() : 0);
  out.text("\n");
  if (!log) return;
  std::size_t printed = 0;
  for (const kestrix::LogTransition& transition : log->transitions) {
    if (printed++ == max) break;
    out.number(transition.timestamp);
    out.text(" ");
    out.number(transition.uid);
    out.text(" ");
    out.number(static_cast<std::int32_t>(transition.status));
    out.text("\n");
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const auto options = parseArguments(QCoreApplication::arguments());
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  QPluginLoader loader(options->plugin);
  auto* parser = qobject_cast<LogParser*>(loader.instance());
  if (!parser) {
    std::fprintf(stderr, "Not a log parser plug-in: %s\n", qPrintable(options->plugin));
    return 2;
  }
  const kestrix::Result<void> parsed = parser->parse(options->file);
  if (!parsed) {
    std::fwrite(parsed.error().data(), 1, parsed.error().size(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  if (options->xml) {
    std::fwrite(parser->treeXml.constData(), 1, static_cast<std::size_t>(parser->treeXml.size()), stdout);
    return 0;
  }
  print(*parser, options->max);
  return 0;
}
