#pragma once
#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "monitor/Hook.h"

namespace Ui {
class HooksWidget;
}
class HooksModel;
class QStandardItem;

// The "Breakpoints" panel of Monitor mode: one row per hook the hook manager reported, the hook
// files' load and save buttons, removal of the selected or of every hook, and the three buttons
// that release a reached breakpoint. It keeps no hooks of its own: every row mirrors what Monitor
// mode passed in, and every user action goes out as a signal.
class HooksWidget : public QWidget {
  Q_OBJECT
 public:
  explicit HooksWidget(QWidget* parent = nullptr);
  // Remembers the auto-zoom toggle.
  ~HooksWidget() override;

  // Adds the row of the hook's uid, or updates it in place when there is one.
  void addHook(kestrix::Monitor::Hook::Ptr hook, const QString& treeName, const QString& nodeName);
  void removeHook(kestrix::UID uid);
  // The rows of these uids in one step: a table's header goes over all its rows for each row
  // removed, so rows removed one by one would cost the square of their number.
  void removeHooks(const std::vector<kestrix::UID>& uids);
  // Marks the row of the uid red (when there is one), enables the action buttons for that uid and,
  // with auto-zoom on, asks for the node to be focused.
  void setBreakpointReached(kestrix::UID uid);
  // Clears every mark and disables the action buttons.
  void clearBreakpoint();
  void clear();

  // The first row whose uid is the given one; -1 when none.
  int findRow(kestrix::UID uid) const;
  HooksModel* hooksModel() const { return model; }

  // "MainTree/OpenDoor\nuid: 1005\nMode:Interactive\nRepeat:Always": the label, the uid, what the
  // hook does and whether it acts once.
  static QString toolTip(const kestrix::Monitor::Hook& hook, const QString& label);

 signals:
  void focusOnNodeRequested(kestrix::UID uid);
  void removeHookRequested(kestrix::UID uid);
  void removeAllHooksRequested();
  void saveHooksRequest(QString saveFilePath);
  void loadHooksRequest(QString loadFilePath);
  void breakpointButtonPushed(kestrix::UID uid, BT::NodeStatus status);

 public slots:
  void on_tableView_doubleClicked(const QModelIndex& index);
  void on_buttonRemoveSelection_clicked();
  void on_buttonRemoveAll_clicked();
  void on_buttonLoadHooks_clicked();
  void on_buttonSaveHooks_clicked();

 private:
  void release(BT::NodeStatus status);
  void updateRemoveButtons();
  void forgetRows(int first, int last);

  std::unique_ptr<Ui::HooksWidget> ui;
  HooksModel* model;
  std::optional<kestrix::UID> reachedUid;
  // The row of each uid: a hook file adds tens of thousands, and a scan of the rows for each one
  // would cost the square. Kept by addHook and by every removal of rows from the model.
  QHash<kestrix::UID, QStandardItem*> itemsByUid;
};
