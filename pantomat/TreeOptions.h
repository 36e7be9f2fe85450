#pragma once

namespace pantomat {

// What WidgetInspector::getTree includes; the defaults are those of the get_tree command.
struct TreeOptions {
  int maxDepth = -1;  // negative: no limit; 0: the root alone
  bool includeInvisible = false;
  bool includeGeometry = true;
  bool includeProperties = false;
};

}  // namespace pantomat
