#pragma once
// A bare ZeroMQ peer of the fake monitor server: sends requests built here byte by byte, so the
// fake is checked against the protocol and not against the program's own codec.
#include <QByteArray>
#include <optional>
#include <string>
#include <vector>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "kx_test.h"

namespace kxtest {

inline std::string rawHeader(char type, std::uint32_t id, int protocol = 2) {
  std::string header;
  header.push_back(static_cast<char>(protocol));
  header.push_back(type);
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((id >> (8 * i)) & 0xff));
  return header;
}

// The frames of the next message, less the first `skip`; empty when none came within the socket's
// receive timeout.
inline std::vector<std::string> receiveFrames(zmq::socket_t& socket, std::size_t skip = 0) {
  std::vector<zmq::message_t> parts;
  std::vector<std::string> frames;
  if (!zmq::recv_multipart(socket, std::back_inserter(parts))) return frames;
  for (std::size_t i = skip; i < parts.size(); ++i) frames.push_back(parts[i].to_string());
  return frames;
}

inline std::uint32_t rawId(const std::string& header) {
  const auto* b = reinterpret_cast<const unsigned char*>(header.data());
  return std::uint32_t(b[2]) | std::uint32_t(b[3]) << 8 | std::uint32_t(b[4]) << 16 | std::uint32_t(b[5]) << 24;
}

class RawMonitorClient {
 public:
  explicit RawMonitorClient(int port, int replyTimeoutMs = kStateWaitMs) : socket_(context_, zmq::socket_type::req) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.set(zmq::sockopt::rcvtimeo, replyTimeoutMs);
    socket_.connect("tcp://127.0.0.1:" + std::to_string(port));
  }

  // The reply's frames; empty when none came in time (the socket is then unusable).
  std::vector<std::string> ask(const std::string& header, std::optional<std::string> body = std::nullopt) {
    socket_.send(zmq::buffer(header), body ? zmq::send_flags::sndmore : zmq::send_flags::none);
    if (body) socket_.send(zmq::buffer(*body), zmq::send_flags::none);
    return awaitReply();
  }

  // Waits (once more, after ask() found none in time) for the reply of the last request; from now
  // on up to timeoutMs when given.
  std::vector<std::string> awaitReply(std::optional<int> timeoutMs = std::nullopt) {
    if (timeoutMs) socket_.set(zmq::sockopt::rcvtimeo, *timeoutMs);
    return receiveFrames(socket_);
  }

  std::vector<std::string> ask(char type, std::uint32_t id, std::optional<std::string> body = std::nullopt) {
    return ask(rawHeader(type, id), std::move(body));
  }

 private:
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// A peer that sends its next request without waiting for the reply to the last (a DEALER socket,
// with the frames a REQ peer sends). The server's replies come in the order it sends them, so a
// reply that must not come is shown absent by the one that comes instead, whatever the time.
class RawPipelinedClient {
 public:
  explicit RawPipelinedClient(int port) : socket_(context_, zmq::socket_type::dealer) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.set(zmq::sockopt::rcvtimeo, kStateWaitMs);
    socket_.connect("tcp://127.0.0.1:" + std::to_string(port));
  }

  void send(char type, std::uint32_t id, std::optional<std::string> body = std::nullopt) {
    socket_.send(zmq::message_t(), zmq::send_flags::sndmore);  // the empty frame a REQ peer puts first
    socket_.send(zmq::buffer(rawHeader(type, id)), body ? zmq::send_flags::sndmore : zmq::send_flags::none);
    if (body) socket_.send(zmq::buffer(*body), zmq::send_flags::none);
  }

  // The frames of the next reply, after that empty frame; empty when none came within the wait.
  std::vector<std::string> receive() { return receiveFrames(socket_, 1); }

 private:
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// Breakpoint notifications of the fake, as raw frames.
class RawSubscriber {
 public:
  explicit RawSubscriber(int port) : socket_(context_, zmq::socket_type::sub) {
    socket_.set(zmq::sockopt::linger, 0);
    socket_.set(zmq::sockopt::subscribe, "");
    socket_.set(zmq::sockopt::rcvtimeo, 50);
    socket_.connect("tcp://127.0.0.1:" + std::to_string(port + 1));
  }

  std::vector<std::string> receive() { return receiveFrames(socket_); }

 private:
  zmq::context_t context_;
  zmq::socket_t socket_;
};

}  // namespace kxtest
