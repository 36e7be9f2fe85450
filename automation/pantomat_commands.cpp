/*
 * Answers the JSON automation commands of the program by reading the window's project data or by
 * driving the window itself. Registration walks one table of names and plain functions and wraps
 * each in a closure that flushes pending edits, then calls the function with the window and the
 * request's parameters. Commands that concern one tree share a single lookup, which yields either
 * the tree's key and contents or a ready-made error object to return as it is. Nothing is cached
 * between calls: each answer is built anew from the window's current state. The graph commands in
 * the table are defined elsewhere, and quitting is hooked in separately as a guard on the server's
 * executor.
 */
#include "automation/pantomat_commands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "app/message_boxes.h"
#include "automation/command_params.h"
#include "automation/graph_commands.h"
#include "editor/DataController.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/bt_enums.h"
#include "model/exact_text.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/Server.h"
#include "views/TreeID.h"
#include "views/ViewController.h"

namespace kestrix2 {

namespace {

const QString kName = QStringLiteral("name");
const QString kFile = QStringLiteral("file");

// A null model reads as Undefined, so callers may pass a node's model without checking it first.
QString typeName(const kestrix::NodeModel::Ptr& model) {
  return QString::fromLatin1(toStr(model ? model->type : BT::NodeType::Undefined));
}

// The tree named by "name" (required) and "file" (optional), in key order; or the failure.
struct TreeLookup {
  // Empty exactly when the lookup failed. Callers test this field before they touch the tree, and
  // return the error object only when it is empty.
  std::optional<TreeID> id;
  kestrix::TreeInstance::Ptr tree;
  QJsonObject error;
};

// The scan stops at the first match. If "Main" exists in both a.xml and b.xml, a request without a
// file gets whichever key sorts first, while one with "b.xml" gets that file's tree. The file must
// equal the stored one character for character, as no path is normalized here. An empty name is
// refused before the scan.
TreeLookup lookUpTree(const MainWindow& window, const QJsonObject& params) {
  const QString name = textParam(params, kName);
  if (name.isEmpty()) return {std::nullopt, nullptr, failure(QStringLiteral("Missing 'name' parameter"))};
  const QString file = textParam(params, kFile);
  for (const auto& [id, tree] : window.data()->trees())
    if (id.name == name && (file.isEmpty() || id.file == file)) return {id, tree, {}};
  return {std::nullopt, nullptr, failure(QStringLiteral("Tree '%1' not found").arg(name))};
}

// Closes the window as quitting does. Empty when it closed; otherwise why the program keeps
// running, naming the question that kept it open (answered with its default when headless).
QString closeForQuit(MainWindow& window) {
  // A window that is not visible counts as closed already, so no close is attempted and quitting
  // may go on.
  if (!window.isVisible()) return {};
  // Taken before the close so that a question raised by it can be told from an earlier one.
  // Without the comparison, a window that refuses silently would be blamed on the title of some
  // older message box.
  const quint64 asked = MessageBoxesAsked();
  if (window.close()) return {};
  if (MessageBoxesAsked() != asked)
    return QStringLiteral("The program keeps running: the question \"%1\" kept the window open")
        .arg(LastMessageBoxTitle());
  return QStringLiteral("The program keeps running: the window refused to close");
}

QJsonObject getProjectInfo(MainWindow& window, const QJsonObject&) {
  const auto& trees = window.data()->trees();
  QSet<QString> files;
  // The set counts a file once however many trees it holds: three trees, two of them from a.xml
  // and one from b.xml, give tree_count 3 and file_count 2.
  for (const auto& entry : trees) files.insert(entry.first.file);
  return {{QStringLiteral("tree_count"), qint64(trees.size())},
          {QStringLiteral("file_count"), qint64(files.size())},
          {QStringLiteral("format"),
           DataController::format() == BT::BTFormat::V4 ? QStringLiteral("v4") : QStringLiteral("v3")}};
}

QJsonObject getTreeNames(MainWindow& window, const QJsonObject&) {
  QJsonArray trees;
  // Trees of the same name in different files are listed separately. Each name and file pair can
  // be sent back as the parameters of a command that looks up a tree.
  for (const auto& entry : window.data()->trees())
    trees.append(QJsonObject{{kName, entry.first.name}, {kFile, entry.first.file}});
  return {{QStringLiteral("trees"), trees}, {QStringLiteral("count"), trees.size()}};
}

QJsonObject getNodeModels(MainWindow& window, const QJsonObject& params) {
  const bool includeBuiltin = boolParam(params, QStringLiteral("include_builtin"), true);
  // Both sides of the type comparison are lowered, so "ACTION" finds Action models. An empty type
  // turns the filter off, and one that matches no model gives an empty list, not an error.
  const QString type = textParam(params, QStringLiteral("type")).toLower();
  // The library is a hash map: listed by name, so that the order stays the same between calls.
  std::vector<kestrix::NodeModel::Ptr> kept;
  // With no library loaded the answer is an empty list with count 0.
  if (const NodeModelLibraryPtr library = window.data()->modelLibrary()) {
    for (const auto& [id, model] : *library) {
      if (!model) continue;
      if (model->hasFlag(kestrix::NodeModel::BuiltIn) && !includeBuiltin) continue;
      if (!type.isEmpty() && typeName(model).toLower() != type) continue;
      kept.push_back(model);
    }
  }
  // The projection is applied through the pointer, so the models are ordered by their registration
  // id and not by address.
  std::ranges::sort(kept, {}, &kestrix::NodeModel::registrationId);
  QJsonArray models;
  for (const kestrix::NodeModel::Ptr& model : kept) {
    QJsonArray ports;
    for (const kestrix::PortModel& port : model->ports)
      ports.append(QJsonObject{{kName, kestrix::fromUtf8Exactly(port.name)},
                               {QStringLiteral("direction"), QString::fromLatin1(toStr(port.direction))}});
    models.append(QJsonObject{{kName, kestrix::fromUtf8Exactly(model->registrationId)},
                              {QStringLiteral("type"), typeName(model)},
                              {QStringLiteral("builtin"), model->hasFlag(kestrix::NodeModel::BuiltIn)},
                              {QStringLiteral("ports"), ports}});
  }
  return {{QStringLiteral("models"), models}, {QStringLiteral("count"), models.size()}};
}

QJsonObject getTreeInfo(MainWindow& window, const QJsonObject& params) {
  const TreeLookup found = lookUpTree(window, params);
  if (!found.id) return found.error;
  int counts[6] = {};  // by BT::NodeType; Undefined (0) is counted nowhere
  for (const kestrix::NodeInstance::Ptr& node : found.tree->nodes) {
    // A null node or one without a model falls to 0 and is left out of the per-type counts, yet it
    // is still part of node_count. Five entries, one of them without a model, give node_count 5
    // and at most 4 over the types.
    const int type = node && node->model ? int(node->model->type) : 0;
    // The bounds keep the index inside the six-element array for a type value outside the known
    // range.
    if (type > 0 && type < 6) ++counts[type];
  }
  return {
      {kName, found.id->name},
      {kFile, found.id->file},
      {QStringLiteral("node_count"), qint64(found.tree->nodes.size())},
      {QStringLiteral("node_counts"), QJsonObject{{QStringLiteral("actions"), counts[int(BT::NodeType::Action)]},
                                                  {QStringLiteral("conditions"), counts[int(BT::NodeType::Condition)]},
                                                  {QStringLiteral("controls"), counts[int(BT::NodeType::Control)]},
                                                  {QStringLiteral("decorators"), counts[int(BT::NodeType::Decorator)]},
                                                  {QStringLiteral("subtrees"), counts[int(BT::NodeType::SubTree)]}}}};
}

// Null entries are skipped, so count here can be lower than the node_count that getTreeInfo
// reports for the same tree.
QJsonObject getTreeNodes(MainWindow& window, const QJsonObject& params) {
  const TreeLookup found = lookUpTree(window, params);
  if (!found.id) return found.error;
  QJsonArray nodes;
  for (const kestrix::NodeInstance::Ptr& node : found.tree->nodes) {
    if (!node) continue;
    QJsonObject ports;
    if (node->model) {
      // Port names and values are paired by index, and the two lists may differ in length. With
      // three ports and two values, only the first two ports are listed.
      const std::size_t shown = std::min(node->model->ports.size(), node->portValues.size());
      for (std::size_t i = 0; i < shown; ++i)
        ports.insert(kestrix::fromUtf8Exactly(node->model->ports[i].name),
                     kestrix::fromUtf8Exactly(node->portValues[i]));
    }
    nodes.append(QJsonObject{
        {QStringLiteral("instance_name"), kestrix::fromUtf8Exactly(node->name)},
        {QStringLiteral("model_name"), node->model ? kestrix::fromUtf8Exactly(node->model->registrationId) : QString()},
        {QStringLiteral("type"), typeName(node->model)},
        {QStringLiteral("uid"), qint64(node->uid)},
        {QStringLiteral("ports"), ports}});
  }
  return {{QStringLiteral("nodes"), nodes}, {QStringLiteral("count"), nodes.size()}};
}

QJsonObject switchMode(MainWindow& window, const QJsonObject& params) {
  const QString mode = textParam(params, QStringLiteral("mode"));
  if (mode.isEmpty()) return failure(QStringLiteral("Missing 'mode' parameter"));
  // "Replay" is the command's short name for the window's "Log Replay", and both spellings are
  // accepted. The comparison is case-sensitive, so "editor" is refused.
  const QString name = mode == QLatin1String("Replay") ? QStringLiteral("Log Replay") : mode;
  if (name != QLatin1String("Editor") && name != QLatin1String("Monitor") && name != QLatin1String("Log Replay"))
    return failure(QStringLiteral("Invalid mode '%1'. Use 'Editor', 'Monitor', or 'Replay'").arg(mode));
  // A mode the window does not host, or one that refuses to be left, leaves the current one;
  // get_current_mode tells.
  window.setMode(name);
  // Echoes the caller's spelling, so a request for "Replay" is answered with "Replay" and not with
  // the window's name for the mode.
  return {{QStringLiteral("success"), true}, {QStringLiteral("mode"), mode}};
}

QJsonObject getCurrentMode(MainWindow& window, const QJsonObject&) {
  return {{QStringLiteral("mode"), window.currentModeName()}};
}

QJsonObject openFile(MainWindow& window, const QJsonObject& params) {
  const QString path = textParam(params, QStringLiteral("path"));
  if (path.isEmpty()) return failure(QStringLiteral("Missing 'path' parameter"));
  // Relative to the program's working folder.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // The same absolute path is opened and reported, so the caller learns how a relative one was
  // resolved.
  const OpenFileResult opened = window.openFileInEditor(absolute);
  if (!opened.success) return failure(opened.error);
  return {{QStringLiteral("success"), true},
          {QStringLiteral("path"), absolute},
          {QStringLiteral("trees_loaded"), opened.trees.size()},
          {QStringLiteral("tree_names"), QJsonArray::fromStringList(opened.trees)}};
}

QJsonObject showTree(MainWindow& window, const QJsonObject& params) {
  const TreeLookup found = lookUpTree(window, params);
  if (!found.id) return found.error;
  // Shows the tree by its full key. When the request left out the file, file_path in the answer
  // tells which file's tree was chosen.
  window.views()->onTreeShowRequested(*found.id);
  return {{QStringLiteral("success"), true},
          {QStringLiteral("tree_name"), found.id->name},
          {QStringLiteral("file_path"), found.id->file}};
}

using Command = QJsonObject (*)(MainWindow&, const QJsonObject&);

}  // namespace

// To add a command, give it the common signature and a row in the table; the wrapper then applies
// to it too. The table is local to this call, so each closure keeps its own copy of the function
// pointer, while the window is held by reference.
void registerPantomatCommands(pantomat::Server& server, MainWindow& window) {
  const std::pair<const char*, Command> commands[] = {
      {"get_project_info", getProjectInfo},
      {"get_tree_names", getTreeNames},
      {"get_node_models", getNodeModels},
      {"get_tree_info", getTreeInfo},
      {"get_tree_nodes", getTreeNodes},
      {"switch_mode", switchMode},
      {"get_current_mode", getCurrentMode},
      {"open_file", openFile},
      {"get_graph_structure", graph_commands::getGraphStructure},
      {"get_node_details", graph_commands::getNodeDetails},
      {"get_connection_endpoints", graph_commands::getConnectionEndpoints},
      {"get_selection", graph_commands::getSelection},
      {"get_undo_stack", graph_commands::getUndoStack},
      {"perform_edit", graph_commands::performEdit},
      {"set_port_layout", graph_commands::setPortLayout},
      {"auto_arrange", graph_commands::autoArrange},
      {"show_tree", showTree},
  };
  // Every command acts on the last edit: what the tree views left waiting is written back first.
  for (const auto& [name, command] : commands)
    server.registerCommand(QString::fromLatin1(name), [&window, command](const QJsonObject& params) {
      window.views()->flushPendingEdits();
      return command(window, params);
    });
  server.executor()->setQuitGuard([&window] { return closeForQuit(window); });
}

}  // namespace kestrix2
