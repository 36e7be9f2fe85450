#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>

#include "automation/UIEventRecorder.h"
#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "pantomat/PantomatClient.h"

namespace {

// The window the recorder watches:
//   mainWindow
//     field, second (line edits), password (echo mode Password), hinted (sensitive-data hint)
//     QFrame / QFrame / label
//     QWidget x 6 / QPushButton   (seven unnamed levels below the window)
struct Window {
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  QLineEdit* field;
  QLineEdit* second;
  QLineEdit* secret;
  QLineEdit* hinted;
  QLabel* label;
  QWidget* deepest;

  Window() {
    top->setObjectName("mainWindow");
    auto* layout = new QVBoxLayout(top.get());
    const auto edit = [&](const char* name) {
      auto* line = new QLineEdit(top.get());
      line->setObjectName(name);
      layout->addWidget(line);
      return line;
    };
    field = edit("field");
    second = edit("second");
    secret = edit("password");
    secret->setEchoMode(QLineEdit::Password);
    hinted = edit("hinted");
    hinted->setInputMethodHints(Qt::ImhSensitiveData);

    auto* outer = new QFrame(top.get());
    auto* inner = new QFrame(outer);
    (new QVBoxLayout(outer))->addWidget(inner);
    label = new QLabel("Project:", inner);
    label->setObjectName("label");
    (new QVBoxLayout(inner))->addWidget(label);
    layout->addWidget(outer);

    QWidget* parent = top.get();
    for (int level = 0; level < 6; ++level) {
      auto* box = new QWidget(parent);
      if (parent != top.get())
        (new QVBoxLayout(parent))->addWidget(box);
      else
        layout->addWidget(box);
      parent = box;
    }
    deepest = new QLabel("deep", parent);
    (new QVBoxLayout(parent))->addWidget(deepest);
    top->resize(400, 500);
    top->show();
  }

  QWidget* named(const QString& name) const {
    if (name == "mainWindow") return top.get();
    if (name == "deepest") return deepest;
    return top->findChild<QWidget*>(name);
  }
};

// A step as the rows write it: command, target, then text, sequence or button, and "@" time.
QString stepLine(const QJsonObject& step) {
  const QJsonObject params = step.value("params").toObject();
  QString line = step.value("command").toString() + " " + params.value("target").toString();
  for (const char* extra : {"text", "sequence", "button"})
    if (params.contains(extra)) line += " " + params.value(extra).toString();
  return line + " @" + QString::number(step.value("timestamp_ms").toInteger());
}

}  // namespace

// What the user does, as the recorder writes it. Events go through QApplication::notify, so a
// press a widget ignores travels on to its parents as it does in the program.
class UIEventRecorderTest : public QObject {
  Q_OBJECT
  qint64 now = 0;
  quint64 eventTime = 1000;  // Qt's own time stamps of the events, one per user action
  std::unique_ptr<Window> window;

  QString output() const { return QDir(kxtest::tempDir()).filePath("recording.json"); }
  std::unique_ptr<UIEventRecorder> makeRecorder(const QString& path) {
    auto recorder = std::make_unique<UIEventRecorder>(path, nullptr, [this] { return now; });
    recorder->start(qApp);
    return recorder;
  }
  QJsonObject readOutput() const {
    QFile file(output());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  QStringList recordedSteps() const {
    QStringList lines;
    for (const QJsonValue& step : readOutput().value("tests").toArray().at(0).toObject().value("steps").toArray())
      lines << stepLine(step.toObject());
    return lines;
  }

  // A press, or with `doubleClick` the double-click event that stands for the second press of a
  // double click, and its release.
  void mouse(QWidget* widget, Qt::MouseButton button, QPoint pos, bool doubleClick = false) {
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, pos, global, button, button,
                      Qt::NoModifier);
    press.setTimestamp(++eventTime);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, button, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(++eventTime);
    QApplication::sendEvent(widget, &release);
  }

  // Qt Test's key events all carry the time stamp 0; stamped false sends them so.
  void key(QWidget* widget, const QString& keyText, bool autoRepeat = false, bool stamped = true) {
    // Keys that a key sequence cannot name, as the X server gives them: AltGr and Mode_switch with
    // the group switch modifier, and keys without a Qt key (the level 5 shift, the latches and
    // locks of a level) as the key 0.
    static const QHash<QString, QKeyCombination> unnamedKeys{
        {"Shift", Qt::Key_Shift},
        {"Ctrl", Qt::Key_Control},
        {"Alt", Qt::Key_Alt},
        {"Meta", Qt::Key_Meta},
        {"AltGr", Qt::GroupSwitchModifier | Qt::Key_AltGr},
        {"Mode_switch", Qt::GroupSwitchModifier | Qt::Key_Mode_switch},
        {"Super_L", Qt::Key_Super_L},
        {"Dead_Acute", Qt::Key_Dead_Acute},
        {"NoCode", Qt::Key(0)}};
    // Modifiers written before the last "+", as QKeySequence reads them.
    const qsizetype plus = keyText.lastIndexOf('+');
    const QString last = keyText.mid(plus + 1);
    QKeyCombination combination = QKeySequence(keyText)[0];
    if (unnamedKeys.contains(last)) {
      const QKeyCombination unnamed = unnamedKeys.value(last);
      const Qt::KeyboardModifiers written =
          plus < 0 ? Qt::NoModifier : QKeySequence(keyText.left(plus + 1) + "A")[0].keyboardModifiers();
      combination = QKeyCombination(written | unnamed.keyboardModifiers(), unnamed.key());
    }
    const Qt::Key code = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString text;
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      if (code >= Qt::Key_A && code <= Qt::Key_Z)
        text = QChar(modifiers & Qt::ShiftModifier ? code : code - Qt::Key_A + 'a');
      else if (code == Qt::Key_Return)
        text = "\r";
      else if (code == Qt::Key_Space)
        text = " ";
    }
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text, autoRepeat);
    press.setTimestamp(stamped ? ++eventTime : 0);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text, autoRepeat);
    release.setTimestamp(stamped ? ++eventTime : 0);
    QApplication::sendEvent(widget, &release);
  }

  // Text as a keyboard types it in any language: one key press and release per character, with
  // the character as its text (a surrogate pair in one event) and, as Qt's keyboard layouts do,
  // its capital letter as the key; with the modifiers held down.
  void typeText(QWidget* widget, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (const char32_t character : text.toUcs4()) {
      const QString one = QString::fromUcs4(&character, 1);
      const auto code = Qt::Key(QChar::toUpper(character));
      for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, code, modifiers, one);
        event.setTimestamp(++eventTime);
        QApplication::sendEvent(widget, &event);
      }
    }
  }

  // Text typed with AltGr held down, as the X server gives it: the press of AltGr, the characters
  // with the group switch modifier, the release of AltGr.
  void typeWithAltGr(QWidget* widget, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_AltGr, Qt::GroupSwitchModifier);
    press.setTimestamp(++eventTime);
    QApplication::sendEvent(widget, &press);
    typeText(widget, text, Qt::GroupSwitchModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
    release.setTimestamp(++eventTime);
    QApplication::sendEvent(widget, &release);
  }

  // One key press and release with the text as it is, a half of a surrogate pair too; the key is
  // the capital of its first unit, as for typed text.
  void press(QWidget* widget, const QString& text) {
    const auto code = Qt::Key(QChar::toUpper(text.isEmpty() ? 0u : char32_t(text[0].unicode())));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, code, Qt::NoModifier, text);
      event.setTimestamp(++eventTime);
      QApplication::sendEvent(widget, &event);
    }
  }

  // Text that an input method commits.
  void commit(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
  }

  // One action of a row: "<ms> <kind> <widget> [argument]", kind one of left, right, middle (argument:
  // x,y; default 5,5), dleft and dright (a double-click event), key (argument: a key as QKeySequence writes it, or
  // one of the unnamed keys of key()), repeat (the same held down), unstamped (a key with the time stamp 0), text
  // (argument: typed on the keyboard), altgr (argument: typed with AltGr held down), press (argument: the text of
  // one key press, as it is), commit (argument: committed by an input method), focusin, focusout.
  void act(const QString& action) {
    const QStringList parts = action.split(' ');
    now = parts[0].toLongLong();
    const QString kind = parts[1];
    QWidget* widget = window->named(parts[2]);
    QVERIFY2(widget, qPrintable(action));
    const QString argument = parts.size() > 3 ? parts.mid(3).join(' ') : QString();
    const auto point = [&] {
      const QStringList xy = argument.split(',');
      return argument.isEmpty() ? QPoint(5, 5) : QPoint(xy[0].toInt(), xy[1].toInt());
    };
    if (kind == "left")
      mouse(widget, Qt::LeftButton, point());
    else if (kind == "right")
      mouse(widget, Qt::RightButton, point());
    else if (kind == "middle")
      mouse(widget, Qt::MiddleButton, point());
    else if (kind == "dleft")
      mouse(widget, Qt::LeftButton, point(), true);
    else if (kind == "dright")
      mouse(widget, Qt::RightButton, point(), true);
    else if (kind == "key")
      key(widget, argument);
    else if (kind == "repeat")
      key(widget, argument, true);
    else if (kind == "unstamped")
      key(widget, argument, false, false);
    else if (kind == "text")
      typeText(widget, argument);
    else if (kind == "altgr")
      typeWithAltGr(widget, argument);
    else if (kind == "press")
      press(widget, argument);
    else if (kind == "commit")
      commit(widget, argument);
    else if (kind == "focusin" || kind == "focusout") {
      QFocusEvent focus(kind == "focusin" ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
      QApplication::sendEvent(widget, &focus);
    } else
      QFAIL(qPrintable("unknown action " + action));
  }

 private slots:
  void init() {
    now = 0;
    window = std::make_unique<Window>();
    QFile::remove(output());
  }
  void cleanup() { window.reset(); }

  void steps_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("300 ms and 3 px apart")
        << QStringList{"0 left field 5,5", "300 left field 8,5"} << QStringList{"double_click #field @300"};
    QTest::newRow("500 ms apart") << QStringList{"0 left field", "500 left field"}
                                  << QStringList{"click #field @0", "click #field @500"};
    QTest::newRow("12 px apart") << QStringList{"0 left field 5,5", "100 left field 17,5"}
                                 << QStringList{"click #field @0", "click #field @100"};
    QTest::newRow("two widgets") << QStringList{"0 left field", "100 left second"}
                                 << QStringList{"click #field @0", "click #second @100"};
    QTest::newRow("three quick presses") << QStringList{"0 left field", "100 left field", "200 left field"}
                                         << QStringList{"double_click #field @100", "click #field @200"};
    QTest::newRow("ab and Enter") << QStringList{"0 key field A", "10 key field B", "20 key field Return"}
                                  << QStringList{"type #field ab @20", "key_sequence #field Return @20"};
    QTest::newRow("Ctrl+S") << QStringList{"5 key field Ctrl+S"} << QStringList{"key_sequence #field Ctrl+S @5"};
    QTest::newRow("Ctrl+Shift+F5") << QStringList{"5 key field Ctrl+Shift+F5"}
                                   << QStringList{"key_sequence #field Ctrl+Shift+F5 @5"};
    QTest::newRow("other keys") << QStringList{"1 key field Escape",   "2 key field Alt+Left", "3 key field Shift+Tab",
                                               "4 key field Meta+F12", "5 key field Ctrl+X",   "6 key field Insert",
                                               "7 key field Enter",    "8 key field PgDown",   "9 key field Backspace"}
                                << QStringList{"key_sequence #field Escape @1",    "key_sequence #field Alt+Left @2",
                                               "key_sequence #field Shift+Tab @3", "key_sequence #field Meta+F12 @4",
                                               "key_sequence #field Ctrl+X @5",    "key_sequence #field Ins @6",
                                               "key_sequence #field Return @7",    "key_sequence #field PageDown @8",
                                               "key_sequence #field Backspace @9"};
    QTest::newRow("capital with Shift") << QStringList{"0 key field Shift+A", "1 key field B"}
                                        << QStringList{"type #field Ab @0"};
    QTest::newRow("right click between letters") << QStringList{"0 key field A", "10 right label", "20 key field B"}
                                                 << QStringList{"click #label right @10", "type #field ab @0"};
    QTest::newRow("last letter stamped with its time")
        << QStringList{"100 key field X"} << QStringList{"type #field x @100"};
    QTest::newRow("held down") << QStringList{"0 key field A", "10 repeat field A", "20 repeat field A"}
                               << QStringList{"type #field a @0"};
    QTest::newRow("the window itself") << QStringList{"0 left mainWindow"} << QStringList{"click #mainWindow @0"};
    QTest::newRow("seven levels") << QStringList{"0 left deepest"}
                                  << QStringList{"click .QWidget/.QWidget/.QWidget/.QWidget/.QWidget/.QLabel @0"};
    QTest::newRow("label inside frames") << QStringList{"0 left label"} << QStringList{"click #label @0"};
    QTest::newRow("double click on a label")
        << QStringList{"0 left label", "200 left label"} << QStringList{"double_click #label @200"};
    QTest::newRow("password field") << QStringList{"0 key password S", "1 key password E", "2 key password C",
                                                   "3 key password Return"}
                                    << QStringList{"type #password ******** @3", "key_sequence #password Return @3"};
    QTest::newRow("sensitive input hint") << QStringList{"0 key hinted A"} << QStringList{"type #hinted ******** @0"};
    QTest::newRow("middle click") << QStringList{"0 key field A", "10 middle label", "20 key field B"}
                                  << QStringList{"click #label middle @10", "type #field ab @0"};
    QTest::newRow("focus out ends the run")
        << QStringList{"0 focusin field", "10 key field A", "20 focusout field"} << QStringList{"type #field a @20"};
    QTest::newRow("focus out of another widget")
        << QStringList{"0 focusin second", "10 key field A", "20 focusout field"} << QStringList{"type #field a @10"};
    QTest::newRow("letters into another field")
        << QStringList{"0 key field A", "10 key second B"} << QStringList{"type #field a @10", "type #second b @10"};
    QTest::newRow("modifier keys alone") << QStringList{"0 key field Shift", "1 key field Ctrl", "2 key field Alt",
                                                        "3 key field Meta"}
                                         << QStringList{};
    // On a German keyboard @, € and the brackets take AltGr. AltGr and the other keys that only
    // choose a level or group leave the run whole, in a password field too.
    const QStringList altGrTyping{"0 text field a", "10 altgr field @", "20 text field b", "30 altgr field €",
                                  "40 text field c"};
    QTest::newRow("AltGr inside a typing run") << altGrTyping << QStringList{"type #field a@b€c @0"};
    QStringList altGrSecret = altGrTyping;
    altGrSecret.replaceInStrings(" field ", " password ");
    QTest::newRow("AltGr inside a password") << altGrSecret << QStringList{"type #password ******** @0"};
    QTest::newRow("keys that only choose a level")
        << QStringList{"0 text field a",          "1 key field Shift+AltGr", "2 text field {",
                       "3 key field Mode_switch", "4 text field [",          "5 key field NoCode",
                       "6 text field ]",          "7 key field CapsLock",    "8 text field B",
                       "9 key field NumLock",     "10 text field 1",         "11 key field Super_L",
                       "12 key field Ctrl+AltGr", "13 text field \\",        "14 key field Return"}
        << QStringList{"type #field a{[]B1\\ @14", "key_sequence #field Return @14"};
    // A dead key reaches the widget when no input method composes it; it typed nothing itself.
    QTest::newRow("dead key without an input method")
        << QStringList{"0 text field a", "10 key field Dead_Acute", "20 text field e"}
        << QStringList{"type #field ae @0"};
    // No step holds half of a surrogate pair, which is no text.
    QTest::newRow("half a pair in a key's text")
        << QStringList{"0 text field a", QString("10 press field b") + QChar(0xD83D) + "c",
                       QString("20 press field ") + QChar(0xDE00), "30 text field d"}
        << QStringList{"type #field abcd @0"};
    QTest::newRow("half a pair committed")
        << QStringList{QString("0 commit field é") + QChar(0xDC00) + "!"} << QStringList{"type #field é! @0"};
    // A second press counts as a double click only when nothing was recorded after the first.
    QTest::newRow("typing between two clicks")
        << QStringList{"0 left field", "50 key field X", "100 left field"}
        << QStringList{"click #field @0", "type #field x @100", "click #field @100"};
    QTest::newRow("a key between two clicks")
        << QStringList{"0 left field", "50 key field Escape", "100 left field"}
        << QStringList{"click #field @0", "key_sequence #field Escape @50", "click #field @100"};
    QTest::newRow("a middle click between two clicks")
        << QStringList{"0 left field", "50 middle label", "100 left field"}
        << QStringList{"click #field @0", "click #label middle @50", "click #field @100"};
    // A user's double click: press, release, double-click event, release.
    QTest::newRow("double-click event") << QStringList{"0 left field", "150 dleft field"}
                                        << QStringList{"double_click #field @150"};
    QTest::newRow("double-click event on a label")
        << QStringList{"0 left label", "150 dleft label"} << QStringList{"double_click #label @150"};
    // Qt Test's double click is the double-click event alone.
    QTest::newRow("double-click event alone")
        << QStringList{"0 dleft second"} << QStringList{"double_click #second @0"};
    QTest::newRow("double-click event after typing")
        << QStringList{"0 left field", "50 key field X", "100 dleft field"}
        << QStringList{"click #field @0", "type #field x @100", "double_click #field @100"};
    QTest::newRow("right double click") << QStringList{"0 right label", "150 dright label"}
                                        << QStringList{"click #label right @0", "click #label right @150"};
    // Equal in all but the widget: a new press once the first was released, not a hand-over.
    QTest::newRow("same key, same time stamp")
        << QStringList{"0 unstamped field Return", "10 unstamped mainWindow Return"}
        << QStringList{"key_sequence #field Return @0", "key_sequence #mainWindow Return @10"};
    // Any script is typed text; a character beyond the Basic Multilingual Plane (two UTF-16 units)
    // is one printable character.
    QTest::newRow("emoji in a typed run")
        << QStringList{"0 text field Grüße İı 日本 😀 ok"} << QStringList{"type #field Grüße İı 日本 😀 ok @0"};
    QTest::newRow("run that starts with an emoji")
        << QStringList{"0 text field 😀👍🏽", "10 key field Return"}
        << QStringList{"type #field 😀👍🏽 @10", "key_sequence #field Return @10"};
    QTest::newRow("Greek, Cyrillic and a combining mark") << QStringList{"0 text field Ελληνικά Кириллица ab\u0301c"}
                                                          << QStringList{"type #field Ελληνικά Кириллица ab\u0301c @0"};
    QTest::newRow("emoji into a password field")
        << QStringList{"0 text password 😀x"} << QStringList{"type #password ******** @0"};
    // Text an input method commits (a dead key and its letter, a candidate picked) joins the run.
    QTest::newRow("committed by an input method")
        << QStringList{"0 key field A", "10 commit field é", "20 commit field 日本", "30 key field B"}
        << QStringList{"type #field aé日本b @0"};
    QTest::newRow("committed into a password field")
        << QStringList{"0 commit hinted 秘密"} << QStringList{"type #hinted ******** @0"};
    QTest::newRow("an input method event without text") << QStringList{"0 commit field"} << QStringList{};
    // A run that starts after an earlier one ended is stamped with its own first letter.
    QTest::newRow("second run") << QStringList{"0 key field A", "10 key field Return", "50 key field B"}
                                << QStringList{"type #field a @10", "key_sequence #field Return @10",
                                               "type #field b @50"};
  }
  void steps() {
    QFETCH(QStringList, actions);
    QFETCH(QStringList, steps);
    {
      const auto recorder = makeRecorder(output());
      for (const QString& action : actions) {
        act(action);
        if (QTest::currentTestFailed()) return;
      }
    }
    QCOMPARE(recordedSteps(), steps);
  }

  // Recording changes nothing for the widgets: the field still gets its text and its Return.
  void eventsPassUnchanged() {
    int returns = 0;
    connect(window->field, &QLineEdit::returnPressed, this, [&] { ++returns; });
    const auto recorder = makeRecorder(output());
    for (const char* letter : {"A", "B", "Return"}) key(window->field, letter);
    QCOMPARE(window->field->text(), QString("ab"));
    QCOMPARE(returns, 1);
    QCOMPARE(recorder->stepCount(), 2);  // the text, ended by the key sequence
  }

  // A run typed in several scripts, emoji included, is one "type" step with all of it, and that
  // step replayed through the automation command types the same text again.
  void typedRunReplays() {
    const QString typed = QString::fromUtf8("Grüße İı 日本 😀 Ελληνικά ab\u0301c ok");
    {
      const auto recorder = makeRecorder(output());
      window->field->setFocus();
      typeText(window->field, typed);
    }
    QCOMPARE(window->field->text(), typed);
    QCOMPARE(recordedSteps(), QStringList{"type #field " + typed + " @0"});

    window->field->clear();
    pantomat::PantomatClient client;
    for (const QJsonValue& value : readOutput().value("tests").toArray().at(0).toObject().value("steps").toArray()) {
      const QJsonObject step = value.toObject();
      QJsonObject params = step.value("params").toObject();
      // The recorder's "#name" is the automation's "@name:name".
      params.insert("target", "@name:" + params.value("target").toString().mid(1));
      const auto replayed = client.executeAction(step.value("command").toString(), params);
      QVERIFY2(replayed, qPrintable(replayed ? QString() : replayed.error().message));
    }
    QCOMPARE(window->field->text(), typed);
  }

  void selectors() {
    UIEventRecorder recorder(output());
    QCOMPARE(recorder.selectorFor(nullptr), QString());
    QCOMPARE(recorder.selectorFor(window->field), QString("#field"));
    // An unnamed line edit in an unnamed frame in a named widget in the window.
    auto* editor = new QWidget(window->top.get());
    editor->setObjectName("editor");
    auto* frame = new QFrame(editor);
    auto* line = new QLineEdit(frame);
    QCOMPARE(recorder.selectorFor(line), QString("#mainWindow/#editor/.QFrame/.QLineEdit"));
    QCOMPARE(recorder.selectorFor(window->deepest).count('/'), 5);
    // No half of a surrogate pair from a name.
    line->setObjectName(QString("line") + QChar(0xD800));
    QCOMPARE(recorder.selectorFor(line), QString("#line"));
    line->setObjectName({});
    frame->setObjectName(QString("frame") + QChar(0xDFFF));
    QCOMPARE(recorder.selectorFor(line), QString("#mainWindow/#editor/#frame/.QLineEdit"));
  }

  void savedDocument() {
    kxtest::LogCapture log;
    now = 0;
    {
      const auto recorder = makeRecorder(output());
      act("0 left field");
      act("25 key field A");
      QCOMPARE(recorder->stepCount(), 1);
      QCOMPARE(recorder->elapsedMs(), 25);
    }
    QFile file(output());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonObject document = QJsonDocument::fromJson(text).object();
    // Qt's indented form, members by key.
    QCOMPARE(text, QJsonDocument(document).toJson(QJsonDocument::Indented));
    QCOMPARE(document.keys(), QStringList({"action_count", "description", "name", "recorded_at", "tests"}));
    QCOMPARE(document.value("action_count").toInt(), 2);
    QCOMPARE(document.value("description").toString(), QString("UI recording for debugging. Replay with Pantomat."));
    const QString recordedAt = document.value("recorded_at").toString();
    QVERIFY(QDateTime::fromString(recordedAt, Qt::ISODate).isValid());
    QVERIFY(qAbs(QDateTime::fromString(recordedAt, Qt::ISODate).secsTo(QDateTime::currentDateTime())) < 600);
    QCOMPARE(document.value("name").toString(), "Recorded Session - " + recordedAt);
    const QJsonArray tests = document.value("tests").toArray();
    QCOMPARE(tests.size(), 1);
    QCOMPARE(tests[0].toObject().value("name").toString(), QString("Recorded Actions"));
    const QJsonArray steps = tests[0].toObject().value("steps").toArray();
    QCOMPARE(
        QJsonDocument(steps[1].toObject()).toJson(QJsonDocument::Compact),
        QByteArray(
            R"({"command":"type","params":{"clear_first":false,"target":"#field","text":"a"},"timestamp_ms":25})"));
    QCOMPARE(QJsonDocument(steps[0].toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"command":"click","params":{"target":"#field"},"timestamp_ms":0})"));

    const QStringList lines = log.texts();
    QVERIFY(lines.contains("[UIEventRecorder] Recording UI events to: \"" + output() + "\""));
    QVERIFY(lines.contains("[UIEventRecorder] Saved 2 actions to: \"" + output() + "\""));
    // No typed text in any log line.
    for (const QString& line : lines) QVERIFY2(!line.contains("\"a\""), qPrintable(line));
  }

  // An earlier recording at the path is replaced whole.
  void replacesEarlierFile() {
    QFile earlier(output());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(100000, 'x'));
    earlier.close();
    {
      const auto recorder = makeRecorder(output());
      act("0 left field");
    }
    QCOMPARE(recordedSteps(), QStringList{"click #field @0"});
  }

  // On a disk that fills up (a file-size limit in a child process) the earlier recording stays and
  // the log tells of the failure, never of a save; a short recording, written only as the file is
  // closed, as well as a long one.
  void failedWriteKeepsEarlierFile_data() {
    QTest::addColumn<int>("clicks");
    QTest::newRow("a few hundred bytes") << 1;
    QTest::newRow("tens of kilobytes") << 300;
  }
  void failedWriteKeepsEarlierFile() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(int, clicks);
    QFile earlier(output());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier recording");
    earlier.close();
    auto recorder = makeRecorder(output());
    for (int i = 0; i < clicks; ++i) act(QString("%1 left field").arg(1000 * i));
    kxtest::LogCapture log;
    {
      kxtest::ChildFileSizeLimit limit;
      recorder.reset();
    }
    QStringList lines;
    for (const kxtest::LogCapture::Line& line : log.lines())
      lines << QString(line.type == QtWarningMsg ? "warning " : "info ") + line.text;
    QCOMPARE(lines, (QStringList{"warning [UIEventRecorder] Failed to write recording to: \"" + output() + "\"",
                                 "warning [UIEventRecorder] Write error: \"" + qt_error_string(EFBIG) + "\""}));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier recording"));
    earlier.close();

    // Without the limit the same recording is written whole.
    recorder = makeRecorder(output());
    for (int i = 0; i < clicks; ++i) act(QString("%1 left field").arg(1000 * i));
    recorder.reset();
    QCOMPARE(recordedSteps().size(), clicks);
  }

  void nothingRecorded() {
    kxtest::LogCapture log;
    { const auto recorder = makeRecorder(output()); }
    QVERIFY(!QFile::exists(output()));
    QVERIFY(log.texts().contains("[UIEventRecorder] No actions recorded, skipping save"));
  }

  void folderMissing() {
    kxtest::LogCapture log;
    const QString path = QDir(kxtest::tempDir()).filePath("no/such/folder/rec.json");
    {
      const auto recorder = makeRecorder(path);
      act("0 left field");
    }
    QVERIFY(!QFile::exists(path));
    bool warned = false;
    for (const kxtest::LogCapture::Line& line : log.lines())
      warned = warned || (line.type == QtWarningMsg &&
                          line.text == "[UIEventRecorder] Failed to write recording to: \"" + path + "\"");
    QVERIFY2(warned, qPrintable(log.texts().join('\n')));
  }

  // Typed password text reaches neither the file nor the log.
  void passwordNowhere() {
    kxtest::LogCapture log;
    {
      const auto recorder = makeRecorder(output());
      for (const char* letter : {"S", "E", "C", "R", "E", "T"}) key(window->secret, letter);
    }
    QFile file(output());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("********"));
    QVERIFY(!text.contains("ecre"));
    QVERIFY(!log.texts().join('\n').contains("ecre"));
  }
};

KX_TEST(UIEventRecorderTest)

#include "tst_ui_event_recorder.moc"
