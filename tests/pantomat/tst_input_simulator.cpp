/*
 * Checks that InputSimulator delivers mouse, wheel, key and focus input, and that a widget which
 * is null, hidden, disabled or destroyed meanwhile receives none. Tests call the simulator on
 * widgets in a fixture window that init() rebuilds, then compare the returned ActionResult with
 * what an EventSpy recorded. click() only schedules its work, so its tests must run the event loop
 * before they count; double clicks, right clicks and key input are checked directly after the
 * call. Qt Test keeps a process-wide record of held mouse buttons, which therefore has to be
 * cleared between tests.
 */
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "input_event_spy.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/InputSimulator.h"

using kxtest::EventSpy;
using pantomat::ActionResult;
using pantomat::InputSimulator;

namespace {

using Operation = std::function<ActionResult(const InputSimulator&, QWidget* subject, QWidget* other)>;

// Lets data rows name an operation by text and run it with fixed, ordinary arguments. The table is
// built on the first call and kept. A name that is not a key yields an empty std::function, which
// throws when called, so the data functions must spell the names exactly as here.
const QHash<QString, Operation>& operations() {
  // In a drag the subject can be at either end: "drag from" makes it the source, "drag to" the
  // destination. The remaining entries ignore the other widget, so nullptr will do for it there.
  static const QHash<QString, Operation> ops = {
      {"click", [](auto& in, QWidget* w, QWidget*) { return in.click(w); }},
      {"doubleClick", [](auto& in, QWidget* w, QWidget*) { return in.doubleClick(w); }},
      {"rightClick", [](auto& in, QWidget* w, QWidget*) { return in.rightClick(w); }},
      {"mousePress", [](auto& in, QWidget* w, QWidget*) { return in.mousePress(w, Qt::LeftButton); }},
      {"mouseRelease", [](auto& in, QWidget* w, QWidget*) { return in.mouseRelease(w, Qt::LeftButton); }},
      {"hover", [](auto& in, QWidget* w, QWidget*) { return in.hover(w); }},
      {"scroll", [](auto& in, QWidget* w, QWidget*) { return in.scroll(w, 0, 120); }},
      {"keyClick", [](auto& in, QWidget* w, QWidget*) { return in.keyClick(w, Qt::Key_A); }},
      {"keyPress", [](auto& in, QWidget* w, QWidget*) { return in.keyPress(w, Qt::Key_A); }},
      {"keyRelease", [](auto& in, QWidget* w, QWidget*) { return in.keyRelease(w, Qt::Key_A); }},
      {"keySequence", [](auto& in, QWidget* w, QWidget*) { return in.keySequence(w, QKeySequence("Ctrl+A")); }},
      {"typeText", [](auto& in, QWidget* w, QWidget*) { return in.typeText(w, "abc"); }},
      {"drag from", [](auto& in, QWidget* w, QWidget* other) { return in.drag(w, {}, other, {}); }},
      {"drag to", [](auto& in, QWidget* w, QWidget* other) { return in.drag(other, {}, w, {}); }},
      {"setFocus", [](auto& in, QWidget* w, QWidget*) { return in.setFocus(w); }},
  };
  return ops;
}

}  // namespace

class InputSimulatorTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  InputSimulator input;

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->activate(f.get());
  }
  // The active window and Qt Test's held buttons outlive the fixture; a button left over from one
  // test would turn the moves of a later one into drags.
  void cleanup() {
    f.reset();
    QApplication::setActiveWindow(nullptr);
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  }

  // Every operation checks its widget first and then sends nothing at all.
  void refusedWidgets_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    // Has to follow the keys of operations(): 15 names in three states give 45 rows, and an
    // operation added there is not covered until it is listed here.
    const QStringList names = {"click",       "doubleClick", "rightClick", "mousePress", "mouseRelease",
                               "hover",       "scroll",      "keyClick",   "keyPress",   "keyRelease",
                               "keySequence", "typeText",    "drag from",  "drag to",    "setFocus"};
    for (const QString& name : names) {
      QTest::addRow("%s, null", qPrintable(name)) << name << "null"
                                                  << "Target widget is null";
      QTest::addRow("%s, hidden", qPrintable(name)) << name << "hidden"
                                                    << "Target widget is not visible";
      // Focus is tried on a disabled widget, and Qt refuses it.
      QTest::addRow("%s, disabled", qPrintable(name))
          << name << "disabled"
          << (name == "setFocus" ? "Failed to set focus on widget" : "Target widget is not enabled");
    }
  }
  void refusedWidgets() {
    QFETCH(QString, operation);
    QFETCH(QString, state);
    QFETCH(QString, error);
    // The state is set before the spy exists, so events that hide() and setEnabled() send at once
    // are not counted. The submit button stays usable, so in the drag rows only the subject can
    // cause the refusal.
    QWidget* subject = f->lineEditName;
    if (state == "null") subject = nullptr;
    if (state == "hidden") subject->hide();
    if (state == "disabled") subject->setEnabled(false);
    EventSpy anywhere;
    const ActionResult result = operations().value(operation)(input, subject, f->buttonSubmit);
    QTest::qWait(30);  // a scheduled click would have fired by now
    QVERIFY(!result.success);
    QCOMPARE(result.error, error);
    QCOMPARE(anywhere.total(), 0);
  }

  // QPoint() is (0, 0) and null, and the centre is expected for it. QPoint(-1, -1) is a marker
  // that click() replaces with the real centre, since the button's size is not known here. A
  // programmatic click emits clicked() without a mouse press; right and middle presses reach the
  // button but emit nothing.
  void click_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("clicks");   // clicked() emissions
    QTest::addColumn<int>("presses");  // mouse presses the button saw
    QTest::newRow("left at the null position: programmatic") << int(Qt::LeftButton) << QPoint() << 1 << 0;
    QTest::newRow("left at the centre given: programmatic") << int(Qt::LeftButton) << QPoint(-1, -1) << 1 << 0;
    QTest::newRow("left elsewhere: mouse events") << int(Qt::LeftButton) << QPoint(2, 2) << 1 << 1;
    QTest::newRow("right: mouse events") << int(Qt::RightButton) << QPoint() << 0 << 1;
    QTest::newRow("middle: mouse events") << int(Qt::MiddleButton) << QPoint() << 0 << 1;
  }
  void click() {
    QFETCH(int, button);
    QFETCH(QPoint, pos);
    QFETCH(int, clicks);
    QFETCH(int, presses);
    QPushButton* target = f->buttonSubmit;
    if (pos == QPoint(-1, -1)) pos = QPoint(target->width() / 2, target->height() / 2);
    QSignalSpy clicked(target, &QPushButton::clicked);
    EventSpy spy(target);
    QVERIFY(input.click(target, Qt::MouseButton(button), pos).success);
    QCOMPARE(clicked.size(), 0);  // scheduled, not yet delivered
    QTest::qWait(10);
    // Adding clicks and releases lets one wait serve both paths: a programmatic click reaches 1 +
    // 0, a left click at (2, 2) 1 + 1, a right click 0 + 1. Waiting for clicked() alone would end
    // at once for the right button, which expects none.
    QTRY_COMPARE(clicked.size() + spy.count(QEvent::MouseButtonRelease), clicks + presses);
    QCOMPARE(clicked.size(), clicks);
    QCOMPARE(spy.count(QEvent::MouseButtonPress), presses);
    if (presses) QCOMPARE(spy.lastMousePos, pos.isNull() ? QPoint(target->width() / 2, target->height() / 2) : pos);
  }

  // Both calls succeed because the widget is still there when they are made. It is deleted before
  // the event loop runs again, so the scheduled delivery, by mouse events or programmatic, has to
  // notice that it is gone.
  void clickedWidgetDestroyedMeanwhile() {
    auto* doomed = new QPushButton("Doomed", f->central);
    doomed->show();
    int clicks = 0;
    connect(doomed, &QPushButton::clicked, this, [&] { ++clicks; });
    EventSpy anywhere;
    QVERIFY(input.click(doomed, Qt::RightButton).success);
    QVERIFY(input.click(doomed).success);
    delete doomed;
    QTest::qWait(40);
    QCOMPARE(clicks, 0);
    QCOMPARE(anywhere.total(), 0);
  }

  void otherMouseInput() {
    // A scroll area takes its mouse events on the viewport, not on the list widget itself. The
    // double click is expected without a plain press in front of it.
    QWidget* viewport = f->listWidget->viewport();
    EventSpy onViewport(viewport);
    QVERIFY(input.doubleClick(viewport).success);
    QCOMPARE(onViewport.types, QList<QEvent::Type>({QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}));
    QCOMPARE(onViewport.lastMousePos, QPoint(viewport->width() / 2, viewport->height() / 2));
    // A double click ends with the button up; neither Qt Test nor the application may keep it
    // held for later moves.
    QCOMPARE(QTestPrivate::qtestMouseButtons, Qt::MouseButtons(Qt::NoButton));
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::MouseButtons(Qt::NoButton));
    EventSpy onButton(f->buttonSubmit);
    QVERIFY(input.rightClick(f->buttonSubmit, QPoint(3, 4)).success);
    QCOMPARE(onButton.types, QList<QEvent::Type>({QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
    QCOMPARE(onButton.lastMousePos, QPoint(3, 4));
  }

  // The same delta is expected as pixel and as angle delta, signs included, and a zero delta is
  // not skipped.
  void scroll_data() {
    QTest::addColumn<QPoint>("delta");
    QTest::newRow("both ways") << QPoint(3, -120);
    QTest::newRow("none still sends") << QPoint(0, 0);
  }
  void scroll() {
    QFETCH(QPoint, delta);
    EventSpy spy(f->scrollArea);
    QVERIFY(input.scroll(f->scrollArea, delta.x(), delta.y()).success);
    QCOMPARE(spy.count(QEvent::Wheel), 1);
    QCOMPARE(spy.wheelPixel, delta);
    QCOMPARE(spy.wheelAngle, delta);
  }

  void keys() {
    QLineEdit* edit = f->lineEditName;
    edit->setText("xyz");
    // Two chords in one sequence: Ctrl+A selects "xyz", then B replaces the selection with "b",
    // lower case because there is no Shift. The next key appends to it, and an empty sequence
    // succeeds without sending anything.
    QVERIFY(input.keySequence(edit, QKeySequence("Ctrl+A, B")).success);
    QCOMPARE(edit->text(), QString("b"));
    QVERIFY(input.keyClick(edit, Qt::Key_C).success);
    QCOMPARE(edit->text(), QString("bc"));
    EventSpy spy(edit);
    QVERIFY(input.keySequence(edit, QKeySequence()).success);
    QCOMPARE(spy.total(), 0);
  }

  // Focus first when the field has none; one key event per character with its text, the two
  // halves of a surrogate pair in one; characters outside Latin-1 have no key.
  void typeText() {
    QLineEdit* edit = f->lineEditName;
    f->buttonSubmit->setFocus();
    EventSpy spy(edit);
    QVERIFY(input.typeText(edit, QString::fromUtf8("aé€😀b")).success);
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->text(), QString::fromUtf8("aé€😀b"));
    QCOMPARE(spy.keyTexts,
             QStringList({"a", QString::fromUtf8("é"), QString::fromUtf8("€"), QString::fromUtf8("😀"), "b"}));
    // The string has six UTF-16 units but gives five key events. The accented letter has the key
    // of its capital, while the euro sign and the emoji travel by their text alone, with key 0.
    QCOMPARE(spy.keys, QList<Qt::Key>({Qt::Key_A, Qt::Key_Eacute, Qt::Key(0), Qt::Key(0), Qt::Key_B}));
  }

  void lineBreaksAreReturn() {
    auto* edit = new QPlainTextEdit(f->central);
    edit->show();
    QVERIFY(input.typeText(edit, "x\ny\r\tz").success);
    QCOMPARE(edit->toPlainText(), QString("x\ny\n\tz"));
  }

  // Qt Test aborts the process on keys and characters outside its tables; every key Qt names and
  // every character a client may type must get through without that.
  void everyKeyAndCharacter() {
    QLineEdit* edit = f->lineEditName;
    const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
    // Reading the enumerators through the meta-enum covers keys of whichever Qt is built against.
    // Only success is checked, as many of these keys edit the text or move the cursor.
    for (int i = 0; i < keys.keyCount(); ++i) {
      const auto key = Qt::Key(keys.value(i));
      QVERIFY(input.keyClick(edit, key).success);
      QVERIFY(input.keyClick(edit, key, Qt::ShiftModifier | Qt::AltModifier).success);
    }
    for (int key : {0, 0x61, 0xe9, 0x20ac, 0x1000100, 0x01ffffff}) QVERIFY(input.keyClick(edit, Qt::Key(key)).success);
    QVERIFY(input.keySequence(edit, QKeySequence(Qt::Key_unknown)).success);
    QString everything;
    for (char16_t c = 0; c < 0x180; ++c) everything += QChar(c);
    QVERIFY(input.typeText(edit, everything + QString::fromUtf8("€😀")).success);

    // Every printable Latin-1 character arrives as itself.
    QString printable;
    // Skips the control range 0x7f to 0x9f, leaving 95 characters up to 0x7e and 96 from 0xa0, 191
    // in all.
    for (char16_t c = 0x20; c <= 0xff; ++c)
      if (c < 0x7f || c >= 0xa0) printable += QChar(c);
    edit->clear();
    QVERIFY(input.typeText(edit, printable).success);
    QCOMPARE(edit->text(), printable);
  }

  void setFocus() {
    QVERIFY(input.setFocus(f->spinBox).success);
    QVERIFY(f->spinBox->hasFocus());
    QVERIFY(input.clearFocus().success);
    QVERIFY(!f->spinBox->hasFocus());
  }

  // A widget whose deletion is pending goes while the operation processes events; it gets
  // nothing afterwards.
  void widgetDestroyedWhileProcessing_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("typeText") << "typeText";
    QTest::newRow("setFocus") << "setFocus";
  }
  void widgetDestroyedWhileProcessing() {
    QFETCH(QString, operation);
    QPointer<QLineEdit> edit = new QLineEdit(f->central);
    edit->show();
    f->buttonSubmit->setFocus();
    EventSpy anywhere;
    ActionResult result;
    bool aliveAtStart = false;
    QEventLoop loop;
    QTimer::singleShot(0, this, [&] {
      aliveAtStart = !edit.isNull();
      result = operations().value(operation)(input, edit, nullptr);
      loop.quit();
    });
    // Pending when the operation starts (as for a dialog closed with delete-on-close just before);
    // the operation's own event processing carries it out.
    edit->deleteLater();
    loop.exec();
    // The widget must be alive when the operation begins. Otherwise the null error would only
    // repeat the null rows of refusedWidgets() and not show that the target is looked at again
    // after events were processed.
    QVERIFY(aliveAtStart);
    QVERIFY(!edit);
    QCOMPARE(result.error, QString("Target widget is null"));
    QCOMPARE(anywhere.count(QEvent::KeyPress), 0);
  }

  void drag() {
    EventSpy source(f->listWidget->viewport());
    EventSpy target(f->lineEditName);
    QVERIFY(input.drag(f->listWidget->viewport(), {}, f->lineEditName, QPoint(5, 5)).success);
    QCOMPARE(source.count(QEvent::MouseButtonPress), 1);
    QCOMPARE(target.count(QEvent::MouseButtonRelease), 1);
    QCOMPARE(target.lastMousePos, QPoint(5, 5));
    QCOMPARE(QTestPrivate::qtestMouseButtons, Qt::MouseButtons(Qt::NoButton));
  }

  void dragTargetDestroyedDuringMoves() {
    auto* dropTarget = new QLineEdit(f->central);
    dropTarget->show();
    EventSpy anywhere;
    // The timer can fire only while drag() itself processes events, which is expected after the
    // press and before the release: one press is seen and no release.
    QTimer::singleShot(0, this, [dropTarget] { delete dropTarget; });
    const ActionResult result = input.drag(f->listWidget->viewport(), {}, dropTarget, {});
    QCOMPARE(result.error, QString("Target widget is null"));
    QCOMPARE(anywhere.count(QEvent::MouseButtonPress), 1);
    QCOMPARE(anywhere.count(QEvent::MouseButtonRelease), 0);
    // Qt Test no longer believes the button is held, so a later hover is no drag.
    QCOMPARE(QTestPrivate::qtestMouseButtons, Qt::MouseButtons(Qt::NoButton));
  }
};

KX_TEST(InputSimulatorTest)
#include "tst_input_simulator.moc"
