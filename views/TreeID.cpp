#include "views/TreeID.h"

#include <QDataStream>
#include <QHashFunctions>
#include <QIODevice>
#include <QVariant>
#include <QtEndian>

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

namespace {

// Reads one QVariant that must hold a string. The type is checked before the value is read, so
// a foreign payload cannot make the stream build a container of a size it merely claims.
std::optional<QString> readStringVariant(QDataStream& in) {
  const QByteArray typeBytes = in.device()->peek(sizeof(quint32));
  if (typeBytes.size() != sizeof(quint32)) return std::nullopt;
  if (qFromBigEndian<quint32>(typeBytes.constData()) != QMetaType::QString) return std::nullopt;
  QVariant value;
  in >> value;
  if (in.status() != QDataStream::Ok || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

}  // namespace

std::optional<TreeID> readTreeIdPayload(const QByteArray& payload) {
  QDataStream in(payload);
  const std::optional<QString> file = readStringVariant(in);
  if (!file) return std::nullopt;
  const std::optional<QString> name = readStringVariant(in);
  if (!name) return std::nullopt;
  return TreeID(*file, *name);
}
