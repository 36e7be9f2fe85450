#pragma once
// Monitor mode on the real data and view controllers, in a plain window as the main window would
// host it, with a fake monitor server to connect to.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "FakeMonitorServer.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtNodeItem.h"
#include "kx_scripted_questions.h"
#include "monitor/GraphicsHookPrompt.h"
#include "monitor/HooksManager.h"
#include "monitor/HooksWidget.h"
#include "monitor/MonitorMode.h"
#include "monitor/TreeMonitorBusiness.h"
#include "monitor/ZMQCommunicationManager.h"
#include "panels/TreeModel.h"
#include "panels/TreesWidget.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace kxtest {

// Two trees: "A" (the main tree) runs "B" through its SubTree node.
inline QByteArray twoTrees(int format = 4) {
  return QByteArray(R"(<?xml version="1.0"?>
<root TRLIC_format=")") +
         QByteArray::number(format) + R"(" main_tree_to_execute="A">
  <BehaviorTree ID="A">
    <Sequence name="top" _uid="1">
      <AlwaysSuccess name="first" _uid="5"/>
      <AlwaysFailure name="second" _uid="6"/>
      <SubTree ID="B" name="callB" _uid="7"/>
    </Sequence>
  </BehaviorTree>
  <BehaviorTree ID="B">
    <Sequence name="inner" _uid="8">
      <AlwaysSuccess name="deep" _uid="9"/>
    </Sequence>
  </BehaviorTree>
</root>
)";
}

struct MonitorHost {
  std::unique_ptr<FakeMonitorServer> fake;
  QWidget window;
  DataController data;
  ViewController views{&data, &window};
  std::unique_ptr<MonitorMode> mode;
  QSignalSpy states{&views, &ViewController::stateChanged};

  explicit MonitorHost(const QByteArray& treeXml = twoTrees(), BT::BTFormat format = BT::BTFormat::V4)
      : fake(std::make_unique<FakeMonitorServer>(treeXml)) {
    data.setFormat(format);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(views.splitWidget());
    window.resize(1000, 700);
    views.loadLayoutSetting();
    views.updateStyle(true);
    mode = std::make_unique<MonitorMode>(&data, &views);
    mode->communicationManager()->setReplyTimeout(300);
    views.setModeFlags(mode->flags);
    mode->activate();
  }
  ~MonitorHost() {
    mode.reset();  // the client's tasks end before the fake goes
    fake.reset();
  }

  QString endpoint() const { return fake->endpoint(); }
  TreeID treeId(const QString& name) const { return TreeID(endpoint() + "/" + name, name); }
  HooksManager& hooks() const { return *mode->hooksManager(); }
  ZMQCommunicationManager& client() const { return *mode->communicationManager(); }

  // Starts the fake and connects; true once the tree is loaded and shown.
  bool connect() {
    if (!fake->isRunning() && !fake->start()) return false;
    client().connect(QStringLiteral("127.0.0.1"), fake->port());
    return QTest::qWaitFor([&] { return states.contains(QVariantList{1}); }, 5000);
  }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }

  GraphicsWidget* viewOf(const QString& name) const {
    const QList<GraphicsWidget*> found = views.splitWidget()->graphicsWidgetsOfTree(treeId(name));
    return found.isEmpty() ? nullptr : found.first();
  }
  BehaviorTreeInstanceGraphModel* modelOf(const QString& name) const {
    GraphicsWidget* view = viewOf(name);
    return view ? view->model() : nullptr;
  }
  GraphNode* node(const QString& tree, kestrix::UID uid) const {
    BehaviorTreeInstanceGraphModel* model = modelOf(tree);
    if (!model) return nullptr;
    const auto id = model->nodeIdByUid(uid);
    return id ? model->findNode(*id) : nullptr;
  }
  TreeMonitorBusiness* provider(const QString& tree) const { return mode->treeBusiness(treeId(tree)); }

  // The hook dialog answered with one of its choices ("rbNone", "rbBreakpoint", "rbReplaceSuccess",
  // "rbReplaceFailure") and Ok, as if the node had been double-clicked.
  void configureHook(const QString& tree, kestrix::UID uid, const QString& choice) {
    ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      if (choice.startsWith("rbReplace")) dialog.findChild<QRadioButton*>("rbReplaceNode")->click();
      dialog.findChild<QRadioButton*>(choice)->click();
      dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      return dialog.result();
    };
    GraphNode* n = node(tree, uid);
    QVERIFY(n);
    emit views.nodeConfigRequested(treeId(tree), modelOf(tree)->nodeIdByUid(uid).value(), n->instance,
                                   BtGraphics::ClickedArea::Other, -1);
    QCOMPARE(questions->dialogCount, 1);
  }

  // The body of the last request of the type, as JSON; null when there was none.
  nlohmann::json lastBody(char type) const {
    const QList<FakeMonitorServer::Request> log = fake->requests();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
      if (it->type == type) return nlohmann::json::parse(it->body.toStdString(), nullptr, false);
    return nullptr;
  }
  QByteArray requestTypes(int from = 0) const {
    QByteArray types;
    const QList<FakeMonitorServer::Request> log = fake->requests();
    for (qsizetype i = from; i < log.size(); ++i) types += log[i].type;
    return types;
  }
};

}  // namespace kxtest
