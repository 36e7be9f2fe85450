#pragma once
#include <QtGlobal>

// Every bound of the automation library, in one place. Clients are outside input: whatever they
// can make the library keep is capped here.
namespace pantomat {

// Resolved selectors one ElementFinder keeps. A client that sends ever new selectors (paths with
// changing indices, texts it types) would otherwise grow the cache for the life of the program.
inline constexpr qsizetype kSelectorCacheLimit = 1024;

// Time a client may make the GUI thread spend: a sleep blocks it outright, a wait pumps events
// but still holds the command (and every request queued behind it).
inline constexpr int kSleepLimitMs = 60'000;
inline constexpr int kWaitTimeoutLimitMs = 600'000;
// Sleep between two polls of a condition wait.
inline constexpr int kPollIntervalLimitMs = 1'000;
// How long a "stable" wait may ask the geometry to stay unchanged.
inline constexpr int kStabilityLimitMs = 600'000;

// Largest frame and largest message one connection may send the server; a client that sends more
// is disconnected (close code 1009) before the rest is buffered.
inline constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

// Event subscriptions one client may hold. Each "property_changed" one may add a polled watch, so
// this also bounds what the 100 ms poll reads per client.
inline constexpr int kSubscriptionLimit = 100;
// Size of one subscription's filter (compact JSON) and of its target: every event is matched
// against every filter, and the watches keep their targets.
inline constexpr qsizetype kSubscriptionFilterLimitBytes = 64 * 1024;

// Replies a client has not read yet. Past this the server takes no more of its requests until the
// backlog has drained below half; messages that come in meanwhile wait, up to the same amount.
inline constexpr qint64 kClientBacklogLimitBytes = kMaxMessageBytes;
inline constexpr qint64 kHeldMessagesLimitBytes = kMaxMessageBytes;
// A client whose backlog stays past the limit this long is disconnected.
inline constexpr int kStalledClientLimitMs = 30'000;

// What one recording keeps: actions and the size of their parameters (compact JSON). Later
// actions are refused, and the session says it was truncated.
inline constexpr int kRecordedActionLimit = 10'000;
inline constexpr qint64 kRecordedParamsLimitBytes = 16 * 1024 * 1024;

// Characters of a client's text (a target, a filter, a command name) that a trace line shows.
inline constexpr qsizetype kTracedTextLimit = 200;

}  // namespace pantomat
