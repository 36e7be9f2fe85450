/*
 * Drives an `IncludeFilesWidget` the way a user would: the tests find its table and buttons by
 * object name, click or edit them, then read back the table items and the emitted signals. The
 * files on disk are made once, before the first test, and are only read afterwards, while each
 * test builds a widget of its own. The stored browse setting does outlive a test, so the tests
 * that depend on it set or remove it first. Paths are compared as text, so they must be spelled
 * exactly as the widget reports them.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include "app/settings_table.h"
#include "editor/IncludeFilesWidget.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"

namespace {

// Must equal the role under which the widget stores its verdict. With another value `data()` gives
// an invalid variant that reads as false, so the checks expecting false would still pass.
constexpr int kValidRole = Qt::UserRole + 1;

// `QFile` does not create missing folders, hence the `mkpath` first. A failed `QVERIFY` returns
// from this helper alone; the caller goes on.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

QTableWidget* table(IncludeFilesWidget& widget) {
  return widget.findChild<QTableWidget*>("tableWidget");
}

// Gives null when no child of that type has the name, so renaming a button in the widget has to be
// matched here.
QToolButton* button(IncludeFilesWidget& widget, const char* name) {
  return widget.findChild<QToolButton*>(name);
}

QStringList texts(IncludeFilesWidget& widget) {
  QStringList out;
  for (int row = 0; row < table(widget)->rowCount(); ++row) out << table(widget)->item(row, 0)->text();
  return out;
}

}  // namespace

// A tree file <tmp>/proj/main.xml with neighbours: inc/a.xml, X.XML, a folder d.xml and,
// outside its folder, other/b.xml.
class IncludeFilesWidgetTest : public QObject {
  Q_OBJECT

  QString root;
  // Relative includes are resolved against this file's folder, not the working directory.
  QString treeFile;

 private slots:
  void initTestCase() {
    root = QDir(kxtest::tempDir()).filePath("includes");
    treeFile = root + "/proj/main.xml";
    touch(treeFile);
    touch(root + "/proj/inc/a.xml");
    touch(root + "/proj/X.XML");
    touch(root + "/other/b.xml");
    // A folder with the right suffix, so that a check of suffix and existence alone would wrongly
    // accept it.
    QDir().mkpath(root + "/proj/d.xml");
  }

  void newFileFromATemplateIsReadOnly() {
    // A path beginning with ":/" names a Qt resource, which cannot be written to.
    IncludeFilesWidget widget(":/templates/untitled.xml");
    QVERIFY(!widget.isEnabled());
    QCOMPARE(widget.toolTip(), QString("Please save the new file before adding includes"));
  }

  void rowsAreChecked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("toolTip");  // "@" stands for the temporary folder
    QTest::newRow("relative, exists") << "inc/a.xml" << true << "@/proj/inc/a.xml";
    QTest::newRow("absolute, exists") << "@/other/b.xml" << true << "@/other/b.xml";
    // From `proj` the steps go into `inc`, back to `proj`, up to the root and into `other`; the
    // tool tip must show the path with these steps resolved.
    QTest::newRow("parent steps") << "./inc/../../other/b.xml" << true << "@/other/b.xml";
    // This file exists, so only its suffix can make the row invalid.
    QTest::newRow("suffix in capitals") << "X.XML" << false << "@/proj/X.XML";
    QTest::newRow("missing") << "inc/none.xml" << false << "@/proj/inc/none.xml";
    QTest::newRow("folder") << "d.xml" << false << "@/proj/d.xml";
  }

  void rowsAreChecked() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, toolTip);
    IncludeFilesWidget widget(treeFile);
    widget.setIncludes({text.replace("@", root)});
    const QTableWidgetItem* item = table(widget)->item(0, 0);
    QCOMPARE(item->data(kValidRole).toBool(), valid);
    QCOMPARE(item->foreground().color(), valid ? QColor(Qt::black) : QColor(Qt::red));
    QCOMPARE(item->toolTip(), toolTip.replace("@", root));
    // An item whose background was never set reports opaque black, so alpha 0 shows that the
    // widget set a transparent one.
    QCOMPARE(item->background().color().alpha(), 0);
  }

  void emptyRowExplainsItself() {
    IncludeFilesWidget widget(treeFile);
    QSignalSpy published(&widget, &IncludeFilesWidget::includesUpdated);
    button(widget, "toolButtonAdd")->click();
    QCOMPARE(published.size(), 1);
    // The empty row is published as one empty string, which differs from the empty list published
    // when no row is left.
    QCOMPARE(published.last().first().toStringList(), QStringList{""});
    const QTableWidgetItem* item = table(widget)->item(0, 0);
    QCOMPARE(item->toolTip(), "Enter a absolute path or relative to `" + treeFile + "`");
    QCOMPARE(item->background().color(), QColor(255, 105, 55, 55));
    QVERIFY(!item->data(kValidRole).toBool());
    // Typing a path checks and publishes it.
    table(widget)->item(0, 0)->setText("inc/a.xml");
    QCOMPARE(published.last().first().toStringList(), QStringList{"inc/a.xml"});
    // `item` was fetched before the edit, so the widget must update that item in place rather than
    // replace it.
    QVERIFY(item->data(kValidRole).toBool());
  }

  void heightFollowsTheRows_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many") << 12;
  }

  void heightFollowsTheRows() {
    QFETCH(int, rows);
    IncludeFilesWidget widget(treeFile);
    QStringList includes;
    for (int i = 0; i < rows; ++i) includes << QString("inc/%1.xml").arg(i);
    widget.setIncludes(includes);
    const int rowHeight = table(widget)->verticalHeader()->defaultSectionSize();
    // With rows of 30 pixels, for example, no row gives 3, one gives 33, and twelve would give 363
    // but are capped at 100.
    QCOMPARE(table(widget)->maximumHeight(), std::min(rows * rowHeight + 3, 100));
    button(widget, "toolButtonAdd")->click();
    QCOMPARE(table(widget)->maximumHeight(), std::min((rows + 1) * rowHeight + 3, 100));
  }

  void browse_data() {
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("relative, appended") << true << false << QStringList{"inc/a.xml", "../other/b.xml"};
    QTest::newRow("relative, replaces the selected row") << true << true << QStringList{"../other/b.xml"};
    QTest::newRow("absolute") << false << false << QStringList{"inc/a.xml", "@/other/b.xml"};
  }

  void browse() {
    QFETCH(bool, relative);
    QFETCH(bool, selectFirst);
    QFETCH(QStringList, rows);
    // Another data row or test may have stored false; without the key the box must fall back to
    // ticked.
    QSettings().remove(kestrix::settings::kResolveBrowseToLocalInclude);
    IncludeFilesWidget widget(treeFile);
    widget.setIncludes({"inc/a.xml"});
    if (selectFirst) table(widget)->setCurrentCell(0, 0);

    kxtest::ScriptedQuestionsScope questions;
    bool boxShownTicked = false;
    // Runs while the click below is still being handled. The tick is recorded before it is
    // overwritten with the choice under test, and returning true accepts the dialog.
    questions->onFileDialog = [&](QFileDialog& dialog) {
      auto* box = dialog.findChild<QCheckBox*>();
      boxShownTicked = box && box->isChecked() && box->text() == "Select as relative path";
      if (box) box->setChecked(relative);
      dialog.selectFile(root + "/other/b.xml");
      return true;
    };
    QStringList order;
    QStringList published;
    connect(&widget, &IncludeFilesWidget::includesUpdated, &widget, [&](const QStringList& list) {
      order << "includesUpdated";
      published = list;
    });
    connect(&widget, &IncludeFilesWidget::openIncludeRequested, &widget,
            [&](const QString& path) { order << "openIncludeRequested " + path; });
    button(widget, "toolButtonImport")->click();

    QVERIFY(boxShownTicked);  // ticked by default
    // `replaceInStrings` changes `rows` itself and returns a reference to it.
    const QStringList expected = rows.replaceInStrings("@", root);
    QCOMPARE(texts(widget), expected);
    QCOMPARE(published, expected);
    // Both signals write to one list, which shows that the includes are published before the file
    // is asked to be opened. The requested path is absolute even when the row holds a relative
    // one.
    QCOMPARE(order.last(), "openIncludeRequested " + root + "/other/b.xml");
    QCOMPARE(order.first(), QString("includesUpdated"));
    QCOMPARE(kestrix::settings::value(kestrix::settings::kResolveBrowseToLocalInclude).toBool(), relative);
    QVERIFY(table(widget)->item(expected.size() - 1, 0)->data(kValidRole).toBool());
  }

  void cancelledBrowseChangesNothing() {
    // Stored as the opposite of the tick made in the dialog, so that saving the choice on cancel
    // would show.
    kestrix::settings::setValue(kestrix::settings::kResolveBrowseToLocalInclude, false);
    IncludeFilesWidget widget(treeFile);
    widget.setIncludes({"inc/a.xml"});
    kxtest::ScriptedQuestionsScope questions;
    questions->onFileDialog = [](QFileDialog& dialog) {
      if (auto* box = dialog.findChild<QCheckBox*>()) box->setChecked(true);
      return false;
    };
    // Created after `setIncludes`, so that only signals caused by the browse are counted.
    QSignalSpy published(&widget, &IncludeFilesWidget::includesUpdated);
    QSignalSpy opened(&widget, &IncludeFilesWidget::openIncludeRequested);
    button(widget, "toolButtonImport")->click();
    QCOMPARE(published.size(), 0);
    QCOMPARE(opened.size(), 0);
    QCOMPARE(texts(widget), QStringList{"inc/a.xml"});
    QVERIFY(!kestrix::settings::value(kestrix::settings::kResolveBrowseToLocalInclude).toBool());
  }

  void openAndRemoveFollowTheSelection() {
    IncludeFilesWidget widget(treeFile);
    widget.setIncludes({"inc/a.xml", "inc/none.xml"});
    QToolButton* open = button(widget, "toolButtonOpen");
    QToolButton* remove = button(widget, "toolButtonRemove");
    QVERIFY(!open->isEnabled());
    QVERIFY(!remove->isEnabled());

    table(widget)->setCurrentCell(1, 0);
    QVERIFY(!open->isEnabled());  // a missing file cannot be opened
    QVERIFY(remove->isEnabled());
    table(widget)->setCurrentCell(0, 0);
    QVERIFY(open->isEnabled());
    QSignalSpy opened(&widget, &IncludeFilesWidget::openIncludeRequested);
    open->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.last().first().toString(), root + "/proj/inc/a.xml");

    // A click elsewhere ends the choice of a row; other focus changes keep it.
    QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
    // `sendEvent` delivers the event directly and returns once it is handled, so the table needs
    // neither a shown window nor real focus.
    QApplication::sendEvent(table(widget), &tab);
    QVERIFY(remove->isEnabled());
    QFocusEvent mouse(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(table(widget), &mouse);
    QVERIFY(table(widget)->selectedItems().isEmpty());
    QVERIFY(!open->isEnabled());
    QVERIFY(!remove->isEnabled());
  }

  void removingTheOnlyRowPublishesAnEmptyList() {
    IncludeFilesWidget widget(treeFile);
    widget.setIncludes({"inc/a.xml"});
    // The remove button is disabled without a selection, and `click()` does nothing on a disabled
    // button.
    table(widget)->setCurrentCell(0, 0);
    QSignalSpy published(&widget, &IncludeFilesWidget::includesUpdated);
    button(widget, "toolButtonRemove")->click();
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.last().first().toStringList(), QStringList());
    QCOMPARE(table(widget)->rowCount(), 0);
  }
};

// The class with `Q_OBJECT` is defined in a source file, so its generated moc code has to be
// included at the end, after the class.
KX_TEST(IncludeFilesWidgetTest)
#include "tst_include_files_widget.moc"
