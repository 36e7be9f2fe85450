#pragma once
// Themes: the editor-style JSON files (canvas styles, node-state colours, embedded-widget palette)
// and applying a whole theme to the running program.
#include <QColor>
#include <QJsonValue>
#include <QMap>
#include <QString>

// Node-state colour names of the current theme ("CommentColor", "LockedBackground",
// "RunningColor", "SuccessColor", "FailureColor"); process-wide, GUI thread only.
QMap<QString, QString>& behaviorTreeNodeStyle();

// A colour written as text: what QColor's name parser reads ("#2b3558", "darkcyan",
// "transparent") or "rgba(r,g,b,a)" with r, g, b integers 0-255 and a a decimal 0-1 (alpha =
// round(a * 255)), the form the theme editor writes for partly transparent colours. Anything else
// gives an invalid colour.
QColor colorFromName(const QString& text);

// A colour name string (colorFromName), or an array [r, g, b] / [r, g, b, a] of integers 0-255
// (alpha 255 when absent). Anything else gives an invalid colour.
QColor colorFromJson(const QJsonValue& value);

// The editor-style JSON text of a theme: "custom" is the user's stored style; "dark", "darker" and
// "light" are read from "<folder>/editor_style_<theme>.json"; any other name (or an empty custom
// style) reads the dark file. An unreadable file gives an empty text.
QString loadEditorStyle(const QString& theme, const QString& resourceFolder);

// Overwrites the members of the process-wide canvas styles that the JSON names; never throws.
void loadCanvasStyles(const QString& editorStyleJson);

// Copies "BehaviorTreeNodeStyle" into behaviorTreeNodeStyle(). Throws std::runtime_error
// "Error in JSON file" when that object is missing or empty.
void loadNodeStateColors(const QString& editorStyleJson);

// Folder of the style files in the source tree, for reloading styles while working on them
// (a build setting; tests point it elsewhere).
QString developmentResourceFolder();
void setDevelopmentResourceFolder(const QString& folder);

struct AppliedEditorStyle {
  QString theme;        // the configured theme name, as stored in the settings
  QString editorStyle;  // the editor-style JSON that is now in force
  QString error;        // why the configured theme was refused (the dark theme took its place)
};

// Applies the configured theme as a whole: application style sheet, canvas styles, node-state
// colours and the node widgets' style sheet (kept under the configured theme's name), from the
// compiled-in resources or, with useResource false, from the development folder.
// A theme that fails any check is replaced by the built-in dark theme; nothing is half applied and
// no exception leaves this function.
AppliedEditorStyle applyEditorStyle(bool useResource);
