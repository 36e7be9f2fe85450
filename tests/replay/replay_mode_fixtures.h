#pragma once
// The real main window in Log-replay mode, with logs made in code and read by the fake parsers.
#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QByteArray>
#include <QFile>
#include <QGraphicsScene>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "app/MainWindow.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "kx_fake_log_parser.h"
#include "kx_test.h"
#include "model/log_types.h"
#include "replay/LogPlayer.h"
#include "replay/LogReplayMode.h"
#include "replay/QueriesModel.h"
#include "replay/QueryBuilderWidget.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TimelineWidget.h"
#include "replay/TransitionsWidget.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace kxtest::replay {

using kestrix::LogTransition;

inline LogTransition at(Microseconds time, std::uint16_t uid, BT::NodeStatus status) {
  return LogTransition{time, uid, status};
}

// A main tree and a subtree, uids 1 to 6 in tree order, the subtree keyed by its path "arm" as a
// log writes it:
//   MainTree: Sequence "seq" 1 { Fallback "Fallback" 2 { MoveBase "move" 3, SubTree Arm "arm" 4 },
//             Detect "detect" 5 }
//   Arm:      Grasp "grasp" 6
inline QByteArray smallTreeXml(int format = 4) {
  return "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"" + QByteArray::number(format) +
         "\" main_tree_to_execute=\"MainTree\">\n"
         "<BehaviorTree ID=\"MainTree\"><Sequence name=\"seq\" _uid=\"1\"><Fallback name=\"Fallback\" _uid=\"2\">"
         "<MoveBase name=\"move\" _uid=\"3\"/><SubTree ID=\"Arm\" name=\"arm\" _uid=\"4\" "
         "_fullpath=\"arm\"/></Fallback>"
         "<Detect name=\"detect\" _uid=\"5\"/></Sequence></BehaviorTree>\n"
         "<BehaviorTree ID=\"Arm\" _fullpath=\"arm\"><Grasp name=\"grasp\" _uid=\"6\"/></BehaviorTree>\n"
         "<TreeNodesModel><Action ID=\"MoveBase\"/><Action ID=\"Detect\"/><Action ID=\"Grasp\"/></TreeNodesModel>\n"
         "</root>\n";
}

inline std::shared_ptr<kestrix::LogInfo> logWith(std::vector<LogTransition> transitions,
                                                 std::vector<std::uint16_t> uids = {1, 2, 3, 4, 5, 6}) {
  auto log = std::make_shared<kestrix::LogInfo>();
  log->uids = std::make_shared<std::vector<std::uint16_t>>(std::move(uids));
  log->transitions = std::move(transitions);
  return log;
}

// Files a log for the fake parsers under a path in the test's folder and returns that path. An
// empty file stands there, so the path names a real file.
inline QString fileLog(const QString& name, const QByteArray& xml, std::shared_ptr<kestrix::LogInfo> log) {
  const QString path = kxtest::tempDir() + "/" + name;
  QFile(path).open(QIODevice::WriteOnly);
  FakeLogParser::logs()[path] = FakeLog{std::nullopt, xml, std::move(log)};
  return path;
}

inline QString fileError(const QString& name, const std::string& error) {
  const QString path = kxtest::tempDir() + "/" + name;
  FakeLogParser::logs()[path] = FakeLog{error, {}, nullptr};
  return path;
}

// A log over the small tree: every node runs, and each ends with the status its uid asks for
// (odd uids succeed, even ones fail) and goes back to IDLE, 1 ms apart, from the first time on.
inline std::shared_ptr<kestrix::LogInfo> smallLog(Microseconds first = 0) {
  std::vector<LogTransition> transitions;
  Microseconds t = first;
  for (std::uint16_t uid = 1; uid <= 6; ++uid) {
    transitions.push_back(at(t, uid, BT::NodeStatus::RUNNING));
    t += 1000;
    transitions.push_back(at(t, uid, uid % 2 ? BT::NodeStatus::SUCCESS : BT::NodeStatus::FAILURE));
    t += 1000;
    transitions.push_back(at(t, uid, BT::NodeStatus::IDLE));
    t += 1000;
  }
  return logWith(std::move(transitions));
}

// Registered before the window is built, as the program loads its plug-ins first.
struct FakeParsersFirst {
  FakeLogParsers parsers = registerFakeLogParsers();
};

struct ReplayWindow : FakeParsersFirst {
  MainWindow window;

  ReplayWindow() { window.setMode("Log Replay"); }

  LogReplayMode& mode() { return *window.findChild<LogReplayMode*>(); }
  DataController& data() { return *window.findChild<DataController*>(); }
  ViewController& views() { return *window.findChild<ViewController*>(); }
  LogPlayer& player() { return *mode().player(); }
  ReplayControlsWidget& controls() { return *mode().controls(); }
  TransitionsWidget& panel() { return *mode().transitionsPanel(); }
  QueryBuilderWidget& queries() { return *mode().queryPanel(); }
  TimelineWidget& timeline() { return *controls().timeline(); }
  QTableView* table() { return panel().findChild<QTableView*>("tableView"); }
  QString label(const char* name) { return mode().sideWidget()->findChild<QLabel*>(name)->text(); }
  QPushButton* sideButton(const char* name) { return mode().sideWidget()->findChild<QPushButton*>(name); }
  // Rows the transitions panel shows (through its filter).
  int shownRows() { return table()->model() ? table()->model()->rowCount() : 0; }
  int queryRows() { return queries().model()->rowCount(); }
  // The row of the transitions model that the panel has selected; -1 for none.
  int selectedTransition() {
    const QModelIndexList rows = table()->selectionModel()->selectedRows();
    return rows.size() == 1 ? sourceRow(rows.first()) : -1;
  }
  int sourceRow(const QModelIndex& index) {
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table()->model());
    return proxy ? proxy->mapToSource(index).row() : index.row();
  }
  bool welcomeShown() { return window.findChild<QStackedWidget*>("mainStack")->currentIndex() == 0; }
  GraphicsWidget* shownTree() { return views().currentGraphicsWidget(); }
  // The statuses the current tree view holds, by uid.
  std::map<std::uint16_t, int> viewStatuses() {
    std::map<std::uint16_t, int> out;
    GraphicsWidget* view = shownTree();
    if (!view) return out;
    for (NodeId id : view->model()->allNodeIds())
      if (const GraphNode* node = view->model()->findNode(id); node && node->instance && node->instance->uid)
        out[std::uint16_t(node->instance->uid)] = int(node->instance->status);
    return out;
  }
  // The statuses of the project data's trees, by uid.
  std::map<std::uint16_t, int> projectStatuses() {
    std::map<std::uint16_t, int> out;
    for (const auto& [id, tree] : data().trees())
      for (const auto& node : tree->nodes)
        if (node->uid) out[std::uint16_t(node->uid)] = int(node->status);
    return out;
  }
};

}  // namespace kxtest::replay
