/*
 * Keeps the command names in one function-local list and answers membership from a hash set built
 * out of it, so a name added to the list is recognised by the lookup without a second edit.
 */
#include "pantomat/builtin_commands.h"

#include <QSet>

namespace pantomat {

const QStringList& builtinCommandNames() {
  // clang-format off
  static const QStringList names = {
      "get_tree", "find", "describe", "get_property", "list_properties", "get_actions", "get_form_fields",
      "list_windows", "accept_dialog", "reject_dialog", "close_window", "is_dialog_open",
      "click", "double_click", "right_click", "type", "key", "key_sequence", "drag", "scroll", "hover", "focus",
      "set_property", "invoke", "set_value",
      "screenshot", "assert", "exists", "is_visible", "wait", "wait_idle", "wait_signal",
      "sleep", "quit", "call", "list_objects", "list_custom_commands",
  };
  // clang-format on
  return names;
}

bool isBuiltinCommand(const QString& name) {
  // The two iterators belong to one container only because builtinCommandNames() returns a
  // reference to its static list, not a copy.
  static const QSet<QString> names(builtinCommandNames().cbegin(), builtinCommandNames().cend());
  return names.contains(name);
}

}  // namespace pantomat
