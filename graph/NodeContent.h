#pragma once
#include <QSize>

class QPainter;

namespace BtGraphics {

// What a node item draws in place of its embedded widget while it has none: the same content,
// measured and painted without widgets. Coordinates start at the widget's top-left corner.
class NodeContent {
 public:
  virtual ~NodeContent() = default;
  virtual QSize size() const = 0;
  // levelOfDetail is the painter's scale: below legible sizes text may be drawn as bars.
  virtual void paint(QPainter& painter, double levelOfDetail) const = 0;
};

}  // namespace BtGraphics
