#pragma once
#include <QColor>

namespace BtGraphics {

// Background and grid colours of the canvas view. Field names are the keys of the editor style JSON.
struct GraphicsViewStyle {
  QColor BackgroundColor{53, 53, 53};
  QColor FineGridColor{60, 60, 60};
  QColor CoarseGridColor{25, 25, 25};
};

// The process-wide view style that themes overwrite; views read it at every background paint.
GraphicsViewStyle& defaultViewStyle();

}  // namespace BtGraphics
