/*
 * Numbers queries from one process-wide counter and turns raw type values into display texts, with
 * a fallback for values outside the enum.
 */
#include "replay/LogQuery.h"

namespace kestrix {

namespace {
std::int32_t queryCounter = 0;  // GUI thread only
}  // namespace

// Incrementing before use gives ids 1, 2, 3, so 0 is not handed out.
LogQuery::LogQuery() : id(++queryCounter) {}

QString LogQuery::typeName(std::int32_t type) {
  switch (type) {
    case NodeType:
      return QStringLiteral("Node Type");
    case InstanceName:
      return QStringLiteral("Instance Name");
    default:
      return QStringLiteral("Unknown");
  }
}

QString LogQuery::typeLetter(std::int32_t type) {
  switch (type) {
    case NodeType:
      return QStringLiteral("T");
    case InstanceName:
      return QStringLiteral("N");
    default:
      return {};
  }
}

}  // namespace kestrix
