/*
 * Puts text into a document and reads it back with its original breaks. insertWhole cuts the text
 * at each break and stores the break in the format of the block it opens; wholeText walks the
 * blocks and puts the stored breaks between their texts.
 */
#include "views/text_fields.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Where a block remembers the break that starts it.
constexpr int kBreakProperty = QTextFormat::UserProperty + 0x106;

bool breaksBlock(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

QString breakBefore(const QTextBlock& block) {
  const QVariant held = block.blockFormat().property(kBreakProperty);
  return held.typeId() == QMetaType::QString ? held.toString() : QStringLiteral("\n");
}

}  // namespace

namespace text_fields {

bool breaksBlocks(QStringView text) {
  return std::any_of(text.begin(), text.end(), breaksBlock);
}

void insertWhole(QTextCursor& cursor, const QString& text) {
  cursor.beginEditBlock();
  if (cursor.hasSelection()) cursor.removeSelectedText();
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!breaksBlock(text[i])) continue;
    cursor.insertText(text.mid(start, i - start));
    // "\r\n" is one break of two characters; the loop then steps over both, so it opens one block,
    // not two.
    const qsizetype length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    // Starting from the current format keeps the block's other settings.
    QTextBlockFormat format = cursor.blockFormat();
    format.setProperty(kBreakProperty, text.mid(i, length));
    cursor.insertBlock(format);
    i += length - 1;
    start = i + 1;
  }
  cursor.insertText(text.mid(start));
  cursor.endEditBlock();
}

QString wholeText(const QTextDocument& document, int from, int to) {
  QString text;
  for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next()) {
    const int at = block.position();
    if (at > to) break;
    if (at > from) text += breakBefore(block);  // the break lies at at - 1
    const int start = std::max(from, at) - at;
    // length() counts the block's separator, hence the - 1. With blocks "ab" at 0 and "cd" at 3,
    // from 1 to 4 gives "b", the break and "c".
    const int end = std::min(to, at + block.length() - 1) - at;
    if (end > start) text += block.text().mid(start, end - start);
  }
  return text;
}

QString wholeText(const QTextDocument& document) {
  // characterCount() includes the separator that ends the last block.
  return wholeText(document, 0, document.characterCount() - 1);
}

}  // namespace text_fields
