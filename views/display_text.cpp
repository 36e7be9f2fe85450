#include "views/display_text.h"

#include <QCoreApplication>
#include <algorithm>

#include "model/exact_text.h"

namespace {

constexpr QChar kEllipsis(0x2026);

// Where the shown part of the text ends; its length when the whole is shown. A text that is cut
// keeps room for the ellipsis within the bounds, so that a text shown cut is shown as it is.
qsizetype cutPosition(QStringView text) {
  const qsizetype scanned = std::min(text.size(), kDisplayTextChars);
  qsizetype lines = 1;
  for (qsizetype i = 0; i < scanned; ++i) {
    if (text[i] == u'\n' && ++lines > kDisplayTextLines) return i;
  }
  if (text.size() <= kDisplayTextChars) return text.size();
  qsizetype end = kDisplayTextChars - 1;
  // Half a surrogate pair would show as a broken character.
  if (text[end - 1].isHighSurrogate()) --end;
  return end;
}

// Bytes of UTF-8 beyond which a text is always cut: a character of UTF-16 takes at most three, so
// the first this many bytes hold more characters than are shown.
constexpr std::size_t kDecidingBytes = 3 * kDisplayTextChars + 4;

}  // namespace

bool isCutForDisplay(QStringView text) {
  return cutPosition(text) < text.size();
}

bool isCutForDisplay(std::string_view utf8) {
  return utf8.size() > kDecidingBytes || isCutForDisplay(kestrix::fromUtf8Exactly(utf8));
}

QString displayText(const QString& text) {
  const qsizetype end = cutPosition(text);
  if (end == text.size()) return text;
  return text.left(end) + kEllipsis;
}

QString displayText(std::string_view utf8) {
  if (utf8.size() <= kDecidingBytes) return displayText(kestrix::fromUtf8Exactly(utf8));
  // Only the front is converted; a character broken at its end lies beyond what is shown.
  const QString front = kestrix::fromUtf8Exactly(QByteArrayView(utf8.data(), qsizetype(kDecidingBytes)));
  return front.left(cutPosition(front)) + kEllipsis;
}

QString cutTextToolTip(qsizetype wholeLength, const QString& whereWhole) {
  return QCoreApplication::translate("display_text", "Shown cut: %L1 characters in all; the whole text is in %2.")
      .arg(wholeLength)
      .arg(whereWhole);
}

qsizetype characterCount(std::string_view utf8) {
  // Every character starts with a byte that is not a continuation byte (10xxxxxx).
  return qsizetype(
      std::ranges::count_if(utf8, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}
