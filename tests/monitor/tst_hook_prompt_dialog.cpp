/*
 * Tests two widgets without showing them: the prompt with its three answer buttons and the dialog
 * that edits a Hook. The prompt tests read the buttons back from the frame's layout and check
 * order, geometry, font and signals in both orientations. The dialog tests open it on a hook,
 * click its buttons by object name, end it with done() or its own buttons, and then look at the
 * hook it shares with the test. The hook must change on acceptance only, and only in mode, once
 * and, for a replacement, the desired status.
 */
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "monitor/GraphicsHookPrompt.h"
#include "monitor/NodeHookConfig.h"
#include "views/editor_style.h"

using BT::NodeStatus;
using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;

namespace {

// Walks the layout rather than the child list, because children come in creation order and would
// not reveal a wrong arrangement. Items that hold no push button are skipped.
QList<QPushButton*> promptButtons(const GraphicsHookPrompt& prompt) {
  QList<QPushButton*> buttons;
  const QLayout* layout = prompt.findChild<QFrame*>("frame")->layout();
  for (int i = 0; i < layout->count(); ++i)
    if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget())) buttons << button;
  return buttons;
}

QStringList texts(const QList<QPushButton*>& buttons) {
  QStringList out;
  for (const QPushButton* button : buttons) out << button->text();
  return out;
}

// The buttons as laid out on screen: each one starts after the previous one in the given direction.
bool inOrder(const QList<QPushButton*>& buttons, Qt::Orientation orientation) {
  // QRect's bottom() and right() are the last pixel inside: a button with top 0 and height 20 has
  // bottom 19, so the next may start at 20 but not at 19. Starting at index 1 makes an empty or
  // single-button list count as ordered.
  for (int i = 1; i < buttons.size(); ++i) {
    const QRect before = buttons[i - 1]->geometry();
    const QRect now = buttons[i]->geometry();
    if (orientation == Qt::Vertical ? (now.top() <= before.bottom() || now.left() != before.left())
                                    : (now.left() <= before.right() || now.top() != before.top()))
      return false;
  }
  return true;
}

// Lays the prompt out as it is shown, without showing it.
void layOut(GraphicsHookPrompt& prompt) {
  // A hidden widget is neither polished nor laid out by itself, so each stage is forced here.
  // Polishing comes first because the style affects the size hints that adjustSize() uses.
  prompt.ensurePolished();
  prompt.adjustSize();
  prompt.findChild<QFrame*>("frame")->layout()->activate();
  prompt.layout()->activate();
}

// Top to bottom in a column, left to right in a row. The clicks test relies on the same indexes: 0
// continues, 1 is failure, 2 is success.
const QStringList kOrder{"Continue", "FAILURE", "SUCCESS"};

}  // namespace

class GraphicsHookPromptTest : public QObject {
  Q_OBJECT
 private slots:
  void newPromptIsAColumn() {
    GraphicsHookPrompt prompt;
    QCOMPARE(prompt.orientation(), Qt::Vertical);
    auto* layout = qobject_cast<QBoxLayout*>(prompt.findChild<QFrame*>("frame")->layout());
    QVERIFY(layout);
    QCOMPARE(layout->direction(), QBoxLayout::TopToBottom);
    QCOMPARE(layout->spacing(), 4);
    QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(texts(promptButtons(prompt)), kOrder);
    layOut(prompt);
    QVERIFY(inOrder(promptButtons(prompt), Qt::Vertical));
    QCOMPARE(prompt.layout()->contentsMargins(), QMargins());
  }

  void orientations() {
    GraphicsHookPrompt prompt;
    QFrame* frame = prompt.findChild<QFrame*>("frame");
    // The sequence contains changes in both directions as well as repeated values, so both the
    // rebuilding path and the path that does nothing are taken from each orientation.
    const QList<Qt::Orientation> steps{Qt::Horizontal, Qt::Horizontal, Qt::Vertical,  Qt::Vertical,
                                       Qt::Horizontal, Qt::Vertical,   Qt::Horizontal};
    for (const Qt::Orientation orientation : steps) {
      QLayout* before = frame->layout();
      // Has to be worked out before the call below, after which the two orientations are equal in
      // any case.
      const bool same = orientation == prompt.orientation();
      prompt.setOrientation(orientation);
      QCOMPARE(prompt.orientation(), orientation);
      if (same) QCOMPARE(frame->layout(), before);  // the same layout object, untouched
      auto* layout = qobject_cast<QBoxLayout*>(frame->layout());
      QVERIFY(layout);
      QCOMPARE(layout->direction(), orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
      QCOMPARE(layout->count(), 3);
      QCOMPARE(layout->spacing(), 4);
      QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
      QCOMPARE(texts(promptButtons(prompt)), kOrder);
      // The prompt takes the size of its buttons at once, so its user can place it right away.
      QCOMPARE(prompt.size(), prompt.sizeHint());
      // Comes after the size check because layOut() calls adjustSize() itself and would hide a
      // prompt that had not resized on its own.
      layOut(prompt);
      QVERIFY(inOrder(promptButtons(prompt), orientation));
    }
    // Counts all descendants, not just the buttons in the layout, so a button left behind by one
    // of the rearrangements would be noticed.
    QCOMPARE(prompt.findChildren<QPushButton*>().size(), 3);
  }

  void smallButtons() {
    GraphicsHookPrompt prompt;
    for (const QPushButton* button : promptButtons(prompt)) QCOMPARE(button->property("small"), QVariant(true));

    // The application style sheet gives them their compact 10 pt font, whatever the program's font.
    const QFont appFont = QApplication::font();
    // 14 pt differs from the expected 10 pt, so the check cannot pass merely because the buttons
    // inherit the application font.
    QFont large = appFont;
    large.setPointSize(14);
    QApplication::setFont(large);
    applyEditorStyle(true);
    GraphicsHookPrompt styled;
    // The counterpart without the "small" property: it must keep the 14 pt, which shows that the
    // rule picks out the prompt's buttons.
    QPushButton plain;
    styled.ensurePolished();
    plain.ensurePolished();
    for (const QPushButton* button : promptButtons(styled)) QCOMPARE(button->font().pointSize(), 10);
    QCOMPARE(plain.font().pointSize(), 14);
    // Style sheet and font belong to the whole application and would otherwise carry over into the
    // tests that run next.
    qApp->setStyleSheet(QString());
    QApplication::setFont(appFont);
  }

  void clicks() {
    GraphicsHookPrompt prompt;
    QSignalSpy success(&prompt, &GraphicsHookPrompt::successSelected);
    QSignalSpy failure(&prompt, &GraphicsHookPrompt::failureSelected);
    QSignalSpy resume(&prompt, &GraphicsHookPrompt::continueSelected);
    const QList<QPushButton*> buttons = promptButtons(prompt);
    // Ordered like the buttons, so spies[i] belongs to buttons[i].
    const QList<QSignalSpy*> spies{&resume, &failure, &success};
    for (int i = 0; i < 3; ++i) {
      buttons[i]->click();
      // Looks at all three spies after each click to catch a wrong signal as well as a missing
      // one. After the second click (i = 1) the counts must be 1, 1, 0.
      for (int j = 0; j < 3; ++j) QCOMPARE(spies[j]->size(), j <= i ? 1 : 0);
    }
    prompt.setOrientation(Qt::Horizontal);  // still wired after a rearrangement
    promptButtons(prompt)[2]->click();
    // One emission from the loop and one from the click above. A rearrangement that connected the
    // button a second time would give 3.
    QCOMPARE(success.size(), 2);
  }
};

namespace {

struct DialogState {
  QString mode;  // the checked mode button
  QString replace;
  bool groupEnabled;
  bool once;
};

// The names of checked buttons are appended, not assigned. Two checked at once would give a joined
// text such as "rbNonerbBreakpoint", and none an empty one, so either case fails the comparison
// with a single name.
DialogState stateOf(const NodeHookConfig& dialog) {
  DialogState state;
  for (const char* name : {"rbNone", "rbBreakpoint", "rbReplaceNode"})
    if (dialog.findChild<QRadioButton*>(name)->isChecked()) state.mode += name;
  for (const char* name : {"rbReplaceSuccess", "rbReplaceFailure"})
    if (dialog.findChild<QRadioButton*>(name)->isChecked()) state.replace += name;
  state.groupEnabled = dialog.findChild<QGroupBox*>("groupBoxReplace")->isEnabled();
  state.once = dialog.findChild<QCheckBox*>("checkBoxOnce")->isChecked();
  return state;
}

// Acts like a user's click: a check box toggles, a checked radio button in an exclusive group
// stays checked, and a disabled button ignores it. The order of clicks therefore matters where one
// choice enables another.
void check(NodeHookConfig& dialog, const char* name) {
  dialog.findChild<QAbstractButton*>(name)->click();
}

// Every field, for comparing a hook before and after.
auto fields(const Hook& hook) {
  // A member added to Hook has to be added here too, otherwise the cancel test does not notice a
  // change to it.
  return std::tuple(hook.enabled, hook.position, hook.uid, hook.mode, hook.locked, hook.once, hook.desiredStatus);
}

// A hook whose other fields are not the defaults, so a write to any of them shows.
Hook::Ptr unusualHook(HookMode mode, NodeStatus desired, bool once) {
  auto hook = std::make_shared<Hook>(1005);
  hook->enabled = false;
  hook->position = 9;
  hook->locked = true;
  hook->mode = mode;
  hook->desiredStatus = desired;
  hook->once = once;
  return hook;
}

}  // namespace

class NodeHookConfigTest : public QObject {
  Q_OBJECT
 private slots:
  void opens_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("desired");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QString>("checkedMode");
    QTest::addColumn<QString>("checkedReplace");
    QTest::addColumn<bool>("groupEnabled");
    // Modes and statuses are plain numbers so that rows can hold values outside the enums. Among
    // the modes 0 is a breakpoint, 1 a replacement and 2 none; among the statuses 2 is success, 3
    // failure and 4 skipped.
    QTest::newRow("default hook") << 2 << 4 << false << "rbNone"
                                  << "rbReplaceSuccess" << false;
    QTest::newRow("breakpoint once") << 0 << 4 << true << "rbBreakpoint"
                                     << "rbReplaceSuccess" << false;
    QTest::newRow("forcing failure once") << 1 << 3 << true << "rbReplaceNode"
                                          << "rbReplaceFailure" << true;
    QTest::newRow("forcing success") << 1 << 2 << false << "rbReplaceNode"
                                     << "rbReplaceSuccess" << true;
    // The stored failure is not shown because the mode is not a replacement: the result buttons
    // then start at success.
    QTest::newRow("breakpoint with failure kept") << 0 << 3 << false << "rbBreakpoint"
                                                  << "rbReplaceSuccess" << false;
    // A mode the dialog has no button for opens as none, as does the negative one below.
    QTest::newRow("mode from a file") << 5 << 3 << false << "rbNone"
                                      << "rbReplaceSuccess" << false;
    QTest::newRow("negative mode") << -1 << 2 << true << "rbNone"
                                   << "rbReplaceSuccess" << false;
  }
  void opens() {
    QFETCH(int, mode);
    QFETCH(int, desired);
    QFETCH(bool, once);
    QFETCH(QString, checkedMode);
    QFETCH(QString, checkedReplace);
    QFETCH(bool, groupEnabled);
    auto hook = std::make_shared<Hook>(1005);
    hook->mode = HookMode(mode);
    hook->desiredStatus = NodeStatus(desired);
    hook->once = once;
    NodeHookConfig dialog(hook);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hook Config"));
    const DialogState state = stateOf(dialog);
    QCOMPARE(state.mode, checkedMode);
    QCOMPARE(state.replace, checkedReplace);
    QCOMPARE(state.groupEnabled, groupEnabled);
    QCOMPARE(state.once, once);
  }

  void accepted_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("desired");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("newMode");
    QTest::addColumn<int>("newDesired");
    QTest::addColumn<bool>("newOnce");
    QTest::newRow("default unchanged") << 2 << 4 << false << QStringList() << 2 << 4 << false;
    QTest::newRow("replace, failure, once")
        << 2 << 4 << false << QStringList{"rbReplaceNode", "rbReplaceFailure", "checkBoxOnce"} << 1 << 3 << true;
    // The desired status is written only together with the replace mode, so the old 3 survives the
    // change to a breakpoint.
    QTest::newRow("then a breakpoint keeps the status")
        << 1 << 3 << true << QStringList{"rbBreakpoint", "checkBoxOnce"} << 0 << 3 << false;
    // The hook holds failure (3), but as a breakpoint it opens with success preselected. Choosing
    // replace without touching the result therefore writes 2.
    QTest::newRow("replace with the default success")
        << 0 << 3 << false << QStringList{"rbReplaceNode"} << 1 << 2 << false;
    // The failure picked in between is dropped, since none is the mode at acceptance: the status
    // stays 4.
    QTest::newRow("failure chosen, then none")
        << 2 << 4 << false << QStringList{"rbReplaceNode", "rbReplaceFailure", "rbNone"} << 2 << 4 << false;
    QTest::newRow("forced failure to success") << 1 << 3 << true << QStringList{"rbReplaceSuccess"} << 1 << 2 << true;
    // Accepting without a click still writes: mode 7 was shown as none and is stored as 2.
    QTest::newRow("unknown mode accepted") << 7 << 2 << false << QStringList() << 2 << 2 << false;
  }
  void accepted() {
    QFETCH(int, mode);
    QFETCH(int, desired);
    QFETCH(bool, once);
    QFETCH(QStringList, clicks);
    QFETCH(int, newMode);
    QFETCH(int, newDesired);
    QFETCH(bool, newOnce);
    const Hook::Ptr hook = unusualHook(HookMode(mode), NodeStatus(desired), once);
    NodeHookConfig dialog(hook);
    for (const QString& name : clicks) check(dialog, qPrintable(name));
    // Ends the dialog directly, so the test needs no event loop and no modal exec().
    dialog.done(QDialog::Accepted);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(int(hook->mode), newMode);
    QCOMPARE(int(hook->desiredStatus), newDesired);
    QCOMPARE(hook->once, newOnce);
    // Never touched by the dialog.
    QCOMPARE(hook->enabled, false);
    QCOMPARE(hook->position, 9);
    QCOMPARE(hook->uid, 1005);
    QCOMPARE(hook->locked, true);
  }

  void groupFollowsReplace() {
    NodeHookConfig dialog(std::make_shared<Hook>(1005));
    check(dialog, "rbReplaceNode");
    QVERIFY(stateOf(dialog).groupEnabled);
    check(dialog, "rbBreakpoint");
    QCOMPARE(stateOf(dialog).mode, QStringLiteral("rbBreakpoint"));  // one mode at a time
    QVERIFY(!stateOf(dialog).groupEnabled);
    check(dialog, "rbReplaceNode");
    check(dialog, "rbReplaceFailure");
    QCOMPARE(stateOf(dialog).replace, QStringLiteral("rbReplaceFailure"));  // one result at a time
  }

  void reopenedAfterAccept() {
    const auto hook = std::make_shared<Hook>(1005);
    {
      // The inner blocks destroy the first dialog before the second is built, so the choices can
      // only have come back through the hook.
      NodeHookConfig dialog(hook);
      check(dialog, "rbReplaceNode");
      check(dialog, "rbReplaceFailure");
      check(dialog, "checkBoxOnce");
      dialog.done(QDialog::Accepted);
    }
    {
      NodeHookConfig dialog(hook);
      const DialogState state = stateOf(dialog);
      QCOMPARE(state.mode, QStringLiteral("rbReplaceNode"));
      QCOMPARE(state.replace, QStringLiteral("rbReplaceFailure"));
      QVERIFY(state.once);
      check(dialog, "rbBreakpoint");
      dialog.done(QDialog::Accepted);
    }
    QCOMPARE(hook->mode, HookMode::Breakpoint);
    QCOMPARE(hook->desiredStatus, NodeStatus::FAILURE);
    // The second dialog opened with the box checked and nobody clicked it, so once is written back
    // as true.
    QVERIFY(hook->once);
  }

  void cancelChangesNothing_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("clicks");
    QTest::newRow("none to replace") << 2 << QStringList{"rbReplaceNode", "rbReplaceFailure", "checkBoxOnce"};
    QTest::newRow("replace to none") << 1 << QStringList{"rbNone", "checkBoxOnce"};
    QTest::newRow("breakpoint to replace") << 0 << QStringList{"rbReplaceNode", "rbReplaceSuccess"};
  }
  void cancelChangesNothing() {
    QFETCH(int, mode);
    QFETCH(QStringList, clicks);
    // Starts from failure and once set, so that the clicks of the rows would alter the hook if
    // they were applied early or despite the rejection.
    const Hook::Ptr hook = unusualHook(HookMode(mode), NodeStatus::FAILURE, true);
    // A copy by value: the dialog shares the hook itself, and a second pointer to it would change
    // along with it.
    const Hook before = *hook;
    NodeHookConfig dialog(hook);
    for (const QString& name : clicks) check(dialog, qPrintable(name));
    dialog.done(QDialog::Rejected);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(fields(*hook) == fields(before));
  }

  // As Monitor mode runs it: through the questions seam, answered with the dialog's own buttons.
  void throughTheSeam() {
    kxtest::ScriptedQuestionsScope questions;
    const auto hook = std::make_shared<Hook>(1005);
    // Cancel goes first, while the hook still has mode None. In the other order the breakpoint
    // stored by Ok would still be there after the cancelled round.
    for (const auto button : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
      // Stands in for the user during execDialog(): it makes a choice, presses the button of this
      // round and hands back the result that the dialog ended with.
      questions->onDialog = [button](QDialog& dialog) {
        dialog.findChild<QRadioButton*>("rbBreakpoint")->click();
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(button)->click();
        return dialog.result();
      };
      NodeHookConfig dialog(hook);
      const int result = Questions::current().execDialog(dialog);
      QCOMPARE(result, int(button == QDialogButtonBox::Ok ? QDialog::Accepted : QDialog::Rejected));
      QCOMPARE(hook->mode, button == QDialogButtonBox::Ok ? HookMode::Breakpoint : HookMode::None);
    }
  }

  // A null hook is allowed: the dialog opens as none, can be clicked, and accepts with nothing to
  // write to.
  void withoutHook() {
    NodeHookConfig dialog(nullptr);
    QCOMPARE(stateOf(dialog).mode, QStringLiteral("rbNone"));
    check(dialog, "rbReplaceNode");
    dialog.done(QDialog::Accepted);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
};

KX_TEST(GraphicsHookPromptTest)
KX_TEST(NodeHookConfigTest)
#include "tst_hook_prompt_dialog.moc"
