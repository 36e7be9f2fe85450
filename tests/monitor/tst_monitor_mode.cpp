// Monitor mode on the real data and view controllers against the fake monitor server: loading the
// server's trees, status maps and the colours of idle nodes, formats, blackboard choice, hooks set
// through the dialog, leaving, deactivation and the breakpoint prompt.
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>

#include "app/MainWindow.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "monitor/BlackboardModel.h"
#include "monitor/BlackboardWidget.h"
#include "monitor/HooksModel.h"
#include "monitor/ZMQConnectionWidget.h"
#include "monitor_mode_fixture.h"
#include "views/editor_style.h"

using kxtest::MonitorHost;

namespace {

// "5:1,5:12;7:11" is two maps: {5: 1, 5: 12} would be one map, so maps are split by ";" and
// entries by ",".
std::vector<BT::NodeStatusMap> mapsOf(const QString& text) {
  // An empty text gives no maps at all, which the rows expecting silence from the views rely on.
  std::vector<BT::NodeStatusMap> maps;
  for (const QString& map : text.split(';', Qt::SkipEmptyParts)) {
    BT::NodeStatusMap statuses;
    // An entry is "uid:status" with the number of the status, so "5:12" sets uid 5 to status 12.
    // If a uid comes twice in one map, the later entry wins.
    for (const QString& entry : map.split(',', Qt::SkipEmptyParts))
      statuses[std::uint16_t(entry.section(':', 0, 0).toUInt())] = BT::NodeStatus(entry.section(':', 1).toInt());
    maps.push_back(statuses);
  }
  return maps;
}

// No status has the number -1, so a failed lookup can be written as a plain int in the data rows
// and stays distinct from IDLE, which is 0.
int statusOrMissing(const kestrix::Result<BT::NodeStatus>& status) {
  return status ? int(*status) : -1;
}

// Expected colours are read from the style in use, so the tests check which colour is chosen and
// not its particular value.
QColor theme(const char* key) {
  return colorFromName(behaviorTreeNodeStyle().value(key));
}

int hookRows(MonitorHost& host) {
  return host.mode->hooksPanel()->hooksModel()->rowCount();
}

}  // namespace

// Tests that feed status maps close the connection first and call onStatusReady() themselves. With
// a live connection the server's own polls would change the statuses in between.
class MonitorModeTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void identity() {
    MonitorHost host;
    MonitorMode& mode = *host.mode;
    // The lowest four flag bits are set and no other.
    QCOMPARE(mode.flags, 0xf);
    QCOMPARE(mode.name(), QString("Monitor"));
    QCOMPARE(mode.iconPath(), QString(":/resources/icons_svg/monitor-mode.svg"));
    QVERIFY(mode.isMonitoringMode());
    QCOMPARE(mode.sideWidget()->objectName(), QString("monitorPanel"));
    QCOMPARE(mode.welcomeWidget()->objectName(), QString("monitorWelcome"));
    QCOMPARE(mode.rightWidget()->objectName(), QString("blackboardWidget"));
    QVERIFY(!mode.footerWidget());
    for (const char* name : {"monitorTreesWidget", "zmqConnectionWidget", "hooksWidget"})
      QVERIFY2(mode.sideWidget()->findChild<QWidget*>(name), name);
    QVERIFY(mode.toolButtons().isEmpty());
    QVERIFY(mode.actions().isEmpty());
    // Recording and hook files are offered.
    QVERIFY(!mode.sideWidget()->findChild<QWidget*>("logsWidget")->isHidden());
    // isHidden() is true only for a widget that was hidden itself. isVisible() would be false here
    // in any case, because this host's window is not shown.
    QVERIFY(!mode.hooksPanel()->findChild<QWidget*>("buttonLoadHooks")->isHidden());
    QVERIFY(!mode.hooksPanel()->findChild<QWidget*>("buttonSaveHooks")->isHidden());
    QCOMPARE(host.states.size(), 1);  // activation reports no tree
    // The reported state is 0 without trees and becomes 1 once the server's trees are loaded.
    QCOMPARE(host.states.last(), QVariantList{0});
  }

  void loadsTheServersTrees() {
    MonitorHost host;
    // The spy has to exist before connect(), since the first tree is asked for while the
    // connection is being set up.
    QSignalSpy shown(host.mode.get(), &MonitorMode::treeShowRequested);
    QVERIFY(host.connect());
    const QString e = host.endpoint();
    QCOMPARE(e, QString("tcp://127.0.0.1:%1").arg(host.fake->port()));

    QList<TreeID> ids;
    for (const auto& [id, tree] : host.data.trees()) ids << id;
    // Tree ids take the server's endpoint as their file part, followed by "/" and the tree's name,
    // so trees of a server cannot be mixed up with those of a file such as "x.xml".
    QCOMPARE(ids, (QList<TreeID>{TreeID(e + "/A", "A"), TreeID(e + "/B", "B")}));
    TreeModel* rows = host.mode->treesPanel()->treeModel();
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->item(0)->text(), e);
    QStringList listed;
    for (int i = 0; i < rows->item(0)->rowCount(); ++i) listed << rows->item(0)->child(i)->text();
    QCOMPARE(listed, (QStringList{"A", "B"}));

    // Both trees are loaded into the project, but just the first is opened; B gets a view only
    // when someone asks for it.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].value<TreeID>(), TreeID(e + "/A", "A"));
    QVERIFY(host.views.isTreeLoaded(host.treeId("A")));
    QVERIFY(!host.views.isTreeLoaded(host.treeId("B")));
    QVERIFY(host.provider("A"));
    QCOMPARE(host.states.last(), QVariantList{1});
    // Both log buttons are enabled.
    QVERIFY(host.mode->sideWidget()->findChild<QPushButton*>("buttonLog")->isEnabled());
    QVERIFY(host.mode->sideWidget()->findChild<QPushButton*>("buttonRecord")->isEnabled());

    // Disconnected, the trees stay; the log buttons go off.
    host.client().disconnect();
    // The trees belong to the project data and not to the connection, so they can still be looked
    // at after it has ended.
    QCOMPARE(host.data.trees().size(), std::size_t(2));
    QVERIFY(!host.mode->sideWidget()->findChild<QPushButton*>("buttonLog")->isEnabled());
  }

  // The status maps of a loaded tree, the connection closed so no poll interferes.
  void statusMaps_data() {
    QTest::addColumn<QString>("maps");
    QTest::addColumn<int>("uid");
    QTest::addColumn<int>("current");  // -1: not found
    QTest::addColumn<int>("last");     // -1: not found
    // The numbers 11 to 13 mean idle, reached from the status ten lower: 12 gives the current
    // status 0 and the last status 12 - 10 = 2.
    QTest::newRow("idle after running") << "5:1;5:12" << 5 << 0 << 2;
    // SKIPPED (4) is reported as the current status but is no result, so the SUCCESS from before
    // stays the last one.
    QTest::newRow("skipped keeps the last result") << "5:1;5:12;5:4" << 5 << 4 << 2;
    // The final map has no uid 5: its current status is then missing, while the last result
    // outlives the maps that no longer name it.
    QTest::newRow("gone from the map") << "5:1;5:12;5:4;6:2" << 5 << -1 << 2;
    QTest::newRow("idle from running") << "7:11" << 7 << 0 << 1;
    // Plain IDLE tells nothing about an earlier status, so there is no last one to find.
    QTest::newRow("idle only") << "7:0" << 7 << 0 << -1;
    QTest::newRow("failure then idle from failure") << "6:3;6:13" << 6 << 0 << 3;
    // 40000 is above 32767, so a uid held in a signed 16-bit number would go wrong here.
    QTest::newRow("wide uid") << "40000:2" << 40000 << 2 << 2;
  }
  void statusMaps() {
    QFETCH(QString, maps);
    QFETCH(int, uid);
    QFETCH(int, current);
    QFETCH(int, last);
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    const std::vector<BT::NodeStatusMap> sequence = mapsOf(maps);
    for (const BT::NodeStatusMap& map : sequence) host.mode->onStatusReady(map);
    QCOMPARE(statusOrMissing(host.mode->currentStatus(std::uint16_t(uid))), current);
    QCOMPARE(statusOrMissing(host.mode->lastStatus(std::uint16_t(uid))), last);

    // The project and the views hold the statuses of the last map, values 11 to 13 as they came.
    const BT::NodeStatusMap& final = sequence.back();
    // A project uid is cut to 16 bits for the lookup, as the keys of a status map have that width.
    // Nodes the last map does not name are passed over.
    for (const auto& [id, tree] : host.data.trees())
      for (const auto& n : tree->nodes)
        if (const auto it = final.find(std::uint16_t(n->uid)); it != final.end()) QCOMPARE(n->status, it->second);
    // at() would throw for a uid the map lacks, so the check is made only when the last map names
    // 5.
    if (GraphNode* shown = host.node("A", 5); shown && final.contains(5))
      QCOMPARE(shown->instance->status, final.at(5));
  }

  // The views hear of the nodes whose status a map changes, and of no other.
  void viewsHearOnlyOfChanges_data() {
    QTest::addColumn<QString>("maps");
    QTest::addColumn<QString>("told");  // the maps the views get, in order
    QTest::newRow("first map") << "5:1,6:2"
                               << "5:1,6:2";
    QTest::newRow("the same map again") << "5:1,6:2;5:1,6:2"
                                        << "5:1,6:2";
    // Uids 6 and 9 come with the statuses they already hold, so the second map is passed on with 5
    // alone.
    QTest::newRow("one entry changed") << "5:1,6:2,9:3;5:2,6:2,9:3"
                                       << "5:1,6:2,9:3;5:2";
    // Freshly loaded nodes are IDLE. A map that only repeats this sends no signal at all, not one
    // with an empty map.
    QTest::newRow("statuses held already") << "5:0,8:0"
                                           << "";
    QTest::newRow("a uid no tree holds") << "5:1,40:2"
                                         << "5:1";
    // The raw numbers are compared: 11 after 1 is a change and is passed on as 11, not as 0, and
    // the second 11 is no change.
    QTest::newRow("idle forms as they came") << "5:1;5:11;5:11"
                                             << "5:1;5:11";
  }
  void viewsHearOnlyOfChanges() {
    QFETCH(QString, maps);
    QFETCH(QString, told);
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    // Created after the connection is closed, so the signals counted are those of the maps given
    // below.
    QSignalSpy toViews(&host.views, &ViewController::statusReady);
    for (const BT::NodeStatusMap& map : mapsOf(maps)) host.mode->onStatusReady(map);
    std::vector<BT::NodeStatusMap> heard;
    for (const QList<QVariant>& signal : toViews) heard.push_back(signal[0].value<BT::NodeStatusMap>());
    // Compares the number of signals, their order and their content at once; an extra signal with
    // an empty map would make the lists unequal.
    QVERIFY(heard == mapsOf(told));
    // The shown trees still end as the project data.
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")})
      if (BehaviorTreeInstanceGraphModel* model = host.modelOf(name))
        for (NodeId id : model->allNodeIds()) {
          if (id == model->rootId()) continue;  // stands for the tree element, which has no status
          const GraphNode* shown = model->findNode(id);
          const auto stored = host.data.projectData().findNodeByUid(shown->instance->uid);
          QVERIFY(stored);
          QCOMPARE(shown->instance->status, stored->node->status);
        }
  }

  // A new connection loads new trees: the first map is told whole, even when the one before
  // ended with the same statuses.
  void newConnectionHearsEveryStatus() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    host.mode->onStatusReady({{5, BT::NodeStatus::RUNNING}});
    QCOMPARE(host.node("A", 5)->instance->status, BT::NodeStatus::RUNNING);
    // Drops what the first connection reported, so that the list holds only the states of the
    // second one.
    host.states.clear();
    QVERIFY(host.connect());
    host.client().disconnect();
    // The node comes from newly loaded trees: it starts as IDLE although its predecessor ended as
    // RUNNING.
    QCOMPARE(host.node("A", 5)->instance->status, BT::NodeStatus::IDLE);
    QSignalSpy toViews(&host.views, &ViewController::statusReady);
    // The same map as the last one of the first connection. Were it compared with that one and not
    // with the new nodes, no signal would come and the node would stay IDLE.
    host.mode->onStatusReady({{5, BT::NodeStatus::RUNNING}});
    QCOMPARE(toViews.size(), 1);
    QCOMPARE(host.node("A", 5)->instance->status, BT::NodeStatus::RUNNING);
  }

  void statusColours_data() {
    QTest::addColumn<QString>("maps");
    QTest::addColumn<int>("uid");
    QTest::addColumn<QString>("colour");  // a theme key, or empty: untouched
    // A colour is given when the current status is missing or idle and the last one is SUCCESS or
    // FAILURE. The rows up to the third meet both conditions in different ways; the rows with an
    // empty colour each miss one.
    QTest::newRow("no current, last SUCCESS") << "5:2;6:0" << 5 << "SuccessColor";
    QTest::newRow("IDLE, last FAILURE") << "5:3;5:0" << 5 << "FailureColor";
    QTest::newRow("idle form, last SUCCESS") << "5:1;5:12" << 5 << "SuccessColor";
    QTest::newRow("RUNNING, last SUCCESS") << "5:2;5:1" << 5 << "";
    QTest::newRow("SUCCESS now") << "5:2" << 5 << "";
    QTest::newRow("IDLE, last RUNNING") << "5:1;5:0" << 5 << "";
    QTest::newRow("idle from running") << "5:11" << 5 << "";
    QTest::newRow("SKIPPED, last SUCCESS") << "5:2;5:4" << 5 << "";
    QTest::newRow("never reported") << "6:2" << 5 << "";
    // Status maps have 16-bit keys, so uid 70005 is found under 70005 - 65536 = 4469.
    QTest::newRow("uid 70005 as 4469") << "4469:2;4469:12" << 70005 << "SuccessColor";
  }
  void statusColours() {
    QFETCH(QString, maps);
    QFETCH(int, uid);
    QFETCH(QString, colour);
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    for (const BT::NodeStatusMap& map : mapsOf(maps)) host.mode->onStatusReady(map);
    // A colour used for nothing else: if it comes back unchanged, the provider left the argument
    // alone instead of setting some default.
    const QColor untouched(1, 2, 3);
    QColor color = untouched;
    // The node id is 0 in every row, so the answer has to come from the uid.
    host.provider("A")->getStatusColor(0, kestrix::UID(uid), color);
    QCOMPARE(color, colour.isEmpty() ? untouched : theme(colour.toLatin1()));
  }

  // The views recolour a node whose status changed, and the provider gives an idle one the colour
  // of its last result as the dashed boundary; a node still working shows its status outline.
  void viewsDrawTheLastResult() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    host.mode->onStatusReady({{5, BT::NodeStatus::RUNNING}, {6, BT::NodeStatus::FAILURE}});
    const BtGraphics::BtNodeItem* first = host.node("A", 5)->item;
    const BtGraphics::BtNodeItem* second = host.node("A", 6)->item;
    QVERIFY(first->isOutlineActive());
    QCOMPARE(first->outline(), theme("RunningColor"));
    QCOMPARE(second->outline(), theme("FailureColor"));
    // Kept for the end of the test, where a running node must have this boundary again. The check
    // below makes sure it is not the success colour already, or the later comparison would prove
    // nothing.
    const QColor plainBoundary = first->style().DashedBoundaryColor;
    QVERIFY(plainBoundary != theme("SuccessColor"));

    // The idle forms carry the result with them, so the node that went from RUNNING straight to
    // idle from SUCCESS still gets the success colour without a SUCCESS map in between.
    host.mode->onStatusReady({{5, BT::NodeStatus::IDLE_FROM_SUCCESS}, {6, BT::NodeStatus::IDLE_FROM_FAILURE}});
    QVERIFY(!first->isOutlineActive());
    QCOMPARE(first->style().DashedBoundaryColor, theme("SuccessColor"));
    QCOMPARE(second->style().DashedBoundaryColor, theme("FailureColor"));
    // Running again: the outline, and the boundary of a working node.
    host.mode->onStatusReady({{5, BT::NodeStatus::RUNNING}});
    QCOMPARE(first->outline(), theme("RunningColor"));
    QCOMPARE(first->style().DashedBoundaryColor, plainBoundary);
  }

  void formatVersions_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("3") << 3;
    QTest::newRow("4") << 4;
  }
  void formatVersions() {
    QFETCH(int, format);
    // The tree text and the server's protocol are set to the same format, as both take part in
    // what the mode offers.
    MonitorHost host(kxtest::twoTrees(format), BT::BTFormat(format));
    QVERIFY(host.connect());
    QCOMPARE(host.data.trees().size(), std::size_t(2));
    auto* view = host.mode->treesPanel()->findChild<QTreeView*>("treeView");
    // Column 1 holds the check boxes that choose blackboards. With format 3 it is hidden and the
    // hooks panel is disabled; format 4 has both.
    QCOMPARE(view->isColumnHidden(1), format == 3);
    QCOMPARE(host.mode->hooksPanel()->isEnabled(), format == 4);
  }

  void tickingTreesChoosesBlackboards() {
    MonitorHost host;
    // Set before connecting, so the first blackboard request already finds an entry to answer
    // with.
    host.fake->setBlackboard({{"A", {{"goal", 3}}}});
    QVERIFY(host.connect());
    QSignalSpy visible(host.mode.get(), &MonitorMode::blackboardVisibilityChanged);
    QSignalSpy panel(&host.views, &ViewController::rightPanelVisiblityChanged);
    TreeModel* rows = host.mode->treesPanel()->treeModel();
    // Row 0 at the top is the server's endpoint and its child 0 is tree A; column 1 of that child
    // is the check box.
    const QModelIndex tickA = rows->index(0, 1, rows->index(0, 0));
    QVERIFY(rows->setData(tickA, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible.last(), QVariantList{true});
    QCOMPARE(panel.last(), QVariantList{true});
    // Taken after the tick, so the "B" request found next can be one that the tick caused.
    const int from = host.fake->requestCount();
    const int asked = host.fake->waitForRequest('B', 2000, from);
    QVERIFY(asked >= 0);
    // The request names the ticked trees and no others.
    QCOMPARE(host.fake->requests()[asked].body, QByteArray("A"));
    // The request reaches the server before its answer reaches the panel, so the rows are waited
    // for separately.
    QVERIFY(QTest::qWaitFor([&] { return host.mode->blackboardPanel()->blackboardModel()->rowCount() > 0; }, 2000));

    QVERIFY(rows->setData(tickA, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(visible.last(), QVariantList{false});
    QCOMPARE(panel.last(), QVariantList{false});
    // A poll that began before the untick may still ask; none that begins after it does.
    const int next = host.fake->waitForRequest('S', 2000, host.fake->requestCount());
    QVERIFY(next >= 0);
    // Gives later polls time to arrive; without the wait, the absence of a "B" would only mean
    // that none had come yet.
    QTest::qWait(400);
    QVERIFY2(!host.requestTypes(next).contains('B'), host.requestTypes(next).constData());
  }

  void hookDialog_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<char>("request");
    QTest::addColumn<int>("mode");  // of the "I" request
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("toolTip");
    // The mode is -1 because an "R" body has no mode to compare, and the empty icon stands for a
    // node without decoration.
    QTest::newRow("none") << "rbNone" << 'R' << -1 << ""
                          << ""
                          << "";
    QTest::newRow("breakpoint") << "rbBreakpoint" << 'I' << 0 << "SKIPPED"
                                << ":/resources/icons_svg/bell.svg"
                                << "Breakpoint";
    QTest::newRow("replace success") << "rbReplaceSuccess" << 'I' << 1 << "SUCCESS"
                                     << ":/resources/icons_svg/check-circled.svg"
                                     << "Force Success";
    QTest::newRow("replace failure") << "rbReplaceFailure" << 'I' << 1 << "FAILURE"
                                     << ":/resources/icons_svg/cross-circled.svg"
                                     << "Force Failure";
  }
  void hookDialog() {
    QFETCH(QString, choice);
    QFETCH(char, request);
    QFETCH(int, mode);
    QFETCH(QString, status);
    QFETCH(QString, icon);
    QFETCH(QString, toolTip);
    MonitorHost host;
    QVERIFY(host.connect());
    const int from = host.fake->requestCount();
    host.configureHook("A", 6, choice);

    QVERIFY(host.requestTypes(from).contains(request));
    const nlohmann::json body = host.lastBody(request);
    if (request == 'R') {
      // dump() writes object keys in sorted order, so the body can be compared as text; it also
      // shows that nothing but position and uid is sent.
      QCOMPARE(QByteArray::fromStdString(body.dump()), QByteArray(R"({"position":0,"uid":6})"));
    } else {
      // The fallback values match no expected row, so a missing member fails the comparison just
      // as a wrong one does.
      QCOMPARE(body.value("mode", -1), mode);
      QCOMPARE(body.value("uid", -1), 6);
      QCOMPARE(QString::fromStdString(body.value("desired_status", "")), status);
    }
    const GraphNode* node = host.node("A", 6);
    QCOMPARE(node->face.decorationIcon, icon);
    QCOMPARE(node->decorationToolTip, toolTip);
    QCOMPARE(hookRows(host), icon.isEmpty() ? 0 : 1);

    // Reopened, the tree shows the decoration again.
    host.views.splitWidget()->closeAllTabs();
    host.views.onTreeShowRequested(host.treeId("A"));
    QCOMPARE(host.node("A", 6)->face.decorationIcon, icon);
    // And a hook taken off again takes it away.
    host.configureHook("A", 6, "rbNone");
    // In the row "none" there is no hook to take off, and asking again must end in the same state.
    QCOMPARE(host.node("A", 6)->face.decorationIcon, QString());
    QCOMPARE(hookRows(host), 0);
  }

  // A breakpoint the server refuses leaves neither row nor bell.
  void refusedHook() {
    MonitorHost host;
    QVERIFY(host.connect());
    // Scripted before the dialog, so that the breakpoint's own "I" request meets the error.
    host.fake->script('I', kxtest::FakeMonitorServer::Script::error());
    kxtest::ScriptedQuestionsScope none;  // no box either
    host.configureHook("A", 6, "rbBreakpoint");
    QCOMPARE(host.node("A", 6)->face.decorationIcon, QString());
    QCOMPARE(hookRows(host), 0);
    // The manager must not keep the hook either, or it would be sent again with the next
    // connection.
    QVERIFY(host.hooks().hooks().empty());
  }

  void leaving() {
    MonitorHost host;
    kxtest::LogCapture log;
    QVERIFY(host.mode->canLeave(true));  // nothing connected
    QVERIFY(host.connect());
    // With false the mode may be left without asking, even while connected; with true a question
    // comes once there are trees to lose.
    QVERIFY(host.mode->canLeave(false));
    QVERIFY(log.texts().filter("[headless]").isEmpty());

    // The headless question counts as declined, so the mode refuses to be left.
    QVERIFY(!host.mode->canLeave(true));
    QCOMPARE(log.texts().filter("[headless]"),
             QStringList{"[headless] \"Exiting monitor mode\" : \"If you continue current connection will be "
                         "lost.\\nContinue?\""});

    // Connected without trees: no question.
    log.clear();
    // Drops the trees but not the connection, which separates the two conditions: being connected
    // is not enough for the question.
    host.mode->clear();
    QCOMPARE(host.client().state(), ConnectionState::Connected);
    QVERIFY(host.data.trees().empty());
    QVERIFY(host.mode->canLeave(true));
    QVERIFY(log.texts().filter("[headless]").isEmpty());
  }

  void deactivation() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QCOMPARE(hookRows(host), 1);
    // Created just before deactivate(), so the last recorded value is the one that leaving the
    // mode sends.
    QSignalSpy visible(host.mode.get(), &MonitorMode::blackboardVisibilityChanged);
    host.mode->deactivate();
    QTest::qWait(300);
    // The clearing of the server's hooks is the last request. It has to go out before the
    // connection closes, or the breakpoint would stay set on the server.
    QVERIFY(host.requestTypes().endsWith('A'));
    QCOMPARE(host.client().state(), ConnectionState::Disconnected);
    QCOMPARE(hookRows(host), 0);
    QVERIFY(host.hooks().hooks().empty());
    QVERIFY(host.data.trees().empty());
    QVERIFY(!host.views.isTreeLoaded(host.treeId("A")));
    QVERIFY(!host.provider("A"));
    QCOMPARE(host.states.last(), QVariantList{0});
    QCOMPARE(visible.last(), QVariantList{false});
    QCOMPARE(host.mode->treesPanel()->treeModel()->rowCount(), 0);

    // Inactive, the mode no longer follows the views.
    host.views.onTreeShowRequested(TreeID("x.xml", "A"));
    QVERIFY(!host.mode->treeBusiness(TreeID("x.xml", "A")));
  }

  // Leaving the mode while the server is slow to answer cuts that request short: the user asked
  // for it, so no box comes.
  void leavingDuringSlowReply() {
    MonitorHost host;
    QVERIFY(host.connect());
    kxtest::LogCapture log;
    // The answer to a coming status poll is held back for a second, which leaves time to act while
    // it is pending.
    host.fake->script('S', kxtest::FakeMonitorServer::Script::answer().after(1000));
    // Deactivating only once the server has the request makes sure it falls into the delay.
    QVERIFY(host.fake->waitForRequest('S', 2000, host.fake->requestCount()) >= 0);
    host.mode->deactivate();
    // Far shorter than the delayed answer, so a Disconnected state here means that the request was
    // cut off and not waited out.
    QTest::qWait(200);
    QCOMPARE(host.client().state(), ConnectionState::Disconnected);
    QCOMPARE(log.texts().filter("[headless]"), QStringList());
    QCOMPARE(host.mode->connectionPanel()->findChild<QPushButton*>("buttonConnect")->text(), "Connect");
  }

  // A second announcement of a shown tree replaces its provider; exactly one stays registered.
  void replacedProvider() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.client().disconnect();
    // Gives node 5 a last result, so that a provider has a colour to answer with further down.
    host.mode->onStatusReady({{5, BT::NodeStatus::IDLE_FROM_FAILURE}});
    const QPointer<TreeMonitorBusiness> first = host.provider("A");
    QVERIFY(first);
    // Sent by hand, as the views would do when showing the tree again.
    emit host.views.treeIsShown(host.treeId("A"));
    // The QPointer is null at once, without a turn of the event loop: the old provider is deleted
    // directly.
    QVERIFY(first.isNull());
    QVERIFY(host.provider("A"));
    QColor color;
    // Asks through the views' signal, which reaches the registered provider. The new one knows the
    // failure from before it existed, as the statuses are kept by the mode.
    host.views.getStatusColor(host.treeId("A"), host.modelOf("A")->nodeIdByUid(5).value(), &color);
    QCOMPARE(color, theme("FailureColor"));

    host.views.splitWidget()->closeAllTabs();
    QVERIFY(!host.provider("A"));
    // Reset to an invalid colour, so that a provider still listening after the tab closed would be
    // noticed by setting one.
    color = QColor();
    host.views.getStatusColor(host.treeId("A"), 0, &color);
    QVERIFY(!color.isValid());
  }
};

// The prompt of a reached breakpoint beside its node.
class MonitorPromptTest : public QObject {
  Q_OBJECT

  static bool reach(MonitorHost& host, std::uint16_t uid) {
    // The spy comes before the message, so the signal cannot be missed; wait() then runs the event
    // loop in which it arrives. The result is false after three seconds without one.
    QSignalSpy reached(&host.hooks(), &HooksManager::breakpointReached);
    host.fake->publishBreakpoint(uid);
    return reached.wait(3000);
  }
  static bool promptShown(TreeMonitorBusiness* provider) {
    // Accepts null, which is what the host returns for a tree without a provider, and counts a
    // missing proxy as no prompt.
    return provider && provider->hookPromptProxy() && provider->hookPromptProxy()->isVisible();
  }
  // Where the prompt belongs beside the node in the layout.
  static QPointF expectedPlace(const QRectF& node, const QSizeF& prompt, BtGraphics::PortLayout layout) {
    // For a node at (100, 50) of size 80 x 40 and a prompt of 60 x 100, the left-right layout
    // gives x = 100 - 60 = 40 and y = 50 + (40 - 100) / 2 = 20. The top-down one gives x = 100 +
    // (80 - 60) / 2 = 110 and y = 50 - 100 = -50.
    if (layout == BtGraphics::PortLayout::Horizontal)
      return {node.x() - prompt.width(), node.y() + (node.height() - prompt.height()) / 2};
    return {node.x() + (node.width() - prompt.width()) / 2, node.y() - prompt.height()};
  }
  // A failed check leaves only this function: the test is marked as failed, but its caller goes on
  // with the next line.
  static void checkPlaced(MonitorHost& host, kestrix::UID uid, const QString& tree) {
    TreeMonitorBusiness* provider = host.provider(tree);
    QVERIFY(promptShown(provider));
    const auto rect = host.views.getNodeRect(host.treeId(tree), uid);
    QVERIFY(rect);
    const QSizeF size = provider->hookPrompt()->size();
    // Rules out a prompt that has not been laid out yet, whose place would be computed from a
    // meaningless size.
    QVERIFY(size.width() > 20 && size.height() > 20);
    const QPointF expected = expectedPlace(*rect, size, host.views.layout());
    const QPointF at = provider->hookPromptProxy()->pos();
    // Half a unit of tolerance absorbs the rounding of the halved differences.
    QVERIFY2(
        qAbs(at.x() - expected.x()) < 0.5 && qAbs(at.y() - expected.y()) < 0.5,
        qPrintable(QString("at %1,%2 expected %3,%4").arg(at.x()).arg(at.y()).arg(expected.x()).arg(expected.y())));
    QCOMPARE(provider->hookPrompt()->property("uid").toUInt(), uint(uid));
    // Buttons in a column beside a node of a left-right tree, in a row above one of a top-down tree.
    const auto* cont = provider->hookPrompt()->findChild<QPushButton*>("buttonContinue");
    const auto* success = provider->hookPrompt()->findChild<QPushButton*>("buttonSuccess");
    if (host.views.layout() == BtGraphics::PortLayout::Horizontal) {
      QCOMPARE(provider->hookPrompt()->orientation(), Qt::Vertical);
      QVERIFY(success->y() > cont->y());
      QCOMPARE(success->x(), cont->x());
    } else {
      QCOMPARE(provider->hookPrompt()->orientation(), Qt::Horizontal);
      QVERIFY(success->x() > cont->x());
      QCOMPARE(success->y(), cont->y());
    }
  }

 private slots:
  void init() { QSettings().clear(); }

  void placement_data() {
    QTest::addColumn<bool>("vertical");
    QTest::newRow("horizontal layout") << false;
    QTest::newRow("vertical layout") << true;
  }
  void placement() {
    QFETCH(bool, vertical);
    MonitorHost host;
    // Shown before the tree is loaded, so that the prompt and the nodes have real sizes to
    // compare.
    QVERIFY(host.show());
    QVERIFY(host.connect());
    if (vertical) host.views.toggleLayout();
    QCoreApplication::processEvents();
    host.configureHook("A", 6, "rbBreakpoint");
    // Setting a breakpoint brings no prompt; that takes the server's message that it was reached.
    QVERIFY(!promptShown(host.provider("A")));
    QVERIFY(reach(host, 6));
    checkPlaced(host, 6, "A");

    // A layout change turns the prompt at once; it follows the node as the tree is arranged anew.
    host.views.toggleLayout();
    // The layout is now the opposite of the one in the data row, so a start with the vertical
    // layout ends with a column of buttons.
    QCOMPARE(host.provider("A")->hookPrompt()->orientation(), vertical ? Qt::Vertical : Qt::Horizontal);
    // The tree is arranged anew after the toggle has returned, so the position is checked only
    // after a short turn of the event loop.
    QTest::qWait(100);
    checkPlaced(host, 6, "A");
  }

  void buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::newRow("Continue") << "buttonContinue"
                              << "SKIPPED";
    QTest::newRow("FAILURE") << "buttonFailure"
                             << "FAILURE";
    QTest::newRow("SUCCESS") << "buttonSuccess"
                             << "SUCCESS";
  }
  void buttons() {
    QFETCH(QString, button);
    QFETCH(QString, status);
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QVERIFY(reach(host, 6));
    TreeMonitorBusiness* provider = host.provider("A");
    QVERIFY(promptShown(provider));
    const int from = host.fake->requestCount();
    provider->hookPrompt()->findChild<QPushButton*>(button)->click();
    QVERIFY(host.requestTypes(from).contains('U'));
    // The whole body is compared. With remove_when_done false the hook stays in place after the
    // release, which the last check of the test confirms.
    QCOMPARE(QByteArray::fromStdString(host.lastBody('U').dump()),
             "{\"desired_status\":\"" + status.toLatin1() + "\",\"position\":0,\"remove_when_done\":false,\"uid\":6}");
    QVERIFY(!promptShown(provider));
    // A reached breakpoint is locked until it is released. If the lock stayed, the hook would
    // still count as waiting.
    QVERIFY(!host.hooks().getHook(6)->locked);
    QCOMPARE(host.hooks().hooks().size(), std::size_t(1));
  }

  // A breakpoint reached in a tree no view shows: the prompt appears when the tree is opened, by
  // the user or by the hooks panel's auto-zoom.
  void unshownTree_data() {
    QTest::addColumn<bool>("autoZoom");
    QTest::newRow("opened by the user") << false;
    QTest::newRow("opened by the auto-zoom") << true;
  }
  void unshownTree() {
    QFETCH(bool, autoZoom);
    // Written before the host is built, so the value is there when the hooks panel is created;
    // init() removes it again before the next row.
    QSettings().setValue("HooksWidget::autozoom", autoZoom);
    MonitorHost host;
    QVERIFY(host.connect());
    QVERIFY(!host.views.isTreeLoaded(host.treeId("B")));
    // B is opened only because the hook dialog is started from a shown node. It is closed again
    // before the breakpoint is reached, and the hook stays.
    host.views.onTreeShowRequested(host.treeId("B"));
    host.configureHook("B", 9, "rbBreakpoint");
    host.views.splitWidget()->closeAllTabs();
    host.views.onTreeShowRequested(host.treeId("A"));
    QVERIFY(!host.provider("B"));
    QVERIFY(reach(host, 9));
    QVERIFY(!promptShown(host.provider("A")));
    // With the auto-zoom the tree must already be open at this point; without it the signal of the
    // trees panel takes the part of the user.
    if (!autoZoom) {
      QVERIFY(!host.views.isTreeLoaded(host.treeId("B")));
      emit host.mode->treesPanel()->treeShowRequested(host.treeId("B"));
    }
    QVERIFY(host.views.isTreeLoaded(host.treeId("B")));
    checkPlaced(host, 9, "B");
  }

  void deletedNodeHidesThePrompt() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QVERIFY(reach(host, 6));
    QVERIFY(promptShown(host.provider("A")));
    // Another node going changes nothing.
    QVERIFY(host.modelOf("A")->deleteNode(host.modelOf("A")->nodeIdByUid(5).value()));
    QVERIFY(promptShown(host.provider("A")));
    // Deleted in the view's model while the breakpoint still waits: the prompt has no node left to
    // stand beside.
    QVERIFY(host.modelOf("A")->deleteNode(host.modelOf("A")->nodeIdByUid(6).value()));
    QVERIFY(!promptShown(host.provider("A")));
  }

  // The hooks panel's release buttons and a lost connection hide the prompt too.
  void otherReleases() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QVERIFY(reach(host, 6));
    // The prompt has a button of the same object name, so the search starts at the hooks panel to
    // get the panel's own.
    host.mode->hooksPanel()->findChild<QPushButton*>("buttonSuccess")->click();
    QVERIFY(!promptShown(host.provider("A")));
    QCOMPARE(QString::fromStdString(host.lastBody('U').value("desired_status", "")), QString("SUCCESS"));

    // The first release left the hook in place, so the same breakpoint can be reached a second
    // time.
    QVERIFY(reach(host, 6));
    QVERIFY(promptShown(host.provider("A")));
    host.fake->stop();
    // The client notices the stopped server only after a while, so the hiding is waited for. The
    // hook itself survives the lost connection, ready for the next one.
    QVERIFY(QTest::qWaitFor([&] { return !promptShown(host.provider("A")); }, 3000));
    QCOMPARE(host.hooks().hooks().size(), std::size_t(1));
  }
};

// Views, providers, prompts and the window going in either order; the AddressSanitizer build
// shows a fault here that the plain build would survive.
class MonitorPromptLifetimeTest : public QObject {
  Q_OBJECT

  static bool reach(MonitorHost& host, std::uint16_t uid) {
    QSignalSpy reached(&host.hooks(), &HooksManager::breakpointReached);
    host.fake->publishBreakpoint(uid);
    return reached.wait(3000);
  }

 private slots:
  void init() { QSettings().clear(); }

  void viewClosesFirst() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QVERIFY(reach(host, 6));
    // A second provider of the tree, which the mode does not know and so outlives the view.
    auto other = std::make_unique<TreeMonitorBusiness>(host.treeId("A"), host.mode.get(), &host.views);
    QVERIFY(other->hookPromptProxy() && other->hookPromptProxy()->isVisible());
    host.views.splitWidget()->closeAllTabs();
    // Closing the view destroyed its scene with the proxy and the prompt in it. The provider must
    // report null for both and not keep dangling pointers.
    QVERIFY(!other->hookPrompt());
    QVERIFY(!other->hookPromptProxy());
    // Still listening: a release and a layout change reach a provider whose prompt is gone.
    host.mode->hooksPanel()->findChild<QPushButton*>("buttonContinue")->click();
    host.views.toggleLayout();
    // Destroyed while the rest of the host still lives; its prompt is gone already and must not be
    // deleted a second time.
    other.reset();
  }

  void providerGoesFirst() {
    MonitorHost host;
    QVERIFY(host.connect());
    host.configureHook("A", 6, "rbBreakpoint");
    QVERIFY(reach(host, 6));
    const QPointer<GraphicsHookPrompt> prompt = host.provider("A")->hookPrompt();
    const QPointer<QGraphicsProxyWidget> proxy = host.provider("A")->hookPromptProxy();
    // Fetched while the proxy still exists. The scene belongs to the view, which stays open, so
    // the pointer remains usable after the provider is replaced.
    QGraphicsScene* scene = proxy->scene();
    emit host.views.treeIsShown(host.treeId("A"));  // the provider is replaced
    // Here the provider goes before the scene, so it has to take its prompt and proxy along;
    // otherwise they would be left in the scene with nobody to hide them.
    QVERIFY(prompt.isNull());
    QVERIFY(proxy.isNull());
    // The new one shows its own prompt for the waiting breakpoint, and only that one is in the scene.
    int proxies = 0;
    // A graphics item is no QObject, so a dynamic_cast finds the proxies and a qobject_cast then
    // picks those that hold a prompt. Other embedded widgets are not counted.
    for (QGraphicsItem* item : scene->items())
      if (dynamic_cast<QGraphicsProxyWidget*>(item) &&
          qobject_cast<GraphicsHookPrompt*>(static_cast<QGraphicsProxyWidget*>(item)->widget()))
        ++proxies;
    QCOMPARE(proxies, 1);
    QVERIFY(host.provider("A")->hookPromptProxy()->isVisible());
    host.views.splitWidget()->closeAllTabs();
    QVERIFY(!host.provider("A"));
  }

  // Without a view of its tree, the provider is the prompt's only owner.
  void providerWithoutView() {
    MonitorHost host;
    QPointer<GraphicsHookPrompt> prompt;
    {
      TreeMonitorBusiness lonely(TreeID("nowhere", "T"), host.mode.get(), &host.views);
      prompt = lonely.hookPrompt();
      QVERIFY(prompt);
      QVERIFY(!lonely.hookPromptProxy());
      // A request for a tree without a view has no scene to place the prompt in, so the prompt
      // must stay hidden.
      lonely.onHookPromptRequested(5);
      QVERIFY(prompt->isHidden());
    }
    QVERIFY(prompt.isNull());
  }

  void windowClosesWithPrompt() {
    // Declared before the window and so destroyed after it: the server is still answering while
    // the window goes.
    kxtest::FakeMonitorServer fake(kxtest::twoTrees());
    QVERIFY(fake.start());
    // Has to be stored before the window is created, which starts in the mode named here.
    QSettings().setValue("APP::Mode", "Monitor");
    auto window = std::make_unique<MainWindow>();
    window->show();
    auto* mode = window->findChild<MonitorMode*>();
    mode->communicationManager()->connect("127.0.0.1", fake.port());
    const TreeID a(fake.endpoint() + "/A", "A");
    // The provider of A appears once the trees have arrived and the first one is shown, so waiting
    // for it covers the whole loading.
    QVERIFY(QTest::qWaitFor([&] { return mode->treeBusiness(a) != nullptr; }, 5000));
    auto hook = std::make_shared<kestrix::Monitor::Hook>(6);
    hook->mode = kestrix::Monitor::HookMode::Breakpoint;
    mode->hooksManager()->insertHook(hook);
    QSignalSpy reached(mode->hooksManager(), &HooksManager::breakpointReached);
    fake.publishBreakpoint(6);
    QVERIFY(reached.wait(3000));
    QVERIFY(mode->treeBusiness(a)->hookPromptProxy()->isVisible());
    // The point of the test: the window goes while the prompt is visible and the breakpoint
    // unreleased. No check follows, as a wrong order of destruction would show as a crash or a
    // sanitizer report.
    window.reset();
  }
};

KX_TEST(MonitorModeTest)
KX_TEST(MonitorPromptTest)
KX_TEST(MonitorPromptLifetimeTest)

#include "tst_monitor_mode.moc"
