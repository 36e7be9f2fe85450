#pragma once
// Text fields built on a QTextDocument hold a value the way it was typed, pasted or read from a
// file. The document keeps NBSP and U+2028 as they are, but QTextEdit::toPlainText gives them back
// as a space and a line feed; and it splits the text into blocks at every line feed, carriage
// return, U+2029 and at U+FDD0 and U+FDD1 (its frame marks), giving each block break back as a line
// feed. These insert text with each break remembered in the format of the block it starts, and read
// the text with every character and each break as it was inserted; a break made otherwise (a block
// that remembers none) reads as a line feed.
#include <QString>
#include <QStringView>

class QTextCursor;
class QTextDocument;

namespace text_fields {

// Whether the text holds a character the document would turn into a block break.
bool breaksBlocks(QStringView text);

// Inserts the text at the cursor in place of its selection, as one edit.
void insertWhole(QTextCursor& cursor, const QString& text);

// The text from position from up to to, or the whole document.
QString wholeText(const QTextDocument& document, int from, int to);
QString wholeText(const QTextDocument& document);

}  // namespace text_fields
