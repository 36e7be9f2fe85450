// The blackboard panel: what a delivery shows, and what a refresh keeps.
#include <QDir>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <nlohmann/json.hpp>

#include "kx_log_capture.h"
#include "kx_test.h"
#include "monitor/BlackboardModel.h"
#include "monitor/BlackboardWidget.h"

using Json = nlohmann::json;

namespace {

// The value of the worked example: one blackboard with scalars, a typed object, a typed array,
// a plain array and a null.
Json example() {
  // nlohmann::json keeps object keys sorted, so the members come out as count, empty, flags,
  // goals, name, pose, not in the order written here. The tests lean on the sizes: MainTree has 6
  // members, and the whole value makes 15 rows (1 blackboard, 6 members, 2 flags, 2 goals with an
  // id each, x and y). Adding a member here changes those numbers below.
  return Json::parse(R"({"MainTree": {
    "count": 3,
    "name": "robot",
    "pose": {"__type": "Pose2D", "x": 1.5, "y": 2.0},
    "goals": [{"__type": "Goal", "id": 7}, {"__type": "Goal", "id": 9}],
    "flags": [true, false],
    "empty": null}})");
}

// One widget with handles to the parts the tests read. The members are initialized in the order
// they are declared, so widget must stay first: view is looked up in it, and shown is asked from
// view. Tests read rows and expansion through shown, the view's own model, and some count signals
// on widget.blackboardModel() instead.
struct Panel {
  BlackboardWidget widget;
  QTreeView* view = widget.findChild<QTreeView*>("treeView");
  QAbstractItemModel* shown = view->model();

  // Calls the slot directly, so the rows can be read as soon as this returns, with no client and
  // no event loop involved.
  void deliver(const Json& value) { widget.onBlackboardReady(value); }

  // The shown rows in the view's order, whatever is expanded: "<depth> <key> = <value>", with
  // " (bold)" when the key is bold and " (italic)" when the value is italic.
  QStringList rows(const QModelIndex& parent = {}, int depth = 1) const {
    // The view's root is itself a valid index, the hidden root row, so depth 1 stands for the
    // blackboards and not for that row.
    const QModelIndex top = parent.isValid() ? parent : view->rootIndex();
    QStringList out;
    for (int row = 0; row < shown->rowCount(top); ++row) {
      const QModelIndex key = shown->index(row, 0, top);
      const QModelIndex value = key.siblingAtColumn(1);
      // Key and value go in with one arg() call, so a "%3" inside a key's text would stay as it is
      // and not be replaced by the value.
      QString line = QStringLiteral("%1 %2 = %3").arg(depth).arg(key.data().toString(), value.data().toString());
      if (key.data(Qt::FontRole).value<QFont>().bold()) line += " (bold)";
      if (value.data(Qt::FontRole).value<QFont>().italic()) line += " (italic)";
      out << line;
      // Children hang under column 0, so the recursion goes on from the key cell. A row's subtree
      // follows it directly, which gives the same order as a fully expanded view.
      out << rows(key, depth + 1);
    }
    return out;
  }
  // The index of a row found by its keys from the top, e.g. {"MainTree", "pose", "x"}.
  QModelIndex find(const QStringList& path) const {
    QModelIndex at = view->rootIndex();
    for (const QString& key : path) {
      // Without Qt::MatchRecursive only the children of `at` are searched, so equal keys
      // elsewhere, such as the "[0]" of flags and of goals, are not mixed up. Under a parent
      // without rows the start index is invalid and the result is empty, so a path that leads
      // nowhere gives an invalid index.
      const auto found = shown->match(shown->index(0, 0, at), Qt::DisplayRole, key, 1, Qt::MatchExactly);
      if (found.isEmpty()) return {};
      at = found.first();
    }
    return at;
  }
  // False for a path that does not exist as well as for a closed row, so where presence matters
  // the tests also check find() or the rows.
  bool expanded(const QStringList& path) const { return view->isExpanded(find(path)); }
  // A missing row reads as an empty string, just as a null or an untyped container does.
  QString value(const QStringList& path) const { return find(path).siblingAtColumn(1).data().toString(); }
  bool italic(const QStringList& path) const {
    return find(path).siblingAtColumn(1).data(Qt::FontRole).value<QFont>().italic();
  }
  // setText() emits textChanged but not textEdited, and the tests read the rows right afterwards,
  // so the filter has to take effect within this call.
  void filter(const QString& text) { widget.findChild<QLineEdit*>("leFilter")->setText(text); }
  void doubleClick(const QStringList& path) {
    // The slot is looked up by name at run time, so renaming it or changing its argument type does
    // not break the build. Widget and caller share a thread, so the call is direct and its effect
    // is there on return.
    QMetaObject::invokeMethod(&widget, "onTreeViewDoubleClicked", Q_ARG(QModelIndex, find(path)));
  }
};

}  // namespace

// Each test builds a Panel of its own, delivers JSON to it and reads the outcome back from the
// view, so the tests share no state and their order does not matter.
class BlackboardWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void workedExample() {
    Panel panel;
    panel.deliver(example());
    // A string "__type" gets no row: it becomes the italic value of its container, so pose reads
    // "Pose2D". A typed array shows its elements' type and their number, here "Goal[2]". Untyped
    // containers and null show an empty value, strings lose their quotes, and 2.0 keeps its
    // decimal.
    QCOMPARE(panel.rows(), (QStringList{
                               "1 MainTree =  (bold)",
                               "2 count = 3",
                               "2 empty = ",
                               "2 flags = ",
                               "3 [0] = true",
                               "3 [1] = false",
                               "2 goals = Goal[2] (italic)",
                               "3 [0] = Goal (italic)",
                               "4 id = 7",
                               "3 [1] = Goal (italic)",
                               "4 id = 9",
                               "2 name = robot",
                               "2 pose = Pose2D (italic)",
                               "3 x = 1.5",
                               "3 y = 2.0",
                           }));
    // The value cell of a blackboard row is bold too; tooltips repeat the texts.
    QVERIFY(panel.find({"MainTree"}).siblingAtColumn(1).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(panel.find({"MainTree", "name"}).siblingAtColumn(1).data(Qt::ToolTipRole).toString(), "robot");
    QCOMPARE(panel.find({"MainTree", "goals"}).data(Qt::ToolTipRole).toString(), "goals");
    QCOMPARE(panel.find({"MainTree", "pose", "x"}).data(Qt::FontRole).value<QFont>().pointSize(), 10);
    // A new subtree arrives open all the way down.
    for (const QStringList& path : QList<QStringList>{{"MainTree"},
                                                      {"MainTree", "goals"},
                                                      {"MainTree", "goals", "[1]"},
                                                      {"MainTree", "pose"},
                                                      {"MainTree", "flags"}})
      QVERIFY2(panel.expanded(path), qPrintable(path.join('/')));
    // Items are neither editable nor draggable.
    const Qt::ItemFlags flags = panel.find({"MainTree", "count"}).flags();
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QVERIFY(!(flags & Qt::ItemIsDragEnabled));
    QVERIFY(flags & Qt::ItemIsSelectable);

    panel.widget.resize(320, 420);
    panel.widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.widget));
    const QImage image = panel.widget.grab().toImage();
    QVERIFY(!image.isNull());
    // The picture is written only when KX_GRAB_DIR names a folder; otherwise the test just checks
    // that the panel can be drawn.
    if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
      QVERIFY(image.save(QDir(dir).filePath("blackboard_example.png")));
  }

  void arrayRowsSortAsText() {
    Panel panel;
    Json list = Json::array();
    for (int i = 0; i < 12; ++i) list.push_back(i * 10);
    // The double braces matter: {{"list", list}} is an object with one member, while {"list",
    // list} would be an array of two elements. The elements' rows start at index 2, after those of
    // BB and list.
    panel.deliver(Json{{"BB", {{"list", list}}}});
    // As text, "]" sorts after the digits.
    QCOMPARE(panel.rows().mid(2, 5),
             (QStringList{"3 [0] = 0", "3 [10] = 100", "3 [11] = 110", "3 [1] = 10", "3 [2] = 20"}));
    QCOMPARE(panel.rows().last(), "3 [9] = 90");
  }

  void refreshKeepsRowsExpansionAndSelection() {
    Panel panel;
    panel.deliver(example());
    // Collapsing and selecting come before the spies, so that the counts cover the two repeated
    // deliveries alone.
    panel.view->collapse(panel.find({"MainTree", "goals"}));
    panel.view->setCurrentIndex(panel.find({"MainTree", "pose", "x"}));
    QSignalSpy inserted(panel.shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(panel.shown, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(panel.widget.blackboardModel(), &QAbstractItemModel::dataChanged);
    // A reset or a remove and insert could leave the same texts in rows() and yet cost the view
    // its expansion and selection, so the signals are checked besides the rows.
    QSignalSpy reset(panel.shown, &QAbstractItemModel::modelReset);
    const QStringList before = panel.rows();
    panel.deliver(example());
    panel.deliver(example());
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(panel.rows(), before);
    QVERIFY(!panel.expanded({"MainTree", "goals"}));
    QVERIFY(panel.expanded({"MainTree", "pose"}));
    QCOMPARE(panel.view->currentIndex(), panel.find({"MainTree", "pose", "x"}));
    QVERIFY(panel.view->selectionModel()->isSelected(panel.find({"MainTree", "pose", "x"})));
  }

  // One member of the example changed, then delivered again: what its row shows.
  void changedMember_data() {
    // `member` is replaced in the example by the parsed `after`; the other columns hold what its
    // row must then show: the value's text, whether it is italic, and the keys of its children.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("after");  // JSON
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QStringList>("children");
    QTest::newRow("typed object to number") << "pose"
                                            << "5"
                                            << "5" << false << QStringList();
    // Both the type name and the children are exchanged: x and y must go and z must come, under
    // the same pose row.
    QTest::newRow("typed object to other type") << "pose"
                                                << R"({"__type":"Pose3D","z":1})"
                                                << "Pose3D" << true << QStringList{"z"};
    QTest::newRow("number to empty object") << "count"
                                            << "{}"
                                            << "" << false << QStringList();
    QTest::newRow("number to typed object") << "count"
                                            << R"({"__type":"Counter","n":4})"
                                            << "Counter" << true << QStringList{"n"};
    // The raw string holds two quote characters, which is JSON for an empty string. Text with
    // nothing in it would not parse.
    QTest::newRow("string to empty string") << "name"
                                            << R"("")"
                                            << "" << false << QStringList();
    QTest::newRow("string to null") << "name"
                                    << "null"
                                    << "" << false << QStringList();
    QTest::newRow("typed array shrinks") << "goals"
                                         << R"([{"__type":"Goal","id":7}])"
                                         << "Goal[1]" << true << QStringList{"[0]"};
    // The array takes its type from its element and its number from the size, hence "Flag[1]". The
    // old rows [0] and [1] shrink to [0].
    QTest::newRow("plain array to typed array") << "flags"
                                                << R"([{"__type":"Flag"}])"
                                                << "Flag[1]" << true << QStringList{"[0]"};
    QTest::newRow("null to string") << "empty"
                                    << R"("now")"
                                    << "now" << false << QStringList();
  }
  void changedMember() {
    QFETCH(QString, member);
    QFETCH(QString, after);
    QFETCH(QString, value);
    QFETCH(bool, italic);
    QFETCH(QStringList, children);
    Panel panel;
    panel.deliver(example());
    Json changed = example();
    // The assignment replaces the whole member and merges nothing, so after "pose" becomes 5 no x
    // or y is left in the delivered value.
    changed["MainTree"][member.toStdString()] = Json::parse(after.toStdString());
    panel.deliver(changed);
    QCOMPARE(panel.value({"MainTree", member}), value);
    // The tooltip is stored apart from the text, so it could go stale on its own when a row is
    // updated.
    QCOMPARE(panel.find({"MainTree", member}).siblingAtColumn(1).data(Qt::ToolTipRole).toString(), value);
    QCOMPARE(panel.italic({"MainTree", member}), italic);
    const QModelIndex row = panel.find({"MainTree", member});
    QStringList keys;
    for (int r = 0; r < panel.shown->rowCount(row); ++r) keys << panel.shown->index(r, 0, row).data().toString();
    QCOMPARE(keys, children);
    // Rows that have children show them: new ones, and those of a value that became a container.
    if (!children.isEmpty()) QVERIFY(panel.expanded({"MainTree", member}));
    // The other members are as they were.
    QCOMPARE(panel.shown->rowCount(panel.find({"MainTree"})), 6);
    // The neighbours are checked except where the row under test is that neighbour.
    if (member != "pose") QCOMPARE(panel.value({"MainTree", "pose", "y"}), "2.0");
    if (member != "count") QCOMPARE(panel.value({"MainTree", "count"}), "3");
  }

  void vanishedAndNewKeys() {
    Panel panel;
    panel.deliver(example());
    panel.view->collapse(panel.find({"MainTree", "pose"}));
    Json next = example();
    next["MainTree"].erase("name");
    // Array rows are keyed by position, not by content: once the first goal is gone, the one with
    // id 9 moves to "[0]". That row must change from 7 to 9, and it is "[1]" that disappears.
    next["MainTree"]["goals"].erase(0);
    next["Arm"] = Json{{"joint", {{"angle", 0.5}}}};
    QSignalSpy inserted(panel.shown, &QAbstractItemModel::rowsInserted);
    panel.deliver(next);
    QVERIFY(!panel.find({"MainTree", "name"}).isValid());
    QCOMPARE(panel.value({"MainTree", "goals"}), "Goal[1]");
    QCOMPARE(panel.value({"MainTree", "goals", "[0]", "id"}), "9");
    QVERIFY(!panel.find({"MainTree", "goals", "[1]"}).isValid());
    // The new blackboard shows in sorted place, open all the way; the old rows keep their state.
    QCOMPARE(panel.shown->index(0, 0, panel.view->rootIndex()).data().toString(), "Arm");
    QVERIFY(panel.expanded({"Arm"}));
    QVERIFY(panel.expanded({"Arm", "joint"}));
    QVERIFY(!panel.expanded({"MainTree", "pose"}));
    QVERIFY(panel.expanded({"MainTree", "flags"}));
    // Arm, joint and angle are three rows but give one signal, so the subtree has to be complete
    // before it is attached. Attaching first and filling afterwards would give more.
    QCOMPARE(inserted.count(), 1);  // Arm, with its subtree

    // A blackboard no longer delivered goes; an empty delivery, a null and a top-level scalar
    // leave nothing.
    panel.deliver(Json{{"Arm", next["Arm"]}});
    QCOMPARE(panel.rows(), (QStringList{"1 Arm =  (bold)", "2 joint = ", "3 angle = 0.5"}));
    // The example is delivered before each of these values, so every round has rows to clear.
    // Values that are not objects must empty the panel just as an empty object does.
    for (const Json& nothing : {Json::object(), Json(), Json(5), Json("text"), Json::array()}) {
      panel.deliver(example());
      panel.deliver(nothing);
      QCOMPARE(panel.rows(), QStringList());
    }
  }

  // Keys that went and came back sit at the end of their parent: later refreshes still pair every
  // entry with its own row.
  void keysThatCameBack() {
    Panel panel;
    Json full = example();
    panel.deliver(full);
    Json half = full;
    for (const char* key : {"count", "flags", "name"}) half["MainTree"].erase(key);
    panel.deliver(half);
    // A value that stayed and one that returns change in the same delivery. With the returned keys
    // at the end, the rows stand as empty, goals, pose, count, flags, name, while the JSON starts
    // with count. Pairing the two by position would write 8 into the row of empty.
    full["MainTree"]["pose"]["x"] = 4.5;
    full["MainTree"]["count"] = 8;
    panel.deliver(full);
    QCOMPARE(panel.value({"MainTree", "pose", "x"}), "4.5");
    QCOMPARE(panel.value({"MainTree", "count"}), "8");
    QCOMPARE(panel.value({"MainTree", "flags", "[1]"}), "false");
    const QStringList before = panel.rows();
    // All rows are back: 1 blackboard, 6 members and 8 rows below them.
    QCOMPARE(before.size(), 15);

    QSignalSpy inserted(panel.widget.blackboardModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(panel.widget.blackboardModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(panel.widget.blackboardModel(), &QAbstractItemModel::dataChanged);
    // Delivering the same value again must touch nothing, although the order of the rows now
    // differs from the order of the keys.
    panel.deliver(full);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 0);
    full["MainTree"]["name"] = "rover";
    panel.deliver(full);
    QCOMPARE(changed.count(), 2);  // its text and its tooltip
    QCOMPARE(panel.value({"MainTree", "name"}), "rover");
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
  }

  // "__type" that is not a string counts as absent: the container is shown untyped.
  void oddTypeMembers() {
    Panel panel;
    panel.deliver(Json::parse(R"({"BB": {
      "numberType": {"__type": 5, "a": 1},
      "listOfOdd": [{"__type": null, "b": 2}],
      "typedWithOdd": {"__type": "Outer", "inner": {"__type": [1], "c": 3}}}})"));
    // A "__type" of 5 or null is listed as an ordinary row and its container stays untyped, as
    // does the list around such an element. An array as "__type" leaves inner untyped too, and the
    // rows expected here list only c below it. The string type of the outer object still counts.
    QCOMPARE(panel.rows(), (QStringList{
                               "1 BB =  (bold)",
                               "2 listOfOdd = ",
                               "3 [0] = ",
                               "4 __type = ",
                               "4 b = 2",
                               "2 numberType = ",
                               "3 __type = 5",
                               "3 a = 1",
                               "2 typedWithOdd = Outer (italic)",
                               "3 inner = ",
                               "4 c = 3",
                           }));
  }

  void filter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    // Every key in shown order: the 15 rows of the example, then the blackboard Other with its one
    // member, which filter() adds.
    const QStringList all{"MainTree", "count", "empty", "flags", "[0]", "[1]", "goals", "[0]", "id",
                          "[1]",      "id",    "name",  "pose",  "x",   "y",   "Other", "pose"};
    QTest::newRow("none") << "" << all;
    // A matching row brings its whole subtree, so x and y stay although they do not match.
    // Blackboard rows stay whatever the filter says.
    QTest::newRow("key") << "pose" << QStringList{"MainTree", "pose", "x", "y", "Other", "pose"};
    QTest::newRow("other case") << "POSE" << QStringList{"MainTree", "pose", "x", "y", "Other", "pose"};
    // Only keys are searched: "robot" is the value of name and of Other's pose, and neither row is
    // shown.
    QTest::newRow("value only") << "robot" << QStringList{"MainTree", "Other"};
    // The rows above a match stay as well, since the match could not be reached in the tree
    // without them; here goals and both of its elements.
    QTest::newRow("deep key") << "id" << QStringList{"MainTree", "goals", "[0]", "id", "[1]", "id", "Other"};
    // A blackboard's own name counts as a match too, so Other keeps its pose while MainTree stays
    // without children.
    QTest::newRow("blackboard name") << "other" << QStringList{"MainTree", "Other", "pose"};
    QTest::newRow("element") << "[1]" << QStringList{"MainTree", "flags", "[1]", "goals", "[1]", "id", "Other"};
  }
  void filter() {
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    Panel panel;
    Json value = example();
    value["Other"] = Json{{"pose", "robot"}};
    panel.deliver(value);
    panel.filter(text);
    QStringList shown;
    // Field 1 between blanks is the key, so "3 [0] = Goal (italic)" gives "[0]". This works
    // because no key used here contains a blank.
    for (const QString& row : panel.rows()) shown << row.section(' ', 1, 1);
    QCOMPARE(shown, keys);
    // Deliveries go on under a filter.
    panel.deliver(value);
    QStringList again;
    for (const QString& row : panel.rows()) again << row.section(' ', 1, 1);
    QCOMPARE(again, keys);
  }

  void collapseAndExpand() {
    Panel panel;
    Json value = example();
    value["Other"] = Json{{"deep", {{"deeper", {{"deepest", 1}}}}}};
    panel.deliver(value);
    panel.widget.findChild<QPushButton*>("btnCollapseAll")->click();
    QVERIFY(panel.expanded({"MainTree"}));
    QVERIFY(panel.expanded({"Other"}));
    QVERIFY(!panel.expanded({"MainTree", "goals"}));
    // A tree view remembers the state of rows below a closed one, so this shows that the button
    // closes the nested rows as well and does not merely hide them.
    QVERIFY(!panel.expanded({"MainTree", "goals", "[0]"}));
    QVERIFY(!panel.expanded({"Other", "deep"}));

    // A collapsed row opens with its whole subtree.
    panel.doubleClick({"MainTree", "goals"});
    QVERIFY(panel.expanded({"MainTree", "goals"}));
    QVERIFY(panel.expanded({"MainTree", "goals", "[0]"}));
    QVERIFY(panel.expanded({"MainTree", "goals", "[1]"}));
    // An open row closes alone; its descendants stay as they were.
    panel.view->collapse(panel.find({"MainTree", "goals", "[1]"}));
    // With [1] closed beforehand and [0] left open, the checks below can tell an untouched subtree
    // from one that was closed or opened as a whole.
    panel.doubleClick({"MainTree", "goals"});
    QVERIFY(!panel.expanded({"MainTree", "goals"}));
    QVERIFY(panel.expanded({"MainTree", "goals", "[0]"}));
    QVERIFY(!panel.expanded({"MainTree", "goals", "[1]"}));
    // A double-click on the value cell counts for the row.
    QMetaObject::invokeMethod(&panel.widget, "onTreeViewDoubleClicked",
                              Q_ARG(QModelIndex, panel.find({"Other", "deep"}).siblingAtColumn(1)));
    QVERIFY(panel.expanded({"Other", "deep"}));
    QVERIFY(panel.expanded({"Other", "deep", "deeper"}));

    // Collapsing first gives the expand button something to open, down to the rows at depth 3.
    panel.widget.findChild<QPushButton*>("btnCollapseAll")->click();
    panel.widget.findChild<QPushButton*>("btnExpandAll")->click();
    for (const QStringList& path :
         QList<QStringList>{{"MainTree", "goals"}, {"MainTree", "goals", "[1]"}, {"Other", "deep", "deeper"}})
      QVERIFY2(panel.expanded(path), qPrintable(path.join('/')));
  }

  void form() {
    Panel panel;
    QCOMPARE(panel.widget.objectName(), "BlackboardWidget");
    QCOMPARE(panel.shown->headerData(0, Qt::Horizontal).toString(), "Key");
    QCOMPARE(panel.shown->headerData(1, Qt::Horizontal).toString(), "value");
    QCOMPARE(panel.view->contextMenuPolicy(), Qt::NoContextMenu);
    // Double-clicks are handled by the widget's own slot, which opens whole subtrees. With the
    // view's built-in toggling on as well, one double-click would act on the row twice.
    QVERIFY(!panel.view->expandsOnDoubleClick());
    QVERIFY(panel.view->property("HasHeader").toBool());
    // The hidden root row is the view's root; nothing is shown before the first delivery.
    QVERIFY(panel.view->rootIndex().isValid());
    // Goes through the root index, as the hidden root is a row of the model itself and would be
    // counted from an invalid parent.
    QCOMPARE(panel.shown->rowCount(panel.view->rootIndex()), 0);
    QVERIFY(!panel.widget.findChild<QPushButton*>("btnCollapseAll")->icon().isNull());
    QVERIFY(!panel.widget.findChild<QPushButton*>("btnExpandAll")->icon().isNull());
  }
};

KX_TEST(BlackboardWidgetTest)
#include "tst_blackboard_widget.moc"
