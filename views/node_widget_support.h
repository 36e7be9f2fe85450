// What the node widget's translation units share.
#pragma once

#include <QString>

#include "views/NodeWidget.h"

namespace node_widget_detail {

inline QString attributeName(SpecialAttribute attribute) {
  const char* name = toStr(attribute);
  return name ? QString::fromLatin1(name) : QString();
}

}  // namespace node_widget_detail
