#include "model/exact_text.h"

#include <QStringDecoder>

namespace kestrix {

QString fromUtf8Exactly(QByteArrayView utf8) {
  // Only a text that starts with the mark needs a decoder told to keep it.
  if (!utf8.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(utf8);
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(utf8);
}

QByteArray escapeByteOrderMarks(QByteArray json) {
  static constexpr QByteArrayView kMark("\xEF\xBB\xBF");
  const qsizetype before = json.startsWith(kMark) ? kMark.size() : 0;
  if (json.indexOf(kMark, before) < 0) return json;
  return json.first(before) + json.sliced(before).replace(kMark, "\\ufeff");
}

}  // namespace kestrix
