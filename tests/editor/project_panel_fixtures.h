#pragma once
// Shared helpers of the project panel tests: a recorder of the panel's signals and lookups of
// its rows by their shown names.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "editor/ProjectTreeModel.h"
#include "editor/ProjectWidget.h"

namespace kxtest {

// The panel's signals in emission order, as "signal arg arg".
class PanelLog {
 public:
  explicit PanelLog(ProjectWidget& panel) {
    auto tree = [](const TreeID& id) { return id.file + " " + id.name; };
    auto on = [&](auto signal, auto text) { QObject::connect(&panel, signal, &context, text); };
    on(&ProjectWidget::treeShowRequested, [=, this](TreeID id) { events << "treeShowRequested " + tree(id); });
    on(&ProjectWidget::treeReloadRequested, [=, this](TreeID id) { events << "treeReloadRequested " + tree(id); });
    on(&ProjectWidget::treeRemoved, [=, this](TreeID id) { events << "treeRemoved " + tree(id); });
    on(&ProjectWidget::fileRemoved, [this](QString f) { events << "fileRemoved " + f; });
    on(&ProjectWidget::treeAddRequested, [=, this](TreeID id) { events << "treeAddRequested " + tree(id); });
    on(&ProjectWidget::treeMovedBetweenFiles,
       [this](QString a, QString b, QString n) { events << "treeMovedBetweenFiles " + a + " " + b + " " + n; });
    on(&ProjectWidget::treeRenameRequested,
       [this](QString f, QString a, QString b) { events << "treeRenameRequested " + f + " " + a + " " + b; });
    on(&ProjectWidget::fileSaveRequest,
       [this](QString f, bool as) { events << QString("fileSaveRequest %1 %2").arg(f).arg(as); });
    on(&ProjectWidget::fileReloadRequest, [this](QString f) { events << "fileReloadRequest " + f; });
    on(&ProjectWidget::fileIncludesChanged,
       [this](QString f, QStringList l) { events << "fileIncludesChanged " + f + " [" + l.join(",") + "]"; });
    on(&ProjectWidget::openIncludeRequested, [this](QString f) { events << "openIncludeRequested " + f; });
    on(&ProjectWidget::projectCloseRequest, [this] { events << "projectCloseRequest"; });
    on(&ProjectWidget::projectReloadRequest, [this] { events << "projectReloadRequest"; });
    on(&ProjectWidget::projectRenamed, [this](QString n) { events << "projectRenamed " + n; });
    on(&ProjectWidget::addFileRequested, [this] { events << "addFileRequested"; });
    on(&ProjectWidget::addEmptyFileRequested, [this] { events << "addEmptyFileRequested"; });
    on(&ProjectWidget::showXMLPreview, [this](QString f) { events << "showXMLPreview " + f; });
    on(&ProjectWidget::fileStateChanged, [this](QString f) { events << "fileStateChanged " + f; });
    on(&ProjectWidget::projectCanBeClosed,
       [this](bool b) { events << QString("projectCanBeClosed %1").arg(b ? "true" : "false"); });
  }

  QStringList events;

 private:
  QObject context;  // ends the connections with the log
};

inline QTreeView* treeView(ProjectWidget& panel) {
  return panel.findChild<QTreeView*>("treeView");
}

// The row of the view's model reached by shown texts, e.g. {"Project", "robot", "Main"}; the
// " *" of a modified item is part of its text.
inline QModelIndex viewRow(ProjectWidget& panel, const QStringList& texts) {
  const QAbstractItemModel* model = treeView(panel)->model();
  QModelIndex parent;
  for (const QString& text : texts) {
    QModelIndex found;
    for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row) {
      if (model->index(row, 0, parent).data().toString() == text) found = model->index(row, 0, parent);
    }
    if (!found.isValid()) return {};
    parent = found;
  }
  return parent;
}

// Shown texts of the children of a row of the view, in view order.
inline QStringList shownChildren(ProjectWidget& panel, const QModelIndex& parent) {
  const QAbstractItemModel* model = treeView(panel)->model();
  QStringList texts;
  for (int row = 0; row < model->rowCount(parent); ++row) texts << model->index(row, 0, parent).data().toString();
  return texts;
}

inline QAction* entry(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

// Runs the entry of the row's context menu; false when there is no such enabled entry.
inline bool trigger(ProjectWidget& panel, const QStringList& row, const QString& text) {
  const std::unique_ptr<QMenu> menu = panel.contextMenu(viewRow(panel, row));
  QAction* action = menu ? entry(*menu, text) : nullptr;
  if (!action || !action->isEnabled()) return false;
  action->trigger();
  return true;
}

// Starts the edit from the row's Rename entry, types the text and commits it with Return.
inline void renameRow(ProjectWidget& panel, const QStringList& row, const QString& text) {
  QVERIFY(trigger(panel, row, "Rename"));
  auto* editor = treeView(panel)->viewport()->findChild<QLineEdit*>();
  QVERIFY(editor);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the delegate commits on a queued call
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A user's double click on a row: click, then the double-click event and its release.
inline void doubleClick(QAbstractItemView* view, const QModelIndex& index) {
  const QPoint at = view->visualRect(index).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QMouseEvent event(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(view->viewport(), &event);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace kxtest
