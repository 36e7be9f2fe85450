#pragma once
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>

#include "model/NodeInstance.h"
#include "views/TreeID.h"

class GraphicsWidget;
class QHBoxLayout;
class QMenu;
class QSpacerItem;
class QToolButton;
class SplitTabWidget;

// The central area where trees are shown: one pane of tabs, or two side by side in a splitter.
// Each tab page is a tree view. The current pane receives new tabs and carries the tool widget
// (undo, redo, split/merge) in its tab bar's corner and the view overlay (reset zoom and the
// modes' tool buttons) over its page. The split view is the only register of open views.
class SplitWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool duplicatesAllowed READ duplicatesAllowed WRITE setDuplicatesAllowed NOTIFY duplicatesAllowedChanged)
 public:
  // Look of the reset-zoom button and of every mode tool button in the overlay.
  static const char* const kToolButtonStyle;

  explicit SplitWidget(QWidget* parent = nullptr);
  ~SplitWidget() override;

  bool duplicatesAllowed() const { return duplicatesAllowed_; }
  void setDuplicatesAllowed(bool allowed);

  // ---- panes and tabs ----
  SplitTabWidget* currentTabWidget() const { return current; }
  const QList<SplitTabWidget*>& tabWidgets() const { return panes; }
  SplitTabWidget* createTabWidget();
  void setCurrentTabWidget(SplitTabWidget* pane);
  // The one way pages enter panes; index -1 appends. Returns the page's tab position.
  int insertPage(SplitTabWidget* pane, int index, QWidget* page, const QString& title, bool replace);
  void onTabsChanged();
  // Closes one tab; without force an invalid tree is closed only when the user says Yes.
  void closeTab(SplitTabWidget* pane, int index, bool force);
  // The tab menu at a position of the pane's tab bar, ready to run; its parent is this widget.
  QMenu* tabMenu(SplitTabWidget* pane, const QPoint& pos);

  // ---- decorations ----
  void addToolButton(QToolButton* button);
  void updateToolIcons(bool dark);
  QWidget* toolWidget() const { return toolWidget_; }
  QWidget* viewOverlay() const { return viewOverlay_; }
  QToolButton* undoButton() const;
  QToolButton* redoButton() const;
  QToolButton* splitButton() const;
  QToolButton* zoomButton() const;

  // ---- trees ----
  bool selectTreeTab(const TreeID& id);
  // Loads the tree into the view and shows it in a tab; false, with no tab, when the tree was too
  // big to build.
  bool addTreeTab(GraphicsWidget* view, const TreeID& id);
  QMap<SplitTabWidget*, int> findTreeTabs(const TreeID& id) const;
  static int indexOfTree(const SplitTabWidget* pane, const TreeID& id);
  static GraphicsWidget* graphicsWidget(const SplitTabWidget* pane, const TreeID& id);
  QList<GraphicsWidget*> graphicsWidgetsOfTree(const TreeID& id) const;
  QList<GraphicsWidget*> graphicsWidgetsWithNode(kestrix::UID uid) const;
  QList<TreeID> treesUsingModel(const QString& modelId, QStringList* invalidTrees) const;
  void forEachGraphicsWidget(const std::function<void(GraphicsWidget*)>& function) const;
  GraphicsWidget* currentGraphicsWidget() const;
  QList<QWidget*> widgets() const;
  void closeAllTabs();
  void onTreeRemoved(const TreeID& id);
  void onFileLoaded(const QString& filepath, const QStringList& treeNames);
  void onProjectLoaded(const QStringList& loadedFiles);
  void onTreeLoaded(const TreeID& id);
  void onTreeMoved(const TreeID& oldId, const TreeID& newId);
  void onTreeRenamed(const QString& oldName, const QString& newName, const std::set<QString>& filesHavingTree);

 public slots:
  void onCurrentChanged();
  void onCustomMenu(SplitTabWidget* tab, const QPoint& pos);
  void onMergeRequested(SplitTabWidget* tab);
  void onSplitRequested(SplitTabWidget* tab, int mode, int tabIndex);

 signals:
  void duplicatesAllowedChanged();
  void treeShowRequested(TreeID treeID);
  void treeClosed(TreeID treeID);
  void resetZoomRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ToolForm;
  struct OverlayForm;

  // Closes every tab of a pane from the last to the first, without a question.
  void closePaneTabs(SplitTabWidget* pane);
  void followCurrentTab();
  // Removes a tab and deletes its page at once, telling first which tree it showed.
  void removeTab(SplitTabWidget* pane, int index);
  static QString toolTipFor(const TreeID& id);

  std::unique_ptr<ToolForm> toolForm;
  std::unique_ptr<OverlayForm> overlayForm;
  QWidget* toolWidget_ = nullptr;
  QWidget* viewOverlay_ = nullptr;
  SplitTabWidget* current = nullptr;
  QList<SplitTabWidget*> panes;
  bool duplicatesAllowed_ = false;
};
