/*
 * Holds one shared view style, built with its defaults on first use.
 */
#include "graph/GraphicsViewStyle.h"

namespace BtGraphics {

GraphicsViewStyle& defaultViewStyle() {
  static GraphicsViewStyle style;
  return style;
}

}  // namespace BtGraphics
