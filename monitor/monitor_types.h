#pragma once
// Values the monitor client hands to the rest of Monitor mode.
#include <QString>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

namespace kestrix::Monitor {

// The blackboards a server dumped on request: one JSON value decoded from MessagePack.
using Blackboard = nlohmann::json;

}  // namespace kestrix::Monitor

// State of the monitor client's connection.
enum class ConnectionState : std::int32_t {
  Disconnected = 0,
  Connecting = 1,  // sockets open, the tree not yet accepted
  Connected = 2,
};

// What a successful recording start returns.
struct RecordingStart {
  QString treeXML;    // the connection's tree
  QString startTime;  // the server's start time, decimal text
};
