#include <QApplication>
#include <QCompleter>
#include <QGraphicsProxyWidget>
#include <QPointer>
#include <QRandomGenerator>

#include "graph/BtNodeItem.h"
#include "graph/box_fill.h"
#include "kx_test.h"
#include "tree_view_fixture.h"
#include "views/NodeFace.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/editor_style.h"

using viewtest::TreeView;

namespace {

int liveNodeWidgets() {
  int count = 0;
  for (QWidget* widget : QApplication::allWidgets()) count += qobject_cast<NodeWidget*>(widget) ? 1 : 0;
  return count;
}

// Shows the node at full size in the middle of the view.
void zoomOnto(const TreeView& v, const std::string& name) {
  const GraphNode& node = v.node(name);
  v.view()->setupScale(1.0);
  v.view()->centerOn(node.position + QPointF(node.size.width() / 2.0, node.size.height() / 2.0));
}

QPoint valuePoint(const TreeView& v, PortEdit* editor) {
  auto* widget = qobject_cast<NodeWidget*>(editor->window());
  QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget();
  return v.view()->mapFromScene(proxy->mapToScene(QPointF(editor->mapTo(widget, editor->rect().center()))));
}

QString storedValue(const TreeView& v, const std::string& name, std::size_t port) {
  for (const auto& n : v.dc.getTree(TreeID(viewtest::kFile, "Main"), true)->nodes)
    if (n->name == name) return QString::fromStdString(n->portValues.at(port));
  return {};
}

}  // namespace

class TreeViewBigTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QSettings().clear();
    applyEditorStyle(true);
  }

  // Fitted, the big tree is too small to read: its nodes are drawn. Brought into view at full size,
  // a node far from where the view started gets its widget and its value is edited as always.
  void farNodeIsEditedInPlace() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    QTest::qWait(100);
    QVERIFY(v.view()->currentScale() < 0.5);
    QVERIFY(!v.node("n198").widget);

    zoomOnto(v, "n198");
    QTRY_VERIFY(v.node("n198").widget);
    QVERIFY(v.model().liveWidgetCount() < 60);  // those in view, not the tree
    PortEdit* editor = v.node("n198").widget->portRowAt(0).editor;
    QTest::mouseClick(v.view()->viewport(), Qt::LeftButton, {}, valuePoint(v, editor));
    QTRY_VERIFY(editor->hasFocus());
    // A widget being edited is never released, whatever the view asks for.
    v.model().showWidgetsIn(QRectF(-1e6, -1e6, 1, 1), true, 0);
    QVERIFY(v.node("n198").widget);
    QVERIFY(editor->hasFocus());
    QCOMPARE(v.model().liveWidgetCount(), 1);
    editor->selectAll();
    QTest::keyClicks(v.view()->viewport(), "{far}");
    QTest::keyClick(v.view()->viewport(), Qt::Key_Return);
    QTRY_COMPARE(storedValue(v, "n198", 0), QString("{far}"));
  }

  // A value still being typed is an edit for whoever reads the tree for the user (a save pressed
  // before the field is left); a field with nothing typed into it adds no undo step.
  void typedValueReachesTheTreeBeforeTheFieldIsLeft() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    zoomOnto(v, "n7");
    QTRY_VERIFY(v.node("n7").widget);
    PortEdit* editor = v.node("n7").widget->portRowAt(0).editor;
    QTest::mouseClick(v.view()->viewport(), Qt::LeftButton, {}, valuePoint(v, editor));
    QTRY_VERIFY(editor->hasFocus());
    const int steps = v.model().undoStack()->count();
    v.vc.flushPendingEdits();
    QCOMPARE(v.model().undoStack()->count(), steps);

    editor->selectAll();
    QTest::keyClicks(v.view()->viewport(), "{typed}");
    v.vc.flushPendingEdits();
    v.model().flushPendingWriteBack();
    QCOMPARE(storedValue(v, "n7", 0), QString("{typed}"));
    QVERIFY(editor->hasFocus());
    QCOMPARE(v.model().undoStack()->count(), steps + 1);
    v.vc.flushPendingEdits();
    QCOMPARE(v.model().undoStack()->count(), steps + 1);
  }

  // Far zoomed out, pointing at a drawn node is enough for it to become a widget, so it can be
  // clicked into at once.
  void hoverGivesTheWidget() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    QVERIFY(!v.node("n100").widget);
    const GraphNode& node = v.node("n100");
    const QPoint at =
        v.view()->mapFromScene(node.position + QPointF(node.size.width() / 2.0, node.size.height() / 2.0));
    QTest::mouseMove(v.view()->viewport(), at + QPoint(0, 1));
    QTest::mouseMove(v.view()->viewport(), at);
    QTRY_VERIFY(v.node("n100").widget);
  }

  // Panning over the tree at full size keeps a bounded number of widgets alive, and leaves the
  // selection as it was.
  void panningKeepsWidgetsBounded() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    v.scene()->selectNode(v.byName("n3"), false);
    for (const char* name : {"n0", "n40", "n80", "n120", "n160", "n199"}) {
      zoomOnto(v, name);
      QTRY_VERIFY(v.node(name).widget);
    }
    QVERIFY(v.model().liveWidgetCount() <= 400);
    QVERIFY(v.model().liveWidgetCount() < int(v.model().allNodeIds().size()));
    QCOMPARE(v.scene()->selectedNodeIds(), QList<NodeId>{v.byName("n3")});
  }

  // What a drawn node shows at full size is what its widget then shows.
  void drawnNodeLooksLikeItsWidget() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    v.view()->setupScale(1.0);
    const GraphNode& node = v.node("n20");
    QVERIFY(!node.widget);
    const QRectF area(node.position, QSizeF(node.size));
    v.view()->centerOn(area.center());
    const QRect onScreen = v.view()->mapFromScene(area).boundingRect();
    const QImage drawn = v.view()->viewport()->grab(onScreen).toImage();
    QTRY_VERIFY(v.node("n20").widget);
    QCoreApplication::processEvents();
    const QImage shown = v.view()->viewport()->grab(onScreen).toImage();
    QCOMPARE(drawn.size(), shown.size());
    if (const QString folder = qEnvironmentVariable("KX_PICTURES"); !folder.isEmpty()) {
      drawn.save(folder + "/drawn.png");
      shown.save(folder + "/shown.png");
    }
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor a = drawn.pixelColor(x, y), b = shown.pixelColor(x, y);
        if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
          ++differing;
      }
    const double share = double(differing) / (drawn.width() * drawn.height());
    QVERIFY2(share < 0.03, qPrintable(QString("%1 % of the pixels differ").arg(100 * share)));
  }

  // The tree's corner around full size, panned to any fraction of a pixel, with nodes selected,
  // outlined in a status colour, marked and dashed: painted as the view paints it, it is to the
  // pixel what it is with every box filled whole.
  void cornerIsPaintedAsWithWholeFills() {
    TreeView v(graphtest::bigTree());
    v.load();
    QVERIFY(v.show());
    v.scene()->selectNode(v.byName("n1"), false);
    v.node("n2").item->setOutline(QColor(46, 194, 126), 3.0);
    v.node("n3").item->setWarning(true);
    BtGraphics::NodeStyle dashed = v.node("n4").item->style();
    dashed.DashedBoundaryColor = QColor(120, 40, 200);
    v.node("n4").item->setStyle(dashed);
    const QRectF tree = v.scene()->itemsBoundingRect();
    QRandomGenerator random(65);
    for (const double scale : {1.0, 1.2, 1 / 1.2, 1.728, 2.0}) {
      v.view()->setupScale(scale);
      const QSizeF half = QSizeF(v.view()->viewport()->size()) / (2 * scale);
      for (int pan = 0; pan < 3; ++pan) {
        v.view()->centerOn(tree.topLeft() + QPointF(half.width(), half.height()) +
                           QPointF(random.bounded(300.0), random.bounded(200.0)));
        const QImage pieces = v.view()->viewport()->grab().toImage();
        BtGraphics::fillBoxesInPieces = false;
        const QImage whole = v.view()->viewport()->grab().toImage();
        BtGraphics::fillBoxesInPieces = true;
        QVERIFY2(pieces == whole, qPrintable(QString("scale %1, pan %2").arg(scale).arg(pan)));
      }
    }
  }

  // Around full size, after the view went over the tree at other zooms, the tree's corner is to the
  // pixel the corner of the same tree opened anew with what drawings share emptied; seeded.
  void cornerIsPaintedAsWhenMadeAfresh() {
    struct Shot {
      double scale;
      QPointF centre;
      QImage image;
    };
    std::vector<Shot> shots;
    {
      TreeView warm(graphtest::bigTree());
      warm.load();
      QVERIFY(warm.show());
      const QRectF tree = warm.scene()->itemsBoundingRect();
      QRandomGenerator random(65);
      for (const double scale : {0.6, 1.0, 1.5, 1.0}) {
        warm.view()->setupScale(scale);
        for (int pan = 0; pan < 2; ++pan) {
          const QPointF centre = tree.topLeft() + QPointF(random.bounded(700.0), random.bounded(500.0));
          warm.view()->centerOn(centre);
          shots.push_back({scale, centre, warm.view()->viewport()->grab().toImage()});
        }
      }
    }
    NodeFace::clearSharedCaches();
    TreeView fresh(graphtest::bigTree());
    fresh.load();
    QVERIFY(fresh.show());
    for (std::size_t i = 0; i < shots.size(); ++i) {
      fresh.view()->setupScale(shots[i].scale);
      fresh.view()->centerOn(shots[i].centre);
      QVERIFY2(fresh.view()->viewport()->grab().toImage() == shots[i].image,
               qPrintable(QString("shot %1 at scale %2").arg(i).arg(shots[i].scale)));
    }
  }

  // Closing the view frees every node widget and item of the tree.
  void closingFreesEverything() {
    const int before = liveNodeWidgets();
    auto v = std::make_unique<TreeView>(graphtest::bigTree());
    v->load();
    QVERIFY(v->show());
    zoomOnto(*v, "n50");
    QTRY_VERIFY(v->node("n50").widget);
    QVERIFY(liveNodeWidgets() > before);
    QPointer<QGraphicsScene> scene = v->scene();
    v.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!scene);
    QCOMPARE(liveNodeWidgets(), before);
  }
};

KX_TEST(TreeViewBigTest)
#include "tst_tree_view_big.moc"
