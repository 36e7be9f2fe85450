#pragma once
// Query files (".btquery": the queries' definitions) and statistics files (".btstats": their
// results). Both are JSON, indented by 2 spaces with sorted keys and unescaped UTF-8, no final
// line feed, and a JSON null for an empty table. Both are written with kestrix::writeFileAtomically
// (model/atomic_write.h): a failed write leaves no partial file and any earlier file as it was.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "replay/LogQuery.h"

class QIODevice;

namespace kestrix {

// A query file larger than this is refused before it is read.
inline constexpr qint64 kMaxQueryFileSize = qint64(16) << 20;

// A warning box: its title and text.
struct QueryFileWarning {
  QString title;
  QString text;
};

// One entry of a query file: the query's definition, or the warning that skips it.
struct QueryFileEntry {
  std::optional<QueryFileWarning> skipped;
  LogQuery::QueryType type = LogQuery::NodeType;
  std::string filter;
  std::optional<std::string> color;  // only a value QColor::isValidColorName accepts, as written
  std::optional<bool> visible;
};

using QueryFileContent = std::expected<std::vector<QueryFileEntry>, QueryFileWarning>;

// The entries of a query file in file order, or the warning that refuses the whole file.
QueryFileContent readQueryFile(const QString& path);
QueryFileContent parseQueryFile(const QByteArray& bytes);

// The query file of the queries, in their order.
QByteArray queryFileBytes(const std::vector<LogQuery::Ptr>& queries);
// The statistics file of the queries, written piece by piece: a query of hundreds of thousands of
// events needs no document of it in memory. False when the device refused a write.
bool writeStatistics(QIODevice& device, const std::vector<LogQuery::Ptr>& queries);

}  // namespace kestrix
