#pragma once
// The automation commands on the node graph of the current tree view, registered by
// registerPantomatCommands. Node ids are the graph model's, positions and sizes are in scene
// coordinates.
#include <QJsonObject>

class MainWindow;

namespace kestrix2::graph_commands {

QJsonObject getGraphStructure(MainWindow& window, const QJsonObject& params);
QJsonObject getNodeDetails(MainWindow& window, const QJsonObject& params);
QJsonObject getConnectionEndpoints(MainWindow& window, const QJsonObject& params);
QJsonObject getSelection(MainWindow& window, const QJsonObject& params);
QJsonObject getUndoStack(MainWindow& window, const QJsonObject& params);
// "add_node", "move_node", "delete_selection", "connect_nodes", "undo", "redo", "select_node",
// "clear_selection" and "set_node_attributes", by "action".
QJsonObject performEdit(MainWindow& window, const QJsonObject& params);
QJsonObject setPortLayout(MainWindow& window, const QJsonObject& params);
QJsonObject autoArrange(MainWindow& window, const QJsonObject& params);

}  // namespace kestrix2::graph_commands
