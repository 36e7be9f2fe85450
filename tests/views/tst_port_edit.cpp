/*
 * Exercises the editor for a port's value as a user would, with key, mouse, enter and focus
 * events, and checks its values, completion popup, selection state and error tool tip. Many tests
 * use a Fixture window, which wires the editor's request for completion to a completer and offers
 * a second field to take the focus. Tests that type wait until that window is active, because
 * focus depends on it. Tool tips may go by deferred deletion, so pending deletes are flushed
 * before checking whether one is still there. The last class renders editors under the shipped
 * themes, compares pixel colours and saves a picture.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStringListModel>
#include <QVBoxLayout>
#include <memory>

#include "kx_test.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/style_palette.h"

namespace {

// Builds the sheet anew at each call, palette included, and so does not depend on any cached
// state. A theme that cannot be read gives a null string.
QString embeddedStyleSheet(const QString& theme) {
  QFile file(QString(":/resources/editor_style_%1.json").arg(theme));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return substitutePalette(buildEmbeddedStyleSheet(QString::fromUtf8(file.readAll())));
}

// Sends the enter event directly, so the result does not depend on where the real pointer is, and
// the editor has handled it by the time this returns. The event needs the same point in editor,
// window and screen coordinates.
void enter(PortEdit* edit) {
  const QPointF local(5, 5);
  QEnterEvent event(local, edit->mapTo(edit->window(), local), edit->mapToGlobal(local));
  QApplication::sendEvent(edit, &event);
}

// Objects given to deleteLater() normally die only once control is back in the event loop. This
// delivers the pending deletions at once, for every receiver, so that a QPointer can be checked
// right after it.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown window with one editor (completion of three keys) and a second widget to move focus to.
struct Fixture {
  // The order of the members matters. The completer is built on keys, so keys must come first.
  // Destruction runs backwards: the completer goes before its model, and the window goes last,
  // taking the editor and the other field with it, since the layout makes them its children.
  QWidget window;
  PortEdit* edit = new PortEdit;
  QLineEdit* other = new QLineEdit;
  QStringListModel keys{QStringList{"goal_pose", "goal_speed", "target"}};
  QCompleter completer{&keys};

  Fixture() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    edit->setCompleter(&completer);
    // The editor only emits the rectangle for the popup; opening it is left to the receiver.
    // Without this connection no popup would ever appear in these tests.
    QObject::connect(edit, &PortEdit::showCompleter, &completer, [this](QRect rect) { completer.complete(rect); });
    window.resize(300, 120);
    window.show();
    // Activation is asynchronous. The focus set below takes effect only when the window becomes
    // active, which is why the tests call qWaitForWindowActive() before they type.
    window.activateWindow();
    edit->setFocus();
  }
  bool popupVisible() const { return completer.popup()->isVisible(); }
};

}  // namespace

class PortEditValueTest : public QObject {
  Q_OBJECT
 private slots:
  // Shows three views of one text. trimmedText() drops blanks at both ends, plainValue() also
  // drops inner line breaks, and portValue() further replaces the shorthand "{=}" by the port's
  // name in braces. So " {=} " on port "goal" gives "{=}", "{=}" and "{goal}".
  void values_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("portValue");
    QTest::addColumn<QString>("trimmedText");
    QTest::newRow("shorthand with blanks") << " {=} "
                                           << "goal"
                                           << "{goal}"
                                           << "{=}";
    QTest::newRow("shorthand and line break") << "{=}\n"
                                              << "goal"
                                              << "{goal}"
                                              << "{=}";
    // The shorthand must match exactly after trimming; with blanks inside the braces the text is
    // taken literally.
    QTest::newRow("inner spaces are not shorthand") << "{ = }"
                                                    << "goal"
                                                    << "{ = }"
                                                    << "{ = }";
    // Without a port name there is nothing to put in the braces, so the shorthand stays as typed
    // and does not become "{}".
    QTest::newRow("no port name") << "{=}"
                                  << ""
                                  << "{=}"
                                  << "{=}";
    QTest::newRow("line break inside") << "a\nb "
                                       << "p"
                                       << "ab"
                                       << "a\nb";
    QTest::newRow("blank") << " \n "
                           << "p"
                           << ""
                           << "";
  }
  void values() {
    QFETCH(QString, text);
    QFETCH(QString, portName);
    QFETCH(QString, portValue);
    QFETCH(QString, trimmedText);
    PortEdit edit;
    // The port name is a dynamic property, not a constructor argument, and portValue() depends on
    // it for the shorthand.
    edit.setProperty("portName", portName);
    edit.setPlainText(text);
    QCOMPARE(edit.portValue(), portValue);
    QCOMPARE(edit.trimmedText(), trimmedText);
    QCOMPARE(edit.plainValue(), QString(trimmedText).remove('\n'));
  }

  void construction() {
    PortEdit edit;
    QCOMPARE(edit.objectName(), QString("embeddedPortLineEdit"));
    QCOMPARE(edit.property("isSelected"), QVariant(false));
    // An invalid QVariant means that the property was never set, which is different from false.
    // Only isSelected has a value from the start.
    QVERIFY(!edit.property("highlighted").isValid());
    QVERIFY(!edit.property("hasInvalidValue").isValid());
    QCOMPARE(edit.minimumHeight(), 26);
    QCOMPARE(edit.contextMenuPolicy(), Qt::NoContextMenu);
  }

  void errors() {
    PortEdit edit;
    QCOMPARE(edit.errorText(), QString());
    // Messages are joined in the order in which their numbers were first set, not by number: 1
    // comes before 0 here, so "m1" leads.
    edit.setError(1, "m1");
    edit.setError(0, "m2");
    QCOMPARE(edit.errorText(), QString("m1\n\nm2"));
    QCOMPARE(edit.property("hasInvalidValue"), QVariant(true));
    edit.setError(1, "m1 again");  // keeps its place
    QCOMPARE(edit.errorText(), QString("m1 again\n\nm2"));
    // An empty message counts as no error. It is left out of the text together with its separator,
    // and does not keep hasInvalidValue true once it is the only one left.
    edit.setError(1, "");
    QCOMPARE(edit.errorText(), QString("m2"));
    edit.clearError(0);
    QCOMPARE(edit.errorText(), QString());  // the one message left is empty
    QCOMPARE(edit.property("hasInvalidValue"), QVariant(false));
    edit.clearError(1);
    // Clearing a number that was never set has no effect, so callers need not remember what they
    // have reported.
    edit.clearError(7);
    QCOMPARE(edit.errorText(), QString());
    QCOMPARE(edit.property("hasInvalidValue"), QVariant(false));
  }

  // The key is compared with the resolved port value, so " {=}" on port "port" matches "{port}".
  // Equality alone is not enough: the text must be in braces, the case must agree, and an empty
  // text never matches an empty key.
  void highlight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("highlighted");
    QTest::newRow("same key") << "{goal}"
                              << "{goal}" << true;
    QTest::newRow("shorthand") << " {=}"
                               << "{port}" << true;
    QTest::newRow("no braces") << "goal"
                               << "goal" << false;
    QTest::newRow("other key") << "{goal}"
                               << "{other}" << false;
    QTest::newRow("empty key") << ""
                               << "" << false;
    QTest::newRow("case differs") << "{Goal}"
                                  << "{goal}" << false;
  }
  void highlight() {
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(bool, highlighted);
    PortEdit edit;
    edit.setProperty("portName", "port");
    edit.setPlainText(text);
    QCOMPARE(edit.updateHighlight(key), highlighted);
    QCOMPARE(edit.property("highlighted"), QVariant(highlighted));
    // An empty key always ends the highlighting, whatever the text. Focus loss relies on this when
    // it requests highlighting with an empty string.
    QVERIFY(!edit.updateHighlight(""));
    QCOMPARE(edit.property("highlighted"), QVariant(false));
  }
};

class PortEditKeysTest : public QObject {
  Q_OBJECT
 private slots:
  void completionAfterThreeCharacters() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "go");
    // Two characters are still too few; the third one opens the popup.
    QVERIFY(!f.popupVisible());
    QTest::keyClick(f.edit, Qt::Key_A);
    QVERIFY(f.popupVisible());
    QCOMPARE(f.completer.completionPrefix(), QString("goa"));
    // The first matching key is made current at once, so Return can choose it without an arrow
    // key. The editor's own text does not change until then.
    QCOMPARE(f.completer.popup()->currentIndex().data().toString(), QString("goal_pose"));
    QCOMPARE(f.edit->toPlainText(), QString("goa"));
  }

  void shortcutShowsWhateverTheLength() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(f.edit, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.popupVisible());
    QCOMPARE(f.edit->toPlainText(), QString());  // the shortcut types nothing
    // Hidden by hand so that the next check proves that the shortcut opened the popup again with
    // just one character in the editor.
    f.completer.popup()->hide();
    QTest::keyClick(f.edit, Qt::Key_G);
    QTest::keyClick(f.edit, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.popupVisible());
    // The text is now "go", below the three characters needed for automatic completion, so
    // ordinary typing closes a popup that the shortcut had opened.
    QTest::keyClick(f.edit, Qt::Key_O);  // second character of a short text
    QVERIFY(!f.popupVisible());
  }

  void modifiersAndPopup() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "goa");
    QVERIFY(f.popupVisible());
    // Shift is part of typing a capital and must not close the popup as other modifiers do. The
    // prefix "goaL" still finds the keys because matching ignores case.
    QTest::keyClick(f.edit, 'L', Qt::ShiftModifier);
    QVERIFY(f.popupVisible());
    QCOMPARE(f.completer.completionPrefix(), QString("goaL"));
    QTest::keyClick(f.edit, Qt::Key_X, Qt::AltModifier);
    QVERIFY(!f.popupVisible());
  }

  // With the popup open these keys belong to it: the editor neither finishes nor changes.
  void openPopupSwallowsKeys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("Backtab") << int(Qt::Key_Backtab);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }
  void openPopupSwallowsKeys() {
    QFETCH(int, key);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "tar");
    QVERIFY(f.popupVisible());
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    // QCompleter passes key presses from its popup to the editor first, and acts on them itself
    // only if the editor leaves them unaccepted. Sending the key straight to the editor tests that
    // first half: it must neither finish nor insert anything.
    QTest::keyClick(f.edit, Qt::Key(key));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(f.edit->toPlainText(), QString("tar"));
  }

  // Return in the popup chooses the entry; the typed characters stay as typed.
  void choosingFromPopupKeepsTypedCase() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "GOA");
    QVERIFY(f.popupVisible());
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    // Sent to the popup, so the choice takes the completer's own path. Only the part after the
    // prefix is inserted: "goal_pose" without its first three characters is "l_pose", which is
    // added to "GOA".
    QTest::keyClick(f.completer.popup(), Qt::Key_Return);
    QCOMPARE(f.edit->toPlainText(), QString("GOAl_pose"));
    QVERIFY(!f.popupVisible());
    QCOMPARE(finished.count(), 0);
  }

  void completionForAnotherEditorIsIgnored() {
    Fixture f;
    PortEdit second;
    // One completer can serve several editors, and each connected editor hears about a choice.
    // Only the one that the completer currently points to may insert it.
    f.completer.setWidget(&second);
    f.edit->insertCompletion("goal_pose");
    QCOMPARE(f.edit->toPlainText(), QString());
  }

  void replacedCompleterIsDisconnected() {
    Fixture f;
    QCompleter replacement(QStringList{"other"});
    f.edit->setCompleter(&replacement);
    // setCompleter() also attaches the completer to the editor and makes it ignore case; the
    // caller does neither.
    QCOMPARE(replacement.widget(), f.edit);
    QCOMPARE(replacement.caseSensitivity(), Qt::CaseInsensitive);
    // The old completer is pointed at the editor again on purpose. Otherwise the check for the
    // completer's widget would already reject the entry, and a connection left behind would go
    // unnoticed.
    f.completer.setWidget(f.edit);
    emit f.completer.activated(QString("goal_pose"));
    QCOMPARE(f.edit->toPlainText(), QString());
    emit replacement.activated(QString("other"));
    QCOMPARE(f.edit->toPlainText(), QString("other"));
  }

  void returnFinishesAndInsertsNothing() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "ab");
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    QTest::keyClick(f.edit, Qt::Key_Return);
    // Return reports the end of editing but leaves text, cursor and focus alone, so each further
    // Return reports again.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.edit->toPlainText(), QString("ab"));
    QCOMPARE(f.edit->textCursor().position(), 2);
    QVERIFY(f.edit->hasFocus());

    QTest::keyClick(f.edit, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad key acts the same
    QCOMPARE(finished.count(), 2);
    QCOMPARE(f.edit->toPlainText(), QString("ab"));

    // With Shift, Return inserts a line break and does not finish. The break remains in the text
    // but not in the port value, hence "ab\nc" against "abc".
    QTest::keyClick(f.edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(f.edit, Qt::Key_C);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(f.edit->toPlainText(), QString("ab\nc"));
    QCOMPARE(f.edit->portValue(), QString("abc"));
  }

  // The receiver of editingFinished may shorten the text; the cursor stays inside it.
  void returnWhenTextIsTrimmedByReceiver() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClicks(f.edit, "  xy   ");
    // The text has 7 characters with the cursor at the end, and this receiver cuts it to 2 while
    // the key press is still being handled. Putting the cursor back at 7 would be out of range, so
    // it must end at 2.
    connect(f.edit, &PortEdit::editingFinished, f.edit, [&f] { f.edit->setPlainText(f.edit->trimmedText()); });
    QTest::keyClick(f.edit, Qt::Key_Return);
    QCOMPARE(f.edit->toPlainText(), QString("xy"));
    QCOMPARE(f.edit->textCursor().position(), 2);
  }
};

class PortEditFocusTest : public QObject {
  Q_OBJECT
 private slots:
  void focusFollowsSelection() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The focus arrives through the event loop after activation, so the property is polled, not
    // read once.
    QTRY_COMPARE(f.edit->property("isSelected"), QVariant(true));
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    QSignalSpy highlight(f.edit, &PortEdit::highlightPortsRequested);
    QTest::keyClicks(f.edit, "{k}");
    // Each edit requests highlighting for the current value, so only the last request carries the
    // complete key. The spy is then cleared to count the focus loss alone.
    QCOMPARE(highlight.last().at(0).toString(), QString("{k}"));
    highlight.clear();
    f.other->setFocus();
    QCOMPARE(f.edit->property("isSelected"), QVariant(false));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(highlight.count(), 1);
    // Leaving the editor requests an empty key, which clears the highlighting of the other ports.
    QCOMPARE(highlight.at(0).at(0).toString(), QString());

    // Text set while unfocused asks for no highlighting.
    f.edit->setPlainText("{x}");
    QCOMPARE(highlight.count(), 1);
  }

  void readOnlyIsNeverSelected() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The focus has to go away first, so that setFocus() below causes a new focus-in with the
    // editor already read-only.
    f.other->setFocus();
    f.edit->setReadOnly(true);
    f.edit->setFocus();
    QVERIFY(f.edit->hasFocus());
    QCOMPARE(f.edit->property("isSelected"), QVariant(false));
  }

  void mousePressSelectsNode() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.edit->setProperty("portName", "goal");
    f.edit->setPlainText("{=}");
    // The spies are created after the text is set, so requests caused by setPlainText() are not
    // counted.
    QSignalSpy select(f.edit, &PortEdit::selectNodeRequested);
    QSignalSpy highlight(f.edit, &PortEdit::highlightPortsRequested);
    // The clicks go to the viewport, because that is the widget which receives mouse events in a
    // scroll area. The signal's argument tells whether Ctrl was held.
    QTest::mouseClick(f.edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(f.edit->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    QCOMPARE(select.count(), 2);
    QCOMPARE(select.at(0).at(0).toBool(), false);
    QCOMPARE(select.at(1).at(0).toBool(), true);
    // The number of highlight requests is left open; what matters is that the first one carries
    // the resolved key, not "{=}".
    QVERIFY(highlight.count() >= 1);
    QCOMPARE(highlight.at(0).at(0).toString(), QString("{goal}"));
  }
};

class PortEditToolTipTest : public QObject {
  Q_OBJECT
 private slots:
  void opensOnEnterWithErrors() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    enter(f.edit);
    QVERIFY(!f.edit->errorToolTip());  // nothing to show

    f.edit->setError(0, "m1");
    f.edit->setError(1, "m2");
    enter(f.edit);
    // The QPointer follows the widget itself, while errorToolTip() returns what the editor
    // currently refers to. The end of this test needs the difference.
    QPointer<PortEditErrorToolTip> tip = f.edit->errorToolTip();
    QVERIFY(tip);
    QCOMPARE(tip->text(), QString("m1\n\nm2"));
    QCOMPARE(tip->objectName(), QString("embeddedPortEditErrorToolTip"));
    // The tool tip is a child of the window, not of the editor, and is placed in screen
    // coordinates right below the editor.
    QCOMPARE(tip->parentWidget(), &f.window);
    QVERIFY(tip->isVisible());
    QVERIFY(tip->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QCOMPARE(tip->pos(), f.edit->mapToGlobal(QPoint(0, f.edit->height())));

    enter(f.edit);  // one tool tip at a time
    QCOMPARE(f.edit->errorToolTip(), tip.data());

    f.edit->setError(1, "m2");  // same message: nothing changes
    QCOMPARE(f.edit->errorToolTip(), tip.data());
    // A changed message makes the editor drop its reference, so the next enter can open a tool tip
    // with the new text. The old one is not deleted, as the flush below shows.
    f.edit->setError(1, "m3");  // forgotten, not closed
    QVERIFY(!f.edit->errorToolTip());
    flushDeletes();
    QVERIFY(tip);
  }

  // A move inside the editor before Qt has sent it an enter opens the tool tip all the same.
  void moveInsideOpensToolTip() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.edit->setError(0, "bad value");
    // Confirms the starting point: no enter has arrived, so only the move sent below can open the
    // tool tip.
    QVERIFY(!f.edit->underMouse());
    const QPointF pos(4, 4);
    QMouseEvent move(QEvent::MouseMove, pos, f.edit->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(f.edit->viewport(), &move);
    QVERIFY(f.edit->errorToolTip());
    QCOMPARE(f.edit->errorToolTip()->text(), QString("bad value"));
  }

  // Clicks and the wheel close the tool tip even over the other field, so it has to watch events
  // beyond its own editor. A leave counts only when it comes from that editor, and plain moves
  // never close it.
  void closingEvents_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");
    QTest::newRow("mouse move elsewhere") << "move" << false;
    QTest::newRow("leave of another widget") << "otherLeave" << false;
    QTest::newRow("leave of the editor") << "leave" << true;
    QTest::newRow("click elsewhere") << "click" << true;
    QTest::newRow("click in the editor") << "clickEditor" << true;
    QTest::newRow("key") << "key" << true;
    QTest::newRow("wheel") << "wheel" << true;
  }
  void closingEvents() {
    QFETCH(QString, action);
    QFETCH(bool, closes);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.edit->setError(0, "bad value");
    enter(f.edit);
    QPointer<PortEditErrorToolTip> tip = f.edit->errorToolTip();
    QVERIFY(tip);
    if (action == "move") QTest::mouseMove(f.other, QPoint(3, 3));
    if (action == "otherLeave") {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(f.other, &leave);
    }
    if (action == "leave") {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(f.edit, &leave);
    }
    if (action == "click") QTest::mouseClick(f.other, Qt::LeftButton);
    if (action == "clickEditor") QTest::mouseClick(f.edit->viewport(), Qt::LeftButton);
    if (action == "key") QTest::keyClick(f.edit, Qt::Key_A);
    if (action == "wheel") {
      QWheelEvent wheel(QPointF(3, 3), f.other->mapToGlobal(QPointF(3, 3)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(f.other, &wheel);
    }
    // A closed tool tip may still be waiting for its deferred deletion. Without the flush the
    // pointer could be non-null although the event did close it.
    flushDeletes();
    QCOMPARE(tip.isNull(), closes);
  }

  // The tool tip may take the window activation while it opens: the editor keeps editing.
  void focusTheftDoesNotFinishEditing() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTRY_VERIFY(f.edit->hasFocus());
    f.edit->setError(0, "bad value");
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    enter(f.edit);
    QVERIFY(f.edit->errorToolTip());
    // This is the focus-out Qt sends when another window becomes active. Sending it by hand makes
    // the test independent of whether the platform activates the tool tip's window.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(f.edit, &out);
    QApplication::sendEvent(f.edit, &out);  // again while the refocus is pending
    QCOMPARE(finished.count(), 0);
    QCOMPARE(f.edit->property("isSelected"), QVariant(true));
    // Runs the event loop so that the pending refocus can happen. This also ends the period in
    // which a window switch is ignored, which the last check depends on.
    QTest::qWait(20);
    QVERIFY(f.edit->hasFocus());
    QCOMPARE(finished.count(), 0);

    // Once the tool tip is open, leaving the window is a real end of editing.
    QApplication::sendEvent(f.edit, &out);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.edit->property("isSelected"), QVariant(false));
  }

  // An editor destroyed while it waits to take its focus back does not leave the others unable
  // to finish editing on a window switch.
  void destroyedWhileRefocusing() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto doomed = std::make_unique<PortEdit>();
    doomed->setError(0, "bad value");
    // Opening the tool tip starts the period in which a focus-out leads to a refocus instead of
    // the end of editing.
    enter(doomed.get());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(doomed.get(), &out);
    doomed.reset();
    // Gives a queued refocus the chance to run after its editor is gone. It must not touch the
    // destroyed object, and the waiting state must not outlive it.
    QTest::qWait(20);
    QSignalSpy finished(f.edit, &PortEdit::editingFinished);
    QApplication::sendEvent(f.edit, &out);
    QCOMPARE(finished.count(), 1);
  }
};

// Editors in every state under each shipped theme's embedded style sheet: the colours are checked
// and the picture is written for a look by eye.
class PortEditPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void states() {
    struct Expect {
      QString theme;
      QColor plain, focusedBorder, highlighted, invalid;
      QColor nodeBackground;
    };
    // In "darker" the plain, highlighted and invalid editors share one background, so there the
    // inside colour is not expected to tell these states apart.
    const QList<Expect> themes{
        {"dark", QColor("white"), QColor("darkcyan"), QColor("#fffec8"), QColor("pink"), QColor("#1a2036")},
        {"darker", QColor("#111122"), QColor("darkcyan"), QColor("#111122"), QColor("#111122"), QColor("#1a2036")},
        {"light", QColor("white"), QColor("#008888"), QColor("#fffec8"), QColor("#ffeeee"), QColor("#f4f8f8")},
    };
    QList<QImage> pictures;
    for (const Expect& expect : themes) {
      QWidget node;
      // The sheet is set on the node only; the editors and labels inherit it and are matched by
      // object name and properties.
      node.setStyleSheet(embeddedStyleSheet(expect.theme));
      node.setAutoFillBackground(true);
      QPalette palette = node.palette();
      palette.setColor(QPalette::Window, expect.nodeBackground);
      node.setPalette(palette);
      auto* form = new QFormLayout(&node);
      auto* title = new QLabel(expect.theme);
      title->setObjectName("embeddedType");
      form->addRow(title);
      // Each editor gets the port name "goal", so the "{=}" in the highlighted row stands for
      // "{goal}" and matches the key passed later. The fixed size of 200 by 26 keeps the sampled
      // points in place.
      auto row = [&](const QString& label, const QString& text) {
        auto* name = new QLabel(label);
        name->setObjectName("embeddedPortName");
        auto* edit = new PortEdit;
        edit->setProperty("portName", "goal");
        edit->setPlainText(text);
        edit->setFixedSize(200, 26);
        edit->clearError(0);
        edit->setError(0, "");  // checked and valid, as the node widget leaves it
        edit->updateHighlight("");
        form->addRow(name, edit);
        return edit;
      };
      PortEdit* plain = row("plain", "42");
      PortEdit* focused = row("focused", "{target}");
      PortEdit* highlighted = row("highlighted", "{=}");
      PortEdit* invalid = row("invalid", "3.5x");
      highlighted->updateHighlight("{goal}");
      invalid->setError(0, "Value cannot be converted to double");
      invalid->setError(1, "Type mismatch with out: expected double, got std::string");
      form->addRow(new QWidget);  // room for the tool tip
      // addRow() with a lone widget puts it in the spanning role, so it has to be fetched from
      // there. The height of 100 leaves space below the invalid editor for the tool tip drawn in
      // later.
      form->itemAt(form->rowCount() - 1, QFormLayout::SpanningRole)->widget()->setFixedHeight(100);
      node.resize(300, 290);
      node.show();
      node.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&node));
      // Only one editor can have the focus, and the focused border is checked on this one. The
      // window must be active before that.
      focused->setFocus();
      QTRY_VERIFY(focused->hasFocus());
      enter(invalid);
      QVERIFY(invalid->errorToolTip());
      QApplication::processEvents();

      QImage picture = node.grab().toImage();
      // Samples 6 pixels from the right edge at half height, (194, 13) in a 200 by 26 editor. The
      // texts are short and end well before that point, so this is background and not a glyph.
      // Widget coordinates serve as pixel coordinates, which holds at a device pixel ratio of 1.
      const auto inside = [&](PortEdit* edit) {
        return picture.pixelColor(edit->mapTo(&node, QPoint(edit->width() - 6, edit->height() / 2)));
      };
      // x = 0 lies on the left border, and 13 is half the editor's height, away from the corners.
      const auto border = [&](PortEdit* edit) { return picture.pixelColor(edit->mapTo(&node, QPoint(0, 13))); };
      QCOMPARE(inside(plain), expect.plain);
      QCOMPARE(border(focused), expect.focusedBorder);
      QCOMPARE(inside(highlighted), expect.highlighted);
      QCOMPARE(inside(invalid), expect.invalid);
      QCOMPARE(focused->property("isSelected"), QVariant(true));

      QPainter painter(&picture);
      const QPoint tipAt = invalid->mapTo(&node, QPoint(0, invalid->height()));
      // The tool tip is a window of its own, so grabbing the node does not include it. It is
      // grabbed separately and painted where it would appear, directly below the invalid editor.
      const QImage tip = invalid->errorToolTip()->grab().toImage();
      // The point near the top edge lies above the text. The same colour is expected under each
      // theme.
      QCOMPARE(tip.pixelColor(tip.width() / 2, 2), QColor("#ffa6a6"));
      painter.drawImage(tipAt, tip);
      painter.end();
      pictures << picture;
      invalid->errorToolTip()->deleteLater();
      flushDeletes();
    }
    // Every node is resized alike, so the first picture's size is used for all, and picture i
    // starts at i times that width.
    QImage sheet(pictures[0].width() * pictures.size(), pictures[0].height(), QImage::Format_ARGB32);
    QPainter painter(&sheet);
    for (int i = 0; i < pictures.size(); ++i) painter.drawImage(i * pictures[0].width(), 0, pictures[i]);
    painter.end();
    QVERIFY(sheet.save(kxtest::tempDir() + "/port_edits.png"));
    // The variable adds a copy in a directory of the user's choice. Only the save to the temporary
    // directory decides whether the test passes.
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR"))
      sheet.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/port_edits.png");
  }
};

KX_TEST(PortEditValueTest)
KX_TEST(PortEditKeysTest)
KX_TEST(PortEditFocusTest)
KX_TEST(PortEditToolTipTest)
KX_TEST(PortEditPictureTest)

#include "tst_port_edit.moc"
