#pragma once
// The program's main window with the automation commands registered on a server (never started:
// the commands run through an in-process client on the server's own executor), and a stand-in
// mode that the window hosts beside the editor.
#include <QAction>
#include <QGraphicsScene>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/MainWindow.h"
#include "app/network_endpoints.h"
#include "automation/pantomat_commands.h"
#include "editor/DataController.h"
#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "kx_json.h"
#include "pantomat/PantomatClient.h"
#include "pantomat/Server.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace automationtest {

using kxtest::compact;
using kxtest::obj;

// JSON written in any member order, as compact() writes it (members in key order).
inline QByteArray json(const char* text) {
  return compact(obj(text));
}

// A failure as the executor reports one of the program's commands: the message, no code.
inline QByteArray failure(const QString& message) {
  return compact({{"error", QJsonObject{{"code", ""}, {"message", message}}}});
}

// A mode hosted with one of the fixed buttons of the left column.
class StubMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  StubMode(const QString& name, int modeFlags, QObject* parent)
      : QObject(parent), ModeAbstract(nullptr, nullptr), modeName(name), side(new QLabel(name)) {
    flags = modeFlags;
  }
  QString name() const override { return modeName; }
  QString iconPath() const override { return {}; }
  bool canLeave(bool) override { return allowLeave; }
  QWidget* sideWidget() override { return side; }
  void onNodeConfigRequested(TreeID, NodeId, kestrix::NodeInstance::Ptr, BtGraphics::ClickedArea, int) override {}

  QString modeName;
  QWidget* side;
  bool allowLeave = true;
};

struct Program {
  MainWindow window{nullptr, NetworkEndpoints{}};
  pantomat::Server server;
  pantomat::PantomatClient client{server.executor()};

  Program() {
    kestrix2::registerPantomatCommands(server, window);
    window.resize(1200, 700);
    window.show();
  }

  // The result object, or {"error": {"code", "message"}}, compact.
  QByteArray run(const QString& command, const QJsonObject& params = {}) {
    const auto outcome = client.executeQuery(command, params);
    return outcome ? compact(outcome.value()) : compact({{"error", outcome.error().toJson()}});
  }
  QByteArray run(const QString& command, const char* params) { return run(command, obj(params)); }
  // The result object of a command that must succeed; empty (with a warning) when it failed.
  QJsonObject result(const QString& command, const QJsonObject& params = {}) {
    const auto outcome = client.executeQuery(command, params);
    if (!outcome) qWarning() << command << "failed:" << outcome.error().message;
    return outcome ? outcome.value() : QJsonObject();
  }
  QJsonObject result(const QString& command, const char* params) { return result(command, obj(params)); }

  QString data(const char* file) const { return QStringLiteral(KX_TEST_DATA_DIR "/") + file; }
  bool open(const char* file) { return result("open_file", {{"path", data(file)}}).value("success").toBool(); }
  GraphicsWidget* view() const { return window.views()->currentGraphicsWidget(); }
  BehaviorTreeInstanceGraphModel* graph() const { return view() ? view()->model() : nullptr; }

  // On a button of its own: the window's three buttons carry its three real modes.
  StubMode* host(const QString& name, int flags = 0) {
    auto* mode = new StubMode(name, flags, &window);
    auto* button = new QToolButton(&window);
    window.addMode(mode, button);
    return mode;
  }
};

}  // namespace automationtest
