// What the inspection and capture commands cost, run through the in-process client on a shown
// window of 5,000 widgets (50 groups of 50 labelled line edits), against the bare Qt work that
// each job cannot do without:
//   get_tree         reading the same fields of every widget into JSON objects
//   get_form_fields  reading every line edit's fields into JSON objects
//   get_property     finding the widget by name and reading its text
//   screenshot       grabbing the window and encoding it as PNG in Base64 (annotated: plus a
//                    frame and a label for each of the 5,000 widgets)
// and the client's own share (a fresh request id, the typed result): the same get_property request
// run on the executor directly. Prints each
// ratio and fails (exit code 1) past its limit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "gui_bench_application.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"
#include "ratio_reporter.h"

namespace {

constexpr int kGroups = 50;
constexpr int kRows = 50;  // a label and a line edit each

// Destroyed by main() while the application still exists.
std::unique_ptr<QWidget> g_window;

QWidget& window() {
  if (!g_window) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName("bench");
    w->resize(1900, 1060);
    for (int g = 0; g < kGroups; ++g) {
      auto* group = new QWidget(w.get());
      group->setObjectName(QString("group%1").arg(g));
      group->setGeometry((g % 10) * 190, (g / 10) * 212, 186, 208);
      for (int r = 0; r < kRows; ++r) {
        auto* label = new QLabel(QString("Field %1:").arg(r), group);
        label->setGeometry(0, r * 4, 40, 4);
        auto* edit = new QLineEdit(QString("value %1").arg(r), group);
        edit->setObjectName(QString("edit%1_%2").arg(g).arg(r));
        edit->setGeometry(46, r * 4, 140, 4);
      }
    }
    w->show();
    QCoreApplication::processEvents();
    g_window = std::move(w);
  }
  return *g_window;
}

const QString kTarget = QString("edit%1_%2").arg(kGroups - 1).arg(kRows - 1);

QJsonObject fieldsOf(const QWidget* w) {
  const QRect g = w->geometry();
  return {{"objectName", w->objectName()},
          {"class", QString::fromLatin1(w->metaObject()->className())},
          {"visible", w->isVisible()},
          {"enabled", w->isEnabled()},
          {"geometry", QJsonObject{{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}}}};
}

void BM_FloorReadEveryWidget(benchmark::State& state) {
  QWidget& top = window();
  for (auto _ : state) {
    QJsonArray all;
    all.append(fieldsOf(&top));
    for (const QWidget* w : top.findChildren<QWidget*>()) all.append(fieldsOf(w));
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_FloorReadEveryWidget)->Unit(benchmark::kMillisecond);

void BM_GetTree(benchmark::State& state) {
  window();
  pantomat::PantomatClient client;
  for (auto _ : state) benchmark::DoNotOptimize(client.getTree().value());
}
BENCHMARK(BM_GetTree)->Unit(benchmark::kMillisecond);

void BM_FloorReadEveryField(benchmark::State& state) {
  QWidget& top = window();
  for (auto _ : state) {
    QJsonArray fields;
    for (const QLineEdit* edit : top.findChildren<QLineEdit*>())
      fields.append(QJsonObject{{"objectName", edit->objectName()},
                                {"value", edit->text()},
                                {"placeholder", edit->placeholderText()},
                                {"readOnly", edit->isReadOnly()}});
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_FloorReadEveryField)->Unit(benchmark::kMillisecond);

void BM_GetFormFields(benchmark::State& state) {
  window();
  pantomat::PantomatClient client;
  for (auto _ : state) benchmark::DoNotOptimize(client.getFormFields().value());
}
BENCHMARK(BM_GetFormFields)->Unit(benchmark::kMillisecond);

void BM_FloorFindAndReadText(benchmark::State& state) {
  QWidget& top = window();
  for (auto _ : state) benchmark::DoNotOptimize(top.findChild<QLineEdit*>(kTarget)->text());
}
BENCHMARK(BM_FloorFindAndReadText)->Unit(benchmark::kMicrosecond);

// The request the client builds, with an id made once.
void BM_ExecuteCommandGetProperty(benchmark::State& state) {
  window();
  pantomat::CommandExecutor executor;
  const pantomat::CommandRequest request{
      "fixed-id", "get_property", {{"target", "@name:" + kTarget}, {"property", "text"}}, {}};
  for (auto _ : state) benchmark::DoNotOptimize(executor.executeCommand(request));
}
BENCHMARK(BM_ExecuteCommandGetProperty)->Unit(benchmark::kMicrosecond);

void BM_ClientGetText(benchmark::State& state) {
  window();
  pantomat::PantomatClient client;
  for (auto _ : state) benchmark::DoNotOptimize(client.getText("@name:" + kTarget).value());
}
BENCHMARK(BM_ClientGetText)->Unit(benchmark::kMicrosecond);

void BM_FloorGrabAndEncode(benchmark::State& state) {
  QWidget& top = window();
  for (auto _ : state) {
    const QPixmap pixmap = top.grab();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pixmap.save(&buffer, "png");
    benchmark::DoNotOptimize(QString::fromLatin1(bytes.toBase64()));
  }
}
BENCHMARK(BM_FloorGrabAndEncode)->Unit(benchmark::kMillisecond);

void BM_Screenshot(benchmark::State& state) {
  window();
  pantomat::PantomatClient client;
  for (auto _ : state) benchmark::DoNotOptimize(client.screenshot("@name:bench").value());
}
BENCHMARK(BM_Screenshot)->Unit(benchmark::kMillisecond);

void BM_ScreenshotAnnotated(benchmark::State& state) {
  window();
  pantomat::PantomatClient client;
  for (auto _ : state) benchmark::DoNotOptimize(client.screenshotAnnotated("@name:bench").value());
}
BENCHMARK(BM_ScreenshotAnnotated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  g_window.reset();
  if (!ran) return 1;
  bool ok = withinRatio(reporter, "BM_GetTree", "BM_FloorReadEveryWidget", 3.0);
  ok = withinRatio(reporter, "BM_GetFormFields", "BM_FloorReadEveryField", 6.0) && ok;
  ok = withinRatio(reporter, "BM_ClientGetText", "BM_FloorFindAndReadText", 1.0) && ok;
  ok = withinRatio(reporter, "BM_ClientGetText", "BM_ExecuteCommandGetProperty", 3.0) && ok;
  ok = withinRatio(reporter, "BM_Screenshot", "BM_FloorGrabAndEncode", 1.2) && ok;
  ok = withinRatio(reporter, "BM_ScreenshotAnnotated", "BM_FloorGrabAndEncode", 3.0) && ok;
  return ok ? 0 : 1;
}
