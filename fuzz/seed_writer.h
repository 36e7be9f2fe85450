#pragma once
// The seed writers' whole program: each named seed written into the folder given, which is made
// when missing. A usage error exits 2, a seed that cannot be written 1.
#include <QDir>
#include <QString>
#include <cstdio>

#include "kx_log_gen_support.h"

namespace kxfuzz {

template <typename Seeds>
int writeSeeds(int argc, char* argv[], const char* usage, Seeds seeds) {
  if (argc != 2 || !QDir().mkpath(QString::fromLocal8Bit(argv[1]))) {
    std::fputs(usage, stderr);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  for (const auto& [name, bytes] : seeds()) {
    if (!kxtest::loggen::writeFile(folder.filePath(QString::fromStdString(name)), bytes)) return 1;
  }
  return 0;
}

}  // namespace kxfuzz
