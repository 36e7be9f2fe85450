/*
 * Checks the shortcut table that ShortcutsDialog shows: its texts and look, that it cannot be
 * sorted, selected or edited, its fixed size, and the ways to close it. Every test builds its own
 * dialog and finds the inner widgets by object name, so the tests share no state and need no
 * order. Where clicks, focus or scroll bars matter, the dialog is shown and exposed first; the
 * closing test runs it modally and acts from timers queued before exec().
 */
#include <QApplication>
#include <QBrush>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include "app/ShortcutsDialog.h"
#include "kx_grab.h"
#include "kx_test.h"

namespace {

using kxtest::keepPicture;

QStringList column(const QTableWidget& table, int col) {
  QStringList texts;
  for (int row = 0; row < table.rowCount(); ++row)
    texts << (table.item(row, col) ? table.item(row, col)->text() : QStringLiteral("<none>"));
  return texts;
}

}  // namespace

class ShortcutsDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void rows() {
    ShortcutsDialog dialog;
    auto* table = dialog.findChild<QTableWidget*>("tableWidget");
    QCOMPARE(dialog.windowTitle(), QString("Keyboard Shortcuts"));
    QCOMPARE(table->rowCount(), 18);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Shortcut"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Action"));
    QVERIFY(table->verticalHeader()->isHidden());

    // Rows that hold a section title, in step with the titles below. The rows between them are
    // shortcuts: 1 and 2 belong to General, 17 alone to Search.
    const QList<int> titleRows{0, 3, 6, 12, 16};
    const QStringList titles{"General", "File", "Edit", "View", "Search"};
    // A default QFont is the application's font, so sizes and weights are checked relative to it
    // and hold on any machine.
    QFont plain;
    for (int row = 0; row < table->rowCount(); ++row) {
      QTableWidgetItem* first = table->item(row, 0);
      QVERIFY(first);
      // One lookup picks the branch and finds the text: row 6 gives 2, "Edit", while a shortcut
      // row gives -1.
      if (const qsizetype title = titleRows.indexOf(row); title >= 0) {
        QCOMPARE(first->text(), titles[title]);
        QCOMPARE(table->columnSpan(row, 0), 2);
        QCOMPARE(first->font().weight(), QFont::Bold);
        QCOMPARE(first->font().pointSizeF(), plain.pointSizeF() + 1);
        QCOMPARE(first->background().color(), QColor(100, 100, 100, 50));
        QCOMPARE(table->rowHeight(row), 28);
      } else {
        QVERIFY2(first->text().startsWith("    Ctrl+"), qPrintable(first->text()));
        QCOMPARE(first->font().weight(), QFont::Bold);
        QCOMPARE(first->font().pointSizeF(), plain.pointSizeF());
        QCOMPARE(table->item(row, 1)->font().weight(), plain.weight());
        QCOMPARE(table->columnSpan(row, 0), 1);
        QCOMPARE(table->rowHeight(row), 24);
      }
    }
    QCOMPARE(table->item(1, 0)->text(), QString("    Ctrl+Q"));
    QCOMPARE(table->item(1, 1)->text(), QString("Quit application"));
    QCOMPARE(table->item(14, 0)->text(), QString("    Ctrl+'-'"));
    QCOMPARE(table->item(17, 0)->text(), QString("    Ctrl+F"));
    QCOMPARE(table->item(17, 1)->text(), QString("Search nodes"));
  }

  // A header click sorts nothing; no cell can be selected or edited.
  void readOnly() {
    ShortcutsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* table = dialog.findChild<QTableWidget*>("tableWidget");
    const QStringList shortcuts = column(*table, 0), actions = column(*table, 1);
    for (int section : {0, 1, 0}) {
      // The section position is in viewport coordinates, so the click must go to the header's
      // viewport; 5 pixels in keeps it off the section's edge.
      const QPoint at(table->horizontalHeader()->sectionViewportPosition(section) + 5, 5);
      QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(column(*table, 0), shortcuts);
    QCOMPARE(column(*table, 1), actions);

    table->selectAll();
    const QRect cell = table->visualItemRect(table->item(2, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(table->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));  // no cell editor
    for (int row = 0; row < table->rowCount(); ++row)
      for (int col = 0; col < 2; ++col)
        if (QTableWidgetItem* item = table->item(row, col))
          QVERIFY(!(item->flags() & (Qt::ItemIsEditable | Qt::ItemIsSelectable)));
    keepPicture(dialog, "shortcuts_table.png");
  }

  // Fixed to its contents as filled: the columns plus 40 across, header and rows plus 80 down.
  // Shown, everything fits without a scroll bar.
  void fixedSize() {
    ShortcutsDialog dialog;
    auto* table = dialog.findChild<QTableWidget*>("tableWidget");
    // The header is not laid out before show(), so its size hint is used; the check after show()
    // confirms that the real height is the same.
    int width = 0, height = table->horizontalHeader()->sizeHint().height();
    for (int col = 0; col < 2; ++col) width += table->columnWidth(col);
    for (int row = 0; row < table->rowCount(); ++row) height += table->rowHeight(row);
    const QSize expected(width + 40, height + 80);
    QCOMPARE(dialog.minimumSize(), expected);
    QCOMPARE(dialog.maximumSize(), expected);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), expected);
    QCOMPARE(table->horizontalHeader()->height(), table->horizontalHeader()->sizeHint().height());
    QVERIFY(!table->verticalScrollBar()->isVisible());
    QVERIFY(!table->horizontalScrollBar()->isVisible());
  }

  void closing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Close button") << false;
  }
  void closing() {
    QFETCH(bool, escape);
    ShortcutsDialog dialog;
    // exec() blocks in its own event loop, so the key or click is queued first and fires once that
    // loop runs.
    QTimer::singleShot(0, &dialog, [&] {
      if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
    });
    // If the dialog stayed open, exec() would return 42 here and the comparison would fail instead
    // of hanging. The dialog is the timer's context, so its destruction cancels the pending call.
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(42); });  // a safety net, never reached
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
  }
};

KX_TEST(ShortcutsDialogTest)

#include "tst_shortcuts_dialog.moc"
