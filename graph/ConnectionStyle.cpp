/*
 * Builds the shared style on first call, so static initialisation order cannot matter.
 */
#include "graph/ConnectionStyle.h"

namespace BtGraphics {

ConnectionStyle& defaultConnectionStyle() {
  static ConnectionStyle style;
  return style;
}

}  // namespace BtGraphics
