#include "editor/recent_files_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <utility>

namespace {

// Takes the entries out of the menu; returns their texts and the separator (null without one).
std::pair<QStringList, QAction*> takeEntries(QMenu& menu) {
  QStringList texts;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) return {texts, action};
    texts << action->text();
    menu.removeAction(action);
    // Later: the entry being taken out may be the one whose trigger led here.
    action->deleteLater();
  }
  return {texts, nullptr};
}

}  // namespace

QStringList fillRecentFilesMenu(QMenu& menu, const QStringList& paths, QObject* context,
                                const std::function<void(const QString&)>& open) {
  const auto [earlier, separator] = takeEntries(menu);
  QStringList list = paths;
  for (const QString& path : earlier)
    if (!paths.contains(path)) list << path;
  while (list.size() > kMaxRecentFiles) list.removeLast();
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString path = list[i];
    auto* action = new QAction(path, context);
    if (i == 0)
      action->setShortcut(QKeySequence::fromString(QStringLiteral("ctrl+shift+R"), QKeySequence::PortableText));
    QObject::connect(action, &QAction::triggered, context, [open, path] { open(path); });
    menu.insertAction(separator, action);
  }
  return list;
}

void clearRecentFilesMenu(QMenu& menu) {
  takeEntries(menu);
}
