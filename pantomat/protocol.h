#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The automation protocol's message kinds and the members of the envelope that are not records.
// The records themselves live in CommandRequest.h, CommandResponse.h, TransactionRequest.h,
// TransactionResult.h and ErrorInfo.h.
namespace pantomat {

enum class MessageType {
  Command = 0,
  Response = 1,
  Event = 2,
  Subscribe = 3,
  Unsubscribe = 4,
  RecordStart = 5,
  RecordStop = 6,
};

// The "type" text of a message kind; "unknown" for a value outside the enum.
QString messageTypeToString(MessageType type);
// Exact, case-sensitive match with the seven "type" texts; no value for any other text.
std::optional<MessageType> messageTypeFromString(const QString& text);

// A request is a transaction when its "transaction" member is the boolean true, whatever its
// "type" says.
bool isTransaction(const QJsonObject& message);

// Details of a target that was not found: "searched_path" always, "partial_match" and
// "available_children" only when not empty.
QJsonObject notFoundDetails(const QString& searchedPath, const QString& partialMatch,
                            const QStringList& availableChildren);

// A command: takes the request's parameters and returns its result object. An object holding
// "error" reports a failure; anything else is success.
using CommandHandler = std::function<QJsonObject(const QJsonObject&)>;

}  // namespace pantomat
