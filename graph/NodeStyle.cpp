/*
 * Holds one shared node style, built with its defaults on first use.
 */
#include "graph/NodeStyle.h"

namespace BtGraphics {

NodeStyle& defaultNodeStyle() {
  static NodeStyle style;
  return style;
}

}  // namespace BtGraphics
