// CommandExecutor's object commands: methods invoked on widgets and on registered objects, and quitting.

#include <QApplication>
#include <QMetaMethod>
#include <QMetaType>
#include <QScopeGuard>
#include <utility>
#include <vector>

#include "pantomat/CommandExecutor.h"
#include "pantomat/json_values.h"

namespace pantomat {

namespace {

// A type the call can make values of: known to the meta-type system, default-constructible and
// copyable. Nothing else can be passed to or received from a method safely. (A trivially
// destructible type has no destructor function of its own.)
bool constructible(QMetaType type) {
  const QtPrivate::QMetaTypeInterface* iface = type.iface();
  return type.isValid() && iface && iface->defaultCtr && iface->copyCtr;
}

bool isPointer(QMetaType type, const QByteArray& name) {
  return (type.flags() & (QMetaType::IsPointer | QMetaType::PointerToQObject | QMetaType::PointerToGadget)) ||
         name.endsWith('*');
}

}  // namespace

QJsonObject CommandExecutor::cmdInvoke(QWidget* widget, const QJsonObject& params) {
  const QString method = params.value(QStringLiteral("method")).toString();
  if (method.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'method' parameter"));
  const QByteArray name = method.toUtf8();
  const QMetaObject* meta = widget->metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod candidate = meta->method(i);
    if (candidate.name() != name) continue;
    // No arguments and no place for a result: Qt refuses a method that needs arguments.
    if (!candidate.invoke(widget, Qt::AutoConnection))
      return errorObject(error_code::kInvocationFailed, QStringLiteral("Failed to invoke method '%1'").arg(method));
    return {{QStringLiteral("invoked"), true}, {QStringLiteral("method"), method}};
  }
  return errorObject(error_code::kInvocationFailed, QStringLiteral("Method '%1' not found").arg(method));
}

QJsonObject CommandExecutor::cmdCall(const QJsonObject& params) {
  const QString objectName = params.value(QStringLiteral("object")).toString();
  if (objectName.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'object' parameter"));
  const QString method = params.value(QStringLiteral("method")).toString();
  if (method.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'method' parameter"));
  const auto entry = m_registeredObjects ? m_registeredObjects->constFind(objectName)
                                         : QHash<QString, QPointer<QObject>>::const_iterator();
  if (!m_registeredObjects || entry == m_registeredObjects->cend())
    return errorObject(error_code::kElementNotFound,
                       QStringLiteral("Registered object '%1' not found").arg(objectName));
  QObject* object = entry->data();
  if (!object)
    return errorObject(error_code::kElementNotFound,
                       QStringLiteral("Registered object '%1' has been deleted").arg(objectName));
  return invokeObjectMethod(object, method, params.value(QStringLiteral("args")).toArray());
}

QJsonObject CommandExecutor::invokeObjectMethod(QObject* object, const QString& method, const QJsonArray& args) {
  const QByteArray name = method.toUtf8();
  const QMetaObject* meta = object->metaObject();
  int firstNamed = -1;
  int chosen = -1;
  for (int i = 0; i < meta->methodCount() && chosen < 0; ++i) {
    const QMetaMethod candidate = meta->method(i);
    if (candidate.name() != name) continue;
    if (firstNamed < 0) firstNamed = i;
    if (candidate.parameterCount() == args.size() && candidate.access() == QMetaMethod::Public) chosen = i;
  }
  if (chosen < 0) {
    if (firstNamed < 0)
      return errorObject(error_code::kInvocationFailed, QStringLiteral("Method '%1' not found").arg(method));
    return errorObject(error_code::kInvocationFailed,
                       QStringLiteral("Method '%1' found but parameter count mismatch (got %2 args, expected %3)")
                           .arg(method)
                           .arg(args.size())
                           .arg(meta->method(firstNamed).parameterCount()));
  }

  const QMetaMethod target = meta->method(chosen);
  const QJsonObject failed =
      errorObject(error_code::kInvocationFailed, QStringLiteral("Failed to invoke method '%1'").arg(method));
  const int count = target.parameterCount();
  const QMetaType returnType = target.returnMetaType();
  const bool hasReturn = target.returnType() != QMetaType::Void && qstrlen(target.typeName()) > 0;
  // Refused before anything runs: a type the meta-type system cannot build would leave the method
  // reading memory that holds no such value, and a pointer could only ever arrive as null.
  if (hasReturn && !constructible(returnType)) return failed;
  for (int k = 0; k < count; ++k) {
    const QMetaType type = target.parameterMetaType(k);
    if (!constructible(type) || isPointer(type, target.parameterTypeName(k))) return failed;
  }

  // Each argument held in a value of its parameter's own type; the vector has one slot per
  // parameter after the slot of the result, whatever the count.
  const QMetaType variantType = QMetaType::fromType<QVariant>();
  std::vector<QVariant> values;
  values.reserve(size_t(count));
  std::vector<void*> argv(size_t(count) + 1, nullptr);
  for (int k = 0; k < count; ++k) {
    const QMetaType type = target.parameterMetaType(k);
    QVariant value = args.at(k).toVariant();
    if (type != variantType) {
      // A failed conversion leaves the type's default value.
      if (value.metaType() != type) value.convert(type);
      if (value.metaType() != type || !value.constData()) value = QVariant(type);
    }
    values.push_back(std::move(value));
    argv[size_t(k) + 1] = type == variantType ? static_cast<void*>(&values.back()) : values.back().data();
  }
  // The result is received into a value of the method's own return type.
  void* result = hasReturn ? returnType.create() : nullptr;
  if (hasReturn && !result) return failed;
  const auto release = qScopeGuard([&] {
    if (result) returnType.destroy(result);
  });
  argv[0] = result;

  if (QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, target.methodIndex(), argv.data()) >= 0)
    return failed;
  QJsonObject answer{{QStringLiteral("invoked"), true}, {QStringLiteral("method"), method}};
  if (hasReturn) {
    const QVariant value =
        returnType == variantType ? *static_cast<const QVariant*>(result) : QVariant(returnType, result);
    if (value.isValid()) answer.insert(QStringLiteral("return"), valueToJson(value));
  }
  return answer;
}

QJsonObject CommandExecutor::cmdListObjects(const QJsonObject&) {
  QJsonArray objects;
  if (m_registeredObjects) {
    for (auto it = m_registeredObjects->cbegin(); it != m_registeredObjects->cend(); ++it) {
      const QObject* object = it.value().data();
      QJsonArray methods;
      if (object) {
        // The object's own class only: nothing inherited, no signals, public only.
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
          const QMetaMethod method = meta->method(i);
          const bool callable = method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot;
          if (!callable || method.access() != QMetaMethod::Public) continue;
          QJsonArray parameterTypes;
          for (int k = 0; k < method.parameterCount(); ++k)
            parameterTypes.append(QString::fromLatin1(method.parameterTypeName(k)));
          methods.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(method.name())},
                                     {QStringLiteral("signature"), QString::fromLatin1(method.methodSignature())},
                                     {QStringLiteral("returnType"), QString::fromLatin1(method.typeName())},
                                     {QStringLiteral("parameterTypes"), parameterTypes}});
        }
      }
      objects.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("class"), object ? classNameOf(object) : QStringLiteral("null")},
                                 {QStringLiteral("methods"), methods}});
    }
  }
  return {{QStringLiteral("objects"), objects}, {QStringLiteral("count"), objects.size()}};
}

QString CommandExecutor::closeForQuit() {
  if (m_quitGuard) {
    if (QString refusal = m_quitGuard(); !refusal.isEmpty()) return refusal;
  }
  // As the application's own quit does it: every window is asked to close, and one that stays
  // open (it asked a question, and the answer was no) keeps the program running.
  QApplication::closeAllWindows();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->windowType() == Qt::Desktop || window->testAttribute(Qt::WA_DontShowOnScreen))
      continue;
    const QString name = !window->windowTitle().isEmpty()  ? window->windowTitle()
                         : !window->objectName().isEmpty() ? window->objectName()
                                                           : classNameOf(window);
    return QStringLiteral("The program keeps running: the window '%1' stayed open").arg(name);
  }
  return {};
}

QJsonObject CommandExecutor::cmdListCustomCommands(const QJsonObject&) {
  const QStringList names = m_customCommands ? m_customCommands->keys() : QStringList();
  return {{QStringLiteral("commands"), QJsonArray::fromStringList(names)}, {QStringLiteral("count"), names.size()}};
}

}  // namespace pantomat
