/*
 * Checks the answers of the read-only commands: finding and describing widgets, reading
 * properties, trees, windows, dialogs and form fields. Tests send a command through PantomatClient
 * and compare the answer with a literal or with values read from the live widgets. Fixed
 * parameters with fixed answers sit in one table; cases that show, hide or delete widgets, or need
 * a modal loop, have methods of their own. The second class covers get_form_fields, where the
 * order of the answer matters because the checks address fields by index.
 */
#include <QMessageBox>
#include <QPointer>
#include <memory>

#include "executor_test_support.h"
#include "fixture_test.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"

using kxtest::canonical;
using kxtest::compact;
using kxtest::errorJson;
using kxtest::obj;
using kxtest::outcome;
using pantomat::PantomatClient;

namespace {

// Keeps the order of the nodes and turns a missing name into an empty string, so one comparison
// checks names, order and number of nodes.
QStringList namesOf(const QJsonArray& nodes) {
  QStringList names;
  for (const QJsonValue& node : nodes) names << node.toObject().value("objectName").toString();
  return names;
}

}  // namespace

// The commands that look at the interface without changing it, run through the in-process client
// over the shared fixture window.
class InspectionCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  // Declared after the fixture and reset before it in cleanup(), so the client is gone before the
  // widgets are.
  std::unique_ptr<PantomatClient> client;

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->activate(f.get());
    f->spinBox->setProperty("dynamicNote", "set at run time");
    // Too large for 32 bits on purpose: 5,000,000,000 less 4,294,967,296 is 705,032,704, the value
    // that the narrowing row of table_data() expects.
    f->spinBox->setProperty("bigCount", qlonglong(5'000'000'000));
    client = std::make_unique<PantomatClient>();
  }
  void cleanup() {
    client.reset();
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }

  // A row holds a command, its parameters as JSON and the complete expected answer. Success and
  // failure share one column because outcome() turns either into bytes, which table() compares as
  // a whole.
  void table_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray missingTarget = errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter");
    const QByteArray noSuchWidget = errorJson("ELEMENT_NOT_FOUND", "No widget with objectName 'nothing'");

    QTest::newRow("find: no query") << "find" << QByteArray("{}")
                                    << errorJson("INVALID_PARAMS", "Missing 'query' parameter");
    QTest::newRow("find: query that is no text")
        << "find" << canonical(R"({"query":3})") << errorJson("INVALID_PARAMS", "Missing 'query' parameter");
    QTest::newRow("find: nothing matches")
        << "find" << canonical(R"({"query":"@class:QDial"})") << canonical(R"({"matches":[],"count":0})");
    QTest::newRow("find: one match")
        << "find" << canonical(R"({"query":"@class:QSpinBox"})")
        << canonical(
               R"({"matches":[{"path":"fixture/central/spinBox","class":"QSpinBox","objectName":"spinBox"}],"count":1})");
    // The count is that of the list after the limit. A widget without a name appears in the path
    // by class and index, and its objectName is sent empty, not left out.
    QTest::newRow("find: the limit")
        << "find" << canonical(R"({"query":"@text:Two","max_results":1})")
        << canonical(R"({"matches":[{"path":"fixture/central/buttonRow/QPushButton[1]","class":"QPushButton",)"
                     R"("objectName":""}],"count":1})");
    QTest::newRow("find: a name query") << "find" << canonical(R"({"query":"@name:slider"})")
                                        << canonical(R"({"matches":[{"path":"fixture/central/slider",)"
                                                     R"("class":"QSlider","objectName":"slider"}],"count":1})");

    QTest::newRow("describe: no target") << "describe" << QByteArray("{}") << missingTarget;
    QTest::newRow("describe: not found") << "describe" << canonical(R"({"target":"@name:nothing"})") << noSuchWidget;
    QTest::newRow("list_properties: not found")
        << "list_properties" << canonical(R"({"target":"@name:nothing"})") << noSuchWidget;
    // An empty target counts as missing, unlike a selector that finds nothing.
    QTest::newRow("get_actions: no target") << "get_actions" << canonical(R"({"target":""})") << missingTarget;

    // The target is checked before the property name.
    QTest::newRow("get_property: no target, no property") << "get_property" << QByteArray("{}") << missingTarget;
    // Both parameters are at fault here and only the widget is reported, which pins down the order
    // of the checks.
    QTest::newRow("get_property: target not found, no property")
        << "get_property" << canonical(R"({"target":"@name:nothing"})") << noSuchWidget;
    QTest::newRow("get_property: no property") << "get_property" << canonical(R"({"target":"@name:spinBox"})")
                                               << errorJson("INVALID_PARAMS", "Missing 'property' parameter");
    QTest::newRow("get_property: a text")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"objectName"})")
        << canonical(R"({"property":"objectName","value":"spinBox"})");
    QTest::newRow("get_property: a boolean")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"enabled"})")
        << canonical(R"({"property":"enabled","value":true})");
    QTest::newRow("get_property: an integer")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"value"})")
        << canonical(R"({"property":"value","value":7})");
    QTest::newRow("get_property: a dynamic property")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"dynamicNote"})")
        << canonical(R"({"property":"dynamicNote","value":"set at run time"})");
    // Kept as this command has always answered it: the low 32 bits.
    QTest::newRow("get_property: a 64-bit integer, narrowed")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"bigCount"})")
        << canonical(R"({"property":"bigCount","value":705032704})");
    QTest::newRow("get_property: no such property")
        << "get_property" << canonical(R"({"target":"@name:spinBox","property":"nosuch"})")
        << errorJson("PROPERTY_NOT_FOUND", "Property 'nosuch' not found");

    // exists and is_visible never fail.
    QTest::newRow("exists: yes") << "exists" << canonical(R"({"target":"@name:spinBox"})")
                                 << canonical(R"({"exists":true,"target":"@name:spinBox"})");
    QTest::newRow("exists: hidden still exists") << "exists" << canonical(R"({"target":"@name:hiddenChild"})")
                                                 << canonical(R"({"exists":true,"target":"@name:hiddenChild"})");
    QTest::newRow("exists: no") << "exists" << canonical(R"({"target":"@name:nothing"})")
                                << canonical(R"({"exists":false,"target":"@name:nothing"})");
    QTest::newRow("exists: empty target")
        << "exists" << canonical(R"({"target":""})") << canonical(R"({"exists":false,"target":""})");
    QTest::newRow("exists: no target") << "exists" << QByteArray("{}") << canonical(R"({"exists":false,"target":""})");
    QTest::newRow("is_visible: shown") << "is_visible" << canonical(R"({"target":"@name:spinBox"})")
                                       << canonical(R"({"visible":true,"exists":true})");
    // Two flags tell a hidden widget from an absent one: neither is visible, but only the hidden
    // one exists.
    QTest::newRow("is_visible: hidden") << "is_visible" << canonical(R"({"target":"@name:hiddenChild"})")
                                        << canonical(R"({"visible":false,"exists":true})");
    QTest::newRow("is_visible: not found") << "is_visible" << canonical(R"({"target":"@name:nothing"})")
                                           << canonical(R"({"visible":false,"exists":false})");
    QTest::newRow("is_visible: no target")
        << "is_visible" << QByteArray("{}") << canonical(R"({"visible":false,"exists":false})");
    QTest::newRow("is_dialog_open: the main window is active")
        << "is_dialog_open" << QByteArray("{}") << canonical(R"({"is_open":false})");
  }
  void table() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QCOMPARE(outcome(client->executeQuery(command, obj(params))), expected);
  }

  // The commands that answer with the inspector's own descriptions pass them on unchanged.
  void descriptionsAreTheInspectors() {
    // The test's own inspector supplies the expected values, so they need not be spelled out.
    // Descriptions and properties are answered as they are, while actions are wrapped in an object
    // under "actions".
    const pantomat::WidgetInspector inspector;
    QCOMPARE(client->describe("@name:buttonToggle").value(), inspector.describe(f->buttonToggle));
    QCOMPARE(client->listProperties("@name:slider").value(), inspector.properties(f->slider));
    QCOMPARE(client->getActions("@name:slider").value(), QJsonObject({{"actions", inspector.actions(f->slider)}}));
  }

  void treeDepth() {
    // At depth 0 the children key is absent, not an empty array; the same is asked of the children
    // at depth 1.
    const QJsonObject root = client->getTree(0).value();
    QCOMPARE(root.value("objectName").toString(), QString("fixture"));
    QVERIFY(!root.contains("children"));

    // The direct children only, and only the visible ones.
    const QJsonObject one = client->getTree(1).value();
    const QJsonArray children = one.value("children").toArray();
    // The expected names are read from the live window, as a QMainWindow can have children of its
    // own besides the central widget. The check for "central" keeps two empty lists from passing
    // as equal.
    QStringList visibleChildren;
    for (QWidget* child : f->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) visibleChildren << child->objectName();
    QCOMPARE(namesOf(children), visibleChildren);
    QVERIFY(visibleChildren.contains("central"));
    for (const QJsonValue& child : children) QVERIFY(!child.toObject().contains("children"));

    // Below a root, with its own options.
    const QJsonObject row =
        client->executeQuery("get_tree", obj(R"({"root":"@name:buttonRow","depth":1,"include_geometry":false})"))
            .value();
    QCOMPARE(row.value("objectName").toString(), QString("buttonRow"));
    QCOMPARE(namesOf(row.value("children").toArray()), QStringList({"nestedBox", "", "", ""}));
    QVERIFY(!row.contains("geometry"));
  }

  // A root that resolves to nothing is no error: the tree of the first visible window instead.
  void treeRootNotFound() {
    const QByteArray fallback = outcome(client->executeQuery("get_tree", obj(R"({"root":"@name:nothing"})")));
    QCOMPARE(fallback, outcome(client->executeQuery("get_tree", {})));
    // Two identical errors would satisfy the comparison above as well; this makes sure that the
    // fallback is a real tree, the fixture's.
    QCOMPARE(client->executeQuery("get_tree", obj(R"({"root":"@name:nothing"})")).value().value("objectName"),
             QJsonValue("fixture"));
  }

  void treeOfAllWindows() {
    const QJsonObject shown = client->executeQuery("get_tree", obj(R"({"all_windows":true,"depth":0})")).value();
    QCOMPARE(shown.value("count").toInt(), 1);
    QJsonObject window = shown.value("windows").toArray().at(0).toObject();
    // Taking the tree out leaves only the window's own members, which can then be compared as a
    // whole with a literal.
    const QJsonObject tree = window.take("tree").toObject();
    QCOMPARE(window, obj(R"({"objectName":"fixture","windowTitle":"Automation fixture","className":"QMainWindow",)"
                         R"("isModal":false,"isActiveWindow":true})"));
    QCOMPARE(tree.value("objectName").toString(), QString("fixture"));

    // Hidden top-level widgets (the two dialogs) only on request.
    const QJsonObject all =
        client->executeQuery("get_tree", obj(R"({"all_windows":true,"depth":0,"include_invisible":true})")).value();
    QStringList names;
    for (const QJsonValue& entry : all.value("windows").toArray())
      names << entry.toObject().value("objectName").toString();
    // The dialogs are looked for by name, not in an exact list, so other hidden top-level widgets
    // do no harm. On failure the names found are printed.
    QVERIFY2(names.contains("modalDialog") && names.contains("modelessDialog"), qPrintable(names.join(',')));
    QCOMPARE(all.value("count").toInt(), names.size());

    f->hide();
    QCOMPARE(outcome(client->executeQuery("get_tree", obj(R"({"all_windows":true})"))),
             canonical(R"({"windows":[],"count":0})"));
  }

  void listWindows() {
    f->move(30, 40);
    // move() places the window with its frame, geometry() leaves the frame out, and the platform
    // may choose another place. The expected numbers are therefore read back and not written as 30
    // and 40.
    QCOMPARE(
        outcome(client->executeQuery("list_windows")),
        compact(QJsonObject{{"windows", QJsonArray{QJsonObject{{"objectName", "fixture"},
                                                               {"windowTitle", "Automation fixture"},
                                                               {"className", "QMainWindow"},
                                                               {"isModal", false},
                                                               {"isActiveWindow", true},
                                                               {"geometry", QJsonObject{{"x", f->geometry().x()},
                                                                                        {"y", f->geometry().y()},
                                                                                        {"width", f->width()},
                                                                                        {"height", f->height()}}}}}},
                            {"count", 1}}));
    f->modelessDialog->show();
    QCOMPARE(client->executeQuery("list_windows").value().value("count").toInt(), 2);
  }

  // A real modal message box, asked about from inside its own event loop.
  void dialogOpenWhileModal() {
    QMessageBox box(QMessageBox::Question, "Really quit?", "Unsaved changes.", QMessageBox::Yes | QMessageBox::No,
                    f.get());
    QByteArray duringExec;
    // exec() blocks until the box closes, so the question is asked by a timer firing in its loop.
    // The answer is only stored there, because a failed QCOMPARE inside the lambda would return
    // from the lambda alone. reject_dialog then closes the box and lets exec() return. With the
    // box as context, the ten-second timer cannot fire once the box is destroyed.
    QTimer::singleShot(50, &box, [&] {
      QApplication::setActiveWindow(&box);
      duringExec = outcome(client->executeQuery("is_dialog_open"));
      client->executeAction("reject_dialog");
    });
    QTimer::singleShot(10'000, &box, [&] { box.done(-1); });  // never left hanging
    box.exec();
    QCOMPARE(duringExec, canonical(R"({"is_open":true,"window_title":"Really quit?","class_name":"QMessageBox",)"
                                   R"("is_modal":true})"));
  }

  void dialogOpenIsOnlyModal() {
    // Being the active window is not enough for a dialog that is not modal, and having no active
    // window at all gives the same answer, not an error.
    f->activate(f->modelessDialog);
    QCOMPARE(outcome(client->executeQuery("is_dialog_open")), canonical(R"({"is_open":false})"));
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(outcome(client->executeQuery("is_dialog_open")), canonical(R"({"is_open":false})"));
  }

  // The finder's cache drops a widget that is gone and resolves the selector afresh.
  void existsAfterTheWidgetIsDestroyed() {
    auto* doomed = new QLabel("doomed", f->central);
    doomed->setObjectName("doomed");
    // This first lookup matters: it gives the finder the chance to remember the widget, so that
    // the calls after the deletion can meet an outdated entry.
    QCOMPARE(client->exists("@name:doomed").value(), true);
    delete doomed;
    QCOMPARE(client->exists("@name:doomed").value(), false);
    QCOMPARE(client->isVisible("@name:doomed").value(), false);
  }
};

// get_form_fields: which widgets are fields, how each is described and which label it gets.
class FormFieldsTest : public kxtest::ClientFixtureTest {
  Q_OBJECT

  // "selector type" of each field, in answer order.
  static QStringList summary(const QJsonObject& answer) {
    QStringList lines;
    const QJsonArray fields = answer.value("fields").toArray();
    for (const QJsonValue& field : fields) {
      const QJsonObject o = field.toObject();
      lines << o.value("selector").toString() + ' ' + o.value("type").toString("-");
    }
    return lines;
  }

 private slots:
  void fixtureFields() {
    f->comboPlain->hide();
    const QJsonObject answer = client->getFormFields().value();
    QCOMPARE(answer.value("count").toInt(), int(answer.value("fields").toArray().size()));
    // Line edits first, those inside spin boxes, the editable combo box and the date and time
    // edits among them; sliders but no scroll bars; the checkable group box as a check box; the
    // hidden combo box left out.
    QCOMPARE(summary(answer), QStringList({"#lineEditName text", "#qt_spinbox_lineedit text",
                                           "#qt_spinbox_lineedit text", ".QLineEdit text", "#qt_spinbox_lineedit text",
                                           "#qt_spinbox_lineedit text", "#spinBox spinbox", "#doubleSpinBox spinbox",
                                           "#comboEditable combobox", "#checkOption checkbox", "#slider slider",
                                           "#dateEdit date", "#timeEdit time", "#groupBox checkbox"}));
    const QJsonArray fields = answer.value("fields").toArray();
    QCOMPARE(fields.at(0).toObject(),
             obj(R"({"objectName":"lineEditName","class":"QLineEdit","enabled":true,"label":"Name:",)"
                 R"("selector":"#lineEditName","type":"text","value":"","placeholder":"Your name","readOnly":false})"));
    // A field without a label or an accessible name lacks those keys; they are not sent empty.
    QCOMPARE(fields.at(6).toObject(),
             obj(R"({"objectName":"spinBox","class":"QSpinBox","enabled":true,"selector":"#spinBox",)"
                 R"("type":"spinbox","value":7,"minimum":0,"maximum":99})"));
    QCOMPARE(fields.at(7).toObject().value("value"), QJsonValue(2.5));
    QCOMPARE(fields.at(8).toObject().value("items"), QJsonValue(QJsonArray{"alpha", "beta", "gamma"}));
    QCOMPARE(fields.at(10).toObject(),
             obj(R"({"objectName":"slider","class":"QSlider","enabled":true,"accessibleName":"Volume",)"
                 R"("selector":"#slider","type":"slider","value":25,"minimum":0,"maximum":100})"));
    QCOMPARE(fields.at(11).toObject().value("value"), QJsonValue("2024-05-17"));
    QCOMPARE(fields.at(12).toObject().value("value"), QJsonValue("13:45:00"));
    QCOMPARE(fields.at(13).toObject(),
             obj(R"({"objectName":"groupBox","class":"QGroupBox","enabled":true,"selector":"#groupBox",)"
                 R"("type":"checkbox","checked":true,"text":"Options"})"));

    // Hidden fields on request; still never a scroll bar.
    const QJsonObject everything = client->executeQuery("get_form_fields", obj(R"({"visible_only":false})")).value();
    QVERIFY(summary(everything).contains("#comboPlain combobox"));
    // Scroll bars share the base class QAbstractSlider with sliders, so a search by that base
    // would bring them in.
    for (const QJsonValue& field : everything.value("fields").toArray())
      QVERIFY(field.toObject().value("class").toString() != "QScrollBar");
    QCOMPARE(everything.value("count").toInt(), int(everything.value("fields").toArray().size()));
  }

  void rootAndFallback() {
    // Only widgets below the root are reported: the checkable group box is a field in the full
    // list, but not when it is the root itself.
    QCOMPARE(summary(client->getFormFields("@name:groupBox").value()), QStringList({"#checkOption checkbox"}));
    // A root that does not resolve is the first visible window.
    QCOMPARE(client->getFormFields("@name:nothing").value(), client->getFormFields().value());
  }

  // Labels by buddy, else by distance: left of the field on its line, or above it in its column,
  // and only nearer than 100 pixels.
  void labelsAndSelectors() {
    // A window of its own with labels and fields at exact positions. Fields are expected in the
    // order they are created, which gives the indexes 0 to 4 below. Labels and the plain group box
    // take no index.
    QWidget form;
    form.setObjectName("form");
    form.resize(600, 400);
    const auto label = [&](const char* text, QRect geometry) {
      auto* l = new QLabel(text, &form);
      l->setGeometry(geometry);
      return l;
    };
    const auto edit = [&](QRect geometry, const char* name = "") {
      auto* e = new QLineEdit(&form);
      e->setObjectName(name);
      e->setGeometry(geometry);
      return e;
    };
    // Ends 150 pixels left of its field: too far.
    label("Far:", QRect(0, 10, 50, 20));
    edit(QRect(199, 10, 100, 20));
    // Left at 40 against above at 10: the one above.
    label("Left:", QRect(111, 100, 50, 20));
    // The distances follow QRect::right() and bottom(), which are one less than x + width and y +
    // height. "Left:" ends at 111 + 50 - 1 = 160, 40 before 200; "Above:" ends at 71 + 20 - 1 =
    // 90, 10 over 100.
    label("Above:", QRect(200, 71, 100, 20));
    edit(QRect(200, 100, 100, 20));
    // A buddy wins over a nearer label, and its ampersand goes.
    label("Near:", QRect(380, 200, 18, 20));
    // "Near:" ends at 380 + 18 - 1 = 397, three pixels from this field, while the mail label sits
    // on another line far to the left, so only the buddy link can pick it.
    label("&Mail:", QRect(0, 300, 50, 20))->setBuddy(edit(QRect(400, 200, 100, 20), "mail"));
    // No name, no label: the accessible name, else the class.
    edit(QRect(20, 360, 100, 20))->setAccessibleName("Postcode");
    edit(QRect(400, 360, 100, 20));
    // A group box that cannot be checked is no field.
    (new QGroupBox("Plain group", &form))->setGeometry(500, 0, 90, 50);
    // Shown last, so the children become visible along with the form. A child added to a parent
    // already visible stays hidden until it is shown itself, and hidden fields are left out by
    // default.
    form.show();

    const QJsonArray fields = client->getFormFields("@name:form").value().value("fields").toArray();
    QCOMPARE(fields.size(), 5);
    // Starts from the members that the five fields have in common. Object name and selector are
    // always added, even an empty name; label and accessible name only when there is one, as in
    // the answer.
    const auto field = [](const QString& label, const QString& selector, const QString& name = {},
                          const QString& accessibleName = {}) {
      QJsonObject o = obj(R"({"class":"QLineEdit","enabled":true,"type":"text","value":"","placeholder":"",)"
                          R"("readOnly":false})");
      o.insert("objectName", name);
      o.insert("selector", selector);
      if (!label.isEmpty()) o.insert("label", label);
      if (!accessibleName.isEmpty()) o.insert("accessibleName", accessibleName);
      return o;
    };
    // An object name decides the selector even when the field also has a label, as the mail field
    // does. A nameless field goes by its label or accessible name, whichever it has, and by its
    // class when it has neither.
    QCOMPARE(fields.at(0).toObject(), field("", ".QLineEdit"));
    QCOMPARE(fields.at(1).toObject(), field("Above:", "[text=\"Above:\"]"));
    QCOMPARE(fields.at(2).toObject(), field("Mail:", "#mail", "mail"));
    QCOMPARE(fields.at(3).toObject(), field("", "[accessible=\"Postcode\"]", "", "Postcode"));
    QCOMPARE(fields.at(4).toObject(), field("", ".QLineEdit"));
  }

  void noWindowAtAll() {
    // Only the fixture goes and the client stays, so the command finds no window to fall back on.
    // It answers with an empty list, not with an error.
    f.reset();
    QCOMPARE(outcome(client->getFormFields()), canonical(R"({"fields":[],"count":0})"));
  }
};

KX_TEST(InspectionCommandsTest)
KX_TEST(FormFieldsTest)
#include "tst_inspection_commands.moc"
