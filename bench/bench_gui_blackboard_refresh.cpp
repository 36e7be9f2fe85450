// The blackboard panel refreshed by a wide blackboard: 20,000 flat entries and a typed array of
// 1,000 objects, delivered unchanged and with 1% of the values changed. Each refresh may cost at
// most 5x decoding the same MessagePack bytes with the JSON library (what the client does before
// every delivery). A third case refreshes unchanged after half the entries went and came back:
// the returning rows were appended at the end, so the rows no longer follow the entries' order
// and each entry's row is found by its key. Its limit is 10x: the panel then visits rows and
// entries in two different orders, which costs cache misses on a busy machine, while a key search
// through the rows would cost about 1000x.
// The first delivery into an empty panel is printed for reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench/gui_bench_application.h"
#include "bench/ratio_reporter.h"
#include "monitor/BlackboardWidget.h"

namespace {

using Json = nlohmann::json;

constexpr int kEntries = 20000;
constexpr int kPoses = 1000;
constexpr double kMaxRatio = 5.0;
constexpr double kMaxOutOfOrderRatio = 10.0;

// Scalars of every kind, as a running tree's blackboard holds them.
Json blackboard(bool changed) {
  Json entries = Json::object();
  for (int i = 0; i < kEntries; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "entry_%05d", i);
    const bool touched = changed && i % 100 == 7;  // 1%
    switch (i % 4) {
      case 0:
        entries[key] = i + (touched ? 1 : 0);
        break;
      case 1:
        entries[key] = i * 0.25 + (touched ? 0.5 : 0.0);
        break;
      case 2:
        entries[key] = std::string(touched ? "changed_" : "value_") + std::to_string(i);
        break;
      default:
        entries[key] = (i % 8 == 3) != touched;
        break;
    }
  }
  Json poses = Json::array();
  for (int i = 0; i < kPoses; ++i) {
    const bool touched = changed && i % 100 == 7;
    poses.push_back({{"__type", "Pose2D"}, {"x", i * 0.5 + (touched ? 1.0 : 0.0)}, {"y", -i * 0.5}, {"theta", 0.1}});
  }
  entries["poses"] = std::move(poses);
  return Json{{"MainTree", std::move(entries)}};
}

Json withoutEvenEntries() {
  Json value = blackboard(false);
  for (int i = 0; i < kEntries; i += 2) {
    char key[32];
    std::snprintf(key, sizeof key, "entry_%05d", i);
    value["MainTree"].erase(key);
  }
  return value;
}

const std::vector<std::uint8_t>& packed(bool changed) {
  static const std::vector<std::uint8_t> same = Json::to_msgpack(blackboard(false));
  static const std::vector<std::uint8_t> other = Json::to_msgpack(blackboard(true));
  return changed ? other : same;
}

void BM_DecodeMessagePack(benchmark::State& state) {
  const auto& bytes = packed(false);
  for (auto _ : state) {
    Json value = Json::from_msgpack(bytes);
    benchmark::DoNotOptimize(value);
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeMessagePack)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shown panel holding the first value, as Monitor mode keeps it.
struct Panel {
  BlackboardWidget widget;
  Panel() {
    widget.resize(400, 800);
    widget.show();
    widget.onBlackboardReady(Json::from_msgpack(packed(false)));
    QApplication::processEvents();
  }
};

// Each delivery is a value decoded afresh, as the client hands over a new one every poll: the
// panel reads memory it has not seen yet.
void refresh(benchmark::State& state, const std::vector<std::uint8_t>& other, bool churned = false) {
  Panel panel;
  if (churned) {
    static const std::vector<std::uint8_t> half = Json::to_msgpack(withoutEvenEntries());
    panel.widget.onBlackboardReady(Json::from_msgpack(half));
    panel.widget.onBlackboardReady(Json::from_msgpack(packed(false)));
    QApplication::processEvents();
  }
  const std::vector<std::uint8_t>* bytes[2] = {&packed(false), &other};
  int next = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto value = std::make_unique<Json>(Json::from_msgpack(*bytes[next]));
    next = 1 - next;
    state.ResumeTiming();
    panel.widget.onBlackboardReady(*value);
    state.PauseTiming();
    value.reset();
    QApplication::processEvents();  // the repaint belongs to the event loop, not to the update
    state.ResumeTiming();
  }
}

void BM_RefreshUnchanged(benchmark::State& state) {
  refresh(state, packed(false));
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshOnePercentChanged(benchmark::State& state) {
  refresh(state, packed(true));
}
BENCHMARK(BM_RefreshOnePercentChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshAfterChurn(benchmark::State& state) {
  refresh(state, packed(false), true);
}
BENCHMARK(BM_RefreshAfterChurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstDelivery(benchmark::State& state) {
  const Json value = Json::from_msgpack(packed(false));
  for (auto _ : state) {
    state.PauseTiming();
    auto widget = std::make_unique<BlackboardWidget>();
    widget->resize(400, 800);
    widget->show();
    QApplication::processEvents();
    state.ResumeTiming();
    widget->onBlackboardReady(value);
    state.PauseTiming();
    widget.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const char* decode = "BM_DecodeMessagePack/real_time";
  bool ok = withinRatio(reporter, "BM_RefreshUnchanged/real_time", decode, kMaxRatio,
                        "unchanged refresh / MessagePack decode");
  ok = withinRatio(reporter, "BM_RefreshOnePercentChanged/real_time", decode, kMaxRatio,
                   "refresh with 1% changed / MessagePack decode") &&
       ok;
  ok = withinRatio(reporter, "BM_RefreshAfterChurn/real_time", decode, kMaxOutOfOrderRatio,
                   "unchanged refresh, rows out of order / MessagePack decode") &&
       ok;
  if (const auto first = reporter.times.find("BM_FirstDelivery/iterations:3/real_time"); first != reporter.times.end())
    std::printf("first delivery into an empty panel: %.1f ms\n", first->second);
  return ok ? 0 : 1;
}
