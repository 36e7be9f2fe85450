#pragma once
#include <QString>
#include <QStringList>

// The names of the built-in commands. The executor binds its handlers by them, and the server
// refuses a custom command that would take one of them.
namespace pantomat {

// All 37 names in their fixed order, case-sensitive.
const QStringList& builtinCommandNames();
bool isBuiltinCommand(const QString& name);

}  // namespace pantomat
