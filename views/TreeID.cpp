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

namespace {

// One QVariant of the payload, which must hold a string. Read field by field rather than as a
// QVariant: that would make whatever type the bytes name, and Qt's list readers reserve any count
// a payload claims before they find it is not there.
std::optional<QString> readStringVariant(QDataStream& in) {
  quint32 type = 0;
  qint8 isNull = 0;
  in >> type >> isNull;
  if (in.status() != QDataStream::Ok || type != QMetaType::QString) return std::nullopt;
  QString text;
  in >> text;
  if (in.status() != QDataStream::Ok) return std::nullopt;
  return text;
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
