/*
 * Turns rectangles, class names, texts and variants into pieces for JSON; each function stands
 * alone and keeps no state.
 */
#include "pantomat/json_values.h"

#include <QJsonArray>
#include <QObject>
#include <QStringList>

namespace pantomat {

QJsonObject rectJson(const QRect& rect) {
  return {{QStringLiteral("x"), rect.x()},
          {QStringLiteral("y"), rect.y()},
          {QStringLiteral("width"), rect.width()},
          {QStringLiteral("height"), rect.height()}};
}

QString classNameOf(const QObject* object) {
  // The object must not be null. A subclass declared without Q_OBJECT reports its nearest base
  // that has it.
  return QString::fromLatin1(object->metaObject()->className());
}

void insertIfNotEmpty(QJsonObject& into, const QString& key, const QString& text) {
  if (!text.isEmpty()) into.insert(key, text);
}

std::optional<QJsonValue> scalarJson(const QVariant& value) {
  // The stored type decides, not what could be converted: a text "5" stays a text, and a short,
  // which has no case here, gives no value.
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return QJsonValue(value.toLongLong());  // JSON integers stay exact up to 64 bits
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString();
    case QMetaType::QStringList:
      return QJsonArray::fromStringList(value.toStringList());
    default:
      return std::nullopt;
  }
}

}  // namespace pantomat
