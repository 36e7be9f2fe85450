#include "views/TreeID.h"

#include <QDataStream>
#include <QHashFunctions>
#include <QIODevice>
#include <QVariant>

bool operator<(const TreeID& a, const TreeID& b) {
  const int byFile = QString::compare(a.file, b.file, Qt::CaseSensitive);
  if (byFile != 0) return byFile < 0;
  return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

size_t qHash(const TreeID& id, size_t seed) noexcept {
  return qHashMulti(seed, id.file, id.name);
}

QByteArray writeTreeIdPayload(const TreeID& id) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << QVariant(id.file) << QVariant(id.name);
  return payload;
}

std::optional<TreeID> readTreeIdPayload(const QByteArray& payload) {
  QDataStream in(payload);
  QVariant file;
  QVariant name;
  in >> file >> name;
  if (in.status() != QDataStream::Ok || file.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString)
    return std::nullopt;
  return TreeID(file.toString(), name.toString());
}
