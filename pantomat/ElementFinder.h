#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "pantomat/FindOptions.h"
#include "pantomat/FindResult.h"

namespace pantomat {

// Turns selector texts into live widgets and writes the path of a widget, which resolves back to
// it. Selectors:
//   "@name:N", "@class:C", "@text:T", "@accessible:A"  the first widget whose object name, most
//                                                      derived class, text or accessible name is
//                                                      exactly the rest
//   "@role"          a button of the active window's first button box ("ok", "cancel", "yes", ...)
//   "win/a/B[1]/*"   a path: a top-level widget by name or class, then a child per segment
// The search runs over the windows, each followed by its descendants in pre-order, hidden ones
// included (widget_tree.h: a widget embedded in a graphics scene is a child of its view, never a
// window). GUI thread only.
//
// find() keeps resolved selectors in a bounded cache; a cached widget is handed out only while it
// still matches its selector, so a renamed widget or a dialog that is no longer active never
// answers for a selector it has stopped matching.
class ElementFinder {
 public:
  // Resolves without the cache; null with `error` set on failure.
  QWidget* resolve(const QString& selector, QString& error) const;
  // The cached resolve that command targets go through.
  FindResult find(const QString& selector);
  // Every match of an "@class:" or "@text:" query in search order; any other query is find().
  QList<FindResult> findAll(const QString& query, const FindOptions& options = {});
  // Name, or class with an index among same-class siblings, from the window down; "" for null.
  QString pathFor(QWidget* widget) const;
  // Drops the cache entry of exactly this selector text; false when there was none.
  bool invalidate(const QString& selector);
  // Entries in the cache, for checks of its bound.
  qsizetype cacheSize() const { return m_cache.size(); }

  // The searches behind resolve(), each given the text after its prefix.
  QWidget* findByName(const QString& name) const;
  QWidget* findByClass(const QString& className) const;
  QWidget* findByText(const QString& text) const;
  QWidget* findByAccessibleName(const QString& name) const;
  QWidget* findDialogButton(const QString& roleWord) const;
  QWidget* resolvePath(const QString& path) const;
  // One segment of a path below `parent`: over its direct children, or with `recursive` over all
  // its descendants.
  QWidget* findChildBySegment(QWidget* parent, const QString& segment, bool recursive) const;

 private:
  bool stillMatches(const QString& selector, QWidget* widget) const;
  void remember(const QString& selector, QWidget* widget);

  QHash<QString, QPointer<QWidget>> m_cache;
};

}  // namespace pantomat
