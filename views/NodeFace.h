#pragma once
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <memory>
#include <vector>

#include "graph/NodeContent.h"
#include "model/NodeInstance.h"

// What a node shows besides its instance, kept by the graph whether or not the node has a widget.
struct NodeFaceState {
  QString decorationIcon;
  QString highlight;                // the blackboard reference whose ports are highlighted; empty: none
  std::vector<QString> portErrors;  // type mismatches the graph found, by port index
  bool locked = false;
  bool expanded = false;  // a SubTree node showing its subtree
  QSize measured;  // the size the node's widget had for this very content, when it was last shown
};

// The settings a drawing depends on, read once for many nodes (reading a setting opens the file).
struct NodeFaceOptions {
  bool showPorts = true;
  bool multiRow = false;
  bool showConditions = true;
  bool validatePorts = true;
  int format = 4;
  QString theme;
  static NodeFaceOptions current();
};

// A node's content as its NodeWidget shows it (header with icon, ID, comment and decoration, the
// instance name, port rows with their values, condition sections, the subtree row), measured and
// painted without widgets, in the theme's colours. Nodes far out of view or drawn too small to
// read are painted this way; the widget comes when the node can be read and edited.
class NodeFace : public BtGraphics::NodeContent {
 public:
  NodeFace(const kestrix::NodeInstance& instance, const NodeFaceState& state,
           const NodeFaceOptions& options = NodeFaceOptions::current());

  QSize size() const override { return size_; }
  void paint(QPainter& painter, double levelOfDetail) const override;

  // Empties what drawings share (measured and laid-out texts, icon pictures), so that the next
  // drawings are made the whole way; for tests, as the reference of the kept ones.
  static void clearSharedCaches();
  // The texts painted, in painting order; for tests.
  QStringList texts() const;
  // Where the value of a port is drawn (its editor's frame); empty for a port not shown.
  QRectF valueRect(int port) const;

 private:
  enum class Font : unsigned char { Normal, Bold, Type };
  struct Box {
    QRectF rect;
    QColor fill;
    QColor border;
    double borderWidth = 0;
    double radius = 0;
  };
  struct Text {
    QRectF rect;
    QString text;
    QColor color;
    Font font = Font::Normal;
    int flags = 0;
    int width = 0;  // of the text itself, for the bars drawn in its place
  };
  struct Icon {
    QRectF rect;
    QString path;
    QColor color;
  };

  std::vector<Box> boxes;
  std::vector<Text> texts_;
  std::vector<Icon> icons;
  std::vector<std::size_t> valueBoxes;  // index into boxes, by port
  QSize size_;
  // Laid-out texts, made at the first paint that can be read: a node seen only from afar never
  // pays for them.
  mutable std::unique_ptr<std::vector<QStaticText>> laidOut;
};
