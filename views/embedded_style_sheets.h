#pragma once
// The style sheets of the widgets inside graph nodes, built once per theme and shared by every
// node widget of the process.
#include <QColor>
#include <QHash>
#include <QMap>
#include <QString>

// Theme name to the node widgets' style sheet; process-wide, GUI thread only, never cleared.
QMap<QString, QString>& embeddedStyleSheets();

// The style sheet node widgets of the theme use, empty when none has been built.
QString embeddedStyleSheet(const QString& theme);

// Builds the node widgets' style sheet of a theme from its editor-style JSON and keeps it under
// the theme's name. "dark" and "light" are built once; other themes (the user's "custom" one,
// "darker") anew at every call. A sheet that cannot be built leaves the previous one in place and
// logs why; no exception leaves this function.
void cacheEmbeddedStyleSheet(const QString& theme, const QString& editorStyle);

// The colours of a theme's node widgets by palette name ("text_color", "port_line_background" ...),
// kept with the style sheet; what nodes drawn without widgets are painted in. Empty when the
// theme's sheet was never built.
QHash<QString, QColor> embeddedPalette(const QString& theme);
