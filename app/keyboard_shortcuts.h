#pragma once
#include <QString>
#include <utility>
#include <vector>

// One titled group of the shortcut reference: each entry is the key sequence as shown and what it
// does.
struct ShortcutGroup {
  QString title;
  std::vector<std::pair<QString, QString>> entries;
};

// The program's keyboard shortcuts as the shortcut table shows them, in order. It only documents
// them: the actions that own the shortcuts define them.
const std::vector<ShortcutGroup>& KeyboardShortcutTable();
