#pragma once
#include <QString>
#include <ranges>

#include "editor/ProjectData.h"

// The trees of one file, in name order: a slice of the ordered tree map, found without walking
// the trees of the other files.
inline auto treesOfFile(const ProjectData::TreeMap& trees, const QString& file) {
  auto first = trees.lower_bound(TreeID(file, QString()));
  auto last = first;
  while (last != trees.end() && last->first.file == file) ++last;
  return std::ranges::subrange(first, last);
}
