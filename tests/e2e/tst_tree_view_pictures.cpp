/*
 * Opens a tree once, then takes pictures of the tree view and of the main window, plain or
 * annotated, and checks both the pixels and the list of annotated widgets. Both picture tests use
 * the tree that initTestCase shows and leave it as it is. The pictures are also passed to
 * keepForLooking.
 */
#include <QImage>
#include <QJsonArray>

#include "e2e_commands.h"
#include "e2e_support.h"
#include "kx_test.h"
#include "program_test.h"

// Pictures of a shown tree: the tree view alone, and marked up with what can be clicked in it.
class TreeViewPicturesTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(kxtest::copyFixture("two.xml", program.home().path() + "/data"));
    QVERIFY2(program.start(), qPrintable(program.failure()));
    QVERIFY(call("open_file", {{"path", "data/two.xml"}}).success);
    // Opening the file is followed by an explicit request to show "Mission", whose nodes the
    // checks below look for by text.
    QVERIFY(call("show_tree", {{"name", "Mission"}}).success);
  }

  void treeView() {
    kxtest::AutomationClient& client = program.client();
    const auto found = client.find("@class:GraphicsWidget");
    QVERIFY(found);
    // Exactly one match is required, because the first match's path is used for everything that
    // follows and a second view would make that choice arbitrary.
    QCOMPARE(found.value().value("count").toInt(), 1);
    const QString view = found.value().value("matches").toArray().at(0).toObject().value("path").toString();
    const QJsonObject geometry = client.describe(view).value().value("geometry").toObject();
    const QSize size(geometry.value("width").toInt(), geometry.value("height").toInt());
    QVERIFY(size.width() > 400 && size.height() > 300);

    const QImage picture = kxtest::screenshotImage(client.screenshot(view));
    // The picture must have one pixel for each unit of the widget's geometry, since the same size
    // later serves as the frame for the annotation bounds. The next check passes if the centre
    // differs from a corner pixel or if the picture has more than 8 colours, as the centre may
    // fall on empty background between nodes.
    QCOMPARE(picture.size(), size);
    // Not a blank canvas: the nodes are drawn.
    QVERIFY(picture.pixel(size.width() / 2, size.height() / 2) != picture.pixel(2, 2) ||
            picture.convertToFormat(QImage::Format_Indexed8).colorCount() > 8);
    kxtest::keepForLooking(picture, "tree_view");

    // Marked up: the nodes' texts, value fields and buttons, each inside the picture.
    const auto marked = client.screenshotAnnotated(view);
    QVERIFY(marked);
    const QJsonArray annotations = marked.value().value("annotations").toArray();
    QStringList texts;
    QStringList buttons;
    for (const QJsonValue& value : annotations) {
      const QJsonObject annotation = value.toObject();
      const QJsonObject bounds = annotation.value("bounds").toObject();
      const QRect frame(bounds.value("x").toInt(), bounds.value("y").toInt(), bounds.value("width").toInt(),
                        bounds.value("height").toInt());
      // A frame cut by the edge still passes. In a view 800 wide, one starting at x 790 with width
      // 40 overlaps it, while one starting at x 800 does not. Missing bounds read as zeros, which
      // give a null rectangle that intersects nothing.
      QVERIFY(frame.intersects(QRect(QPoint(0, 0), size)));
      texts << annotation.value("text").toString();
      // Buttons are collected by object name and compared as a complete list, so another button
      // drawn in any node would fail the test. The texts below only have to be present.
      if (annotation.value("role") == "button") buttons << annotation.value("objectName").toString();
    }
    // The SubTree node's expand button.
    QCOMPARE(buttons, QStringList{"embeddedExpandButton"});
    for (const char* shown : {"Sequence", "mission", "MoveBase", "go_home", "Sleep"})
      QVERIFY2(texts.contains(shown), qPrintable(texts.join(", ")));
    kxtest::keepForLooking(kxtest::screenshotImage(marked), "tree_view_annotated");
  }

  // The whole window marked up lists its buttons.
  void windowButtons() {
    // The same request on the whole window yields many more widgets, so the check is for three
    // known buttons and not for an exact list.
    const auto marked = program.client().screenshotAnnotated("mainWindow");
    QVERIFY(marked);
    QStringList buttons;
    for (const QJsonValue& value : marked.value().value("annotations").toArray())
      if (value.toObject().value("role") == "button") buttons << value.toObject().value("objectName").toString();
    for (const char* button : {"toolButtonEditMode", "buttonLoad", "buttonSave"})
      QVERIFY2(buttons.contains(button), qPrintable(buttons.join(", ")));
    kxtest::keepForLooking(kxtest::screenshotImage(marked), "window_annotated");
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(TreeViewPicturesTest)

#include "tst_tree_view_pictures.moc"
