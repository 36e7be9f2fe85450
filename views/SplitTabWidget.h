#pragma once
#include <QTabWidget>

#include "views/TreeID.h"

class QDialog;
class QMimeData;

// One pane of the split view: a tab widget whose pages are tree views. Tabs are dragged within
// the pane, into the other pane or into one half of a single pane to split it; trees dragged from
// the panels are dropped on it; a middle click closes a tab. The pane only reports what the user
// did; the split view acts on it.
class SplitTabWidget : public QTabWidget {
  Q_OBJECT
  Q_PROPERTY(bool move_internal_tabs_ondemand READ moveInternalTabsOnDemand WRITE setMoveInternalTabsOnDemand NOTIFY
                 move_internal_tabs_ondemandChanged)
  Q_PROPERTY(bool accept_split READ acceptSplit WRITE setAcceptSplit NOTIFY acceptSplitChanged)
 public:
  // Position of the dragged tab in its own pane, as decimal Latin-1 text.
  static constexpr char kTabIndexMimeType[] = "kestrix/tab_index";

  explicit SplitTabWidget(QWidget* parent = nullptr);
  ~SplitTabWidget() override;

  bool moveInternalTabsOnDemand() const { return moveInternalTabsOnDemand_; }
  void setMoveInternalTabsOnDemand(bool on);
  bool acceptSplit() const { return acceptSplit_; }
  void setAcceptSplit(bool on);

  // What a tab drag carries: the tab's position, and the tab bar it starts from as the drag's
  // source (kept in the data as well, so that a drop can be told from where it came without a
  // running drag loop).
  QMimeData* makeTabDragData(int index) const;
  // The translucent picture of the tab that follows the pointer.
  QImage tabDragPicture(int index) const;
  // The widget a drag started from: the event's own source, else the one the data names.
  static QWidget* dragSource(const QDropEvent* event);

  // The zone a tab drag is over, for the drop overlay; the overlay itself for looking at it.
  enum class Zone { None, Right, Left, Insert };
  Zone zone() const;
  int insertIndex() const { return insertIndex_; }
  QDialog* dropOverlay() const { return overlay; }

 signals:
  void splitRequested(int mode, int tab);
  void mergeRequested();
  void moveTabRequested(SplitTabWidget* source, int sourceIndex, int index);
  void move_internal_tabs_ondemandChanged();
  void acceptSplitChanged();
  void treeShowRequested(SplitTabWidget* self, TreeID treeID);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void tabRemoved(int index) override;

 private:
  void clearZones();
  void updateOverlay();
  static SplitTabWidget* sourcePane(const QDropEvent* event);

  bool rightZone = false;
  bool leftZone = false;
  bool insertZone = false;
  int insertIndex_ = -1;
  QDialog* overlay = nullptr;
  bool moveInternalTabsOnDemand_ = false;
  bool acceptSplit_ = true;
};
