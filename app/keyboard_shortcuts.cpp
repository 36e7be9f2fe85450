/*
 * Holds the shortcut reference as one constant table, which every caller reads through the same
 * reference.
 */
#include "app/keyboard_shortcuts.h"

const std::vector<ShortcutGroup>& KeyboardShortcutTable() {
  // Built at the first call and kept until the program ends, so the returned reference stays valid
  // and later calls copy nothing. The key texts are plain strings that nothing here parses; the
  // quotes in "Ctrl+'+'" only set the plus key apart from the separator.
  static const std::vector<ShortcutGroup> table{
      {QStringLiteral("General"),
       {{QStringLiteral("Ctrl+Q"), QStringLiteral("Quit application")},
        {QStringLiteral("Ctrl+H"), QStringLiteral("Show this keyboard shortcuts")}}},
      {QStringLiteral("File"),
       {{QStringLiteral("Ctrl+S"), QStringLiteral("Save current file")},
        {QStringLiteral("Ctrl+Shift+R"), QStringLiteral("Load most recent file")}}},
      {QStringLiteral("Edit"),
       {{QStringLiteral("Ctrl+Z"), QStringLiteral("Undo")},
        {QStringLiteral("Ctrl+Y"), QStringLiteral("Redo")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("Copy selected nodes")},
        {QStringLiteral("Ctrl+V"), QStringLiteral("Paste nodes")},
        {QStringLiteral("Ctrl+A"), QStringLiteral("Auto-arrange nodes")}}},
      {QStringLiteral("View"),
       {{QStringLiteral("Ctrl+'+'"), QStringLiteral("Zoom in")},
        {QStringLiteral("Ctrl+'-'"), QStringLiteral("Zoom out")},
        {QStringLiteral("Ctrl+0"), QStringLiteral("Zoom to fit")}}},
      {QStringLiteral("Search"), {{QStringLiteral("Ctrl+F"), QStringLiteral("Search nodes")}}},
  };
  return table;
}
