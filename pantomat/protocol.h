#pragma once
#include <QJsonObject>
#include <QLatin1String>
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

// The error codes, as they travel in an error object's "code".
namespace error_code {
inline constexpr QLatin1String kParseError("PARSE_ERROR");
inline constexpr QLatin1String kInvalidType("INVALID_TYPE");
inline constexpr QLatin1String kMissingParam("MISSING_PARAM");
inline constexpr QLatin1String kInvalidParams("INVALID_PARAMS");
inline constexpr QLatin1String kInvalidCommand("INVALID_COMMAND");
inline constexpr QLatin1String kElementNotFound("ELEMENT_NOT_FOUND");
inline constexpr QLatin1String kPropertyNotFound("PROPERTY_NOT_FOUND");
inline constexpr QLatin1String kPropertyReadOnly("PROPERTY_READ_ONLY");
inline constexpr QLatin1String kTimeout("TIMEOUT");
inline constexpr QLatin1String kInvocationFailed("INVOCATION_FAILED");
inline constexpr QLatin1String kScreenshotFailed("SCREENSHOT_FAILED");
}  // namespace error_code

// A command: takes the request's parameters and returns its result object. An object holding
// "error" reports a failure; anything else is success.
using CommandHandler = std::function<QJsonObject(const QJsonObject&)>;

}  // namespace pantomat
