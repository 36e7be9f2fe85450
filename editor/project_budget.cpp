/*
 * Weighs the memory that tree files would take once read against the room beyond a margin, and
 * words a refusal when they do not fit. Both refusals go through shortfall, so a project and a
 * single file are judged by one rule. A project's byte total comes from the caller; a single
 * file's size is looked up here.
 */
#include "editor/project_budget.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

#include "model/memory_budget.h"
#include "views/display_text.h"

namespace {

// The memory the files need and what is free for them, when they do not fit.
std::optional<std::pair<std::uint64_t, std::uint64_t>> shortfall(std::uint64_t atHand, std::uint64_t bytes) {
  const std::uint64_t needed = bytes * kBytesPerTreeFileByte;
  const std::uint64_t room = kestrix::roomBeyondMargin(atHand);
  // A need that equals the room still fits: 100 bytes need 500, which passes with a room of 500
  // and fails with 499.
  if (needed <= room) return std::nullopt;
  return std::pair(needed, room);
}

}  // namespace

std::optional<QString> projectRefusal(std::uint64_t atHand, const QString& projectName, qsizetype files,
                                      std::uint64_t bytes) {
  const auto missing = shortfall(atHand, bytes);
  if (!missing) return std::nullopt;
  return QStringLiteral(
             "The project [%1] cannot be opened: its %L2 files need some %3 of memory, and only %4 of the memory at "
             "hand is free for them.")
      .arg(displayText(projectName))
      .arg(qlonglong(files))
      .arg(kestrix::megabytesText(missing->first))
      .arg(kestrix::megabytesText(missing->second));
}

std::optional<QString> treeFileRefusal(std::uint64_t atHand, const QString& path) {
  const auto missing = shortfall(atHand, fileBytes(path));
  if (!missing) return std::nullopt;
  return QStringLiteral(
             "The file [%1] cannot be opened: it needs some %2 of memory, and only %3 of the memory at hand is free "
             "for it.")
      .arg(displayText(QFileInfo(path).fileName()))
      .arg(kestrix::megabytesText(missing->first))
      .arg(kestrix::megabytesText(missing->second));
}

std::uint64_t fileBytes(const QString& path) {
  // The clamp comes before the cast, since a negative size would turn into a huge unsigned one.
  return std::uint64_t(std::max<qint64>(QFileInfo(path).size(), 0));
}
