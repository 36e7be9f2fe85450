#pragma once
// Line fields that hold a text read from a file. A Qt line field takes 32,767 characters unless told
// otherwise: it cuts a longer text as the text is set, and what it shows is what goes back into the
// tree or the model. Its length limit also cuts a paste wherever the room ends, in the middle of a
// surrogate pair as well, whose first half alone then becomes a "?" in the file.
#include <QLineEdit>
#include <QString>

namespace line_fields {

// The most characters a line field may hold after it was given a text of this length: what any line
// field takes, and for a longer text its length and as much again, so that the text is held whole,
// an edit still goes in and no paste lays out more than a line field's worth at once.
qsizetype roomFor(qsizetype length);

// Gives the field that room for a text of this length, and keeps its length limit from leaving half
// of a surrogate pair behind (a field with a validator of its own keeps that one instead).
void makeRoom(QLineEdit* field, qsizetype length);

// Sets the text into the field whole, with that room.
void setWholeText(QLineEdit* field, const QString& text);

}  // namespace line_fields
