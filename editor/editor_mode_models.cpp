#include <QFileInfo>
#include <QMessageBox>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/EditorPanelLink.h"
#include "editor/ViewControllerAdapter.h"
#include "model/exact_text.h"
#include "panels/NodeModelEditorDialog.h"

using kestrix::NodeModel;

// ---- Node models ----

void EditorMode::createModel(NodeModelEditorDialog& dialog) {
  // The controller adds the model (an ID it holds already keeps its model) and announces it;
  // the palette row and the project mark follow from that announcement.
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) data->onNodeModelNeeded(dialog.nodeModel());
}

namespace {

// "file.xml/tree" of each user, in TreeID order.
QStringList usageNames(const std::vector<ModelUsage>& users) {
  QStringList names;
  for (const ModelUsage& usage : users)
    names << QFileInfo(usage.tree.file).fileName() + QLatin1Char('/') + usage.tree.name;
  return names;
}

}  // namespace

void EditorMode::editModel(NodeModelEditorDialog& dialog, const QString& modelName) {
  const std::vector<ModelUsage> users = data->treesUsingModel(modelName);
  QStringList invalidTabs;
  const std::vector<TreeID> openTrees = views().treesUsingModel(modelName, invalidTabs);
  if (!invalidTabs.isEmpty()) {
    WarningMessage(panelWidget, tr("Can't modify Model"),
                   tr("The following tabs are in an invalid state. Fix them before modifying the model:\n\n") +
                       invalidTabs.join(QLatin1Char('\n')),
                   QMessageBox::Cancel, QMessageBox::Ok);
    return;
  }
  const QString usersText = usageNames(users).join(QLatin1Char('\n'));
  if (!usersText.isEmpty()) dialog.setWarning(tr("Model being used in the following trees:\n\n") + usersText);
  if (Questions::current().execDialog(dialog) != QDialog::Accepted) return;

  const NodeModel definition = dialog.nodeModel();
  const auto current = data->getModel(modelName);
  if (!current || **current == definition) return;
  const QString newId = kestrix::fromUtf8Exactly(definition.registrationId);
  // An ID another model holds would cost the old model and then find no place for the new one.
  if (newId != modelName && data->getModel(newId)) {
    WarningMessage(panelWidget, tr("Can't modify Model"), tr("A model with the ID '%1' already exists.").arg(newId));
    return;
  }
  if (!views().confirmModelUpdate(**current, definition, usersText)) return;

  auto shared = std::make_shared<NodeModel>(definition);
  if (newId != modelName || definition.type != (*current)->type) {
    QString anyType;
    removeModel(modelName, anyType);
    addModel(shared);
    panel().selectPaletteModel(newId);
  } else {
    (*data->modelLibrary())[modelName.toStdString()] = shared;
    refreshProjectMark();
  }
  for (const ModelUsage& usage : users)
    for (const kestrix::NodeInstance::Ptr& node : usage.nodes) node->setModel(shared);
  treeValueCounts.clear();  // stored nodes changed their values in place
  for (const TreeID& tree : openTrees) views().updateModelInTree(tree, modelName, shared);
  // A view that shows no node of the model may still hold one in its undo history (a node deleted
  // earlier); undoing that step would bring the former model back.
  views().endUndoHistoriesNaming(modelName);
  // Shown or not, each tree of the model now differs from its file: the file has to be saved,
  // and so does each file that declares the model without using it.
  onTreesChangedInPlace(users);
  refreshDeclaringFiles(modelName);
  markPreviewStale(QString());  // the files whose trees use the model describe it anew
}

bool EditorMode::removeModel(const QString& name, QString& type) {
  if (!data->removeModel(name, type)) return false;
  removePaletteModel(name, type);
  refreshProjectMark();
  refreshDeclaringFiles(name);
  return true;
}

void EditorMode::onRemoveModelRequested(QString modelName) {
  const std::vector<ModelUsage> users = data->treesUsingModel(modelName);
  if (users.empty()) {
    QString anyType;
    removeModel(modelName, anyType);
    return;
  }
  QString list;
  for (const QString& user : usageNames(users)) list += user + QLatin1Char('\n');
  WarningMessage(panelWidget, tr("Can't delete the model"),
                 tr("The model can't be removed, because it is still used by following trees:\n\n%1").arg(list),
                 QMessageBox::Cancel, QMessageBox::Ok);
}

void EditorMode::onRemoveSubtreeOrphans() {
  const std::set<QString> inUse = data->treeNamesInUse();
  // The palette's SubTree category, read from the library it shows.
  std::set<QString> subtreeModels;
  for (const auto& [id, model] : *data->modelLibrary())
    if (model && model->type == BT::NodeType::SubTree && !model->hasFlag(NodeModel::BuiltIn))
      subtreeModels.insert(kestrix::fromUtf8Exactly(id));
  for (const QString& name : subtreeModels) {
    if (inUse.contains(name)) continue;
    QString type = QStringLiteral("SubTree");
    removeModel(name, type);
  }
}
