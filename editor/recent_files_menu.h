#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QObject;

// The recent-files menu of a mode: its entries are the actions above its first separator (below it
// stands "Clear"); the first entry answers Ctrl+Shift+R.

// How many entries the menu keeps.
inline constexpr qsizetype kMaxRecentFiles = 10;

// Puts `paths` first, keeps the earlier entries they do not name, at most kMaxRecentFiles; each
// entry calls `open` with its path, for as long as `context` lives. Returns the list now shown, for
// the mode to store.
QStringList fillRecentFilesMenu(QMenu& menu, const QStringList& paths, QObject* context,
                                const std::function<void(const QString&)>& open);

// Removes every entry; the separator and what stands below it stay.
void clearRecentFilesMenu(QMenu& menu);
