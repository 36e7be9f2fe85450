#pragma once
#include <QColor>

namespace BtGraphics {

// Colours and widths of a connection item. Field names are the keys of the editor style JSON.
struct ConnectionStyle {
  QColor ConstructionColor{128, 128, 128};
  QColor NormalColor{0, 139, 139};
  QColor SelectedColor{100, 100, 100};
  QColor SelectedHaloColor{255, 165, 0};
  QColor HoveredColor{224, 255, 255};
  double LineWidth = 3.0;
  double ConstructionLineWidth = 2.0;
  double PointDiameter = 10.0;
};

// The process-wide connection style that themes overwrite; the graph model copies it into new items.
ConnectionStyle& defaultConnectionStyle();

}  // namespace BtGraphics
