#pragma once
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "replay/query_statistics.h"

namespace kestrix {

// One replay query: the nodes of one model ("Node Type") or the nodes whose instance path matches a
// pattern ("Instance Name"), with the merged statistics of their transitions. The query panel
// creates it, Log-replay mode fills its results before listing it, the timeline draws it. Always
// held through Ptr.
struct LogQuery {
  // Stored as a 32-bit integer: a query file may carry any other value, which then finds no node.
  enum QueryType : std::int32_t { NodeType = 0, InstanceName = 1 };
  using Ptr = std::shared_ptr<LogQuery>;

  // Takes the next value of the process-wide query counter: the first query of a process has id 1,
  // and ids are never reused.
  LogQuery();
  // A new query in one allocation.
  static Ptr create() { return std::make_shared<LogQuery>(); }

  std::int32_t id;
  QueryType type = NodeType;
  std::string filter;     // UTF-8: a model ID, or an instance-path pattern with wildcards
  QueryStatistics results;
  std::int32_t order = -1;  // row in the queries table and lane position in the timeline
  bool visible = true;      // whether the timeline draws the lane
  std::string color;        // a colour name QColor parses; empty until the panel gives one

  // "Node Type", "Instance Name" or "Unknown".
  static QString typeName(std::int32_t type);
  // "T", "N" or empty.
  static QString typeLetter(std::int32_t type);
};

}  // namespace kestrix

Q_DECLARE_METATYPE(kestrix::LogQuery::Ptr)
