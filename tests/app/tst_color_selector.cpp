#include <QApplication>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include "app/ColorSelectorWidget.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"

namespace {

QImage picture(ColorSelectorWidget& selector) {
  selector.resize(24, 24);
  return selector.grab().toImage();
}

}  // namespace

class ColorSelectorTest : public QObject {
  Q_OBJECT
 private slots:
  // Pixels of a 24 x 24 cell: the swatch is inset one pixel inside a #333333 outline; 4 x 4
  // squares of white and light grey lie behind a colour that is not opaque.
  void painting_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("expected");
    const QColor transparent = Qt::transparent;
    QTest::newRow("new: white square") << QColor() << QPoint(2, 2) << QColor(Qt::white);
    QTest::newRow("new: grey square") << QColor() << QPoint(6, 2) << QColor(0xc0, 0xc0, 0xc0);
    QTest::newRow("new: white again") << QColor() << QPoint(6, 6) << QColor(Qt::white);
    QTest::newRow("new: last whole square") << QColor() << QPoint(21, 21) << QColor(Qt::white);
    QTest::newRow("new: outline top left") << QColor() << QPoint(0, 0) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("new: outline bottom right") << QColor() << QPoint(23, 23) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("new: outline bottom edge") << QColor() << QPoint(6, 23) << QColor(0x33, 0x33, 0x33);
    QTest::newRow("transparent set: checkerboard") << transparent << QPoint(6, 2) << QColor(0xc0, 0xc0, 0xc0);
    QTest::newRow("red: no checkerboard") << QColor(Qt::red) << QPoint(2, 2) << QColor(Qt::red);
    QTest::newRow("red: over the grey square") << QColor(Qt::red) << QPoint(6, 2) << QColor(Qt::red);
    QTest::newRow("red: swatch reaches the outline") << QColor(Qt::red) << QPoint(22, 22) << QColor(Qt::red);
    QTest::newRow("red: outline") << QColor(Qt::red) << QPoint(23, 0) << QColor(0x33, 0x33, 0x33);
    // Half-transparent black over white and over grey.
    QTest::newRow("half black over white") << QColor(0, 0, 0, 128) << QPoint(2, 2) << QColor(127, 127, 127);
    QTest::newRow("half black over grey") << QColor(0, 0, 0, 128) << QPoint(6, 2) << QColor(96, 96, 96);
  }
  void painting() {
    QFETCH(QColor, color);
    QFETCH(QPoint, at);
    QFETCH(QColor, expected);
    ColorSelectorWidget selector;
    if (color.isValid()) selector.setColor(color);
    const QColor got = picture(selector).pixelColor(at);
    // Blending may round either way by one step.
    QVERIFY2(std::abs(got.red() - expected.red()) <= 1 && std::abs(got.green() - expected.green()) <= 1 &&
                 std::abs(got.blue() - expected.blue()) <= 1,
             qPrintable(QString("%1 at (%2,%3), expected %4")
                            .arg(got.name(), QString::number(at.x()), QString::number(at.y()), expected.name())));
  }

  void startsTransparentAndSilent() {
    ColorSelectorWidget selector;
    QCOMPARE(selector.color().alpha(), 0);
    QVERIFY(selector.isFlat());
  }

  // setColor announces every call, also when the colour does not change.
  void setColorAlwaysAnnounces() {
    ColorSelectorWidget selector;
    QSignalSpy spy(&selector, &ColorSelectorWidget::colorChanged);
    selector.setColor(Qt::red);
    selector.setColor(Qt::red);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(selector.color(), QColor(Qt::red));
    QCOMPARE(selector.styleSheet(), QString("border: 1px solid #333333;"));
  }

  // The colour dialog applies each colour tried at once; Cancel restores the old colour with one
  // more announcement, OK adds nothing.
  void dialog_data() {
    QTest::addColumn<int>("tried");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("announced");
    QTest::newRow("three tried, cancel") << 3 << false << 4;
    QTest::newRow("none tried, cancel") << 0 << false << 1;
    QTest::newRow("three tried, accept") << 3 << true << 3;
    QTest::newRow("none tried, accept") << 0 << true << 0;
  }
  void dialog() {
    QFETCH(int, tried);
    QFETCH(bool, accept);
    QFETCH(int, announced);
    const QList<QColor> colours{QColor(10, 20, 30), QColor(40, 50, 60, 70), QColor(Qt::green)};
    const QColor old(200, 100, 0);
    ColorSelectorWidget selector;
    selector.setColor(old);
    QSignalSpy spy(&selector, &ColorSelectorWidget::colorChanged);
    QList<QColor> seenDuringDialog;
    bool asExpected = false;
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      auto* colourDialog = qobject_cast<QColorDialog*>(&dialog);
      if (!colourDialog) return int(QDialog::Rejected);
      // A dialog with alpha, our own widgets, starting at the current colour.
      asExpected = colourDialog->testOption(QColorDialog::ShowAlphaChannel) &&
                   colourDialog->testOption(QColorDialog::DontUseNativeDialog) && colourDialog->currentColor() == old;
      // Each colour the user points at reaches the selector as one change of the dialog's colour.
      for (int i = 0; i < tried; ++i) {
        emit colourDialog->currentColorChanged(colours[i]);
        seenDuringDialog << selector.color();
      }
      return int(accept ? QDialog::Accepted : QDialog::Rejected);
    };
    selector.click();
    QCOMPARE(questions->dialogCount, 1);
    QVERIFY(asExpected);
    QCOMPARE(spy.count(), announced);
    QCOMPARE(seenDuringDialog, colours.mid(0, tried));
    const QColor expected = accept && tried > 0 ? colours[tried - 1] : old;
    QCOMPARE(selector.color(), expected);
  }

  // The real dialog, run modally: what is picked shows at once, Cancel brings the old colour back.
  void realDialog_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancel") << false;
    QTest::newRow("ok") << true;
  }
  void realDialog() {
    QFETCH(bool, accept);
    const QColor old(200, 100, 0);
    const QColor picked(10, 20, 30, 40);
    ColorSelectorWidget selector;
    selector.setColor(old);
    QColor shownWhileOpen;
    bool found = false;
    QTimer::singleShot(0, &selector, [&] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      found = true;
      dialog->setCurrentColor(picked);
      shownWhileOpen = selector.color();
      accept ? dialog->accept() : dialog->reject();
    });
    QTimer::singleShot(10000, &selector, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    selector.click();
    QVERIFY(found);
    QCOMPARE(shownWhileOpen, picked);
    QCOMPARE(selector.color(), accept ? picked : old);
  }
};

// A row of cells as the theme editor shows them; $KX_GRAB_DIR keeps the picture.
class ColorSelectorGrab : public QObject {
  Q_OBJECT
 private slots:
  void row() {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    for (const QColor& colour : {QColor(Qt::transparent), QColor(255, 0, 0, 128), QColor(0, 0, 255, 64),
                                 QColor(Qt::darkCyan), QColor(Qt::white)}) {
      auto* cell = new ColorSelectorWidget(&row);
      cell->setFixedSize(24, 24);
      cell->setColor(colour);
      layout->addWidget(cell);
    }
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    const QImage image = row.grab().toImage();
    if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
      image.scaled(image.size() * 4).save(dir + "/color_selector_row.png");
    // The half-transparent red cell shows the checkerboard through it: two different reds.
    auto* red = row.findChildren<ColorSelectorWidget*>().at(1);
    const QPoint origin = red->mapTo(&row, QPoint(0, 0));
    const QColor overWhite = image.pixelColor(origin + QPoint(2, 2));
    const QColor overGrey = image.pixelColor(origin + QPoint(6, 2));
    QVERIFY(overWhite.red() > 200 && overWhite != overGrey);
  }
};

KX_TEST(ColorSelectorTest)
KX_TEST(ColorSelectorGrab)

#include "tst_color_selector.moc"
