#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrix {

// The UTF-8 text as a QString with every character it holds. Qt's own conversions
// (QString::fromUtf8, QString::fromStdString) drop a U+FEFF at the start of the text, taking it for
// a byte order mark; a name or a value read from a file keeps it, so that no two names read as
// one and a save writes what was read.
QString fromUtf8Exactly(QByteArrayView utf8);

// JSON text with every U+FEFF in it written as the escape "\ufeff", which every JSON reader reads as
// the same character: Qt's reader drops a U+FEFF that starts a string, taking it for a byte order
// mark, but keeps an escaped one. A mark before the document itself stays as it is.
QByteArray escapeByteOrderMarks(QByteArray json);

}  // namespace kestrix
