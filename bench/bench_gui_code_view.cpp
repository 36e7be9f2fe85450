// Showing a large tree file in the XML code view: setting the text and highlighting it must
// cost at most five times what a plain QPlainTextEdit takes for the same text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdio>
#include <map>
#include <string>

#include "bench/gui_bench_application.h"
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

void BM_PlainTextEdit(benchmark::State& state) {
  QPlainTextEdit edit;
  for (auto _ : state) {
    edit.setPlainText(sample());
    QCoreApplication::processEvents();
  }
  state.counters["lines"] = edit.document()->blockCount();
}
BENCHMARK(BM_PlainTextEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmlCodeView(benchmark::State& state) {
  XmlCodeView view;
  for (auto _ : state) {
    view.setText(sample());
    QCoreApplication::processEvents();  // lets a pending highlighting pass finish
  }
  if (view.document()->lastBlock().previous().layout()->formats().isEmpty())
    state.SkipWithError("the text was not highlighted");
  state.counters["lines"] = view.document()->blockCount();
}
BENCHMARK(BM_XmlCodeView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  return withinRatio(reporter, "BM_XmlCodeView/real_time", "BM_PlainTextEdit/real_time", kMaxRatio,
                     "XmlCodeView / QPlainTextEdit")
             ? 0
             : 1;
}
