#pragma once
#include <QString>

// A problem of a tree that its views list in their banner. Values are ordered: the banner lists
// them in ascending order.
enum class TreeError : int {
  NodesNotConnected = 0,   // the view's graph model reports the tree invalid
  SelfReference = 1,       // the tree uses itself as a subtree
  CircularDependency = 2,  // the tree is on a cycle of subtree references
};

// The banner text of an error; empty for a value outside the table.
inline QString treeErrorText(TreeError error) {
  switch (error) {
    case TreeError::NodesNotConnected:
      return QStringLiteral("One or more nodes are not connected");
    case TreeError::SelfReference:
      return QStringLiteral("This tree references itself (infinite recursion)");
    case TreeError::CircularDependency:
      return QStringLiteral("This tree is part of a circular dependency");
  }
  return QString();
}
