/*
 * Checks the tree panel from the outside: tests feed it a source and tree records, then read the
 * result back from its model, its signals, its drag data and simulated clicks. The helpers at the
 * top locate rows by key, so that a test never depends on display text. Order matters twice: a
 * source row goes in before its trees, and a panel must be shown before it is clicked, since
 * clicks are aimed at laid-out cells. A second test class styles the whole application, renders a
 * filled panel to a picture and resets the style sheet at the end.
 */
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTreeView>
#include <QtEndian>

#include "kx_grab.h"
#include "kx_growth.h"
#include "kx_test.h"
#include "panels/TreeModel.h"
#include "panels/TreesWidget.h"
#include "views/TreeID.h"
#include "views/editor_style.h"

using Roles = TreeModel;

namespace {

using kxtest::keepPicture;

// The source most tests use. The file row is expected to show it unshortened, and tree identifiers
// begin with it, as in kEndpoint + "/B".
const QString kEndpoint = QStringLiteral("tcp://127.0.0.1:5555");

// Looks the view up by its object name. A renamed child gives null here, and the callers use the
// result without checking it.
QTreeView* viewOf(TreesWidget& panel) {
  return panel.findChild<QTreeView*>("treeView");
}

// The first cell of the row whose key (or, for a file row, source text) is given.
QModelIndex rowOf(TreesWidget& panel, const QString& key, int column = 0) {
  const TreeModel* model = panel.treeModel();
  // The search starts at the first top-level row and descends into children, so collapsed rows are
  // found too. It runs in column 0 and stops at the first hit; the check cell carries the same key
  // and is reached only through the sibling step below.
  const QModelIndexList found =
      model->match(model->index(0, 0), Roles::KeyRole, key, 1, Qt::MatchExactly | Qt::MatchRecursive);
  // An unknown key gives an invalid index, which a comparison or a click then fails on, rather
  // than a crash here.
  return found.isEmpty() ? QModelIndex() : found.first().siblingAtColumn(column);
}

// The panel as both modes fill it: the source, then the hierarchy's records in order.
void fill(TreesWidget& panel, const QString& source = kEndpoint) {
  // The source must come first, because trees without a known parent hang under the latest file
  // row. The result is source > A > B, with sub/C as the second child of the source, since no row
  // has the key "Z".
  panel.addFile(source);
  panel.addTree("A", "A", "");
  panel.addTree("B", "B", "A");
  panel.addTree("C", "sub/C", "Z");
}

void doubleClick(TreesWidget& panel, const QModelIndex& index) {
  QTreeView* view = viewOf(panel);
  // visualRect is in viewport coordinates, so the events go to the viewport and not to the view
  // itself. The panel has to be visible, and the row's ancestors expanded, for the rectangle to
  // mean anything.
  const QPoint at = view->visualRect(index).center();
  // The plain click is needed first: an item view takes a double click on a cell it has not seen
  // pressed as a mere press and reports no double click.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the check box of a tree row as a user does.
void clickCheck(TreesWidget& panel, const QString& key) {
  QTreeView* view = viewOf(panel);
  // The item delegate toggles a box only when the click lands on its indicator. The column is just
  // 20 pixels wide, so the centre of the cell hits it.
  const QRect cell = view->visualRect(rowOf(panel, key, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// One value of a QDataStream with the big-endian default: a QString in a QVariant.
QByteArray variantStringBytes(const QString& text) {
  // These are the bytes QDataStream puts before the value of a QVariant: a four-byte type id and a
  // one-byte null flag.
  QByteArray bytes = QByteArray::fromHex("0000000a00");
  char length[4];
  // The stream stores the length in bytes, two for each UTF-16 unit. "B" gives 00000002 followed
  // by 0042, eleven bytes in all with the five above.
  qToBigEndian<quint32>(quint32(text.size() * 2), length);
  bytes.append(length, 4);
  for (const QChar c : text) {
    char unit[2];
    qToBigEndian<quint16>(c.unicode(), unit);
    bytes.append(unit, 2);
  }
  return bytes;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one named before the suffix. Every test builds its own panel, so none depends on what ran
// earlier.
class TreesWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void form() {
    TreesWidget panel;
    QCOMPARE(panel.size(), QSize(250, 600));
    QCOMPARE(panel.findChild<QLabel*>("label")->text(), QStringLiteral("Trees"));
    QTreeView* view = viewOf(panel);
    QVERIFY(view->isHeaderHidden());
    QVERIFY(view->dragEnabled());
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A double click asks for the tree to be shown, so it must not fold the row as well;
    // doubleClicks() checks the effect.
    QVERIFY(!view->expandsOnDoubleClick());
    QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Stretch);
    // With this on, the last column would grow to fill the view, and the check column could not
    // keep its 20 pixels.
    QVERIFY(!view->header()->stretchLastSection());
    QCOMPARE(panel.treeModel()->columnCount(), 2);
    fill(panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(view->columnWidth(1), 20);  // the names take the rest
  }

  void fileRow_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    const QString folder = kxtest::tempDir();
    const QString log = QDir(folder).filePath("run.btlog");
    QFile file(log);
    // Opening for writing creates the file, and an empty one is enough. It stays on disk after
    // this object closes, so fileRow() still finds it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QTest::newRow("endpoint") << kEndpoint << kEndpoint;
    QTest::newRow("existing file") << log << QStringLiteral("run.btlog");
    // Only an existing regular file is shortened to its name; any other source is shown as given.
    QTest::newRow("missing file") << folder + "/gone.btlog" << folder + "/gone.btlog";
    QTest::newRow("folder") << folder << folder;  // exists, but is no regular file
  }
  void fileRow() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    for (const bool withCheck : {true, false}) {
      TreesWidget panel(withCheck);
      panel.addFile(path);
      const QStandardItem* item = panel.treeModel()->item(0, 0);
      QCOMPARE(item->text(), text);
      QCOMPARE(item->toolTip(), path);
      QCOMPARE(item->data(Roles::KeyRole).toString(), path);
      // The role is left unset on file rows, which is what tells them from tree rows in a search
      // such as the one in manyTrees().
      QVERIFY(!item->data(Roles::IsTreeRole).isValid());
      QCOMPARE(item->font().weight(), QFont::Bold);
      QCOMPARE(item->font().pointSize(), 10);
      QCOMPARE(panel.treeModel()->columnCount(), withCheck ? 2 : 1);
      for (int column = 0; column < panel.treeModel()->columnCount(); ++column) {
        const QModelIndex cell = panel.treeModel()->index(0, column);
        QVERIFY(!(cell.flags() & Qt::ItemIsSelectable));
        QVERIFY(!(cell.flags() & Qt::ItemIsDragEnabled));
        QVERIFY(!(cell.flags() & Qt::ItemIsUserCheckable));
        QVERIFY(cell.flags() & Qt::ItemIsEnabled);
        // The standard delegate draws a box wherever this role holds a value, so clearing the
        // checkable flag alone would still leave one visible.
        QVERIFY(!cell.data(Qt::CheckStateRole).isValid());
      }
      if (withCheck) QVERIFY(panel.treeModel()->item(0, 1)->text().isEmpty());
    }
  }

  void hierarchy() {
    TreesWidget panel;
    fill(panel);
    const QModelIndex file = rowOf(panel, kEndpoint);
    const QModelIndex a = rowOf(panel, "A");
    const QModelIndex b = rowOf(panel, "B");
    const QModelIndex c = rowOf(panel, "sub/C");
    QCOMPARE(panel.treeModel()->rowCount(), 1);
    QCOMPARE(a.parent(), file);
    QCOMPARE(b.parent(), a);
    QCOMPARE(c.parent(), file);  // its parent "Z" is unknown
    // Row 0 under the source is A; B does not count, being nested below A.
    QCOMPARE(c.row(), 1);
    QCOMPARE(c.data().toString(), QStringLiteral("C"));
    QCOMPARE(b.data(Roles::NameRole).toString(), QStringLiteral("B"));
    QCOMPARE(c.data(Roles::NameRole).toString(), QStringLiteral("C"));
    QVERIFY(c.data(Roles::IsTreeRole).toBool());
    const QFont font = c.data(Qt::FontRole).value<QFont>();
    QCOMPARE(font.weight(), QFont::Normal);
    QCOMPARE(font.pointSize(), 10);
    QVERIFY(c.flags() & Qt::ItemIsSelectable);
    QVERIFY(c.flags() & Qt::ItemIsDragEnabled);
    QVERIFY(!(c.flags() & Qt::ItemIsUserCheckable));
    // The check cell is a tree cell of the same kind, without text, and checkable.
    const QModelIndex check = c.siblingAtColumn(1);
    QVERIFY(check.data().toString().isEmpty());
    QCOMPARE(check.data(Roles::KeyRole).toString(), QStringLiteral("sub/C"));
    QCOMPARE(check.data(Roles::NameRole).toString(), QStringLiteral("C"));
    QVERIFY(check.flags() & Qt::ItemIsUserCheckable);
    // A new tree starts with a stored unchecked state, so its box is drawn before the first click.
    QCOMPARE(check.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Every row is expanded.
    QTreeView* view = viewOf(panel);
    QVERIFY(view->isExpanded(file));
    QVERIFY(view->isExpanded(a));
  }

  void texts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("no slash") << "MainTree"
                              << "MainTree";
    QTest::newRow("nested") << "a/b/Grasp"
                            << "Grasp";
    QTest::newRow("case kept") << "Sub/grasp"
                               << "grasp";
    QTest::newRow("ends in slash") << "a/"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("double slash") << "a//b"
                                  << "b";
  }
  void texts() {
    QFETCH(QString, key);
    QFETCH(QString, text);
    TreesWidget panel;
    panel.addFile(kEndpoint);
    // The name "T" differs from all the expected texts, which shows that the text comes from the
    // part of the key after its last slash. In the "empty" row key and parent are both "", and the
    // tree must still land under the source.
    panel.addTree("T", key, "");
    const QStandardItem* item = panel.treeModel()->item(0)->child(0);
    QVERIFY(item);
    QCOMPARE(item->text(), text);
    QCOMPARE(item->data(Roles::KeyRole).toString(), key);
  }

  void sameKeyTwice() {
    TreesWidget panel;
    fill(panel);
    QTreeView* view = viewOf(panel);
    // Adding a tree expands the rows, so everything is folded first; otherwise a needless
    // expansion by the repeated key would go unnoticed.
    view->collapseAll();
    panel.addTree("Other", "B", "");  // known key: nothing at all, not even an expansion
    // Still only A and sub/C: the repeated key neither adds a row nor moves B to the top, although
    // its new parent is "".
    QCOMPARE(panel.treeModel()->item(0)->rowCount(), 2);
    QCOMPARE(rowOf(panel, "B").data(Roles::NameRole).toString(), QStringLiteral("B"));
    QVERIFY(!view->isExpanded(rowOf(panel, kEndpoint)));
    panel.addTree("D", "D", "");  // a new key expands every row again
    QVERIFY(view->isExpanded(rowOf(panel, kEndpoint)));
    QVERIFY(view->isExpanded(rowOf(panel, "A")));
  }

  void doubleClicks() {
    TreesWidget panel;
    fill(panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy shown(&panel, &TreesWidget::treeShowRequested);
    QTreeView* view = viewOf(panel);
    for (const int column : {0, 1}) {
      doubleClick(panel, rowOf(panel, "B", column));
      QCOMPARE(shown.size(), 1);
      // The identifier joins the source and the key with a slash and then gives the key on its
      // own. Both columns of a row must name the same tree.
      QCOMPARE(shown.takeFirst().at(0).value<TreeID>(), TreeID(kEndpoint + "/B", "B"));
      // Clicking a selectable row normally selects it, so an empty selection here means that the
      // panel has cleared it.
      QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    }
    doubleClick(panel, rowOf(panel, "A"));  // a tree with children neither collapses nor expands
    QCOMPARE(shown.size(), 1);
    QVERIFY(view->isExpanded(rowOf(panel, "A")));
    // The signal for A is still recorded and would otherwise be counted against the file row,
    // which must send none.
    shown.clear();
    doubleClick(panel, rowOf(panel, kEndpoint));
    QCOMPARE(shown.size(), 0);
    QVERIFY(view->isExpanded(rowOf(panel, kEndpoint)));
  }

  void ticks() {
    TreesWidget panel;
    fill(panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy changed(&panel, &TreesWidget::selectedTreesChanged);
    clickCheck(panel, "B");
    QCOMPARE(panel.selectedTrees(), QList<QString>{"B"});
    clickCheck(panel, "B");
    QCOMPARE(panel.selectedTrees(), QList<QString>());
    clickCheck(panel, "B");
    // One signal for each click, whether it ticks or unticks; after three clicks B is ticked.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(rowOf(panel, "B", 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    clickCheck(panel, "A");
    QCOMPARE(changed.size(), 4);
    // The list follows the rows and not the order of ticking: B was ticked before A. Ticking A
    // also leaves sub/C alone.
    QCOMPARE(panel.selectedTrees(), (QList<QString>{"A", "B"}));  // pre-order, the nested tree included
    clickCheck(panel, "sub/C");
    QCOMPARE(panel.selectedTrees(), (QList<QString>{"A", "B", "sub/C"}));

    // Storing the same tick again changes nothing; other changes are no tick.
    TreeModel* model = panel.treeModel();
    changed.clear();
    QVERIFY(model->setData(rowOf(panel, "A", 1), Qt::Checked, Qt::CheckStateRole));
    // The display text changes but the key does not, so rowOf() still finds the row as "A"
    // afterwards.
    model->setData(rowOf(panel, "A"), QStringLiteral("renamed"), Qt::DisplayRole);
    QCOMPARE(changed.size(), 0);
    QVERIFY(model->setData(rowOf(panel, "A", 1), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(panel.selectedTrees(), (QList<QString>{"B", "sub/C"}));
  }

  void secondFileRow() {
    TreesWidget panel;
    fill(panel);
    // From here on F is the source in use: trees without a known parent go under it, and
    // identifiers begin with it. Known parents are still found under any file row.
    panel.addFile("F");
    panel.addTree("D", "D", "");
    panel.addTree("E", "E", "B");  // its parent is under the first file row
    QCOMPARE(panel.treeModel()->rowCount(), 2);
    QCOMPARE(rowOf(panel, "D").parent(), rowOf(panel, "F"));
    QCOMPARE(rowOf(panel, "E").parent(), rowOf(panel, "B"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QSignalSpy shown(&panel, &TreesWidget::treeShowRequested);
    doubleClick(panel, rowOf(panel, "B"));
    // B sits under the first source, yet its identifier begins with F, the latest one. The drag
    // data below must agree with the signal.
    QCOMPARE(shown.takeFirst().at(0).value<TreeID>(), TreeID("F/B", "B"));
    std::unique_ptr<QMimeData> mime(panel.treeModel()->mimeData({rowOf(panel, "B")}));
    QCOMPARE(readTreeIdPayload(mime->data(kTreeIdMimeType)), std::optional(TreeID("F/B", "B")));

    clickCheck(panel, "A");
    clickCheck(panel, "D");
    // A is ticked as well but is left out, because only trees under the latest file row are
    // listed.
    QCOMPARE(panel.selectedTrees(), QList<QString>{"D"});
  }

  void dragPayload() {
    TreesWidget panel;
    fill(panel);
    // mimeData() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(panel.treeModel()->mimeData({rowOf(panel, "B")}));
    QVERIFY(mime);
    QVERIFY(mime->hasFormat("kestrix/TreeID"));
    const QByteArray payload = mime->data("kestrix/TreeID");
    // The payload is two variants in a row, the full identifier and then the key. The first is 22
    // characters, so its length field is 44 and it takes 53 bytes; the second is written out by
    // hand as a check on the helper itself.
    QCOMPARE(payload, variantStringBytes(kEndpoint + "/B") + QByteArray::fromHex("0000000a000000000200"
                                                                                 "42"));
    QDataStream in(payload);
    QVariant file;
    QVariant name;
    in >> file >> name;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(file.toString(), kEndpoint + "/B");
    QCOMPARE(name.toString(), QStringLiteral("B"));
    // The standard item data travels too, so the view's own drag works as before.
    QVERIFY(mime->hasFormat("application/x-qstandarditemmodeldatalist"));

    // The check cell names the same tree; a nested key keeps its slashes.
    mime.reset(panel.treeModel()->mimeData({rowOf(panel, "sub/C", 1)}));
    QCOMPARE(readTreeIdPayload(mime->data(kTreeIdMimeType)), std::optional(TreeID(kEndpoint + "/sub/C", "sub/C")));

    mime.reset(panel.treeModel()->mimeData({rowOf(panel, kEndpoint)}));
    // Both answers are accepted, no object at all or one without the format, because Qt's own
    // models may return null when there is nothing to drag.
    QVERIFY(!mime || !mime->hasFormat("kestrix/TreeID"));
    mime.reset(panel.treeModel()->mimeData({}));
    QVERIFY(!mime || !mime->hasFormat("kestrix/TreeID"));
  }

  void withoutCheckColumn() {
    TreesWidget panel(false);
    fill(panel);
    TreeModel* model = panel.treeModel();
    QCOMPARE(model->columnCount(), 1);
    const QModelIndex b = rowOf(panel, "B");
    // The row has no second item at all, as opposed to one that is merely hidden.
    QVERIFY(!model->itemFromIndex(b)->parent()->child(b.row(), 1));
    QVERIFY(!b.data(Qt::CheckStateRole).isValid());
    QVERIFY(!(b.flags() & Qt::ItemIsUserCheckable));
    // A panel built without the column cannot gain it later: the call has no effect, and the
    // header below still has one section.
    panel.showCheckColumn(true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(viewOf(panel)->header()->count(), 1);
    QCOMPARE(panel.selectedTrees(), QList<QString>());
    QSignalSpy shown(&panel, &TreesWidget::treeShowRequested);
    doubleClick(panel, b);
    QCOMPARE(shown.size(), 1);
  }

  void hideAndShowCheckColumn() {
    TreesWidget panel;
    fill(panel);
    QTreeView* view = viewOf(panel);
    panel.showCheckColumn(false);
    QVERIFY(view->isColumnHidden(1));
    panel.showCheckColumn(true);
    QVERIFY(!view->isColumnHidden(1));
  }

  // Nothing of this happens in the modes' use; it only must not crash.
  void withoutFileRow() {
    TreesWidget panel;
    panel.addTree("A", "A", "");
    panel.addTree("B", "B", "A");
    TreeModel* model = panel.treeModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(rowOf(panel, "A").parent(), QModelIndex());
    QCOMPARE(rowOf(panel, "B").parent(), rowOf(panel, "A"));
    // The tick is stored in the model, but with no file row there is nothing to collect it under,
    // so the list stays empty.
    model->setData(rowOf(panel, "A", 1), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(panel.selectedTrees(), QList<QString>());
    std::unique_ptr<QMimeData> mime(model->mimeData({rowOf(panel, "B")}));
    // With no source the part before the slash is empty, which leaves "/B".
    QCOMPARE(readTreeIdPayload(mime->data(kTreeIdMimeType)), std::optional(TreeID("/B", "B")));
  }

  // Filling the panel costs in proportion to its rows (it was laid out again for each row added),
  // and every row stays expanded: rows that gained children, and rows collapsed meanwhile.
  void manyTrees_data() {
    QTest::addColumn<int>("parents");  // trees the others go under; 0: all at the top
    QTest::newRow("flat") << 0;
    QTest::newRow("under fifty parents") << 50;
  }
  void manyTrees() {
    QFETCH(int, parents);
    const auto fillWith = [parents](TreesWidget& panel, int count) {
      panel.addFile(kEndpoint);
      for (int i = 0; i < count; ++i) {
        const QString key = QString::number(i);
        // With 50 parents, trees 0 to 49 go to the top level and the rest are dealt out by
        // remainder, so 57 goes under "7". Counting upwards ensures that each parent exists before
        // its children.
        panel.addTree(key, key, parents && i >= parents ? QString::number(i % parents) : QString());
      }
    };
    // Runs of a few milliseconds: the best of several, so that a busy moment spoils neither size.
    const kxtest::Growth growth = kxtest::measureGrowth(4'000, 16'000, [&](int count) {
      TreesWidget panel(false);
      // The panel is shown before it is filled, so the measured time includes what the live view
      // does for each added row.
      panel.show();
      QVERIFY(QTest::qWaitForWindowExposed(&panel));
      fillWith(panel, count);
      QCoreApplication::processEvents();  // the view lays its rows out
    }, 7);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));

    TreesWidget panel(false);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    fillWith(panel, 200);
    QTreeView* view = viewOf(panel);
    const auto allExpanded = [&] {
      const TreeModel* model = panel.treeModel();
      // The limit of -1 asks for all matches. File rows lack this role, so the source row is
      // checked separately at the end.
      const QModelIndexList rows =
          model->match(model->index(0, 0), Roles::IsTreeRole, true, -1, Qt::MatchExactly | Qt::MatchRecursive);
      for (const QModelIndex& row : rows)
        if (model->hasChildren(row) && !view->isExpanded(row)) return false;
      return view->isExpanded(rowOf(panel, kEndpoint));
    };
    QVERIFY(allExpanded());
    view->collapse(rowOf(panel, kEndpoint));
    // The folded row is "1" while the new tree goes under "7", so expanding only the new row's
    // ancestors would not pass.
    if (parents) view->collapse(rowOf(panel, "1"));
    panel.addTree("new", "new", parents ? "7" : "");
    QVERIFY(allExpanded());
  }

  void clearEmptiesEverything() {
    TreesWidget panel;
    fill(panel);
    // A tick is set first, so that the empty list after clear() proves something.
    panel.treeModel()->setData(rowOf(panel, "A", 1), Qt::Checked, Qt::CheckStateRole);
    panel.clear();
    QCOMPARE(panel.treeModel()->rowCount(), 0);
    QCOMPARE(panel.selectedTrees(), QList<QString>());
    // The keys are forgotten too: the same records fill the panel again.
    fill(panel, "G");
    QCOMPARE(rowOf(panel, "B").parent(), rowOf(panel, "A"));
    QCOMPARE(rowOf(panel, "A").parent(), rowOf(panel, "G"));
    QCOMPARE(panel.treeModel()->rowCount(), 1);
  }
};

// The panel as the side panel shows it; saved under $KX_GRAB_DIR when that is set.
class TreesWidgetLookTest : public QObject {
  Q_OBJECT
 private slots:
  // The style applies to the whole application and not to one panel, so it is set once for the
  // class and the style sheet is emptied after its last test.
  void initTestCase() { applyEditorStyle(true); }
  void cleanupTestCase() { qApp->setStyleSheet(QString()); }

  void grabs_data() {
    QTest::addColumn<bool>("withCheck");
    QTest::newRow("monitor") << true;
    QTest::newRow("replay") << false;
  }
  void grabs() {
    QFETCH(bool, withCheck);
    const QString log = QDir(kxtest::tempDir()).filePath("warehouse_run.btlog");
    // The temporary creates the file and closes it at the end of the statement. Since the file
    // exists, the replay picture shows only its name in the bold row.
    QFile(log).open(QIODevice::WriteOnly);
    TreesWidget panel(withCheck);
    panel.resize(250, 320);
    panel.addFile(withCheck ? kEndpoint : log);
    panel.addTree("Delivery", "Delivery", "");
    panel.addTree("OpenDoor", "Delivery/OpenDoor", "Delivery");
    // The third argument is the parent's full key and not its displayed text, and the parent must
    // have been added already; otherwise the tree would hang under the source.
    panel.addTree("Unlock", "Delivery/OpenDoor/Unlock", "Delivery/OpenDoor");
    panel.addTree("GraspBox", "Delivery/GraspBox", "Delivery");
    panel.addTree("Recharge", "Recharge", "");
    if (withCheck) {
      // Ticks are set through the model, as the panel is not visible yet and cannot be clicked.
      panel.treeModel()->setData(rowOf(panel, "Delivery", 1), Qt::Checked, Qt::CheckStateRole);
      panel.treeModel()->setData(rowOf(panel, "Delivery/GraspBox", 1), Qt::Checked, Qt::CheckStateRole);
    }
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Making the row current also selects it, so the picture includes the look of a selected row.
    viewOf(panel)->setCurrentIndex(rowOf(panel, "Delivery/OpenDoor"));
    QCoreApplication::processEvents();
    const QImage image = panel.grab().toImage();
    keepPicture(image, withCheck ? "trees_panel_checks.png" : "trees_panel.png");
    QVERIFY(!image.isNull());
  }
};

// The include of the .moc file has to follow the classes, because they use Q_OBJECT in a .cpp file
// and their generated code needs the full definitions.
KX_TEST(TreesWidgetTest)
KX_TEST(TreesWidgetLookTest)
#include "tst_trees_widget.moc"
