#pragma once

class MainWindow;
namespace pantomat {
class Server;
}

namespace kestrix2 {

// Registers the program's own automation commands on the server, each bound to the window: nine
// that read the project, switch modes, open files and show trees, and eight that read and edit
// the node graph of the current tree view. A failure answers {"error": {"message": text}} (so its
// code on the wire is empty); parameters of another JSON type read as their defaults. The built-in
// "quit" closes the window first and fails, naming the question, when the window stays open. The
// window must outlive the server.
void registerPantomatCommands(pantomat::Server& server, MainWindow& window);

}  // namespace kestrix2
