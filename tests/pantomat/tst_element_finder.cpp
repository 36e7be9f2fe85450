/*
 * Checks ElementFinder against the fixture window and its two dialogs: the selector grammar, the
 * cache, the written paths and the list search. resolve() looks a selector up afresh, find() does
 * the same behind a cache, pathFor() writes a path that resolve() can read back, and findAll()
 * gives lists. Many tests rest on one sign: find() returns the path from pathFor() when it has
 * resolved afresh, and the selector itself when the cache answered. A selector used to tell the
 * two apart must therefore differ from the path of its widget. Role selectors such as "@ok" also
 * depend on which window is active, so tests set that first.
 */
#include <QDial>
#include <QPointer>
#include <memory>

#include "fixture_test.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/ElementFinder.h"
#include "pantomat/limits.h"

using pantomat::ElementFinder;
using pantomat::FindOptions;
using pantomat::FindResult;

namespace {

// The fixture's widgets by the keys the tables use; "" is no widget.
QWidget* pick(kxtest::AutomationFixture& f, const QString& key) {
  // Built anew on each call, because the pointers belong to the fixture passed in. The dialog
  // buttons are asked from their button boxes by standard button.
  const QHash<QString, QWidget*> widgets = {
      {"fixture", &f},
      {"central", f.central},
      {"labelOk", f.labelOk},
      {"labelName", f.labelName},
      {"lineEditName", f.lineEditName},
      {"buttonSubmit", f.buttonSubmit},
      {"buttonToggle", f.buttonToggle},
      {"buttonRow", f.buttonRow},
      {"buttonNested", f.buttonNested},
      {"one", f.unnamed[0]},
      {"two", f.unnamed[1]},
      {"three", f.unnamed[2]},
      {"groupBox", f.groupBox},
      {"checkOption", f.checkOption},
      {"slider", f.slider},
      {"scrollContent", f.scrollContent},
      {"hiddenChild", f.hiddenChild},
      {"modalDialog", f.modalDialog},
      {"modelessDialog", f.modelessDialog},
      {"modalButtons", f.modalButtons},
      {"modalOk", f.modalButtons->button(QDialogButtonBox::Ok)},
      {"modalCancel", f.modalButtons->button(QDialogButtonBox::Cancel)},
      {"sure", f.buttonSure},
      {"proceed", f.buttonProceed},
      {"modelessClose", f.modelessButtons->button(QDialogButtonBox::Close)},
  };
  // An unknown key gives null just like the empty one; grammar() guards against that mix-up by
  // comparing with the error column.
  return key.isEmpty() ? nullptr : widgets.value(key, nullptr);
}

// Role selectors search the active window. Any word other than the three names, such as "none",
// leaves no window active.
void makeActive(kxtest::AutomationFixture& f, const QString& which) {
  if (which == "modal")
    f.activate(f.modalDialog);
  else if (which == "modeless")
    f.activate(f.modelessDialog);
  else if (which == "fixture")
    f.activate(&f);
  else
    QApplication::setActiveWindow(nullptr);
}

// Used for failure messages, where the widget may well be null.
QString describeWidget(QWidget* widget) {
  return widget ? QString("%1 '%2'").arg(widget->metaObject()->className(), widget->objectName()) : QString("null");
}

}  // namespace

// Every selector form against the fixture window, through resolve() and the cached find().
class SelectorTest : public kxtest::FixtureTest {
  Q_OBJECT
 private slots:
  // Each row expects either a widget or an error, never both. grammar() runs every row through
  // resolve() and then through find(), so the two must agree on the widget and on the exact error
  // text.
  void grammar_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("active");    // window made active first: modal, modeless, fixture or none
    QTest::addColumn<QString>("expected");  // key of the widget; empty when the selector fails
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << ""
                           << "none"
                           << ""
                           << "Empty selector";

    QTest::newRow("name") << "@name:lineEditName"
                          << "none"
                          << "lineEditName"
                          << "";
    QTest::newRow("name of a window") << "@name:modelessDialog"
                                      << "none"
                                      << "modelessDialog"
                                      << "";
    QTest::newRow("name inside a dialog") << "@name:modalButtons"
                                          << "none"
                                          << "modalButtons"
                                          << "";
    QTest::newRow("name missing") << "@name:nope"
                                  << "none"
                                  << ""
                                  << "No widget with objectName 'nope'";
    QTest::newRow("name is case-sensitive") << "@name:LineEditName"
                                            << "none"
                                            << ""
                                            << "No widget with objectName 'LineEditName'";

    QTest::newRow("class") << "@class:QSlider"
                           << "none"
                           << "slider"
                           << "";
    // A window can be the result of resolve(), while findAll() with the same selector leaves
    // windows out; see classOfTheWindowFindsNoWindow().
    QTest::newRow("class of the window itself") << "@class:QMainWindow"
                                                << "none"
                                                << "fixture"
                                                << "";
    // QSlider inherits QAbstractSlider, but the selector is compared with the widget's own class
    // name and not with its ancestors.
    QTest::newRow("base class never matches") << "@class:QAbstractSlider"
                                              << "none"
                                              << ""
                                              << "No widget with class 'QAbstractSlider'";
    QTest::newRow("class is case-sensitive") << "@class:qslider"
                                             << "none"
                                             << ""
                                             << "No widget with class 'qslider'";

    QTest::newRow("text of a button") << "@text:Submit"
                                      << "none"
                                      << "buttonSubmit"
                                      << "";
    // Texts are compared raw, "&" included; the row "text without the mnemonic marker" shows the
    // same label missed.
    QTest::newRow("text with its mnemonic") << "@text:&Name:"
                                            << "none"
                                            << "labelName"
                                            << "";
    // For a group box the title plays the part of the text.
    QTest::newRow("title of a group box") << "@text:Options"
                                          << "none"
                                          << "groupBox"
                                          << "";
    QTest::newRow("text without the mnemonic marker") << "@text:Name:"
                                                      << "none"
                                                      << ""
                                                      << "No widget with text 'Name:'";
    QTest::newRow("line edits have no text") << "@text:Your name"
                                             << "none"
                                             << ""
                                             << "No widget with text 'Your name'";

    QTest::newRow("accessible name") << "@accessible:Volume"
                                     << "none"
                                     << "slider"
                                     << "";
    QTest::newRow("accessible name missing") << "@accessible:Loudness"
                                             << "none"
                                             << ""
                                             << "No widget with accessible name 'Loudness'";

    QTest::newRow("ok") << "@ok"
                        << "modal"
                        << "modalOk"
                        << "";
    // Role words ignore case, unlike names, classes and the prefixes before a colon.
    QTest::newRow("OK") << "@OK"
                        << "modal"
                        << "modalOk"
                        << "";
    QTest::newRow("accept") << "@accept"
                            << "modal"
                            << "modalOk"
                            << "";
    QTest::newRow("cancel") << "@cancel"
                            << "modal"
                            << "modalCancel"
                            << "";
    QTest::newRow("Reject") << "@Reject"
                            << "modal"
                            << "modalCancel"
                            << "";
    QTest::newRow("ok without active window") << "@ok"
                                              << "none"
                                              << ""
                                              << "No dialog button with role 'ok' found in active window";
    // The message gives the role in lower case, not as it was written: "@OK" is reported as 'ok'.
    QTest::newRow("OK without active window") << "@OK"
                                              << "none"
                                              << ""
                                              << "No dialog button with role 'ok' found in active window";
    QTest::newRow("role the box lacks") << "@apply"
                                        << "modal"
                                        << ""
                                        << "No dialog button with role 'apply' found in active window";
    // "@yes" gives the same button as "@ok" in the next row. The dialog has no OK button, so the
    // accept role decides for both.
    QTest::newRow("yes falls back to accept, not to yes role") << "@yes"
                                                               << "modeless"
                                                               << "proceed"
                                                               << "";
    QTest::newRow("ok falls back to accept role") << "@ok"
                                                  << "modeless"
                                                  << "proceed"
                                                  << "";
    // The Close button has the reject role in Qt, so "@no" ends at the same button that "@close"
    // names directly.
    QTest::newRow("no falls back to reject role") << "@no"
                                                  << "modeless"
                                                  << "modelessClose"
                                                  << "";
    QTest::newRow("close") << "@close"
                           << "modeless"
                           << "modelessClose"
                           << "";
    QTest::newRow("unknown role word") << "@maybe"
                                       << "modeless"
                                       << ""
                                       << "No dialog button with role 'maybe' found in active window";
    // Prefixes are case-sensitive. "@Name:" is not recognised as one, so all that follows the "@"
    // is taken as a role word and put in lower case.
    QTest::newRow("prefix in another case is a role word")
        << "@Name:x"
        << "modal"
        << ""
        << "No dialog button with role 'name:x' found in active window";
    QTest::newRow("lone @") << "@"
                            << "modal"
                            << ""
                            << "No dialog button with role '' found in active window";

    QTest::newRow("path: window by name") << "fixture"
                                          << "none"
                                          << "fixture"
                                          << "";
    QTest::newRow("path: window by class") << "QMainWindow"
                                           << "none"
                                           << "fixture"
                                           << "";
    // Empty segments are dropped, so this is the same as "fixture/central". pathSelector() uses
    // this to make many texts for one widget.
    QTest::newRow("path: extra slashes change nothing") << "//fixture//central/"
                                                        << "none"
                                                        << "central"
                                                        << "";
    // The selector is not empty, only its list of segments is, so the message is the one for paths
    // and not "Empty selector".
    QTest::newRow("path: slash alone") << "/"
                                       << "none"
                                       << ""
                                       << "No widget matching path '/'";
    QTest::newRow("path: two slashes") << "//"
                                       << "none"
                                       << ""
                                       << "No widget matching path '//'";
    // The first segment has to be the plain name or class of a window; neither an index nor, in
    // the next row, a star is understood there.
    QTest::newRow("path: index on the window segment") << "fixture[0]/central"
                                                       << "none"
                                                       << ""
                                                       << "No widget matching path 'fixture[0]/central'";
    QTest::newRow("path: star on the window segment") << "*/central"
                                                      << "none"
                                                      << ""
                                                      << "No widget matching path '*/central'";
    // The line edit is a child of `central`, not of the window: a segment may skip levels when no
    // direct child matches.
    QTest::newRow("path: descendant by name") << "fixture/lineEditName"
                                              << "none"
                                              << "lineEditName"
                                              << "";
    QTest::newRow("path: direct child by class") << "fixture/central/QLabel"
                                                 << "none"
                                                 << "labelOk"
                                                 << "";
    // A star takes any class and name, so the first child in order is the result.
    QTest::newRow("path: star is the first direct child") << "fixture/central/*"
                                                          << "none"
                                                          << "labelOk"
                                                          << "";
    // Direct children are counted first, from 0. Counted over all descendants, index 1 would be
    // "one", because the nested button comes before it.
    QTest::newRow("path: index among direct children") << "fixture/buttonRow/QPushButton[1]"
                                                       << "none"
                                                       << "two"
                                                       << "";
    // The row has three direct push buttons, indexes 0 to 2, so 3 is counted afresh over the
    // descendants: nested 0, one 1, two 2, three 3.
    QTest::newRow("path: index among descendants when direct ones are too few") << "fixture/buttonRow/QPushButton[3]"
                                                                                << "none"
                                                                                << "three"
                                                                                << "";
    // The window has no push button as a direct child, so its descendants are counted:
    // buttonSubmit is 0 and buttonToggle is 1.
    QTest::newRow("path: index counted over descendants in pre-order") << "fixture/QPushButton[1]"
                                                                       << "none"
                                                                       << "buttonToggle"
                                                                       << "";
    // A dialog is a window of its own but also a child of its owner, so a path may pass through
    // it.
    QTest::newRow("path: dialog below its owner") << "fixture/modalDialog/modalButtons"
                                                  << "none"
                                                  << "modalButtons"
                                                  << "";
    QTest::newRow("path: missing segment") << "fixture/central/nope"
                                           << "none"
                                           << ""
                                           << "No widget matching path 'fixture/central/nope'";
    // One past the four descendants counted in the row with index 3. The message quotes the whole
    // path, not the segment that failed.
    QTest::newRow("path: index past the matches") << "fixture/buttonRow/QPushButton[4]"
                                                  << "none"
                                                  << ""
                                                  << "No widget matching path 'fixture/buttonRow/QPushButton[4]'";
    // Larger than the biggest 32-bit int. A failed conversion that yields 0 must not be taken for
    // the first match.
    QTest::newRow("path: index beyond int") << "fixture/central/QPushButton[99999999999]"
                                            << "none"
                                            << ""
                                            << "No widget matching path 'fixture/central/QPushButton[99999999999]'";
    // This is 2 to the power of 32: cut down to 32 bits it would become 0 and wrongly select the
    // first push button.
    QTest::newRow("path: index that wraps to 0 in 32 bits")
        << "fixture/central/QPushButton[4294967296]"
        << "none"
        << ""
        << "No widget matching path 'fixture/central/QPushButton[4294967296]'";
    QTest::newRow("path: index beyond int alone") << "QPushButton[99999999999]"
                                                  << "none"
                                                  << ""
                                                  << "No widget matching path 'QPushButton[99999999999]'";
    QTest::newRow("path: case-sensitive") << "fixture/Central"
                                          << "none"
                                          << ""
                                          << "No widget matching path 'fixture/Central'";
  }
  void grammar() {
    QFETCH(QString, selector);
    QFETCH(QString, active);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    makeActive(*f, active);
    QWidget* want = pick(*f, expected);
    // Guards the table itself: a mistyped key would give null and could pass for an expected
    // failure.
    QVERIFY2(bool(want) == error.isEmpty(), "unknown key in the table");

    ElementFinder finder;
    QString resolveError;
    QWidget* resolved = finder.resolve(selector, resolveError);
    QVERIFY2(resolved == want, qPrintable(describeWidget(resolved)));
    QCOMPARE(resolveError, error);

    // The finder is the same one resolve() has just used. A path from pathFor() is expected below,
    // so resolve() must not have filled the cache.
    const FindResult found = finder.find(selector);
    QCOMPARE(found.widget, want);
    QCOMPARE(found.error, error);
    QCOMPARE(found.path, want ? finder.pathFor(want) : QString());
  }

  // The label's raw text is "&OK": a selector without the marker never reaches it.
  void textComparesTheRawText() {
    ElementFinder finder;
    QString error;
    QCOMPARE(finder.resolve("@text:&OK", error), f->labelOk);
    // Another widget may have exactly the text "OK", so the check is that the label is not the
    // result, not that there is none.
    QVERIFY(finder.resolve("@text:OK", error) != f->labelOk);
  }

  // "a[1][2]" is the third widget named "a[1]", not a widget "a" at some index.
  void indexBaseIsGreedy() {
    // Sets up both readings side by side: three widgets whose name looks like an indexed segment,
    // and one plain "a".
    auto* box = new QWidget(f->central);
    box->setObjectName("box");
    QWidget* children[3];
    for (auto*& child : children) {
      child = new QWidget(box);
      child->setObjectName("a[1]");
    }
    auto* plainA = new QWidget(box);
    plainA->setObjectName("a");
    ElementFinder finder;
    QString error;
    // The last pair of brackets is the index and all before it is the base, so this is the base
    // "a[1]" with index 2.
    QCOMPARE(finder.resolve("fixture/box/a[1][2]", error), children[2]);
    // Fails although three widgets bear exactly this name: the segment is read as "a" at index 1,
    // and there is just one "a".
    QCOMPARE(finder.resolve("fixture/box/a[1]", error), nullptr);  // the second widget named "a"
    QCOMPARE(finder.resolve("fixture/box/a[0]", error), plainA);
  }

  // Leading zeros are the same index; a segment that only looks like one is a plain name.
  void indexForms_data() {
    // An empty key stands for no match: the segment is then searched as a literal name or class,
    // which no widget has.
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading zeros") << "QPushButton[001]"
                                   << "two";
    // An index needs something before it; brackets alone are a name.
    QTest::newRow("no base") << "[1]"
                             << "";
    QTest::newRow("negative") << "QPushButton[-1]"
                              << "";
    QTest::newRow("sign") << "QPushButton[+1]"
                          << "";
    QTest::newRow("space inside") << "QPushButton[ 1]"
                                  << "";
    QTest::newRow("not at the end") << "QPushButton[1]x"
                                    << "";
    // Only the ASCII digits form an index. A test for Unicode digits would accept this character
    // as 1 and find a button.
    QTest::newRow("non-ASCII digit") << QString("QPushButton[%1]").arg(QChar(0x0661)) << "";  // Arabic-Indic one
  }
  void indexForms() {
    QFETCH(QString, segment);
    QFETCH(QString, expected);
    ElementFinder finder;
    QString error;
    QCOMPARE(finder.resolve("fixture/buttonRow/" + segment, error), pick(*f, expected));
  }
};

// The cache behind find(): hits, revalidation, removal and its bound.
class SelectorCacheTest : public kxtest::FixtureTest {
  Q_OBJECT
 private slots:
  // Every selector here is written differently from the path of its widget, since the test tells a
  // hit from a fresh lookup by the returned path.
  void secondFindGivesTheSelector_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "@name:lineEditName"
                          << "none"
                          << "lineEditName";
    QTest::newRow("class") << "@class:QSlider"
                           << "none"
                           << "slider";
    QTest::newRow("text") << "@text:Submit"
                          << "none"
                          << "buttonSubmit";
    QTest::newRow("accessible") << "@accessible:Volume"
                                << "none"
                                << "slider";
    QTest::newRow("role") << "@ok"
                          << "modal"
                          << "modalOk";
    QTest::newRow("path") << "fixture/buttonRow/QPushButton[1]"
                          << "none"
                          << "two";
    QTest::newRow("path with star") << "fixture/central/*"
                                    << "none"
                                    << "labelOk";
    // The slashes are needed: plain "fixture" is also what pathFor() writes for the window, and
    // the check that path and selector differ would fail.
    QTest::newRow("path of a window") << "/fixture/"
                                      << "none"
                                      << "fixture";
  }
  void secondFindGivesTheSelector() {
    QFETCH(QString, selector);
    QFETCH(QString, active);
    QFETCH(QString, expected);
    makeActive(*f, active);
    ElementFinder finder;
    const FindResult first = finder.find(selector);
    QCOMPARE(first.widget, pick(*f, expected));
    QCOMPARE(first.path, finder.pathFor(first.widget));
    // Makes sure the row can prove anything: with equal texts, the check for a hit further down
    // would pass without a cache.
    QVERIFY(first.path != selector);
    QCOMPARE(finder.cacheSize(), 1);
    const FindResult second = finder.find(selector);
    QCOMPARE(second.widget, first.widget);
    // On a hit the selector comes back as the path, which shows that the entry was used.
    QCOMPARE(second.path, selector);
    QVERIFY(second.error.isEmpty());
    // A hit adds no second entry.
    QCOMPARE(finder.cacheSize(), 1);
  }

  void destroyedWidgetIsReplaced_data() {
    QTest::addColumn<QString>("selector");
    QTest::newRow("name") << "@name:temporary";
    QTest::newRow("class") << "@class:QDial";
    QTest::newRow("text") << "@text:Temporary";
    QTest::newRow("path") << "fixture/central/temporary";
  }
  void destroyedWidgetIsReplaced() {
    QFETCH(QString, selector);
    // Creates both widgets for every row, so one lambda serves all selectors: the dial answers
    // "@class:QDial" and the button the others.
    const auto make = [&] {
      auto* button = new QPushButton("Temporary", f->central);
      button->setObjectName("temporary");
      auto* dial = new QDial(f->central);  // for the class selector
      dial->setObjectName("temporaryDial");
      // The two branches have different pointer types; the cast gives the expression the common
      // type QWidget*.
      return selector.startsWith("@class:") ? static_cast<QWidget*>(dial) : button;
    };
    ElementFinder finder;
    // A QPointer turns null when its object is destroyed, which is checked below before the
    // replacement is made.
    QPointer<QWidget> old = make();
    QCOMPARE(finder.find(selector).widget, old.data());
    // The expression has no end anchor, so it removes both "temporary" and "temporaryDial".
    qDeleteAll(f->central->findChildren<QWidget*>(QRegularExpression("^temporary")));
    QVERIFY(old.isNull());
    QWidget* replacement = make();
    // The new widget may get the memory address of the old one, so the same pointer would prove
    // little. The path compared below tells a fresh result from a hit where selector and path
    // differ, as in the name, class and text rows.
    const FindResult found = finder.find(selector);
    QCOMPARE(found.widget, replacement);
    QCOMPARE(found.path, finder.pathFor(replacement));  // resolved afresh
  }

  void destroyedWidgetWithoutReplacementFails() {
    ElementFinder finder;
    auto* temporary = new QLabel("Gone soon", f->central);
    QCOMPARE(finder.find("@text:Gone soon").widget, temporary);
    delete temporary;
    const FindResult found = finder.find("@text:Gone soon");
    QVERIFY(!found.widget);
    QCOMPARE(found.error, QString("No widget with text 'Gone soon'"));
    // The entry of the destroyed widget is removed even though nothing takes its place.
    QCOMPARE(finder.cacheSize(), 0);
  }

  // A cached widget answers only while it still matches its selector.
  void changedWidgetIsResolvedAfresh_data() {
    // The test changes object name, text and accessible name in every row, so each selector loses
    // the property it matched by, while the widget itself stays alive.
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("error");  // after the change, with nothing else matching
    QTest::newRow("renamed, by name") << "@name:lineEditName"
                                      << "No widget with objectName 'lineEditName'";
    QTest::newRow("renamed, by path") << "fixture/central/lineEditName"
                                      << "No widget matching path 'fixture/central/lineEditName'";
    QTest::newRow("text changed") << "@text:Submit"
                                  << "No widget with text 'Submit'";
    QTest::newRow("accessible name changed") << "@accessible:Volume"
                                             << "No widget with accessible name 'Volume'";
  }
  void changedWidgetIsResolvedAfresh() {
    QFETCH(QString, selector);
    QFETCH(QString, error);
    ElementFinder finder;
    QWidget* cached = finder.find(selector).widget;
    QVERIFY(cached);
    cached->setObjectName("renamed");
    // Only a push button has a text to change here; for the other widgets the cast gives null.
    if (auto* button = qobject_cast<QPushButton*>(cached)) button->setText("Sent");
    cached->setAccessibleName("Loudness");
    const FindResult found = finder.find(selector);
    QVERIFY2(!found.widget, qPrintable(describeWidget(found.widget)));
    QCOMPARE(found.error, error);
    // A failed lookup leaves no stale entry behind, so the widget cannot come back from the cache
    // later.
    QCOMPARE(finder.cacheSize(), 0);
  }

  // The name moved to another widget: the selector follows the name.
  void nameTakenOverByAnotherWidget() {
    ElementFinder finder;
    QCOMPARE(finder.find("@name:lineEditName").widget, f->lineEditName);
    // The old holder has to lose the name first. While it is still called "lineEditName" it
    // matches the selector, and the cache may go on answering with it.
    f->lineEditName->setObjectName("oldName");
    f->spinBox->setObjectName("lineEditName");
    const FindResult found = finder.find("@name:lineEditName");
    QCOMPARE(found.widget, f->spinBox);
    // The spin box's own path under its new name and not the selector, so the result was resolved
    // afresh.
    QCOMPARE(found.path, QString("fixture/central/lineEditName"));
  }

  // A path hit is checked against its window segment and its last segment only.
  void pathRevalidation() {
    ElementFinder finder;
    QCOMPARE(finder.find("fixture/buttonRow/QPushButton[1]").widget, f->unnamed[1]);
    // The base "QPushButton" can match as a class or as a name, so giving the widget a name does
    // not end the match.
    f->unnamed[1]->setObjectName("named now");  // the class still matches the base
    // The selector comes back as the path: still a hit. Neither the index nor the middle segment
    // is checked again.
    QCOMPARE(finder.find("fixture/buttonRow/QPushButton[1]").path, QString("fixture/buttonRow/QPushButton[1]"));

    QCOMPARE(finder.find("fixture/buttonSubmit").widget, f->buttonSubmit);
    // Has no parent and so must be deleted by the test; the button moved below it goes with it.
    auto* other = new QMainWindow;
    other->setObjectName("other");
    // The last segment still matches by name, but the widget's window is now "other", so the
    // cached entry no longer fits the segment "fixture".
    f->buttonSubmit->setParent(other);  // under another window now
    const FindResult moved = finder.find("fixture/buttonSubmit");
    QVERIFY(!moved.widget);
    QCOMPARE(moved.error, QString("No widget matching path 'fixture/buttonSubmit'"));
    delete other;
  }

  // The same text must give different buttons as the active window changes, although the button
  // cached first still exists and still has its role.
  void roleFollowsTheActiveWindow() {
    ElementFinder finder;
    f->activate(f->modalDialog);
    QCOMPARE(finder.find("@ok").widget, f->modalButtons->button(QDialogButtonBox::Ok));
    f->modalDialog->hide();
    f->activate(f->modelessDialog);
    const FindResult found = finder.find("@ok");
    QCOMPARE(found.widget, f->buttonProceed);
    // A path from pathFor() and not "@ok", which shows that the cached button of the hidden dialog
    // was not used.
    QCOMPARE(found.path, finder.pathFor(f->buttonProceed));
    QApplication::setActiveWindow(nullptr);
    QCOMPARE(finder.find("@ok").error, QString("No dialog button with role 'ok' found in active window"));
  }

  void failureAddsNoEntry() {
    ElementFinder finder;
    QCOMPARE(finder.find("@name:nope").widget, nullptr);
    // An empty selector is refused before the cache matters; like the other failures it leaves the
    // size at 0.
    QCOMPARE(finder.find("").error, QString("Empty selector"));
    QCOMPARE(finder.find("fixture/nope").widget, nullptr);
    QCOMPARE(finder.cacheSize(), 0);
    QVERIFY(finder.find("@name:spinBox").widget);
    QCOMPARE(finder.cacheSize(), 1);
  }

  // The return value tells whether there was an entry to remove, so it is false before the first
  // find and again right after a removal.
  void invalidate() {
    ElementFinder finder;
    QVERIFY(!finder.invalidate("@name:spinBox"));
    QVERIFY(finder.find("@name:spinBox").widget);
    // Differs from the cached text in one letter's case. The key is the selector's exact text.
    QVERIFY(!finder.invalidate("@name:spinbox"));  // exact text only
    QVERIFY(finder.invalidate("@name:spinBox"));
    QCOMPARE(finder.cacheSize(), 0);
    QVERIFY(!finder.invalidate("@name:spinBox"));
    // The next find resolves afresh and gives the path, not the selector.
    QCOMPARE(finder.find("@name:spinBox").path, QString("fixture/central/spinBox"));
  }

  // Distinct texts for one widget: slashes change nothing in a path.
  static QString pathSelector(int n) { return "fixture/" + QString(n + 1, '/') + "central"; }

  // pathSelector(n) has n + 2 slashes between the names, so pathSelector(0) is "fixture//central".
  // No value of n gives the plain "fixture/central" that pathFor() writes, so these selectors can
  // also show hits.
  void cacheIsBounded() {
    ElementFinder finder;
    // Each text is a new key for the same widget, and 1100 of them pass the limit, which is
    // checked after every insertion and not just at the end.
    for (int i = 0; i < 1100; ++i) {
      const FindResult found = finder.find(pathSelector(i));
      QCOMPARE(found.widget, f->central);
      QVERIFY(finder.cacheSize() <= pantomat::kSelectorCacheLimit);
    }
    // A literal besides the constant, so raising the limit without thought shows up here.
    QVERIFY(finder.cacheSize() <= 1024);
    // Whatever was dropped still resolves.
    QCOMPARE(finder.find(pathSelector(0)).widget, f->central);
    // Dropping an entry may cost time but must not change a result, whether the selector was
    // cached first or last.
    QCOMPARE(finder.find(pathSelector(1099)).widget, f->central);
  }

  // A full cache first gives up the entries of destroyed widgets; only when none is dead does it
  // start over.
  void fullCacheDropsDeadEntriesFirst() {
    // With a limit of L the cache will hold 24 entries that are going to die and L - 24 that stay
    // alive.
    const int dead = 24;
    ElementFinder finder;
    QList<QWidget*> temporaries;
    for (int i = 0; i < dead; ++i) {
      auto* widget = new QWidget(f->central);
      widget->setObjectName(QString("temporary%1").arg(i));
      temporaries << widget;
      QVERIFY(finder.find(QString("@name:temporary%1").arg(i)).widget);
    }
    // Runs by the size of the cache and not by a count, so it fits any limit; each new text adds
    // one entry.
    for (int i = 0; finder.cacheSize() < pantomat::kSelectorCacheLimit; ++i) finder.find(pathSelector(i));
    // The entries stay in the cache after their widgets are gone. Nothing is cleaned up until the
    // next insertion needs room.
    qDeleteAll(temporaries);

    // A new key in a full cache: the 24 dead entries go, then this one is added, which leaves L -
    // 24 + 1.
    QVERIFY(finder.find("@name:spinBox").widget);
    QCOMPARE(finder.cacheSize(), pantomat::kSelectorCacheLimit - dead + 1);
    // Live entries kept: a kept one is a hit again (its path is the selector).
    QCOMPARE(finder.find(pathSelector(0)).path, pathSelector(0));

    // Starting at 2000 gives texts that the first loop has not used, so the cache fills up again
    // with live entries.
    for (int i = 0; finder.cacheSize() < pantomat::kSelectorCacheLimit; ++i) finder.find(pathSelector(2000 + i));
    // No entry is dead this time, so the cache is emptied and just the new one is left.
    QVERIFY(finder.find("@name:slider").widget);
    QCOMPARE(finder.cacheSize(), 1);
    // Replacing an entry of a full cache is no insertion.
    for (int i = 0; finder.cacheSize() < pantomat::kSelectorCacheLimit; ++i) finder.find(pathSelector(4000 + i));
    // "@name:slider" is still cached from above. After the two renames its widget no longer
    // matches and the spin box does, so the entry is replaced under the same key.
    f->slider->setObjectName("renamed");
    f->spinBox->setObjectName("slider");
    QCOMPARE(finder.find("@name:slider").widget, f->spinBox);
    // The size stays at the limit. Treated as an insertion, the replacement would have emptied the
    // cache and left a single entry.
    QCOMPARE(finder.cacheSize(), pantomat::kSelectorCacheLimit);
  }
};

// Paths written by pathFor and resolved back.
class WidgetPathTest : public kxtest::FixtureTest {
  Q_OBJECT
 private slots:
  // The expected texts pin the written form, and paths() then resolves each one back to its
  // widget.
  void paths_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::newRow("window") << "fixture"
                            << "fixture";
    QTest::newRow("named child") << "lineEditName"
                                 << "fixture/central/lineEditName";
    // An unnamed widget is written as its class, with an index from 0 when siblings share the
    // class.
    QTest::newRow("second of three unnamed buttons") << "two"
                                                     << "fixture/central/buttonRow/QPushButton[1]";
    // The first gets its index too; it is not left out for 0.
    QTest::newRow("first of three unnamed buttons") << "one"
                                                    << "fixture/central/buttonRow/QPushButton[0]";
    QTest::newRow("dialog begins with its owner") << "modalDialog"
                                                  << "fixture/modalDialog";
    QTest::newRow("unnamed button in a dialog") << "proceed"
                                                << "fixture/modelessDialog/modelessButtons/QPushButton[1]";
    // The viewport is a widget that Qt creates inside the scroll area and names itself, and it
    // takes its place in the path.
    QTest::newRow("inside a scroll area") << "scrollContent"
                                          << "fixture/central/scrollArea/qt_scrollarea_viewport/scrollContent";
  }
  void paths() {
    QFETCH(QString, key);
    QFETCH(QString, path);
    QWidget* widget = pick(*f, key);
    ElementFinder finder;
    QCOMPARE(finder.pathFor(widget), path);
    QString error;
    QCOMPARE(finder.resolve(path, error), widget);
  }

  void nullWidgetHasNoPath() { QCOMPARE(ElementFinder().pathFor(nullptr), QString()); }

  // Every widget of the fixture, Qt's inner ones included, comes back from its path.
  void everyWidgetRoundTrips() {
    ElementFinder finder;
    // Searches the whole tree, so the dialogs and their contents are included, but not the window
    // itself, which is added below.
    QList<QWidget*> all = f->findChildren<QWidget*>();
    all.prepend(f.get());
    for (QWidget* widget : all) {
      const QString path = finder.pathFor(widget);
      QString error;
      QWidget* back = finder.resolve(path, error);
      // A fixture widget with a slash in its name, or with the name of an earlier sibling, would
      // fail here, as the tests below show for such names.
      QVERIFY2(back == widget, qPrintable(path + " gives " + describeWidget(back)));
    }
  }

  // Named widgets never get an index, so of two siblings with one name the path reaches the first.
  void namedWidgetNeverGetsAnIndex() {
    auto* first = new QPushButton("A", f->central);
    first->setObjectName("twin");
    auto* second = new QPushButton("B", f->central);
    second->setObjectName("twin");
    ElementFinder finder;
    // The path is the same for both buttons, so it does not identify the second one.
    QCOMPARE(finder.pathFor(second), QString("fixture/central/twin"));
    QString error;
    QCOMPARE(finder.resolve(finder.pathFor(second), error), first);
  }

  // Same-class siblings are counted whether named or not.
  void indexCountsNamedSiblings() {
    auto* parent = new QWidget(f->central);
    parent->setObjectName("mixed");
    auto* named = new QLabel(parent);
    named->setObjectName("title");
    auto* unnamedLabel = new QLabel(parent);
    new QPushButton(parent);  // another class, not counted
    ElementFinder finder;
    // The named label holds index 0 although its own path would use its name. The resolver counts
    // by class as well, so leaving it out here would make the path lead to the wrong label.
    QCOMPARE(finder.pathFor(unnamedLabel), QString("fixture/central/mixed/QLabel[1]"));
    QString error;
    QCOMPARE(finder.resolve(finder.pathFor(unnamedLabel), error), unnamedLabel);
    // The lone push button gets no index.
    QCOMPARE(finder.pathFor(parent->findChild<QPushButton*>()), QString("fixture/central/mixed/QPushButton"));
  }

  void slashInANameBreaksThePath() {
    // The separator cannot be escaped, so the name is later read as two segments, "a" and then
    // "b".
    f->spinBox->setObjectName("a/b");
    ElementFinder finder;
    const QString path = finder.pathFor(f->spinBox);
    QCOMPARE(path, QString("fixture/central/a/b"));
    QString error;
    QVERIFY(finder.resolve(path, error) != f->spinBox);
    QCOMPARE(error, QString("No widget matching path 'fixture/central/a/b'"));
  }
};

// Covers findAll(), which treats queries in two ways: "@class:" and "@text:" collect every match
// up to the limit, while any other query is passed to a single find() and gives one result or
// none. Options are written as {maximum, visible only}.
class FindAllTest : public kxtest::FixtureTest {
  Q_OBJECT
 private slots:
  void classOfTheWindowFindsNoWindow() {
    ElementFinder finder;
    QVERIFY(finder.findAll("@class:QMainWindow").isEmpty());
    QString error;
    QCOMPARE(finder.resolve("@class:QMainWindow", error), f.get());
  }

  void classMatchesInSearchOrder() {
    ElementFinder finder;
    const QList<FindResult> results = finder.findAll("@class:QCheckBox");
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].widget, f->checkOption);
    QCOMPARE(results[0].path, QString("fixture/central/groupBox/checkOption"));
    QVERIFY(results[0].error.isEmpty());

    // Asks for hidden widgets too, because the dialogs are not shown and their buttons are counted
    // further down.
    const QList<FindResult> buttons = finder.findAll("@class:QPushButton", {200, false});
    QList<QWidget*> fromMain;
    // window() of a dialog's button is the dialog, so this keeps the buttons that lie in the main
    // window itself.
    for (const FindResult& r : buttons)
      if (r.widget->window() == f.get()) fromMain << r.widget;
    // Depth first, children in order: the nested button precedes the unnamed ones because its box
    // is the first child of the button row.
    const QList<QWidget*> expected = {f->buttonSubmit, f->buttonToggle, f->buttonNested,
                                      f->unnamed[0],   f->unnamed[1],   f->unnamed[2]};
    QCOMPARE(fromMain, expected);
    // And the dialogs' buttons, once each although a dialog is both a window and a descendant of
    // its owner.
    QCOMPARE(buttons.size(), 6 + 2 + 3);
    QSet<QWidget*> distinct;
    for (const FindResult& r : buttons) distinct.insert(r.widget);
    // Equal sizes mean that no widget was listed twice.
    QCOMPARE(distinct.size(), buttons.size());
  }

  void maxResults_data() {
    QTest::addColumn<int>("maxResults");
    QTest::addColumn<int>("count");
    // The maximum is raised to at least 1, so neither 0 nor a negative number means "none" or "no
    // limit".
    QTest::newRow("0 still gives one") << 0 << 1;
    QTest::newRow("negative gives one") << -5 << 1;
    QTest::newRow("2") << 2 << 2;
    // Eleven push buttons in all: six in the main window, two in the modal dialog and three in the
    // modeless one.
    QTest::newRow("more than there are") << 100 << 11;
  }
  void maxResults() {
    QFETCH(int, maxResults);
    QFETCH(int, count);
    ElementFinder finder;
    QCOMPARE(finder.findAll("@class:QPushButton", {maxResults, false}).size(), count);
  }

  void visibleOnlyDropsHiddenWidgets() {
    ElementFinder finder;
    // Reduces the results to widgets, with a limit high enough not to cut the lists that are
    // compared.
    const auto widgets = [&](const QString& query, bool visibleOnly) {
      QList<QWidget*> list;
      for (const FindResult& r : finder.findAll(query, {100, visibleOnly})) list << r.widget;
      return list;
    };
    QVERIFY(widgets("@class:QLabel", false).contains(f->hiddenChild));
    QVERIFY(!widgets("@class:QLabel", true).contains(f->hiddenChild));
    // The filter must drop the hidden label without dropping those that are shown.
    QVERIFY(widgets("@class:QLabel", true).contains(f->labelOk));
    QCOMPARE(widgets("@text:Hidden", false), QList<QWidget*>{f->hiddenChild});
    QVERIFY(widgets("@text:Hidden", true).isEmpty());
    // The dialogs are not shown: their buttons drop out too.
    QVERIFY(!widgets("@class:QPushButton", true).contains(f->buttonProceed));
    // Other forms are one find(), which looks at no visibility.
    QCOMPARE(widgets("@name:hiddenChild", true), QList<QWidget*>{f->hiddenChild});
  }

  void emptyTextMatchesWidgetsWithoutText() {
    ElementFinder finder;
    QList<QWidget*> matched;
    // The huge maximum keeps the result from being cut off before the widgets checked below have
    // been reached.
    for (const FindResult& r : finder.findAll("@text:", {100000, false})) matched << r.widget;
    QVERIFY(matched.contains(f.get()));  // top-level widgets take part in this form
    QVERIFY(matched.contains(f->central));
    // A line edit counts as a widget without text, whatever it contains, in line with the grammar
    // row for line edits.
    QVERIFY(matched.contains(f->lineEditName));
    QVERIFY(matched.contains(f->slider));
    // Widgets with a text or a title must stay out, so an empty query is an exact comparison and
    // not a match for everything.
    QVERIFY(!matched.contains(f->labelOk));
    QVERIFY(!matched.contains(f->buttonSubmit));
    QVERIFY(!matched.contains(f->groupBox));
    // resolve() passes over widgets without text.
    QString error;
    QWidget* first = finder.resolve("@text:", error);
    // No match is acceptable. If there is one, it has to be of a kind that can carry a text or
    // title, unlike the plain widgets that findAll() lists above.
    QVERIFY(!first || qobject_cast<QAbstractButton*>(first) || qobject_cast<QLabel*>(first) ||
            qobject_cast<QGroupBox*>(first));
  }

  void otherQueriesAreOneFind() {
    ElementFinder finder;
    // The first call resolves afresh and so gives the written path; the second one below gives the
    // selector, which shows that findAll() shares the cache with find().
    const QList<FindResult> one = finder.findAll("@name:lineEditName");
    QCOMPARE(one.size(), 1);
    QCOMPARE(one[0].widget, f->lineEditName);
    QCOMPARE(one[0].path, QString("fixture/central/lineEditName"));
    QCOMPARE(finder.findAll("@name:lineEditName")[0].path, QString("@name:lineEditName"));  // a cache hit
    // A failed find gives an empty list, not a list with one result that carries an error.
    QVERIFY(finder.findAll("@name:nope").isEmpty());
    QVERIFY(finder.findAll("").isEmpty());
    // value(0) gives a default result when the list is empty, so a failure shows as a comparison
    // and not as a crash.
    QCOMPARE(finder.findAll("fixture/buttonRow/*").value(0).widget, f->nestedBox);
    // Prefixes are case-sensitive: "@Class:" is a role word, and no window is active.
    QVERIFY(finder.findAll("@Class:QPushButton").isEmpty());
  }
};

// All four classes have Q_OBJECT and are defined here, so one .moc file, included at the end,
// serves them together.
KX_TEST(SelectorTest)
KX_TEST(SelectorCacheTest)
KX_TEST(WidgetPathTest)
KX_TEST(FindAllTest)
#include "tst_element_finder.moc"
