// Writes the seed logs of the ".fbl" reader's fuzz target into the folder given.
#include <QDir>
#include <cstdio>

#include "fuzz/fbl_seeds.h"

int main(int argc, char* argv[]) {
  if (argc != 2 || !QDir().mkpath(QString::fromLocal8Bit(argv[1]))) {
    std::fputs("usage: fbl_seed_writer FOLDER\n", stderr);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  for (const auto& [name, bytes] : kxfuzz::fblSeeds()) {
    if (!kxtest::fbl::writeFile(folder.filePath(QString::fromStdString(name)), bytes)) return 1;
  }
  return 0;
}
