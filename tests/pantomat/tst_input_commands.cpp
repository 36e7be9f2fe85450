/*
 * Runs input commands against widgets of a fixture window and compares both the reply and what
 * reached the widgets. The first class calls the commands in the same process and checks replies,
 * recorded events, signals and widget state. The second sends one command through a server and its
 * client, then reads the field back. Most tests are table-driven: a _data function fills the rows,
 * and init() and cleanup() build and drop the whole setup around each row, so no row sees the
 * widgets of another. Event spies must exist before the command is sent, as some commands act
 * before they reply and others only once the event loop runs.
 */
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTextEdit>
#include <memory>

#include "executor_test_support.h"
#include "input_event_spy.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/PantomatClient.h"
#include "pantomat/Server.h"
#include "server_test_support.h"

using kxtest::canonical;
using kxtest::compact;
using kxtest::errorJson;
using kxtest::EventSpy;
using kxtest::obj;
using kxtest::outcome;
using pantomat::PantomatClient;

// The input commands: their parameters, the names of buttons, keys and modifiers, and the order
// of their checks, through the in-process client over the fixture window.
class InputCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  // Declared after the fixture, so that it is also destroyed before it if cleanup() does not get
  // to run.
  std::unique_ptr<PantomatClient> client;

  QJsonObject run(const QString& command, const QByteArray& params) {
    return obj(outcome(client->executeQuery(command, obj(params))));
  }

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->activate(f.get());
    // A move without a button held goes through the cursor, to an exposed window only.
    QVERIFY(QTest::qWaitForWindowExposed(f.get()));
    client = std::make_unique<PantomatClient>();
  }
  // The client goes first, while the widgets it works on still exist. The last two lines reset
  // state that outlives the fixture: the application's active window, and the global in which
  // QtTest records held mouse buttons. A button left there would make the next test's moves look
  // like drags.
  void cleanup() {
    client.reset();
    f.reset();
    QApplication::setActiveWindow(nullptr);
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  }

  // Failures before any input: the target is resolved first, then the command's own parameter,
  // then the widget's state.
  void refusals_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    // Shared by the nine commands that take a 'target'; drag has 'from' and 'to' instead and puts
    // "From: " or "To: " before the same texts.
    const QByteArray missingTarget = errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter");
    const QByteArray hidden = errorJson("INVOCATION_FAILED", "Target widget is not visible");
    // The empty object lacks the command's own parameter as well, so for type, key and
    // key_sequence these rows also prove the order: the missing target is reported, not the
    // missing text, key or sequence.
    for (const char* command :
         {"click", "double_click", "right_click", "hover", "scroll", "focus", "type", "key", "key_sequence"})
      QTest::addRow("%s: no target", command) << command << QByteArray("{}") << missingTarget;
    QTest::newRow("click: not found") << "click" << canonical(R"({"target":"@name:nothing"})")
                                      << errorJson("ELEMENT_NOT_FOUND", "No widget with objectName 'nothing'");
    QTest::newRow("type: no text") << "type" << canonical(R"({"target":"@name:lineEditName"})")
                                   << errorJson("INVALID_PARAMS", "Missing 'text' parameter");
    // A value of the wrong type is reported as if it were missing; the number 5 is not turned into
    // the text "5".
    QTest::newRow("type: text that is no string") << "type" << canonical(R"({"target":"@name:lineEditName","text":5})")
                                                  << errorJson("INVALID_PARAMS", "Missing 'text' parameter");
    // An empty key name counts as a missing one.
    QTest::newRow("key: no key") << "key" << canonical(R"({"target":"@name:lineEditName","key":""})")
                                 << errorJson("INVALID_PARAMS", "Missing 'key' parameter");
    QTest::newRow("key_sequence: no sequence") << "key_sequence" << canonical(R"({"target":"@name:lineEditName"})")
                                               << errorJson("INVALID_PARAMS", "Missing 'sequence' parameter");
    QTest::newRow("drag: no from") << "drag" << canonical(R"({"to":"@name:lineEditName"})")
                                   << errorJson("ELEMENT_NOT_FOUND", "From: Missing 'target' parameter");
    // 'from' names a widget that exists, so the failure can only come from resolving 'to'.
    QTest::newRow("drag: bad to") << "drag" << canonical(R"({"from":"@name:listWidget","to":"@name:nothing"})")
                                  << errorJson("ELEMENT_NOT_FOUND", "To: No widget with objectName 'nothing'");
    // Both ends resolve here, so the failure is about the widget's state, and its message carries
    // no "From: " prefix.
    QTest::newRow("drag: from a hidden widget")
        << "drag" << canonical(R"({"from":"@name:hiddenChild","to":"@name:slider"})") << hidden;
    for (const char* command : {"click", "double_click", "right_click", "hover", "scroll", "focus"})
      QTest::addRow("%s: hidden", command) << command << canonical(R"({"target":"@name:hiddenChild"})") << hidden;
    // With clear_first the refusal has to come before the clearing too, since the test accepts no
    // event at all.
    QTest::newRow("type: hidden, clearing first")
        << "type" << canonical(R"({"target":"@name:hiddenChild","text":"x","clear_first":true})") << hidden;
    QTest::newRow("key: hidden") << "key" << canonical(R"({"target":"@name:hiddenChild","key":"a"})") << hidden;
    QTest::newRow("key: disabled") << "key" << canonical(R"({"target":"@name:buttonNested","key":"a"})")
                                   << errorJson("INVOCATION_FAILED", "Target widget is not enabled");
    QTest::newRow("key_sequence: hidden")
        << "key_sequence" << canonical(R"({"target":"@name:hiddenChild","sequence":"Ctrl+A"})") << hidden;
  }
  void refusals() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    // Done for every row, though only "key: disabled" targets this button. The fixture is built
    // anew for each row, so nothing has to be enabled again.
    f->buttonNested->setEnabled(false);
    EventSpy anywhere;
    // A programmatic click emits clicked() without a mouse event, so the event spy alone could
    // miss it.
    QSignalSpy clicked(f->buttonSubmit, &QPushButton::clicked);
    QCOMPARE(outcome(client->executeQuery(command, obj(params))), expected);
    QTest::qWait(40);  // a deferred click would have come by now
    QCOMPARE(anywhere.total(), 0);
    QCOMPARE(clicked.count(), 0);
  }

  // A point of (0, 0) is the centre; any other point is taken as it is.
  void positions_data() {
    QTest::addColumn<QString>("command");
    // JSON of "pos"; empty leaves the parameter out.
    QTest::addColumn<QByteArray>("pos");
    QTest::addColumn<int>("event");
    QTest::addColumn<QPoint>("at");  // (-1, -1): the centre
    const QPoint centre(-1, -1);
    const struct {
      const char* command;
      QEvent::Type event;
    } commands[] = {{"click", QEvent::MouseButtonPress},
                    {"double_click", QEvent::MouseButtonDblClick},
                    {"right_click", QEvent::MouseButtonPress},
                    {"hover", QEvent::MouseMove}};
    // Five rows for each of the four commands. "0 1" shows that one zero coordinate does not mean
    // the centre; both must be zero. In "no object" the position is an array, which is ignored, so
    // the centre is used rather than (5, 5).
    for (const auto& c : commands) {
      QTest::addRow("%s, none", c.command) << c.command << QByteArray() << int(c.event) << centre;
      QTest::addRow("%s, 0 0", c.command) << c.command << canonical(R"({"x":0,"y":0})") << int(c.event) << centre;
      QTest::addRow("%s, 0 1", c.command) << c.command << canonical(R"({"x":0,"y":1})") << int(c.event) << QPoint(0, 1);
      QTest::addRow("%s, 7 3", c.command) << c.command << canonical(R"({"x":7,"y":3})") << int(c.event) << QPoint(7, 3);
      QTest::addRow("%s, no object", c.command) << c.command << QByteArray("[5,5]") << int(c.event) << centre;
    }
  }
  void positions() {
    QFETCH(QString, command);
    QFETCH(QByteArray, pos);
    QFETCH(int, event);
    QFETCH(QPoint, at);
    QLineEdit* target = f->lineEditName;
    // Integer division, to match the expected rounding: a field 101 wide and 22 high has its
    // centre at (50, 11).
    if (at == QPoint(-1, -1)) at = QPoint(target->width() / 2, target->height() / 2);
    QJsonObject params{{"target", "@name:lineEditName"}};
    // The fragment is parsed as the value of a wrapping object, so an object and the array "[5,5]"
    // take the same path and arrive with their own JSON type.
    if (!pos.isEmpty()) params.insert("pos", QJsonDocument::fromJson("{\"p\":" + pos + "}").object().value("p"));
    if (command == "click") params.insert("button", "middle");  // a mouse click, not the button's own
    target->setMouseTracking(true);  // a move without a button held reaches tracking widgets only
    QCursor::setPos(0, 0);           // a hover to where the cursor already is sends nothing
    EventSpy spy(target);
    QVERIFY(client->executeAction(command, params));
    // The event may come after the command has returned, so the position is compared only once one
    // was seen.
    QTRY_VERIFY(spy.count(QEvent::Type(event)) > 0);
    QCOMPARE(spy.lastMousePos, at);
  }

  // Only the exact lower-case words choose another button.
  void buttonNames_data() {
    QTest::addColumn<QByteArray>("button");  // JSON of "button"; empty for none
    QTest::addColumn<int>("clicks");         // clicked() of the push button: a left click
    QTest::addColumn<int>("pressed");        // the button of a mouse press, when one came
    // NoButton in the last column means that no mouse event at all is expected, only the signal.
    QTest::newRow("none") << QByteArray() << 1 << int(Qt::NoButton);
    QTest::newRow("left") << QByteArray(R"("left")") << 1 << int(Qt::NoButton);
    QTest::newRow("RIGHT is left") << QByteArray(R"("RIGHT")") << 1 << int(Qt::NoButton);
    QTest::newRow("Right is left") << QByteArray(R"("Right")") << 1 << int(Qt::NoButton);
    QTest::newRow("empty is left") << QByteArray(R"("")") << 1 << int(Qt::NoButton);
    // The number 2 is the value of Qt::RightButton, yet it still gives a left click: only text is
    // looked at.
    QTest::newRow("no text is left") << QByteArray("2") << 1 << int(Qt::NoButton);
    QTest::newRow("right") << QByteArray(R"("right")") << 0 << int(Qt::RightButton);
    QTest::newRow("middle") << QByteArray(R"("middle")") << 0 << int(Qt::MiddleButton);
  }
  void buttonNames() {
    QFETCH(QByteArray, button);
    QFETCH(int, clicks);
    QFETCH(int, pressed);
    QJsonObject params{{"target", "@name:buttonSubmit"}};
    if (!button.isEmpty()) params.insert("button", obj("{\"b\":" + button + "}").value("b"));
    QSignalSpy clicked(f->buttonSubmit, &QPushButton::clicked);
    EventSpy spy(f->buttonSubmit);
    // Read before the command, relative to the parent widget, as the reply is expected to give it.
    const QRect geometry = f->buttonSubmit->geometry();
    // Answered at once, with the geometry, before the click itself.
    QCOMPARE(outcome(client->executeQuery("click", params)),
             compact(QJsonObject{{"clicked", true},
                                 {"target_geometry", QJsonObject{{"x", geometry.x()},
                                                                 {"y", geometry.y()},
                                                                 {"width", geometry.width()},
                                                                 {"height", geometry.height()}}}}));
    // No event loop has run since the call, so a click that is already here would mean the command
    // did not defer it.
    QCOMPARE(clicked.count() + spy.total(), 0);
    // The click is whole once it has come: the programmatic one as clicked(), a mouse click as its
    // press and release together.
    QVERIFY(QTest::qWaitFor([&] { return clicked.count() + spy.count(QEvent::MouseButtonPress) > 0; },
                            kxtest::kStateWaitMs));
    // Compared for every row: a right or middle click must not trigger the push button, so its
    // count stays 0 while the press is recorded.
    QCOMPARE(clicked.count(), clicks);
    if (pressed != Qt::NoButton) {
      QCOMPARE(spy.count(QEvent::MouseButtonPress), 1);
      QCOMPARE(int(spy.buttons.first()), pressed);
    } else {
      QCOMPARE(spy.total(), 0);  // the button's programmatic click
    }
  }

  // A single character stands for its key whatever its case: "a" (0x61) and "A" (0x41) both give
  // Key_A, and "é" gives Key_Eacute, which has the code of the capital, 0xc9. Longer names must
  // match a table exactly, including case.
  void keyNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::newRow("a") << "a" << int(Qt::Key_A);
    QTest::newRow("A") << "A" << int(Qt::Key_A);
    QTest::newRow("e") << "e" << int(Qt::Key_E);
    QTest::newRow("5") << "5" << int(Qt::Key_5);
    QTest::newRow("é") << "é" << int(Qt::Key_Eacute);
    // The key code is the character's own code point.
    QTest::newRow("€ (outside Latin-1)") << "€" << 0x20ac;
    // Key_Return is the main key; Qt has a separate Key_Enter for the keypad.
    QTest::newRow("Enter is Return") << "Enter" << int(Qt::Key_Return);
    QTest::newRow("enter is unknown") << "enter" << int(Qt::Key_unknown);
    QTest::newRow("Return") << "Return" << int(Qt::Key_Return);
    QTest::newRow("Escape") << "Escape" << int(Qt::Key_Escape);
    QTest::newRow("Esc") << "Esc" << int(Qt::Key_Escape);
    QTest::newRow("Tab") << "Tab" << int(Qt::Key_Tab);
    QTest::newRow("Backspace") << "Backspace" << int(Qt::Key_Backspace);
    QTest::newRow("Delete") << "Delete" << int(Qt::Key_Delete);
    QTest::newRow("Space") << "Space" << int(Qt::Key_Space);
    QTest::newRow("space is unknown") << "space" << int(Qt::Key_unknown);
    QTest::newRow("F1 is unknown") << "F1" << int(Qt::Key_unknown);
    QTest::newRow("two characters outside the table") << "ab" << int(Qt::Key_unknown);
  }
  void keyNames() {
    QFETCH(QString, name);
    QFETCH(int, key);
    EventSpy spy(f->lineEditName);
    // Unknown names get the same reply: the command does not fail but sends Key_unknown, so a
    // misspelt name shows only in the recorded key.
    QCOMPARE(outcome(client->executeQuery("key", {{"target", "@name:lineEditName"}, {"key", name}})),
             canonical(R"({"key_pressed":true})"));
    QCOMPARE(spy.keys, QList<Qt::Key>{Qt::Key(key)});
    // "A" is no exception: an upper-case name does not add Shift.
    QCOMPARE(spy.keyModifiers.first(), Qt::KeyboardModifiers());
  }

  void modifierNames_data() {
    QTest::addColumn<QByteArray>("modifiers");
    QTest::addColumn<int>("expected");
    QTest::newRow("case-insensitive, super ignored")
        << QByteArray(R"(["CTRL","Shift","super"])") << int(Qt::ControlModifier | Qt::ShiftModifier);
    // "control" and "ctrl" name the same modifier.
    QTest::newRow("every word") << QByteArray(R"(["control","alt","meta"])")
                                << int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    QTest::newRow("repeats change nothing") << QByteArray(R"(["ctrl","Control","CTRL"])") << int(Qt::ControlModifier);
    // Entries of another type are skipped one by one and do not spoil the valid ones after them.
    QTest::newRow("entries that are no text") << QByteArray(R"([1,null,"alt"])") << int(Qt::AltModifier);
    // A bare string is not taken as a list of one: the key is sent without modifiers.
    QTest::newRow("no array") << QByteArray(R"("ctrl")") << 0;
  }
  void modifierNames() {
    QFETCH(QByteArray, modifiers);
    QFETCH(int, expected);
    EventSpy spy(f->lineEditName);
    QJsonObject params = obj("{\"modifiers\":" + modifiers + "}");
    params.insert("target", "@name:lineEditName");
    params.insert("key", "q");
    QVERIFY(client->executeAction("key", params));
    // Looked up rather than taken as the first entry, so key events recorded for the modifiers
    // themselves would not upset the test.
    const int index = int(spy.keys.indexOf(Qt::Key_Q));
    QVERIFY(index >= 0);
    QCOMPARE(int(spy.keyModifiers.at(index)), expected);
  }

  // Not blocking: no check, the answer at once, the key 10 ms later to whatever the widget is then.
  void nonBlockingKeyOnADisabledWidget() {
    // The blocking form refuses a disabled widget, as the "key: disabled" row of refusals shows.
    f->lineEditName->setEnabled(false);
    EventSpy spy(f->lineEditName);
    QCOMPARE(outcome(client->executeQuery("key", obj(R"({"target":"@name:lineEditName","key":"x","blocking":false})"))),
             canonical(R"({"key_pressed":true,"async":true})"));
    // The reply comes before the key; the retrying comparison below then runs the event loop until
    // it has arrived.
    QCOMPARE(spy.total(), 0);
    QTRY_COMPARE(spy.keys, QList<Qt::Key>{Qt::Key_X});

    // A widget destroyed in between gets nothing, and nothing fails.
    auto* doomed = new QLineEdit(f->central);
    // The command finds its target by this name.
    doomed->setObjectName("doomed");
    doomed->show();
    QVERIFY(client->executeAction("key", obj(R"({"target":"@name:doomed","key":"x","blocking":false})")));
    // Deleted before the event loop runs again, so the key is still pending. Deleting a child also
    // takes it off its parent, so the fixture will not delete it twice.
    delete doomed;
    // Long enough for the 10 ms delay to pass with the event loop running; a key sent to the dead
    // widget would crash here.
    QTest::qWait(40);
  }

  void typeText() {
    // setText() leaves the cursor at the end, which is why the typed text follows "old". Without
    // clear_first the command keeps what is there.
    f->lineEditName->setText("old");
    QCOMPARE(outcome(client->executeQuery("type", obj(R"({"target":"@name:lineEditName","text":" and new"})"))),
             canonical(R"({"typed":true,"text":" and new"})"));
    QCOMPARE(f->lineEditName->text(), QString("old and new"));
    // The last argument asks for clearing first, so "old and new" is replaced instead of extended.
    QVERIFY(client->type("@name:lineEditName", "fresh", true));
    QCOMPARE(f->lineEditName->text(), QString("fresh"));
  }

  void keySequence() {
    // Both chords must arrive, in order: Ctrl+A selects everything and Backspace deletes the
    // selection. Backspace alone would leave "select m".
    f->lineEditName->setText("select me");
    QCOMPARE(outcome(client->executeQuery("key_sequence",
                                          obj(R"({"target":"@name:lineEditName","sequence":"Ctrl+A, Backspace"})"))),
             canonical(R"({"key_sequence_sent":true,"sequence":"Ctrl+A, Backspace"})"));
    QCOMPARE(f->lineEditName->text(), QString());
  }

  void drag() {
    // One spy for each end, since the press must reach the source and the release the target. Both
    // are counted without waiting, so the drag has to be complete when the reply comes.
    EventSpy source(f->listWidget);
    EventSpy target(f->lineEditName);
    QCOMPARE(outcome(client->executeQuery("drag", obj(R"({"from":"@name:listWidget","to":"@name:lineEditName"})"))),
             canonical(R"({"dragged":true})"));
    QCOMPARE(source.count(QEvent::MouseButtonPress), 1);
    QCOMPARE(target.count(QEvent::MouseButtonRelease), 1);
  }

  void scroll_data() {
    QTest::addColumn<QByteArray>("deltas");
    QTest::addColumn<QPoint>("expected");
    // A wheel event is sent even when there is nothing to scroll by.
    QTest::newRow("none") << QByteArray("{}") << QPoint(0, 0);
    QTest::newRow("down") << canonical(R"({"delta_y":-120})") << QPoint(0, -120);
    QTest::newRow("both") << canonical(R"({"delta_x":30,"delta_y":60})") << QPoint(30, 60);
    // Neither the text "30" nor the fraction 1.5 is converted or rounded; each counts as 0.
    QTest::newRow("no numbers") << canonical(R"({"delta_x":"30","delta_y":1.5})") << QPoint(0, 0);
  }
  void scroll() {
    QFETCH(QByteArray, deltas);
    QFETCH(QPoint, expected);
    QJsonObject params = obj(deltas);
    params.insert("target", "@name:slider");
    EventSpy spy(f->slider);
    QCOMPARE(outcome(client->executeQuery("scroll", params)), canonical(R"({"scrolled":true})"));
    QCOMPARE(spy.count(QEvent::Wheel), 1);
    // The same deltas are expected as pixels and as angle, so a widget may read either.
    QCOMPARE(spy.wheelPixel, expected);
    QCOMPARE(spy.wheelAngle, expected);
  }

  void focus() {
    // Focus starts elsewhere, so the check below cannot pass unless the command moves it.
    f->spinBox->setFocus();
    QCOMPARE(outcome(client->executeQuery("focus", obj(R"({"target":"@name:lineEditName"})"))),
             canonical(R"({"focused":true})"));
    QVERIFY(f->lineEditName->hasFocus());
  }
};

KX_TEST(InputCommandsTest)

// "type" through the server puts into a field exactly the text a client sends, in any script,
// and answers with that text.
class TypeAnyTextTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  // The client is declared after the server and cleanup() keeps the same order: the client is
  // dropped first, then the server, and the widgets last.
  std::unique_ptr<pantomat::Server> server;
  std::unique_ptr<kxtest::AutomationClient> client;

  // The text a field holds.
  QString textOf(const QString& field) const {
    if (auto* line = f->findChild<QLineEdit*>(field)) return line->text();
    if (auto* plain = f->findChild<QPlainTextEdit*>(field)) return plain->toPlainText();
    if (auto* rich = f->findChild<QTextEdit*>(field)) return rich->toPlainText();
    return "no field " + field;
  }

 private slots:
  void init() {
    kxtest::startWithClient(server, client);
    f = std::make_unique<kxtest::AutomationFixture>();
    auto* plain = new QPlainTextEdit(f->central);
    plain->setObjectName("plainText");
    auto* rich = new QTextEdit(f->central);
    rich->setObjectName("richText");
    f->activate(f.get());
    // Shown explicitly, because a child added to a parent that is already visible stays hidden
    // until it is shown.
    plain->show();
    rich->show();
  }
  void cleanup() {
    client.reset();
    server.reset();
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }

  void typedExactly_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // The texts are chosen to break if they are cut or normalized on the way. The emoji and the
    // last Chinese character take two UTF-16 units each, and the family is three emoji held
    // together by joiners (U+200D). "e" with U+0308 must stay two characters and not become a
    // single "ë".
    const struct {
      const char* name;
      const char* text;
    } texts[] = {
        {"Latin-1", "Grüße, señor: ÀÉÎõü à é ß ¿¡ ÿ ×"}, {"Turkish dotted and dotless i", "İstanbul ı İI ıi"},
        {"CJK", "日本語の文字 中文 한국어 𠀋"},          {"emoji", "ok 😀 👍🏽 👨\u200d👩\u200d👧"},
        {"combining marks", "ab\u0301c e\u0308"},        {"Greek and Cyrillic", "Ελληνικά Кириллица"},
    };
    // Each of the six texts goes into each of the three kinds of field, 18 rows in all. The
    // literals are UTF-8 and have to be decoded as such.
    for (const char* field : {"lineEditName", "plainText", "richText"})
      for (const auto& t : texts) QTest::addRow("%s into %s", t.name, field) << field << QString::fromUtf8(t.text);
  }
  void typedExactly() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    const auto reply = client->request("type", {{"target", "@name:" + field}, {"text", text}});
    // Checked before the reply is dereferenced below; a request without an answer ends the test
    // here.
    QVERIFY(reply);
    QCOMPARE(reply->value("success").toBool(), true);
    // The server wraps the command's result beside "success", unlike the in-process client. The
    // extra parentheses keep the macro from splitting the braces at their commas.
    QCOMPARE(reply->value("result").toObject(), (QJsonObject{{"typed", true}, {"text", text}}));
    // The reply only echoes the text; this checks what the field really received.
    QCOMPARE(textOf(field), text);
  }
};

KX_TEST(TypeAnyTextTest)
#include "tst_input_commands.moc"
