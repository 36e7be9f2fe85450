#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

#include "app/MainWindow.h"
#include "kx_grab.h"
#include "kx_test.h"
#include "panels/NodeSearchWidget.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

using kxtest::keepPicture;

void deleteDeferred() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown, active window with one tree whose actions Move1, Move2 and Move3 match "mov".
std::unique_ptr<MainWindow> windowWithMoves() {
  auto window = std::make_unique<MainWindow>(nullptr, noEndpoints());
  const QString path = writeFile(kxtest::tempDir() + "/moves.xml", treeFile(movesTree()));
  if (!window->openFileInEditor(path).success) return nullptr;
  views(*window).onTreeShowRequested(TreeID(path, "Moves"));
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
  return window;
}

// A bar added to the shown footer is shown from the event loop.
void ctrlF(QWidget& target) {
  QTest::keyClick(&target, Qt::Key_F, Qt::ControlModifier);
  QCoreApplication::processEvents();
}

NodeSearchWidget* bar(MainWindow& window) {
  return window.findChild<NodeSearchWidget*>();
}

QString counterText(NodeSearchWidget* bar) {
  return bar->findChild<QLabel*>("labelResults")->text();
}

QLineEdit* field(NodeSearchWidget* bar) {
  return bar->findChild<QLineEdit*>("lineEditFilter");
}

}  // namespace

class SearchBarTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void opensBelowTheFooterStack() {
    auto window = windowWithMoves();
    QVERIFY(window);
    QVERIFY(!bar(*window));
    ctrlF(*window);
    NodeSearchWidget* search = bar(*window);
    QVERIFY(search);
    QVERIFY(search->isVisible());
    auto* footer = child<QWidget>(*window, "footerWidget");
    QCOMPARE(search->parentWidget(), footer);
    QLayout* layout = footer->layout();
    QVERIFY(layout->indexOf(search) > layout->indexOf(child<QStackedWidget>(*window, "stackedWidgetFooter")));

    // A second Ctrl+F brings the cursor back into the field and makes no second bar.
    QLineEdit* other = nullptr;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
      if (!search->isAncestorOf(edit) && edit->isVisible()) other = edit;
    QVERIFY(other);
    other->setFocus();
    QCOMPARE(QApplication::focusWidget(), other);
    ctrlF(*window);
    QCOMPARE(window->findChildren<NodeSearchWidget*>().size(), 1);
    QCOMPARE(QApplication::focusWidget(), field(search));
  }

  void counter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");  // "next" (Return), "prev" (the button)
    QTest::addColumn<QStringList>("shown");  // the counter at first, then after each step
    QTest::newRow("forward wraps") << "mov" << QStringList{"next", "next", "next"}
                                   << QStringList{"1/3", "2/3", "3/3", "1/3"};
    QTest::newRow("back wraps") << "mov" << QStringList{"prev", "prev"} << QStringList{"1/3", "3/3", "2/3"};
    QTest::newRow("one match") << "Move2" << QStringList{"next"} << QStringList{"1/1", "1/1"};
    QTest::newRow("nothing") << "zzz" << QStringList{"next", "prev"} << QStringList{"0/0", "0/0", "0/0"};
  }
  void counter() {
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    auto window = windowWithMoves();
    QVERIFY(window);
    ctrlF(*window);
    NodeSearchWidget* search = bar(*window);
    QTest::keyClicks(field(search), text);
    QStringList seen{counterText(search)};
    for (const QString& step : steps) {
      if (step == "next")
        QTest::keyClick(field(search), Qt::Key_Return);
      else
        search->findChild<QPushButton*>("buttonPrev")->click();
      seen << counterText(search);
    }
    QCOMPARE(seen, shown);
    if (QTest::currentDataTag() == QByteArray("forward wraps")) keepPicture(*window, "search_bar.png");
  }

  // Escape removes the bar; its last, empty search clears the views' results; the next Ctrl+F
  // makes a new bar.
  void escapeRemovesTheBar() {
    auto window = windowWithMoves();
    QVERIFY(window);
    ctrlF(*window);
    QPointer<NodeSearchWidget> first = bar(*window);
    QTest::keyClicks(field(first), "mov");
    QCOMPARE(views(*window).currentSearchResults()->uids.size(), std::size_t(3));
    QTest::keyClick(field(first), Qt::Key_Escape);
    deleteDeferred();
    QVERIFY(!first);
    QVERIFY(!bar(*window));
    QVERIFY(views(*window).currentSearchResults()->uids.empty());

    ctrlF(*window);
    QVERIFY(bar(*window));
    QCOMPARE(counterText(bar(*window)), QString("0/0"));
  }

  // Each way of removing the bar, including from inside its own handlers and with the window
  // going; the address sanitizer build checks that nothing is touched after it is freed.
  void removal_data() {
    QTest::addColumn<QString>("how");
    for (const char* how :
         {"escape", "close button", "ctrl+q in the field", "window destroyed", "escape, then window destroyed at once"})
      QTest::newRow(how) << how;
  }
  void removal() {
    QFETCH(QString, how);
    auto window = windowWithMoves();
    QVERIFY(window);
    ctrlF(*window);
    QPointer<NodeSearchWidget> search = bar(*window);
    QTest::keyClicks(field(search), "mov");
    QCOMPARE(counterText(search), QString("1/3"));

    if (how == "window destroyed") {
      window.reset();
      QVERIFY(!search);
      return;
    }
    if (how.startsWith("escape")) QTest::keyClick(field(search), Qt::Key_Escape);
    if (how == "close button") search->findChild<QPushButton*>("buttonClose")->click();
    if (how == "ctrl+q in the field") {
      QTest::keyClick(field(search), Qt::Key_Q, Qt::ControlModifier);
      QVERIFY(!window->isVisible());
    }
    if (how == "escape, then window destroyed at once") {
      window.reset();
      QVERIFY(!search);
      deleteDeferred();
      return;
    }
    QVERIFY(search);  // removed later, not inside its own handler
    QVERIFY(search->isHidden());
    deleteDeferred();
    QVERIFY(!search);
    QVERIFY(!bar(*window));
    window.reset();
  }
};

KX_TEST(SearchBarTest)

#include "tst_search_bar.moc"
