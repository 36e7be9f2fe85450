/*
 * Checks port types against each other and literal values against a declared type, and supplies
 * the text and icon helpers around that. checkBlackboardTypeMismatch sorts the ports of one key,
 * runs comparePortTypes on each pair and writes messages for the Input side. checkValueForType
 * picks a parser by type name and leaves integer ranges to fitsSigned and fitsUnsigned. Only
 * recolorSvg keeps changing state between calls, a process-wide table.
 */
#include "views/port_type_checks.h"

#include <QColor>
#include <QFile>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {

// A fixed set instead of std::isspace, which depends on the locale and is undefined for negative
// char values, as the bytes of non-ASCII UTF-8 text can be.
bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool fitsSigned(const QString& value, qlonglong min, qlonglong max) {
  bool ok = false;
  const qlonglong n = value.toLongLong(&ok, 10);
  // ok is false for anything but a whole decimal number within 64 bits; the bounds then narrow it,
  // so "200" parses but fails for int8_t, whose largest value is 127.
  return ok && n >= min && n <= max;
}

bool fitsUnsigned(const QString& value, qulonglong max) {
  // Some conversions wrap "-1" around to the largest value; a sign never fits an unsigned type.
  if (value.trimmed().startsWith(u'-')) return false;
  bool ok = false;
  const qulonglong n = value.toULongLong(&ok, 10);
  return ok && n <= max;
}

QString mismatchMessage(const kestrix::PortModel& port, const kestrix::PortModel& other) {
  return QStringLiteral("Type mismatch with %1: expected %2, got %3")
      .arg(QString::fromStdString(other.name), QString::fromStdString(port.type), QString::fromStdString(other.type));
}

}  // namespace

PortTypeComparison comparePortTypes(const std::string& typeA, const std::string& typeB, PortDirection directionA,
                                    PortDirection directionB) {
  // Two readers never feed each other, so this comes before the types are looked at, even when
  // they differ.
  if (directionA == PortDirection::Input && directionB == PortDirection::Input) return PortTypeComparison::NotCompared;
  const std::string a = trimAsciiSpace(typeA);
  const std::string b = trimAsciiSpace(typeB);
  // A type left blank gives nothing to disagree with.
  if (a.empty() || b.empty()) return PortTypeComparison::Compatible;
  // A string output can feed any input: the runtime converts from text.
  const auto isWriter = [](PortDirection d) { return d == PortDirection::Output || d == PortDirection::InOut; };
  if (a == "std::string" && isWriter(directionA)) return PortTypeComparison::Compatible;
  if (b == "std::string" && isWriter(directionB)) return PortTypeComparison::Compatible;
  if (a == "BT::PortInfo::AnyTypeAllowed" || b == "BT::PortInfo::AnyTypeAllowed") return PortTypeComparison::Compatible;
  // Names are compared as text, so int against int32_t is a Mismatch, and so is an int Output
  // against a std::string Input.
  return a == b ? PortTypeComparison::Compatible : PortTypeComparison::Mismatch;
}

QHash<PortUseKey, QString> checkBlackboardTypeMismatch(const PortUses& uses) {
  struct Use {
    PortUseKey key;
    // Points into the caller's hash, which must stay unchanged while the pairs are compared.
    const kestrix::PortModel* port;
    std::string trimmedType;
  };
  // Pair in (node, port index) order, never in the hash map's order, so the last mismatch of a
  // port is the same on every run.
  std::vector<Use> ordered;
  ordered.reserve(uses.size());
  for (auto it = uses.cbegin(); it != uses.cend(); ++it)
    ordered.push_back({it.key(), &it.value(), trimAsciiSpace(it.value().type)});
  std::ranges::sort(ordered, {}, &Use::key);

  QHash<PortUseKey, QString> messages;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = i + 1; j < ordered.size(); ++j) {
      const Use& a = ordered[i];
      const Use& b = ordered[j];
      if (comparePortTypes(a.trimmedType, b.trimmedType, a.port->direction, b.port->direction) !=
          PortTypeComparison::Mismatch) {
        continue;
      }
      // Only Input ports get a message, so an Output that disagrees with an InOut leaves none. A
      // later pair overwrites the earlier message for the same key: an int Input followed by a
      // double and then a bool Output ends up naming the bool one.
      if (a.port->direction == PortDirection::Input) messages[a.key] = mismatchMessage(*a.port, *b.port);
      if (b.port->direction == PortDirection::Input) messages[b.key] = mismatchMessage(*b.port, *a.port);
    }
  }
  return messages;
}

bool checkValueForType(const QString& value, const QString& declaredType) {
  // Empty means nothing to check; a caller that needs a value to be present has to test that
  // itself.
  if (value.isEmpty() || declaredType.isEmpty()) return true;
  const QString type = declaredType.trimmed();

  if (type == u"bool") return isBooleanText(value);

  if (type == u"int" || type == u"int32_t")
    return fitsSigned(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (type == u"int8_t")
    return fitsSigned(value, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max());
  if (type == u"int16_t")
    return fitsSigned(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
  if (type == u"int64_t")
    return fitsSigned(value, std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max());

  if (type == u"unsigned int" || type == u"unsigned" || type == u"uint32_t")
    return fitsUnsigned(value, std::numeric_limits<std::uint32_t>::max());
  if (type == u"uint8_t") return fitsUnsigned(value, std::numeric_limits<std::uint8_t>::max());
  if (type == u"uint16_t") return fitsUnsigned(value, std::numeric_limits<std::uint16_t>::max());
  if (type == u"uint64_t") return fitsUnsigned(value, std::numeric_limits<qulonglong>::max());

  bool ok = false;
  if (type == u"float") {
    // Only ok counts, the number is dropped. "1e39" is too large for float and fails here, yet
    // passes as double.
    value.toFloat(&ok);
    return ok;
  }
  if (type == u"double") {
    value.toDouble(&ok);
    return ok;
  }
  if (type == u"BT::NodeStatus") {
    static const std::array<QString, 5> kStatuses{"IDLE", "RUNNING", "SUCCESS", "FAILURE", "SKIPPED"};
    return std::ranges::find(kStatuses, value.trimmed()) != kStatuses.end();
  }
  return true;
}

bool isBooleanText(const QString& text) {
  const QString t = text.trimmed();
  for (const char* word : {"true", "1", "false", "0"}) {
    if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

std::string trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  // A copy, so the result does not depend on the viewed buffer; text of blanks alone comes out
  // empty.
  return std::string(text);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // C-locale lower case: only A-Z change, whatever locale the process runs in.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

QSvgRenderer* recolorSvg(const QString& path, const QColor& color, QObject* parent) {
  // Every node widget recolours the same few icons in the same few colours; read and rewrite each
  // pair once per process. The bound only matters for odd inputs (many icon files or colours).
  static QHash<std::pair<QString, QString>, QByteArray> recoloured;
  constexpr qsizetype kMaxEntries = 512;
  // name() gives "#rrggbb" without alpha, so colours that differ only in opacity share one entry.
  const QString name = color.name();
  const auto key = std::make_pair(path, name);
  if (const auto it = recoloured.constFind(key); it != recoloured.constEnd()) return new QSvgRenderer(*it, parent);

  QByteArray svg;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) svg = file.readAll();
  const QByteArray colorName = name.toLatin1();
  svg.replace("#000000", colorName).replace("currentColor", colorName).replace("rgb(0%,0%,0%)", colorName);
  // A file that could not be read is tried again next time.
  if (!svg.isEmpty()) {
    // The whole table goes at once; renderers already handed out have loaded their text and are
    // not affected.
    if (recoloured.size() >= kMaxEntries) recoloured.clear();
    recoloured.insert(key, svg);
  }
  return new QSvgRenderer(svg, parent);
}
