/*
 * Sends window, property and value commands to a CommandExecutor as JSON and compares both the
 * JSON answer and the state of real widgets afterwards. The first two classes work on the shared
 * fixture `f` with the executor beside it, while the last builds a window, an executor and one
 * widget for each row. Commands that close something answer first and act in the next pass of the
 * event loop, so those tests look at visibility on both sides of processEvents(). In the
 * table-driven tests, QtTest feeds each row of a `_data` slot to the slot of the same name, and
 * the column names there must match the QFETCH names.
 */
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "executor_test_support.h"
#include "fixture_test.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"

using kxtest::compact;
using kxtest::obj;
using pantomat::CommandExecutor;

namespace {

// A "target" already present in `params` is replaced, because QJsonObject::insert() overwrites an
// existing key.
QJsonObject withTarget(const QByteArray& params, const QString& target) {
  QJsonObject object = obj(params.constData());
  object.insert("target", target);
  return object;
}

// A window whose close handling refuses.
class StubbornWindow : public QWidget {
 protected:
  // QWidget::close() leaves a window shown when its close event is ignored; the default handler
  // would accept the event. closeRefused() depends on this.
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

// accept_dialog, reject_dialog and close_window act on the active window, after they answer.
class WindowCommandsTest : public kxtest::ExecutorFixtureTest {
  Q_OBJECT
 private slots:
  // Both results, 1 for Accepted and 0 for Rejected, differ from the -1 that finishDialog() sets
  // beforehand, so a match proves that the command set the result.
  void finishDialog_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("dialogResult");
    QTest::newRow("accept") << "accept_dialog"
                            << QByteArray(R"({"accepted":true,"dialog_title":"Modal dialog","dialog_class":"QDialog"})")
                            << int(QDialog::Accepted);
    QTest::newRow("reject") << "reject_dialog"
                            << QByteArray(R"({"rejected":true,"dialog_title":"Modal dialog","dialog_class":"QDialog"})")
                            << int(QDialog::Rejected);
  }
  void finishDialog() {
    QFETCH(QString, command);
    QFETCH(QByteArray, expected);
    QFETCH(int, dialogResult);
    f->activate(f->modalDialog);
    // A new QDialog already has result 0, which equals Rejected. Without this -1 the "reject" row
    // would pass its last check even if the result had never been set.
    f->modalDialog->setResult(-1);
    // A target is not read: only the active window counts.
    const QJsonObject out = executor->execute(command, {{"target", "@name:modelessDialog"}});
    // The expected title is that of the modal dialog although the target names the modeless one,
    // which is how an ignored target shows.
    QCOMPARE(compact(out), compact(obj(expected)));
    QVERIFY(f->modalDialog->isVisible());  // answered before the dialog closes
    QCoreApplication::processEvents();
    QVERIFY(!f->modalDialog->isVisible());
    QCOMPARE(f->modalDialog->result(), dialogResult);
  }

  // The answer gives the dialog's real class, QMessageBox, not the QDialog base that the command
  // needs. Rejecting works here although the box offers only Yes and No.
  void messageBoxAnswersWithItsClass() {
    auto* box =
        new QMessageBox(QMessageBox::Question, "Really?", "Go on?", QMessageBox::Yes | QMessageBox::No, f.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose lets Qt delete the box once it closes, so the raw pointer may dangle after
    // the event pass. QPointer turns null in that case.
    const QPointer<QMessageBox> guard(box);
    f->activate(box);
    QCOMPARE(compact(executor->execute("reject_dialog", {})),
             compact(obj(R"({"rejected":true,"dialog_title":"Really?","dialog_class":"QMessageBox"})")));
    QCoreApplication::processEvents();
    // Qt deletes through a deferred event, so after one pass the box may be gone or merely hidden.
    // Either counts as closed.
    QVERIFY(!guard || !guard->isVisible());
  }

  // A dialog that is visible but not active must not be picked, whether another window is active
  // or none is. An empty "active" stands for no active window.
  void noActiveDialog_data() {
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("main window active, modeless dialog behind") << "fixture"
                                                                << "accept_dialog"
                                                                << "No active dialog to accept";
    QTest::newRow("nothing active") << ""
                                    << "reject_dialog"
                                    << "No active dialog to reject";
  }
  void noActiveDialog() {
    QFETCH(QString, active);
    QFETCH(QString, command);
    QFETCH(QString, message);
    // Puts a candidate on screen that a search over all visible dialogs would find. It comes
    // before the choice of active window because showing a window can itself activate it.
    f->modelessDialog->show();
    if (active == "fixture")
      f->activate(f.get());
    else
      QApplication::setActiveWindow(nullptr);
    const QJsonObject out = executor->execute(command, {});
    QCOMPARE(compact(out),
             compact(QJsonObject{{"error", QJsonObject{{"code", "ELEMENT_NOT_FOUND"}, {"message", message}}}}));
    // Gives a close that was wrongly queued the chance to run; without this pass the check below
    // would hold even then.
    QCoreApplication::processEvents();
    QVERIFY(f->modelessDialog->isVisible());
  }

  // A target selects the window that contains it, and only a missing "target" key falls back to
  // the active window. An empty "closed" means that both windows must stay visible.
  void closeWindow_data() {
    QTest::addColumn<QString>("active");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("closed");  // the window hidden after one pass of the event loop
    // The modeless dialog is active here, yet the main window closes, since that is where
    // buttonSubmit sits: a target takes precedence over the active window.
    QTest::newRow("child closes its window")
        << "modeless" << QByteArray(R"({"target":"@name:buttonSubmit"})")
        << QByteArray(R"({"closed":true,"window_title":"Automation fixture","window_class":"QMainWindow"})")
        << "fixture";
    QTest::newRow("without target: the active window")
        << "modeless" << QByteArray("{}")
        << QByteArray(R"({"closed":true,"window_title":"Modeless dialog","window_class":"QDialog"})") << "modeless";
    // A key that is present but empty is an error and does not count as absent, so the active
    // dialog stays open.
    QTest::newRow("empty target")
        << "modeless" << QByteArray(R"({"target":""})")
        << QByteArray(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"Missing 'target' parameter"}})") << "";
    // The number is not turned into the text "5" for a lookup; it gets the same answer as an empty
    // target.
    QTest::newRow("target that is no text")
        << "modeless" << QByteArray(R"({"target":5})")
        << QByteArray(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"Missing 'target' parameter"}})") << "";
    QTest::newRow("target not found")
        << "modeless" << QByteArray(R"({"target":"@name:nothing"})")
        << QByteArray(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"No widget with objectName 'nothing'"}})")
        << "";
    QTest::newRow("no active window") << "" << QByteArray("{}")
                                      << QByteArray(
                                             R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"No window to close"}})")
                                      << "";
  }
  // Only "modeless" activates a window here. Any other value of "active", even "fixture", leaves
  // no window active, unlike in noActiveDialog().
  void closeWindow() {
    QFETCH(QString, active);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QFETCH(QString, closed);
    f->modelessDialog->show();
    if (active == "modeless")
      f->activate(f->modelessDialog);
    else
      QApplication::setActiveWindow(nullptr);
    QCOMPARE(compact(executor->execute("close_window", obj(params))), compact(obj(expected)));
    // Both windows must still be visible at this point, also in the rows where one of them is
    // about to close.
    QVERIFY(f->isVisible());
    QVERIFY(f->modelessDialog->isVisible());
    QCoreApplication::processEvents();
    // With closed = "fixture" the first comparison expects false and the second true, so closing
    // the main window must not take the modeless dialog with it. With "" both expect true.
    QCOMPARE(f->isVisible(), closed != "fixture");
    QCOMPARE(f->modelessDialog->isVisible(), closed != "modeless");
  }

  // The answer says only that the close was asked for.
  void closeRefused() {
    // The class has no Q_OBJECT, so its meta-object is that of QWidget, and that is the
    // window_class expected below.
    StubbornWindow window;
    window.setObjectName("stubborn");
    window.setWindowTitle("Stays");
    window.show();
    QCOMPARE(compact(executor->execute("close_window", {{"target", "@name:stubborn"}})),
             compact(obj(R"({"closed":true,"window_title":"Stays","window_class":"QWidget"})")));
    // The refusal happens in this pass, after "closed":true has been returned, so a caller cannot
    // learn of it from the answer.
    QCoreApplication::processEvents();
    QVERIFY(window.isVisible());
  }
};

// set_property writes by name through the object model.
class SetPropertyTest : public kxtest::ExecutorFixtureTest {
  Q_OBJECT
 private slots:
  // The spin box holds 7 at the start. Rows whose write is refused mostly read "value" back and
  // expect that 7, to show that nothing else was changed.
  void table_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("property");  // read back from the spin box afterwards
    QTest::addColumn<QVariant>("after");
    // table() disables the spin box before each row, so true here is a real change, and it shows
    // that a disabled widget still accepts writes.
    QTest::newRow("enabled on a disabled widget")
        << QByteArray(R"({"target":"@name:spinBox","property":"enabled","value":true})")
        << QByteArray(R"({"property_set":true,"property":"enabled"})") << "enabled" << QVariant(true);
    QTest::newRow("a number into an int property")
        << QByteArray(R"({"target":"@name:spinBox","property":"value","value":12})")
        << QByteArray(R"({"property_set":true,"property":"value"})") << "value" << QVariant(12);
    QTest::newRow("a text into a text property")
        << QByteArray(R"({"target":"@name:spinBox","property":"suffix","value":" mm"})")
        << QByteArray(R"({"property_set":true,"property":"suffix"})") << "suffix" << QVariant(" mm");
    // QObject::setProperty() returns false for a name the class does not declare, yet stores the
    // value as a dynamic property. Hence the error answer together with "bar" on reading back.
    QTest::newRow("undeclared name: failed, left as a dynamic property")
        << QByteArray(R"({"target":"@name:spinBox","property":"foo","value":"bar"})")
        << QByteArray(R"({"error":{"code":"PROPERTY_READ_ONLY","message":"Failed to set property 'foo'"}})") << "foo"
        << QVariant("bar");
    // isActiveWindow is declared without a setter, so setProperty() fails and, unlike for an
    // undeclared name, creates no dynamic property.
    QTest::newRow("read-only property")
        << QByteArray(R"({"target":"@name:spinBox","property":"isActiveWindow","value":true})")
        << QByteArray(R"({"error":{"code":"PROPERTY_READ_ONLY","message":"Failed to set property 'isActiveWindow'"}})")
        << "value" << QVariant(7);
    // A JSON array cannot be converted to int, so the write fails and the old 7 stays. The error
    // code is the same as for a read-only property.
    QTest::newRow("a value of another type")
        << QByteArray(R"({"target":"@name:spinBox","property":"value","value":[1]})")
        << QByteArray(R"({"error":{"code":"PROPERTY_READ_ONLY","message":"Failed to set property 'value'"}})")
        << "value" << QVariant(7);
    QTest::newRow("missing property")
        << QByteArray(R"({"target":"@name:spinBox","value":1})")
        << QByteArray(R"({"error":{"code":"INVALID_PARAMS","message":"Missing 'property' parameter"}})") << "value"
        << QVariant(7);
    // Both parameters are missing and the answer names the target, which fixes the order of the
    // checks.
    QTest::newRow("missing target before missing property")
        << QByteArray("{}")
        << QByteArray(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"Missing 'target' parameter"}})") << "value"
        << QVariant(7);
  }
  void table() {
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QFETCH(QString, property);
    QFETCH(QVariant, after);
    // Done for every row, not just the "enabled" one, so the successful writes of value and suffix
    // are also made on a disabled widget.
    f->spinBox->setEnabled(false);
    QCOMPARE(compact(executor->execute("set_property", obj(params))), compact(obj(expected)));
    QCOMPARE(f->spinBox->property(property.toUtf8()), after);
  }
};

// set_value applies the setter that suits the widget's type.
class SetValueTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> window;
  // Both members are rebuilt for each row. The widget under test needs no member of its own,
  // because make() hands it to `window`, which deletes it.
  std::unique_ptr<CommandExecutor> executor;

  // A fresh widget of the row's kind, named "subject", with a known start state.
  QWidget* make(const QString& kind) {
    QWidget* w = nullptr;
    if (kind == "spin") {
      auto* spin = new QSpinBox;
      // Not 0, so that rows ending in "0" prove that a zero was written and not that the widget
      // was left alone.
      spin->setValue(7);
      w = spin;
    } else if (kind == "doubleSpin") {
      w = new QDoubleSpinBox;
    } else if (kind == "combo" || kind == "comboEditable") {
      auto* combo = new QComboBox;
      // Adding items to an empty combo box selects the first one, so the start state is "0:a".
      combo->addItems({"a", "b", "c", "d"});
      combo->setEditable(kind == "comboEditable");
      w = combo;
    } else if (kind == "tabs") {
      auto* tabs = new QTabWidget;
      // The first page added becomes current, so the start index is 0 and the row that asks for 2
      // sees a change.
      for (const char* name : {"t0", "t1", "t2"}) tabs->addTab(new QWidget, name);
      w = tabs;
    } else if (kind == "stack") {
      auto* stack = new QStackedWidget;
      for (int i = 0; i < 3; ++i) stack->addWidget(new QWidget);
      w = stack;
    } else if (kind == "slider") {
      auto* slider = new QSlider;
      slider->setRange(0, 100);
      w = slider;
    } else if (kind == "progress") {
      w = new QProgressBar;
    } else if (kind == "push" || kind == "toggle") {
      auto* button = new QPushButton("Push");
      // Only a checkable button has a state to set; a plain one is what makes the command answer
      // that the type is unsupported.
      button->setCheckable(kind == "toggle");
      w = button;
    } else if (kind == "check") {
      w = new QCheckBox("Check");
    } else if (kind == "lineEdit") {
      w = new QLineEdit;
    } else if (kind == "textEdit") {
      w = new QTextEdit;
    } else if (kind == "plainTextEdit") {
      w = new QPlainTextEdit;
    } else if (kind == "timeEdit") {
      // QTimeEdit carries a date as well, 2000-01-01 by default, and stateOf() prints it.
      w = new QTimeEdit(QTime(13, 45));
    } else if (kind == "dateEdit") {
      w = new QDateEdit(QDate(2024, 5, 17));
    } else if (kind == "dateTimeEdit") {
      w = new QDateTimeEdit(QDateTime(QDate(2024, 5, 17), QTime(13, 45)));
    } else if (kind == "label") {
      w = new QLabel("start");
    } else if (kind == "group" || kind == "groupCheckable") {
      auto* group = new QGroupBox("Group");
      // Turning this on also checks the box, so writing false is a visible change. Without it
      // isChecked() is false.
      group->setCheckable(kind == "groupCheckable");
      w = group;
    } else if (kind == "calendar") {
      auto* calendar = new QCalendarWidget;
      calendar->setSelectedDate(QDate(2024, 5, 17));
      w = calendar;
    } else if (kind == "list5") {
      auto* list = new QListWidget;
      list->addItems({"r0", "r1", "r2", "r3", "r4"});
      w = list;
    } else if (kind == "tree") {
      auto* tree = new QTreeWidget;
      auto* top = new QTreeWidgetItem(tree, QStringList{"top"});
      // Nested under "top", so that finding it takes a search below the top level.
      new QTreeWidgetItem(top, QStringList{"leaf"});
      new QTreeWidgetItem(tree, QStringList{"other"});
      w = tree;
    } else if (kind == "table3") {
      // Only three of the six cells have an item, and two of those hold "x". This lets rows test
      // an empty cell and the order of the text search.
      auto* table = new QTableWidget(3, 2);
      table->setItem(0, 0, new QTableWidgetItem("a"));
      table->setItem(1, 1, new QTableWidgetItem("x"));
      table->setItem(2, 0, new QTableWidgetItem("x"));
      w = table;
    } else {
      // Any kind not listed above ends up here; the rows use "widget" for it.
      w = new QWidget;
    }
    // The rows address the widget as "@name:subject", so the name has to be set before the command
    // runs.
    w->setObjectName("subject");
    // Passes ownership to `window`. A child added to a window that is already visible stays hidden
    // until it is shown itself, hence the show() that follows.
    w->setParent(window.get());
    w->show();
    return w;
  }

  // What set_value may have changed, as text.
  static QString stateOf(QWidget* w) {
    // None of the classes tested here derives from another one in the chain, so the order of the
    // casts does not matter. Base classes stand in where one accessor serves several kinds:
    // QAbstractButton for push buttons and check boxes, QDateTimeEdit for the date and time edits.
    if (auto* x = qobject_cast<QTabWidget*>(w)) return QString::number(x->currentIndex());
    // Index and text are both needed because they can disagree: an editable box with "zz" typed
    // over its first item gives "0:zz".
    if (auto* x = qobject_cast<QComboBox*>(w)) return QString("%1:%2").arg(x->currentIndex()).arg(x->currentText());
    if (auto* x = qobject_cast<QSpinBox*>(w)) return QString::number(x->value());
    if (auto* x = qobject_cast<QDoubleSpinBox*>(w)) return QString::number(x->value());
    if (auto* x = qobject_cast<QAbstractSlider*>(w)) return QString::number(x->value());
    if (auto* x = qobject_cast<QAbstractButton*>(w)) return x->isChecked() ? "checked" : "unchecked";
    if (auto* x = qobject_cast<QLineEdit*>(w)) return x->text();
    if (auto* x = qobject_cast<QTextEdit*>(w)) return x->toPlainText();
    if (auto* x = qobject_cast<QPlainTextEdit*>(w)) return x->toPlainText();
    // Prints date and time for all three editors, so a change in the part that an editor does not
    // display would show up as well.
    if (auto* x = qobject_cast<QDateTimeEdit*>(w)) return x->dateTime().toString("yyyy-MM-ddTHH:mm:ss");
    if (auto* x = qobject_cast<QProgressBar*>(w)) return QString::number(x->value());
    if (auto* x = qobject_cast<QLabel*>(w)) return x->text();
    if (auto* x = qobject_cast<QGroupBox*>(w)) return x->isChecked() ? "checked" : "unchecked";
    if (auto* x = qobject_cast<QStackedWidget*>(w)) return QString::number(x->currentIndex());
    if (auto* x = qobject_cast<QCalendarWidget*>(w)) return x->selectedDate().toString(Qt::ISODate);
    if (auto* x = qobject_cast<QListWidget*>(w)) return QString::number(x->currentRow());
    if (auto* x = qobject_cast<QTreeWidget*>(w)) return x->currentItem() ? x->currentItem()->text(0) : "none";
    // Without a current cell both numbers are -1, which gives "-1,-1".
    if (auto* x = qobject_cast<QTableWidget*>(w)) return QString("%1,%2").arg(x->currentRow()).arg(x->currentColumn());
    return "-";
  }

 private slots:
  // QtTest calls this before every data row, not once per slot, so no row sees the widget or
  // executor of another.
  void init() {
    window = std::make_unique<QWidget>();
    window->setObjectName("setValueWindow");
    window->show();
    executor = std::make_unique<CommandExecutor>();
  }
  void cleanup() {
    // The executor goes first, while the widgets it worked on still exist; then the window takes
    // the subject with it.
    executor.reset();
    window.reset();
  }

  // "value" holds raw JSON text, so a row also chooses the type: 3 is a number, "3" in quotes a
  // text. For several widgets a value of the wrong type is not an error but reads as zero, false
  // or empty.
  void table_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("value");  // JSON of "value"; empty for none
    QTest::addColumn<QString>("error");     // "CODE: message", empty for {"value_set":true}
    QTest::addColumn<QString>("state");     // stateOf() afterwards
    const QString unsupported = "INVOCATION_FAILED: Widget type does not support set_value";
    const QString badDateTime =
        "INVALID_PARAMS: Invalid date/time format. Use ISO format (YYYY-MM-DD, HH:MM:SS, or YYYY-MM-DDTHH:MM:SS)";
    const QString badTable =
        R"(INVALID_PARAMS: Invalid value for table. Use {"row": n, "column": m} or {"text": "value"})";

    // The text is not parsed: the box goes from 7 to 0 and the command still reports success.
    QTest::newRow("spin box: a text is no number") << "spin" << QByteArray(R"("3")") << ""
                                                   << "0";
    QTest::newRow("spin box: a number") << "spin" << QByteArray("3") << ""
                                        << "3";
    // A missing "value" is treated like one of the wrong type: 0 is written and no error is given.
    QTest::newRow("spin box: no value") << "spin" << QByteArray() << ""
                                        << "0";
    QTest::newRow("double spin box") << "doubleSpin" << QByteArray("1.25") << ""
                                     << "1.25";
    QTest::newRow("combo box: an index") << "combo" << QByteArray("2") << ""
                                         << "2:c";
    QTest::newRow("combo box: a text") << "combo" << QByteArray(R"("d")") << ""
                                       << "3:d";
    // Success is reported although no item matches, so the answer alone does not tell whether the
    // selection moved.
    QTest::newRow("combo box: unmatched text changes nothing") << "combo" << QByteArray(R"("zz")") << ""
                                                               << "0:a";
    // The typed text changes while the index stays at 0, since "zz" is not added as an item.
    QTest::newRow("editable combo box: any text") << "comboEditable" << QByteArray(R"("zz")") << ""
                                                  << "0:zz";
    QTest::newRow("tab widget") << "tabs" << QByteArray("2") << ""
                                << "2";
    QTest::newRow("stacked widget") << "stack" << QByteArray("1") << ""
                                    << "1";
    QTest::newRow("slider") << "slider" << QByteArray("40") << ""
                            << "40";
    QTest::newRow("progress bar") << "progress" << QByteArray("60") << ""
                                  << "60";
    // Setting true on a button that cannot be checked is refused; it does not count as a click.
    QTest::newRow("plain push button") << "push" << QByteArray("true") << unsupported << "unchecked";
    QTest::newRow("checkable push button") << "toggle" << QByteArray("true") << ""
                                           << "checked";
    QTest::newRow("check box: a text reads false") << "check" << QByteArray(R"("true")") << ""
                                                   << "unchecked";
    QTest::newRow("line edit") << "lineEdit" << QByteArray(R"("abc")") << ""
                               << "abc";
    // The number is not formatted as text, in contrast to the label, which turns 2.5 into "2.5".
    QTest::newRow("line edit: a number reads empty") << "lineEdit" << QByteArray("5") << ""
                                                     << "";
    // The tags survive, so the text was set as plain text; read as HTML it would come back as "t".
    QTest::newRow("text edit") << "textEdit" << QByteArray(R"("<b>t</b>")") << ""
                               << "<b>t</b>";
    QTest::newRow("plain text edit") << "plainTextEdit" << QByteArray(R"("p")") << ""
                                     << "p";
    // The ISO text has no date, and the editor's default date stays in place.
    QTest::newRow("time edit: a time") << "timeEdit" << QByteArray(R"("10:30:00")") << ""
                                       << "2000-01-01T10:30:00";
    // The whole value is refused, and the start time 13:45 remains.
    QTest::newRow("time edit: not ISO") << "timeEdit" << QByteArray(R"("31.12.2024")") << badDateTime
                                        << "2000-01-01T13:45:00";
    QTest::newRow("date edit: a date") << "dateEdit" << QByteArray(R"("2024-12-31")") << ""
                                       << "2024-12-31T00:00:00";
    QTest::newRow("date-time edit") << "dateTimeEdit" << QByteArray(R"("2024-12-31T08:15:00")") << ""
                                    << "2024-12-31T08:15:00";
    QTest::newRow("label: a number") << "label" << QByteArray("2.5") << ""
                                     << "2.5";
    QTest::newRow("label: a text") << "label" << QByteArray(R"("hello")") << ""
                                   << "hello";
    QTest::newRow("checkable group box") << "groupCheckable" << QByteArray("false") << ""
                                         << "unchecked";
    QTest::newRow("plain group box") << "group" << QByteArray("true") << unsupported << "unchecked";
    // 2024 is a leap year, so 29 February exists. The next row uses the 30th, which is well formed
    // but no real date, and the selection stays at the start date.
    QTest::newRow("calendar: a date") << "calendar" << QByteArray(R"("2024-02-29")") << ""
                                      << "2024-02-29";
    QTest::newRow("calendar: no such date") << "calendar" << QByteArray(R"("2024-02-30")")
                                            << "INVALID_PARAMS: Invalid date format. Use ISO format (YYYY-MM-DD)"
                                            << "2024-05-17";
    // Five rows are numbered 0 to 4, so this is the last valid one; the next two rows step just
    // outside at 5 and -1.
    QTest::newRow("list: a row") << "list5" << QByteArray("4") << ""
                                 << "4";
    // A refused row leaves the list without a current item, which currentRow() reports as -1.
    QTest::newRow("list: one past the end") << "list5" << QByteArray("5") << "INVALID_PARAMS: Item not found in list"
                                            << "-1";
    QTest::newRow("list: negative row") << "list5" << QByteArray("-1") << "INVALID_PARAMS: Item not found in list"
                                        << "-1";
    QTest::newRow("list: a text") << "list5" << QByteArray(R"("r2")") << ""
                                  << "2";
    QTest::newRow("list: text compared case-sensitively")
        << "list5" << QByteArray(R"("R2")") << "INVALID_PARAMS: Item not found in list"
        << "-1";
    // A tree takes only text. A number is answered as an unsupported widget type, not as a bad
    // parameter.
    QTest::newRow("tree: a number") << "tree" << QByteArray("0") << unsupported << "none";
    QTest::newRow("tree: found by text below the top") << "tree" << QByteArray(R"("leaf")") << ""
                                                       << "leaf";
    QTest::newRow("tree: no such text") << "tree" << QByteArray(R"("absent")")
                                        << "INVALID_PARAMS: Item not found in tree"
                                        << "none";
    // Cell (2, 1) has no item, yet it can become current, because the position alone decides.
    QTest::newRow("table: a cell") << "table3" << QByteArray(R"({"row":2,"column":1})") << ""
                                   << "2,1";
    // The table's own text search runs column by column: "x" at (2, 0) comes before (1, 1).
    QTest::newRow("table: outside falls back to the text")
        << "table3" << QByteArray(R"({"row":9,"column":0,"text":"x"})") << ""
        << "2,0";
    QTest::newRow("table: a text that no item has")
        << "table3" << QByteArray(R"({"text":"zz"})") << badTable << "-1,-1";
    // Without a column the row is not used, and there is no "text" to fall back on.
    QTest::newRow("table: a row alone") << "table3" << QByteArray(R"({"row":1})") << badTable << "-1,-1";
    // The table does contain "x", but a bare text is refused here, although lists and trees accept
    // one. For a table it has to be wrapped as {"text": "x"}.
    QTest::newRow("table: not an object") << "table3" << QByteArray(R"("x")") << badTable << "-1,-1";
    QTest::newRow("plain widget") << "widget" << QByteArray("1") << unsupported << "-";
  }
  void table() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, value);
    QFETCH(QString, error);
    QFETCH(QString, state);
    QWidget* subject = make(kind);
    // Used as it stands by the row without a value, so the command gets no "value" key at all.
    QJsonObject params{{"target", "@name:subject"}};
    // Pastes the raw JSON into an object, so 3 becomes {"value":3} and "3" in quotes stays a
    // string.
    if (!value.isEmpty()) params = withTarget("{\"value\":" + value + "}", "@name:subject");
    const QJsonObject out = executor->execute("set_value", params);
    if (error.isEmpty()) {
      QCOMPARE(compact(out), compact(obj(R"({"value_set":true})")));
    } else {
      const QJsonObject e = out.value("error").toObject();
      // Joins both fields in the form used by the "error" column, such as "INVALID_PARAMS: Item
      // not found in list".
      QCOMPARE(e.value("code").toString() + ": " + e.value("message").toString(), error);
      // The error may hold code and message only; an additional field would go unnoticed in the
      // comparison above.
      QCOMPARE(e.size(), 2);
    }
    // Checked after errors too: a refused value must leave the widget in its start state.
    QCOMPARE(stateOf(subject), state);
  }

  // No subject is created, so the window has nothing by that name. The value itself is valid,
  // which leaves the lookup as the only reason to fail.
  void targetNotFound() {
    const QJsonObject out = executor->execute("set_value", {{"target", "@name:absent"}, {"value", 1}});
    QCOMPARE(compact(out),
             compact(obj(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"No widget with objectName 'absent'"}})")));
  }
};

// Classes with Q_OBJECT defined in a .cpp file need their moc code included in that same file,
// after the definitions. A new test class here needs its own KX_TEST line as well.
KX_TEST(WindowCommandsTest)
KX_TEST(SetPropertyTest)
KX_TEST(SetValueTest)
#include "tst_window_commands.moc"
