#pragma once
#include <QFont>

// A font whose glyphs all have one width, for text laid out in columns (XML, logs). The
// desktop's fixed-pitch font when its letters really are of one width, else the first family
// that is; the desktop's choice when no family is.
QFont monospaceFont();

// Whether "i", "W", "." and the other probe characters advance by the same width in the font.
bool hasEqualAdvances(const QFont& font);
