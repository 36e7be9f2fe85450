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

}  // namespace kestrix
