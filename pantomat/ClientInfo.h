#pragma once
#include <QString>

class QWebSocket;

namespace pantomat {

// One admitted connection of the automation server.
struct ClientInfo {
  QWebSocket* socket = nullptr;  // made by the socket server; deleted later by the server
  QString clientId;              // a fresh UUID without braces
};

}  // namespace pantomat
