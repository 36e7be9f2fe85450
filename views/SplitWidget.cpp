/*
 * Holds one or two panes of tree tabs and moves a single set of tool buttons and a floating
 * overlay to whichever pane is current. Requests signalled by the panes arrive in lambdas set up
 * by createTabWidget and end in a split, a merge, a close or insertPage. Titles depend on the tabs
 * of both panes, so onTabsChanged runs after pages are added or removed. Taking the last tab out
 * of a pane makes it request a merge, so a pane can leave the list in the middle of a removal;
 * loops that remove tabs check for that.
 */
#include "views/SplitWidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "views/GraphicsWidget.h"
#include "views/SplitTabWidget.h"
#include "views/display_text.h"
#include "views/slot_guard.h"

namespace {

const QString kSplitIcon = QStringLiteral(":/resources/icons_svg/splitV.svg");
const QString kMergeIcon = QStringLiteral(":/resources/icons_svg/merge.svg");
const QString kZoomIconDark = QStringLiteral(":/resources/icons_svg/magnifying-glass-green.svg");
const QString kZoomIconLight = QStringLiteral(":/resources/icons_svg/magnifying-glass.svg");

// The path is registered for the normal, off state only; Qt derives the look of the other states
// from it.
QIcon normalOffIcon(const QString& path) {
  QIcon icon;
  icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
  return icon;
}

QString themeName() {
  return kestrix::settings::value(kestrix::settings::kNodeEditorTheme).toString();
}

// The icon a themed button shows: the light one only under the light theme, when it has one.
QString themedIconPath(const QToolButton* button, bool dark) {
  const QString darkPath = button->property("darkIconPath").toString();
  const QString lightPath = button->property("lightIconPath").toString();
  return (!dark && !lightPath.isEmpty()) ? lightPath : darkPath;
}

}  // namespace

const char* const SplitWidget::kToolButtonStyle =
    "QToolButton { border: 0px solid;  }\n"
    "QToolButton:hover { border: 1px solid rgb(46, 194, 126); border-radius: 2px; }\n"
    "QToolButton:pressed { border: 2px solid rgb(46, 194, 126); border-radius: 4px; }";

// The undo, redo and split/merge buttons shown in the current pane's tab-bar corner.
struct SplitWidget::ToolForm {
  QHBoxLayout* layout = nullptr;
  QSpacerItem* spacer = nullptr;
  QToolButton* buttonUndo = nullptr;
  QToolButton* buttonRedo = nullptr;
  QToolButton* buttonSplit = nullptr;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName("toolWidget");
    form->resize(215, 40);
    form->setMinimumSize(0, 24);
    form->setMaximumSize(16777215, 40);
    layout = new QHBoxLayout(form);
    layout->setObjectName("horizontalLayout");
    layout->setContentsMargins(5, 2, 5, 2);
    // The expanding spacer takes up the free width and so pushes the buttons to the right.
    spacer = new QSpacerItem(106, 17, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addItem(spacer);
    buttonUndo = makeButton(form, "buttonUndo", ":/resources/icons_svg/caret-left.svg");
    buttonRedo = makeButton(form, "buttonRedo", ":/resources/icons_svg/caret-right.svg");
    buttonSplit = makeButton(form, "buttonSplit", kSplitIcon);
    form->setWindowTitle(QCoreApplication::translate("toolWidget", "Tools Widget"));
    buttonUndo->setToolTip(QCoreApplication::translate("toolWidget", "Undo"));
    buttonRedo->setToolTip(QCoreApplication::translate("toolWidget", "Redo"));
    buttonSplit->setToolTip(QCoreApplication::translate("toolWidget", "Split"));
    QMetaObject::connectSlotsByName(form);
  }

 private:
  // Adds to the member layout, so setupUi has to create that before the first call.
  QToolButton* makeButton(QWidget* form, const char* name, const QString& icon) {
    auto* button = new QToolButton(form);
    button->setObjectName(name);
    button->setMinimumSize(24, 24);
    button->setMaximumSize(24, 24);
    button->setIcon(normalOffIcon(icon));
    button->setText(QString());
    layout->addWidget(button);
    return button;
  }
};

// The reset-zoom button and the modes' tool buttons, floating over the current pane's page.
struct SplitWidget::OverlayForm {
  QHBoxLayout* layout = nullptr;
  QToolButton* buttonZoom = nullptr;

  void setupUi(QWidget* form) {
    if (form->objectName().isEmpty()) form->setObjectName("viewOverlayWidget");
    form->resize(60, 40);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(form->sizePolicy().hasHeightForWidth());
    form->setSizePolicy(policy);
    form->setMaximumSize(6666, 40);
    form->setStyleSheet("QWidget{\nbackground-color: transparent;\n}\n");
    layout = new QHBoxLayout(form);
    layout->setObjectName("horizontalLayout");
    layout->setSpacing(0);
    layout->setContentsMargins(4, 4, 4, 4);
    buttonZoom = new QToolButton(form);
    buttonZoom->setObjectName("buttonZoom");
    buttonZoom->setMinimumSize(32, 32);
    buttonZoom->setMaximumSize(32, 32);
    buttonZoom->setStyleSheet(kToolButtonStyle);
    buttonZoom->setIcon(normalOffIcon(kZoomIconDark));
    buttonZoom->setIconSize(QSize(24, 24));
    layout->addWidget(buttonZoom);
    form->setWindowTitle(QCoreApplication::translate("viewOverlayWidget", "Form"));
    buttonZoom->setToolTip(QCoreApplication::translate("viewOverlayWidget", "Reset Zoom (visualize the entire tree)"));
    buttonZoom->setText(QString());
    QMetaObject::connectSlotsByName(form);
  }
};

SplitWidget::SplitWidget(QWidget* parent)
    : QWidget(parent), toolForm(std::make_unique<ToolForm>()), overlayForm(std::make_unique<OverlayForm>()) {
  auto* mainLayout = new QVBoxLayout(this);
  mainLayout->setObjectName("mainLayout");
  setStyleSheet(":focus { border: none; outline: none;}");

  // Neither widget has a parent yet. Both have to exist before createTabWidget runs below, because
  // the first pane becomes current and takes them in.
  toolWidget_ = new QWidget;
  toolForm->setupUi(toolWidget_);
  toolForm->buttonSplit->setToolTip("Split");
  viewOverlay_ = new QWidget;
  overlayForm->setupUi(viewOverlay_);

  connect(toolForm->buttonSplit, &QToolButton::clicked, this, [this] {
    if (!current) return;
    // acceptSplit doubles as the split state: it is true while there is one pane and false once
    // there are two. Mode 0 asks for an empty second pane and moves no tab.
    if (current->acceptSplit())
      emit current->splitRequested(0, current->currentIndex());
    else
      emit current->mergeRequested();
  });
  connect(overlayForm->buttonZoom, &QToolButton::clicked, this, &SplitWidget::resetZoomRequested);

  mainLayout->addWidget(createTabWidget());
}

SplitWidget::~SplitWidget() {
  // Every tab goes without a question; the modes still learn which trees closed.
  const QList<QPointer<SplitTabWidget>> all(panes.cbegin(), panes.cend());
  // Runs over guarded copies, since closing a pane's last tab can merge that pane away and change
  // the list.
  for (const QPointer<SplitTabWidget>& pane : all)
    if (pane) closePaneTabs(pane);
  // The tabs had to close first: a removal can change the current tab and so reach
  // followCurrentTab, which uses both widgets deleted here.
  if (current) current->setCornerWidget(nullptr, Qt::TopRightCorner);
  delete toolWidget_;
  delete viewOverlay_;
}

void SplitWidget::setDuplicatesAllowed(bool allowed) {
  if (duplicatesAllowed_ == allowed) return;
  duplicatesAllowed_ = allowed;
  emit duplicatesAllowedChanged();
}

QToolButton* SplitWidget::undoButton() const {
  return toolForm->buttonUndo;
}
QToolButton* SplitWidget::redoButton() const {
  return toolForm->buttonRedo;
}
QToolButton* SplitWidget::splitButton() const {
  return toolForm->buttonSplit;
}
QToolButton* SplitWidget::zoomButton() const {
  return overlayForm->buttonZoom;
}

// ---- panes ----

SplitTabWidget* SplitWidget::createTabWidget() {
  auto* pane = new SplitTabWidget(this);
  // This layout lies over the pages and holds only the floating overlay and a spacer. The top
  // margin of 40 keeps the overlay below the tab bar.
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 40, 10, 0);

  connect(pane->tabBar(), &QTabBar::customContextMenuRequested, this,
          [this, pane](const QPoint& pos) { onCustomMenu(pane, pos); });
  connect(pane, &QTabWidget::tabCloseRequested, this,
          [this, pane](int index) { runGuarded("Closing a tab", [&] { closeTab(pane, index, false); }); });
  connect(pane, &QTabWidget::currentChanged, this, &SplitWidget::onCurrentChanged);
  connect(pane, &SplitTabWidget::mergeRequested, this, [this, pane] { onMergeRequested(pane); });
  connect(pane, &SplitTabWidget::splitRequested, this,
          [this, pane](int mode, int tab) { onSplitRequested(pane, mode, tab); });
  connect(pane, &SplitTabWidget::moveTabRequested, this,
          [this, pane](SplitTabWidget* source, int sourceIndex, int index) {
            // The index travelled with a drag, so it is checked again against the source pane
            // before its page is fetched.
            if (!source || sourceIndex < 0 || sourceIndex >= source->count()) return;
            insertPage(pane, index, source->widget(sourceIndex), source->tabText(sourceIndex), true);
          });
  connect(pane, &SplitTabWidget::treeShowRequested, this, [this](SplitTabWidget* self, const TreeID& id) {
    setCurrentTabWidget(self);
    emit treeShowRequested(id);
  });

  panes.append(pane);
  // Lets eventFilter see presses on the pane, including the copies that the pane posts to itself
  // from its tab bar.
  pane->installEventFilter(this);
  // A fresh pane has no tabs, so it becomes current here only when there is no current pane yet.
  // After a split the old pane stays current until a tab has moved over.
  if (pane->count() > 0 || !current) setCurrentTabWidget(pane);
  return pane;
}

// Moves the shared tool widget and overlay from the old current pane to the new one. Calling it
// for the pane that is already current is allowed and rebuilds the same arrangement.
void SplitWidget::setCurrentTabWidget(SplitTabWidget* pane) {
  if (!pane) return;
  if (current) {
    current->setCornerWidget(nullptr, Qt::TopRightCorner);
    if (QLayout* layout = current->layout()) {
      // Deleting a layout item leaves its widget alive, so the overlay survives and can be added
      // to the next pane. The spacer has to go, or one more would pile up with each switch.
      while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != viewOverlay_) delete widget;
        delete item;
      }
    }
  }
  current = pane;
  if (viewOverlay_) {
    if (auto* layout = qobject_cast<QVBoxLayout*>(pane->layout())) {
      layout->addWidget(viewOverlay_, 0, Qt::AlignRight);
      layout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
      viewOverlay_->setVisible(pane->count() > 0);
    }
  }
  // Gives the tool widget a new parent, the pane. From then on it would be deleted along with that
  // pane unless it is moved out first, as onMergeRequested does.
  if (toolWidget_) pane->setCornerWidget(toolWidget_, Qt::TopRightCorner);
  if (toolWidget_ && viewOverlay_) onCurrentChanged();
}

void SplitWidget::onCurrentChanged() {
  runGuarded("Following the current tab", [this] { followCurrentTab(); });
}

// Points the shared buttons at the view in front. An empty pane, or a page that is not a
// GraphicsWidget, hides both the tools and the overlay.
void SplitWidget::followCurrentTab() {
  if (!current) return;
  auto* view = current->count() > 0 ? qobject_cast<GraphicsWidget*>(current->currentWidget()) : nullptr;
  if (!view) {
    toolWidget_->hide();
    viewOverlay_->hide();
    return;
  }
  // Subtree refreshes left pending and search marks are applied when a view comes to the front,
  // before the user works with it.
  view->applyPendingSubtreeRefreshes();
  view->model()->applySearchResults();
  const auto follow = [](QToolButton* button, QAction* action) {
    // A replaced default action would stay in the button's action list, so the actions of earlier
    // views would gather there. A null action hides the button.
    if (QAction* old = button->defaultAction()) button->removeAction(old);
    if (action) button->setDefaultAction(action);
    button->setVisible(action != nullptr);
  };
  follow(toolForm->buttonUndo, view->undoAction());
  follow(toolForm->buttonRedo, view->redoAction());
  toolForm->buttonSplit->show();
  toolWidget_->show();
  viewOverlay_->show();
}

// Puts a page into a pane and returns its position. An index of -1 appends. With duplicates
// allowed, a tab showing the same title is looked for first: if there is one, replace decides
// whether the old page or the new one is dropped. Matching goes by the shown title, not by the
// TreeID.
int SplitWidget::insertPage(SplitTabWidget* pane, int index, QWidget* page, const QString& name, bool replace) {
  // A tab bar lays out its titles whole at every change: a name of megabytes is shown cut.
  const QString title = displayText(name);
  bool discarded = false;
  if (duplicatesAllowed_ && pane->count() > 0) {
    int found = -1;
    for (int i = 0; i < pane->count() && found < 0; ++i)
      if (pane->tabText(i) == title) found = i;
    if (found < 0) {
      pane->insertTab(index, page, title);
    } else if (replace) {
      // The new page goes in before the old one comes out, so the pane is never empty in between
      // and does not ask to be merged.
      pane->insertTab(index, page, title);
      // Inserting at or before the old tab shifts it by one: with index 1 and found 2, the old
      // page is at 3 afterwards. Appending leaves it at 2.
      const int old = (index != -1 && index <= found) ? found + 1 : found;
      QWidget* oldPage = pane->widget(old);
      pane->removeTab(old);
      if (oldPage) oldPage->deleteLater();
    } else {
      const int countBefore = pane->count();
      // Even a page about to be dropped is inserted, because that takes it out of its former pane.
      // The loop in onMergeRequested relies on this to come to an end.
      pane->insertTab(index, page, title);
      // An appended page lands at the former count, so with three tabs before it is removed again
      // at 3.
      const int at = index == -1 ? countBefore : index;
      pane->removeTab(at);
      page->deleteLater();
      discarded = true;
    }
  } else {
    pane->insertTab(index, page, title);
  }
  onTabsChanged();
  if (index == -1) index = pane->count() - 1;
  if (auto* view = qobject_cast<GraphicsWidget*>(page); view && !discarded) {
    const TreeID id = view->treeId();
    // The position is looked up again, because a replaced tab further left shifts it: inserted at
    // 2 with the old page at 0, the new page ends up at 1.
    index = indexOfTree(pane, id);
    if (index >= 0) pane->setTabToolTip(index, toolTipFor(id));
  }
  return index;
}

// For example, ":/a/b.xml" gives "b", while a path on disk is shown whole.
QString SplitWidget::toolTipFor(const TreeID& id) {
  // A compiled-in template's path means nothing to the user; its name does.
  return id.file.startsWith(':') ? QFileInfo(id.file).completeBaseName() : id.file;
}

// Groups the open trees of both panes by name. A name open once is shown bare; otherwise each tab
// gets its file in front, so Main from a.xml and b.xml reads "a/Main" and "b/Main". When one of
// them closes, the next run turns the other back into "Main". The same tree open in both panes
// counts as two.
void SplitWidget::onTabsChanged() {
  struct Tab {
    SplitTabWidget* pane;
    int position;
    QString file;
  };
  QHash<QString, QList<Tab>> byName;
  for (SplitTabWidget* pane : std::as_const(panes)) {
    for (int i = 0; i < pane->count(); ++i) {
      if (auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i))) {
        const TreeID id = view->treeId();
        byName[id.name].append({pane, i, id.file});
      }
    }
  }
  for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
    const QList<Tab>& tabs = it.value();
    for (const Tab& tab : tabs) {
      const QString text = tabs.size() == 1 ? it.key() : QFileInfo(tab.file).completeBaseName() + "/" + it.key();
      tab.pane->setTabText(tab.position, displayText(text));
    }
  }
}

// Closes one tab, asking first when its tree is invalid, unless force is set. An index out of
// range is ignored.
void SplitWidget::closeTab(SplitTabWidget* pane, int index, bool force) {
  if (!pane || index < 0 || index >= pane->count()) return;
  const int previous = pane->currentIndex();
  QWidget* page = pane->widget(index);
  if (auto* view = qobject_cast<GraphicsWidget*>(page)) {
    if (!force && !view->model()->lastValidity()) {
      // Brings the tab in question to the front while the user decides. The former selection comes
      // back whatever the answer, so a refused close leaves everything as it was.
      pane->setCurrentIndex(index);
      const auto answer =
          WarningMessage(this, tr("Closing invalid tree?"),
                         tr("The tree is in an invalid state.\nIf you close the tab, all the changes will be lost. "
                            "Continue?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      pane->setCurrentIndex(previous);
      if (answer != QMessageBox::Yes) return;
    }
    // Sent while the view still exists, as its tree ID is read from it.
    emit treeClosed(view->treeId());
  }
  // Removing a tab does not delete its page, so the pointer taken above is still good for the
  // delete that follows.
  pane->removeTab(index);
  delete page;
  onTabsChanged();
}

// Closes a tab without a question; closeTab is the way that asks. Listeners still get treeClosed
// before the page goes.
void SplitWidget::removeTab(SplitTabWidget* pane, int index) {
  QWidget* page = pane->widget(index);
  if (!page) return;
  if (auto* view = qobject_cast<GraphicsWidget*>(page)) emit treeClosed(view->treeId());
  pane->removeTab(index);
  delete page;
  onTabsChanged();
}

void SplitWidget::closePaneTabs(SplitTabWidget* pane) {
  const QPointer<SplitTabWidget> guard(pane);
  // Counting down keeps the positions of the tabs still to close. The guard ends the loop should
  // the pane be deleted along the way.
  for (int i = pane->count() - 1; i >= 0 && guard; --i) removeTab(pane, i);
}

// Builds the menu without showing it; onCustomMenu runs it and then deletes it.
QMenu* SplitWidget::tabMenu(SplitTabWidget* pane, const QPoint& pos) {
  auto* menu = new QMenu(this);
  QAction* closeOthers = menu->addAction(tr("&Close other tabs"));
  QAction* closeAll = menu->addAction(tr("&Close all tabs"));
  // Stays -1 when the click hit no tab, in which case "Close other tabs" spares none.
  int under = -1;
  for (int i = 0; i < pane->count() && under < 0; ++i)
    if (pane->tabBar()->tabRect(i).contains(pos)) under = i;
  const QPointer<SplitTabWidget> guard(pane);
  // Each invalid tree is asked about, as when its own tab is closed: its changes would be lost.
  connect(closeAll, &QAction::triggered, this, [this, guard] {
    for (int i = guard ? guard->count() - 1 : -1; i >= 0 && guard; --i) closeTab(guard, i, false);
  });
  connect(closeOthers, &QAction::triggered, this, [this, guard, under] {
    // Going from the end keeps the spared position right: with four tabs and under = 1, tabs 3 and
    // 2 close, 1 is skipped, then 0 closes. A tab whose close the user refuses stays, and the loop
    // goes on.
    for (int i = guard ? guard->count() - 1 : -1; i >= 0 && guard; --i)
      if (i != under) closeTab(guard, i, false);
  });
  return menu;
}

void SplitWidget::onCustomMenu(SplitTabWidget* tab, const QPoint& pos) {
  QMenu* menu = tabMenu(tab, pos);
  Questions::current().execMenu(*menu, tab->tabBar()->mapToGlobal(pos));
  menu->deleteLater();
}

// ---- split and merge ----

void SplitWidget::onSplitRequested(SplitTabWidget* tab, int mode, int tabIndex) {
  if (!tab || panes.size() >= 2 || !panes.contains(tab)) return;  // two panes at most
  // Mode 0 moves no tab, so its index is not checked and may be -1 for an empty pane.
  if (mode != 0 && (tabIndex < 0 || tabIndex >= tab->count())) return;
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setChildrenCollapsible(false);
  layout()->addWidget(splitter);
  SplitTabWidget* pane = createTabWidget();
  // Mode -1 puts the new pane on the left; 0 and 1 put it on the right. Adding the old pane to the
  // splitter also takes it out of the main layout.
  if (mode == -1) {
    splitter->addWidget(pane);
    splitter->addWidget(tab);
  } else {
    splitter->addWidget(tab);
    splitter->addWidget(pane);
  }
  splitter->show();
  tab->show();
  pane->show();
  if (mode != 0) insertPage(pane, -1, tab->widget(tabIndex), tab->tabText(tabIndex), true);
  // Turns off the half-pane drop zones in both panes and makes the split button ask for a merge
  // from now on.
  tab->setAcceptSplit(false);
  pane->setAcceptSplit(false);
  toolForm->buttonSplit->setIcon(normalOffIcon(kMergeIcon));
  toolForm->buttonSplit->setToolTip("Merge");
  // After mode 0 the new pane is empty, so the old one keeps the tools and stays current.
  if (pane->count() > 0) {
    pane->setCurrentIndex(pane->count() - 1);
    setCurrentTabWidget(pane);
  }
  // Equal numbers give both panes the same share of the width, whatever the real size is.
  splitter->setSizes({100, 100});
}

// Dissolves the given pane: its pages move to the other pane, which goes back into the main
// layout, and the splitter goes too. With a single pane there is nothing to merge, so a lone pane
// losing its last tab ends here.
void SplitWidget::onMergeRequested(SplitTabWidget* tab) {
  if (panes.size() < 2 || !panes.contains(tab)) return;
  // Without this, taking out the last page below would make the pane request a merge again and
  // enter this method a second time.
  tab->blockSignals(true);
  SplitTabWidget* remaining = nullptr;
  for (SplitTabWidget* pane : std::as_const(panes))
    if (pane != tab) remaining = remaining ? remaining : pane;
  while (tab->count() > 0) insertPage(remaining, -1, tab->widget(0), tab->tabText(0), false);
  // Takes the surviving pane out of the splitter, which would otherwise delete it as its child.
  remaining->setParent(this);
  remaining->setAcceptSplit(true);
  toolForm->buttonSplit->setIcon(normalOffIcon(kSplitIcon));
  toolForm->buttonSplit->setToolTip("Split");
  // Moves the tool widget and overlay out of the pane that is about to be deleted, as they would
  // go with it.
  setCurrentTabWidget(remaining);
  layout()->addWidget(remaining);
  remaining->show();
  // The splitter is found through the pane's parent, so this has to come before the pane is
  // detached.
  if (QWidget* splitter = tab->parentWidget(); splitter && splitter != this) splitter->deleteLater();
  tab->setParent(nullptr);
  panes.removeAll(tab);
  // Deferred, because the merge may have been requested from within this pane's own tabRemoved,
  // which still has to return.
  tab->deleteLater();
}

// Makes the pane under a left press current. The event is not consumed, so the pane handles it as
// usual.
bool SplitWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* pane = qobject_cast<SplitTabWidget*>(watched);
    if (pane && panes.contains(pane) && pane->count() > 0) {
      if (pane != current) setCurrentTabWidget(pane);
      pane->setFocus(Qt::MouseFocusReason);
    }
  }
  return false;
}

// ---- mode tool buttons and themed icons ----

void SplitWidget::addToolButton(QToolButton* button) {
  if (!button) return;
  button->setStyleSheet(kToolButtonStyle);
  button->setFixedSize(32, 32);
  button->setIconSize(QSize(24, 24));
  // Buttons without a dark icon path keep the icon they came with. A theme other than "light"
  // counts as dark.
  if (!button->property("darkIconPath").toString().isEmpty())
    button->setIcon(QIcon(themedIconPath(button, themeName() != "light")));
  // Each new button goes in front, so the last one added stands leftmost and the zoom button stays
  // at the right end.
  overlayForm->layout->insertWidget(0, button);
}

void SplitWidget::updateToolIcons(bool dark) {
  // The zoom button carries no icon path properties, so the loop below would pass it over.
  overlayForm->buttonZoom->setIcon(QIcon(dark ? kZoomIconDark : kZoomIconLight));
  for (int i = 0; i < overlayForm->layout->count(); ++i) {
    auto* button = qobject_cast<QToolButton*>(overlayForm->layout->itemAt(i)->widget());
    if (button && !button->property("darkIconPath").toString().isEmpty())
      button->setIcon(QIcon(themedIconPath(button, dark)));
  }
}

// ---- trees ----

bool SplitWidget::selectTreeTab(const TreeID& id) {
  // With duplicates allowed, only a tab in the current pane counts, since the other pane may show
  // the tree independently. Otherwise the pane that holds the tree becomes current as well. False
  // means nothing was selected.
  const QMap<SplitTabWidget*, int> found = findTreeTabs(id);
  for (auto it = found.cbegin(); it != found.cend(); ++it) {
    if (it.key() != current && duplicatesAllowed_) continue;
    it.key()->setCurrentIndex(it.value());
    if (!duplicatesAllowed_) setCurrentTabWidget(it.key());
    return true;
  }
  return false;
}

// Loads the tree before the view gets a tab. On a refusal the view is neither inserted nor deleted
// here, so it stays with the caller.
bool SplitWidget::addTreeTab(GraphicsWidget* view, const TreeID& id) {
  view->loadTree(id);
  if (!view->model()->loadRefusal().isEmpty()) return false;
  const int position = insertPage(current, -1, view, id.name, true);
  current->setCurrentIndex(position);
  connect(view, &GraphicsWidget::focusRequested, this, [this, view] {
    // Walks up from the view instead of remembering a pane, because the view may have been dragged
    // to the other pane since it was added.
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget()) {
      if (auto* pane = qobject_cast<SplitTabWidget*>(w)) {
        setCurrentTabWidget(pane);
        return;
      }
    }
  });
  return true;
}

// Gives at most one position per pane, that of the first match. The positions hold only until tabs
// are added, moved or removed.
QMap<SplitTabWidget*, int> SplitWidget::findTreeTabs(const TreeID& id) const {
  QMap<SplitTabWidget*, int> found;
  for (SplitTabWidget* pane : panes)
    if (const int index = indexOfTree(pane, id); index >= 0) found.insert(pane, index);
  return found;
}

int SplitWidget::indexOfTree(const SplitTabWidget* pane, const TreeID& id) {
  for (int i = 0; i < pane->count(); ++i) {
    auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i));
    if (view && view->treeId() == id) return i;
  }
  return -1;
}

GraphicsWidget* SplitWidget::graphicsWidget(const SplitTabWidget* pane, const TreeID& id) {
  const int index = indexOfTree(pane, id);
  return index < 0 ? nullptr : qobject_cast<GraphicsWidget*>(pane->widget(index));
}

// The current pane's view comes first, so a caller that takes the first entry gets the one nearest
// to the user.
QList<GraphicsWidget*> SplitWidget::graphicsWidgetsOfTree(const TreeID& id) const {
  QList<GraphicsWidget*> views;
  if (current)
    if (GraphicsWidget* view = graphicsWidget(current, id)) views.append(view);
  for (SplitTabWidget* pane : panes)
    if (pane != current)
      if (GraphicsWidget* view = graphicsWidget(pane, id)) views.append(view);
  return views;
}

// Lists the views whose model has the node, the current pane first and within each pane the tab in
// front first. The first entry is therefore the one the user most likely sees already.
QList<GraphicsWidget*> SplitWidget::graphicsWidgetsWithNode(kestrix::UID uid) const {
  QList<SplitTabWidget*> order;
  if (current) order.append(current);
  for (SplitTabWidget* pane : panes)
    if (pane != current) order.append(pane);
  QList<GraphicsWidget*> views;
  const auto take = [&](QWidget* page) {
    auto* view = qobject_cast<GraphicsWidget*>(page);
    if (view && view->model()->nodeIdByUid(uid)) views.append(view);
  };
  for (SplitTabWidget* pane : order) {
    const int currentIndex = pane->currentIndex();
    if (currentIndex >= 0) take(pane->widget(currentIndex));
    for (int i = 0; i < pane->count(); ++i)
      if (i != currentIndex) take(pane->widget(i));
  }
  return views;
}

// A tree open in both panes is listed twice. The optional second list receives the invalid ones as
// "file.xml/Tree".
QList<TreeID> SplitWidget::treesUsingModel(const QString& modelId, QStringList* invalidTrees) const {
  QList<TreeID> trees;
  for (SplitTabWidget* pane : panes) {
    for (int i = 0; i < pane->count(); ++i) {
      auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i));
      if (!view || !view->model()->usesModel(modelId)) continue;
      const TreeID id = view->treeId();
      trees.append(id);
      if (invalidTrees && !view->model()->lastValidity()) invalidTrees->append(QFileInfo(id.file).fileName() + "/" + id.name);
    }
  }
  return trees;
}

// Visits tabs by position, so a callback that removed tabs would make the walk skip some. The
// callers below that close trees collect the IDs first and remove them afterwards.
void SplitWidget::forEachGraphicsWidget(const std::function<void(GraphicsWidget*)>& function) const {
  for (int p = 0; p < panes.size(); ++p) {
    SplitTabWidget* pane = panes.at(p);
    for (int i = 0; i < pane->count(); ++i)
      if (auto* view = qobject_cast<GraphicsWidget*>(pane->widget(i))) function(view);
  }
}

GraphicsWidget* SplitWidget::currentGraphicsWidget() const {
  return current ? qobject_cast<GraphicsWidget*>(current->currentWidget()) : nullptr;
}

// Includes pages that are not graph views, unlike forEachGraphicsWidget.
QList<QWidget*> SplitWidget::widgets() const {
  QList<QWidget*> pages;
  for (SplitTabWidget* pane : panes)
    for (int i = 0; i < pane->count(); ++i) pages.append(pane->widget(i));
  return pages;
}

void SplitWidget::closeAllTabs() {
  // Emptying the first pane merges it away and takes it off the list while its deletion is still
  // pending. The check for membership as well as for life covers that state.
  const QList<QPointer<SplitTabWidget>> all(panes.cbegin(), panes.cend());
  for (const QPointer<SplitTabWidget>& pane : all)
    if (pane && panes.contains(pane)) closePaneTabs(pane);
}

void SplitWidget::onTreeRemoved(const TreeID& id) {
  const QMap<SplitTabWidget*, int> found = findTreeTabs(id);
  for (auto it = found.cbegin(); it != found.cend(); ++it) {
    // An earlier removal may have merged a pane away; look the tab up again.
    if (!panes.contains(it.key())) continue;
    // Removing a tab elsewhere can move pages between panes, so the position stored in the map may
    // no longer be right.
    const int index = indexOfTree(it.key(), id);
    if (index >= 0) removeTab(it.key(), index);
  }
  onTabsChanged();
}

void SplitWidget::onFileLoaded(const QString& filepath, const QStringList& treeNames) {
  // A set, because a tree open in both panes has to be removed only once: onTreeRemoved covers
  // every pane.
  QSet<TreeID> gone;
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    const TreeID id = view->treeId();
    if (id.file != filepath) return;
    if (treeNames.contains(id.name))
      view->loadTree(id);
    else
      gone.insert(id);
  });
  for (const TreeID& id : std::as_const(gone)) onTreeRemoved(id);
}

// Closes the trees whose file is not in the list. Those that stay are not reloaded here.
void SplitWidget::onProjectLoaded(const QStringList& loadedFiles) {
  QSet<TreeID> gone;
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    const TreeID id = view->treeId();
    if (!loadedFiles.contains(id.file)) gone.insert(id);
  });
  for (const TreeID& id : std::as_const(gone)) onTreeRemoved(id);
}

void SplitWidget::onTreeLoaded(const TreeID& id) {
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    if (view->treeId() == id) view->loadTree(id);
  });
}

void SplitWidget::onTreeMoved(const TreeID& oldId, const TreeID& newId) {
  // Both parts have to be empty; an ID with just a name or just a file is still followed.
  if (newId.file.isEmpty() && newId.name.isEmpty()) return;  // no tree to follow
  const QMap<SplitTabWidget*, int> found = findTreeTabs(oldId);
  for (auto it = found.cbegin(); it != found.cend(); ++it) {
    // The cast cannot fail, because findTreeTabs returns only tabs that hold a graph view. Nothing
    // here moves a tab, so the stored positions stay right throughout the loop.
    auto* view = qobject_cast<GraphicsWidget*>(it.key()->widget(it.value()));
    view->setTreeId(newId);
    it.key()->setTabToolTip(it.value(), toolTipFor(newId));
    onTabsChanged();
  }
}

void SplitWidget::onTreeRenamed(const QString& oldName, const QString& newName,
                                const std::set<QString>& filesHavingTree) {
  // The files that still hold a tree of the old name keep referring to it; SubTree nodes
  // elsewhere follow the new name.
  forEachGraphicsWidget([&](GraphicsWidget* view) {
    // The choice goes by the file of the open tree: if a.xml still has a tree of the old name,
    // views of a.xml are left alone, while a view of b.xml is rebound.
    if (!filesHavingTree.contains(view->treeId().file)) view->model()->rebindModel(oldName, newName);
  });
}
