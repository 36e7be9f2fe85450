#include "views/TreeID.h"

#include <QHashFunctions>

bool operator<(const TreeID& a, const TreeID& b) {
  const int byFile = QString::compare(a.file, b.file, Qt::CaseSensitive);
  if (byFile != 0) return byFile < 0;
  return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

size_t qHash(const TreeID& id, size_t seed) noexcept {
  return qHashMulti(seed, id.file, id.name);
}
