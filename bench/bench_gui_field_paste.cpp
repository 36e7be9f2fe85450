// Pasting what another program copied into the text fields: a canvas port field and a condition
// field of the node dialog, each given a single line of 1 MB, 5 MB and 50 MB with Ctrl+V.
//
//  Time. The paste, until the event loop has done what it started, against the floor of the job:
//  reading that much text off the clipboard (its UTF-8 bytes made a string, as every platform's
//  clipboard does at each read), and a Ctrl+V handled by Qt's own editor of the field's kind and
//  look with nothing to paste. Both run in turns, one of each per round; the figure is the
//  median of the rounds' ratios. Target: at most 1.5x.
//
//  Memory. The peak resident memory the paste adds (VmHWM, reset just before, against VmRSS
//  before it), against the peak the bare read adds, each in a fresh process (the benchmark run
//  again as "--memory paste|read MB FIELD"). Target: at most 1.5x.
//
//  Accepted. A paste of the most a field takes, into the condition field (word wrap, the costlier
//  layout), against the same text inserted into a plain QPlainTextEdit. Target: at most 1.5x.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/gui_bench_application.h"
#include "bench/in_turns.h"
#include "bench/process_memory.h"
#include "bench/ratio_reporter.h"
#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "panels/GraphicNodeConfig.h"
#include "views/GuardedTextEditor.h"
#include "views/PortEdit.h"

namespace {

constexpr double kMaxRatio = 1.5;
constexpr int kWarmUps = 1;
constexpr int kRounds = 7;

// Text as a platform clipboard holds it: bytes, made a string at each read.
class ClipboardText : public QMimeData {
 public:
  explicit ClipboardText(QByteArray bytes) : bytes(std::move(bytes)) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }

 protected:
  QVariant retrieveData(const QString& format, QMetaType) const override {
    if (format != u"text/plain" && format != u"text/plain;charset=utf-8") return {};
    return QString::fromUtf8(bytes);
  }

 private:
  QByteArray bytes;
};

QByteArray line(qsizetype bytes) {
  return QByteArray(bytes, 'x');
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The two fields, shown as the program shows them.
struct Fields {
  PortEdit port;
  std::unique_ptr<GraphicNodeConfig> dialog;
  QPlainTextEdit* condition = nullptr;
  // Qt's own editors of the two kinds, in the fields' looks.
  QTextEdit plainPort;
  QPlainTextEdit plainCondition;

  Fields() {
    auto model = std::make_shared<kestrix::NodeModel>();
    model->registrationId = "Check";
    model->type = BT::NodeType::Condition;
    dialog = std::make_unique<GraphicNodeConfig>(std::make_shared<kestrix::NodeInstance>(model), false);
    auto* grid = dialog->findChild<QGridLayout*>("gridLayoutPre");
    condition = qobject_cast<QPlainTextEdit*>(grid->itemAtPosition(1, 1)->widget());
    dialog->focusSection(BtGraphics::ClickedArea::PreConditions, 0);  // its tab shown
    port.resize(200, 26);
    port.show();
    dialog->show();
    plainPort.setAcceptRichText(false);
    plainPort.resize(port.size());
    plainPort.show();
    plainCondition.setStyleSheet(condition->styleSheet());
    plainCondition.resize(condition->size());
    plainCondition.show();
    settle();
  }
};

void pressCtrlV(QWidget* field) {
  field->activateWindow();
  field->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
  QCoreApplication::sendEvent(field, &press);
  settle();
}

// Refused pastes of the smaller texts are timed many at once: one takes a fraction of a millisecond.
int timesFor(const QByteArray& bytes) {
  return int(std::max<qsizetype>(1, 50 * 1024 * 1024 / std::max<qsizetype>(1, bytes.size())));
}

// Milliseconds of a Ctrl+V into the field with the bytes on the clipboard; the field as before.
double pasteMs(QWidget* field, const QByteArray& bytes, int times) {
  QGuiApplication::clipboard()->setMimeData(new ClipboardText(bytes));
  const double ms = inturns::millisecondsEach(times, [&] { pressCtrlV(field); });
  QGuiApplication::clipboard()->clear();
  return ms;
}

// The floor: the text read, and a Ctrl+V that Qt's own editor of the field's kind handles with
// nothing to paste.
double readMs(QWidget* plainField, const QByteArray& bytes) {
  QGuiApplication::clipboard()->setMimeData(new ClipboardText({}));
  const double ms = inturns::millisecondsEach(timesFor(bytes), [&] {
    const QString text = QString::fromUtf8(bytes);
    benchmark::DoNotOptimize(text.size());
    pressCtrlV(plainField);
  });
  QGuiApplication::clipboard()->clear();
  return ms;
}

const char* const kFieldNames[] = {"port field", "condition field"};

std::vector<inturns::Figure> figures;
std::vector<std::string> errors;

std::string label(qsizetype megabytes, int field) {
  return std::to_string(megabytes) + " MB line into a " + kFieldNames[field];
}

QWidget* fieldOf(Fields& fields, int which) {
  return which == 0 ? static_cast<QWidget*>(&fields.port) : fields.condition;
}
QWidget* plainFieldOf(Fields& fields, int which) {
  return which == 0 ? static_cast<QWidget*>(&fields.plainPort) : &fields.plainCondition;
}

void BM_PasteRefused(benchmark::State& state) {
  Fields fields;
  const qsizetype megabytes = state.range(0);
  const int which = int(state.range(1));
  QWidget* field = fieldOf(fields, which);
  const QByteArray bytes = line(megabytes * 1024 * 1024);
  for (auto _ : state) {
    const std::function<double()> sides[] = {[&] { return pasteMs(field, bytes, timesFor(bytes)); },
                                             [&] { return readMs(plainFieldOf(fields, which), bytes); }};
    const auto samples = inturns::run<double>(sides, kWarmUps, kRounds);
    figures.push_back({label(megabytes, which) + " / read", samples[0], samples[1], kMaxRatio});
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
  if (!fields.port.toPlainText().isEmpty() || !fields.condition->toPlainText().isEmpty())
    errors.push_back(label(megabytes, which) + ": the field took the text");
}
BENCHMARK(BM_PasteRefused)
    ->ArgsProduct({{1, 5, 50}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// In a process of its own ("--memory paste|read MB FIELD"): the peak resident KiB that the paste
// (or the bare read) adds, printed on standard output.
int measureMemory(const QString& job, qsizetype megabytes, int which) {
  Fields fields;
  QWidget* field = fieldOf(fields, which);
  const QByteArray bytes = line(megabytes * 1024 * 1024);
  settle();
  if (!procmem::resetPeak()) return 1;
  const long before = procmem::statusKiB("VmRSS:");
  if (job == "paste")
    pasteMs(field, bytes, 1);
  else
    readMs(plainFieldOf(fields, which), bytes);
  const long peak = procmem::statusKiB("VmHWM:");
  if (before < 0 || peak < 0) return 1;
  std::printf("%ld\n", peak - before);
  return 0;
}

// The peak a paste adds against the peak a bare read adds, each in a fresh process.
void reportMemory(qsizetype megabytes, int which) {
  long added[2] = {-1, -1};
  for (int job = 0; job < 2; ++job) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--memory", job == 0 ? "paste" : "read", QString::number(megabytes), QString::number(which)});
    if (child.waitForFinished(600000) && child.exitCode() == 0)
      added[job] = child.readAllStandardOutput().trimmed().toLong();
  }
  const std::string what = label(megabytes, which);
  if (added[0] < 0 || added[1] <= 0) {
    errors.push_back(what + ": no memory figures");
    return;
  }
  std::printf("%s adds %.1f MiB at its peak, the bare read %.1f MiB\n", what.c_str(), double(added[0]) / 1024,
              double(added[1]) / 1024);
  if (!reportTarget(what + ": peak memory / the bare read's", double(added[0]) / double(added[1]), kMaxRatio))
    errors.push_back(what + ": memory target missed");
}

void BM_PasteAccepted(benchmark::State& state) {
  Fields fields;
  QPlainTextEdit plain;
  plain.resize(fields.condition->size());
  plain.show();
  settle();
  const QByteArray bytes = line(guarded_paste::kMaxFieldChars);
  const QString text = QString::fromUtf8(bytes);
  const std::function<double()> sides[] = {[&] {
                                             fields.condition->clear();
                                             return pasteMs(fields.condition, bytes, 1);
                                           },
                                           [&] {
                                             plain.clear();
                                             return inturns::millisecondsEach(1, [&] {
                                               plain.insertPlainText(text);
                                               settle();
                                             });
                                           }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kWarmUps, kRounds);
    figures.push_back(
        {"a full field's text into a condition field / QPlainTextEdit", samples[0], samples[1], kMaxRatio});
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
  if (fields.condition->toPlainText().size() != guarded_paste::kMaxFieldChars)
    errors.push_back("the condition field did not take a full field's text");
}
BENCHMARK(BM_PasteAccepted)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The refusal says so in a box; headless that is a line of the log, kept out of the figures' way.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  qInstallMessageHandler(quiet);
  if (argc == 5 && QByteArray(argv[1]) == "--memory")
    return measureMemory(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toInt());
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter) || figures.empty()) return 1;
  bool met = true;
  for (const inturns::Figure& figure : figures) met = inturns::report(figure, 62) && met;
  for (qsizetype megabytes : {1, 5, 50})
    for (int which : {0, 1}) reportMemory(megabytes, which);
  for (const std::string& error : errors) std::printf("error: %s\n", error.c_str());
  return met && errors.empty() ? 0 : 1;
}
