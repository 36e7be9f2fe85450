/*
 * Tests NodeWidget, which shows and edits one NodeInstance, through its child widgets, its signals
 * and its JSON. A typical test builds an instance with makeNode, wraps it with makeWidget, lets a
 * change come from the user, the instance or the settings, and compares rows, stored values and
 * the entries of a SignalLog. After writing to the instance or to QSettings a test calls
 * onInstanceUpdated or onStyleUpdated, which make the widget take the change up. Settings, press
 * clock and style sheets are shared by the process, so they are reset between tests. The largest
 * nodes are painted in child processes, where a crash fails one row.
 */
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyleHints>
#include <memory>

#include "editor/blackboard_keys.h"
#include "graph/NodeStyle.h"
#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/validators.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "program_runs.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/display_text.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"
#include "views/press_clock.h"

using BtGraphics::ClickedArea;
using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::PortModel;

namespace {

using kxtest::makeModel;

// Gives the port a description made from its name, such as "p of the node", which directionLabels
// looks for in the tool tip.
PortModel port(const std::string& name, PortDirection direction, const std::string& type = {},
               const std::string& defaultValue = {}) {
  return kxtest::makePort(name, direction, type, defaultValue, name + " of the node");
}

NodeInstance::Ptr makeNode(const NodeModel::Ptr& model, std::vector<std::string> values = {},
                           std::map<SpecialAttribute, std::string> attributes = {}) {
  auto node = std::make_shared<NodeInstance>(model);
  // With no values given, the instance keeps those its constructor set. An empty list cannot be
  // told from a missing one here, so tests that want too few or too many values assign portValues
  // themselves.
  if (!values.empty()) node->portValues = std::move(values);
  node->specialAttributes = std::move(attributes);
  return node;
}

void clearSettings() {
  QSettings settings;
  settings.clear();
  settings.sync();
}

void setSetting(const char* key, const QVariant& value) {
  QSettings settings;
  settings.setValue(key, value);
  // Writes the value out now and not from the event loop. The QSettings object ends with the call;
  // one made later for the same store finds the value.
  settings.sync();
}

// Runs the zero-delay work a new widget leaves behind (the first fitting of its editors).
void settle() {
  QCoreApplication::processEvents();
  // processEvents() called outside a running event loop does not deliver deferred deletes. Without
  // this line, objects handed to deleteLater() would still turn up in findChildren().
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Nothing inside a widget that is not shown counts as visible, so tests of isVisible() pass true
// for show. Signals sent while the widget is made and settled come before a log made afterwards,
// which therefore starts empty.
std::unique_ptr<NodeWidget> makeWidget(const NodeInstance::Ptr& node, bool show = false) {
  auto widget = std::make_unique<NodeWidget>(node);
  if (show) {
    widget->show();
    // Only warns: the widget is returned all the same, and what depends on an exposed window has
    // to be checked by the test itself.
    if (!QTest::qWaitForWindowExposed(widget.get())) qWarning("node widget not exposed");
  }
  settle();
  return widget;
}

// The names of the widget's signals in the order they came, with their arguments.
struct SignalLog {
  QStringList entries;
  // The connections last as long as the widget and hold the log's address. A log must therefore
  // stay where it was made, and the widget may send nothing once the log is gone.
  explicit SignalLog(NodeWidget* w) {
    QObject::connect(w, &NodeWidget::changed, w, [this] { entries << "changed"; });
    QObject::connect(w, &NodeWidget::sizeChanged, w, [this] { entries << "sizeChanged"; });
    QObject::connect(w, &NodeWidget::undoableChange, w, [this] { entries << "undoableChange"; });
    QObject::connect(w, &NodeWidget::expandRequested, w,
                     [this](bool expand) { entries << QString("expandRequested(%1)").arg(expand); });
    QObject::connect(w, &NodeWidget::configRequested, w, [this](ClickedArea area, int index) {
      // The area is logged by its number. A double press on a type label reads
      // configRequested(4,-1) and one on a port's name configRequested(2,-1); -1 means that no
      // condition row was meant.
      entries << QString("configRequested(%1,%2)").arg(int(area)).arg(index);
    });
    QObject::connect(w, &NodeWidget::openCorrespondingSubtree, w, [this] { entries << "openCorrespondingSubtree"; });
  }
};

// A clock the tests move by hand.
struct ManualClock {
  // Counted in milliseconds, as the difference of two presses is set against the double-click
  // interval.
  qint64 now = 1'000'000;
  // The installed function reads now through this object at each press, so a test moves time by
  // adding to now, and the clock must not be copied or moved.
  ManualClock() {
    setPressClock([this] { return now; });
  }
  // Takes the function away again, since it would otherwise be called with a clock that no longer
  // exists.
  ~ManualClock() { setPressClock({}); }
};

// The press tests send their events to the node widget itself, so a child's centre has to be given
// in the coordinates of that widget.
QPoint centerIn(QWidget* child, QWidget* top) {
  return child->mapTo(top, child->rect().center());
}

// Goes straight to the node widget and not to the child under pos, so the widget has to work out
// the area from the position. Two calls make a double press if the clock says so.
void leftPress(NodeWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::mousePress(widget, Qt::LeftButton, modifiers, pos);
  QTest::mouseRelease(widget, Qt::LeftButton, modifiers, pos);
}

// Row and column of a widget in a grid.
QPair<int, int> cellOf(QGridLayout* grid, QWidget* widget) {
  // A widget that is not in the grid leaves row and column at -1, as getItemPosition() writes
  // nothing for an index out of range. A comparison with a real cell then fails.
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
  return {row, column};
}

// Tests address these ports by position: 0 has a default, 1 takes an int and 2 is an output. Tests
// that are not about errors give port 2 a reference such as {r}, because a plain text is invalid
// there.
NodeModel::Ptr actionModel() {
  return makeModel("MoveBase", BT::NodeType::Action,
                   {port("goal", PortDirection::Input, "std::string", "{goal}"),
                    port("speed", PortDirection::Input, "int"), port("result", PortDirection::Output)});
}

}  // namespace

// What stands around the ports: type and name, lock, comment button, decoration and icon. Children
// are found by object name where they have one, so those names are part of what is tested.
class NodeWidgetHeaderTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  // Style sheets can select by object name. Control and decorator types have names of their own,
  // and the remaining types, undefined included, share one.
  void typeLabelNames_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("objectName");
    QTest::newRow("action") << int(BT::NodeType::Action) << "embeddedType";
    QTest::newRow("condition") << int(BT::NodeType::Condition) << "embeddedType";
    QTest::newRow("control") << int(BT::NodeType::Control) << "embeddedTypeControl";
    QTest::newRow("decorator") << int(BT::NodeType::Decorator) << "embeddedTypeDecorator";
    QTest::newRow("subtree") << int(BT::NodeType::SubTree) << "embeddedType";
    QTest::newRow("undefined") << int(BT::NodeType::Undefined) << "embeddedType";
  }
  void typeLabelNames() {
    QFETCH(int, type);
    QFETCH(QString, objectName);
    auto node = makeNode(makeModel("Some", static_cast<BT::NodeType>(type)));
    auto widget = makeWidget(node);
    auto* label = widget->findChild<QLabel*>(objectName);
    QVERIFY(label);
    QCOMPARE(label->text(), QString("Some"));
    QVERIFY(label->font().bold());
  }

  void nameLabelHiddenWhenEqualToModel() {
    auto node = makeNode(makeModel("Sequence", BT::NodeType::Control));
    auto widget = makeWidget(node);
    auto* name = widget->findChild<QLabel*>("embeddedNameLabel");
    // isHidden() and not isVisible(), since this widget is never shown and no child of it could
    // count as visible.
    QVERIFY(name->isHidden());
    node->name = "<b>main</b> loop";
    widget->onInstanceUpdated();
    QVERIFY(!name->isHidden());
    // The tags in the name would vanish if the label took it for rich text. As plain text they
    // stay on the screen as typed.
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(name->text(), QString("<b>main</b> loop"));
  }

  void rootStaysLocked() {
    auto node = makeNode(makeModel("Root", BT::NodeType::Decorator, {port("x", PortDirection::Input)}));
    auto widget = makeWidget(node);
    QCOMPARE(widget->property("locked"), QVariant(true));
    // Asking to unlock a node with the ID Root has no effect: the property, the editors and the
    // comment button all stay as they were.
    widget->setLocked(false);
    QCOMPARE(widget->property("locked"), QVariant(true));
    QVERIFY(widget->portRowAt(0).editor->isReadOnly());
    QVERIFY(!widget->findChild<QPushButton*>("embeddedCommentButton")->isEnabled());
  }

  void lockReachesEditorsAndControls() {
    auto node = makeNode(makeModel("Sub", BT::NodeType::SubTree, {port("a", PortDirection::Remapping)}));
    auto widget = makeWidget(node);
    QCOMPARE(widget->property("locked"), QVariant(false));
    widget->setLocked(true);
    QVERIFY(widget->portRowAt(0).editor->isReadOnly());
    QVERIFY(!widget->findChild<QCheckBox*>("embeddedAutoremapCheckbox")->isEnabled());
    QVERIFY(!widget->findChild<QPushButton*>("embeddedCommentButton")->isEnabled());
    // The expand button is the exception: it works under the lock, while the editors, the check
    // box and the comment button do not.
    QVERIFY(widget->findChild<QPushButton*>("embeddedExpandButton")->isEnabled());
    widget->setLocked(false);
    QVERIFY(!widget->portRowAt(0).editor->isReadOnly());
    QVERIFY(widget->findChild<QCheckBox*>("embeddedAutoremapCheckbox")->isEnabled());
  }

  // An empty description still shows the comment icon; its button asks for the description.
  void commentButton() {
    auto node = makeNode(makeModel("Wait", BT::NodeType::Action), {}, {{SpecialAttribute::Description, ""}});
    auto widget = makeWidget(node, true);
    auto* button = widget->findChild<QPushButton*>("embeddedCommentButton");
    // The button's parent is the part that appears and goes with the description and that carries
    // its text as a tool tip.
    QVERIFY(button->parentWidget()->isVisible());
    QCOMPARE(button->parentWidget()->toolTip(), QString());
    QSignalSpy spy(widget.get(), &NodeWidget::configRequested);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].value<ClickedArea>(), ClickedArea::Description);
    QCOMPARE(spy[0][1].toInt(), -1);

    // Here the attribute is removed and not just emptied, and that takes the icon away.
    node->specialAttributes.clear();
    widget->onInstanceUpdated();
    QVERIFY(!button->parentWidget()->isVisible());
  }

  void decoration() {
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)), true);
    SignalLog log(widget.get());
    QWidget* box = nullptr;
    // The decoration box is known by its size of 16 by 16 and by holding no button. If several
    // children fit, the last one found is taken.
    for (QWidget* child : widget->findChildren<QWidget*>())
      if (child->size() == QSize(16, 16) && !child->findChild<QPushButton*>()) box = child;
    QVERIFY(box);
    QVERIFY(!box->isVisible());

    // The result tells whether the box appeared or went: true for the first decoration, false when
    // one replaces another, and true again when empty texts take it away.
    QVERIFY(widget->setDecoration(":/resources/icons_svg/delete_x.svg", "breakpoint"));
    QVERIFY(box->isVisible());
    QCOMPARE(box->toolTip(), QString("breakpoint"));
    // The header grew: the node's frame must follow.
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));

    QVERIFY(!widget->setDecoration(":/resources/icons_svg/delete_x.svg", "hook"));
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));
    QCOMPARE(box->toolTip(), QString("breakpoint"));  // shown from the next header update
    widget->onInstanceUpdated();
    QCOMPARE(box->toolTip(), QString("hook"));

    QVERIFY(widget->setDecoration(QString(), QString()));
    QVERIFY(!box->isVisible());
  }

  // The icon box shows the first icon found: icon name, model ID, node type; none hides it.
  void modelIcon_data() {
    QTest::addColumn<QString>("iconName");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("shown");
    QTest::newRow("by type") << "" << int(BT::NodeType::Action) << true;
    // An icon name is looked up as it stands, suffix included. The next row leaves the suffix out
    // and finds nothing.
    QTest::newRow("by icon name") << "Control.svg" << int(BT::NodeType::Undefined) << true;
    QTest::newRow("icon name gets no suffix") << "Control" << int(BT::NodeType::Undefined) << false;
    QTest::newRow("nothing found") << "" << int(BT::NodeType::Undefined) << false;
  }
  void modelIcon() {
    QFETCH(QString, iconName);
    QFETCH(int, type);
    QFETCH(bool, shown);
    // No icon goes by this ID, so the step between icon name and node type never decides a row.
    auto model = makeModel("NoSuchIcon", static_cast<BT::NodeType>(type));
    model->iconName = iconName.toStdString();
    auto widget = makeWidget(makeNode(model), true);
    QWidget* iconBox = nullptr;
    // A box that stays hidden may never have been laid out, so its minimum size is accepted in
    // place of its size.
    for (QWidget* child : widget->findChildren<QWidget*>())
      if (child->size() == QSize(26, 26) || child->minimumSize() == QSize(26, 26)) iconBox = child;
    QVERIFY(iconBox);
    QCOMPARE(iconBox->isVisible(), shown);
  }
};

// Port rows: their labels, the checks of their values, editing, highlighting, size and place in
// the grid. A row is reached by position through portRowAt, and its editor is driven with real key
// and mouse events.
class NodeWidgetPortTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  void directionLabels_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");
    QTest::newRow("input") << int(PortDirection::Input) << "<b>IN: </b>";
    QTest::newRow("output") << int(PortDirection::Output) << "<b>OUT: </b>";
    QTest::newRow("inout") << int(PortDirection::InOut) << "<b>IN/OUT: </b>";
    // A remapping shows no direction at all, and the label is there with an empty text.
    QTest::newRow("remapping") << int(PortDirection::Remapping) << "";
  }
  void directionLabels() {
    QFETCH(int, direction);
    QFETCH(QString, text);
    const auto d = static_cast<PortDirection>(direction);
    auto widget = makeWidget(makeNode(makeModel("Sub", BT::NodeType::SubTree, {port("p", d)}), {"{p}"}));
    const NodeWidget::PortRow& row = widget->portRowAt(0);
    QCOMPARE(row.direction->text(), text);
    // Label and editor carry the direction as a property as well, under two different names, so
    // that it can be read without parsing the text.
    QCOMPARE(row.direction->property("Enum").toInt(), direction);
    QCOMPARE(row.editor->property("portDirection").toInt(), direction);
    QCOMPARE(row.name->text(), QString("p"));
    QCOMPARE(row.name->toolTip(), QString("p of the node"));
  }

  // What the check of a port value says, by value, port and state.
  void checks_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("validate");
    // An empty text means no error. The word validator is replaced in checks() by the message
    // ValidatePortValue gives for the value.
    QTest::addColumn<QString>("error");
    // Whether the value counts as a blackboard reference is settled apart from whether it is
    // valid: {a b} is a reference and has an error, while {abc without its closing brace is none.
    QTest::addColumn<bool>("blackboard");
    const int in = int(PortDirection::Input), out = int(PortDirection::Output);
    QTest::newRow("output literal") << out << ""
                                    << "42" << false << true << "Output ports must use blackboard variables" << false;
    QTest::newRow("output reference") << out << ""
                                      << "{out}" << false << true << "" << true;
    // This row and the next hold the same bad value as the first. A lock or the setting switches
    // the check off, and neither turns the value into a reference.
    QTest::newRow("output literal, locked") << out << ""
                                            << "42" << true << true << "" << false;
    QTest::newRow("output literal, checks off") << out << ""
                                                << "42" << false << false << "" << false;
    QTest::newRow("int literal") << in << "int"
                                 << "abc" << false << true << "Value cannot be converted to int" << false;
    QTest::newRow("int reference") << in << "int"
                                   << "{abc}" << false << true << "" << true;
    QTest::newRow("int number") << in << "int"
                                << "12" << false << true << "" << false;
    // The blanks around the number do not count: " 12 " is converted as 12 and passes.
    QTest::newRow("type check on trimmed text") << in << "int"
                                                << " 12 " << false << true << "" << false;
    QTest::newRow("unclosed reference") << in << "int"
                                        << "{abc" << false << true
                                        << "Blackboard values should start with '{' and end with '}'." << false;
    QTest::newRow("bad key") << in << ""
                             << "{a b}" << false << true << "validator" << true;
    QTest::newRow("untyped literal") << in << ""
                                     << "anything" << false << true << "" << false;
  }
  void checks() {
    QFETCH(int, direction);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(bool, locked);
    QFETCH(bool, validate);
    QFETCH(QString, error);
    QFETCH(bool, blackboard);
    setSetting("Settings::validate_ports", validate);
    auto model =
        makeModel("Act", BT::NodeType::Action, {port("p", static_cast<PortDirection>(direction), type.toStdString())});
    auto widget = makeWidget(makeNode(model, {value.toStdString()}));
    widget->setLocked(locked);
    widget->onInstanceUpdated();
    widget->onStyleUpdated();  // checks again with the lock in force
    PortEdit* editor = widget->portRowAt(0).editor;
    if (error == "validator") {
      // The message comes from the validator itself, so a new wording there does not break this
      // row. The check that follows makes sure that the value is refused at all.
      const auto expected = kestrix::ValidatePortValue(value.toStdString());
      QVERIFY(!expected);
      error = QString::fromStdString(expected.error());
    }
    QCOMPARE(editor->errorText(), error);
    // Property and text have to agree: the property is set exactly when there is an error to show.
    QCOMPARE(editor->property("hasInvalidValue").toBool(), !error.isEmpty());
    QCOMPARE(editor->property("isBlackboard").toBool(), blackboard);
  }

  // Switching checks off in the preferences clears the error at the next settings pass.
  void validationSettingReachesExistingNodes() {
    auto widget = makeWidget(makeNode(actionModel(), {"", "", "42"}));
    PortEdit* result = widget->portRowAt(2).editor;
    // Port 2 is an output, so the plain 42 is an error for as long as values are checked.
    QVERIFY(result->property("hasInvalidValue").toBool());
    setSetting("Settings::validate_ports", false);
    widget->onStyleUpdated();
    QVERIFY(!result->property("hasInvalidValue").toBool());
    QCOMPARE(result->errorText(), QString());
  }

  // A type mismatch reported by the graph stays shown beside the editor's own check.
  void portErrorFromGraph() {
    // The three values are references and raise no error of their own, so what the editor shows
    // can come from setPortError alone.
    auto widget = makeWidget(makeNode(actionModel(), {"{goal}", "{speed}", "{r}"}));
    widget->setPortError(1, "Type mismatch with speed: expected int, got double");
    // Three ports have positions 0 to 2. Both 3, the first past the end, and -1 below are ignored.
    widget->setPortError(3, "nowhere");
    widget->setPortError(-1, "nowhere");
    PortEdit* speed = widget->portRowAt(1).editor;
    QCOMPARE(speed->errorText(), QString("Type mismatch with speed: expected int, got double"));
    // This checks the values again, and the reference at port 1 passes. The error from the graph
    // must outlast that check until an empty text takes it away.
    widget->onStyleUpdated();
    QVERIFY(speed->property("hasInvalidValue").toBool());
    widget->setPortError(1, QString());
    QCOMPARE(speed->errorText(), QString());
  }

  void typingWritesSilently() {
    auto node = makeNode(actionModel(), {"", "", "{r}"});
    auto widget = makeWidget(node, true);
    PortEdit* editor = widget->portRowAt(0).editor;
    QStringList written;
    // The value is read at the moment the signal arrives, which shows that a typed character is
    // stored before sizeChanged goes out.
    connect(widget.get(), &NodeWidget::sizeChanged, this,
            [&] { written << QString::fromStdString(node->portValues[0]); });
    SignalLog log(widget.get());
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A);
    QTest::keyClick(editor, Qt::Key_B);
    QCOMPARE(written, (QStringList{"a", "ab"}));
    // A key sends sizeChanged and nothing more. changed and undoableChange wait until the editing
    // ends, so a word typed is not one undo step per letter.
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "sizeChanged"}));
  }

  void finishingStoresTrimmed() {
    auto node = makeNode(actionModel(), {"", "", "{r}"});
    auto widget = makeWidget(node, true);
    PortEdit* editor = widget->portRowAt(0).editor;
    editor->setFocus();
    QTest::keyClicks(editor, "  ab  ");
    // While typing goes on, blanks at the ends are stored as well. They are trimmed when Return
    // ends the editing.
    QCOMPARE(node->portValues[0], std::string("  ab  "));
    SignalLog log(widget.get());
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(node->portValues[0], std::string("ab"));
    QCOMPARE(editor->toPlainText(), QString("ab"));
    // The last two entries are compared, as trimming may send a sizeChanged before them. The
    // counts below rule out that either signal comes twice.
    QCOMPARE(log.entries.mid(log.entries.size() - 2), (QStringList{"changed", "undoableChange"}));
    QCOMPARE(log.entries.count("changed"), 1);
    QCOMPARE(log.entries.count("undoableChange"), 1);
  }

  // A value keeps every character but the blanks trimmed at its ends: an NBSP, a U+2028, a U+2029
  // and the line ends of a file (CR, CR LF) come back as they were read, typed (one key event per
  // character, as an input method or the automation sends them) or copied out of the field. A line
  // break typed with Shift+Return ("\n" in typed) is a line feed.
  void charactersKept_data() {
    QTest::addColumn<QString>("stored");  // the value as the file held it
    QTest::addColumn<QString>("typed");   // typed at the end of the field
    QTest::addColumn<QString>("value");   // the value once Return ends the editing
    const QString kept = QString("a") + QChar(0xA0) + "b" + QChar(0x2028) + "c";
    const QString breaks = QString("a") + QChar(0x2029) + "b\rc\r\nd";
    QTest::newRow("read, edited at its end") << kept << "Z" << kept + "Z";
    QTest::newRow("read with block breaks, edited at its end") << breaks << "Z" << breaks + "Z";
    QTest::newRow("typed") << "" << kept + QChar(0x2029) + "d" << kept + QChar(0x2029) + "d";
    QTest::newRow("Shift+Return") << "x"
                                  << "\ny"
                                  << "x\ny";
    // Inside a text an NBSP is kept, but at an end it is a blank like any other: " x" with an NBSP
    // typed after it is stored as x.
    QTest::newRow("blanks at the ends trimmed") << " x" << QString(QChar(0xA0)) << "x";
  }
  void charactersKept() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    auto node = makeNode(actionModel(), {stored.toStdString(), "", "{r}"});
    auto widget = makeWidget(node, true);
    PortEdit* editor = widget->portRowAt(0).editor;
    // wholeText() is compared and not toPlainText(), because Qt's toPlainText() turns an NBSP into
    // a plain blank and U+2028 and U+2029 into line feeds.
    QCOMPARE(editor->wholeText(), stored);
    editor->setFocus();
    // With Ctrl the End key goes to the end of the whole text. Alone it would stop at the end of
    // the first line of a value with several.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    for (const QChar c : typed) {
      // Return without Shift ends the editing, so a line feed has to be typed with Shift held.
      if (c == u'\n') {
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        continue;
      }
      // The key code is 0 and the character travels as the event's text, so the text is all the
      // editor has to go by.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(editor, &press);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(node->portValues[0], value.toStdString());
    QCOMPARE(editor->wholeText(), value);
    editor->selectAll();
    editor->copy();
    // Copying takes a path of its own out of the editor, and the same characters have to survive
    // it.
    QCOMPARE(QGuiApplication::clipboard()->text(), value);
  }

  // The shorthand is stored as typed; only highlighting expands it.
  void shorthandStoredAsTyped() {
    auto node = makeNode(actionModel(), {"", "", "{r}"});
    auto widget = makeWidget(node, true);
    PortEdit* editor = widget->portRowAt(0).editor;
    editor->setFocus();
    QTest::keyClicks(editor, "{=}");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(node->portValues[0], std::string("{=}"));
    // {=} at the port named goal counts as {goal}, so this port lights up. The other two hold an
    // empty value and {r}, which makes the count 1.
    QCOMPARE(widget->highlightPorts("{goal}"), 1);
  }

  void highlight() {
    auto widget = makeWidget(makeNode(actionModel(), {"{goal}", "3", "{goal}"}));
    // The result is the number of ports that hold the key: goal and result do, speed holds 3.
    QCOMPARE(widget->highlightPorts("{goal}"), 2);
    QVERIFY(widget->portRowAt(0).editor->property("highlighted").toBool());
    // Each call replaces the highlight before it, so a key that no port holds clears them all.
    QCOMPARE(widget->highlightPorts("{other}"), 0);
    QVERIFY(!widget->portRowAt(0).editor->property("highlighted").toBool());
  }

  void forwardsEditorSignals() {
    auto widget = makeWidget(makeNode(actionModel(), {"{goal}", "3", "{r}"}), true);
    QSignalSpy highlight(widget.get(), &NodeWidget::highlightPortsRequested);
    QSignalSpy select(widget.get(), &NodeWidget::selectNodeRequested);
    QSignalSpy completion(widget.get(), &NodeWidget::showCompleter);
    PortEdit* editor = widget->portRowAt(0).editor;
    // Mouse events of a scrolling editor arrive at its viewport, so the click is sent there and
    // not to the editor itself.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    QCOMPARE(select.size(), 1);
    QCOMPARE(select[0][0].toBool(), true);
    QVERIFY(highlight.size() >= 1);
    QCOMPARE(highlight[0][0].toString(), QString("{goal}"));

    // The rectangle is given in the editor's coordinates and has to come out in the widget's: the
    // corner (3, 4) is mapped, and the size of 50 by 20 stays.
    emit editor->showCompleter(QRect(3, 4, 50, 20));
    QCOMPARE(completion.size(), 1);
    auto* completer = completion[0][0].value<QCompleter*>();
    QVERIFY(completer);
    QCOMPARE(completer->model(), static_cast<QAbstractItemModel*>(blackboardKeysModel()));
    QCOMPARE(completion[0][1].toRect(), QRect(editor->mapTo(widget.get(), QPoint(3, 4)), QSize(50, 20)));
  }

  void editorSizeFollowsText() {
    auto widget = makeWidget(makeNode(actionModel(), {"", "x", "{r}"}));
    PortEdit* empty = widget->portRowAt(0).editor;
    PortEdit* shortOne = widget->portRowAt(1).editor;
    const QFontMetrics metrics(empty->font());
    const int margin = int(empty->document()->documentMargin());
    // An empty field is as wide as the default it shows: text width, both margins and 16, but at
    // least 60. With a text of 30 and a margin of 4 that is 30 + 8 + 16 = 54, so 60 holds.
    QCOMPARE(empty->minimumWidth(), std::max(60, metrics.horizontalAdvance("{goal}") + 2 * margin + 16));
    QCOMPARE(shortOne->minimumWidth(), 60);
    QCOMPARE(shortOne->maximumHeight(), 26);

    // The widget hands out the instance it shows and not a copy, so a value written here is on the
    // screen after onInstanceUpdated().
    auto node = widget->nodeInstance();
    node->portValues[1] = "first line\na much longer second line";
    widget->onInstanceUpdated();
    // The longest line sets the width, here the second, and the height has to leave room for both.
    QCOMPARE(shortOne->minimumWidth(), metrics.horizontalAdvance("a much longer second line") + 2 * margin + 16);
    QVERIFY(shortOne->maximumHeight() >= 8 + 2 * metrics.height());
  }

  void portsFollowModel() {
    auto model = actionModel();
    auto node = makeNode(model, {"a", "1", "{r}"});
    auto widget = makeWidget(node);
    QCOMPARE(widget->portRowCount(), 3);
    PortEdit* first = widget->portRowAt(0).editor;

    // Model and values are shortened together, since a port has a row only where both have an
    // entry.
    model->ports.pop_back();
    node->portValues.pop_back();
    widget->onInstanceUpdated();
    // Lets the widgets of the dropped row be deleted, so that the searches below count those still
    // in use.
    settle();
    QCOMPARE(widget->portRowCount(), 2);
    QCOMPARE(widget->portRowAt(0).editor, first);  // rows are reused
    QCOMPARE(widget->findChildren<PortEdit*>().size(), 2);
    QCOMPARE(widget->findChildren<QLabel*>("embeddedPortName").size(), 2);

    model->ports.clear();
    node->portValues.clear();
    widget->onInstanceUpdated();
    settle();
    QCOMPARE(widget->portRowCount(), 0);
    QVERIFY(widget->findChildren<PortEdit*>().isEmpty());
  }

  // An instance whose values do not match its model's ports shows the common part only.
  void valuesOutOfStepWithModel() {
    auto node = makeNode(actionModel());
    node->portValues = {"only one"};
    auto widget = makeWidget(node, true);
    QCOMPARE(widget->portRowCount(), 1);
    // Five values for three ports: d and e have no port to belong to, so they get no row and are
    // left out of the JSON as well.
    node->portValues = {"a", "b", "c", "d", "e"};
    widget->onInstanceUpdated();
    QCOMPARE(widget->portRowCount(), 3);
    QCOMPARE(widget->toJson().value("_ports").toObject().size(), 3);
  }

  void noPortsNoArea() {
    auto widget = makeWidget(makeNode(makeModel("Sequence", BT::NodeType::Control)), true);
    QCOMPARE(widget->portRowCount(), 0);
    // The port area is looked for by its grid and its missing object name, which sets it apart
    // from the named condition boxes. A widget without such an area passes too.
    for (auto* child : widget->findChildren<QWidget*>())
      if (child->layout() && qobject_cast<QGridLayout*>(child->layout()) && child->objectName().isEmpty())
        QVERIFY(!child->isVisible());
  }

  // Absent multi-row keys mean one line per port and no split condition; the keys move editors
  // below their labels.
  void rowModes() {
    auto node = makeNode(actionModel(), {"a", "1", "{r}"},
                         {{SpecialAttribute::SkipIf, "x > 1"}, {SpecialAttribute::OnSuccess, "done = true"}});
    auto widget = makeWidget(node);
    auto* grid = qobject_cast<QGridLayout*>(widget->portRowAt(0).editor->parentWidget()->layout());
    QVERIFY(grid);
    for (int i = 0; i < widget->portRowCount(); ++i) {
      // One grid row per port: the name in column 1 and the editor in column 2 of the row with the
      // port's own number.
      QCOMPARE(cellOf(grid, widget->portRowAt(i).editor), qMakePair(i, 2));
      QCOMPARE(cellOf(grid, widget->portRowAt(i).name), qMakePair(i, 1));
    }
    for (auto section : {ClickedArea::PreConditions, ClickedArea::PostConditions})
      for (const auto& row : widget->conditionRowsOf(section)) QVERIFY(!row.split);

    setSetting("Settings::multirow_ports", true);
    SignalLog log(widget.get());
    widget->onStyleUpdated();
    // The whole change of layout is announced once, size first, and not once for each row.
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));
    // The layout is looked up again because the new mode may have built rows and grid anew, and
    // the old pointer must not be used then.
    grid = qobject_cast<QGridLayout*>(widget->portRowAt(0).editor->parentWidget()->layout());
    for (int i = 0; i < widget->portRowCount(); ++i) {
      // Two grid rows per port: port 1 has its labels in row 2 and its editor in row 3. The editor
      // starts in column 0 and spans both label columns.
      QCOMPARE(cellOf(grid, widget->portRowAt(i).direction), qMakePair(2 * i, 0));
      QCOMPARE(cellOf(grid, widget->portRowAt(i).editor), qMakePair(2 * i + 1, 0));
      int r, c, rs, cs;
      grid->getItemPosition(grid->indexOf(widget->portRowAt(i).editor), &r, &c, &rs, &cs);
      QCOMPARE(cs, 2);
    }
    QCOMPARE(widget->portRowAt(0).editor->toPlainText(), QString("a"));
    for (auto section : {ClickedArea::PreConditions, ClickedArea::PostConditions})
      for (const auto& row : widget->conditionRowsOf(section)) QVERIFY(row.split);
  }
};

// Two left presses within the double-click interval ask for a dialog. The widget pairs them itself
// by the press clock, so most tests set the time by hand and send plain presses.
class NodeWidgetPressTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    clearSettings();
    // The gaps used below, such as 100, 400 and 500, are chosen around an interval of 400, and the
    // platform's own may differ.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
  }

  void conditionRowIndex_data() {
    QTest::addColumn<QList<int>>("attributes");
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<int>("area");
    // The attribute's fixed place in its section and not the row that was pressed. With attributes
    // 1 and 3 shown, row 1 holds attribute 3 and gives 2, and attribute 4 alone in row 0 gives 3.
    // The second section starts at attribute 5, so 7 gives 2.
    QTest::addColumn<int>("index");
    const int pre = int(ClickedArea::PreConditions), post = int(ClickedArea::PostConditions);
    QTest::newRow("failureIf among others") << QList<int>{1, 3} << 1 << pre << 2;
    QTest::newRow("while alone") << QList<int>{4} << 0 << pre << 3;
    QTest::newRow("skipIf first") << QList<int>{1, 4} << 0 << pre << 0;
    QTest::newRow("while second") << QList<int>{1, 4} << 1 << pre << 3;
    QTest::newRow("onHalted") << QList<int>{5, 7, 8} << 1 << post << 2;
    QTest::newRow("post") << QList<int>{5, 7, 8} << 2 << post << 3;
  }
  void conditionRowIndex() {
    QFETCH(QList<int>, attributes);
    QFETCH(int, pressedRow);
    QFETCH(int, area);
    QFETCH(int, index);
    std::map<SpecialAttribute, std::string> values;
    for (int a : attributes) values[static_cast<SpecialAttribute>(a)] = "cond_" + std::to_string(a);
    auto widget = makeWidget(makeNode(makeModel("Seq", BT::NodeType::Control), {}, values), true);
    ManualClock clock;
    SignalLog log(widget.get());
    const auto& rows = widget->conditionRowsOf(static_cast<ClickedArea>(area));
    const QPoint at = centerIn(rows.at(pressedRow).field, widget.get());
    leftPress(widget.get(), at);
    clock.now += 100;
    leftPress(widget.get(), at);
    // The comparison covers the whole log, so the two presses may give this one request and
    // nothing else.
    QCOMPARE(log.entries, QStringList{QString("configRequested(%1,%2)").arg(area).arg(index)});
  }

  // Counted from the first, the left presses come at 0, 100, 200, 700 and 1100. The first two
  // pair, the one at 200 stands alone, the one at 700 comes 500 later and starts afresh, and the
  // last comes exactly 400 after it and pairs.
  void pairing() {
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)), true);
    ManualClock clock;
    SignalLog log(widget.get());
    const QPoint at = centerIn(widget->findChild<QLabel*>("embeddedType"), widget.get());
    leftPress(widget.get(), at);
    clock.now += 100;
    leftPress(widget.get(), at);
    QCOMPARE(log.entries, QStringList{"configRequested(4,-1)"});
    clock.now += 100;
    leftPress(widget.get(), at);  // starts a new pair
    QCOMPARE(log.entries.size(), 1);
    clock.now += 500;
    leftPress(widget.get(), at);  // too late: starts another
    QCOMPARE(log.entries.size(), 1);
    clock.now += 400;  // exactly the interval still pairs
    leftPress(widget.get(), at);
    QCOMPARE(log.entries.size(), 2);
    // Other buttons never count.
    QTest::mousePress(widget.get(), Qt::RightButton, {}, at);
    QTest::mousePress(widget.get(), Qt::RightButton, {}, at);
    QCOMPARE(log.entries.size(), 2);
  }

  // The first press after start never pairs, whatever the clock reads.
  void firstPressIsUnpaired() {
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)), true);
    ManualClock clock;
    // If the time of the last press simply began at 0, this one would come 5 after it, well within
    // the interval, and would count as the second of a pair.
    clock.now = 5;
    SignalLog log(widget.get());
    leftPress(widget.get(), QPoint(2, 2));
    QVERIFY(log.entries.isEmpty());
  }

  void rootIgnoresDoublePress() {
    auto widget = makeWidget(makeNode(makeModel("Root", BT::NodeType::Decorator)), true);
    ManualClock clock;
    SignalLog log(widget.get());
    // Two presses 10 apart are a pair on other nodes. On a Root node they ask for nothing.
    leftPress(widget.get(), QPoint(3, 3));
    clock.now += 10;
    leftPress(widget.get(), QPoint(3, 3));
    QVERIFY(log.entries.isEmpty());
  }

  void subtreeAreas() {
    auto model = makeModel("Sub", BT::NodeType::SubTree, {port("a", PortDirection::Remapping)});
    auto widget = makeWidget(makeNode(model, {"{a}"}), true);
    ManualClock clock;
    SignalLog log(widget.get());
    const QPoint label = centerIn(widget->portRowAt(0).name, widget.get());
    leftPress(widget.get(), label);
    clock.now += 50;
    leftPress(widget.get(), label);
    // A press on a port's name belongs to the ports as a whole, so the index is -1 although the
    // port has a position.
    QCOMPARE(log.entries, QStringList{"configRequested(2,-1)"});

    // Ctrl opens the subtree and never counts towards a pair.
    log.entries.clear();
    clock.now += 50;
    leftPress(widget.get(), label);
    clock.now += 50;
    leftPress(widget.get(), label, Qt::ControlModifier);
    QCOMPARE(log.entries, QStringList{"openCorrespondingSubtree"});
    // Pairs with the plain press 100 earlier, as though the Ctrl press between the two had not
    // come.
    clock.now += 50;
    leftPress(widget.get(), label);
    QCOMPARE(log.entries, (QStringList{"openCorrespondingSubtree", "configRequested(2,-1)"}));
  }

  void ctrlOnOtherNodesCounts() {
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)), true);
    ManualClock clock;
    SignalLog log(widget.get());
    // This node has no subtree to open, so Ctrl changes nothing and the press is the first of a
    // pair.
    leftPress(widget.get(), QPoint(3, 3), Qt::ControlModifier);
    clock.now += 50;
    leftPress(widget.get(), QPoint(3, 3), Qt::ControlModifier);
    QCOMPARE(log.entries, QStringList{"configRequested(4,-1)"});
  }

  // A real double click through the event system gives exactly one request.
  void systemDoubleClick() {
    // With no function set, presses are timed as in the program, by real time.
    setPressClock({});
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)), true);
    SignalLog log(widget.get());
    // Sent to the window and not to the widget, so it takes the way of real input, on which Qt
    // itself makes the second press a double-click event. The widget has to count that event as a
    // press.
    QTest::mouseDClick(widget->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(log.entries, QStringList{"configRequested(4,-1)"});
    // The pair is complete: one more click right after it starts a new one.
    QTest::mouseClick(widget->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(log.entries, QStringList{"configRequested(4,-1)"});
  }
};

// The rows of pre- and post-conditions, which follow the special attributes of the instance.
// conditionRowsOf gives the rows of one section, each with a label, a field and whether it is
// split onto two lines.
class NodeWidgetConditionsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  void rowsFollowAttributes() {
    // The map sorts by attribute, so the skipIf row comes first although it is written second.
    auto node = makeNode(makeModel("Seq", BT::NodeType::Control), {},
                         {{SpecialAttribute::While, "y"}, {SpecialAttribute::SkipIf, "x"}});
    auto widget = makeWidget(node, true);
    // Stays bound to the widget's own list, so the sizes read after each update below are the
    // current ones.
    const auto& rows = widget->conditionRowsOf(ClickedArea::PreConditions);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].label->property("attribute").toString(), QString("_skipIf"));
    QCOMPARE(rows[0].label->text(), QString("<b>_skipIf: </b>"));
    QCOMPARE(rows[1].field->text(), QString("y"));
    QVERIFY(widget->findChild<QWidget*>("embeddedConditionsPre")->isVisible());
    QVERIFY(!widget->findChild<QWidget*>("embeddedConditionsPost")->isVisible());

    QLabel* firstLabel = rows[0].label;
    // Counts the labels of the whole widget, so that the check after the update can tell that
    // exactly one has gone.
    const int labels = widget->findChildren<QLabel*>("embeddedConditionsLabel").size();
    node->specialAttributes.erase(SpecialAttribute::SkipIf);
    widget->onInstanceUpdated();
    QCOMPARE(rows.size(), std::size_t(1));
    // The first label is kept and takes over the next attribute, so the row that goes is the last
    // one and not the one whose attribute was erased.
    QCOMPARE(rows[0].label, firstLabel);
    QCOMPARE(rows[0].label->property("attribute").toString(), QString("_while"));
    QCOMPARE(rows[0].field->text(), QString("y"));
    // No settle() comes before this, so the dropped label has to be out of the widget when
    // onInstanceUpdated() returns.
    QCOMPARE(widget->findChildren<QLabel*>("embeddedConditionsLabel").size(), labels - 1);

    node->specialAttributes[SpecialAttribute::While] = "";  // empty values show no row
    widget->onInstanceUpdated();
    QVERIFY(rows.empty());
    QVERIFY(!widget->findChild<QWidget*>("embeddedConditionsPre")->isVisible());
  }

  void scriptsShowVerbatim() {
    auto node = makeNode(makeModel("Seq", BT::NodeType::Control), {}, {{SpecialAttribute::Post, "a<b && c>d"}});
    auto widget = makeWidget(node);
    const auto& row = widget->conditionRowsOf(ClickedArea::PostConditions).at(0);
    // As rich text, the part from the first angle bracket on could be taken for a tag and lost.
    QCOMPARE(row.field->textFormat(), Qt::PlainText);
    QCOMPARE(row.field->text(), QString("a<b && c>d"));
  }

  void hiddenByPreference() {
    setSetting("Settings::prepost_show", false);
    auto node = makeNode(makeModel("Seq", BT::NodeType::Control), {},
                         {{SpecialAttribute::SkipIf, "x"}, {SpecialAttribute::OnFailure, "y"}});
    auto widget = makeWidget(node, true);
    QVERIFY(!widget->findChild<QWidget*>("embeddedConditionsPre")->isVisible());
    QVERIFY(!widget->findChild<QWidget*>("embeddedConditionsPost")->isVisible());
    // The instance is not touched between the two settings: the sections were hidden, and their
    // attributes stayed.
    setSetting("Settings::prepost_show", true);
    SignalLog log(widget.get());
    widget->onStyleUpdated();
    QVERIFY(widget->findChild<QWidget*>("embeddedConditionsPre")->isVisible());
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));
  }

  // Adaptive rows: only a row wider than the rest of the node goes onto two lines.
  void adaptive() {
    setSetting("Settings::multirow_ports", true);
    setSetting("Settings::multirow_adaptive", true);
    // 120 letters make this row wider than the rest of the node, while the one-letter script
    // beside it stays narrow. The two rows therefore differ in how they are laid out.
    const std::string longScript(120, 'w');
    auto node = makeNode(actionModel(), {"{goal}", "2", "{r}"},
                         {{SpecialAttribute::SkipIf, "x"}, {SpecialAttribute::While, longScript}});
    auto widget = makeWidget(node, true);
    const auto& rows = widget->conditionRowsOf(ClickedArea::PreConditions);
    QVERIFY(!rows[0].split);
    QVERIFY(rows[1].split);
    QCOMPARE(rows[0].label->width(), rows[1].label->width());  // aligned to the widest label

    setSetting("Settings::multirow_adaptive", false);
    widget->onStyleUpdated();
    QVERIFY(rows[0].split);
    // Without adaptive rows the labels are no longer held to a common width. QWIDGETSIZE_MAX is
    // Qt's value for a width without limit.
    QCOMPARE(rows[0].label->maximumWidth(), QWIDGETSIZE_MAX);
  }
};

// The row that SubTree nodes have below their header, with the check box for remapping and the
// expand button. Other nodes have neither.
class NodeWidgetSubtreeTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  void boxText_data() {
    // 0 means that the setting is not written at all, and the text is then the same as for format
    // 4.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("autoRemapModel");
    QTest::addColumn<QString>("text");
    // Only in format 3 does the text depend on the model: its AutoRemap flag, not the attribute of
    // the instance, chooses between the two names.
    QTest::newRow("format 3, remapping model") << 3 << true << "__autoremap";
    QTest::newRow("format 3, other model") << 3 << false << "__shared_blackboard";
    QTest::newRow("format 4") << 4 << true << "_autoremap";
    QTest::newRow("format absent") << 0 << false << "_autoremap";
  }
  void boxText() {
    QFETCH(int, format);
    QFETCH(bool, autoRemapModel);
    QFETCH(QString, text);
    if (format) setSetting("Kestrix::format", format);
    auto model = makeModel("Sub", BT::NodeType::SubTree, {}, autoRemapModel ? NodeModel::AutoRemap : 0);
    auto widget = makeWidget(makeNode(model));
    QCOMPARE(widget->findChild<QCheckBox*>("embeddedAutoremapCheckbox")->text(), text);
  }

  void boxState_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("checked");
    // Neither case nor blanks at the ends matter, so "TRUE " is on. The row with yes shows that
    // not every affirmative word counts.
    QTest::newRow("capitals with blanks") << "TRUE " << true;
    QTest::newRow("one") << "1" << true;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("absent") << "<absent>" << false;
  }
  void boxState() {
    QFETCH(QString, value);
    QFETCH(bool, checked);
    std::map<SpecialAttribute, std::string> attributes;
    // The marker means no attribute at all, so the map stays empty and the comparison below would
    // notice one that the widget added.
    if (value != "<absent>") attributes[SpecialAttribute::Autoremap] = value.toStdString();
    auto node = makeNode(makeModel("Sub", BT::NodeType::SubTree), {}, attributes);
    auto widget = makeWidget(node);
    QCOMPARE(widget->findChild<QCheckBox*>("embeddedAutoremapCheckbox")->isChecked(), checked);
    QCOMPARE(node->specialAttributes, attributes);  // showing never rewrites
  }

  void onlyUserClickWrites() {
    auto node = makeNode(makeModel("Sub", BT::NodeType::SubTree), {}, {{SpecialAttribute::Autoremap, "1"}});
    // Made by hand and not with makeWidget(), so that the log is connected before the first show
    // and settling and catches what they send.
    auto widget = std::make_unique<NodeWidget>(node);
    SignalLog log(widget.get());
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    settle();
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::Autoremap), std::string("1"));
    QVERIFY(!log.entries.contains("changed"));
    QVERIFY(!log.entries.contains("undoableChange"));

    // Synced from the instance: still nothing written.
    log.entries.clear();
    node->specialAttributes[SpecialAttribute::Autoremap] = "false";
    widget->onInstanceUpdated();
    auto* box = widget->findChild<QCheckBox*>("embeddedAutoremapCheckbox");
    QVERIFY(!box->isChecked());
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::Autoremap), std::string("false"));
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));

    // Ticked again from the instance, so that the first click below takes the tick away and the
    // second sets it.
    node->specialAttributes[SpecialAttribute::Autoremap] = "1";
    widget->onInstanceUpdated();
    log.entries.clear();
    // Clicks close to the left edge, on the square of the box: not every spot of a wide check box
    // has to react to the mouse.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    // A click writes the word false or true, whatever spelling was there before, so the 1 does not
    // come back with the second click.
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::Autoremap), std::string("false"));
    QCOMPARE(log.entries, (QStringList{"changed", "undoableChange"}));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::Autoremap), std::string("true"));
  }

  void expandButton() {
    auto widget = makeWidget(makeNode(makeModel("Sub", BT::NodeType::SubTree)), true);
    auto* button = widget->findChild<QPushButton*>("embeddedExpandButton");
    SignalLog log(widget.get());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(log.entries, QStringList{"expandRequested(1)"});
    // The click only asks. The button keeps its plus until setExpanded() says that the subtree is
    // open.
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QString("+"));

    widget->setExpanded(true);
    QCOMPARE(button->text(), QString("-"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(log.entries, (QStringList{"expandRequested(1)", "expandRequested(0)"}));
    // Collapsing shows at once: the plus is back without a call of setExpanded(false).
    QCOMPARE(button->text(), QString("+"));
    QVERIFY(!button->isChecked());
  }

  void otherNodesHaveNoSubtreeRow() {
    auto widget = makeWidget(makeNode(makeModel("Wait", BT::NodeType::Action)));
    QVERIFY(!widget->findChild<QCheckBox*>());
    QVERIFY(!widget->findChild<QPushButton*>("embeddedExpandButton"));
    widget->setExpanded(true);  // nothing to show it on
  }
};

// toJson() and fromJson(), which carry name, port values and special attributes. What an object
// does not mention is emptied, so an object describes the whole state and not a change to it.
class NodeWidgetJsonTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  void onlyDescription() {
    auto node = makeNode(actionModel(), {"{goal}", "3", "{r}"}, {{SpecialAttribute::Description, "note"}});
    node->name = "mover";
    auto widget = makeWidget(node);
    const QJsonObject json = widget->toJson();
    // keys() comes sorted, so the order is certain. Attributes that are not set have no key, and
    // values stand under their port's name and not its position.
    QCOMPARE(json.keys(), (QStringList{"_description", "_name", "_ports"}));
    QCOMPARE(json.value("_name").toString(), QString("mover"));
    QCOMPARE(json.value("_description").toString(), QString("note"));
    QCOMPARE(json.value("_ports").toObject(), (QJsonObject{{"goal", "{goal}"}, {"speed", "3"}, {"result", "{r}"}}));
  }

  void roundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QList<int>>("attributes");
    QTest::newRow("plain") << "n" << QStringList{"a", "1", "{r}"} << QList<int>{};
    QTest::newRow("every attribute") << "all" << QStringList{"", "", ""}
                                     << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("empty attribute kept") << "" << QStringList{"x y", "\n", "{=}"} << QList<int>{0};
  }
  void roundTrip() {
    QFETCH(QString, name);
    QFETCH(QStringList, values);
    QFETCH(QList<int>, attributes);
    auto node = makeNode(actionModel());
    node->name = name.toStdString();
    node->portValues.clear();
    for (const QString& v : values) node->portValues.push_back(v.toStdString());
    // Attribute 0 is set but empty and the others read v1, v2 and so on, so the way through JSON
    // has to tell an empty attribute from a missing one.
    for (int a : attributes)
      node->specialAttributes[static_cast<SpecialAttribute>(a)] = a == 0 ? "" : "v" + std::to_string(a);
    auto widget = makeWidget(node);
    const QJsonObject json = widget->toJson();

    // The target starts with other values and a skipIf script of its own, so whatever fromJson()
    // failed to replace would show in the comparisons.
    auto other = makeNode(actionModel(), {"q", "q", "q"}, {{SpecialAttribute::SkipIf, "z"}});
    auto target = makeWidget(other);
    target->fromJson(json);
    QCOMPARE(other->name, node->name);
    QCOMPARE(other->portValues, node->portValues);
    QCOMPARE(other->specialAttributes, node->specialAttributes);
    QCOMPARE(target->toJson(), json);
  }

  void onlyNameEmptiesEverything() {
    auto node = makeNode(actionModel(), {"a", "1", "{r}"},
                         {{SpecialAttribute::SkipIf, "x"}, {SpecialAttribute::Description, "d"}});
    auto widget = makeWidget(node);
    SignalLog log(widget.get());
    // The object names neither ports nor attributes. The three values become empty but keep their
    // places, while the attributes are removed.
    widget->fromJson(QJsonObject{{"_name", "renamed"}});
    QCOMPARE(node->name, std::string("renamed"));
    QCOMPARE(node->portValues, (std::vector<std::string>{"", "", ""}));
    QVERIFY(node->specialAttributes.empty());
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));
    QVERIFY(widget->conditionRowsOf(ClickedArea::PreConditions).empty());
  }

  void malformedValues() {
    auto node = makeNode(actionModel(), {"a", "1", "{r}"});
    auto widget = makeWidget(node);
    // What is no text counts as an empty one: the name 5, the array and the 3 for goal. _skipIf is
    // set all the same because its key is there. Unknown keys and ports are passed over, and
    // result, which is not mentioned, is emptied.
    widget->fromJson(QJsonObject{{"_name", 5},
                                 {"_skipIf", QJsonArray{1}},
                                 {"_while", "w"},
                                 {"_unknown", "u"},
                                 {"_ports", QJsonObject{{"goal", 3}, {"speed", "7"}, {"nosuch", "x"}}}});
    QCOMPARE(node->name, std::string());
    QCOMPARE(node->portValues, (std::vector<std::string>{"", "7", ""}));
    QCOMPARE(node->specialAttributes,
             (std::map<SpecialAttribute, std::string>{{SpecialAttribute::SkipIf, ""}, {SpecialAttribute::While, "w"}}));
    // Ports that are no object at all count like missing ones, so even the 7 just taken over is
    // emptied.
    widget->fromJson(QJsonObject{{"_name", "n"}, {"_ports", "not an object"}});
    QCOMPARE(node->portValues, (std::vector<std::string>{"", "", ""}));
  }

  // An undo restore shows the stored values, rewrites nothing and records no step.
  void restoreOfSubtree() {
    auto model = makeModel("Sub", BT::NodeType::SubTree, {port("a", PortDirection::Remapping)});
    auto node = makeNode(model, {"{a}"});
    auto widget = makeWidget(node);
    SignalLog log(widget.get());
    widget->fromJson(QJsonObject{{"_name", "Sub"}, {"_autoremap", "TRUE"}, {"_ports", QJsonObject{{"a", "{b}"}}}});
    // The spelling comes through untouched although the box is ticked from it. Setting the box
    // from code must not count as a click, which would write true.
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::Autoremap), std::string("TRUE"));
    QVERIFY(widget->findChild<QCheckBox*>()->isChecked());
    QCOMPARE(widget->portRowAt(0).editor->toPlainText(), QString("{b}"));
    QCOMPARE(log.entries.count("undoableChange"), 0);
  }
};

// What onStyleUpdated does with changed settings: theme sheet, hidden ports and icon colours. It
// signals a change only where there is one.
class NodeWidgetSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    clearSettings();
    // The sheets are shared by the process and found by theme name, so one left by an earlier test
    // would be taken for the theme's own.
    embeddedStyleSheets().clear();
  }

  void unchangedPassEmitsNothing() {
    auto widget = makeWidget(makeNode(actionModel(), {"a", "1", "{r}"}), true);
    SignalLog log(widget.get());
    widget->onStyleUpdated();
    QVERIFY(log.entries.isEmpty());
  }

  void themeSheet() {
    // Put in before the widget is made, since that is when it takes its sheet. With no theme set
    // it looks under dark.
    embeddedStyleSheets().insert("dark", "QLabel { color: red; }");
    auto widget = makeWidget(makeNode(actionModel()));
    QCOMPARE(widget->styleSheet(), QString("QLabel { color: red; }"));
    embeddedStyleSheets().insert("dark", "QLabel { color: blue; }");
    widget->onStyleUpdated();  // same theme: left alone
    QCOMPARE(widget->styleSheet(), QString("QLabel { color: red; }"));

    setSetting("Settings::node_editor_theme", "custom");
    embeddedStyleSheets().insert("custom", "QLabel { color: green; }");
    widget->onStyleUpdated();
    QCOMPARE(widget->styleSheet(), QString("QLabel { color: green; }"));
    embeddedStyleSheets().insert("custom", "QLabel { color: yellow; }");
    widget->onStyleUpdated();  // custom: taken again every time
    QCOMPARE(widget->styleSheet(), QString("QLabel { color: yellow; }"));

    setSetting("Settings::node_editor_theme", "light");  // nothing built for it
    widget->onStyleUpdated();
    QCOMPARE(widget->styleSheet(), QString());
    // Looking up a theme without a sheet must not leave an empty entry behind, which would look
    // like a sheet that has been built.
    QVERIFY(!embeddedStyleSheets().contains("light"));
  }

  void portsHiddenByPreference() {
    auto widget = makeWidget(makeNode(actionModel(), {"a", "1", "{r}"}), true);
    QWidget* area = widget->portRowAt(0).editor->parentWidget();
    QVERIFY(area->isVisible());
    setSetting("Settings::ports_show", false);
    SignalLog log(widget.get());
    widget->onStyleUpdated();
    settle();
    QCOMPARE(log.entries, (QStringList{"sizeChanged", "changed"}));
    // The three rows are still there: the area around them is hidden, and the values keep their
    // editors.
    QCOMPARE(widget->portRowCount(), 3);
    QVERIFY(!widget->portRowAt(0).editor->parentWidget()->isVisible());
    QCOMPARE(widget->findChildren<PortEdit*>().size(), 3);  // the old editors are gone
  }

  // Icons take the theme's colours: the model icon that of the type label, the comment its own.
  void iconColours() {
    setSetting("Settings::node_editor_theme", "light");
    applyEditorStyle(true);
    auto node = makeNode(makeModel("Fallback", BT::NodeType::Control), {}, {{SpecialAttribute::Description, "c"}});
    auto widget = makeWidget(node, true);
    // grab() paints the widget with its children into a picture, so the search below sees the
    // pixels as they are on screen.
    const QImage picture = widget->grab().toImage();
    auto* type = widget->findChild<QLabel*>("embeddedTypeControl");
    QCOMPARE(type->palette().color(QPalette::Text), QColor("#73057d"));
    // One pixel of exactly the right colour is enough. Those at the smoothed edges of an icon are
    // mixed with the background and do not match.
    bool sawTypeColour = false, sawCommentColour = false;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c == QColor("#73057d")) sawTypeColour = true;
        if (c == QColor("orangered")) sawCommentColour = true;
      }
    QVERIFY(sawTypeColour);
    QVERIFY(sawCommentColour);
  }
};

// Pictures of node widgets under the dark and light themes, written for a look by eye.
class NodeWidgetPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void pictures() {
    clearSettings();
    QList<QImage> columns;
    for (const QString theme : {"dark", "light"}) {
      setSetting("Settings::node_editor_theme", theme);
      const AppliedEditorStyle applied = applyEditorStyle(true);
      QCOMPARE(applied.error, QString());
      // Read after the style is applied, so that it is the colour of the theme at hand.
      const QColor background = BtGraphics::defaultNodeStyle().GradientColor1;

      std::vector<std::unique_ptr<NodeWidget>> widgets;
      // Returns a plain pointer that stays good while the list grows, because the owning pointers
      // are moved then and not the widgets. The widgets end with this round of the loop.
      auto add = [&](NodeInstance::Ptr node) {
        auto widget = std::make_unique<NodeWidget>(node);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        // No graph paints a node's ground behind these widgets, so the palette fills it in with
        // the colour of the theme.
        palette.setColor(QPalette::Window, background);
        widget->setPalette(palette);
        widget->show();
        widgets.push_back(std::move(widget));
        return widgets.back().get();
      };
      auto action = makeNode(actionModel(), {"{goal}", "fast", "{goal}"});
      action->name = "approach";
      NodeWidget* actionWidget = add(action);
      actionWidget->highlightPorts("{goal}");

      add(makeNode(makeModel("Sequence", BT::NodeType::Control), {},
                   {{SpecialAttribute::SkipIf, "battery < 10"},
                    {SpecialAttribute::While, "door_open"},
                    {SpecialAttribute::OnSuccess, "done := true"}}));

      auto subModel = makeModel("DockingTree", BT::NodeType::SubTree,
                                {port("pose", PortDirection::Remapping), port("speed", PortDirection::Remapping)});
      add(makeNode(subModel, {"{dock_pose}", "0.2"}, {{SpecialAttribute::Autoremap, "true"}}));

      auto decorated = makeNode(makeModel("Inverter", BT::NodeType::Decorator), {},
                                {{SpecialAttribute::Description, "Turns failure into success"}});
      add(decorated)->setDecoration(":/resources/icons_svg/delete_x.svg", "breakpoint");

      settle();
      QTest::qWait(20);
      int height = 0, width = 0;
      QList<QImage> images;
      for (const auto& widget : widgets) {
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        widget->adjustSize();
        images << widget->grab().toImage();
        height += images.back().height() + 12;
        width = std::max(width, images.back().width());
      }
      // The invalid "fast" value of the int port is drawn in the invalid colours.
      QVERIFY(actionWidget->portRowAt(1).editor->property("hasInvalidValue").toBool());
      QVERIFY(actionWidget->portRowAt(0).editor->property("highlighted").toBool());

      // Each picture has 12 pixels below it, and one more strip of 12 lies at the top: pictures
      // 100 and 50 high need 112 + 62 + 12 = 186. The 24 in the width are 12 on either side.
      QImage column(width + 24, height + 12, QImage::Format_ARGB32);
      column.fill(theme == "dark" ? QColor("#333344") : QColor("#ffffff"));
      QPainter painter(&column);
      int y = 12;
      for (const QImage& image : images) {
        painter.drawImage(12, y, image);
        y += image.height() + 12;
      }
      painter.end();
      columns << column;
    }
    const int width = columns[0].width() + columns[1].width();
    QImage sheet(width, std::max(columns[0].height(), columns[1].height()), QImage::Format_ARGB32);
    sheet.fill(Qt::gray);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, columns[0]);
    painter.drawImage(columns[0].width(), 0, columns[1]);
    painter.end();
    QVERIFY(sheet.save(kxtest::tempDir() + "/node_widgets.png"));
    // A further copy for the folder named in the variable. Its success is not checked, unlike that
    // of the one in the temporary folder.
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR"))
      sheet.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/node_widgets.png");
  }
};

namespace {

// A node of `count` ports, each with a value: the remappings of a SubTree node or the ports of an
// Action's model.
NodeInstance::Ptr manyPortsNode(bool subtree, int count) {
  std::vector<PortModel> ports;
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) {
    ports.push_back(port("p" + std::to_string(i), subtree ? PortDirection::Remapping : PortDirection::Input));
    // The value of port 2 is {v2}, so each port has a key of its own.
    values.push_back("{v" + std::to_string(i) + "}");
  }
  return makeNode(
      makeModel(subtree ? "Docking" : "Big", subtree ? BT::NodeType::SubTree : BT::NodeType::Action, std::move(ports)),
      std::move(values));
}

// A tree file whose "Main" holds one node of `count` ports: an Action "Big" of so many input
// ports, or a SubTree "Sub" remapping so many.
QByteArray manyPortsTreeFile(bool subtree, int count) {
  QByteArray values;
  QByteArray ports;
  for (int i = 0; i < count; ++i) {
    const QByteArray n = QByteArray::number(i);
    // Port 2 adds the attribute p2 with the value {v2} to the node, and the next line adds the
    // matching port to its model. Both have to name the same ports.
    values += " p" + n + "=\"{v" + n + "}\"";
    ports += "<input_port name=\"p" + n + "\"/>";
  }
  // An Action is written under its own ID as the element's name, while a subtree is a SubTree
  // element that gives the ID as an attribute.
  const QByteArray node = subtree ? "<SubTree ID=\"Sub\"" + values + "/>" : "<Big name=\"big\"" + values + "/>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\" main_tree_to_execute=\"Main\">\n"
         "<BehaviorTree ID=\"Main\"><Sequence>" +
         node + "</Sequence></BehaviorTree>\n" +
         (subtree ? "<BehaviorTree ID=\"Sub\"><AlwaysSuccess/></BehaviorTree>\n<TreeNodesModel><SubTree ID=\"Sub\">"
                  : "<TreeNodesModel><Action ID=\"Big\">") +
         ports + (subtree ? "</SubTree>" : "</Action>") + "</TreeNodesModel>\n</root>\n";
}

// The widgets a text is shown in, by where it comes from.
enum class Shown { InstanceName, ModelId, PortValue, PortName, Condition, ManyLines };

}  // namespace

// A node with thousands of ports: a row per port was three widgets per port, which Qt paints by
// recursing once per sibling, and ten thousand overflowed the stack.
class NodeWidgetManyPortsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  // Makes, shows and paints the node that the parent's row describes and prints what it shows.
  // Only run as the child of manyPorts, so that a crash fails the row instead of the whole test.
  void paintInChild() {
    // In an ordinary run of the class the variable is missing and the slot skips itself.
    if (!qEnvironmentVariableIsSet("KX_MANY_PORTS")) QSKIP("only run as the child of manyPorts");
    const int count = qEnvironmentVariableIntValue("KX_MANY_PORTS");
    const bool subtree = qEnvironmentVariable("KX_MANY_PORTS_KIND") == "subtree";
    auto widget = makeWidget(manyPortsNode(subtree, count), true);
    // The painting happens inside this call. If it recursed too deep, the child would end here,
    // before it prints anything, and the parent would see that.
    const QImage picture = widget->grab().toImage();
    QVERIFY(!picture.isNull());
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR"))
      picture.save(qEnvironmentVariable("KX_PICTURE_DIR") + QString("/many_ports_%1.png").arg(count));
    const auto* more = widget->findChild<QPushButton*>("embeddedMorePortsButton");
    // manyPorts looks for this very text in the child's output, so the two formats have to change
    // together.
    std::printf("rows=%d hidden=%d button=%d\n", widget->portRowCount(), widget->hiddenPortCount(),
                more && more->isVisible() ? 1 : 0);
    // Output into a pipe is held back until a buffer is full. Flushed here, the line reaches the
    // parent even if the child ends badly afterwards.
    std::fflush(stdout);
  }

  void manyPorts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("hidden");
    const int bound = NodeWidget::kMaxPortRows;
    // The most a file may hold; a model or a SubTree of more is refused as it is read.
    const int most = int(kestrix::kMaxModelPorts);
    QTest::newRow("SubTree, as many remappings as a file holds") << "subtree" << most << bound << most - bound;
    QTest::newRow("Action, as many ports as a file holds") << "action" << most << bound << most - bound;
    // The edge of the bound: with as many ports as rows nothing is hidden and no button shows, and
    // one port more hides exactly one and brings the button.
    QTest::newRow("Action, as many ports as rows") << "action" << bound << bound << 0;
    QTest::newRow("Action, one port more") << "action" << bound + 1 << bound << 1;
  }
  void manyPorts() {
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, rows);
    QFETCH(int, hidden);
    // Class and function are named as strings, so renaming either has to be done here too. Kind
    // and count travel in the environment, where paintInChild reads them.
    const kxtest::Run child =
        kxtest::runTestInChild("NodeWidgetManyPortsTest", "paintInChild",
                               {{"KX_MANY_PORTS", QString::number(count)}, {"KX_MANY_PORTS_KIND", kind}});
    const QByteArray& output = child.out;
    // A crash shows as an exit that is not normal, and the child's own output then becomes the
    // message of the failed row.
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, output + child.err);
    const QByteArray expected =
        QString("rows=%1 hidden=%2 button=%3").arg(rows).arg(hidden).arg(hidden > 0 ? 1 : 0).toUtf8();
    QVERIFY2(output.contains(expected), output);
  }

  // The program opens a file whose node has as many ports as a file may hold, and refuses one of
  // more with a message. The stack is cut to 512 KB: a row per port took Qt's painting, which
  // recurses once per sibling widget, past it at a thousand ports, and past the usual 8 MB at ten
  // thousand; with the rows bounded, the depth no longer grows with the ports.
  void filesOfManyPorts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("log");  // written into a .btlog, as a log carries its trees
    QTest::addColumn<QString>("refusal");  // part of the message; empty: opened
    const int most = int(kestrix::kMaxModelPorts);
    QTest::newRow("Action of as many ports as a file holds") << "action" << most << false << "";
    QTest::newRow("SubTree of as many remappings as a file holds") << "subtree" << most << false << "";
    QTest::newRow(".btlog, SubTree of as many remappings") << "subtree" << most << true << "";
    // 10,000 values on one element are far above the 1024 attributes the message names. The
    // refusal therefore speaks of the element and not of the model.
    QTest::newRow("Action of 10,000 ports")
        << "action" << 10000 << false << "The element <Big> has more than 1024 attributes";
    QTest::newRow(".btlog, SubTree of 10,000 remappings")
        << "subtree" << 10000 << true << "The element <SubTree> has more than 1024 attributes";
  }
  void filesOfManyPorts() {
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(bool, log);
    QFETCH(QString, refusal);
    // The program gets its environment and working folder from this object, and its log is read
    // from there at the end.
    kxtest::Home home;
    const QString xmlPath = home.path() + "/ports.xml";
    {
      // The file is closed at the end of this block, so its whole text is written before another
      // process opens it.
      QFile file(xmlPath);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(manyPortsTreeFile(kind == "subtree", count));
    }
    QString opened = xmlPath;
    if (log) {
      opened = home.path() + "/ports.btlog";
      // The tree file is put into a log with ten transitions, so the same node reaches the program
      // by its other way of reading.
      const kxtest::Run generated =
          kxtest::run(home, kxtest::binDir() + "/kx_btlog_gen", {opened, "--xml", xmlPath, "--transitions", "10"});
      QVERIFY2(generated.finished && generated.exitCode == 0, generated.err.constData());
    }
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setWorkingDirectory(home.path());
    // Qt runs this in the child after the fork and before the program starts, so the limit holds
    // for the program and not for this test. Nothing but simple system calls belongs here.
    program.setChildProcessModifier([] {
      // 512 << 10 is 524,288 bytes. It is both the soft and the hard limit, so an unprivileged
      // program cannot raise it again.
      const rlimit limit{512 << 10, 512 << 10};
      setrlimit(RLIMIT_STACK, &limit);
    });
    program.start(kxtest::kestrix2(),
                  {"--nosplash", "--file", opened, "--screenshot", home.path() + "/s.png", "--delay", "300"});
    const kxtest::Run run = kxtest::finish(program);
    QVERIFY(run.finished);
    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, run.err.right(3000).constData());
    const QString text = QString::fromUtf8(home.log());
    // Asked of refused files too: the program has to survive the refusal and still take its
    // picture.
    QVERIFY2(text.contains("Screenshot saved:"), qPrintable(text.right(3000)));
    // A message of the program stands in the log with this mark. A file that opens must leave
    // none, and a refused one must leave it together with the expected text.
    if (refusal.isEmpty())
      QVERIFY2(!text.contains("[headless]"), qPrintable(text.right(3000)));
    else
      QVERIFY2(text.contains("[headless]") && text.contains(refusal), qPrintable(text.right(3000)));
  }

  // The ports without a row are one click away: the button asks for the node dialog's ports.
  void moreButtonOpensTheDialog() {
    auto widget = makeWidget(manyPortsNode(false, NodeWidget::kMaxPortRows + 5), true);
    auto* more = widget->findChild<QPushButton*>("embeddedMorePortsButton");
    QVERIFY(more && more->isVisible());
    // Five ports have no row. Their number is compared in the form the locale gives it, as the
    // button writes it.
    QVERIFY(more->text().contains(QLocale().toString(5)));
    SignalLog log(widget.get());
    QTest::mouseClick(more, Qt::LeftButton);
    QCOMPARE(log.entries, QStringList{"configRequested(2,-1)"});

    // Locked like the comment button; hidden with the ports.
    widget->setLocked(true);
    QVERIFY(!more->isEnabled());
    widget->setLocked(false);
    QVERIFY(more->isEnabled());
    setSetting("Settings::ports_show", false);
    widget->onStyleUpdated();
    QVERIFY(!more->isVisible());

    // Fewer ports again: the rows are all there and the button goes.
    setSetting("Settings::ports_show", true);
    widget->onStyleUpdated();
    // Only the values are cut to three while the model keeps all its ports. The rows follow the
    // shorter of the two, so nothing is hidden any more.
    widget->nodeInstance()->portValues.resize(3);
    widget->onInstanceUpdated();
    QCOMPARE(widget->portRowCount(), 3);
    QCOMPARE(widget->hiddenPortCount(), 0);
    QVERIFY(!more->isVisible());
  }
};

// Names and values of any length: what widgets show is cut to a readable length, the whole stays
// in the instance.
class NodeWidgetLongTextTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { clearSettings(); }

  void shownCut_data() {
    QTest::addColumn<int>("where");
    QTest::newRow("instance name") << int(Shown::InstanceName);
    QTest::newRow("model ID of a subtree") << int(Shown::ModelId);
    QTest::newRow("port value") << int(Shown::PortValue);
    QTest::newRow("port name") << int(Shown::PortName);
    QTest::newRow("condition script") << int(Shown::Condition);
    QTest::newRow("value of many short lines") << int(Shown::ManyLines);
  }
  void shownCut() {
    QFETCH(int, where);
    const auto shown = Shown(where);
    // The 5000 short lines test the bound on lines, the other texts the bound on characters with
    // one line of 200,003. Both are far longer than what may be shown.
    const std::string text = shown == Shown::ManyLines ? [] {
      std::string lines;
      for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + "\n";
      return lines;
    }()
                                                       : std::string(200000, 'x') + "end";
    // The long text goes into one place at a time and the other places stay short, so a failing
    // row tells which of them is shown uncut.
    auto model = makeModel(shown == Shown::ModelId ? text : "Say", BT::NodeType::Action,
                           {port(shown == Shown::PortName ? text : "message", PortDirection::Input)});
    auto node = makeNode(model, {shown == Shown::PortValue || shown == Shown::ManyLines ? text : "hi"});
    node->name = shown == Shown::InstanceName ? text : "say";
    if (shown == Shown::Condition) node->specialAttributes[SpecialAttribute::SkipIf] = text;
    const QJsonObject before = NodeWidget::instanceToJson(*node);
    auto widget = makeWidget(node, true);

    QString onScreen;
    switch (shown) {
      case Shown::InstanceName:
        onScreen = widget->findChild<QLabel*>("embeddedNameLabel")->text();
        break;
      case Shown::ModelId:
        onScreen = widget->findChild<QLabel*>("embeddedType")->text();
        break;
      case Shown::PortValue:
      case Shown::ManyLines:
        onScreen = widget->portRowAt(0).editor->toPlainText();
        break;
      case Shown::PortName:
        onScreen = widget->portRowAt(0).name->text();
        break;
      case Shown::Condition:
        onScreen = widget->conditionRowsOf(ClickedArea::PreConditions).at(0).field->text();
        break;
    }
    QVERIFY2(onScreen.size() <= kDisplayTextChars, qPrintable(QString::number(onScreen.size())));
    // A text of n lines has n - 1 breaks, so the number of breaks has to stay below the number of
    // lines allowed.
    QVERIFY(onScreen.count(u'\n') < kDisplayTextLines);
    QVERIFY(onScreen.endsWith(QChar(0x2026)));
    // Without the ellipsis at its end, what is shown has to be the exact beginning of the whole
    // text.
    QVERIFY(QString::fromStdString(text).startsWith(onScreen.chopped(1)));
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR"))
      widget->grab().save(qEnvironmentVariable("KX_PICTURE_DIR") + QString("/cut_%1.png").arg(where));
    // Showing changed nothing of the node.
    QCOMPARE(NodeWidget::instanceToJson(*node), before);
  }

  // A value shown cut cannot be edited in place: the front would be written back for the whole.
  // It is judged whole all the same, and the node dialog edits it.
  void cutValueIsNeverWrittenBack() {
    const std::string key = "{" + std::string(5000, 'k') + "}";
    const std::string literal(5000, 'x');
    auto model = makeModel(
        "Act", BT::NodeType::Action,
        {port("in", PortDirection::Input), port("out", PortDirection::Output), port("short", PortDirection::Input)});
    auto node = makeNode(model, {key, literal, "ok"});
    auto widget = makeWidget(node, true);
    PortEdit* keyEditor = widget->portRowAt(0).editor;
    PortEdit* literalEditor = widget->portRowAt(1).editor;
    QVERIFY(widget->portRowAt(0).cut && widget->portRowAt(1).cut && !widget->portRowAt(2).cut);
    QVERIFY(keyEditor->isReadOnly() && literalEditor->isReadOnly());
    QVERIFY(!widget->portRowAt(2).editor->isReadOnly());
    // 5000 letters and two braces make 5002 characters, and the tool tip gives this length in the
    // form of the locale.
    QVERIFY(keyEditor->toolTip().contains(QLocale().toString(5002)));
    // The whole key is a blackboard reference; the whole literal is no value for an output port.
    QVERIFY(keyEditor->property("isBlackboard").toBool());
    QCOMPARE(keyEditor->errorText(), QString());
    QCOMPARE(literalEditor->errorText(), QString("Output ports must use blackboard variables"));

    SignalLog log(widget.get());
    // Typing, Return and the loss of focus are tried in turn, as each of them stores the text of
    // an editor that can be edited.
    keyEditor->setFocus();
    QTest::keyClicks(keyEditor, "typed");
    QTest::keyClick(keyEditor, Qt::Key_Return);
    literalEditor->setFocus();  // the key's editor loses the focus: an editing end
    widget->portRowAt(2).editor->setFocus();
    QCoreApplication::processEvents();
    QCOMPARE(node->portValues[0], key);
    QCOMPARE(node->portValues[1], literal);
    QVERIFY(!log.entries.contains("undoableChange"));

    // Unlocked again or laid out anew, it stays as it is.
    widget->setLocked(true);
    widget->setLocked(false);
    // An editor is read-only because of the lock or because its value is cut. Taking the lock away
    // must leave the second reason in force.
    QVERIFY(keyEditor->isReadOnly());
    setSetting("Settings::multirow_ports", true);
    widget->onStyleUpdated();
    // The row is fetched again, since the new layout may have given it a new editor, and that one
    // has to be read-only too.
    QVERIFY(widget->portRowAt(0).editor->isReadOnly());
    QCOMPARE(node->portValues[0], key);
    // The JSON is made from the instance and not from the editors, so it holds all 5002 characters
    // of the key.
    QCOMPARE(widget->toJson().value("_ports").toObject().value("in").toString().size(), qsizetype(key.size()));

    // Given a short value (by the dialog), it is edited in place again.
    node->portValues[0] = "{short}";
    widget->onInstanceUpdated();
    QVERIFY(!widget->portRowAt(0).cut);
    QVERIFY(!widget->portRowAt(0).editor->isReadOnly());
  }

  // Showing a node costs about what reading it does, however long its texts: laid out whole, a
  // text of megabytes took its widget many times as long as the XML reader took.
  void showingCostsWhatReadingCosts_data() {
    QTest::addColumn<QString>("element");
    // 32 << 20 is 33,554,432 characters, enough for work that grows with the length to outweigh
    // the fixed cost of making a widget.
    const std::string big(32 << 20, 'x');
    QTest::newRow("port value") << QString::fromStdString("<Say name=\"s\" message=\"" + big + "\"/>");
    QTest::newRow("instance name") << QString::fromStdString("<Say name=\"" + big + "\" message=\"hi\"/>");
    QTest::newRow("condition script") << QString::fromStdString("<Say name=\"s\" message=\"hi\" _skipIf=\"" + big +
                                                                "\"/>");
    QTest::newRow("subtree ID") << QString::fromStdString("<SubTree ID=\"" + big + "\"/>");
  }
  void showingCostsWhatReadingCosts() {
    QFETCH(QString, element);
    const std::string xml = element.toStdString();
    auto models = std::make_shared<NodeModelLibrary>();
    models->emplace("Say", makeModel("Say", BT::NodeType::Action, {port("message", PortDirection::Input)}));
    makeWidget(makeNode(models->at("Say"), {"warm"}), true);  // styles and fonts made once

    // The fastest of five runs counts on each side, as a disturbance from outside can only make a
    // run longer.
    qint64 reading = std::numeric_limits<qint64>::max();
    qint64 showing = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 5; ++run) {
      QElapsedTimer timer;
      timer.start();
      auto node = kestrix::ParseNodeText(xml, models);
      reading = std::min(reading, timer.nsecsElapsed());
      QVERIFY2(node, node ? "" : node.error().c_str());
      timer.restart();
      // Making, showing and settling the widget are timed together with the painting below, so
      // text laid out at any of these steps counts.
      auto widget = makeWidget(*node, true);
      widget->grab();
      showing = std::min(showing, timer.nsecsElapsed());
    }
    // Showing may take five times as long as reading: if reading takes 100 ms, up to 500 ms pass.
    // A ratio holds on slow and fast machines alike, where a fixed time would not.
    QVERIFY2(showing <= 5 * reading,
             qPrintable(QString("showing %1 ms, reading %2 ms").arg(showing / 1e6).arg(reading / 1e6)));
  }
};

KX_TEST(NodeWidgetHeaderTest)
KX_TEST(NodeWidgetPortTest)
KX_TEST(NodeWidgetPressTest)
KX_TEST(NodeWidgetConditionsTest)
KX_TEST(NodeWidgetSubtreeTest)
KX_TEST(NodeWidgetJsonTest)
KX_TEST(NodeWidgetSettingsTest)
KX_TEST(NodeWidgetPictureTest)
KX_TEST(NodeWidgetManyPortsTest)
KX_TEST(NodeWidgetLongTextTest)

#include "tst_node_widget.moc"
