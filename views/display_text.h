#pragma once
// Names and values come from files and can be of any length, but a widget lays out every
// character it is given, at a cost far beyond that of reading it: a name of a few megabytes takes
// a tab bar or a label seconds, a port value of a hundred its editor minutes and gigabytes. What
// widgets show of such a text is cut; the whole text stays in the tree, in the file and in the
// dialogs that edit it.
#include <QString>
#include <string>
#include <string_view>

// At most this many characters of a name or value are shown: far more than anyone reads in a
// node, a tab or a table cell, and little enough to lay out at once.
inline constexpr qsizetype kDisplayTextChars = 500;
// At most this many lines: a value of many short lines is as tall as a long one is wide.
inline constexpr qsizetype kDisplayTextLines = 20;

// True when displayText cuts the text.
bool isCutForDisplay(QStringView text);
bool isCutForDisplay(std::string_view utf8);

// The text as widgets show it: unchanged when it is within both bounds, else its front followed by
// "…", the whole within both bounds (so a text shown cut is shown as it is). The UTF-8 form
// converts only the front.
QString displayText(const QString& text);
QString displayText(std::string_view utf8);
inline QString displayText(const std::string& utf8) {
  return displayText(std::string_view(utf8));
}
inline QString displayText(const char* utf8) {
  return displayText(std::string_view(utf8 ? utf8 : ""));
}

// A tooltip for a text shown cut: how long the whole is and where to see it.
QString cutTextToolTip(qsizetype wholeLength, const QString& whereWhole);
// Characters (code points) of a UTF-8 text, for such a tooltip.
qsizetype characterCount(std::string_view utf8);
