/*
 * Saves pictures of a tree view through its Save Image action and checks the files, the remembered
 * path and the error box. A test builds a view of known bounds, saveAs() queues the dialog's
 * answer and triggers the action, and the test then reads the file back from disk or the box's
 * text from the captured log. The settings carry the remembered path from one save to the next, so
 * init() clears them before each test function and each data row.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSettings>
#include <QXmlStreamReader>
#include <cerrno>

#include "graph/GraphicsViewStyle.h"
#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tree_view_fixture.h"
#include "views/editor_style.h"
#include "views/tree_picture.h"

using viewtest::addBox;
using viewtest::TreeView;

namespace {

// Holds the full path of the last picture, file name and suffix included, not just its folder.
const QString kSaveKey = QStringLiteral("GraphicsWidget::saveDir");

// A view without a tree whose items bound exactly the rectangle: two small boxes in opposite
// corners, canvas between them.
std::unique_ptr<TreeView> framedView(const QRectF& bounds) {
  auto v = std::make_unique<TreeView>(QByteArray{});
  addBox(*v, QRectF(bounds.topLeft(), QSizeF(10, 10)));
  // QRectF::bottomRight() is the true corner, so stepping back by the box's size makes the box end
  // exactly there: bounds of 200 x 100 at (30, -20) end at (230, 80), and the box starts at (220,
  // 70).
  addBox(*v, QRectF(bounds.bottomRight() - QPointF(10, 10), QSizeF(10, 10)));
  return v;
}

// A view whose one item is a picture of 600 x 600 pixels of seeded noise on 200 x 200 scene units:
// a tree picture of it hardly compresses (megabytes in either format), and is quick to draw.
std::unique_ptr<TreeView> noiseView() {
  auto v = std::make_unique<TreeView>(QByteArray{});
  QImage noise(600, 600, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      // The fixed seed and the wrap of unsigned 32-bit arithmetic give the same noise in every
      // run. The shift below drops the lowest byte, whose bits repeat soonest in such a generator,
      // and keeps 24 bits for the colour.
      state = state * 1664525u + 1013904223u;
      noise.setPixel(x, y, state >> 8);
    }
  // 600 pixels shrink to 200 units. At the three pixels a unit that sizes() expects, the saved
  // raster is again 600 x 600, or 1,080,000 bytes of raw colour, a little above the 1,000,000
  // asked of the large rows.
  v->scene()->addPixmap(QPixmap::fromImage(noise))->setScale(1.0 / 3);
  return v;
}

QString folder() {
  const QString path = kxtest::tempDir() + "/pictures";
  QDir().mkpath(path);
  return path;
}

// Saves through the Save Image action with the dialog answering path.
void saveAs(const TreeView& v, kxtest::ScriptedQuestions& questions, const QString& path) {
  // The answer has to be queued first, because trigger() runs the action at once and the dialog
  // asks during that call. With nothing queued, the dialog counts as cancelled.
  questions.fileAnswers.push_back(path);
  v.action("&Save Image")->trigger();
}

QString svgAttribute(const QString& path, const QString& name) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Looks only inside the opening svg tag. The white space required before the name keeps "width"
  // from matching the end of a longer name such as "stroke-width". A file that can't be opened or
  // an attribute that isn't there gives an empty string.
  const QRegularExpression pattern("<svg[^>]*\\s" + name + "=\"([^\"]*)\"");
  return pattern.match(QString::fromUtf8(file.readAll())).captured(1);
}

}  // namespace

class TreePictureTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { viewtest::clearSettings(); }

  void sizes() {
    kxtest::ScriptedQuestionsScope questions;
    // The bounds start away from the origin on purpose: the viewBox must still begin at 0 0. The
    // raster has three pixels a unit, so 200 x 100 becomes 600 x 300.
    auto v = framedView(QRectF(30, -20, 200, 100));
    const QString png = folder() + "/tree.png";
    saveAs(*v, *questions, png);
    QCOMPARE(QImageReader(png).size(), QSize(600, 300));
    QCOMPARE(QImageReader(png).format(), QByteArray("png"));

    const QString svg = folder() + "/tree.svg";
    saveAs(*v, *questions, svg);
    QCOMPARE(svgAttribute(svg, "viewBox"), QString("0 0 200 100"));
    // Qt writes the size in millimetres at its default resolution; the ratio is the size's.
    const double width = svgAttribute(svg, "width").chopped(2).toDouble();
    // chopped(2) takes off the unit "mm" so that the rest parses as a number.
    const double height = svgAttribute(svg, "height").chopped(2).toDouble();
    QVERIFY(width > 0);
    QCOMPARE(width / height, 2.0);
  }

  // Qt's SVG generator writes a node's texts as they are; the picture leaves out what XML cannot
  // hold, so that any program reads it, and the log names the file once.
  void svgHoldsOnlyXml() {
    kxtest::ScriptedQuestionsScope questions;
    // U+0001, U+001B and U+FFFE are not allowed in XML 1.0. Only the characters themselves go:
    // "[0m" after the escape character is plain text and stays, which gives "ticktock[0m".
    TreeView v(viewtest::tree("Main", "<Say name=\"tick&#1;tock&#x1B;[0m\" text=\"a&#xFFFE;b\"/>"));
    v.load("Main");
    QVERIFY(v.show());
    // Capturing starts after the tree is loaded and shown, so the single warning expected below
    // can come only from the save.
    kxtest::LogCapture log;
    const QString path = folder() + "/controls.svg";
    saveAs(v, *questions, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString texts;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::Characters) texts += xml.text();
    // atEnd() is also true once the reader has hit an error, so the loop ending does not yet show
    // that the document is well formed.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY2(texts.contains("ticktock[0m"), qPrintable(texts));
    const QStringList warnings = log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.front().startsWith("Saved " + path + " without "), qPrintable(warnings.front()));
  }

  void suffixRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("no suffix is svg") << "plain"
                                      << "plain.svg" << QByteArray("svg");
    QTest::newRow("svg") << "vector.svg"
                         << "vector.svg" << QByteArray("svg");
    QTest::newRow("png") << "raster.png"
                         << "raster.png" << QByteArray("png");
    QTest::newRow("jpg") << "photo.jpg"
                         << "photo.jpg" << QByteArray("jpeg");
    QTest::newRow("capital PNG is still a png") << "LOUD.PNG"
                                                << "LOUD.PNG" << QByteArray("png");
    QTest::newRow("bmp through the image writer") << "old.bmp"
                                                  << "old.bmp" << QByteArray("bmp");
  }
  void suffixRules() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, format);
    kxtest::ScriptedQuestionsScope questions;
    auto v = framedView(QRectF(0, 0, 40, 20));
    saveAs(*v, *questions, folder() + "/" + typed);
    const QString path = folder() + "/" + written;
    QVERIFY(QFile::exists(path));
    if (format == "svg")
      QCOMPARE(svgAttribute(path, "viewBox"), QString("0 0 40 20"));
    else
      QCOMPARE(QImageReader(path).format(), format);
    // The path remembered is the one written, not the one typed: "plain" is stored as "plain.svg".
    QCOMPARE(QSettings().value(kSaveKey).toString(), path);
  }

  void failedWrites_data() {
    QTest::addColumn<QString>("name");
    // Only the lower-case suffix selects the SVG generator. "vector.SVG" goes to the image writer,
    // which fails on it, whereas "LOUD.PNG" above is written because the image writer ignores
    // case.
    QTest::newRow("capital SVG takes the raster path") << "vector.SVG";
    QTest::newRow("no writer for the suffix") << "picture.xyz";
    QTest::newRow("folder that does not exist") << "missing/inner/tree.png";
    QTest::newRow("folder that does not exist, svg") << "missing/inner/tree.svg";
  }
  void failedWrites() {
    QFETCH(QString, name);
    kxtest::ScriptedQuestionsScope questions;
    kxtest::LogCapture log;
    auto v = framedView(QRectF(0, 0, 40, 20));
    const QString path = folder() + "/" + name;
    saveAs(*v, *questions, path);
    QVERIFY(!QFile::exists(path));
    // The box names the file and, on a line of its own, why.
    const QStringList boxes = log.texts().filter("[headless]");
    QCOMPARE(boxes.size(), 1);
    const QString head = QString("[headless] \"Error\" : \"Can't save the image to [%1].\\n").arg(path);
    // The log quotes the box's text, so the line break shows as a backslash and an n, and a
    // closing quote ends the line. More than one character past the head therefore means that a
    // reason is really given.
    QVERIFY2(boxes[0].startsWith(head) && boxes[0].size() > head.size() + 1, qPrintable(boxes[0]));
    // Remembered all the same.
    QCOMPARE(QSettings().value(kSaveKey).toString(), path);
  }

  void earlierFileSurvivesAFailure() {
    kxtest::ScriptedQuestionsScope questions;
    auto v = framedView(QRectF(0, 0, 40, 20));
    // The capital suffix is a sure way to make the save fail, as in the failedWrites rows, here
    // with a file already in place.
    const QString path = folder() + "/kept.SVG";
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier picture");
    earlier.close();
    saveAs(*v, *questions, path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier picture"));
  }

  // A picture saved over an earlier file on a disk that fills up (a file-size limit in a child
  // process): the earlier file stays and the box gives the system's reason, also for a small
  // picture, which is written only as the file is closed.
  void failedWriteKeepsEarlierFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("noise");      // else two boxes framing 40 x 20
    QTest::addColumn<qint64>("atLeast");  // bytes the picture has when it is written
    QTest::newRow("svg, a few hundred bytes") << "small.svg" << false << qint64(300);
    QTest::newRow("png, a few hundred bytes") << "small.png" << false << qint64(100);
    QTest::newRow("svg, megabytes") << "large.svg" << true << qint64(1'000'000);
    QTest::newRow("png, megabytes") << "large.png" << true << qint64(1'000'000);
  }
  void failedWriteKeepsEarlierFile() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(QString, name);
    QFETCH(bool, noise);
    QFETCH(qint64, atLeast);
    kxtest::ScriptedQuestionsScope questions;
    auto v = noise ? noiseView() : framedView(QRectF(0, 0, 40, 20));
    const QString path = folder() + "/" + name;
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier picture");
    earlier.close();
    kxtest::LogCapture log;
    {
      // The limit lasts only for this block: the earlier file is written before it, and the save
      // at the end of the test runs without it.
      kxtest::ChildFileSizeLimit limit;
      saveAs(*v, *questions, path);
    }
    // EFBIG is the system's error for a write beyond the file-size limit. Comparing the whole list
    // also shows that there was exactly one box.
    QCOMPARE(log.texts().filter("[headless]"),
             QStringList{QString("[headless] \"Error\" : \"Can't save the image to [%1].\\n%2\"")
                             .arg(path, qt_error_string(EFBIG))});
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier picture"));
    earlier.close();
    // A partly written temporary file left beside the target under a name with the same beginning
    // would show up here as a second entry.
    QCOMPARE(QDir(folder()).entryList({name + "*"}, QDir::Files | QDir::Hidden), QStringList{name});

    // Without the limit the same save writes the picture, of the row's size.
    saveAs(*v, *questions, path);
    // The earlier text has 15 bytes, fewer than any row's minimum, so the size also proves that it
    // was replaced.
    QVERIFY2(QFileInfo(path).size() >= atLeast, qPrintable(QString::number(QFileInfo(path).size())));
  }

  void emptyGraphWritesNothing() {
    kxtest::ScriptedQuestionsScope questions;
    kxtest::LogCapture log;
    TreeView v(QByteArray{});
    for (const QString name : {"empty.png", "empty.svg"}) {
      saveAs(v, *questions, folder() + "/" + name);
      QVERIFY(!QFile::exists(folder() + "/" + name));
    }
    // One failure for each format: a view without items is refused with a box for SVG as well as
    // for PNG.
    QCOMPARE(log.texts().filter("Can't save the image").size(), 2);
  }

  void dialogAndRememberedPath() {
    kxtest::ScriptedQuestionsScope questions;
    auto v = framedView(QRectF(0, 0, 40, 20));
    // Cancelled: nothing written, nothing remembered.
    v->action("&Save Image")->trigger();
    QVERIFY(!QSettings().contains(kSaveKey));
    saveAs(*v, *questions, folder() + "/first");
    saveAs(*v, *questions, folder() + "/second.png");
    const QString filter = "SVG (*.svg);;PNG (*.png);;JPG (*.jpg)";
    // The dialog starts in the program's folder as long as nothing is remembered, so the cancelled
    // ask and the one after it look alike. The third starts at first.svg, the path with the suffix
    // that the save added.
    QCOMPARE(questions->saveImageAsks,
             (QStringList{"Save image|" + QCoreApplication::applicationDirPath() + "|" + filter,
                          "Save image|" + QCoreApplication::applicationDirPath() + "|" + filter,
                          "Save image|" + folder() + "/first.svg|" + filter}));
    QCOMPARE(QSettings().value(kSaveKey).toString(), folder() + "/second.png");
  }

  void rasterBackgroundIsTheCanvas() {
    QSettings().setValue("Settings::node_editor_theme", "light");
    QCOMPARE(applyEditorStyle(true).error, QString());
    kxtest::ScriptedQuestionsScope questions;
    auto v = framedView(QRectF(0, 0, 200, 100));
    const QString png = folder() + "/light.png";
    saveAs(*v, *questions, png);
    const QImage picture(png);
    // The picture is 600 x 300 pixels, so (300, 150) is its centre, on bare canvas between the
    // boxes, while (10, 10) lies in the first box, which covers 30 x 30 pixels.
    QCOMPARE(picture.pixelColor(300, 150), BtGraphics::defaultViewStyle().BackgroundColor);
    QCOMPARE(picture.pixelColor(10, 10), QColor(Qt::red));
    // The SVG has no canvas colour.
    const QString svg = folder() + "/light.svg";
    saveAs(*v, *questions, svg);
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(BtGraphics::defaultViewStyle().BackgroundColor.name().toLatin1()));
  }

  void rasterRenderIsBounded_data() {
    QTest::addColumn<QSize>("items");
    QTest::addColumn<QSize>("render");
    QTest::newRow("small") << QSize(200, 100) << QSize(1200, 600);
    // The render has six pixels a unit as long as its longer side stays within 16384. 2730 units
    // give 16380, which fits; one unit more would give 16386.
    QTest::newRow("at the bound") << QSize(2730, 10) << QSize(16380, 60);
    // Six pixels a unit would make 24000, so the scale drops to 16384 / 4000 = 4.096 and the
    // height becomes 409.6, rounded to 410.
    QTest::newRow("wide") << QSize(4000, 100) << QSize(16384, 410);
    QTest::newRow("tall") << QSize(50, 8192) << QSize(100, 16384);
    // The height would round to 0 here, and an image with a zero side is null, so it is held at 1.
    QTest::newRow("very flat") << QSize(1000000, 1) << QSize(16384, 1);
    // Without an area the result is the default QSize(), which is invalid (-1 x -1) and not merely
    // 0 x 0.
    QTest::newRow("empty") << QSize(0, 50) << QSize();
  }
  void rasterRenderIsBounded() {
    QFETCH(QSize, items);
    QFETCH(QSize, render);
    QCOMPARE(rasterRenderSize(items), render);
  }

  void boundedPictureIsSaved() {
    kxtest::ScriptedQuestionsScope questions;
    auto v = framedView(QRectF(0, 0, 4000, 100));
    const QString png = folder() + "/wide.png";
    saveAs(*v, *questions, png);
    // The saved picture is half the render each way: 16384 x 410 becomes 8192 x 205, just as 1200
    // x 600 becomes the 600 x 300 in sizes().
    QCOMPARE(QImageReader(png).size(), QSize(8192, 205));
  }
};

KX_TEST(TreePictureTest)
#include "tst_tree_picture.moc"
