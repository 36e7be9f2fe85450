/*
 * Tests how WidgetInspector turns live Qt widgets into JSON: roles, state fields, descriptions,
 * actions, properties and widget trees. Two tables pair a function that picks or builds an object
 * with the result expected for it, and the role and state tests walk them by row index. The other
 * tests change fixture widgets directly and compare keys, entries or serialized text. A new
 * fixture is built before each test row and destroyed after it, so changes made in one row do not
 * reach the next, while a single inspector serves the whole run.
 */
#include <QAction>
#include <QCommandLinkButton>
#include <QCursor>
#include <QDial>
#include <QIcon>
#include <QJsonDocument>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/WidgetInspector.h"

using pantomat::TreeOptions;
using pantomat::WidgetInspector;

namespace {

using Fixture = kxtest::AutomationFixture;
using Maker = std::function<QObject*(Fixture&)>;

// Builds a Maker for a widget type the fixture does not supply. The widget is created only when
// the Maker is called, so it belongs to the fixture of the row being run. The optional setup then
// adjusts it before the inspector sees it.
template <typename W>
Maker make(std::function<void(W*)> setup = {}) {
  return [setup](Fixture& f) -> QObject* {
    // The central widget becomes the parent and owns the new widget, so it is deleted with the
    // fixture and no test has to free it.
    auto* widget = new W(f.central);
    // The default argument is an empty function, and calling that would throw
    // std::bad_function_call.
    if (setup) setup(widget);
    return widget;
  };
}

// One row of the role table. It stores a Maker instead of a widget pointer because the table
// outlives every fixture.
struct RoleCase {
  const char* name;
  Maker widget;
  const char* role;
};

// Expected role for each kind of widget. Subclasses take the role of their base, as QTextBrowser
// does with "textarea", but the plain item views do not share the role of the list, tree and table
// widgets. Types without a role of their own end up as "container" when they have child widgets,
// including internal ones such as a viewport, and as "widget" when they have none.
const std::vector<RoleCase>& roleCases() {
  static const std::vector<RoleCase> cases = {
      {"null widget", [](Fixture&) { return nullptr; }, "unknown"},
      {"push button", [](Fixture& f) { return f.buttonSubmit; }, "button"},
      {"command link button is a push button", make<QCommandLinkButton>(), "button"},
      {"radio button", make<QRadioButton>(), "radio"},
      {"check box", [](Fixture& f) { return f.checkOption; }, "checkbox"},
      {"tool button", make<QToolButton>(), "button"},
      {"line edit", [](Fixture& f) { return f.lineEditName; }, "textfield"},
      {"text edit", make<QTextEdit>(), "textarea"},
      {"text browser is a text edit", make<QTextBrowser>(), "textarea"},
      {"plain text edit is no text edit", make<QPlainTextEdit>(), "container"},
      {"editable combo box", [](Fixture& f) { return f.comboEditable; }, "combobox"},
      {"spin box", [](Fixture& f) { return f.spinBox; }, "spinbox"},
      {"double spin box", [](Fixture& f) { return f.doubleSpinBox; }, "spinbox"},
      {"date edit", [](Fixture& f) { return f.dateEdit; }, "spinbox"},
      {"time edit", [](Fixture& f) { return f.timeEdit; }, "spinbox"},
      {"slider", [](Fixture& f) { return f.slider; }, "slider"},
      {"scroll bar", make<QScrollBar>(), "slider"},
      {"dial", make<QDial>(), "slider"},
      {"progress bar", make<QProgressBar>(), "progressbar"},
      {"label", [](Fixture& f) { return f.labelOk; }, "label"},
      {"hidden label", [](Fixture& f) { return f.hiddenChild; }, "label"},
      {"list widget", [](Fixture& f) { return f.listWidget; }, "list"},
      {"plain list view", make<QListView>(), "container"},
      {"tree widget", [](Fixture& f) { return f.treeWidget; }, "tree"},
      {"plain tree view", make<QTreeView>(), "container"},
      {"table widget", [](Fixture& f) { return f.tableWidget; }, "table"},
      {"plain table view", [](Fixture& f) { return f.tableView; }, "container"},
      {"tab widget", make<QTabWidget>(), "tabwidget"},
      {"menu bar", make<QMenuBar>(), "menubar"},
      {"menu, a window of its own", make<QMenu>(), "menu"},
      {"tool bar", make<QToolBar>(), "toolbar"},
      {"status bar", make<QStatusBar>(), "statusbar"},
      {"group box", [](Fixture& f) { return f.groupBox; }, "group"},
      {"dialog", [](Fixture& f) { return f.modalDialog; }, "window"},
      {"main window", [](Fixture& f) { return &f; }, "window"},
      {"widget with children", [](Fixture& f) { return f.central; }, "container"},
      {"scroll area", [](Fixture& f) { return f.scrollArea; }, "container"},
      {"childless widget", make<QWidget>(), "widget"},
      {"childless frame", make<QFrame>(), "widget"},
  };
  return cases;
}

// One row of the state table: an object and the complete set of fields expected for it, so an
// extra field fails the row just as a missing one does.
struct StateCase {
  const char* name;
  Maker object;
  // The order of keys in this text does not matter, because it is parsed into a QJsonObject, which
  // keeps its keys sorted, before it is compared.
  const char* state;  // compact JSON
};

// Expected state fields by type. "checked" appears only together with "checkable", so a plain
// button has just its text. Spin boxes, plain widgets, plain objects and null all give an empty
// object.
const std::vector<StateCase>& stateCases() {
  static const std::vector<StateCase> cases = {
      {"plain push button", [](Fixture& f) { return f.buttonSubmit; }, R"({"text":"Submit"})"},
      {"checkable push button", [](Fixture& f) { return f.buttonToggle; },
       R"({"text":"Toggle","checkable":true,"checked":false})"},
      {"checked push button",
       [](Fixture& f) {
         // This changes only the fixture of the current row; the row before it still sees the
         // button unchecked.
         f.buttonToggle->setChecked(true);
         return f.buttonToggle;
       },
       R"({"text":"Toggle","checkable":true,"checked":true})"},
      {"check box", [](Fixture& f) { return f.checkOption; }, R"({"text":"Verbose","checkable":true,"checked":false})"},
      {"label keeps its mnemonic", [](Fixture& f) { return f.labelOk; }, R"({"text":"&OK"})"},
      {"line edit",
       [](Fixture& f) {
         f.lineEditName->setText("Ada");
         return f.lineEditName;
       },
       R"({"text":"Ada","placeholderText":"Your name","readOnly":false})"},
      {"text edit", make<QTextEdit>([](QTextEdit* e) {
         // The newline here is a real one, while the raw string below holds a backslash and an n,
         // which the JSON parser turns into the same newline.
         e->setPlainText("a\nb");
         e->setReadOnly(true);
       }),
       R"({"plainText":"a\nb","readOnly":true})"},
      {"combo box", [](Fixture& f) { return f.comboPlain; },
       R"({"currentIndex":1,"currentText":"second","count":2,"items":["first","second"]})"},
      {"empty combo box", make<QComboBox>(), R"({"currentIndex":-1,"currentText":"","count":0,"items":[]})"},
      {"slider", [](Fixture& f) { return f.slider; }, R"({"value":25,"minimum":0,"maximum":100})"},
      {"progress bar", make<QProgressBar>([](QProgressBar* p) {
         p->setRange(0, 10);
         p->setValue(3);
       }),
       R"({"value":3,"minimum":0,"maximum":10})"},
      {"checkable group box", [](Fixture& f) { return f.groupBox; },
       R"({"title":"Options","checkable":true,"checked":true})"},
      {"plain group box", make<QGroupBox>([](QGroupBox* g) { g->setTitle("Plain"); }), R"({"title":"Plain"})"},
      {"tab widget", make<QTabWidget>([](QTabWidget* t) {
         // addTab hands the page to the tab widget, so the pages need no parent here.
         t->addTab(new QWidget, "A");
         t->addTab(new QWidget, "B");
         // The pages must exist first, since an index without a page is ignored. Index 1 also
         // differs from the 0 that is current after the first addTab.
         t->setCurrentIndex(1);
       }),
       R"({"currentIndex":1,"count":2,"tabs":["A","B"]})"},
      {"spin box has no fields", [](Fixture& f) { return f.spinBox; }, "{}"},
      {"double spin box has no fields", [](Fixture& f) { return f.doubleSpinBox; }, "{}"},
      {"plain widget", [](Fixture& f) { return f.central; }, "{}"},
      {"plain object", [](Fixture& f) { return new QObject(&f); }, "{}"},
      {"null", [](Fixture&) { return nullptr; }, "{}"},
  };
  return cases;
}

// Turns expected JSON text into an object. Text that does not parse gives an empty object, not an
// error, so a typo in a table row shows up as a comparison against {}.
QJsonObject parse(const char* text) {
  return QJsonDocument::fromJson(text).object();
}

// Gives the keys in the same order as sorted() below, so a test can compare the exact set of
// fields without caring how it lists them.
QStringList keysOf(const QJsonObject& json) {
  QStringList keys = json.keys();
  keys.sort();
  return keys;
}

// Takes the list by value so that it can sort its own copy and accept a braced list directly.
QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// Object names of the direct children only, in tree order. A node without "children" gives an
// empty list, and an unnamed child gives an empty string.
QStringList childNames(const QJsonObject& node) {
  QStringList names;
  for (const QJsonValue& child : node.value("children").toArray())
    names << child.toObject().value("objectName").toString();
  return names;
}

// Finds the first entry whose key holds the given string, copies it into out and returns the
// address of out. Without a match it returns null and leaves out as it was, so a reused entry
// still holds the previous hit; callers check the result before reading it.
const QJsonObject* findEntry(const QJsonArray& list, const QString& key, const QString& value, QJsonObject& out) {
  // The copy into out is needed because toObject() returns a temporary, whose address could not be
  // returned.
  for (const QJsonValue& entry : list)
    if (entry.toObject().value(key).toString() == value) return &(out = entry.toObject());
  return nullptr;
}

}  // namespace

// Each private slot is a test run by Qt Test, except init and cleanup, which surround each row,
// and the _data slots, which supply the rows.
class WidgetInspectorTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Fixture> f;
  // Lives as long as the test object and is not rebuilt between rows, so results must not depend
  // on widgets inspected earlier.
  WidgetInspector inspector;

 private slots:
  void init() { f = std::make_unique<Fixture>(); }
  // Destroying the fixture here also removes its windows from the application, which matters to
  // treeWithoutRoot, where the inspector looks for a window by itself.
  void cleanup() { f.reset(); }

  // Rows carry only an index into roleCases(). Qt Test calls this before init(), when no fixture
  // exists yet, so the Makers cannot run here.
  void role_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(roleCases().size()); ++i) QTest::newRow(roleCases()[i].name) << i;
  }
  void role() {
    QFETCH(int, row);
    // The cast passes null through, which is how the "null widget" row reaches the inspector. A
    // Maker returning an object that is no widget would also arrive as null.
    auto* widget = qobject_cast<QWidget*>(roleCases()[row].widget(*f));
    QCOMPARE(inspector.role(widget), QString(roleCases()[row].role));
  }

  void state_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(stateCases().size()); ++i) QTest::newRow(stateCases()[i].name) << i;
  }
  // Passes the object on without a cast to QWidget, because state() also accepts plain objects,
  // which have a row in the table.
  void state() {
    QFETCH(int, row);
    QObject* object = stateCases()[row].object(*f);
    const QJsonObject expected = parse(stateCases()[row].state);
    const QJsonObject actual = inspector.state(object);
    // Comparing the compact text makes a failure print both JSON strings.
    QCOMPARE(QJsonDocument(actual).toJson(QJsonDocument::Compact),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));
  }

  // Pins the full key set of a description. The state fields "text", "checkable" and "checked" sit
  // at the top level beside the common ones, not in an object of their own.
  void describeWidget() {
    const QJsonObject json = inspector.describe(f->buttonToggle);
    QCOMPARE(keysOf(json), sorted({"objectName", "class", "role", "visible", "enabled", "focused", "geometry",
                                   "globalPosition", "text", "checkable", "checked"}));
    QCOMPARE(json.value("objectName").toString(), QString("buttonToggle"));
    QCOMPARE(json.value("class").toString(), QString("QPushButton"));
    QCOMPARE(json.value("role").toString(), QString("button"));
    QCOMPARE(json.value("visible").toBool(), true);
    QCOMPARE(json.value("enabled").toBool(), true);
    const QRect geometry = f->buttonToggle->geometry();
    // The extra parentheses around the braced object keep the preprocessor from splitting it into
    // several macro arguments at its commas.
    QCOMPARE(
        json.value("geometry").toObject(),
        (QJsonObject{
            {"x", geometry.x()}, {"y", geometry.y()}, {"width", geometry.width()}, {"height", geometry.height()}}));
    const QPoint global = f->buttonToggle->mapToGlobal(QPoint(0, 0));
    QCOMPARE(json.value("globalPosition").toObject(), (QJsonObject{{"x", global.x()}, {"y", global.y()}}));
    // Makes sure the two positions differ in this layout; otherwise a description that reported
    // the parent-relative position as the global one would pass unnoticed.
    QVERIFY(global != geometry.topLeft());  // the button sits inside the central widget
  }

  // Help and accessibility texts are optional fields: an unset one has no key at all, not an empty
  // string.
  void describeHelpTextsOnlyWhenSet() {
    QVERIFY(!inspector.describe(f->buttonToggle).contains("toolTip"));
    QCOMPARE(inspector.describe(f->buttonSubmit).value("toolTip").toString(), QString("Send the form"));
    f->spinBox->setStatusTip("status");
    f->spinBox->setWhatsThis("what");
    f->spinBox->setAccessibleName("Count");
    f->spinBox->setAccessibleDescription("How many");
    const QJsonObject json = inspector.describe(f->spinBox);
    QCOMPARE(json.value("statusTip").toString(), QString("status"));
    QCOMPARE(json.value("whatsThis").toString(), QString("what"));
    QCOMPARE(json.value("accessibleName").toString(), QString("Count"));
    QCOMPARE(json.value("accessibleDescription").toString(), QString("How many"));
    QVERIFY(!json.contains("toolTip"));
    QVERIFY(!json.contains("value"));  // spin boxes show their value through properties only
  }

  void windowTitleOnlyOnWindows() {
    QCOMPARE(inspector.describe(f->modalDialog).value("windowTitle").toString(), QString("Modal dialog"));
    QCOMPARE(inspector.describe(f.get()).value("windowTitle").toString(), QString("Automation fixture"));
    // The button lies inside a titled dialog but is not a window itself, so the dialog's title
    // must not show up on it.
    QVERIFY(!inspector.describe(f->modalButtons->button(QDialogButtonBox::Ok)).contains("windowTitle"));
    QVERIFY(!inspector.describe(f->central).contains("windowTitle"));
  }

  // Null gives an empty object or array of the method's usual return type.
  void nullWidget() {
    QCOMPARE(inspector.describe(nullptr), QJsonObject());
    QCOMPARE(inspector.actions(nullptr), QJsonArray());
    QCOMPARE(inspector.properties(nullptr), QJsonArray());
    // Unlike getTree(), which looks for a window when it gets no root, widgetTree() returns an
    // empty object for null.
    QCOMPARE(inspector.widgetTree(nullptr, 0, {}), QJsonObject());
  }

  void actionsListPublicSignalsAndSlots() {
    const QJsonArray list = inspector.actions(f->buttonSubmit);
    // Inherited methods come first, in meta-object order.
    QCOMPARE(list.first().toObject().value("signature").toString(), QString("destroyed(QObject*)"));
    QJsonObject entry;
    QVERIFY(findEntry(list, "signature", "clicked(bool)", entry));
    // The raw strings need the j delimiter because the text contains a closing parenthesis
    // followed by a quote, after "clicked(bool)", which would end a plain raw string early.
    QCOMPARE(entry, parse(R"j({"name":"clicked","type":"signal","signature":"clicked(bool)",)j"
                          R"j("parameters":[{"name":"checked","type":"bool"}]})j"));
    QVERIFY(findEntry(list, "signature", "click()", entry));
    QCOMPARE(entry.value("type").toString(), QString("slot"));
    QCOMPARE(entry.value("parameters").toArray(), QJsonArray());
    // deleteLater() comes from QObject and setFocus() from QWidget, so slots are listed from the
    // whole inheritance chain.
    QVERIFY(findEntry(list, "signature", "deleteLater()", entry));
    QVERIFY(findEntry(list, "signature", "setFocus()", entry));
    // Protected slots and plain invokable methods are left out.
    QVERIFY(!findEntry(list, "name", "updateMicroFocus", entry));
    // Searching by name instead of signature rules the method out whatever its parameters are.
    QVERIFY(!findEntry(list, "name", "grab", entry));
    // No QAction has been added to this button, so "qaction" entries must not occur here either.
    for (const QJsonValue& value : list) {
      const QString type = value.toObject().value("type").toString();
      QVERIFY2(type == "signal" || type == "slot", qPrintable(type));
    }
  }

  void actionsListQActionsLast() {
    // The button owns the action as its parent, but that alone does not put it in the widget's
    // action list; addActions() below does, without taking ownership.
    auto* named = new QAction("Save all", f->buttonSubmit);
    named->setObjectName("actionSaveAll");
    named->setCheckable(true);
    named->setChecked(true);
    auto* unnamedAction = new QAction("Reload", f->buttonSubmit);
    unnamedAction->setEnabled(false);
    f->buttonSubmit->addActions({named, unnamedAction});
    const QJsonArray list = inspector.actions(f->buttonSubmit);
    // The last two entries are the actions in the order they were added. The first is named by its
    // object name; the second has none and falls back to its text, "Reload". That one is not
    // checkable, so it has no "checked" key.
    QCOMPARE(list[list.size() - 2].toObject(), parse(R"({"name":"actionSaveAll","type":"qaction","text":"Save all",)"
                                                     R"("enabled":true,"checkable":true,"checked":true})"));
    QCOMPARE(list[list.size() - 1].toObject(),
             parse(R"({"name":"Reload","type":"qaction","text":"Reload","enabled":false,"checkable":false})"));
  }

  void propertiesOfAWidget() {
    const QJsonArray list = inspector.properties(f->buttonSubmit);
    // propertyCount() includes inherited properties, so the list has one entry for each property
    // of the button and its base classes, starting with QObject's objectName.
    QCOMPARE(list.size(), f->buttonSubmit->metaObject()->propertyCount());
    QCOMPARE(list.first().toObject(),
             parse(R"({"name":"objectName","type":"QString","readable":true,"writable":true,"value":"buttonSubmit"})"));
    QJsonObject entry;
    QVERIFY(findEntry(list, "name", "text", entry));
    QCOMPARE(entry.value("value").toString(), QString("Submit"));
    QVERIFY(findEntry(list, "name", "palette", entry));
    // A property whose value has no JSON form stays in the list with an explicit null. The key is
    // checked separately from its value to tell that from a missing one.
    QVERIFY(entry.contains("value"));
    QVERIFY(entry.value("value").isNull());
    QVERIFY(findEntry(list, "name", "font", entry));
    QCOMPARE(entry.value("value").toString(), f->buttonSubmit->font().toString());
    QVERIFY(findEntry(list, "name", "size", entry));
    QCOMPARE(entry.value("value").toObject().value("width").toInt(), f->buttonSubmit->width());
    QVERIFY(findEntry(list, "name", "focusPolicy", entry));
    // An enum property is written as the name of its value, not as a number.
    QCOMPARE(entry.value("value").toString(), QString("StrongFocus"));
  }

  // Pairs variants with their JSON form: numbers, strings, lists and integer geometry map
  // directly, some other types go through their text form, and the rest become null.
  void variantToJson_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QJsonValue>("json");
    QTest::newRow("bool") << QVariant(true) << QJsonValue(true);
    QTest::newRow("int") << QVariant(-3) << QJsonValue(-3);
    // 4000000000 is above the int maximum of 2147483647, so narrowing it to int would give a
    // different number.
    QTest::newRow("uint above int") << QVariant(4000000000u) << QJsonValue(qint64(4000000000));
    QTest::newRow("qlonglong") << QVariant(qlonglong(5000000000)) << QJsonValue(qint64(5000000000));
    // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold; passing
    // through one would turn it into 9007199254740992.
    QTest::newRow("qlonglong beyond double")
        << QVariant(qlonglong(9007199254740993)) << QJsonValue(qint64(9007199254740993));
    QTest::newRow("qulonglong") << QVariant(qulonglong(7)) << QJsonValue(7);
    QTest::newRow("double") << QVariant(2.5) << QJsonValue(2.5);
    QTest::newRow("float") << QVariant(1.5f) << QJsonValue(1.5);
    QTest::newRow("string") << QVariant(QString("x")) << QJsonValue("x");
    QTest::newRow("string list") << QVariant(QStringList{"a", "b"}) << QJsonValue(QJsonArray{"a", "b"});
    QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4))
                          << QJsonValue(QJsonObject{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}});
    QTest::newRow("size") << QVariant(QSize(5, 6)) << QJsonValue(QJsonObject{{"width", 5}, {"height", 6}});
    QTest::newRow("point") << QVariant(QPoint(7, 8)) << QJsonValue(QJsonObject{{"x", 7}, {"y", 8}});
    // A short does not count as a number here: 5 comes out as the string "5".
    QTest::newRow("short as text") << QVariant::fromValue(short(5)) << QJsonValue("5");
    QTest::newRow("font as text") << QVariant(QFont("Sans", 11)) << QJsonValue(QFont("Sans", 11).toString());
    QTest::newRow("colour as text") << QVariant(QColor(Qt::red)) << QJsonValue("#ff0000");
    QTest::newRow("key sequence as text") << QVariant(QKeySequence("Ctrl+S")) << QJsonValue("Ctrl+S");
    QTest::newRow("palette") << QVariant(QPalette()) << QJsonValue(QJsonValue::Null);
    QTest::newRow("icon") << QVariant(QIcon()) << QJsonValue(QJsonValue::Null);
    QTest::newRow("cursor") << QVariant(QCursor()) << QJsonValue(QJsonValue::Null);
    // Only the integer QPoint becomes an object; its floating-point counterpart gives null.
    QTest::newRow("point with decimals") << QVariant(QPointF(1.5, 2)) << QJsonValue(QJsonValue::Null);
    QTest::newRow("invalid") << QVariant() << QJsonValue(QJsonValue::Null);
  }
  void variantToJson() {
    QFETCH(QVariant, value);
    QFETCH(QJsonValue, json);
    const QJsonValue actual = inspector.variantToJson(value);
    QCOMPARE(actual, json);
    // type() reports integers and doubles alike as Double, so this tells a number from a string or
    // null but not how the number is stored. The next test checks that through the written text.
    QCOMPARE(actual.type(), json.type());
  }

  // 64-bit integers reach the client exactly, not rounded through a double.
  void bigIntegerIsWrittenExactly() {
    const QJsonValue value = inspector.variantToJson(QVariant(qlonglong(5000000000)));
    QCOMPARE(value.toInteger(), qint64(5000000000));
    // A QJsonDocument holds only an array or an object at its top level, so the number is wrapped
    // in an array to be serialized.
    QCOMPARE(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact), QByteArray("[5000000000]"));
    const QJsonValue odd = inspector.variantToJson(QVariant(qlonglong(9007199254740993)));
    QCOMPARE(QJsonDocument(QJsonArray{odd}).toJson(QJsonDocument::Compact), QByteArray("[9007199254740993]"));
  }

  void treeDepth() {
    TreeOptions options;
    // Depth 0 gives the root alone, without a "children" key although it has children. Tree nodes
    // also leave out "focused", "globalPosition" and "windowTitle", which describe() can report.
    options.maxDepth = 0;
    const QJsonObject root = inspector.getTree(f.get(), options);
    QCOMPARE(keysOf(root), sorted({"objectName", "class", "role", "visible", "enabled", "geometry"}));
    QCOMPARE(root.value("objectName").toString(), QString("fixture"));

    options.maxDepth = 1;
    const QJsonObject one = inspector.getTree(f.get(), options);
    QCOMPARE(childNames(one), QStringList{"central"});  // the dialogs are hidden
    // At the depth limit the key is absent, not an empty array, even though central has children
    // of its own.
    QVERIFY(!one.value("children").toArray().first().toObject().contains("children"));

    // A negative depth lifts the limit: buttonRow is two levels below the root, beyond what depth
    // 1 reached.
    options.maxDepth = -1;
    const QJsonObject all = inspector.getTree(f.get(), options);
    const QJsonObject central = all.value("children").toArray().first().toObject();
    QVERIFY(childNames(central).contains("buttonRow"));
  }

  // By default hidden widgets are missing from the tree, and includeInvisible brings them back,
  // including the hidden dialogs under the main window.
  void treeLeavesOutHiddenWidgets() {
    TreeOptions options;
    const QJsonObject central = inspector.getTree(f->central, options);
    QVERIFY(childNames(central).contains("labelOk"));
    QVERIFY(!childNames(central).contains("hiddenChild"));
    options.includeInvisible = true;
    const QJsonObject withHidden = inspector.getTree(f->central, options);
    QVERIFY(childNames(withHidden).contains("hiddenChild"));
    QCOMPARE(childNames(inspector.getTree(f.get(), options)),
             (QStringList{"central", "modalDialog", "modelessDialog"}));
    // A hidden widget's subtree goes with it.
    f->buttonRow->hide();
    options.includeInvisible = false;
    // Searching the serialized tree finds the name at any level, where childNames() would see only
    // one.
    QVERIFY(!QJsonDocument(inspector.getTree(f.get(), options)).toJson().contains("buttonNested"));
  }

  // Geometry and properties depend on the options, while state fields and help texts appear either
  // way.
  void treeNodeFields() {
    TreeOptions options;
    options.includeGeometry = false;
    options.includeProperties = true;
    options.maxDepth = 0;
    const QJsonObject node = inspector.getTree(f->buttonSubmit, options);
    QCOMPARE(keysOf(node),
             sorted({"objectName", "class", "role", "visible", "enabled", "text", "toolTip", "properties"}));
    QCOMPARE(node.value("properties").toArray(), inspector.properties(f->buttonSubmit));
    // A tool tip set to an empty string counts as unset, so its key is missing from the list
    // below.
    f->slider->setToolTip("");
    const QJsonObject slider = inspector.getTree(f->slider, {0, false, false, false});
    QCOMPARE(keysOf(slider), sorted({"objectName", "class", "role", "visible", "enabled", "value", "minimum", "maximum",
                                     "accessibleName"}));
  }

  // With no root the tree starts at the first visible window.
  void treeWithoutRoot() {
    QCOMPARE(inspector.getTree(nullptr, {}).value("objectName").toString(), QString("fixture"));
    // The dialogs are hidden already, so this leaves no visible window to start from.
    f->hide();
    QCOMPARE(inspector.getTree(nullptr, {}), QJsonObject());  // every window hidden
    TreeOptions options;
    options.includeInvisible = true;
    options.maxDepth = 0;
    // Any hidden window may serve as the root now, so only the presence of a node is checked, not
    // its name.
    QVERIFY(!inspector.getTree(nullptr, options).isEmpty());
    // Destroys the fixture before the test ends; the later reset() in cleanup() then finds an
    // empty pointer and does nothing.
    f.reset();
    QCOMPARE(inspector.getTree(nullptr, options), QJsonObject());  // no window at all
  }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output must be included in this same
// file, after the class definition, for its meta-object code to be compiled.
KX_TEST(WidgetInspectorTest)
#include "tst_widget_inspector.moc"
