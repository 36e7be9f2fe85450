/*
 * Checks the palette model NodesTreeModel: row order inside five fixed categories, roles,
 * warnings, drag data, and adding and removing models singly or in batches. Tables cover the named
 * cases, while seeded random runs compare the model with a sorted QStandardItemModel, or a batch
 * call with the same calls made one by one. The helpers category() and rows() turn a category into
 * a list of strings, so two models can be compared by value. The last class checks that
 * NodesTreeModel and TreeModel shorten a huge name for display only.
 */
#include <QAbstractItemModelTester>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <memory>

#include "kx_log_capture.h"
#include "kx_test.h"
#include "panels/NodesTreeModel.h"
#include "panels/TreeModel.h"
#include "views/display_text.h"

namespace {

// The row order the model must keep. It is also the sorted order, so sorting a model with these
// top-level rows leaves them in place.
const QStringList kCategories = {"Action", "Condition", "Control", "Decorator", "SubTree"};

QStandardItem* category(NodesTreeModel& model, const QString& name) {
  // With its default flags findItems matches whole texts among the top-level rows only, so a model
  // row named like a category is not found by mistake. An unknown name gives null.
  const QList<QStandardItem*> found = model.findItems(name);
  return found.isEmpty() ? nullptr : found.first();
}

// "name" for each row of a category, with "+b" / "+e" for the built-in and editable flags.
QStringList rows(NodesTreeModel& model, const QString& name) {
  // The name must be one of kCategories, as the category found is used without a null check. A row
  // with both flags reads "Same+b+e", and equal names with different flags stay distinguishable.
  QStringList out;
  QStandardItem* parent = category(model, name);
  for (int row = 0; row < parent->rowCount(); ++row) {
    const QStandardItem* item = parent->child(row);
    QString text = item->text();
    if (item->data(NodesTreeModel::BuiltinRole).toBool()) text += "+b";
    if (item->data(NodesTreeModel::EditableRole).toBool()) text += "+e";
    out << text;
  }
  return out;
}

// QIcon has no equality operator, so icons are compared by their pixels at one fixed size.
QImage iconImage(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage();
}

}  // namespace

class NodesTreeModelTest : public QObject {
  Q_OBJECT
 private slots:
  void newModelHoldsOnlyTheFiveCategories() {
    NodesTreeModel model;
    QCOMPARE(model.rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
      const QStandardItem* item = model.item(row);
      QCOMPARE(item->text(), kCategories[row]);
      QCOMPARE(item->rowCount(), 0);
      QCOMPARE(item->font().weight(), QFont::Bold);
      QCOMPARE(item->font().pointSize(), 10);
      // Categories accept drops but can be neither selected nor dragged; the comparison is exact,
      // so an additional flag fails too.
      QCOMPARE(item->flags(), Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
    }
  }

  void orderWithinCategory_data() {
    QTest::addColumn<QStringList>("added");  // "name" or "name+b"/"name+e" to set a flag
    QTest::addColumn<QStringList>("listed");
    // Names compare by character code, not by alphabet: 'B' is 66, 'Z' is 90 and 'a' is 97, so
    // "alpha" comes last.
    QTest::newRow("case-sensitive") << QStringList{"Zeta+e", "alpha+b", "Beta"}
                                    << QStringList{"Beta", "Zeta+e", "alpha+b"};
    QTest::newRow("already sorted") << QStringList{"A", "B", "C"} << QStringList{"A", "B", "C"};
    QTest::newRow("reverse") << QStringList{"C", "B", "A"} << QStringList{"A", "B", "C"};
    // Equal names keep the order in which they were added. The differing flags are what makes that
    // order visible.
    QTest::newRow("name twice: later after earlier")
        << QStringList{"Same+b", "Other", "Same+e"} << QStringList{"Other", "Same+b", "Same+e"};
    QTest::newRow("prefix first") << QStringList{"MoveBaseSlow", "MoveBase"} << QStringList{"MoveBase", "MoveBaseSlow"};
    // The first letter is U+00DC, 220, which lies above the ASCII letters, so the name follows
    // "apply".
    QTest::newRow("non-ASCII after ASCII")
        << QStringList{"Überprüfen", "Zeta", "apply"} << QStringList{"Zeta", "apply", "Überprüfen"};
  }
  void orderWithinCategory() {
    QFETCH(QStringList, added);
    QFETCH(QStringList, listed);
    NodesTreeModel model;
    for (const QString& entry : added) {
      // "Zeta+e" becomes the name "Zeta" with the editable flag set; an entry without a suffix has
      // both flags off.
      const QString name = entry.section('+', 0, 0);
      model.addModel(name, "Action", entry.endsWith("+b"), entry.endsWith("+e"));
    }
    QCOMPARE(rows(model, "Action"), listed);
    // Sorting models into a category must not move the categories themselves.
    for (int row = 0; row < 5; ++row) QCOMPARE(model.item(row)->text(), kCategories[row]);
  }

  // Inserting each model in its place must give what appending everything and sorting once with
  // the item model's own stable sort gives, duplicates included.
  void sameOrderAsOneStableSort() {
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // A few short parts, some differing only in case and one outside ASCII, make equal names and
    // shared prefixes frequent among the 600 models.
    const QStringList parts = {"seq", "Seq", "move", "Move", "a", "B", "_", "Z", "ü"};
    NodesTreeModel model;
    QStandardItemModel reference;
    for (const QString& name : kCategories) reference.appendRow(new QStandardItem(name));
    for (int i = 0; i < 600; ++i) {
      QString name;
      const int length = 1 + random.bounded(3);
      for (int p = 0; p < length; ++p) name += parts[random.bounded(parts.size())];
      const int cat = random.bounded(5);
      const bool builtin = random.bounded(2) == 1;
      // Editable is the opposite of built-in, so rows() gives each row exactly one suffix and the
      // expected text can be built from the built-in flag alone.
      model.addModel(name, kCategories[cat], builtin, !builtin);
      auto* item = new QStandardItem(name);
      item->setData(builtin, NodesTreeModel::BuiltinRole);
      // Categories are addressed by index here, which works because the reference was filled in
      // the order of kCategories.
      reference.item(cat)->appendRow(item);
    }
    // The sort descends into the children, so this one call orders the models of all five
    // categories.
    reference.sort(0);
    for (int cat = 0; cat < 5; ++cat) {
      QStandardItem* expected = reference.findItems(kCategories[cat]).first();
      QStringList want;
      for (int row = 0; row < expected->rowCount(); ++row) {
        const QStandardItem* item = expected->child(row);
        want << item->text() + (item->data(NodesTreeModel::BuiltinRole).toBool() ? "+b" : "+e");
      }
      QCOMPARE(rows(model, kCategories[cat]), want);
    }
  }

  // Models added as one batch to a filled palette give the rows, roles and warnings that adding
  // them one by one gives, duplicates and names already listed included; the rows reach a proxy
  // through well-formed insertion signals.
  void batchAsOneByOne() {
    QRandomGenerator random(11);
    const QStringList parts = {"seq", "Seq", "move", "a", "B", "_", "Z", "ü"};
    const auto randomName = [&] {
      QString name;
      // The length is drawn once, in the loop's initialiser, and gives one to three parts.
      for (int p = 1 + random.bounded(3); p > 0; --p) name += parts[random.bounded(parts.size())];
      return name;
    };
    // Both models are first filled by the same single calls, so a later difference can only come
    // from the batch.
    NodesTreeModel single;
    NodesTreeModel batched;
    for (int i = 0; i < 150; ++i) {
      const QString name = randomName();
      const QString& cat = kCategories[random.bounded(5)];
      single.addModel(name, cat, false, true);
      batched.addModel(name, cat, false, true);
    }
    // The proxy and the testers are attached after the filling, so they see the batch as changes
    // to a live model. The testers check the model's indexes and signals and report a violation as
    // a test failure.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&batched);
    QAbstractItemModelTester tester(&batched, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    std::vector<PaletteEntry> entries;
    for (int i = 0; i < 300; ++i) {
      const bool builtin = random.bounded(2) == 1;
      // The condition holds for i = 7, 57, 107, 157, 207 and 257, hence the six warnings expected
      // below. The number in each category name makes the warnings distinct, so their order is
      // compared as well.
      const QString category = i % 50 == 7 ? QString("Nowhere %1").arg(i) : kCategories[random.bounded(5)];
      entries.push_back({randomName(), category, builtin, !builtin});
    }
    // The random entries have exactly one flag set; this one adds the case with neither.
    entries.push_back({"Last", "SubTree", false, false});
    QStringList singleWarnings;
    {
      // Each capture has its own block, which keeps the warnings of the single calls apart from
      // those of the batch.
      kxtest::LogCapture log;
      for (const PaletteEntry& e : entries) single.addModel(e.name, e.category, e.builtin, e.editable);
      singleWarnings = log.texts();
    }
    QStringList batchedWarnings;
    {
      kxtest::LogCapture log;
      batched.addModels(entries);
      batchedWarnings = log.texts();
    }
    QCOMPARE(singleWarnings.size(), 6);
    QCOMPARE(batchedWarnings, singleWarnings);
    QCOMPARE(batched.rowCount(), 5);
    for (int cat = 0; cat < 5; ++cat) {
      QCOMPARE(rows(batched, kCategories[cat]), rows(single, kCategories[cat]));
      const QStandardItem* parent = category(batched, kCategories[cat]);
      // The proxy neither filters nor sorts, so it must show the same number of rows in the same
      // order as the source.
      const QModelIndex proxyParent = proxy.mapFromSource(parent->index());
      QCOMPARE(proxy.rowCount(proxyParent), parent->rowCount());
      for (int row = 0; row < parent->rowCount(); ++row) {
        const QStandardItem* want = category(single, kCategories[cat])->child(row);
        const QStandardItem* got = parent->child(row);
        // These are the properties rows() does not cover. Icons are compared only by whether there
        // is one.
        for (const int role : {int(NodesTreeModel::NameRole), int(Qt::ForegroundRole), int(Qt::FontRole)})
          QCOMPARE(got->data(role), want->data(role));
        QCOMPARE(got->flags(), want->flags());
        QCOMPARE(got->icon().isNull(), want->icon().isNull());
        QCOMPARE(proxy.index(row, 0, proxyParent).data(Qt::DisplayRole).toString(), got->text());
      }
    }
  }

  // The two flags act independently: built-in decides the colour and editable decides the icon, so
  // a row with both is black and has the pencil.
  void rolesOfModelRow_data() {
    QTest::addColumn<bool>("builtin");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("built-in") << true << false << QColor(Qt::black);
    QTest::newRow("editable custom") << false << true << QColor(Qt::blue);
    QTest::newRow("plain custom") << false << false << QColor(Qt::blue);
    QTest::newRow("both flags") << true << true << QColor(Qt::black);
  }
  void rolesOfModelRow() {
    QFETCH(bool, builtin);
    QFETCH(bool, editable);
    QFETCH(QColor, colour);
    NodesTreeModel model;
    model.addModel("Zeta", "Condition", builtin, editable);
    const QStandardItem* item = category(model, "Condition")->child(0);
    QCOMPARE(item->text(), QString("Zeta"));
    // The roles are written as numbers instead of enumerators, so this test fails if a role's
    // value changes.
    QCOMPARE(item->data(Qt::UserRole + 2).toString(), QString("Zeta"));
    QCOMPARE(item->data(Qt::UserRole + 6).toBool(), editable);
    QCOMPARE(item->data(Qt::UserRole + 7).toBool(), builtin);
    QCOMPARE(item->data(Qt::ForegroundRole).value<QColor>(), colour);
    QCOMPARE(item->font().weight(), QFont::Normal);
    QCOMPARE(item->font().pointSize(), 10);
    QCOMPARE(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    const QIcon icon = item->data(Qt::DecorationRole).value<QIcon>();
    if (editable) {
      QVERIFY(!icon.isNull());
      QCOMPARE(iconImage(icon), iconImage(QIcon(":/resources/icons_svg/pencil-1.svg")));
    } else {
      QVERIFY(icon.isNull());
    }
  }

  void unknownCategoryAddsNothingAndWarnsOnce() {
    NodesTreeModel model;
    kxtest::LogCapture log;
    model.addModel("Mystery", "Undefined", false, true);
    // Category names match case-sensitively: "action" is as unknown as "Undefined".
    model.addModel("Lower", "action", false, true);
    for (const QString& name : kCategories) QCOMPARE(category(model, name)->rowCount(), 0);
    QCOMPARE(model.rowCount(), 5);
    const QList<kxtest::LogCapture::Line> lines = log.lines();
    // One warning for each rejected call, naming both the model and the category asked for.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].type, QtWarningMsg);
    QVERIFY(lines[0].text.contains("Mystery") && lines[0].text.contains("Undefined"));
    QVERIFY(lines[1].text.contains("Lower") && lines[1].text.contains("action"));
  }

  void removeModel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("actions");   // Action rows afterwards
    QTest::addColumn<QStringList>("controls");  // Control rows afterwards
    // The rows as they stand if nothing is removed. The test adds Twice, MoveBase, Twice, and
    // sorting puts MoveBase first.
    const QStringList actions = {"MoveBase+e", "Twice+b", "Twice+e"};
    const QStringList controls = {"Sequence+b"};
    QTest::newRow("removed") << "MoveBase"
                             << "Action" << QStringList{"Twice+b", "Twice+e"} << controls;
    QTest::newRow("other category") << "MoveBase"
                                    << "Control" << actions << controls;
    QTest::newRow("unknown category") << "MoveBase"
                                      << "Nowhere" << actions << controls;
    QTest::newRow("other case") << "movebase"
                                << "Action" << actions << controls;
    QTest::newRow("absent") << "Nothing"
                            << "Action" << actions << controls;
    // Of two equal names the upper row goes, the built-in one that was added first.
    QTest::newRow("name twice: first goes") << "Twice"
                                            << "Action" << QStringList{"MoveBase+e", "Twice+e"} << controls;
    // The category row carries this text itself but must not be taken for one of its models.
    QTest::newRow("category name") << "Action"
                                   << "Action" << actions << controls;
  }
  void removeModel() {
    QFETCH(QString, name);
    QFETCH(QString, category);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, controls);
    NodesTreeModel model;
    model.addModel("Twice", "Action", true, false);
    model.addModel("MoveBase", "Action", false, true);
    model.addModel("Twice", "Action", false, true);
    model.addModel("Sequence", "Control", true, false);
    model.removeModel(name, category);
    QCOMPARE(rows(model, "Action"), actions);
    QCOMPARE(rows(model, "Control"), controls);
    QCOMPARE(model.rowCount(), 5);
  }

  // Models removed as one batch leave the rows that removing them one by one leaves: names
  // listed twice, names removed more often than listed, names absent and unknown categories
  // included. The rows go in blocks of adjacent rows, through well-formed removal signals.
  void removeBatchAsOneByOne_data() {
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("listed");   // model rows before the removal
    QTest::addColumn<int>("removed");  // entries of the batch
    // The sizes run from a batch far smaller than the palette to one more than three times as
    // large; with an empty palette no row may be reported as removed.
    QTest::newRow("a few of many") << 3 << 300 << 20;
    QTest::newRow("about as many as listed") << 5 << 200 << 220;
    QTest::newRow("all of them, and more") << 13 << 120 << 400;
    QTest::newRow("empty palette") << 17 << 0 << 30;
  }
  void removeBatchAsOneByOne() {
    QFETCH(int, seed);
    QFETCH(int, listed);
    QFETCH(int, removed);
    QRandomGenerator random{quint32(seed)};
    const QStringList parts = {"seq", "Seq", "move", "a", "B", "_", "Z", "ü"};
    const auto randomName = [&] {
      QString name;
      // One or two of eight parts give at most 72 different names, so a palette of 300 models must
      // contain repeated ones.
      for (int p = 1 + random.bounded(2); p > 0; --p) name += parts[random.bounded(parts.size())];
      return name;
    };
    NodesTreeModel single;
    NodesTreeModel batched;
    QStringList names;
    for (int i = 0; i < listed; ++i) {
      const QString name = randomName();
      const QString& cat = kCategories[random.bounded(5)];
      const bool builtin = random.bounded(2) == 1;
      single.addModel(name, cat, builtin, !builtin);
      batched.addModel(name, cat, builtin, !builtin);
      names << name;
    }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&batched);
    QAbstractItemModelTester tester(&batched, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);

    std::vector<PaletteEntry> entries;
    for (int i = 0; i < removed; ++i) {
      // Kinds 0 to 6 take a name that was listed, 7 and 8 a random name, and 9 a random name in an
      // unknown category. The category is drawn anew, so a listed name is often looked for in the
      // wrong one.
      const int kind = random.bounded(10);
      // The isEmpty() test comes before the draw, so an empty palette does not ask for a random
      // number below 0.
      const QString name = kind < 7 && !names.isEmpty() ? names[random.bounded(names.size())] : randomName();
      const QString category = kind == 9 ? QString("Nowhere") : kCategories[random.bounded(5)];
      // Both flags are false whatever the listed row has. removeModel() takes only name and
      // category, so the batch must ignore the flags to match it.
      entries.push_back({name, category, false, false});
    }
    // Attached just before the batch, so the spies record nothing from the filling.
    QSignalSpy aboutToGo(&batched, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy gone(&batched, &QAbstractItemModel::rowsRemoved);
    for (const PaletteEntry& e : entries) single.removeModel(e.name, e.category);
    batched.removeModels(entries);
    QCOMPARE(batched.rowCount(), 5);
    int left = 0;
    for (int cat = 0; cat < 5; ++cat) {
      QCOMPARE(rows(batched, kCategories[cat]), rows(single, kCategories[cat]));
      const QStandardItem* parent = category(batched, kCategories[cat]);
      QCOMPARE(proxy.rowCount(proxy.mapFromSource(parent->index())), parent->rowCount());
      left += parent->rowCount();
    }
    int rowsGone = 0;
    // Arguments 1 and 2 are the first and last row of a block, both included: rows 3 to 5 count as
    // 5 - 3 + 1 = 3.
    for (const QList<QVariant>& signal : gone) rowsGone += signal[2].toInt() - signal[1].toInt() + 1;
    QCOMPARE(rowsGone, listed - left);
    // Within a category the blocks must also go from the bottom up, which keeps the numbers of the
    // rows above valid. After rows 7 to 9, a block 4 to 5 passes because 5 + 1 < 7; a block 4 to 6
    // fails because 7 < 7 is false, and rows 4 to 9 should have gone as one.
    QCOMPARE(aboutToGo.size(), gone.size());
    // No two signals for adjacent rows: each block goes at once.
    for (int i = 1; i < gone.size(); ++i)
      if (gone[i][0] == gone[i - 1][0]) QVERIFY(gone[i][2].toInt() + 1 < gone[i - 1][1].toInt());
  }

  // The removal finds a model by its name role, not by the text shown.
  void removeModelReadsTheNameRole() {
    NodesTreeModel model;
    model.addModel("MoveBase", "Action", false, true);
    // Only the shown text changes here; the name role keeps "MoveBase". The difference matters for
    // long names, whose shown text is cut and would not match.
    category(model, "Action")->child(0)->setText("Shown otherwise");
    model.removeModel("Shown otherwise", "Action");
    QCOMPARE(category(model, "Action")->rowCount(), 1);
    model.removeModel("MoveBase", "Action");
    QCOMPARE(category(model, "Action")->rowCount(), 0);
  }

  void dragPayload_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << "MoveBase" << QByteArray("MoveBase");
    // The literal is split because a hex escape takes in all hex digits that follow: the "be"
    // after \x9c and the "fe" after \xbc would become part of the number.
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("Überprüfen")
                                        << QByteArray(
                                               "\xc3\x9c"
                                               "berpr\xc3\xbc"
                                               "fen");
  }
  void dragPayload() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    NodesTreeModel model;
    model.addModel(name, "Action", false, true);
    model.addModel("Other", "Action", false, true);
    // "Other" sorts after "MoveBase" but before the name starting with U+00DC, so the row wanted
    // is 0 in one case and 1 in the other.
    const QModelIndex index = category(model, "Action")->child(name == "MoveBase" ? 0 : 1)->index();
    QCOMPARE(index.data(NodesTreeModel::NameRole).toString(), name);
    // The caller owns the object mimeData() returns, so the unique_ptr frees it.
    const std::unique_ptr<QMimeData> data(model.mimeData({index}));
    QCOMPARE(data->formats(), QStringList{"ModelNameID"});
    QCOMPARE(data->data("ModelNameID"), bytes);
  }

  void dragPayloadTakesTheFirstIndexOnly() {
    NodesTreeModel model;
    model.addModel("A", "Action", false, true);
    model.addModel("B", "Control", false, true);
    const QModelIndex a = category(model, "Action")->child(0)->index();
    const QModelIndex b = category(model, "Control")->child(0)->index();
    // The model from the later category is passed first, so the payload must follow the order of
    // the list and not that of the tree.
    const std::unique_ptr<QMimeData> data(model.mimeData({b, a}));
    QCOMPARE(data->data("ModelNameID"), QByteArray("B"));
  }

  void noPayloadWithoutAModelRow_data() {
    QTest::addColumn<bool>("categoryRow");
    QTest::newRow("category row") << true;
    QTest::newRow("empty list") << false;
  }
  void noPayloadWithoutAModelRow() {
    QFETCH(bool, categoryRow);
    NodesTreeModel model;
    model.addModel("MoveBase", "Action", false, true);
    QModelIndexList indexes;
    if (categoryRow) indexes << category(model, "Action")->index();
    const std::unique_ptr<QMimeData> data(model.mimeData(indexes));
    // The result must be an object without formats, not a null pointer.
    QVERIFY(data);
    QCOMPARE(data->formats(), QStringList{});
  }
};

// The panels' rows show names of any length cut to a readable length (a row lays its text out
// whole at every paint); the roles code reads keep them whole.
class PanelRowsLongNameTest : public QObject {
  Q_OBJECT
 private slots:
  void shownCut_data() {
    QTest::addColumn<QString>("panel");
    QTest::newRow("palette: a subtree's model") << "palette";
    QTest::newRow("trees panel: a tree") << "trees";
  }
  void shownCut() {
    QFETCH(QString, panel);
    // 1 << 20 is 1048576 characters.
    const QString name(1 << 20, u'T');
    std::unique_ptr<QStandardItemModel> model;
    QModelIndex row;
    // A plain int, because the two models declare the name role in enums of their own.
    int nameRole = 0;
    if (panel == "palette") {
      auto palette = std::make_unique<NodesTreeModel>();
      palette->addModel(name, "SubTree", false, false);
      row = category(*palette, "SubTree")->child(0)->index();
      nameRole = NodesTreeModel::NameRole;
      // Only ownership moves; the model object stays where it is, so the index taken above remains
      // valid.
      model = std::move(palette);
    } else {
      auto trees = std::make_unique<TreeModel>(true);
      // The file becomes row 0, the short name read at the end of the test.
      trees->addFile("/p/run.btlog");
      row = trees->addTree(nullptr, name, name)->index();
      nameRole = TreeModel::NameRole;
      model = std::move(trees);
    }
    const QString shown = row.data(Qt::DisplayRole).toString();
    // The ellipsis checked next is part of the shown text, so it counts towards the limit.
    QVERIFY2(shown.size() <= kDisplayTextChars, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QCOMPARE(row.data(nameRole).toString(), name);
    // Short names are shown as they are.
    QCOMPARE(model->index(0, 0).data(Qt::DisplayRole).toString(),
             panel == "palette" ? QString("Action") : QString("/p/run.btlog"));
  }
};

KX_TEST(NodesTreeModelTest)
KX_TEST(PanelRowsLongNameTest)
#include "tst_nodes_tree_model.moc"
