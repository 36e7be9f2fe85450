// Showing a large tree file in the XML code view: setting the text and highlighting it must
// cost at most five times what a plain QPlainTextEdit takes for the same text. The two run in
// turns, one showing of each per round, and the figure is the median of the rounds' ratios: run
// one after the other, each caught a different moment of the machine (3.4x to 5.0x on a quiet one).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "bench/gui_bench_application.h"
#include "bench/in_turns.h"
#include "bench/ratio_reporter.h"
#include "panels/XmlCodeView.h"

namespace {

constexpr int kLines = 20000;
constexpr double kMaxRatio = 5.0;

// A tree file of kLines lines: nested sequences of actions with several attributes each,
// a comment now and then.
QString treeFileText() {
  QString text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\" main_tree_to_execute=\"Main\">\n";
  text += "  <BehaviorTree ID=\"Main\">\n";
  int lines = 3;
  int depth = 0;
  int uid = 1000;
  while (lines < kLines - 2 - depth) {
    const QString indent(4 + 2 * depth, u' ');
    if (lines % 50 == 0) {
      text += indent + "<!-- step " + QString::number(lines) + ": fetch &amp; place -->\n";
    } else if (lines % 12 == 0 && depth < 8) {
      text += indent + "<Sequence name=\"seq_" + QString::number(uid) + "\" _uid=\"" + QString::number(uid) + "\">\n";
      ++depth;
    } else if (lines % 12 == 6 && depth > 0) {
      --depth;
      text += QString(4 + 2 * depth, u' ') + "</Sequence>\n";
    } else {
      text += indent + "<MoveArm name=\"move_" + QString::number(uid) + "\" _uid=\"" + QString::number(uid) +
              "\" target=\"{goal}\" speed=\"0.5\" frame='base_link' note=\"line one&#10;line two\"/>\n";
    }
    ++uid;
    ++lines;
  }
  while (depth > 0) {
    --depth;
    text += QString(4 + 2 * depth, u' ') + "</Sequence>\n";
  }
  text += "  </BehaviorTree>\n</root>\n";
  return text;
}

const QString& sample() {
  static const QString text = treeFileText();
  return text;
}

constexpr int kWarmUps = 2;
constexpr int kRounds = 11;
std::optional<inturns::Figure> figure;

// Milliseconds to set the text and let the event loop finish what setting it started (for the
// code view, a pending highlighting pass).
template <typename View>
double showMs(View& view, void (View::*setText)(const QString&)) {
  return inturns::millisecondsEach(1, [&] {
    (view.*setText)(sample());
    QCoreApplication::processEvents();
  });
}

void BM_XmlCodeViewInTurns(benchmark::State& state) {
  QPlainTextEdit edit;
  XmlCodeView view;
  const std::function<double()> sides[] = {[&] { return showMs(view, &XmlCodeView::setText); },
                                           [&] { return showMs(edit, &QPlainTextEdit::setPlainText); }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kWarmUps, kRounds);
    figure = inturns::Figure{"XmlCodeView / QPlainTextEdit", samples[0], samples[1], kMaxRatio};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
  if (view.document()->lastBlock().previous().layout()->formats().isEmpty())
    state.SkipWithError("the text was not highlighted");
  state.counters["lines"] = view.document()->blockCount();
  state.counters["plain lines"] = edit.document()->blockCount();
}
BENCHMARK(BM_XmlCodeViewInTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter) || !figure) return 1;
  return inturns::report(*figure, 30) ? 0 : 1;
}
