/*
 * Calls from the editor are turned into roles on the items of a three-level model (project, files,
 * trees), which the view shows through a sorting filter. Files are found by path through
 * fileItemsByPath, so whatever adds or removes a file row here keeps that map in step. User
 * actions travel the other way: a menu entry, double click or include edit ends in signals, and
 * for a new or renamed tree the row is written only when the editor calls back. Indexes from the
 * view belong to the filter and must be mapped before they reach the model. Every item change
 * passes through onItemChanged, where two one-shot flags tell a rename typed by the user from the
 * panel's own writes.
 */
#include "editor/ProjectWidget.h"

#include <QMenu>
#include <QStandardItem>
#include <algorithm>
#include <utility>

#include "app/FilterModel.h"
#include "app/Questions.h"
#include "app/message_boxes.h"
#include "editor/IncludeFilesWidget.h"
#include "editor/ProjectTreeModel.h"
#include "ui_ProjectWidget.h"
#include "views/WholeTextDelegate.h"

namespace {

using Roles = ProjectTreeModel;

QIcon menuIcon(const char* name) {
  // The name goes in without folder or extension: "save" becomes ":/resources/icons_svg/save.svg".
  return QIcon(QStringLiteral(":/resources/icons_svg/%1.svg").arg(QLatin1String(name)));
}

// A file made from a compiled-in template and not yet written.
bool isResourcePath(const QString& path) {
  // An empty path is not a resource path. The menus use this to rule out reloading and to turn
  // Save into a save-as.
  return path.startsWith(u':');
}

// The level is told by counting parents alone, so this works on indexes of the filter as well as
// of the model: the project row has no parent, a file row has one and a tree row two.
bool isFileRow(const QModelIndex& index) {
  return index.isValid() && index.parent().isValid() && !index.parent().parent().isValid();
}

bool isTreeRow(const QModelIndex& index) {
  return index.isValid() && index.parent().isValid() && index.parent().parent().isValid();
}

}  // namespace

ProjectWidget::ProjectWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::ProjectWidget>()) {
  ui->setupUi(this);
  // The include area stays hidden until onItemSelectionChanged finds a file row to show.
  ui->frameOptions->hide();

  model = new ProjectTreeModel(this);
  filter = new FilterModel(this);
  filter->setMinimumDepth(2);
  filter->setSourceModel(model);
  // Rows sort by their plain names, not by the shown text: that one carries the modified marker
  // (a file would move when it changes) and is cut for display at every comparison.
  filter->setSortRole(Qt::EditRole);
  ui->treeView->setModel(filter);
  // A rename starts from the whole name read from the file, however long.
  ui->treeView->setItemDelegate(new WholeTextDelegate(ui->treeView));
  // The proxy keeps files and trees ordered by their names from now on.
  ui->treeView->sortByColumn(0, Qt::AscendingOrder);

  // Without this policy the view would not emit customContextMenuRequested and onCustomMenu would
  // never run.
  ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->treeView, &QWidget::customContextMenuRequested, this, &ProjectWidget::onCustomMenu);
  // This has to follow setModel, which gives the view a new selection model; a connection made
  // earlier would not hear the current row change.
  connect(ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ProjectWidget::onItemSelectionChanged);
  // itemChanged also fires for roles written by this class, not just for text typed in the view,
  // so the slot relies on renamingProject and renamingTree to pick out user edits.
  connect(model, &QStandardItemModel::itemChanged, this, &ProjectWidget::onItemChanged);
  // Rows the user collapses are noted, so that a load can expand every row without visiting each.
  connect(ui->treeView, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { collapsedRows.insert(filter->mapToSource(index)); });
  // Both handlers store model indexes, not filter indexes, because a row's filter index goes away
  // when the row is filtered out.
  connect(ui->treeView, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { collapsedRows.remove(filter->mapToSource(index)); });
}

// Defined here because the header only forward-declares Ui::ProjectWidget, and unique_ptr needs
// the complete type to delete it.
ProjectWidget::~ProjectWidget() = default;

QSize ProjectWidget::sizeHint() const {
  // expandedTo takes the larger value of each dimension: a hint of 250x180 becomes 250x300, while
  // 250x400 stays as it is.
  return QWidget::sizeHint().expandedTo(QSize(0, 300));
}

// An unlisted file makes value() return null, which is passed on to findTreeItem. Callers treat a
// null result as nothing to update.
QStandardItem* ProjectWidget::treeItem(const TreeID& tree) const {
  return model->findTreeItem(fileItemsByPath.value(tree.file), tree.name);
}

void ProjectWidget::onFileLoaded(const QString& filePath, const QStringList& instanceNames) {
  QStandardItem* fileItem = model->addFile(filePath, instanceNames);
  fileItemsByPath.insert(filePath, fileItem);
  // While the order is held, rows are expanded once when it is released: an expanded file has its
  // children mapped in the proxy, and the proxy goes over every such file at each insertion.
  if (orderHeld)
    listedWhileHeld = true;
  else
    expandEveryRow(fileItem);
}

void ProjectWidget::expandEveryRow(QStandardItem* newFile) {
  // All rows are expanded already but the ones collapsed since and the new file's: a walk over
  // every row for each file would cost the square of a project's files. Tree rows have no children.
  QList<QPersistentModelIndex> rows = std::exchange(collapsedRows, {}).values();
  rows << model->index(0, 0) << newFile->index();
  for (const QPersistentModelIndex& row : rows) {
    // A row that is filtered out, or that was removed after being collapsed, maps to an invalid
    // index and is skipped.
    const QModelIndex shown = filter->mapFromSource(row);
    if (shown.isValid() && !ui->treeView->isExpanded(shown)) ui->treeView->expand(shown);
  }
}

void ProjectWidget::holdOrder(bool held) {
  // Holds do not nest: a second hold changes nothing, and the first release ends it.
  if (orderHeld == held) return;
  orderHeld = held;
  if (held) {
    filter->setDynamicSortFilter(false);
    return;
  }
  filter->resumeSorting();  // sorts every level once
  // Rows whose shown text changed meanwhile were not filtered again.
  if (!ui->leFilter->text().isEmpty()) filter->invalidate();
  // Every row ends expanded, as when each file is listed on its own: the project row and every
  // file row, in one pass of the view.
  if (std::exchange(listedWhileHeld, false)) {
    // Nothing counts as collapsed after the full expansion. Depth 1 is relative to the project
    // row, so it covers that row and the file rows; tree rows have no children to open.
    collapsedRows.clear();
    ui->treeView->expandRecursively(filter->index(0, 0), 1);
  }
}

void ProjectWidget::onFileRemoved(const QString& filePath, bool closeTabs) {
  if (QStandardItem* fileItem = fileItemsByPath.value(filePath)) removeFileItem(fileItem, closeTabs);
}

void ProjectWidget::setFileIncludes(const QString& filePath, const QStringList& includes) {
  QStandardItem* fileItem = fileItemsByPath.value(filePath);
  if (!fileItem) return;
  // The flag is derived from the list, so both roles are written together. No signal of this class
  // is sent here, unlike when the user edits the list in the include panel.
  fileItem->setData(!includes.isEmpty(), Roles::HasIncludesRole);
  fileItem->setData(includes, Roles::IncludesRole);
}

void ProjectWidget::onValidationChanged(const TreeID& treeid, bool valid) {
  if (QStandardItem* item = treeItem(treeid)) item->setData(valid, Roles::ValidRole);
}

void ProjectWidget::setTreeHierarchyError(const TreeID& treeId, bool hasError) {
  if (QStandardItem* item = treeItem(treeId)) item->setData(hasError, Roles::HierarchyErrorRole);
}

// No connect call names this slot: setupUi connects it by the pattern on_<object name>_<signal>,
// as it does on_leFilter_textChanged. Renaming the slot or the widget in the form breaks the link
// without a compile error.
void ProjectWidget::on_treeView_doubleClicked(const QModelIndex& index) {
  if (isTreeRow(index)) {
    // The name comes from NameRole because the shown text can carry the modified marker and be
    // cut.
    emit treeShowRequested(
        TreeID(index.parent().data(Roles::FilePathRole).toString(), index.data(Roles::NameRole).toString()));
  }
  ui->treeView->clearSelection();
}

void ProjectWidget::on_leFilter_textChanged(const QString& text) {
  filter->setFilter(text);
}

void ProjectWidget::clearIncludePanel() {
  ui->frameOptions->hide();
  QLayout* layout = ui->frameOptions->layout();
  while (QLayoutItem* layoutItem = layout->takeAt(0)) {
    if (QWidget* widget = layoutItem->widget()) {
      // The widget is hidden at once because deleteLater keeps it alive until control returns to
      // the event loop, and this may run while one of its own signals is being handled.
      widget->hide();
      widget->deleteLater();
    }
    // takeAt hands the layout item to the caller, and deleting it does not delete the widget it
    // held.
    delete layoutItem;
  }
}

void ProjectWidget::onItemSelectionChanged(const QModelIndex& current, const QModelIndex&) {
  // The old panel goes first in every case, so moving to the project row, a tree row or no row
  // leaves the area empty and hidden.
  clearIncludePanel();
  if (!isFileRow(current)) return;

  const QString path = current.data(Roles::FilePathRole).toString();
  // Created without a parent; addWidget below gives it to the frame, which then owns it.
  auto* includes = new IncludeFilesWidget(path, nullptr);
  includes->setIncludes(current.data(Roles::IncludesRole).toStringList());
  connect(includes, &IncludeFilesWidget::openIncludeRequested, this, &ProjectWidget::openIncludeRequested);
  // The path is captured, not the item: the item can be deleted while the panel is open, so it is
  // looked up again at each update.
  connect(includes, &IncludeFilesWidget::includesUpdated, this, [this, path](const QStringList& list) {
    QStandardItem* fileItem = fileItemsByPath.value(path);
    if (!fileItem) return;  // removed while its panel was shown
    fileItem->setData(!list.isEmpty(), Roles::HasIncludesRole);
    fileItem->setData(list, Roles::IncludesRole);
    // Sent after both roles are written, so a receiver that reads the model finds the new list.
    emit fileIncludesChanged(path, list);
    emit fileStateChanged(path);
  });
  ui->frameOptions->layout()->addWidget(includes);
  ui->frameOptions->show();
}

void ProjectWidget::addTree(const TreeID& tree) {
  QStandardItem* fileItem = fileItemsByPath.value(tree.file);
  // A tree may arrive for a file that is not listed yet; the file row is then made here and
  // registered like a loaded one.
  if (!fileItem) {
    fileItem = model->addFile(tree.file);
    fileItemsByPath.insert(tree.file, fileItem);
  }
  // The result can be ignored: a name the file already holds gives null and leaves the existing
  // row alone.
  model->addTreeItem(fileItem, tree.name);
  ui->treeView->expand(filter->mapFromSource(fileItem->index()));
}

void ProjectWidget::removeFileItem(QStandardItem* fileItem, bool withSignals) {
  if (!fileItem) return;
  const QString path = fileItem->data(Roles::FilePathRole).toString();
  // Receivers of the signals may change the model; the item is looked up again afterwards.
  const QPersistentModelIndex fileIndex(fileItem->index());
  // For a file with trees A and B, receivers get treeRemoved and fileStateChanged for A, then both
  // for B, while the file row still exists; fileRemoved follows once the row is gone. The names
  // are copied first so that a receiver changing the rows cannot upset the loop.
  if (withSignals) {
    QStringList names;
    for (int row = 0; row < fileItem->rowCount(); ++row)
      names << fileItem->child(row)->data(Roles::NameRole).toString();
    for (const QString& name : names) {
      emit treeRemoved(TreeID(path, name));
      emit fileStateChanged(path);
    }
  }
  // If a receiver has meanwhile listed the path again with another item, that newer entry stays in
  // the map.
  if (fileItemsByPath.value(path) == model->itemFromIndex(fileIndex)) fileItemsByPath.remove(path);
  // The persistent index turns invalid if a receiver already removed the row, and then there is
  // nothing left to remove.
  if (fileIndex.isValid()) model->removeRow(fileIndex.row(), fileIndex.parent());
  if (withSignals) emit fileRemoved(path);
}

void ProjectWidget::clear(bool closeTabs) {
  // Every row goes at once: removed one by one, each would shift the rows after it in the model,
  // the proxy and the view. The signals follow in the same order as removing file after file
  // gives, once the rows are gone.
  QStandardItem* project = model->item(0);
  QList<QPair<QString, QStringList>> files;  // path and tree names of each file, in row order
  if (closeTabs) {
    for (int row = 0; row < project->rowCount(); ++row) {
      const QStandardItem* file = project->child(row);
      QStringList names;
      for (int tree = 0; tree < file->rowCount(); ++tree) names << file->child(tree)->data(Roles::NameRole).toString();
      files.append({file->data(Roles::FilePathRole).toString(), names});
    }
  }
  // The map holds plain pointers to items that removeRows deletes, so it is emptied first. A
  // receiver of the signals below then finds no stale entry.
  fileItemsByPath.clear();
  collapsedRows.clear();
  project->removeRows(0, project->rowCount());
  for (const auto& [path, names] : files) {
    for (const QString& name : names) {
      emit treeRemoved(TreeID(path, name));
      emit fileStateChanged(path);
    }
    emit fileRemoved(path);
  }
  // Reset before the project is renamed, so that the change is not taken for an edit by the user.
  renamingProject = renamingTree = false;
  model->setProjectName(QStringLiteral("Project"));
  model->setProjectPath(QString());
  model->setProjectModified(false);
  emit projectCanBeClosed(false);
}

void ProjectWidget::updateSavedFile(const QString& oldPath, const QString& newPath) {
  QStandardItem* fileItem = fileItemsByPath.value(oldPath);
  if (!fileItem) return;
  if (oldPath != newPath) {
    // A save under another path only drops the old entry, with its removal signals. The row for
    // the new path is not made here; it has to be listed separately, for example through
    // onFileLoaded.
    removeFileItem(fileItem, true);
    return;
  }
  fileItem->setData(false, Roles::ModifiedRole);
  for (int row = 0; row < fileItem->rowCount(); ++row) fileItem->child(row)->setData(false, Roles::ModifiedRole);
}

// An unlisted file and a file without a marked tree both give an empty string.
QString ProjectWidget::mainTree(const QString& filePath) const {
  const QStandardItem* fileItem = fileItemsByPath.value(filePath);
  if (!fileItem) return {};
  for (int row = 0; row < fileItem->rowCount(); ++row) {
    const QStandardItem* tree = fileItem->child(row);
    if (tree->data(Roles::MainTreeRole).toBool()) return tree->data(Roles::NameRole).toString();
  }
  return {};
}

void ProjectWidget::setMainTree(const QString& filePath, const QString& treeName) {
  QStandardItem* fileItem = fileItemsByPath.value(filePath);
  if (!fileItem) return;
  for (int row = 0; row < fileItem->rowCount(); ++row) {
    QStandardItem* tree = fileItem->child(row);
    const bool named = tree->data(Roles::NameRole).toString() == treeName;
    // With A marked, naming B clears A and marks B; naming B again clears B too, leaving no main
    // tree. A name the file does not hold clears every mark.
    tree->setData(named && !tree->data(Roles::MainTreeRole).toBool(), Roles::MainTreeRole);
  }
}

bool ProjectWidget::hasInvalidTrees() const {
  return !invalidTrees().isEmpty();
}

QList<TreeID> ProjectWidget::invalidTrees() const {
  QList<TreeID> trees;
  for (auto file = fileItemsByPath.cbegin(); file != fileItemsByPath.cend(); ++file) {
    for (int row = 0; row < file.value()->rowCount(); ++row) {
      const QStandardItem* tree = file.value()->child(row);
      // An unset role reads as false, so a tree without a validation result counts as invalid.
      if (!tree->data(Roles::ValidRole).toBool())
        trees.append(TreeID(file.key(), tree->data(Roles::NameRole).toString()));
    }
  }
  // QHash iterates in no fixed order; sorting makes the result the same from call to call.
  std::sort(trees.begin(), trees.end());
  return trees;
}

void ProjectWidget::setFileModified(const QString& filePath, bool modified) {
  if (QStandardItem* fileItem = fileItemsByPath.value(filePath)) fileItem->setData(modified, Roles::ModifiedRole);
}

void ProjectWidget::setTreeModified(const TreeID& tree, bool modified) {
  if (QStandardItem* item = treeItem(tree)) item->setData(modified, Roles::ModifiedRole);
}

// The final step of a rename: onItemChanged has put the old text back and asked the editor, which
// calls this with the accepted name. The item is found by its old name, then role, text and
// tooltip are changed together.
void ProjectWidget::renameTree(const TreeID& tree, const QString& newName) {
  QStandardItem* item = treeItem(tree);
  if (!item) return;
  // A flag left by an edit that changed nothing must not take these changes for a user's rename.
  renamingProject = renamingTree = false;
  item->setData(newName, Roles::NameRole);
  item->setText(newName);
  item->setToolTip(newName);
}

void ProjectWidget::setProjectModified(bool modified) {
  model->setProjectModified(modified);
  // A project can be closed when it has changes or a path; a new, untouched one has neither.
  // setProjectPath sends no such signal, so a new path is only reported by the next call here.
  emit projectCanBeClosed(modified || !model->projectPath().isEmpty());
}

void ProjectWidget::setProjectName(const QString& name) {
  renamingProject = renamingTree = false;  // see renameTree
  model->setProjectName(name);
}

void ProjectWidget::setProjectPath(const QString& path) {
  model->setProjectPath(path);
}

QString ProjectWidget::projectName() const {
  return model->projectName();
}

QString ProjectWidget::projectPath() const {
  return model->projectPath();
}

// ---------------------------------------------------------------- menus and renaming

void ProjectWidget::onCustomMenu(const QPoint& pos) {
  const QModelIndex index = ui->treeView->indexAt(pos);
  if (!index.isValid()) return;
  const std::unique_ptr<QMenu> menu = contextMenu(index);
  // The position is relative to the viewport, as indexAt expects, so the viewport must also do the
  // mapping to the screen.
  if (menu) Questions::current().execMenu(*menu, ui->treeView->viewport()->mapToGlobal(pos));
}

std::unique_ptr<QMenu> ProjectWidget::contextMenu(const QModelIndex& viewIndex) {
  // mapToSource accepts only indexes of the filter, so an index of another model is turned away
  // first.
  if (!viewIndex.isValid() || viewIndex.model() != filter) return nullptr;
  QStandardItem* item = model->itemFromIndex(filter->mapToSource(viewIndex));
  if (!item) return nullptr;
  if (!viewIndex.parent().isValid()) return projectMenu(viewIndex, item);
  if (!viewIndex.parent().parent().isValid()) return fileMenu(item);
  return treeMenu(viewIndex, item);
}

void ProjectWidget::startRenaming(const QModelIndex& viewIndex) {
  // Needs an index of the filter, and the caller must set the matching renaming flag beforehand.
  // The edited text comes back later through onItemChanged.
  ui->treeView->edit(viewIndex);
}

std::unique_ptr<QMenu> ProjectWidget::projectMenu(const QModelIndex& viewIndex, QStandardItem* item) {
  auto menu = std::make_unique<QMenu>(this);
  const QString path = item->data(Roles::FilePathRole).toString();
  const bool modified = item->data(Roles::ModifiedRole).toBool();
  // The row can move or vanish between building the menu and choosing an entry; a persistent index
  // follows it or turns invalid, where a plain one would go stale.
  const QPersistentModelIndex row(viewIndex);

  connect(menu->addAction(menuIcon("pencil-2"), tr("Rename")), &QAction::triggered, this, [this, row] {
    if (!row.isValid()) return;
    renamingProject = true;
    startRenaming(row);
  });
  connect(menu->addAction(menuIcon("file-plus"), tr("Add New File")), &QAction::triggered, this,
          &ProjectWidget::addEmptyFileRequested);
  connect(menu->addAction(menuIcon("folder_open"), tr("Add File")), &QAction::triggered, this,
          &ProjectWidget::addFileRequested);
  menu->addSeparator();
  QAction* reload = menu->addAction(menuIcon("update"), tr("Reload"));
  reload->setEnabled(!path.isEmpty());
  connect(reload, &QAction::triggered, this, &ProjectWidget::projectReloadRequest);
  QAction* close = menu->addAction(menuIcon("cancel"), path.isEmpty() ? tr("Clear") : tr("Close"));
  // Without a path the entry reads "Clear" and works only if there are changes; with a path it
  // reads "Close" and is always enabled.
  close->setEnabled(!path.isEmpty() || modified);
  connect(close, &QAction::triggered, this, &ProjectWidget::projectCloseRequest);
  return menu;
}

std::unique_ptr<QMenu> ProjectWidget::fileMenu(QStandardItem* item) {
  auto menu = std::make_unique<QMenu>(this);
  const QString path = item->data(Roles::FilePathRole).toString();
  const bool resource = isResourcePath(path);
  const bool allValid = model->allTreesValid(item);
  const QPersistentModelIndex file(item->index());

  connect(menu->addAction(menuIcon("tree_add"), tr("Add New Tree")), &QAction::triggered, this,
          [this, path] { askNewTree(path); });
  menu->addSeparator();
  QAction* reload = menu->addAction(menuIcon("update"), tr("Reload"));
  reload->setEnabled(!resource);
  connect(reload, &QAction::triggered, this, [this, path, file] {
    // The item is fetched from the persistent index when the action runs, and the reload is
    // requested only after the user agrees to lose unsaved changes.
    if (!file.isValid() || !confirmDiscardChanges(this, model->itemFromIndex(file))) return;
    emit fileReloadRequest(path);
    emit fileStateChanged(path);
  });
  QAction* save = menu->addAction(menuIcon("save"), tr("Save"));
  // Saving is offered only while all trees of the file are valid, judged when the menu is built.
  save->setEnabled(allValid);
  // A resource path has no file to write back to, so Save passes true for saveAs and acts like the
  // entry below it.
  connect(save, &QAction::triggered, this, [this, path, resource] { emit fileSaveRequest(path, resource); });
  QAction* saveAs = menu->addAction(menuIcon("save_as"), tr("Save as..."));
  saveAs->setEnabled(allValid);
  connect(saveAs, &QAction::triggered, this, [this, path] { emit fileSaveRequest(path, true); });
  menu->addSeparator();
  connect(menu->addAction(menuIcon("preview_xml"), tr("Show XML preview")), &QAction::triggered, this,
          [this, path] { emit showXMLPreview(path); });
  connect(menu->addAction(menuIcon("cancel"), tr("Remove from Project")), &QAction::triggered, this, [this, file] {
    if (!file.isValid()) return;
    QStandardItem* fileItem = model->itemFromIndex(file);
    if (confirmDiscardChanges(this, fileItem)) removeFileItem(fileItem, true);
  });
  return menu;
}

std::unique_ptr<QMenu> ProjectWidget::treeMenu(const QModelIndex& viewIndex, QStandardItem* item) {
  auto menu = std::make_unique<QMenu>(this);
  const QString path = item->data(Roles::FilePathRole).toString();
  const QString name = item->data(Roles::NameRole).toString();
  const bool isMain = item->data(Roles::MainTreeRole).toBool();
  const bool resource = isResourcePath(path);
  const bool modified = item->data(Roles::ModifiedRole).toBool();
  // Two indexes of the same row: this one belongs to the filter and opens the editor in the view,
  // the next belongs to the model and is used to change it.
  const QPersistentModelIndex row(viewIndex);
  const QPersistentModelIndex tree(item->index());

  const QString starText = isMain ? tr("Remove 'main_tree_to_execute'") : tr("Set as 'main_tree_to_execute'");
  connect(menu->addAction(menuIcon("star"), starText), &QAction::triggered, this, [this, path, name, tree] {
    // setMainTree toggles, so one handler serves both the "Set" and the "Remove" wording.
    setMainTree(path, name);
    // The file item is marked, not the tree, because the choice belongs to the file.
    if (tree.isValid()) model->itemFromIndex(tree.parent())->setData(true, Roles::ModifiedRole);
    emit fileStateChanged(path);  // the file names its main tree
  });
  connect(menu->addAction(menuIcon("pencil-2"), tr("Rename")), &QAction::triggered, this, [this, row] {
    if (!row.isValid()) return;
    renamingTree = true;
    startRenaming(row);
  });
  menu->addSeparator();
  QAction* reload = menu->addAction(menuIcon("update"), tr("Reload"));
  reload->setEnabled(!resource && modified);
  connect(reload, &QAction::triggered, this, [this, path, name] {
    emit treeReloadRequested(TreeID(path, name));
    emit fileStateChanged(path);
  });
  connect(menu->addAction(menuIcon("delete_bin"), tr("Remove")), &QAction::triggered, this, [this, path, name, tree] {
    if (!tree.isValid()) return;
    // Here the row goes before treeRemoved is sent, while removeFileItem sends it first. Path and
    // name were copied when the menu was built, so the signals do not need the deleted item.
    model->removeRow(tree.row(), tree.parent());
    emit treeRemoved(TreeID(path, name));
    emit fileStateChanged(path);
  });
  return menu;
}

void ProjectWidget::askNewTree(const QString& filePath) {
  const std::optional<QString> name = Questions::current().text(this, tr("New Behavior Tree"), tr("Name:"), QString());
  // No answer and an empty name both end here without a signal.
  if (!name || name->isEmpty()) return;
  // The editor decides whether the tree is made and then lists it with addTree.
  emit treeAddRequested(TreeID(filePath, *name));
  emit fileStateChanged(filePath);
}

bool ProjectWidget::confirmDiscardChanges(QWidget* parent, QStandardItem* item) {
  // With no item there is nothing to lose, so the caller may go on.
  if (!item) return true;
  // A tree shown in an invalid state holds changes the file does not, modified or not.
  bool unsaved = item->data(Roles::ModifiedRole).toBool();
  for (int row = 0; row < item->rowCount() && !unsaved; ++row)
    unsaved = !item->child(row)->data(Roles::ValidRole).toBool();
  if (!unsaved) return true;
  // Any answer other than No counts as consent.
  return WarningMessage(parent, tr("The file is not saved!"),
                        tr("If you continue, unsaved changes will be lost!\nAre you sure?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::No;
}

void ProjectWidget::onItemChanged(QStandardItem* item) {
  // Each flag is cleared before anything else, because the writes below change the item again and
  // re-enter this slot; a flag still set would treat them as a second rename.
  if (renamingProject) {
    renamingProject = false;
    if (item == model->item(0) && item->text() != item->data(Roles::NameRole).toString()) {
      // A project name takes effect at once, without asking the editor first. An emptied name is
      // replaced by the one still held in NameRole.
      if (item->text().isEmpty()) {
        model->setProjectName(item->data(Roles::NameRole).toString());
      } else {
        const QString name = item->text();
        model->setProjectName(name);
        emit projectRenamed(name);
      }
      return;
    }
  }
  if (renamingTree) {
    renamingTree = false;
    const QString oldName = item->data(Roles::NameRole).toString();
    // Copied before the text is set back, which would otherwise lose what the user typed. Changing
    // "Main" to "Patrol" shows "Main" again and sends treeRenameRequested with both names; an
    // empty entry only restores "Main".
    const QString newName = item->text();
    if (oldName.isEmpty() || oldName == newName) return;
    // The row keeps the old name until the editor accepts the new one (renameTree).
    item->setText(oldName);
    if (!newName.isEmpty()) {
      // Read before the signals, since a receiver may rename or remove the item.
      const QString path = item->data(Roles::FilePathRole).toString();
      emit treeRenameRequested(path, oldName, newName);
      emit fileStateChanged(path);
    }
  }
}
