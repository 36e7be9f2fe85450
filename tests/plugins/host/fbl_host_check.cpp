// kx_fbl_host_check PLUGIN LOG: a program that links the model library itself, exports its symbols
// and works in format 4 loads a log-parser plug-in and parses a log. It prints whether the program
// really exports the model library's format function, the format the parse wrote into the XML, the
// program's format afterwards and how many node uids the parse drew from the program's counter.
// A plug-in that shared the program's model library would change the last two.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QPluginLoader>
#include <QRegularExpression>
#include <cstdio>

#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "plugins/LogParser.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: kx_fbl_host_check PLUGIN LOG\n", stderr);
    return 2;
  }
  kestrix::setCurrentFormat(BT::BTFormat::V4);
  const kestrix::UID before = kestrix::UidCounter().load();

  auto* parser = qobject_cast<LogParser*>(QPluginLoader(QString::fromLocal8Bit(argv[1])).instance());
  if (!parser) {
    std::fprintf(stderr, "Not a log parser plug-in: %s\n", argv[1]);
    return 2;
  }
  const auto parsed = parser->parse(QString::fromLocal8Bit(argv[2]));
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 1;
  }
  const bool exported = dlsym(RTLD_DEFAULT, "_ZN7kestrix13currentFormatEv") != nullptr;
  const auto format = QRegularExpression(R"(TRLIC_format="[^"]*")").match(QString::fromUtf8(parser->treeXml));
  std::printf("program exports kestrix::currentFormat: %s\n", exported ? "yes" : "no");
  std::printf("xml: %s\n", qPrintable(format.captured()));
  std::printf("program format: %d\n", static_cast<int>(kestrix::currentFormat()));
  std::printf("program uids drawn by the parse: %u\n", kestrix::UidCounter().load() - before);
  return 0;
}
