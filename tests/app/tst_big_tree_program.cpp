#include <QHash>
#include <QImage>

#include "kx_test.h"
#include "program_runs.h"
#include "tests/support/kx_big_tree.h"

// The program opens a generated tree of 2,000 nodes from the command line, shows it fitted and
// writes its picture.
class BigTreeProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void opensAndShowsTheFittedTree() {
    kxtest::Home home;
    const QString file = home.path() + "/big.xml";
    QVERIFY(kxtest::writeBigTree(file, 2000));
    const QString shot = home.path() + "/big.png";
    const kxtest::Run run = kxtest::run(home, kxtest::kestrix2(),
                                        {"--nosplash", "--file", file, "--screenshot", shot, "--delay", "300"}, 110000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(home.log().contains("Screenshot saved:"), home.log().constData());

    const QImage picture = QImage(shot).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), QSize(1600, 800));
    // The canvas is the colour most of the right-hand area has; the tree is what differs from it.
    const QRect centre(700, 100, 700, 600);
    QHash<QRgb, int> counts;
    for (int y = centre.top(); y <= centre.bottom(); y += 3)
      for (int x = centre.left(); x <= centre.right(); x += 3) ++counts[picture.pixel(x, y)];
    QRgb canvas = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
      if (it.value() > counts.value(canvas)) canvas = it.key();
    QRect view;  // the canvas's extent
    QRect tree;  // what is drawn on it
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 480; x < picture.width(); ++x)
        if (picture.pixel(x, y) == canvas) view |= QRect(x, y, 1, 1);
    QVERIFY(view.width() > 800 && view.height() > 600);
    // Leave the canvas's own buttons at its top right alone.
    const QRect inner = view.adjusted(10, 60, -10, -10);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x)
        if (picture.pixel(x, y) != canvas) {
          tree |= QRect(x, y, 1, 1);
          ++drawn;
        }
    QVERIFY2(drawn > 2000, qPrintable(QString::number(drawn)));
    // Fitted: the tree, taller than wide, takes most of the canvas's height, in its middle.
    QVERIFY2(tree.height() > view.height() / 2, qPrintable(QString("tree %1 in %2").arg(tree.height()).arg(view.height())));
    QVERIFY2(std::abs(tree.center().x() - view.center().x()) < view.width() / 10,
             qPrintable(QString("tree centre %1, canvas centre %2").arg(tree.center().x()).arg(view.center().x())));
  }
};

KX_TEST(BigTreeProgramTest)
#include "tst_big_tree_program.moc"
