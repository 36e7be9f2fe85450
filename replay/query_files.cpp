/*
 * Reads and writes lists of log queries as JSON and exports the statistics of their results.
 * Reading runs from readQueryFile, which bounds the size, through parseQueryFile to readEntry; an
 * entry that can't be used carries a warning in its place and the rest of the file still loads.
 * queryFileBytes builds a whole JSON document and returns it as bytes for the same reading path.
 * writeStatistics instead writes its JSON by hand through TextOut, a chunk at a time, so the text
 * of a long event list is not held in memory at once.
 */
#include "replay/query_files.h"

#include <QColor>
#include <QFile>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/atomic_write.h"
#include "model/bt_enums.h"
#include "model/regular_file.h"

namespace kestrix {

namespace {

using Json = nlohmann::json;

const QString kFilteringTitle = QStringLiteral("Error in filtering...");

QueryFileWarning noQueries() {
  return {kFilteringTitle,
          QStringLiteral("The file does not contain any queries.\nMake sure this is a Behavior Tree queries file!.")};
}

QueryFileWarning invalidFilter() {
  return {kFilteringTitle, QStringLiteral("The filter is not valid, can't create a query.")};
}

// A JSON string as the document writer prints it: invalid UTF-8 is replaced, never thrown over.
std::string jsonString(const std::string& text) {
  // An indent of -1 keeps the text on one line, and with ASCII escaping off UTF-8 letters stay as
  // they are. The result includes the surrounding quotes.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "type" of an entry: an integer, a boolean as 0 or 1, a fraction truncated toward zero; nothing
// for another JSON type or a value outside the 32-bit range.
std::optional<std::int32_t> queryType(const Json& value) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < low || number > high) return std::nullopt;
      return static_cast<std::int32_t>(number);
    }
    // The parser stores non-negative integers as unsigned and negative ones as signed, so a plain
    // 1 in a file arrives here and -1 in the case above. No lower bound is needed.
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number > std::uint64_t(high)) return std::nullopt;
      return static_cast<std::int32_t>(number);
    }
    case Json::value_t::number_float: {
      // Truncating comes before the range test, so 2147483647.9 becomes 2147483647 and is
      // accepted, while 2147483648.0 is refused. The finite test is needed because NaN compares
      // false with both bounds and would otherwise reach the cast.
      const double number = std::trunc(value.get<double>());
      if (!std::isfinite(number) || number < double(low) || number > double(high)) return std::nullopt;
      return static_cast<std::int32_t>(number);
    }
    default:
      return std::nullopt;
  }
}

QueryFileEntry readEntry(const Json& entry) {
  QueryFileEntry read;
  // The order matters: operator[] on a const object requires the key to exist, so contains has to
  // come first. On each early return below, skipped holds the reason.
  if (!entry.is_object() || !entry.contains("type") || !entry.contains("filter") || !entry["filter"].is_string()) {
    read.skipped = invalidFilter();
    return read;
  }
  const std::optional<std::int32_t> type = queryType(entry["type"]);
  if (!type) {
    read.skipped = invalidFilter();
    return read;
  }
  read.filter = entry["filter"].get<std::string>();
  if (read.filter.empty()) {
    read.skipped = QueryFileWarning{kFilteringTitle, QStringLiteral("The filter is empty, can't create a query.")};
    return read;
  }
  read.type = static_cast<LogQuery::QueryType>(*type);
  // The colour ends up in a style sheet: only a colour name is taken, anything else counts as absent.
  if (const auto color = entry.find("color"); color != entry.end() && color->is_string()) {
    const std::string& name = color->get_ref<const std::string&>();
    if (QColor::isValidColorName(QString::fromStdString(name))) read.color = name;
  }
  // A value that is missing or not a boolean, such as 1 or "true", leaves the default of
  // QueryFileEntry.
  if (const auto visible = entry.find("visible"); visible != entry.end() && visible->is_boolean())
    read.visible = visible->get<bool>();
  return read;
}

// Buffered text output for the statistics file.
class TextOut {
 public:
  // The extra 4096 bytes let a short text overrun the chunk size without a reallocation before put
  // flushes. The device is held by reference and must outlive this object.
  explicit TextOut(QIODevice& device) : device(device) { buffer.reserve(kChunk + 4096); }
  void put(std::string_view text) {
    buffer += text;
    // The result can be ignored here: a failed write is remembered in ok and comes back from the
    // last flush.
    if (buffer.size() >= kChunk) flush();
  }
  template <typename Integer>
  void number(Integer value) {
    // Room for the longest 64-bit value, 20 characters with its sign. to_chars adds no terminator,
    // so the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(std::string_view(digits, std::size_t(end - digits)));
  }
  void indent(int level) { buffer.append(std::size_t(level) * 2, ' '); }
  // After one failed write ok stays false: later text is dropped instead of piling up, and nothing
  // more goes to the device. There is no flushing destructor, so the caller must end with this
  // call or lose the last partial chunk.
  bool flush() {
    if (ok && !buffer.empty()) ok = writeAll(device, QByteArrayView(buffer.data(), qsizetype(buffer.size())));
    buffer.clear();
    return ok;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t(1) << 20;
  QIODevice& device;
  std::string buffer;
  bool ok = true;
};

// The export's truncated milliseconds.
constexpr std::int64_t milliseconds(std::int64_t microseconds) {
  // Rounds toward zero: 1999 gives 1 and -1999 gives -1.
  return microseconds / 1000;
}

std::string_view exportTypeName(std::int32_t type) {
  switch (type) {
    case LogQuery::NodeType:
      return "\"NodeType\"";
    case LogQuery::InstanceName:
      return "\"InstanceName\"";
    default:
      return "\"Unknown\"";
  }
}

// The result is a complete JSON value, quoted name or bare null, so it is never empty; writeQuery
// relies on that to tell a cached name from a missing one.
std::string statusText(BT::NodeStatus status) {
  const char* name = toStr(status);
  return name ? jsonString(name) : std::string("null");
}

// One query object at nesting level 2 (inside the root object and its "Queries" array).
void writeQuery(TextOut& out, const LogQuery& query) {
  // The keys are written in alphabetical order, as the JSON library's default object prints them.
  // Commas and line ends are part of the literals, so adding or moving a field means checking its
  // neighbours' commas too.
  const QueryStatistics& results = query.results;
  out.indent(2);
  out.put("{\n");
  out.indent(3);
  out.put("\"info\": {\n");
  out.indent(4);
  out.put("\"color\": ");
  out.put(jsonString(query.color));
  out.put(",\n");
  out.indent(4);
  out.put("\"filter\": ");
  out.put(jsonString(query.filter));
  out.put(",\n");
  out.indent(4);
  out.put("\"type\": ");
  out.put(exportTypeName(query.type));
  out.put(",\n");
  out.indent(4);
  out.put(query.visible ? "\"visible\": true\n" : "\"visible\": false\n");
  out.indent(3);
  out.put("},\n");
  out.indent(3);
  out.put("\"statistics\": {\n");
  out.indent(4);
  out.put("\"failure_count\": ");
  out.number(results.failureCount);
  out.put(",\n");
  out.indent(4);
  out.put("\"running_duration_ms\": ");
  out.number(milliseconds(results.runningTime));
  out.put(",\n");
  out.indent(4);
  out.put("\"success_count\": ");
  out.number(results.successCount);
  out.put(",\n");
  // Without events the "transitions" key is left out altogether, while "transitions_count" still
  // follows with 0. That last key is also why the array can close with a comma.
  if (!results.events.empty()) {
    out.indent(4);
    out.put("\"transitions\": [\n");
    std::string status[5];  // the names of the statuses that statistics keep, made once
    for (std::size_t i = 0; i < results.events.size(); ++i) {
      const QueryEvent& event = results.events[i];
      const auto value = static_cast<std::int32_t>(event.transition.status);
      out.indent(5);
      out.put("{\n");
      out.indent(6);
      out.put("\"duration_ms\": ");
      out.number(milliseconds(event.duration));
      out.put(",\n");
      out.indent(6);
      out.put("\"transition\": {\n");
      out.indent(7);
      out.put("\"node_uid\": ");
      out.number(event.transition.uid);
      out.put(",\n");
      out.indent(7);
      out.put("\"status\": ");
      // Values 0 to 4 index the cache; another value is converted anew for each event rather than
      // read past the array.
      if (value >= 0 && value < 5) {
        if (status[value].empty()) status[value] = statusText(event.transition.status);
        out.put(status[value]);
      } else {
        out.put(statusText(event.transition.status));
      }
      out.put(",\n");
      out.indent(7);
      out.put("\"timestamp_ms_epoch\": ");
      out.number(milliseconds(event.transition.timestamp));
      out.put("\n");
      out.indent(6);
      out.put("}\n");
      out.indent(5);
      out.put(i + 1 < results.events.size() ? "},\n" : "}\n");
    }
    out.indent(4);
    out.put("],\n");
  }
  out.indent(4);
  out.put("\"transitions_count\": ");
  out.number(results.events.size());
  out.put("\n");
  out.indent(3);
  out.put("}\n");
  out.indent(2);
  // No line end here: writeStatistics adds the comma or newline, since it knows whether another
  // query follows.
  out.put("}");
}

}  // namespace

QueryFileContent parseQueryFile(const QByteArray& bytes) {
  Json document;
  try {
    // No callback, exceptions on, comments not ignored: a file with // comments is reported as a
    // parse error.
    document = Json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
  } catch (const Json::exception& error) {
    return std::unexpected(
        QueryFileWarning{QStringLiteral("Error parsing file"),
                         QStringLiteral("Not a valid file:\n%0").arg(QString::fromUtf8(error.what()))});
  }
  if (!document.is_object() && !document.is_null()) return std::unexpected(noQueries());
  // A null document is what queryFileBytes writes for an empty table. It gets end() here and so
  // the same warning as a missing, non-array or empty "Queries".
  const auto queries = document.is_object() ? document.find("Queries") : document.end();
  if (queries == document.end() || !queries->is_array() || queries->empty()) return std::unexpected(noQueries());
  std::vector<QueryFileEntry> entries;
  entries.reserve(queries->size());
  // Unusable entries are kept too, so the result has one element per array element, in file order.
  for (const Json& entry : *queries) entries.push_back(readEntry(entry));
  return entries;
}

QueryFileContent readQueryFile(const QString& path) {
  const QString readingTitle = QStringLiteral("Error reading file");
  QFile file;
  if (const auto refused = openRegularFile(file, path))
    return std::unexpected(QueryFileWarning{readingTitle, *refused});
  const QueryFileWarning tooLarge{readingTitle, QStringLiteral("The file is too large.")};
  if (file.size() > kMaxQueryFileSize) return std::unexpected(tooLarge);
  // Read at most one byte beyond the bound: a file that grew since is still bounded.
  const QByteArray bytes = file.read(kMaxQueryFileSize + 1);
  if (bytes.size() > kMaxQueryFileSize) return std::unexpected(tooLarge);
  // Checked after the read because read returns whatever bytes it got, and a partial text would
  // otherwise be reported as a parse error.
  if (file.error() != QFileDevice::NoError) return std::unexpected(QueryFileWarning{readingTitle, file.errorString()});
  return parseQueryFile(bytes);
}

// The type is written as its number, which queryType reads back, unlike the statistics export,
// which writes a name.
QByteArray queryFileBytes(const std::vector<LogQuery::Ptr>& queries) {
  Json document;  // null for an empty table
  if (!queries.empty()) {
    Json list = Json::array();
    for (const LogQuery::Ptr& query : queries)
      list.push_back(Json{{"color", query->color},
                          {"filter", query->filter},
                          {"type", static_cast<std::int32_t>(query->type)},
                          {"visible", query->visible}});
    document = Json{{"Queries", std::move(list)}};
  }
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

// False means that some write failed, possibly after earlier chunks had already reached the
// device. An empty list gives the bare text null, as in queryFileBytes.
bool writeStatistics(QIODevice& device, const std::vector<LogQuery::Ptr>& queries) {
  TextOut out(device);
  if (queries.empty()) {
    out.put("null");
    return out.flush();
  }
  out.put("{\n");
  out.indent(1);
  out.put("\"Queries\": [\n");
  for (std::size_t i = 0; i < queries.size(); ++i) {
    writeQuery(out, *queries[i]);
    out.put(i + 1 < queries.size() ? ",\n" : "\n");
  }
  out.indent(1);
  out.put("]\n}");
  return out.flush();
}

}  // namespace kestrix
