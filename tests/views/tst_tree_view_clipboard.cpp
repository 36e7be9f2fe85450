/*
 * Drives tree views through their copy, paste, delete and undo actions and checks the clipboard,
 * the model and the undo stack afterwards. Text fields of a "nodedata" JSON document carry the
 * nodes, while "uid" tells one copy from the next and "source" names the tree it came from. The
 * clipboard is shared by the views of a test, so one view can paste what another copied. The
 * pointer position is shared too: it decides whether a paste lands at the pointer or goes by
 * offsets. The last test class checks that a changed subtree reaches an open view on request.
 */
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUndoStack>

#include "graph/BtConnectionItem.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tree_view_fixture.h"

using BtGraphics::ConnectionId;
using viewtest::kFile;
using viewtest::TreeView;

namespace {

// Far outside every window: pastes then go by offsets.
const QPoint kOutside(20000, 20000);

// The clipboard owns the returned object, and a new copy may replace it. Call this again after
// each copy instead of keeping the pointer.
const QMimeData* clipboard() {
  return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

// Replaces the whole selection. A connection id that matches no scene item is skipped silently, so
// a wrong id shows up only in a later check.
void select(const TreeView& v, const QStringList& nodes, const QList<ConnectionId>& connections = {}) {
  v.scene()->clearSelection();
  for (const QString& name : nodes) v.node(name.toStdString()).item->setSelected(true);
  for (QGraphicsItem* item : v.scene()->items()) {
    // The scene also holds items of other kinds, so this check is what makes the cast below valid.
    if (item->type() != BtGraphics::BtConnectionItem::Type) continue;
    auto* connection = static_cast<BtGraphics::BtConnectionItem*>(item);
    if (connections.contains(connection->connectionId())) connection->setSelected(true);
  }
}

// Ids of the nodes with that instance name, ascending.
QList<NodeId> idsNamed(const TreeView& v, const std::string& name) {
  QList<NodeId> out;
  for (NodeId id : v.model().allNodeIds())
    if (v.model().findNode(id)->instance->name == name) out << id;
  // Tests read first() as the original node and last() as the newest paste, which relies on later
  // nodes getting higher ids.
  std::sort(out.begin(), out.end());
  return out;
}

// Lists the commands from the oldest to the newest. Undone commands that can still be redone are
// included, because count() covers the whole stack.
QStringList stackTexts(const TreeView& v) {
  QStringList out;
  for (int i = 0; i < v.model().undoStack()->count(); ++i) out << v.model().undoStack()->text(i);
  return out;
}

void setClipboard(const QByteArray& nodedata, const QByteArray& uid = {}, const QByteArray& source = {}) {
  auto* data = new QMimeData;
  data->setData("nodedata", nodedata);
  // A null array leaves the format out altogether, which is how the tests build content without a
  // uid or a source. An empty array that is not null would still be written.
  if (!uid.isNull()) data->setData("uid", uid);
  if (!source.isNull()) data->setData("source", source);
  // The clipboard takes ownership of the data, so it must not be deleted here.
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace

// Covers what a copy writes: the JSON nodes and connections, the uid, the source and the plain
// text.
class TreeViewCopyTest : public QObject {
  Q_OBJECT
 private slots:
  void entries() {
    TreeView v;
    v.load();
    const NodeId inv = v.byName("inv"), c = v.byName("c");
    // A connection id is the parent followed by the child. Both connections are selected, but
    // "seq" is not, so the second one leads out of the copied set and has to be dropped.
    select(v, {"inv", "c"}, {{inv, c}, {v.byName("seq"), inv}});
    v.action("&Copy")->trigger();

    const QMimeData* data = clipboard();
    QVERIFY(data);
    const QJsonObject nodes = QJsonDocument::fromJson(data->data("nodedata")).object();
    QCOMPARE(nodes.value("nodes").toArray().size(), 2);
    QStringList names;
    for (const QJsonValue& n : nodes.value("nodes").toArray())
      names << n.toObject().value("internal-data").toObject().value("_name").toString();
    // The order of the nodes in the document is not part of the check, so the names are sorted
    // first.
    names.sort();
    QCOMPARE(names, (QStringList{"c", "inv"}));
    // Only the connection between the two copied nodes.
    const QJsonArray links = nodes.value("connections").toArray();
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].toObject().value("outNodeId").toInteger(), qint64(inv));
    QCOMPARE(links[0].toObject().value("inNodeId").toInteger(), qint64(c));
    QVERIFY(!nodes.contains("root-position"));
    QVERIFY(nodes.contains("base-position"));
    // Indented JSON text.
    QCOMPARE(data->data("nodedata"), QJsonDocument(nodes).toJson(QJsonDocument::Indented));

    const QByteArray uid = data->data("uid");
    // Five groups of 8, 4, 4, 4 and 12 digits make 32, the four hyphens bring it to 36 and the two
    // braces to 38.
    QCOMPARE(uid.size(), 38);
    QVERIFY(QRegularExpression("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$").match(QString(uid)).hasMatch());
    // The source is the file path, a slash and the tree name, here "/p/main.xml" and "Main".
    QCOMPARE(QString::fromUtf8(data->data("source")), QString("/p/main.xml/Main"));

    // Every copy is a new content.
    v.action("&Copy")->trigger();
    // The selection is unchanged, yet the uid differs. A paste needs this to start its offsets
    // again, as offsetSequences checks.
    QVERIFY(clipboard()->data("uid") != uid);
  }

  void connectionsOutsideTheSelectionStay_data() {
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QStringList>("links");
    // Both ends are copied here, but that is not enough: the connection must be selected as well.
    QTest::newRow("connection not selected") << QStringList{"inv", "c"} << QStringList{};
    // Here the connection is selected, but its child "b" is not among the copied nodes.
    QTest::newRow("connection leads outside") << QStringList{"seq", "a"} << QStringList{"seq>b"};
  }
  void connectionsOutsideTheSelectionStay() {
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, links);
    TreeView v;
    v.load();
    QList<ConnectionId> connections;
    for (const QString& link : links) {
      // A row writes a connection as "seq>b", parent first, because node ids exist only once the
      // view is loaded.
      const QStringList ends = link.split(">");
      connections << ConnectionId{v.byName(ends[0].toStdString()), v.byName(ends[1].toStdString())};
    }
    select(v, nodes, connections);
    v.action("&Copy")->trigger();
    const QJsonObject copied = QJsonDocument::fromJson(clipboard()->data("nodedata")).object();
    QCOMPARE(copied.value("nodes").toArray().size(), nodes.size());
    QVERIFY(copied.value("connections").toArray().isEmpty());
  }

  void text_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("text");
    // The text is the instance name with the model's ID in brackets. When the two are equal, as in
    // the next row, the name stands alone.
    QTest::newRow("name and model") << "inv"
                                    << "inv [Inverter]";
    QTest::newRow("name equal to the model") << "Say"
                                             << "Say";
  }
  void text() {
    QFETCH(QString, node);
    QFETCH(QString, text);
    TreeView v(viewtest::tree("Main", "<Sequence><Inverter name=\"inv\"><Say name=\"Say\"/></Inverter></Sequence>"));
    v.load();
    // Makes sure that the node "Say" really has the model "Say". Otherwise the second row would
    // not test equal names.
    QCOMPARE(v.node("Say").instance->model->registrationId, std::string("Say"));
    select(v, {node});
    v.action("&Copy")->trigger();
    QCOMPARE(clipboard()->text(), text);
  }

  void onlyConnectionsKeepTheClipboard() {
    TreeView v;
    v.load();
    // Setting text replaces the earlier content with all its formats, so "nodedata" can be there
    // at the end only if the copy below wrote it.
    QGuiApplication::clipboard()->setText("kept");
    select(v, {}, {{v.byName("seq"), v.byName("a")}});
    v.action("&Copy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    QVERIFY(!clipboard()->hasFormat("nodedata"));
  }

  void nodeMenuCopiesThatNodeAlone() {
    TreeView v;
    v.load();
    // The selection deliberately leaves out "inv", the node whose menu is opened. A copy that went
    // by the selection would hold two nodes instead of one.
    select(v, {"a", "b"});
    kxtest::ScriptedQuestionsScope questions;
    questions->onMenu = [](QMenu& menu) {
      for (QAction* action : menu.actions())
        if (action->text() == "&Copy") return action;
      // The cast gives both return statements the type QAction*. With a bare nullptr the lambda's
      // return type could not be deduced.
      return static_cast<QAction*>(nullptr);
    };
    v.widget->onNodeContextMenu(v.byName("inv"), {});
    const QJsonObject copied = QJsonDocument::fromJson(clipboard()->data("nodedata")).object();
    QCOMPARE(copied.value("nodes").toArray().size(), 1);
    QCOMPARE(clipboard()->text(), QString("inv [Inverter]"));
  }
};

// Covers where pasted nodes land, which content is accepted, and that text survives the way
// through the clipboard unchanged.
class TreeViewPasteTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each test function and each data row, so a pointer that one test moved into a view
  // does not change where the next one pastes.
  void init() { QCursor::setPos(kOutside); }

  // Pastes one copy three times into its own tree and three times into another. In its own tree
  // the offsets are 50, 100 and 150, so that no paste covers the original. In the other tree they
  // are 0, 50 and 100.
  void offsetSequences() {
    TreeView v;
    v.load();
    TreeView other;
    other.load("Other");
    const QPointF origin = v.node("b").position;
    select(v, {"b"});
    v.action("&Copy")->trigger();
    for (int i = 0; i < 3; ++i) {
      // The two views paste in turn, which shows that each counts its own pastes. A shared count
      // would give both of them gaps.
      v.action("&Paste")->trigger();
      other.action("&Paste")->trigger();
    }
    const QList<NodeId> here = idsNamed(v, "b");
    const QList<NodeId> there = idsNamed(other, "b");
    // The original and three pastes make four. The other tree had no "b" before, so it has three.
    QCOMPARE(here.size(), 4);
    QCOMPARE(there.size(), 3);
    for (int i = 1; i <= 3; ++i) {
      // Index 0 of the first list is the original, so here[i] is paste number i, while the second
      // list starts with a paste. For i = 2, here[2] is 100 away from the origin and there[1] is
      // 50 away.
      QCOMPARE(v.model().nodePosition(here[i]), origin + QPointF(50, 50) * i);
      QCOMPARE(other.model().nodePosition(there[i - 1]), origin + QPointF(50, 50) * (i - 1));
    }
    // Pasted nodes keep the copied uid; each paste is one undo step.
    QCOMPARE(v.model().findNode(here[3])->instance->uid, kestrix::UID(3));
    QCOMPARE(stackTexts(v), QStringList(3, "Add node"));

    // A new copy starts again.
    v.action("&Copy")->trigger();
    v.action("&Paste")->trigger();
    // Had the count gone on, this fourth paste would be 200 away instead of 50.
    QCOMPARE(v.model().nodePosition(idsNamed(v, "b").last()), origin + QPointF(50, 50));
  }

  void atThePointer() {
    TreeView v;
    v.load();
    // The view has to be on screen, so that a point of its viewport has a global position the
    // pointer can be put on.
    QVERIFY(v.show());
    select(v, {"inv", "c"}, {{v.byName("inv"), v.byName("c")}});
    v.action("&Copy")->trigger();
    const QPoint inView(120, 140);
    QCursor::setPos(v.view()->viewport()->mapToGlobal(inView));
    v.action("&Paste")->trigger();
    const QPointF target = v.view()->mapToScene(inView);
    // The snapshot's base node (the leftmost one here) lands on the pointer; the branch keeps its shape.
    const QList<NodeId> invs = idsNamed(v, "inv");
    const QList<NodeId> cs = idsNamed(v, "c");
    QCOMPARE(v.model().nodePosition(invs.last()), target);
    // Compares the step from parent to child in the paste with that of the original, since the
    // absolute positions differ.
    QCOMPARE(v.model().nodePosition(cs.last()) - v.model().nodePosition(invs.last()),
             v.model().nodePosition(cs.first()) - v.model().nodePosition(invs.first()));
    QVERIFY(v.model().connectionExists({invs.last(), cs.last()}));
  }

  // The layout is set between the copy and the paste, so the copied data comes from before the
  // change. The node must still land exactly on the pointer.
  void atThePointerAfterALayoutChange() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    select(v, {"a"});
    v.action("&Copy")->trigger();
    v.model().setPortLayout(BtGraphics::PortLayout::Vertical);
    const QPoint inView(200, 90);
    QCursor::setPos(v.view()->viewport()->mapToGlobal(inView));
    v.action("&Paste")->trigger();
    QCOMPARE(v.model().nodePosition(idsNamed(v, "a").last()), v.view()->mapToScene(inView));
  }

  // Each row gives the clipboard content and the number of nodes a paste may add. Unusable content
  // counts as zero nodes, not as a failure of the view.
  void foreignContent_data() {
    QTest::addColumn<QByteArray>("nodedata");
    QTest::addColumn<int>("added");
    QTest::newRow("not JSON") << QByteArray("<xml/>") << 0;
    QTest::newRow("an array") << QByteArray("[1, 2]") << 0;
    QTest::newRow("nodes of the wrong type") << QByteArray(R"({"nodes": "many", "connections": 7})") << 0;
    // The document names a model that the library does not have and brings no definition of it, so
    // there is nothing to build the node from.
    QTest::newRow("node without a model") << QByteArray(R"({"nodes": [{"id": 1, "node-model": "Nope"}]})") << 0;
    QTest::newRow("one good node") << QByteArray(R"({"nodes": [{"id": 4, "node-model": "Say",
        "internal-data": {"_name": "pasted", "_ports": {"text": "hi"}}, "position": {"x": 5, "y": 6}}]})")
                                   << 1;
    // A byte order mark before the document is no character of it.
    QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF" R"({"nodes": [{"id": 4, "node-model": "Say"}]})")
                                           << 1;
    // Id 0 is not among the nodes of the document. The connection is dropped while node 4 is still
    // pasted, so foreign content cannot attach itself to the existing tree.
    QTest::newRow("connection to the root") << QByteArray(R"({"nodes": [{"id": 4, "node-model": "Say"}],
        "connections": [{"outNodeId": 0, "inNodeId": 4}]})")
                                            << 1;
  }
  void foreignContent() {
    QFETCH(QByteArray, nodedata);
    QFETCH(int, added);
    TreeView v;
    v.load();
    const std::size_t before = v.model().allNodeIds().size();
    // Compared in every row: a paste may add nodes, but the connections of the tree stay as they
    // were.
    const auto links = v.model().allConnectionIds();
    // Without "uid" or "source", as another program might write it.
    setClipboard(nodedata);
    v.action("&Paste")->trigger();
    QCOMPARE(v.model().allNodeIds().size(), before + added);
    QCOMPARE(v.model().allConnectionIds(), links);
  }

  // A paste into another program (a view of another data controller, whose library lacks the
  // copied nodes' models) keeps every character: a U+FEFF that starts a value, a remapping, a
  // description or an instance name, or stands alone in one, and a port description of nothing but
  // blanks, which comes with the model.
  void everyCharacterKept_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    const QString mark(QChar(0xFEFF));
    // Four fields with two texts each make eight rows. The port description gets rows of its own
    // with blanks instead of the mark.
    for (const char* field : {"value", "remap", "description", "name"}) {
      QTest::newRow(qPrintable(QString("%1, U+FEFF first").arg(field))) << field << mark + "X";
      QTest::newRow(qPrintable(QString("%1, U+FEFF alone").arg(field))) << field << mark;
    }
    QTest::newRow("port description, blanks") << "port description" << "   ";
    QTest::newRow("port description, tab and blank") << "port description" << "\t ";
  }
  // Changes one field in the source view, copies, and pastes into a view that knows neither model.
  // The pasted nodes are then compared with the source instances field by field.
  void everyCharacterKept() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    const std::string utf8 = text.toStdString();
    TreeView v(graphtest::tree(
        "Main", "<Sequence name=\"seq\"><Say name=\"b\" text=\"t\"/><SubTree ID=\"Charging\" name=\"d\" goal=\"g\"/>"
                "</Sequence>"));
    v.load();
    kestrix::NodeInstance& say = *v.node("b").instance;
    kestrix::NodeInstance& charging = *v.node("d").instance;
    // The edits below write to index 0 without a check, so this confirms that the remapping is the
    // only port.
    QCOMPARE(charging.model->ports.size(), std::size_t(1));  // the remapping "goal"
    if (field == "value") say.portValues[0] = utf8;
    if (field == "remap") charging.portValues[0] = utf8;
    if (field == "description") say.specialAttributes[SpecialAttribute::Description] = utf8;
    if (field == "name") say.name = utf8;
    // This text sits in the model and not in the instance, so it can arrive only if the clipboard
    // data describes the model too.
    if (field == "port description") say.model->ports[0].description = utf8;
    // The node may have been renamed above, and the selection looks nodes up by name. The old name
    // would no longer find it.
    select(v, {field == "name" ? text : QString("b"), "d"});
    v.action("&Copy")->trigger();
    const QByteArray copied = clipboard()->data("nodedata");
    // The copy writes the mark escaped, which older copies of the program read right too; what they
    // and other programs write, the mark as it is, pastes as exactly.
    QVERIFY(!copied.contains("\xEF\xBB\xBF"));
    // Parsing and writing again turns the escaped mark into its three plain bytes EF BB BF. The
    // rows for port descriptions contain no mark, hence the exception below.
    const QByteArray raw = QJsonDocument(QJsonDocument::fromJson(copied).object()).toJson();
    QCOMPARE(raw.contains("\xEF\xBB\xBF"), field != "port description");

    for (const QByteArray& nodedata : {copied, raw}) {
      setClipboard(nodedata);
      TreeView other(graphtest::tree("T", "<Sequence name=\"s\"><Move name=\"m\"/></Sequence>"));
      for (QString id : {"Say", "Charging"}) {
        QString type;
        // With the models gone from this library, the paste has to take them from the clipboard
        // data. If they stayed, it could use the local ones and hide a loss.
        QVERIFY(other.dc.removeModel(id, type));
      }
      other.load("T");
      // Ids from before the paste, which tell the pasted nodes from those of the tree "T".
      const BtGraphics::NodeIdSet before = other.model().allNodeIds();
      other.action("&Paste")->trigger();
      const kestrix::NodeInstance* pastedSay = nullptr;
      const kestrix::NodeInstance* pastedCharging = nullptr;
      for (NodeId id : other.model().allNodeIds()) {
        if (before.contains(id)) continue;
        const kestrix::NodeInstance* instance = other.model().findNode(id)->instance.get();
        (instance->model->registrationId == "Say" ? pastedSay : pastedCharging) = instance;
      }
      // Stops here if either node is missing, before the pointers are used.
      QVERIFY(pastedSay && pastedCharging);
      QCOMPARE(pastedSay->portValues, say.portValues);
      QCOMPARE(pastedSay->name, say.name);
      QCOMPARE(pastedSay->specialAttributes, say.specialAttributes);
      QCOMPARE(pastedSay->model->ports[0].description, say.model->ports[0].description);
      QCOMPARE(pastedCharging->portValues, charging.portValues);
    }
  }

  void missingUidAndSource() {
    TreeView v;
    v.load();
    const QByteArray one = R"({"nodes": [{"id": 4, "node-model": "Say", "internal-data": {"_name": "foreign"},
        "position": {"x": 10, "y": 20}}]})";
    setClipboard(one);
    v.action("&Paste")->trigger();
    v.action("&Paste")->trigger();
    // No uid reads as the null one, which counts as one content; no source is never this tree.
    QList<QPointF> at;
    for (NodeId id : v.model().allNodeIds())
      if (v.model().findNode(id)->instance->name == "foreign") at << v.model().nodePosition(id);
    // Sorted by x, because the order in which the ids are visited says nothing about which paste
    // came first.
    std::sort(at.begin(), at.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    // From the stored position (10, 20) the two pastes go to 50 and 100 further on each axis. The
    // first one is already offset, unlike the first paste of a real copy into another tree.
    QCOMPARE(at, (QList<QPointF>{{60, 70}, {110, 120}}));
  }

  // Both limits are inclusive: 20,000 nodes and 33,554,432 bytes are accepted, and one more of
  // either is refused. The node objects are empty and the large texts are blanks, so even accepted
  // content adds nothing.
  void sizeBound_data() {
    QTest::addColumn<QByteArray>("nodedata");
    QTest::addColumn<bool>("refused");
    QByteArray many = "{\"nodes\": [";
    for (int i = 0; i < 20001; ++i) many += (i ? ",{}" : "{}");
    many += "]}";
    QTest::newRow("20,001 node objects") << many << true;
    QByteArray enough = "{\"nodes\": [";
    for (int i = 0; i < 20000; ++i) enough += (i ? ",{}" : "{}");
    enough += "]}";
    QTest::newRow("20,000 node objects") << enough << false;
    QTest::newRow("over 32 MiB") << QByteArray(32 * 1024 * 1024 + 1, ' ') << true;
    QTest::newRow("exactly 32 MiB") << QByteArray(32 * 1024 * 1024, ' ') << false;
  }
  void sizeBound() {
    QFETCH(QByteArray, nodedata);
    QFETCH(bool, refused);
    kxtest::LogCapture log;
    TreeView v;
    v.load();
    const std::size_t before = v.model().allNodeIds().size();
    setClipboard(nodedata, "{00000000-0000-0000-0000-000000000001}", "elsewhere");
    v.action("&Paste")->trigger();
    // The message must appear in the refused rows and be absent in the others. It is the one
    // visible difference, as the tree stays the same either way.
    QCOMPARE(log.texts().contains("[headless] \"Error\" : \"The clipboard content is too large to paste.\""), refused);
    QCOMPARE(v.model().allNodeIds().size(), before);
    QCOMPARE(v.model().undoStack()->count(), 0);  // accepted or not, nothing was pasted
  }
};

// Checks how edits are grouped into undo steps, and that undo and redo restore the graph.
class TreeViewUndoTest : public QObject {
  Q_OBJECT
 private slots:
  void deleteIsOneStep() {
    TreeView v;
    v.load();
    // The ids are taken before the delete, because a name gives InvalidNodeId once its node is
    // gone.
    const NodeId seq = v.byName("seq"), inv = v.byName("inv"), c = v.byName("c");
    const QJsonDocument before = v.model().currentSnapshot();
    select(v, {"inv", "c"}, {{seq, inv}, {inv, c}});
    v.action("&Delete")->trigger();
    QCOMPARE(stackTexts(v), QStringList{"Delete selection"});
    QCOMPARE(v.byName("inv"), InvalidNodeId);

    v.widget->undoAction()->trigger();
    // Undo must bring the nodes back under their old ids. Connections refer to nodes by id, so new
    // ids would break the two checks below.
    QCOMPARE(v.byName("inv"), inv);
    QCOMPARE(v.byName("c"), c);
    QVERIFY(v.model().connectionExists({seq, inv}));
    QVERIFY(v.model().connectionExists({inv, c}));
    QCOMPARE(v.model().currentSnapshot(), before);
    v.widget->redoAction()->trigger();
    QCOMPARE(v.byName("inv"), InvalidNodeId);
  }

  void reorderSteps() {
    TreeView v;
    v.load();
    v.model().setNodePosition(v.byName("a"), QPointF(900, 900));
    v.widget->reorder(false);
    QVERIFY(v.model().nodePosition(v.byName("a")) != QPointF(900, 900));
    // Neither setting the position nor this arrangement has put a step on the stack.
    QCOMPARE(v.model().undoStack()->count(), 0);

    // Recorded this time, so the arrangement changes the graph from its last step.
    v.model().setNodePosition(v.byName("a"), QPointF(900, 900));
    // Setting a position records nothing by itself, so the move is pushed by hand.
    v.model().pushUndoCommand(UndoCommandType::Move, v.byName("a"));
    v.action("&Reorder")->trigger();
    QCOMPARE(stackTexts(v), (QStringList{"Move node", "Reorder"}));
    // The arrangement must leave both switches on. With recording off, later edits would be
    // missing from the undo stack.
    QVERIFY(v.model().autoUpdate());
    QVERIFY(v.model().undoRecording());
  }

  void menuEditsAreSteps() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    const auto pick = [&](const QString& text) {
      // The text is captured by value, since the script runs after this call has returned. It
      // searches level by level, so an entry of the menu itself wins over one of the same name in
      // a submenu.
      questions->onMenu = [text](QMenu& menu) -> QAction* {
        QList<QMenu*> menus{&menu};
        while (!menus.isEmpty()) {
          for (QAction* action : menus.takeFirst()->actions()) {
            if (action->text() == text) return action;
            if (action->menu()) menus << action->menu();
          }
        }
        return nullptr;
      };
    };
    pick("Say");
    v.widget->onNodeContextMenu(v.byName("a"), {});
    pick("Remove");
    v.widget->onNodeContextMenu(v.byName("b"), {});
    pick("Remove and Connect");
    // Removing "inv" this way joins "seq" to "c". The connection menu below is opened on exactly
    // that connection, so the order of these steps matters.
    v.widget->onNodeContextMenu(v.byName("inv"), {});
    pick("Inverter");
    v.widget->onConnectionContextMenu({v.byName("seq"), v.byName("c")}, {});
    QStringList texts = stackTexts(v);
    // Each menu choice is one step of its kind; the arrangement it makes records nothing of its own.
    QCOMPARE(texts, (QStringList{"Edit node", "Delete selection", "Delete selection", "Add node"}));
  }
};

// Checks that a view showing an expanded subtree takes over a new definition when its queued
// refreshes are applied, and not earlier.
class TreeViewSubtreeRefreshTest : public QObject {
  Q_OBJECT
 private slots:
  void deferredUntilApplied() {
    const QByteArray main =
        viewtest::tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Docking\" name=\"dock\"/></Sequence>");
    const QByteArray docking =
        viewtest::tree("Docking", "<Sequence name=\"dseq\"><Say name=\"d1\"/><Say name=\"d2\"/></Sequence>");
    TreeView v(main + docking);
    v.load();
    emit v.node("dock").widget->expandRequested(true);
    // Delivers what the request posted, so that the expansion is done before it is checked.
    QCoreApplication::sendPostedEvents();
    QVERIFY(v.node("dock").expanded);
    const TreeID dockingId(kFile, "Docking");
    QVERIFY(v.model().referencesTree(dockingId));

    // Defines "Docking" again with a third child. The open view is not told by this call alone.
    graphtest::addTrees(v.dc, kFile,
                        viewtest::tree("Docking",
                                       "<Sequence name=\"dseq\"><Say name=\"d1\"/><Say name=\"d2\"/>"
                                       "<Say name=\"d3\"/></Sequence>"));
    v.widget->queueSubtreeRefresh(dockingId);
    // Queued twice on purpose: a repeated request must not disturb the refresh.
    v.widget->queueSubtreeRefresh(dockingId);
    // Queueing changes nothing in the view yet.
    QCOMPARE(v.byName("d3"), InvalidNodeId);
    v.widget->applyPendingSubtreeRefreshes();
    QVERIFY(v.byName("d3") != InvalidNodeId);

    // The queue is empty afterwards: a later change waits for its own request.
    graphtest::addTrees(v.dc, kFile,
                        viewtest::tree("Docking",
                                       "<Sequence name=\"dseq\"><Say name=\"d1\"/><Say name=\"d2\"/>"
                                       "<Say name=\"d3\"/><Say name=\"d4\"/></Sequence>"));
    v.widget->applyPendingSubtreeRefreshes();
    QCOMPARE(v.byName("d4"), InvalidNodeId);
  }
};

// The classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// after them.
KX_TEST(TreeViewCopyTest)
KX_TEST(TreeViewPasteTest)
KX_TEST(TreeViewUndoTest)
KX_TEST(TreeViewSubtreeRefreshTest)
#include "tst_tree_view_clipboard.moc"
