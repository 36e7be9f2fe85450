#pragma once
#include <QGraphicsView>
#include <QList>
#include <QPointer>

namespace BtGraphics {

class BtNodeItem;

// The view of one canvas scene: background and grid, stepwise zoom within limits, panning by
// dragging empty space, rubber-band selection while Ctrl is held, and a fit on first show.
class BtGraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  BtGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
  explicit BtGraphicsView(QWidget* parent = nullptr);
  ~BtGraphicsView() override;

  // A limit of 0 means none.
  void setScaleRange(double min, double max);
  void scaleRange(double& min, double& max) const;
  double currentScale() const { return transform().m11(); }
  // Repaints what the scene has marked dirty so far as the dirty items' own rectangles, not as one
  // rectangle around them all, which is the rule otherwise: for a few scattered changes (node
  // statuses), whose surrounding rectangle would take in most of the tree. A region of thousands
  // of rectangles (a whole tree moved or restyled) costs more to build than one repaint of all.
  void repaintDirtyItemsOnly();
  // After `node` changed only its colours: when every view of its scene draws it as one filled
  // rectangle, each repaints only those pixels (and what lies above them) instead of the area
  // around the item, where on a far-out tree hundreds of connections cross. False, and nothing
  // asked, when some view draws it in full.
  static bool repaintSimply(BtNodeItem& node);
  // How many paints were made from recoloured nodes alone.
  int recolouredPaints() const { return recolouredPaints_; }

 public slots:
  void scaleUp();
  void scaleDown();
  void setupScale(double scale);

 signals:
  void scaleChanged(double scale);
  void voidPressed();
  // The part of the scene in view (or the zoom) is not what it was at the last paint.
  void visibleAreaChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setUp();
  void drawGrid(QPainter* painter, double step, const QRectF& exposed);
  bool drawsSimply(const BtNodeItem& node) const;
  // Paints `region` from the recoloured nodes alone; false when something else may have changed
  // there, so that the scene must paint it.
  bool paintRecolouredNodes(const QRegion& region);

  struct Recoloured {
    QPointer<BtNodeItem> node;
    QRect pixels;
  };
  // Nodes recoloured since the last paint, with the pixels asked for; bounded: past the bound the
  // next paint is left to the scene.
  QList<Recoloured> recoloured;
  bool recolouredOverflow = false;
  QTransform recolouredUnder;  // the view's transform when they were asked for
  int recolouredPaints_ = 0;

  double minScale = 0.3;
  double maxScale = 2.0;
  QPointF pressScenePos;
  bool fitted = false;  // the first show has fitted the graph
  QRectF paintedArea;   // scene area of the last paint
};

}  // namespace BtGraphics
