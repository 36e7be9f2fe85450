/*
 * Turns typed calls into named commands with JSON parameters and turns the executor's responses
 * back into typed results. A public method builds its parameters and hands them to executeAction,
 * which keeps only success or the error, or to executeQuery, which also keeps the result object.
 * Both go through run, which adds a fresh request id, and then through the virtual send to the
 * executor. Getters that promise one value pass the query's result through member, which extracts
 * it or forwards the error. The only state is the pair of executor pointers, so calls share
 * nothing else here.
 */
#include "pantomat/PantomatClient.h"

#include <QRandomGenerator>
#include <QUuid>
#include <array>
#include <cstring>

#include "pantomat/CommandExecutor.h"

namespace pantomat {

namespace {

// Both callers use this only once `success` is false. The braces fill ErrorInfo by position, so
// code, message and details must stay in this order.
ErrorInfo errorOf(const CommandResponse& response) {
  return {response.errorCode, response.errorMessage, response.errorDetails};
}

// `params` is taken by value so that a braced list at the call can be extended: target "a" with
// {property: "text"} gives {property: "text", target: "a"}. An existing "target" member would be
// replaced.
QJsonObject withTarget(const QString& target, QJsonObject params = {}) {
  params.insert(QStringLiteral("target"), target);
  return params;
}

// A fresh version-4 UUID for a request, drawn from the seeded global generator. QUuid::createUuid
// draws from the system's entropy source, which costs microseconds a call on some machines (more
// than running a query); the id only tells one request from another.
QString newRequestId() {
  // Four 32-bit words are exactly the 16 bytes of a UUID; the memcpy below relies on the two sizes
  // being equal.
  std::array<quint32, 4> bits;
  QRandomGenerator::global()->fillRange(bits.data(), qsizetype(bits.size()));
  std::array<char, 16> bytes;
  std::memcpy(bytes.data(), bits.data(), bytes.size());
  // Keeps the low four bits and puts 4 in the high ones: 0xab becomes 0x0b | 0x40 = 0x4b.
  bytes[6] = char((bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0x3f | 0x80 = 0xbf.
  bytes[8] = char((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toString(QUuid::WithoutBraces);
}

// A typed member of a query's result, or the query's error.
template <typename T, typename Read>
ClientResult<T> member(const ClientResult<QJsonObject>& result, Read read) {
  // `read` runs only on a successful result, so the lambdas need no error check. T appears in no
  // parameter and cannot be deduced, which is why callers spell it out.
  if (!result) return ClientResult<T>::failure(result.error());
  return read(result.value());
}

}  // namespace

// m_executor is initialized from m_ownedExecutor, which works because the class declares
// m_ownedExecutor first; swapping the declarations would read it before it is set.
PantomatClient::PantomatClient(QObject* parent)
    : QObject(parent), m_ownedExecutor(new CommandExecutor(this)), m_executor(m_ownedExecutor) {}

// m_ownedExecutor keeps its null default here, so the destructor's delete does nothing and the
// caller's executor survives.
PantomatClient::PantomatClient(CommandExecutor* executor, QObject* parent) : QObject(parent), m_executor(executor) {}

PantomatClient::~PantomatClient() {
  // Deleting a child also removes it from its parent's list, so the base does not delete it a
  // second time.
  delete m_ownedExecutor;  // before the QObject base, which would delete it as a child
}

// An override can observe or replace every request, since run has no other way out. This version
// needs an executor that is non-null and still alive.
CommandResponse PantomatClient::send(const CommandRequest& request) {
  return m_executor->executeCommand(request);
}

// The braces fill CommandRequest by position; the last member is left value-initialized.
CommandResponse PantomatClient::run(const QString& command, const QJsonObject& params) {
  return send({newRequestId(), command, params, {}});
}

// The response's result object is dropped on success; use executeQuery when it matters.
ClientResult<> PantomatClient::executeAction(const QString& command, const QJsonObject& params) {
  const CommandResponse response = run(command, params);
  if (!response.success) return ClientResult<>::failure(errorOf(response));
  return {};
}

ClientResult<QJsonObject> PantomatClient::executeQuery(const QString& command, const QJsonObject& params) {
  const CommandResponse response = run(command, params);
  if (!response.success) return ClientResult<QJsonObject>::failure(errorOf(response));
  return response.result;
}

// With the default arguments the parameters are an empty object: a negative depth and a false flag
// are left out, not sent as values.
ClientResult<QJsonObject> PantomatClient::getTree(int depth, bool includeInvisible) {
  QJsonObject params;
  if (depth >= 0) params.insert(QStringLiteral("depth"), depth);
  if (includeInvisible) params.insert(QStringLiteral("include_invisible"), true);
  return executeQuery(QStringLiteral("get_tree"), params);
}

ClientResult<QJsonObject> PantomatClient::find(const QString& query, int maxResults) {
  return executeQuery(QStringLiteral("find"),
                      {{QStringLiteral("query"), query}, {QStringLiteral("max_results"), maxResults}});
}

ClientResult<QJsonObject> PantomatClient::describe(const QString& target) {
  return executeQuery(QStringLiteral("describe"), withTarget(target));
}

// A JSON null stays null and so can be told from a missing member, which is undefined.
ClientResult<QJsonValue> PantomatClient::getProperty(const QString& target, const QString& property) {
  return member<QJsonValue>(
      executeQuery(QStringLiteral("get_property"), withTarget(target, {{QStringLiteral("property"), property}})),
      [](const QJsonObject& result) { return result.value(QStringLiteral("value")); });
}

// toString() does not convert: a value of 5 gives "", not "5".
ClientResult<QString> PantomatClient::getText(const QString& target) {
  return member<QString>(executeQuery(QStringLiteral("get_property"),
                                      withTarget(target, {{QStringLiteral("property"), QStringLiteral("text")}})),
                         [](const QJsonObject& result) { return result.value(QStringLiteral("value")).toString(); });
}

// A missing or non-array member reads as an empty array, still a success.
ClientResult<QJsonArray> PantomatClient::listProperties(const QString& target) {
  return member<QJsonArray>(
      executeQuery(QStringLiteral("list_properties"), withTarget(target)),
      [](const QJsonObject& result) { return result.value(QStringLiteral("properties")).toArray(); });
}

ClientResult<QJsonObject> PantomatClient::getActions(const QString& target) {
  return executeQuery(QStringLiteral("get_actions"), withTarget(target));
}

ClientResult<QJsonObject> PantomatClient::getFormFields(const QString& root) {
  QJsonObject params;
  if (!root.isEmpty()) params.insert(QStringLiteral("root"), root);
  return executeQuery(QStringLiteral("get_form_fields"), params);
}

// Only a JSON true reads as true; a missing member or a number reads as false. A failed command
// stays an error, so check the result before using its value.
ClientResult<bool> PantomatClient::exists(const QString& target) {
  return member<bool>(executeQuery(QStringLiteral("exists"), withTarget(target)),
                      [](const QJsonObject& result) { return result.value(QStringLiteral("exists")).toBool(false); });
}

ClientResult<bool> PantomatClient::isVisible(const QString& target) {
  return member<bool>(executeQuery(QStringLiteral("is_visible"), withTarget(target)),
                      [](const QJsonObject& result) { return result.value(QStringLiteral("visible")).toBool(false); });
}

ClientResult<> PantomatClient::invoke(const QString& target, const QString& method) {
  return executeAction(QStringLiteral("invoke"), withTarget(target, {{QStringLiteral("method"), method}}));
}

// An empty `args` is left out, so passing an empty array and passing none send the same request.
ClientResult<QJsonObject> PantomatClient::call(const QString& object, const QString& method, const QJsonArray& args) {
  QJsonObject params{{QStringLiteral("object"), object}, {QStringLiteral("method"), method}};
  if (!args.isEmpty()) params.insert(QStringLiteral("args"), args);
  return executeQuery(QStringLiteral("call"), params);
}

ClientResult<QJsonObject> PantomatClient::listObjects() {
  return executeQuery(QStringLiteral("list_objects"));
}

ClientResult<QJsonObject> PantomatClient::listCustomCommands() {
  return executeQuery(QStringLiteral("list_custom_commands"));
}

ClientResult<> PantomatClient::sleep(int ms) {
  return executeAction(QStringLiteral("sleep"), {{QStringLiteral("ms"), ms}});
}

ClientResult<> PantomatClient::quit() {
  return executeAction(QStringLiteral("quit"));
}

ClientResult<> PantomatClient::click(const QString& target) {
  return executeAction(QStringLiteral("click"), withTarget(target));
}

ClientResult<> PantomatClient::doubleClick(const QString& target) {
  return executeAction(QStringLiteral("double_click"), withTarget(target));
}

ClientResult<> PantomatClient::rightClick(const QString& target) {
  return executeAction(QStringLiteral("right_click"), withTarget(target));
}

ClientResult<> PantomatClient::hover(const QString& target) {
  return executeAction(QStringLiteral("hover"), withTarget(target));
}

// Two selectors are needed, so they travel as "from" and "to" and withTarget is not used.
ClientResult<> PantomatClient::drag(const QString& from, const QString& to) {
  return executeAction(QStringLiteral("drag"), {{QStringLiteral("from"), from}, {QStringLiteral("to"), to}});
}

ClientResult<> PantomatClient::scroll(const QString& target, int deltaX, int deltaY) {
  return executeAction(QStringLiteral("scroll"),
                       withTarget(target, {{QStringLiteral("delta_x"), deltaX}, {QStringLiteral("delta_y"), deltaY}}));
}

ClientResult<> PantomatClient::focus(const QString& target) {
  return executeAction(QStringLiteral("focus"), withTarget(target));
}

// An empty `text` is still sent; only "clear_first" depends on its argument.
ClientResult<> PantomatClient::type(const QString& target, const QString& text, bool clearFirst) {
  QJsonObject params = withTarget(target, {{QStringLiteral("text"), text}});
  if (clearFirst) params.insert(QStringLiteral("clear_first"), true);
  return executeAction(QStringLiteral("type"), params);
}

// The modifier names are passed on unchecked, as a JSON array of strings in the given order.
ClientResult<> PantomatClient::key(const QString& target, const QString& key, const QStringList& modifiers) {
  QJsonObject params = withTarget(target, {{QStringLiteral("key"), key}});
  if (!modifiers.isEmpty()) params.insert(QStringLiteral("modifiers"), QJsonArray::fromStringList(modifiers));
  return executeAction(QStringLiteral("key"), params);
}

ClientResult<> PantomatClient::keySequence(const QString& target, const QString& sequence) {
  return executeAction(QStringLiteral("key_sequence"), withTarget(target, {{QStringLiteral("sequence"), sequence}}));
}

// The value keeps its JSON type, so 5 and "5" are different requests. QJsonObject drops a member
// whose value is undefined, so an undefined `value`, such as getProperty can return, leaves
// "value" out of the request.
ClientResult<> PantomatClient::setProperty(const QString& target, const QString& property, const QJsonValue& value) {
  return executeAction(QStringLiteral("set_property"),
                       withTarget(target, {{QStringLiteral("property"), property}, {QStringLiteral("value"), value}}));
}

ClientResult<> PantomatClient::setValue(const QString& target, const QJsonValue& value) {
  return executeAction(QStringLiteral("set_value"), withTarget(target, {{QStringLiteral("value"), value}}));
}

// The timeout is sent even when the caller omits it, so the default in this class's declaration
// applies.
ClientResult<> PantomatClient::wait(const QString& target, const QString& condition, int timeoutMs) {
  return executeAction(QStringLiteral("wait"), withTarget(target, {{QStringLiteral("condition"), condition},
                                                                   {QStringLiteral("timeout_ms"), timeoutMs}}));
}

ClientResult<> PantomatClient::waitIdle(int timeoutMs) {
  return executeAction(QStringLiteral("wait_idle"), {{QStringLiteral("timeout_ms"), timeoutMs}});
}

ClientResult<> PantomatClient::waitSignal(const QString& target, const QString& signal, int timeoutMs) {
  return executeAction(QStringLiteral("wait_signal"), withTarget(target, {{QStringLiteral("signal"), signal},
                                                                          {QStringLiteral("timeout_ms"), timeoutMs}}));
}

ClientResult<QJsonObject> PantomatClient::screenshot(const QString& target) {
  QJsonObject params;
  if (!target.isEmpty()) params.insert(QStringLiteral("target"), target);
  return executeQuery(QStringLiteral("screenshot"), params);
}

// The same command as screenshot(), told apart by "annotate". The target is optional in both, so
// it is inserted only when non-empty instead of through withTarget, which would send "".
ClientResult<QJsonObject> PantomatClient::screenshotAnnotated(const QString& target) {
  QJsonObject params{{QStringLiteral("annotate"), true}};
  if (!target.isEmpty()) params.insert(QStringLiteral("target"), target);
  return executeQuery(QStringLiteral("screenshot"), params);
}

}  // namespace pantomat
