#pragma once
#include <QColor>

namespace BtGraphics {

// Colours and widths of a node item. Field names are the keys of the editor style JSON.
struct NodeStyle {
  QColor DashedBoundaryColor{0, 0, 0, 0};  // not drawn while fully transparent
  QColor NormalBoundaryColor{255, 255, 255};
  QColor SelectedBoundaryColor{255, 165, 0};
  QColor GradientColor0{128, 128, 128};
  QColor GradientColor1{80, 80, 80};
  QColor GradientColor2{64, 64, 64};
  QColor GradientColor3{58, 58, 58};
  QColor ShadowColor{20, 20, 20};
  QColor FontColor{255, 255, 255};
  QColor FontColorFaded{128, 128, 128};
  QColor ConnectionPointColor{169, 169, 169};
  QColor FilledConnectionPointColor{0, 255, 255};
  QColor WarningColor{128, 128, 0};
  QColor ErrorColor{255, 0, 0};
  double PenWidth = 1.0;
  double HoveredPenWidth = 1.5;
  double ConnectionPointDiameter = 8.0;
  double Opacity = 0.8;
};

// The process-wide node style that themes overwrite; new node items copy it.
NodeStyle& defaultNodeStyle();

}  // namespace BtGraphics
