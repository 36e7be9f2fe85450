// What the split view looks like with two panes of tabs: the picture is saved for a person to look
// at (KX_PICTURE_DIR, else the test's temporary folder); the test checks the parts' geometry.
#include <QDir>
#include <QToolButton>

#include "kx_test.h"
#include "split_view_fixture.h"

using namespace viewstest;

class SplitViewPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void twoPanesOfTrees() {
    Views v;
    v.window.resize(1400, 700);
    QVERIFY(v.show());
    v.vc->updateStyle(true);
    v.openAll({kMainA, kOtherA, kMainB});
    v.split()->onSplitRequested(v.pane(0), 1, 1);  // "Other" to a new right pane, now current
    Views::settle();
    QTest::qWait(50);
    // The halves are narrower than the panes the views were fitted in; fit them again.
    for (SplitTabWidget* pane : v.split()->tabWidgets()) qobject_cast<GraphicsWidget*>(pane->currentWidget())->zoomToFit();

    SplitTabWidget* left = v.pane(0);
    SplitTabWidget* right = v.pane(1);
    QCOMPARE(v.texts(0), QStringList({"a/Main", "b/Main"}));
    QCOMPARE(v.texts(1), QStringList({"Other"}));
    QWidget* tools = v.split()->toolWidget();
    QWidget* overlay = v.split()->viewOverlay();
    QVERIFY(tools->isVisible());
    QVERIFY(overlay->isVisible());
    QVERIFY(v.split()->zoomButton()->isVisible());
    // The tool widget sits at the right end of the current pane's tab bar row, the overlay
    // 40 px below the pane's top and 10 px from its right edge.
    const QRect toolsInPane(tools->mapTo(right, QPoint(0, 0)), tools->size());
    QVERIFY(toolsInPane.right() <= right->width());
    QVERIFY(toolsInPane.right() >= right->width() - 12);
    QVERIFY(toolsInPane.top() < right->tabBar()->height() + 4);
    const QRect overlayInPane(overlay->mapTo(right, QPoint(0, 0)), overlay->size());
    QCOMPARE(overlayInPane.top(), 40);
    QCOMPARE(overlayInPane.right(), right->width() - 10 - 1);
    QCOMPARE(overlay->parentWidget(), right);
    QVERIFY(left->cornerWidget(Qt::TopRightCorner) == nullptr);
    // Both halves show their tree.
    QVERIFY(left->currentWidget()->isVisible());
    QVERIFY(right->currentWidget()->isVisible());
    QVERIFY(left->geometry().right() < right->mapTo(v.split(), QPoint(0, 0)).x() + 10);

    const QImage picture = v.split()->grab().toImage();
    QCOMPARE(picture.size(), v.split()->size() * picture.devicePixelRatio());
    const QString folder = qEnvironmentVariable("KX_PICTURE_DIR", kxtest::tempDir());
    QVERIFY(picture.save(QDir(folder).filePath("split_view_two_panes.png")));
  }
};

KX_TEST(SplitViewPictureTest)
#include "tst_split_view_picture.moc"
