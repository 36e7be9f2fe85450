/*
 * Translates message kinds to and from their wire texts through one table, so both directions
 * agree as long as its order follows the enum's values, and reads or builds two small parts of the
 * envelope.
 */
#include "pantomat/protocol.h"

#include <QJsonArray>
#include <array>

namespace pantomat {

namespace {
// Indexed by the enum's value.
constexpr std::array<const char*, 7> kTypeNames = {"command",     "response",     "event",      "subscribe",
                                                   "unsubscribe", "record_start", "record_stop"};
}  // namespace

QString messageTypeToString(MessageType type) {
  // The cast turns a negative value into a huge index, so the single comparison below catches both
  // ends: 7 and -1 both give "unknown".
  const auto index = static_cast<std::size_t>(type);
  return index < kTypeNames.size() ? QString::fromLatin1(kTypeNames[index]) : QStringLiteral("unknown");
}

std::optional<MessageType> messageTypeFromString(const QString& text) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    if (text == QLatin1String(kTypeNames[i])) return static_cast<MessageType>(i);
  return std::nullopt;
}

bool isTransaction(const QJsonObject& message) {
  // Without conversion: a missing member, the number 1 and the text "true" all count as false.
  return message.value(QLatin1String("transaction")).toBool(false);
}

QJsonObject notFoundDetails(const QString& searchedPath, const QString& partialMatch,
                            const QStringList& availableChildren) {
  QJsonObject details{{QStringLiteral("searched_path"), searchedPath}};
  if (!partialMatch.isEmpty()) details.insert(QStringLiteral("partial_match"), partialMatch);
  if (!availableChildren.isEmpty())
    details.insert(QStringLiteral("available_children"), QJsonArray::fromStringList(availableChildren));
  return details;
}

}  // namespace pantomat
