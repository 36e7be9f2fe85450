/*
 * Renders a loaded behaviour tree in a real view and checks the picture itself, once for each port
 * layout. The order matters: layout and load first, then the marks, then the queue, and only then
 * the view and its image. The image is kept for a person to look at, while the checks cover what
 * can be measured.
 */
#include <QDir>
#include <QImage>
#include <QSet>

#include "graph/BtGraphicsView.h"
#include "graph_model_fixture.h"
#include "kx_grab.h"
#include "kx_test.h"
#include "views/editor_style.h"

using graphtest::Graph;
using graphtest::tree;

using kxtest::keepPicture;

// A small tree loaded into a graph model and shown in a view, in both layouts, with one node
// running, one failed, a search hit and an invalid-free graph.
class GraphModelPictureTest : public QObject {
  Q_OBJECT
 private slots:
  // Applied before any graph exists, so the node widgets are made under the dark style.
  void initTestCase() { applyEditorStyle(true); }

  void loadedTree_data() {
    QTest::addColumn<int>("layout");
    QTest::newRow("horizontal") << 0;
    QTest::newRow("vertical") << 1;
  }
  void loadedTree() {
    QFETCH(int, layout);
    Graph g(tree("Main",
                 "<Sequence name=\"patrol\">"
                 "<Inverter name=\"not_full\"><IsFull name=\"full\" level=\"{battery}\"/></Inverter>"
                 "<Fallback name=\"reach\">"
                 "<Move name=\"go_kitchen\" goal=\"kitchen\" result=\"{code}\"/>"
                 "<Say name=\"complain\" text=\"{code}\"/>"
                 "</Fallback>"
                 "<SubTree ID=\"Docking\" name=\"dock\" station=\"{home}\"/>"
                 "</Sequence>"),
            graphtest::kEditorFlags);
    // Set before load(), so the nodes are created in this layout instead of being converted.
    g.model->setPortLayout(BtGraphics::PortLayout(layout));
    g.load();
    graphtest::runQueued();
    g.node("reach").instance->status = BT::NodeStatus::RUNNING;
    g.node("go_kitchen").instance->status = BT::NodeStatus::FAILURE;
    emit g.model->styleUpdated();
    auto results = std::make_shared<SearchResults>();
    results->text = "dock";
    results->uids = {g.node("dock").instance->uid};
    g.model->setSearchResults(results);
    g.model->applySearchResults();
    // The recolouring is queued, so without this the picture would miss the outlines.
    graphtest::runQueued();

    BtGraphics::BtGraphicsView view(&g.scene);
    view.resize(layout == 0 ? 1400 : 1100, layout == 0 ? 700 : 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const QImage image = view.grab().toImage();
    keepPicture(image, QString("graph_model_%1.png").arg(layout == 0 ? "horizontal" : "vertical"));

    // Every node is inside the picture, and the picture shows more than a background.
    for (NodeId id : g.ids()) {
      // The item's bounds in the scene are mapped to viewport pixels, where the viewport must
      // contain them completely.
      const QRect onScreen = view.mapFromScene(g.model->findNode(id)->item->sceneBoundingRect()).boundingRect();
      QVERIFY2(view.viewport()->rect().contains(onScreen), qPrintable(g.names().join(',')));
    }
    QSet<QRgb> colours;
    // Every fourth pixel in both directions is enough: 1400 by 700 gives 350 * 175 = 61250
    // samples.
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 20);
    // The widget inside a node lets the node's dark body show through its margins.
    const BtGraphics::BtNodeItem& seq = *g.node("patrol").item;
    // Two units inside the widget's corner lies in its margin, clear of its contents.
    const QPointF margin = seq.mapToScene(seq.geometry().widgetPosition() + QPointF(2, 2));
    QVERIFY2(image.pixelColor(view.mapFromScene(margin)).lightness() < 100,
             qPrintable(image.pixelColor(view.mapFromScene(margin)).name()));
    QVERIFY(g.model->lastValidity());
    QVERIFY(g.node("reach").item->isOutlineActive());
    QVERIFY(g.node("dock").item->hasWarning());
  }
};

KX_TEST(GraphModelPictureTest)

#include "tst_graph_model_picture.moc"
