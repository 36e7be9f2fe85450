// The program's window as app/main.cpp builds it, in Monitor mode against the fake monitor server,
// driven through its real widgets: connecting, live colours, a breakpoint set, reached and
// released, blackboards, what the user sees when the server or the connection misbehaves, and the
// fit of a big tree on connecting.
//
// With KX_GRAB_DIR set, the pictures the checks look at are saved there.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <csignal>

#include "app/MainWindow.h"
#include "app/plugin_registries.h"
#include "demo_tree.h"
#include "graph/BtGraphicsView.h"
#include "kx_big_tree.h"
#include "kx_grab.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "monitor/BlackboardModel.h"
#include "monitor/BlackboardWidget.h"
#include "monitor/HooksModel.h"
#include "monitor/LogPopup.h"
#include "program_runs.h"
#include "recording_fixture.h"
#include "replay/TransitionsModel.h"
#include "views/editor_style.h"

using kxtest::FakeMonitorServer;
using Script = FakeMonitorServer::Script;

namespace {

// Nodes of the demo's main tree "Delivery".
constexpr std::uint16_t kA = 2;  // LeaveDock
constexpr std::uint16_t kB = 4;  // IsDoorOpen
constexpr std::uint16_t kC = 6;  // DropParcel
constexpr std::uint16_t kD = 7;  // ReturnToDock

QColor theme(const char* key) {
  return colorFromName(behaviorTreeNodeStyle().value(key));
}

bool near(QRgb pixel, const QColor& colour, int tolerance = 10) {
  return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
         qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int pixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
  int found = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (near(image.pixel(x, y), colour)) ++found;
  return found;
}

// The window, built as the program's main() builds it, without its event loop.
struct Program {
  std::unique_ptr<MainWindow> window;
  QImage welcome;  // Monitor mode's welcome page, before any connection

  Program() {
    RegisterPlugins(QDir(kxtest::binDir()));
    window = std::make_unique<MainWindow>();
    window->resize(1600, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(widget<QToolButton>("toolButtonMonitorMode"), Qt::LeftButton);
    QCOMPARE(window->currentModeName(), QString("Monitor"));
    welcome = grab("welcome");
  }

  template <class T = QWidget>
  T* widget(const QString& name) const {
    return window->findChild<T*>(name);
  }
  MonitorMode& mode() const { return *window->findChild<MonitorMode*>(); }
  ViewController& views() const { return *window->views(); }
  QString status() const { return widget<QLabel>("labelConnectionStatus")->text(); }

  // Saved under $KX_GRAB_DIR when it is set.
  QImage grab(const QString& name) const {
    QCoreApplication::processEvents();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) {
      QDir().mkpath(dir);
      image.save(dir + "/monitor_" + name + ".png");
    }
    return image;
  }

  void type(const QString& field, const QString& text) {
    auto* edit = widget<QLineEdit>(field);
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Types the address and presses Connect.
  void connectTo(int port) {
    type("lineEditHost", "127.0.0.1");
    type("lineEditPort", QString::number(port));
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
  }
  bool waitForStatus(const QString& text, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return status() == text; }, timeoutMs);
  }
  // Connected, and the server's main tree shown.
  bool connectAndShow(int port) {
    connectTo(port);
    return waitForStatus("Connected.") && QTest::qWaitFor([&] { return view() != nullptr; }, 3000);
  }

  QString endpoint(int port) const { return QString("tcp://127.0.0.1:%1").arg(port); }
  TreeID mainTree(int port) const { return TreeID(endpoint(port) + "/Delivery", "Delivery"); }
  GraphicsWidget* view() const { return views().currentGraphicsWidget(); }
  BtGraphics::BtGraphicsView* canvas() const { return view()->findChild<BtGraphics::BtGraphicsView*>("graphicsView"); }
  GraphNode* node(kestrix::UID uid) const {
    const auto id = view()->model()->nodeIdByUid(uid);
    return id ? view()->model()->findNode(*id) : nullptr;
  }
  // Where the window shows a rectangle of the scene.
  QRect onWindow(const QRectF& sceneRect) const {
    const QRect inView = canvas()->mapFromScene(sceneRect).boundingRect();
    return QRect(canvas()->viewport()->mapTo(window.get(), inView.topLeft()), inView.size());
  }
  QRect nodeOnWindow(kestrix::UID uid) const {
    const GraphNode* n = node(uid);
    return onWindow(QRectF(n->position, QSizeF(n->size)));
  }
  QPoint nodeInViewport(kestrix::UID uid) const {
    const GraphNode* n = node(uid);
    return canvas()->mapFromScene(n->position + QPointF(n->size.width() / 2.0, n->size.height() / 2.0));
  }
  TreeMonitorBusiness* provider() const { return mode().treeBusiness(view()->treeId()); }
  bool promptShown() const {
    return provider() && provider()->hookPromptProxy() && provider()->hookPromptProxy()->isVisible();
  }

  // A double click on the node, the hook dialog answered with the choice and Ok.
  void setHook(std::uint16_t uid, const QString& choice) {
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      if (choice.startsWith("rbReplace")) dialog.findChild<QRadioButton*>("rbReplaceNode")->click();
      dialog.findChild<QRadioButton*>(choice)->click();
      dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      return dialog.result();
    };
    // Through the window, as the platform delivers a user's double click.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                       canvas()->viewport()->mapTo(window.get(), nodeInViewport(uid)));
    QVERIFY(QTest::qWaitFor([&] { return questions->dialogCount == 1; }, 2000));
  }
  // A click on a button of the prompt, where the view shows it.
  void clickPrompt(const char* button) {
    QWidget* target = provider()->hookPrompt()->findChild<QPushButton*>(button);
    const QPointF inPrompt = target->mapTo(provider()->hookPrompt(), target->rect().center());
    const QPoint at = canvas()->mapFromScene(provider()->hookPromptProxy()->mapToScene(inPrompt));
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, at);
  }

  QStandardItemModel& hookRows() const { return *mode().hooksPanel()->hooksModel(); }
  bool hookRowRed(int row) const {
    return hookRows().item(row)->data(Qt::DecorationRole).value<QColor>() == QColor(Qt::red);
  }
  // The red mark of a hook row, as the grab shows it.
  bool hookRowRedOnScreen(const QImage& image, int row) const {
    auto* table = mode().hooksPanel()->findChild<QTableView*>("tableView");
    const QRect cell = table->visualRect(hookRows().index(row, 0));
    const QRect area(table->viewport()->mapTo(window.get(), cell.topLeft()), cell.size());
    return pixelsNear(image, area, Qt::red) > 4;
  }
  QString decoration(std::uint16_t uid) const { return node(uid)->face.decorationIcon; }

  // The connection panel's texts as they change, sampled every few milliseconds.
  QStringList watchStatus(int ms, const std::function<bool(const QStringList&)>& done = {}) {
    QStringList seen{status()};
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      QTest::qWait(5);
      if (status() != seen.last()) seen << status();
      if (done && done(seen)) break;
    }
    return seen;
  }
};

// The fake as a program of its own, for faults that a real runtime shows: being killed and started
// again on the same port.
struct ServerProcess {
  QProcess process;
  int port = 0;
  QString logPath;

  bool start(int wantedPort, const QString& log, int animateMs, const QStringList& extra = {}) {
    logPath = log;
    QFile::remove(log);
    process.start(kxtest::fakeMonitorServer(),
                  QStringList{"--port", QString::number(wantedPort), "--tree", kxtest::demoTreePath(), "--animate",
                              QString::number(animateMs), "--log", log} +
                      extra);
    if (!process.waitForStarted(5000)) return false;
    if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 5000)) return false;
    const QRegularExpressionMatch m = QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(process.readLine());
    if (!m.hasMatch()) return false;
    port = m.captured(1).toInt();
    return true;
  }
  void kill() {
    process.kill();
    process.waitForFinished(5000);
  }
  // The request types it logged, in order.
  QByteArray requestTypes() const {
    QFile file(logPath);
    QByteArray types;
    if (!file.open(QIODevice::ReadOnly)) return types;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (!line.isEmpty()) types += QJsonDocument::fromJson(line).object().value("type").toString().toLatin1();
    return types;
  }
  // The requests it logged, in order; with a type, only those of it.
  QList<QJsonObject> requests(char type = 0) const {
    QFile file(logPath);
    QList<QJsonObject> found;
    if (!file.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QJsonObject entry = QJsonDocument::fromJson(line).object();
      if (!line.isEmpty() && (!type || entry.value("type").toString() == QString(type))) found << entry;
    }
    return found;
  }
  ~ServerProcess() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(3000)) kill();
    }
  }
};

QByteArray lastLine(const QString& path) {
  const QByteArrayList lines = kxtest::fileLines(path);
  return lines.isEmpty() ? QByteArray() : lines.last();
}

// The generated tree of that many nodes with a uid on every node (1, 2, ... in document order), as a
// running tree's server sends it.
QByteArray bigTreeWithUids(int nodes) {
  QByteArrayList lines = QByteArray::fromStdString(kxtest::bigTreeXml(nodes)).split('\n');
  bool inTree = false;
  int uid = 0;
  const QRegularExpression tag("^(\\s*<[A-Za-z0-9_]+)");
  for (QByteArray& line : lines) {
    if (line.startsWith("<BehaviorTree")) {
      inTree = true;
      continue;
    }
    if (line.startsWith("</BehaviorTree")) inTree = false;
    const QRegularExpressionMatch m = tag.match(QString::fromUtf8(line));
    if (inTree && m.hasMatch()) line.insert(m.capturedLength(1), " _uid=\"" + QByteArray::number(++uid) + "\"");
  }
  return lines.join('\n');
}

int uidOf(const QJsonObject& request) {
  return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object().value("uid").toInt(-1);
}

// Warning lines holding the text.
int warnings(const kxtest::LogCapture& log, const QString& text) {
  int count = 0;
  for (const kxtest::LogCapture::Line& line : log.lines())
    if (line.type == QtWarningMsg && line.text.contains(text)) ++count;
  return count;
}

QStringList boxes(const kxtest::LogCapture& log) {
  return log.texts().filter("[headless]");
}

}  // namespace

class MonitorWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Connect, watch the colours, set a breakpoint, answer it from the prompt, show a blackboard.
  void monitoringSession() {
    FakeMonitorServer fake(kxtest::demoTree());
    fake.setBlackboard({{"Delivery", {{"parcel", "p-17"}, {"attempts", 2}}}});
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;

    // 1. Connected: the trees listed, the main tree shown.
    QVERIFY(program.connectAndShow(fake.port()));
    const QString e = program.endpoint(fake.port());
    TreeModel& rows = *program.mode().treesPanel()->treeModel();
    QCOMPARE(rows.item(0)->text(), e);
    QStringList listed;
    for (int i = 0; i < rows.item(0)->rowCount(); ++i) listed << rows.item(0)->child(i)->text();
    QCOMPARE(listed, (QStringList{"Delivery", "OpenDoor"}));
    QCOMPARE(program.view()->treeId(), program.mainTree(fake.port()));
    const QImage connected = program.grab("connected");
    QVERIFY(connected != program.welcome);

    // 2. Live colours: each node in its status colour, the one never run in none.
    fake.setStatus(kA, FakeMonitorServer::Success);
    fake.setStatus(kB, FakeMonitorServer::Failure);
    fake.setStatus(kC, FakeMonitorServer::Running);
    const struct {
      std::uint16_t uid;
      const char* colour;
    } expected[] = {{kA, "SuccessColor"}, {kB, "FailureColor"}, {kC, "RunningColor"}};
    QImage coloured;
    QElapsedTimer clock;
    clock.start();
    bool allShown = false;
    while (!allShown && clock.elapsed() < kxtest::kStateWaitMs) {
      QTest::qWait(50);
      coloured = program.grab("colours");
      allShown = true;
      for (const auto& [uid, colour] : expected)
        allShown =
            allShown && pixelsNear(coloured, program.nodeOnWindow(uid).adjusted(-6, -6, 6, 6), theme(colour)) > 0;
    }
    QVERIFY2(allShown, "the three statuses are never all drawn");
    const QRect d = program.nodeOnWindow(kD).adjusted(-6, -6, 6, 6);
    for (const char* colour : {"SuccessColor", "FailureColor", "RunningColor"})
      QVERIFY2(pixelsNear(coloured, d, theme(colour)) == 0, colour);
    // Idle after its success, the node keeps the colour of that result.
    fake.setStatus(kA, 12);
    QVERIFY(QTest::qWaitFor([&] { return program.node(kA)->instance->status == BT::NodeStatus(12); }, 2000));
    QVERIFY(!program.node(kA)->item->isOutlineActive());
    QVERIFY(pixelsNear(program.grab("idle_success"), program.nodeOnWindow(kA).adjusted(-6, -6, 6, 6),
                       theme("SuccessColor")) > 0);

    // 3. A breakpoint through the hook dialog, reached, answered with the prompt's Continue.
    int from = fake.requestCount();
    const int widthBefore = program.node(kD)->item->geometry().size.width();
    program.setHook(kD, "rbBreakpoint");
    const int insert = fake.waitForRequest('I', 2000, from);
    QVERIFY(insert >= 0);
    const auto hook = nlohmann::json::parse(fake.requests()[insert].body.toStdString());
    QCOMPARE(hook.value("mode", -1), 0);
    QCOMPARE(hook.value("uid", -1), int(kD));
    QCOMPARE(program.decoration(kD), QString(":/resources/icons_svg/bell.svg"));
    QCOMPARE(program.hookRows().rowCount(), 1);
    // The node grows with its bell (drawn over its frame before).
    QVERIFY(QTest::qWaitFor([&] { return program.node(kD)->item->geometry().size.width() > widthBefore; }, 2000));
    program.grab("bell");

    fake.publishBreakpoint(kD);
    QVERIFY(QTest::qWaitFor([&] { return program.promptShown(); }, 3000));
    const QRect prompt = program.onWindow(program.provider()->hookPromptProxy()->sceneBoundingRect());
    const QRect nodeD = program.nodeOnWindow(kD);
    QVERIFY2(prompt.right() <= nodeD.left() + 1, "the prompt is not left of the node");
    QVERIFY(prompt.top() < nodeD.bottom() && prompt.bottom() > nodeD.top());
    QVERIFY(program.hookRowRed(0));
    const QImage reached = program.grab("prompt");
    QVERIFY(program.hookRowRedOnScreen(reached, 0));

    from = fake.requestCount();
    program.clickPrompt("buttonContinue");
    const int unlock = fake.waitForRequest('U', 2000, from);
    QVERIFY(unlock >= 0);
    QCOMPARE(fake.requests()[unlock].body,
             QByteArray(R"({"desired_status":"SKIPPED","position":0,"remove_when_done":false,"uid":7})"));
    QVERIFY(QTest::qWaitFor([&] { return !program.promptShown(); }, 2000));
    QVERIFY(!program.hookRowRed(0));
    QVERIFY(!program.hookRowRedOnScreen(program.grab("released"), 0));

    // 4. A ticked tree: its blackboard in the right panel, and in the requests.
    auto* treeView = program.mode().treesPanel()->findChild<QTreeView*>("treeView");
    const QModelIndex tick = rows.index(0, 1, rows.index(0, 0));
    QVERIFY(!program.widget("rightPanel")->isVisible());
    QTest::mouseClick(treeView->viewport(), Qt::LeftButton, {}, treeView->visualRect(tick).center());
    QVERIFY(program.widget("rightPanel")->isVisible());
    from = fake.requestCount();
    const int asked = fake.waitForRequest('B', 2000, from);
    QVERIFY(asked >= 0);
    QCOMPARE(fake.requests()[asked].body, QByteArray("Delivery"));
    BlackboardModel& board = *program.mode().blackboardPanel()->blackboardModel();
    QVERIFY(QTest::qWaitFor([&] { return board.rowCount() > 0; }, 2000));
    program.grab("blackboard");

    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
  }

  // The server killed while a breakpoint waits, started again on the same port two seconds later,
  // and slow to answer the first tree request it gets: the client asks again.
  void serverRestarted() {
    const QString logs = kxtest::tempDir();
    ServerProcess first;
    QVERIFY(first.start(0, logs + "/first.log", 60));
    Program program;
    kxtest::LogCapture log;
    program.connectTo(first.port);
    QVERIFY(program.waitForStatus("Connected."));
    QVERIFY(QTest::qWaitFor([&] { return program.view() != nullptr; }, 3000));
    program.setHook(kB, "rbReplaceFailure");
    program.setHook(kD, "rbBreakpoint");
    QVERIFY(QTest::qWaitFor([&] { return program.promptShown(); }, 5000));  // the run waits at D
    QVERIFY(program.hookRowRed(1));

    first.kill();
    const QStringList seen = program.watchStatus(
        3000, [](const QStringList& texts) { return texts.filter(QRegularExpression("^Connecting")).size() >= 3; });
    QVERIFY2(seen.contains("Disconnected."), qPrintable(seen.join(" | ")));
    QVERIFY2(seen.filter(QRegularExpression("^Connecting\\.*$")).size() >= 3, qPrintable(seen.join(" | ")));
    QVERIFY(warnings(log, "Disconnected with error: ") > 0);
    QVERIFY(!log.texts()
                 .filter(QRegularExpression("^Disconnected with error:  \".*\" ,\n Reconnecting\\.\\.\\.$"))
                 .isEmpty());
    QVERIFY(!program.promptShown());
    QVERIFY(!program.hookRowRed(1));
    // The tree stays with the colours of its last statuses while the server is away.
    QVERIFY(program.view());
    const auto colours = [&] {
      QStringList out;
      for (kestrix::UID uid = 1; uid <= 7; ++uid) {
        const BtGraphics::BtNodeItem* item = program.node(uid)->item;
        out << (item->isOutlineActive() ? item->outline().name() : QString("-")) + "/" +
                   item->style().DashedBoundaryColor.name(QColor::HexArgb);
      }
      return out;
    };
    const QStringList gone = colours();
    QVERIFY2(gone.filter(QRegularExpression("^#")).size() > 0, qPrintable(gone.join(" ")));
    program.grab("server_gone");
    QTest::qWait(2000);
    QCOMPARE(colours(), gone);
    ServerProcess second;
    QVERIFY(second.start(first.port, logs + "/second.log", 60, {"--first-tree-delay", "1000"}));
    QVERIFY(program.waitForStatus("Connected.", kxtest::kStateWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return program.view() && program.decoration(kD) != QString(); }, 3000));
    QCOMPARE(program.decoration(kD), QString(":/resources/icons_svg/bell.svg"));
    QCOMPARE(program.decoration(kB), QString(":/resources/icons_svg/cross-circled.svg"));
    QTest::qWait(300);
    // The connections the server saw, each from its tree request on, polls left out: the first
    // (left unanswered until the client asked again) sends nothing more; any other sends one "A"
    // and then one "I" per hook in uid order, unless it is lost first; the last sends them all.
    const QByteArray types = second.requestTypes();
    QList<QList<int>> connections;  // per connection: -1 for "A", the uid of each "I"
    for (const QJsonObject& request : second.requests()) {
      const QString type = request.value("type").toString();
      if (type == "T") connections.append(QList<int>());
      if (type != "A" && type != "I") continue;
      QVERIFY2(!connections.isEmpty(), types.constData());  // before any tree request
      connections.last() << (type == "A" ? -1 : uidOf(request));
    }
    const QList<int> restored{-1, int(kB), int(kD)};
    QVERIFY2(connections.size() >= 2, types.constData());
    QVERIFY2(connections.first().isEmpty(), types.constData());
    for (const QList<int>& sent : connections) QVERIFY2(restored.mid(0, sent.size()) == sent, types.constData());
    QVERIFY2(connections.last() == restored, types.constData());
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
    program.grab("server_back");
  }

  // A restarted runtime with the old address: the tree id of the replies changes.
  void treeIdChanges() {
    FakeMonitorServer fake(kxtest::demoTree());
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;
    QVERIFY(program.connectAndShow(fake.port()));
    program.setHook(kD, "rbBreakpoint");

    const int from = fake.requestCount();
    fake.setTreeId(QByteArray(16, 'z'));
    const int tree = fake.waitForRequest('T', 5000, from);
    QVERIFY(tree >= 0);
    QVERIFY(program.waitForStatus("Connected."));
    const int insert = fake.waitForRequest('I', 3000, tree);
    QVERIFY(insert >= 0);
    QVERIFY(fake.waitForRequest('A', 0, tree) < insert);
    QCOMPARE(warnings(log, "Fetch Status: Wrong ReplyHeader"), 1);
    QVERIFY(QTest::qWaitFor([&] { return program.view() && program.decoration(kD) != QString(); }, 3000));
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
  }

  void refusedBreakpoint() {
    FakeMonitorServer fake(kxtest::demoTree());
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;
    QVERIFY(program.connectAndShow(fake.port()));
    fake.script('I', Script::error());
    program.setHook(kD, "rbBreakpoint");
    QCOMPARE(fake.count('I'), 1);
    QCOMPARE(program.hookRows().rowCount(), 0);
    QCOMPARE(program.decoration(kD), QString());
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
  }

  void treeRequestRefused() {
    FakeMonitorServer fake(kxtest::demoTree());
    fake.script('T', Script::error());
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;
    program.connectTo(fake.port());
    // Each attempt ends at once and the next follows 50 ms later, before the panel's first
    // "Connecting" step (150 ms): the line stays "Disconnected." while the attempts go on.
    const QStringList seen = program.watchStatus(1000);
    QVERIFY2(!seen.contains("Connected."), qPrintable(seen.join(" | ")));
    QVERIFY(fake.count('T') >= 5);
    QVERIFY(program.widget<QPushButton>("buttonConnect")->isChecked());
    QVERIFY(warnings(log, "Disconnected with error: ") >= 5);
    QCOMPARE(warnings(log, "Disconnected with error: "), warnings(log, "Server doesn't recognize the request"));
    QVERIFY(program.window->data()->trees().empty());
    QVERIFY(!program.view());
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));

    QTest::mouseClick(program.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(program.waitForStatus("Disconnected."));
    const int asked = fake.count('T');
    QTest::qWait(500);
    QCOMPARE(fake.count('T'), asked);
  }

  // No answer to the release: the window waits no longer than a request may, then the connection
  // starts again and the breakpoint is sent again.
  void releaseUnanswered() {
    FakeMonitorServer fake(kxtest::demoTree());
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;
    QVERIFY(program.connectAndShow(fake.port()));
    program.setHook(kD, "rbBreakpoint");
    fake.publishBreakpoint(kD);
    QVERIFY(QTest::qWaitFor([&] { return program.promptShown(); }, 3000));

    fake.script('U', Script::silent());
    const int timeout = program.mode().communicationManager()->replyTimeout();
    const int from = fake.requestCount();
    QElapsedTimer blocked;
    blocked.start();
    program.clickPrompt("buttonContinue");
    // The release waits out the reply time-out; at most it takes the send, the time-out and one
    // more step, after waiting as long for a poll under way, and a busy machine gets seconds more.
    QVERIFY2(blocked.elapsed() >= timeout && blocked.elapsed() < 2 * (100 + timeout + 100) + 3000,
             qPrintable(QString::number(blocked.elapsed())));
    QVERIFY(fake.waitForRequest('U', 0, from) >= 0);
    const int tree = fake.waitForRequest('T', 5000, from);
    QVERIFY(tree >= 0);
    QVERIFY(QTest::qWaitFor([&] { return !program.promptShown(); }, 3000));
    QVERIFY(fake.waitForRequest('I', 3000, tree) >= 0);
    QCOMPARE(program.mode().hooksManager()->hooks().size(), std::size_t(1));
    QVERIFY(QTest::qWaitFor([&] { return program.view() && program.decoration(kD) != QString(); }, 3000));
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
  }

  void treeNotValid() {
    FakeMonitorServer fake("<root TRLIC_format=\"4\"><BehaviorTree ID=\"A\"><Sequence></root>");
    QVERIFY(fake.start());
    Program program;
    kxtest::LogCapture log;
    program.connectTo(fake.port());
    QVERIFY(QTest::qWaitFor([&] { return !boxes(log).isEmpty(); }, 5000));
    QVERIFY(program.waitForStatus("Disconnected."));
    const QStringList shown = boxes(log);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("[headless] \"Error parsing file\" : \"Not a valid XML file:\\n"),
             qPrintable(shown.first()));
    const int asked = fake.count('T');
    QCOMPARE(asked, 1);
    QTest::qWait(500);
    QCOMPARE(fake.count('T'), asked);
    QVERIFY(program.window->data()->trees().empty());
    QVERIFY(!program.view());
    program.grab("tree_not_valid");
  }
};

// The window's hosting of Monitor mode.
class MonitorHostingTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void hostedWithItsButton() {
    MainWindow window;
    auto* button = window.findChild<QToolButton*>("toolButtonMonitorMode");
    QVERIFY(!button->isHidden());
    QCOMPARE(window.currentModeName(), QString("Editor"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.currentModeName(), QString("Monitor"));
    QCOMPARE(QSettings().value("APP::Mode").toString(), QString("Monitor"));
    QCOMPARE(window.views()->modeFlags(), 0xf);
    auto* side = window.findChild<QStackedWidget*>("stackedWidgetSide");
    QCOMPARE(side->currentWidget()->objectName(), QString("monitorPanel"));
    QCOMPARE(window.findChild<QStackedWidget*>("welcomeStack")->currentWidget()->objectName(),
             QString("monitorWelcome"));
    QCOMPARE(window.findChild<QStackedWidget*>("mainStack")->currentIndex(), 0);
    QCOMPARE(window.findChild<QStackedWidget*>("stackedWidgetRight")->currentWidget()->objectName(),
             QString("blackboardWidget"));
    QVERIFY(window.findChild<QWidget*>("rightPanel")->isHidden());
  }

  void storedModeAtStart() {
    QSettings().setValue("APP::Mode", "Monitor");
    MainWindow window;
    QCOMPARE(window.currentModeName(), QString("Monitor"));
  }

  // Leaving with a button asks while trees of a live connection are shown; a forced switch does not.
  void leavingAsks() {
    FakeMonitorServer fake(kxtest::demoTree());
    QVERIFY(fake.start());
    QSettings().setValue("APP::Mode", "Monitor");
    MainWindow window;
    window.findChild<MonitorMode*>()->communicationManager()->connect("127.0.0.1", fake.port());
    QVERIFY(QTest::qWaitFor([&] { return !window.data()->trees().empty(); }, 5000));
    kxtest::LogCapture log;
    QTest::mouseClick(window.findChild<QToolButton*>("toolButtonEditMode"), Qt::LeftButton);
    QCOMPARE(window.currentModeName(), QString("Monitor"));
    QCOMPARE(log.texts().filter("[headless] \"Exiting monitor mode\"").size(), 1);
    window.setMode("Editor");
    QCOMPARE(window.currentModeName(), QString("Editor"));
    QCOMPARE(log.texts().filter("[headless]").size(), 1);
    QVERIFY(window.data()->trees().empty());
    QCOMPARE(window.findChild<MonitorMode*>()->communicationManager()->state(), ConnectionState::Disconnected);
  }
};

// Recording, the log window and hook files on the window as main() builds it, with the two
// recording test writers beside the program's plug-ins.
class MonitorRecordingWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { kxtest::registerRecordingWriters(); }
  void init() { QSettings().clear(); }

  // The runtime killed during a recording and started again on its port: first as it was, then
  // without recording.
  void serverKilledWhileRecording() {
    const QString logs = kxtest::tempDir();
    QTemporaryDir files;
    ServerProcess first;
    QVERIFY(first.start(0, logs + "/first.log", 20));
    Program program;
    kxtest::LogCapture log;
    kxtest::ScriptedQuestionsScope questions;
    auto* record = program.widget<QPushButton>("buttonRecord");
    auto* show = program.widget<QPushButton>("buttonLog");
    QVERIFY(program.widget("logsWidget")->isVisible());
    QVERIFY(!record->isEnabled());
    program.connectTo(first.port);
    QVERIFY(program.waitForStatus("Connected."));
    QVERIFY(QTest::qWaitFor([&] { return record->isEnabled(); }, 3000));

    const QString run = files.filePath("first.atw");
    questions->fileAnswers.push_back(files.filePath("first"));
    QTest::mouseClick(record, Qt::LeftButton);
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(record->isChecked() && show->isChecked());
    MonitorMode::LogPopup* window = program.mode().logWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return kxtest::fileLines(run).size() > 8 && window->model->transitionCount() > 8; },
                            5000));
    program.grab("logs_row");
    window->resize(640, 420);
    kxtest::keepPicture(*window, "monitor_log_window.png");
    QCOMPARE(first.requests('r').size(), 1);

    // Killed: the file is closed, the toggles go off, the window keeps its rows.
    first.kill();
    QVERIFY(QTest::qWaitFor([&] { return lastLine(run) == "finish"; }, 5000));
    QVERIFY(!record->isChecked() && !record->isEnabled());
    QVERIFY(!show->isChecked() && !show->isEnabled());
    QVERIFY(program.mode().logWindow());
    for (const QByteArray& line : kxtest::fileLines(run).mid(1, kxtest::fileLines(run).size() - 2))
      QVERIFY2(line.startsWith("t "), line.constData());

    // Back as it was: the client asks it to record again before its first status poll.
    ServerProcess second;
    QVERIFY(second.start(first.port, logs + "/second.log", 20));
    QVERIFY(program.waitForStatus("Connected.", 5000));
    QVERIFY(QTest::qWaitFor([&] { return record->isEnabled() && second.requestTypes().contains('S'); }, 3000));
    QByteArray types = second.requestTypes();
    types.removeIf([](char type) { return type == 'B'; });
    QVERIFY2(types.startsWith("TrS"), types.constData());
    const QString again = files.filePath("second.atw");
    questions->fileAnswers.push_back(files.filePath("second"));
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(record->isChecked());
    QVERIFY(QTest::qWaitFor([&] { return kxtest::fileLines(again).size() > 3; }, 5000));
    QCOMPARE(second.requests('r').size(), 1);  // the re-sent start only
    QVERIFY(kxtest::fileLines(again).value(1).startsWith("t "));

    // Killed again, and back as a server without recording.
    second.kill();
    QVERIFY(QTest::qWaitFor([&] { return lastLine(again) == "finish"; }, 5000));
    ServerProcess third;
    QVERIFY(third.start(first.port, logs + "/third.log", 20, {"--version", "1"}));
    QVERIFY(program.waitForStatus("Connected.", 5000));
    QVERIFY(QTest::qWaitFor([&] { return record->isEnabled(); }, 3000));
    QVERIFY(boxes(log).isEmpty());
    questions->fileAnswers.push_back(files.filePath("third"));
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    QCOMPARE(boxes(log), QStringList{"[headless] \"Error\" : \"Failed to start recording: This server doesn't support "
                                     "recording.\""});
    QVERIFY(third.requests('r').isEmpty());
    QVERIFY(!QFile::exists(files.filePath("third.atw")));
  }

  // Hooks saved through the panel's button, removed, and loaded back.
  void hookFilesThroughThePanel() {
    FakeMonitorServer fake(kxtest::demoTree());
    QVERIFY(fake.start());
    QTemporaryDir files;
    Program program;
    kxtest::LogCapture log;
    QVERIFY(program.connectAndShow(fake.port()));
    program.setHook(kB, "rbReplaceFailure");
    program.setHook(kD, "rbBreakpoint");
    QCOMPARE(program.hookRows().rowCount(), 2);

    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers.push_back(files.filePath("delivery"));
    QTest::mouseClick(program.widget<QPushButton>("buttonSaveHooks"), Qt::LeftButton);
    QFile saved(files.filePath("delivery.bthooks"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const auto document = nlohmann::json::parse(saved.readAll().toStdString());
    QCOMPARE(document.at("Hooks").size(), std::size_t(2));
    QCOMPARE(document["Hooks"][0]["treeName"].get<std::string>(), std::string("Delivery"));
    QCOMPARE(document["Hooks"][1]["hook"]["uid"].get<int>(), int(kD));
    program.grab("hooks_saved");

    QTest::mouseClick(program.widget<QPushButton>("buttonRemoveAll"), Qt::LeftButton);
    QCOMPARE(program.hookRows().rowCount(), 0);
    QCOMPARE(program.decoration(kD), QString());
    const int from = fake.requestCount();
    questions->fileAnswers.push_back(files.filePath("delivery.bthooks"));
    QTest::mouseClick(program.widget<QPushButton>("buttonLoadHooks"), Qt::LeftButton);
    QCOMPARE(program.hookRows().rowCount(), 2);
    QCOMPARE(program.hookRows().item(0)->text(), QString("Delivery/IsDoorOpen"));
    QCOMPARE(program.decoration(kB), QString(":/resources/icons_svg/cross-circled.svg"));
    QCOMPARE(program.decoration(kD), QString(":/resources/icons_svg/bell.svg"));
    QCOMPARE(fake.hookCount(), 2);
    QVERIFY(fake.waitForRequest('A', 1000, from) >= 0);
    program.grab("hooks_loaded");
    QVERIFY2(boxes(log).isEmpty(), qPrintable(boxes(log).join('\n')));
  }
};

// The fit a monitored tree gets on connecting, and again on every reconnection, is the fit of
// Reset Zoom: the same scale and the same scene point in the middle of the view.
class MonitorFitTest : public QObject {
  Q_OBJECT

  struct Fit {
    QTransform transform;
    QPointF centre;  // the scene point in the middle of the viewport
  };
  static Fit fitOf(const Program& program) {
    BtGraphics::BtGraphicsView* canvas = program.canvas();
    return {canvas->transform(), canvas->mapToScene(canvas->viewport()->rect().center())};
  }
  // Equal up to rounding; the centres within a pixel of the view.
  static bool sameFit(const Fit& a, const Fit& b) {
    const double scale = a.transform.m11();
    return qFuzzyCompare(scale, b.transform.m11()) && qFuzzyCompare(a.transform.m22(), b.transform.m22()) &&
           QLineF(a.centre, b.centre).length() * scale < 1.0;
  }
  static QString text(const Fit& f) {
    return QString("scale %1 centre %2,%3").arg(f.transform.m11()).arg(f.centre.x()).arg(f.centre.y());
  }

 private slots:
  void init() { QSettings().clear(); }

  void fitOnConnectIsResetZoom_data() {
    QTest::addColumn<int>("nodes");
    QTest::addColumn<bool>("hooked");  // a breakpoint kept over the reconnection: its bell widens a node
    QTest::newRow("300 nodes") << 300 << false;
    QTest::newRow("2,000 nodes") << 2000 << false;
    QTest::newRow("300 nodes, a hook kept") << 300 << true;
  }
  void fitOnConnectIsResetZoom() {
    QFETCH(int, nodes);
    QFETCH(bool, hooked);
    FakeMonitorServer fake(bigTreeWithUids(nodes));
    QVERIFY(fake.start());
    Program program;
    for (const char* round : {"connected", "reconnected"}) {
      QPointer<GraphicsWidget> before = program.view();
      program.connectTo(fake.port());
      QVERIFY(program.waitForStatus("Connected."));
      // A new connection shows the tree in a new view.
      QVERIFY(QTest::qWaitFor([&] { return !before && program.view() && program.canvas()->isVisible(); }, 5000));
      QTest::qWait(200);  // what the connection queued has run
      const Fit first = fitOf(program);
      program.grab(QString("fit_%1_%2").arg(nodes).arg(round));
      QTest::mouseClick(program.widget<QToolButton>("buttonZoom"), Qt::LeftButton);
      const Fit reset = fitOf(program);
      QVERIFY2(sameFit(first, reset),
               qPrintable(QString("%1: %2, Reset Zoom: %3").arg(round, text(first), text(reset))));

      if (hooked) {
        auto hook = std::make_shared<kestrix::Monitor::Hook>(5);
        hook->mode = kestrix::Monitor::HookMode::Breakpoint;
        program.mode().hooksManager()->insertHook(hook);
        QCOMPARE(program.decoration(5), QString(":/resources/icons_svg/bell.svg"));
      }
      QTest::mouseClick(program.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
      QVERIFY(program.waitForStatus("Disconnected."));
    }
  }
};

KX_TEST(MonitorWindowTest)
KX_TEST(MonitorFitTest)
KX_TEST(MonitorHostingTest)
KX_TEST(MonitorRecordingWindowTest)

#include "tst_monitor_window.moc"
