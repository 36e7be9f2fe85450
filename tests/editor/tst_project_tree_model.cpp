/*
 * Checks the item model behind the project panel: its three levels of rows (project, file, tree),
 * the roles they carry, what a view shows for them, and moving a tree to another file by drag and
 * drop. The first class works on a bare ProjectTreeModel. The second goes through a ProjectWidget,
 * so that drops pass the proxy model of its view and the signals sent for a move can be logged. A
 * drag starts as the QMimeData from mimeData(); canDropMimeData() judges it and dropMimeData()
 * adds the tree to the target file. The source row stays until it is removed in a separate step.
 */
#include <QAbstractItemModelTester>
#include <QAbstractProxyModel>
#include <QDataStream>
#include <QIcon>
#include <QImage>
#include <QMimeData>

#include "editor/ProjectTreeModel.h"
#include "editor/ProjectWidget.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "project_panel_fixtures.h"
#include "views/TreeID.h"
#include "views/display_text.h"

using Roles = ProjectTreeModel;

namespace {

// Icons can't be compared directly, so they are drawn at a fixed 16 by 16 and compared as pixels.
// A missing icon gives a null image.
QImage iconImage(const QVariant& decoration) {
  const QIcon icon = decoration.value<QIcon>();
  return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
}

// An empty name stands for "no icon" and gives the same null image as iconImage() does for a
// missing decoration, so one comparison covers both cases.
QImage resourceIcon(const QString& name) {
  return name.isEmpty() ? QImage() : QIcon(":/resources/icons_svg/" + name + ".svg").pixmap(16, 16).toImage();
}

}  // namespace

class ProjectTreeModelTest : public QObject {
  Q_OBJECT
 private slots:
  void roleNumbers() {
    const QList<int> roles = {Roles::KindRole,     Roles::FilePathRole, Roles::NameRole,
                              Roles::ValidRole,    Roles::ModifiedRole, Roles::HasIncludesRole,
                              Roles::IncludesRole, Roles::MainTreeRole, Roles::HierarchyErrorRole};
    // The values are pinned, with gaps at 258 and from 262 to 269. An enumerator inserted or moved
    // so that another one shifts fails here. Qt::UserRole, the first number free for applications,
    // is 256.
    QCOMPARE(roles, (QList<int>{256, 257, 259, 260, 261, 270, 271, 272, 273}));
  }

  void newModelHoldsOnlyTheProject() {
    ProjectTreeModel model;
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex project = model.index(0, 0);
    QCOMPARE(project.data().toString(), QString("Project"));
    QCOMPARE(project.data(Qt::FontRole).value<QFont>().weight(), QFont::Bold);
    QCOMPARE(project.data(Qt::FontRole).value<QFont>().pointSize(), 10);
    // There is no tool tip at all until a project name or path is set; see projectToolTip().
    QVERIFY(!project.data(Qt::ToolTipRole).isValid());
    QCOMPARE(model.projectPath(), QString());
    const Qt::ItemFlags flags = model.flags(project);
    QVERIFY(flags & Qt::ItemIsEditable);
    // The flag alone doesn't admit a drop: refusedDrops() shows that canDropMimeData() turns down
    // a tree dropped on the project row.
    QVERIFY(flags & Qt::ItemIsDropEnabled);
    QVERIFY(!(flags & Qt::ItemIsSelectable));
    QVERIFY(!(flags & Qt::ItemIsDragEnabled));
  }

  void fileItems_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    // Only the last suffix is cut from the shown name, so robot.arm.xml becomes robot.arm.
    QTest::newRow("on disk") << "/a/b/robot.arm.xml"
                             << "robot.arm"
                             << "/a/b/robot.arm.xml";
    // For a file in the resources the tool tip is the short name instead of the path. FilePathRole
    // holds the full path in both rows.
    QTest::newRow("resource") << ":/templates/untitled.xml"
                              << "untitled"
                              << "untitled";
  }

  void fileItems() {
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    ProjectTreeModel model;
    QStandardItem* file = model.addFile(path);
    QCOMPARE(file->index().data().toString(), text);
    QCOMPARE(file->toolTip(), toolTip);
    QCOMPARE(file->data(Roles::FilePathRole).toString(), path);
    // KindRole is 1 for a file and 2 for a tree. The drop tests build their payloads with these
    // numbers.
    QCOMPARE(file->data(Roles::KindRole).toInt(), 1);
    QCOMPARE(file->font().pointSize(), 11);
    // The mask holds both flags, so this passes only if neither is set.
    QVERIFY(!(file->flags() & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled)));
    QVERIFY(file->flags() & Qt::ItemIsDropEnabled);
    QCOMPARE(model.fileItems(), QList<QStandardItem*>{file});
  }

  void treeNamesAreUniquePerFileAndCaseSensitive() {
    ProjectTreeModel model;
    QStandardItem* file = model.addFile("/p/x.xml");
    QStandardItem* main = model.addTreeItem(file, "Main");
    QVERIFY(main);
    // A name the file already has gives null and adds no row: after Main, Main and main the file
    // has two rows.
    QVERIFY(!model.addTreeItem(file, "Main"));
    QStandardItem* lower = model.addTreeItem(file, "main");
    QVERIFY(lower);
    QCOMPARE(file->rowCount(), 2);
    QCOMPARE(model.findTreeItem(file, "main"), lower);
    // A tree carries the path of its file as a copy of its own, so moving it to another file has
    // to rewrite this role.
    QCOMPARE(main->data(Roles::FilePathRole).toString(), QString("/p/x.xml"));
    QCOMPARE(main->data(Roles::KindRole).toInt(), 2);
    QCOMPARE(main->toolTip(), QString("Main"));
    QVERIFY(main->data(Roles::ValidRole).toBool());
    QVERIFY(main->flags() & Qt::ItemIsDragEnabled);
  }

  // A file added with its trees: the rows and roles of adding them one by one, a name given
  // twice listed once, and the file reaching the views as one well-formed insertion.
  void fileWithItsTrees() {
    // The reference, built by single calls. The second Main is refused, which leaves three rows.
    ProjectTreeModel oneByOne;
    QStandardItem* expected = oneByOne.addFile("/p/x.xml");
    for (const QString& name : QStringList{"Main", "main", "Main", "Other"}) oneByOne.addTreeItem(expected, name);

    ProjectTreeModel model;
    // The tester checks the model's consistency on each change signal and reports a breach as a
    // test failure. It has to be attached before the file is added.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int insertions = 0;
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { ++insertions; });
    QStandardItem* file = model.addFile("/p/x.xml", {"Main", "main", "Main", "Other"});
    // The trees must hang on the file item before that item enters the model. Adding the file
    // first and then its trees would give four insertions: one for the file and three for the
    // trees.
    QCOMPARE(insertions, 1);
    QCOMPARE(model.fileItems(), QList<QStandardItem*>{file});
    QCOMPARE(file->rowCount(), 3);
    QCOMPARE(file->rowCount(), expected->rowCount());
    for (int row = 0; row < file->rowCount(); ++row) {
      const QStandardItem* got = file->child(row);
      const QStandardItem* want = expected->child(row);
      QCOMPARE(got->text(), want->text());
      QCOMPARE(got->flags(), want->flags());
      // Roles that were not set on either side compare as equal invalid variants, so this also
      // catches a role set on one path only.
      for (const int role : {int(Qt::ToolTipRole), int(Qt::FontRole), int(Roles::NameRole), int(Roles::FilePathRole),
                             int(Roles::ValidRole), int(Roles::KindRole), int(Roles::MainTreeRole),
                             int(Roles::HierarchyErrorRole), int(Roles::ModifiedRole)})
        QCOMPARE(got->data(role), want->data(role));
    }
    // Lookup works straight after the bulk insertion. Other sits in row 2 because the repeated
    // Main took no row.
    QCOMPARE(model.findTreeItem(file, "Other"), file->child(2));
    QVERIFY(!model.addTreeItem(file, "Other"));
  }

  void shownData_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QList<int>>("rolesSetTrue");
    QTest::addColumn<QList<int>>("rolesSetFalse");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("red");

    using L = QList<int>;
    QTest::newRow("plain tree") << "tree" << L{} << L{} << "Main"
                                << "" << false;
    QTest::newRow("modified tree") << "tree" << L{Roles::ModifiedRole} << L{} << "Main *"
                                   << "" << false;
    QTest::newRow("modified file") << "file" << L{Roles::ModifiedRole} << L{} << "robot *"
                                   << "" << false;
    QTest::newRow("modified project") << "project" << L{Roles::ModifiedRole} << L{} << "Project *"
                                      << "" << false;
    QTest::newRow("main tree") << "tree" << L{Roles::MainTreeRole} << L{} << "Main"
                               << "star" << false;
    QTest::newRow("file with includes") << "file" << L{Roles::HasIncludesRole} << L{} << "robot"
                                        << "include" << false;
    // The two error roles have opposite senses: a tree turns red when ValidRole is false or when
    // HierarchyErrorRole is true.
    QTest::newRow("invalid tree") << "tree" << L{} << L{Roles::ValidRole} << "Main"
                                  << "" << true;
    QTest::newRow("hierarchy error") << "tree" << L{Roles::HierarchyErrorRole} << L{} << "Main"
                                     << "" << true;
    // Icon and colour are independent, so an invalid main tree shows both the star and the red
    // text.
    QTest::newRow("invalid main tree") << "tree" << L{Roles::MainTreeRole} << L{Roles::ValidRole} << "Main"
                                       << "star" << true;
    // A role set to false must look the same as one that was not set, since clearing an error
    // leaves the role behind with that value.
    QTest::newRow("hierarchy error cleared") << "tree" << L{} << L{Roles::HierarchyErrorRole} << "Main"
                                             << "" << false;
  }

  void shownData() {
    QFETCH(QString, level);
    QFETCH(QList<int>, rolesSetTrue);
    QFETCH(QList<int>, rolesSetFalse);
    QFETCH(QString, display);
    QFETCH(QString, icon);
    QFETCH(bool, red);

    ProjectTreeModel model;
    QStandardItem* file = model.addFile("/p/robot.xml");
    QStandardItem* tree = model.addTreeItem(file, "Main");
    // Item 0 at the top level is the project; a new model has no other top-level row.
    QStandardItem* item = level == "tree" ? tree : level == "file" ? file : model.item(0);
    for (int role : rolesSetTrue) item->setData(true, role);
    for (int role : rolesSetFalse) item->setData(false, role);

    const QModelIndex index = item->index();
    QCOMPARE(index.data(Qt::DisplayRole).toString(), display);
    QVERIFY(!index.data(Qt::EditRole).toString().endsWith(" *"));  // editing starts from the plain name
    QCOMPARE(iconImage(index.data(Qt::DecorationRole)), resourceIcon(icon));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // One comparison checks both directions: red where it is expected, and no red where it isn't.
    // The validity test comes first because plain rows may have no foreground at all.
    QCOMPARE(foreground.isValid() && foreground.value<QColor>() == QColor(Qt::red), red);
    // The other items stay plain.
    QVERIFY(iconImage(model.index(0, 0).data(Qt::DecorationRole)).isNull());
  }

  // A name of megabytes is laid out whole at every paint of its row: it is shown cut, and edited
  // and known by its whole.
  void longNameShownCut_data() {
    QTest::addColumn<bool>("modified");
    QTest::newRow("plain") << false;
    QTest::newRow("modified") << true;
  }
  void longNameShownCut() {
    QFETCH(bool, modified);
    ProjectTreeModel model;
    // 1,048,576 characters, far above the display limit.
    const QString name(1 << 20, u'T');
    QStandardItem* tree = model.addTreeItem(model.addFile("/p/robot.xml"), name);
    tree->setData(modified, Roles::ModifiedRole);
    const QString shown = tree->index().data(Qt::DisplayRole).toString();
    // The 2 leaves room for the " *" of a modified tree. In that row the cut text including its
    // ellipsis therefore has to fit into kDisplayTextChars.
    QVERIFY2(shown.size() <= kDisplayTextChars + 2, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(modified ? QStringLiteral("\u2026 *") : QStringLiteral("\u2026")));
    // Renaming starts from this text, so a cut here would shorten the tree's name as soon as the
    // user edits it.
    QCOMPARE(tree->index().data(Qt::EditRole).toString(), name);
    QCOMPARE(tree->index().data(Roles::NameRole).toString(), name);
  }

  void projectToolTip() {
    ProjectTreeModel model;
    model.setProjectName("Warehouse");
    QCOMPARE(model.item(0)->toolTip(), QString("Warehouse"));
    QCOMPARE(model.item(0)->text(), QString("Warehouse"));
    model.setProjectPath("/home/u/warehouse.btproj");
    // The path is a second line, added only once it is known. Changing the name afterwards keeps
    // that line, so either setter has to rebuild the tool tip from both values.
    QCOMPARE(model.item(0)->toolTip(), QString("Warehouse\n/home/u/warehouse.btproj"));
    model.setProjectName("Depot");
    QCOMPARE(model.item(0)->toolTip(), QString("Depot\n/home/u/warehouse.btproj"));
    QCOMPARE(model.projectName(), QString("Depot"));
  }

  void allTreesValid() {
    ProjectTreeModel model;
    QStandardItem* file = model.addFile("/p/x.xml");
    // A file without trees counts as valid; a single invalid tree is enough to change that.
    QVERIFY(model.allTreesValid(file));
    model.addTreeItem(file, "A");
    model.addTreeItem(file, "B")->setData(false, Roles::ValidRole);
    QVERIFY(!model.allTreesValid(file));
  }
};

// Files X (A, B), Y (A) and Z (C) in a panel, whose signals the model emits after a move.
class ProjectTreeDragDropTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProjectWidget> panel;

  ProjectTreeModel* model() const { return panel->treeModel(); }
  // The letter's position in "XYZ" is the index into fileItems(): X is 0, Y is 1 and Z is 2. This
  // holds only while init() loads the files in that order. An index out of range gives a null file
  // item.
  QStandardItem* tree(const QString& file, const QString& name) const {
    return model()->findTreeItem(model()->fileItems().value(QString("XYZ").indexOf(file)), name);
  }
  QStandardItem* file(const QString& file) const { return model()->fileItems().value(QString("XYZ").indexOf(file)); }
  // mimeData() returns a new object that belongs to the caller. It takes indexes of the source
  // model, not those of the view's proxy.
  std::unique_ptr<QMimeData> dragOf(QStandardItem* item) const {
    return std::unique_ptr<QMimeData>(model()->mimeData({item->index()}));
  }
  // Names in the row order of the source model. The view sorts, so the same file can read C, A
  // here and A, C on screen.
  QStringList namesIn(const QString& f) const {
    QStringList names;
    for (int row = 0; row < file(f)->rowCount(); ++row) names << file(f)->child(row)->text();
    return names;
  }

 private slots:
  // Runs before each test and each data row, so a tree moved by one case is back in its place for
  // the next.
  void init() {
    panel = std::make_unique<ProjectWidget>();
    panel->onFileLoaded("/p/X.xml", {"A", "B"});
    panel->onFileLoaded("/p/Y.xml", {"A"});
    panel->onFileLoaded("/p/Z.xml", {"C"});
  }
  void cleanup() { panel.reset(); }

  void dragPayloadCarriesTheTreeId() {
    const auto mime = dragOf(tree("X", "B"));
    QVERIFY(mime->hasFormat("application/x-qabstractitemmodeldatalist"));
    QVERIFY(mime->hasFormat("kestrix/TreeID"));

    // The payload is two QVariants, first the file path and then the tree name, with nothing after
    // them. Reader and writer have to agree on this order.
    QByteArray bytes = mime->data("kestrix/TreeID");
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QVariant first, second;
    in >> first >> second;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    // The types are checked as well as the values, because toString() would also convert a variant
    // of another type.
    QCOMPARE(first.typeId(), QMetaType::QString);
    QCOMPARE(second.typeId(), QMetaType::QString);
    QCOMPARE(first.toString(), QString("/p/X.xml"));
    QCOMPARE(second.toString(), QString("B"));
    QCOMPARE(readTreeIdPayload(bytes), std::optional<TreeID>(TreeID("/p/X.xml", "B")));

    // Two items are no single tree.
    std::unique_ptr<QMimeData> two(model()->mimeData({tree("X", "A")->index(), tree("X", "B")->index()}));
    QVERIFY(!two->hasFormat("kestrix/TreeID"));
    // Only trees can be dragged.
    QVERIFY(!(model()->item(0)->flags() & Qt::ItemIsDragEnabled));
    QVERIFY(!(file("X")->flags() & Qt::ItemIsDragEnabled));
  }

  void refusedDrops_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("row");
    // By Qt's convention a row of -1 means a drop on the item itself, and a row from 0 up means a
    // position between its children.
    QTest::newRow("on its own file") << "file X" << -1;
    // Z has no tree named A, so the position between rows is the only ground for refusing this
    // one.
    QTest::newRow("between rows") << "file Z" << 0;
    QTest::newRow("on the project") << "project" << -1;
    QTest::newRow("on a tree") << "tree C" << -1;
    QTest::newRow("outside any item") << "none" << -1;
  }

  void refusedDrops() {
    QFETCH(QString, target);
    QFETCH(int, row);
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    const QMap<QString, QStringList> paths = {{"file X", {"Project", "X"}},
                                              {"file Z", {"Project", "Z"}},
                                              {"project", {"Project"}},
                                              {"tree C", {"Project", "Z", "C"}},
                                              {"none", {}}};
    // The names lead from the project down to the row in the view. An empty list gives the invalid
    // index, which stands for the free area outside any item.
    const QModelIndex parent = kxtest::viewRow(*panel, paths.value(target));
    QCOMPARE(parent.isValid(), target != "none");
    const auto mime = dragOf(tree("X", "A"));
    QVERIFY(!viewModel->canDropMimeData(mime.get(), Qt::MoveAction, row, -1, parent));
    // The rule itself, on the model's own coordinates.
    const QModelIndex sourceParent = static_cast<QAbstractProxyModel*>(viewModel)->mapToSource(parent);
    // Asked again without the proxy, so that a refusal by the proxy alone can't hide a model that
    // would accept the drop.
    QVERIFY(!model()->canDropMimeData(mime.get(), Qt::MoveAction, row, 0, sourceParent));

    kxtest::PanelLog log(*panel);
    // The drop is tried even though it was just judged impossible: dropMimeData() has to refuse by
    // itself, without a signal and without changing a row.
    QVERIFY(!viewModel->dropMimeData(mime.get(), Qt::MoveAction, row, -1, parent));
    QCOMPARE(log.events, QStringList());
    QCOMPARE(namesIn("Z"), QStringList{"C"});
    QCOMPARE(namesIn("X"), (QStringList{"A", "B"}));
  }

  void dropOnFileHoldingTheNameIsRefusedWithAWarning() {
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    const QModelIndex y = kxtest::viewRow(*panel, {"Project", "Y"});
    const auto mime = dragOf(tree("X", "A"));
    // The name clash isn't found at this stage. The drag is accepted over Y and refused only on
    // the drop, where the user gets a message saying why.
    QVERIFY(viewModel->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, y));

    kxtest::PanelLog log(*panel);
    kxtest::LogCapture capture;
    QVERIFY(!viewModel->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, y));
    QVERIFY(capture.texts().contains(
        R"([headless] "Duplicated Behavior Tree" : "The same file can not contain multiple trees with the same name")"));
    QCOMPARE(log.events, QStringList());
    QCOMPARE(namesIn("X"), (QStringList{"A", "B"}));
    QCOMPARE(namesIn("Y"), QStringList{"A"});
  }

  void dropOnAnotherFileMovesTheTree() {
    QStandardItem* a = tree("X", "A");
    // Both states differ from those of a new tree, so the checks on the moved row show that they
    // travelled with it instead of being set afresh.
    a->setData(true, Roles::ModifiedRole);
    a->setData(false, Roles::ValidRole);
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    const QModelIndex z = kxtest::viewRow(*panel, {"Project", "Z"});
    const auto mime = dragOf(a);
    QVERIFY(viewModel->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, z));

    kxtest::PanelLog log(*panel);
    QVERIFY(viewModel->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, z));
    // The move is announced before either file's change of state, and the source file comes before
    // the target. At this point the tree is still listed in X as well.
    QCOMPARE(log.events, (QStringList{"treeMovedBetweenFiles /p/X.xml /p/Z.xml A", "fileStateChanged /p/X.xml",
                                      "fileStateChanged /p/Z.xml"}));
    // After a move the view removes the dragged row itself, as here.
    model()->removeRow(a->row(), file("X")->index());

    QCOMPARE(namesIn("X"), QStringList{"B"});
    // The tree is appended as the last row of Z; sorting is left to the view.
    QCOMPARE(namesIn("Z"), (QStringList{"C", "A"}));
    QStandardItem* moved = tree("Z", "A");
    // This is the one role that must not be copied as it was: it has to name the new file.
    QCOMPARE(moved->data(Roles::FilePathRole).toString(), QString("/p/Z.xml"));
    QCOMPARE(moved->data(Roles::NameRole).toString(), QString("A"));
    QCOMPARE(moved->data(Roles::KindRole).toInt(), 2);
    QVERIFY(moved->data(Roles::ModifiedRole).toBool());
    QVERIFY(!moved->data(Roles::ValidRole).toBool());
    QCOMPARE(moved->toolTip(), QString("A"));
    QVERIFY(moved->flags() & Qt::ItemIsDragEnabled);
    // The moved tree is found under its new file and shown sorted there.
    QCOMPARE(kxtest::shownChildren(*panel, kxtest::viewRow(*panel, {"Project", "Z"})), (QStringList{"A *", "C"}));
  }

  void movedMainTreeLosesTheMarkInAFileWithOne() {
    tree("X", "A")->setData(true, Roles::MainTreeRole);
    tree("X", "B")->setData(true, Roles::MainTreeRole);  // two files' main trees in one test
    tree("Z", "C")->setData(true, Roles::MainTreeRole);
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    const auto mimeA = dragOf(tree("X", "A"));
    QVERIFY(viewModel->dropMimeData(mimeA.get(), Qt::MoveAction, -1, -1, kxtest::viewRow(*panel, {"Project", "Z"})));
    // A file keeps at most one main tree through a move. Z already has C, so A arrives without the
    // mark and C keeps its own.
    QVERIFY(!tree("Z", "A")->data(Roles::MainTreeRole).toBool());
    QCOMPARE(panel->mainTree("/p/Z.xml"), QString("C"));
    // Into a file without a main tree the mark travels.
    const auto mimeB = dragOf(tree("X", "B"));
    // Y holds only A, which isn't marked, so B brings its mark along and becomes the main tree
    // there.
    QVERIFY(viewModel->dropMimeData(mimeB.get(), Qt::MoveAction, -1, -1, kxtest::viewRow(*panel, {"Project", "Y"})));
    QCOMPARE(panel->mainTree("/p/Y.xml"), QString("B"));
  }

  void foreignItemPayloadsAreRefused_data() {
    QTest::addColumn<QByteArray>("payload");
    // Builds one entry in the layout Qt uses for dragged model items: row, column, then the map
    // from role to value.
    auto entry = [](const QMap<int, QVariant>& data) {
      QByteArray bytes;
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out << 0 << 0 << data;
      return bytes;
    };
    // A complete entry for a tree, used only in its cut form below.
    const QMap<int, QVariant> tree = {
        {Qt::DisplayRole, "Q"}, {Roles::NameRole, "Q"}, {Roles::FilePathRole, "/p/X.xml"}, {Roles::KindRole, 2}};
    QTest::newRow("empty") << QByteArray();
    // Twenty bytes are the row, the column, the map's size, the first role and the type of its
    // value at four bytes each. The entry ends before the value itself.
    QTest::newRow("truncated") << entry(tree).left(20);
    // Well formed, but kind 1 is a file, and files can't be dragged.
    QTest::newRow("not a tree") << entry(
        {{Qt::DisplayRole, "X"}, {Roles::FilePathRole, "/p/X.xml"}, {Roles::KindRole, 1}});
    // A list that claims far more entries than the bytes hold.
    QByteArray huge;
    {
      QDataStream out(&huge, QIODevice::WriteOnly);
      // One map entry whose value is a string list claiming 4,294,967,280 strings, with no byte
      // after the count. A reader that trusted the count would try to make room for all of them.
      out << 0 << 0 << quint32(1) << qint32(Qt::DisplayRole) << quint32(QMetaType::QStringList) << qint8(0)
          << quint32(0xfffffff0);
    }
    QTest::newRow("claimed huge list") << huge;
  }

  // The same bytes from another program are not read: only the payload of this model's own drag.
  void copiedPayloadIsRefused() {
    const auto drag = dragOf(tree("X", "B"));
    QMimeData copy;
    // The copy has the same formats and the same bytes, so its contents can't tell it from the
    // real drag. What counts is the QMimeData object that mimeData() handed out.
    for (const QString& format : drag->formats()) copy.setData(format, drag->data(format));
    const QModelIndex z = kxtest::viewRow(*panel, {"Project", "Z"});
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    QVERIFY(!viewModel->canDropMimeData(&copy, Qt::MoveAction, -1, -1, z));
    QVERIFY(!viewModel->dropMimeData(&copy, Qt::MoveAction, -1, -1, z));
    // Refusing the copy doesn't use up the real drag, which can still be dropped afterwards.
    QVERIFY(viewModel->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, z));
    QVERIFY(viewModel->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, z));
    QCOMPARE(namesIn("Z"), (QStringList{"C", "B"}));
  }

  void foreignItemPayloadsAreRefused() {
    QFETCH(QByteArray, payload);
    QMimeData mime;
    // Only the general Qt format is set and the tree's own format is absent. The target Z would
    // take a real tree, so the payload is the only reason for refusal.
    mime.setData("application/x-qabstractitemmodeldatalist", payload);
    const QModelIndex z = kxtest::viewRow(*panel, {"Project", "Z"});
    QAbstractItemModel* viewModel = kxtest::treeView(*panel)->model();
    kxtest::PanelLog log(*panel);
    QVERIFY(!viewModel->canDropMimeData(&mime, Qt::MoveAction, -1, -1, z));
    QVERIFY(!viewModel->dropMimeData(&mime, Qt::MoveAction, -1, -1, z));
    QCOMPARE(log.events, QStringList());
    QCOMPARE(namesIn("Z"), QStringList{"C"});
  }
};

KX_TEST(ProjectTreeModelTest)
KX_TEST(ProjectTreeDragDropTest)
#include "tst_project_tree_model.moc"
