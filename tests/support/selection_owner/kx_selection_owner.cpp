// kx_selection_owner: another program on the X display that owns the clipboard (or the primary
// selection) and serves text to whoever pastes it, as a text editor or a terminal would:
//
//   kx_selection_owner --text "hello"              serves that text
//   kx_selection_owner --file big.txt              serves a file's bytes (UTF-8 text)
//   kx_selection_owner --repeat 50000000 [--line 80]
//                                                  serves that many 'x', a line feed after each
//                                                  80 when --line is given
//   kx_selection_owner --vanish                    answers the list of formats, then exits before
//                                                  any data is asked for
//   kx_selection_owner --vanish-abruptly           the same, leaving at once as a crashing program
//                                                  does: the server may not even pass the answer on
//   --primary                                      the primary selection (middle click) instead
//
// Prints "ready" on standard output once it owns the selection. Serves until it loses the
// selection or receives SIGTERM. Texts above what one X request holds go out in increments, as
// the clipboard convention asks.
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

xcb_connection_t* g_connection = nullptr;

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(g_connection, xcb_intern_atom(g_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return found;
}

int fail(const char* message) {
  std::fprintf(stderr, "kx_selection_owner: %s\n", message);
  return 2;
}

// A transfer in increments: the requestor deletes the property to ask for the next piece.
struct Transfer {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  std::size_t offset;
};

}  // namespace

int main(int argc, char* argv[]) {
  bool primary = false;
  bool vanish = false;
  bool abruptly = false;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--primary") {
      primary = true;
    } else if (arg == "--vanish" || arg == "--vanish-abruptly") {
      vanish = true;
      abruptly = arg == "--vanish-abruptly";
    } else if (arg == "--text" && hasValue) {
      text = argv[++i];
    } else if (arg == "--file" && hasValue) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) return fail("cannot read the file");
      text.assign(std::istreambuf_iterator<char>(in), {});
    } else if (arg == "--repeat" && hasValue) {
      text.assign(std::strtoull(argv[++i], nullptr, 10), 'x');
    } else if (arg == "--line" && hasValue) {
      const std::size_t every = std::strtoull(argv[++i], nullptr, 10);
      for (std::size_t at = every; every > 0 && at < text.size(); at += every + 1) text[at] = '\n';
    } else {
      return fail(
          "usage: kx_selection_owner [--primary] (--text T | --file F | --repeat N [--line L] | --vanish | "
          "--vanish-abruptly)");
    }
  }
  std::signal(SIGTERM, [](int) { std::_Exit(0); });

  g_connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(g_connection)) return fail("no X display");
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(g_connection)).data;
  const xcb_window_t window = xcb_generate_id(g_connection);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(g_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);

  const xcb_atom_t selection = primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
  const xcb_atom_t targets = atom("TARGETS");
  const xcb_atom_t incr = atom("INCR");
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  const std::vector<xcb_atom_t> offered{targets, utf8, atom("text/plain;charset=utf-8"), atom("text/plain")};

  // A real time stamp for the ownership: a property change on our window carries the server's.
  xcb_change_property(g_connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(g_connection);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(g_connection)) {
    const bool stamp = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
    if (stamp) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    if (stamp) break;
  }
  xcb_set_selection_owner(g_connection, window, selection, time);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(g_connection, xcb_get_selection_owner(g_connection, selection), nullptr);
  const bool owns = owner && owner->owner == window;
  std::free(owner);
  if (!owns) return fail("could not take the selection");
  std::printf("ready\n");
  std::fflush(stdout);

  // One piece of an incremental transfer, and what one request may carry, with room to spare.
  const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(g_connection)) * 4;
  const std::size_t piece = std::min<std::size_t>(256 * 1024, maxRequest / 2);
  std::vector<Transfer> transfers;

  while (xcb_generic_event_t* event = xcb_wait_for_event(g_connection)) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) return 0;  // another program took the selection
    if (type == XCB_SELECTION_REQUEST) {
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = request->property == XCB_ATOM_NONE ? request->target : request->property;
      bool done = false;
      if (request->target == targets) {
        xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, XCB_ATOM_ATOM, 32,
                            uint32_t(offered.size()), offered.data());
        done = true;
      } else if (!vanish && std::find(offered.begin() + 1, offered.end(), request->target) != offered.end()) {
        if (text.size() <= piece) {
          xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, request->target,
                              8, uint32_t(text.size()), text.data());
        } else {
          const uint32_t size = uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
          const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(g_connection, request->requestor, XCB_CW_EVENT_MASK, &mask);
          xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, request->requestor, notify.property, incr, 32, 1,
                              &size);
          transfers.push_back({request->requestor, notify.property, request->target, 0});
        }
        done = true;
      }
      if (!done) notify.property = XCB_ATOM_NONE;  // refused
      if (vanish && !done) {
        // Gone before the data: the requestor hears nothing from us.
        xcb_disconnect(g_connection);
        return 0;
      }
      xcb_send_event(g_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&notify));
      xcb_flush(g_connection);
      if (vanish && request->target == targets) {
        // Gone before the requestor can ask for the data: the server hears it along with the
        // answer, and has done both before we leave (a server may drop what a client sent just
        // before it went).
        if (!abruptly) {
          xcb_set_selection_owner(g_connection, XCB_NONE, selection, XCB_CURRENT_TIME);
          std::free(xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), nullptr));
        }
        xcb_disconnect(g_connection);
        return 0;
      }
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (change->state == XCB_PROPERTY_DELETE) {
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
          if (it->requestor != change->window || it->property != change->atom) continue;
          const std::size_t length = std::min(piece, text.size() - it->offset);
          xcb_change_property(g_connection, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                              uint32_t(length), text.data() + it->offset);
          it->offset += length;
          if (length == 0) transfers.erase(it);  // the empty piece ends the transfer
          xcb_flush(g_connection);
          break;
        }
      }
    }
    std::free(event);
  }
  return 0;
}
