// Tab drags that end without a drop or a leave reaching a pane: the real drag loop runs, under a
// virtual display, and is ended the ways a user ends it.
#include <QCursor>
#include <QDrag>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/message_boxes.h"
#include "kx_test.h"
#include "split_view_fixture.h"

using namespace viewstest;

namespace {

// Calls `act` once with the tab drag that the pane runs, as soon as it runs.
void whileDragging(SplitTabWidget* pane, std::function<void(QDrag*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, pane, act] {
    if (auto* drag = pane->tabBar()->findChild<QDrag*>()) {
      timer->stop();
      timer->deleteLater();
      act(drag);
    }
  });
  timer->start();
}

}  // namespace

class TabDragEndTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display: runs as the .xvfb entry");
  }

  // The drag is over the left half of the page (the overlay shown there) when it ends.
  void noOverlayLeft_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("released where nothing takes it") << "release";
    QTest::newRow("released while a modal box is up") << "box";
  }
  void noOverlayLeft() {
    QFETCH(QString, end);
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    SplitTabWidget* pane = v.pane(0);
    QTabBar* bar = pane->tabBar();
    const QPoint leftHalf(pane->width() / 4, bar->height() + 60);
    // The pointer is where no window of the program is, so nothing takes the drag on release.
    const QPoint nowhere = pane->window()->mapToGlobal(QPoint(pane->window()->width() + 30, 10));
    QVERIFY(pane->screen()->geometry().contains(nowhere));
    QVERIFY(!QApplication::widgetAt(nowhere));
    QCursor::setPos(nowhere);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), nowhere, kxtest::kStateWaitMs);

    bool overlayShown = false;
    bool ended = false;
    whileDragging(pane, [&](QDrag* drag) {
      QObject::connect(drag, &QObject::destroyed, [&ended] { ended = true; });
      TabDrag over(pane, 1);
      over.moveOver(pane, leftHalf);
      overlayShown = pane->zone() == SplitTabWidget::Zone::Left && pane->dropOverlay()->isVisible();
      const QPoint releaseAt = pane->window()->mapFromGlobal(nowhere);
      if (end == "escape") {
        QTest::keyClick(pane, Qt::Key_Escape);
      } else if (end == "release") {
        QTest::mouseRelease(pane->window(), Qt::LeftButton, {}, releaseAt);
      } else {
        // The box takes the input while it is up; the button is released meanwhile.
        QMessageBox box(QMessageBox::Warning, "Unsaved changes!", "The file has been modified.", QMessageBox::Cancel,
                        pane->window());
        QTimer::singleShot(0, &box, [&box, &releaseAt, pane] {
          QTest::mouseRelease(pane->window(), Qt::LeftButton, {}, releaseAt);
          box.reject();
        });
        box.exec();
      }
    });

    // The pane starts the drag on the first move with the button held over a tab.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QTest::mouseMove(bar, bar->tabRect(1).center() + QPoint(4, 0));
    QTRY_VERIFY_WITH_TIMEOUT(ended, kxtest::kStateWaitMs);
    if (end == "escape") QTest::mouseRelease(bar, Qt::LeftButton);  // the button comes up after all
    QVERIFY(overlayShown);
    QCOMPARE(int(pane->zone()), int(SplitTabWidget::Zone::None));
    QVERIFY(!pane->dropOverlay()->isVisible());
    QCOMPARE(v.texts(0), QStringList({"a/Main", "Other", "b/Main"}));
    QCOMPARE(v.split()->tabWidgets().size(), 1);
  }

  // A tab dragged over the other pane leaves no overlay there either.
  void noOverlayLeftOnTheOtherPane() {
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    v.split()->onSplitRequested(v.pane(0), 1, 0);
    SplitTabWidget* left = v.pane(0);
    SplitTabWidget* right = v.pane(1);
    QTabBar* bar = left->tabBar();
    bool overlayShown = false;
    bool ended = false;
    whileDragging(left, [&](QDrag* drag) {
      QObject::connect(drag, &QObject::destroyed, [&ended] { ended = true; });
      TabDrag over(left, 0);
      over.moveOver(right, QPoint(right->width() / 2, right->tabBar()->height() + 60));
      overlayShown = right->zone() == SplitTabWidget::Zone::Insert && right->dropOverlay()->isVisible();
      QTest::keyClick(left, Qt::Key_Escape);
    });
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QTest::mouseMove(bar, bar->tabRect(0).center() + QPoint(4, 0));
    QTRY_VERIFY_WITH_TIMEOUT(ended, kxtest::kStateWaitMs);
    QTest::mouseRelease(bar, Qt::LeftButton);
    QVERIFY(overlayShown);
    QCOMPARE(int(right->zone()), int(SplitTabWidget::Zone::None));
    QVERIFY(!right->dropOverlay()->isVisible());
    QCOMPARE(v.texts(1), QStringList({"a/Main"}));
  }
};

KX_TEST(TabDragEndTest)

#include "tst_tab_drag_end.moc"
