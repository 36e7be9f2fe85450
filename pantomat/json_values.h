#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QString>
#include <QVariant>
#include <optional>

class QObject;

// JSON pieces that every part of the automation library answers alike.
namespace pantomat {

// {"x", "y", "width", "height"}.
QJsonObject rectJson(const QRect& rect);
// The object's class name as the meta-object system gives it.
QString classNameOf(const QObject* object);
// The text under the key, unless it is empty.
void insertIfNotEmpty(QJsonObject& into, const QString& key, const QString& text);
// Booleans, numbers (integers whole up to 64 bits), texts and string lists as JSON; nothing for any
// other value, which each caller turns into JSON its own way.
std::optional<QJsonValue> scalarJson(const QVariant& value);

}  // namespace pantomat
