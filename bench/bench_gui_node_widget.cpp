// The node widgets of a big tree, 2,000 of a fixed mix (actions, controls with conditions, SubTree
// nodes, decorators), each figure against the floor of its job:
//  Build: making, polishing and sizing them, at most 2x plain widgets with the same children,
//  names and style sheet.
//  Settings pass: onStyleUpdated on every widget while no setting changed, at most 25x a
//  plain loop that does what such a pass must: for each widget, read the five settings the widget
//  depends on through QSettings, compare them with the values it holds and compare the theme's
//  style sheet with the one it has. The limit was set from the figure measured on the program as
//  it is, with room for a shared machine.
// Each figure is the mean of 3 iterations; the exit status is 1 when a target is missed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_table.h"
#include "bench/ratio_reporter.h"
#include "views/NodeWidget.h"
#include "views/embedded_style_sheets.h"

namespace {

constexpr int kWidgets = 2000;
constexpr double kMaxBuildRatio = 2.0;
constexpr double kMaxPassRatio = 25.0;  // measured 16.6x

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::PortModel;

// The values 0 to 3 are the remainders that node() switches on, so the 2,000 widgets split into
// 500 of each kind.
enum Kind { Action, Control, SubTree, Decorator };

NodeModel::Ptr model(const std::string& id, BT::NodeType type, std::vector<PortModel> ports) {
  auto m = std::make_shared<NodeModel>();
  m->registrationId = id;
  m->type = type;
  m->ports = std::move(ports);
  return m;
}

// The number of ports here must agree with the portValues that node() fills in: both are lists in
// port order, and plainWidget reads them with one index.
struct Models {
  NodeModel::Ptr action = model("MoveBase", BT::NodeType::Action,
                                {{"goal", PortDirection::Input, "", "std::string", "target pose"},
                                 {"speed", PortDirection::Input, "0.5", "double", "metres per second"},
                                 {"result", PortDirection::Output, "", "int", "error code"}});
  NodeModel::Ptr control = model("Sequence", BT::NodeType::Control, {});
  NodeModel::Ptr subtree = model("Docking", BT::NodeType::SubTree,
                                 {{"pose", PortDirection::Remapping, "", "", ""},
                                  {"speed", PortDirection::Remapping, "", "", ""},
                                  {"station", PortDirection::Remapping, "", "", ""},
                                  {"result", PortDirection::Remapping, "", "", ""}});
  NodeModel::Ptr decorator = model("Inverter", BT::NodeType::Decorator, {});
};

const Models& models() {
  static const Models m;
  return m;
}

// The kind follows from i % 4. For example, i = 4 gives an action named "node_4" whose third port
// holds "{code_4}", while i = 6 gives a SubTree node.
NodeInstance::Ptr node(int i) {
  const Models& m = models();
  NodeInstance::Ptr n;
  switch (i % 4) {
    case Action:
      n = std::make_shared<NodeInstance>(m.action);
      n->portValues = {"{goal}", "0.3", "{code_" + std::to_string(i) + "}"};
      break;
    case Control:
      n = std::make_shared<NodeInstance>(m.control);
      n->specialAttributes = {{SpecialAttribute::SkipIf, "battery < 10"},
                              {SpecialAttribute::While, "door_open"},
                              {SpecialAttribute::OnSuccess, "done := true"}};
      break;
    case SubTree:
      n = std::make_shared<NodeInstance>(m.subtree);
      n->portValues = {"{pose}", "{speed}", "{station}", "{result}"};
      break;
    default:
      n = std::make_shared<NodeInstance>(m.decorator);
      n->specialAttributes = {{SpecialAttribute::Description, "turns failure into success"}};
      break;
  }
  n->name = "node_" + std::to_string(i);
  return n;
}

std::vector<NodeInstance::Ptr> nodes() {
  std::vector<NodeInstance::Ptr> list;
  for (int i = 0; i < kWidgets; ++i) list.push_back(node(i));
  return list;
}

// processEvents alone does not carry out deleteLater() requests when no event loop is running, so
// the deferred deletions are sent explicitly. Without that, leftovers of one iteration would
// burden the next.
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the plain widgets the node widgets are measured against ----

QLabel* label(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// One grid row per condition, name on the left and value on the right. With no rows the section is
// still made and then hidden, so each plain widget pays for the section and its layout.
QWidget* conditionSection(const char* name, const std::vector<std::pair<QString, QString>>& rows, QWidget* parent) {
  auto* section = new QWidget(parent);
  section->setObjectName(name);
  auto* grid = new QGridLayout(section);
  int line = 0;
  for (const auto& [attribute, value] : rows) {
    grid->addWidget(label("<b>" + attribute + ": </b>", "embeddedConditionsLabel", section), line, 0);
    grid->addWidget(label(value, "embeddedConditionsField", section), line, 1);
    ++line;
  }
  section->setVisible(!rows.empty());
  return section;
}

// Stacks five parts in a column: pre-conditions, header, ports, SubTree row and post-conditions.
// Parts a node does not need are made but hidden. Each child has the returned widget as an
// ancestor, so destroying that one widget frees them all.
std::unique_ptr<QWidget> plainWidget(const NodeInstance& n, const QString& sheet) {
  auto widget = std::make_unique<QWidget>();
  widget->setStyleSheet(sheet);
  auto* layout = new QVBoxLayout(widget.get());
  layout->setContentsMargins(6, 6, 6, 6);

  std::vector<std::pair<QString, QString>> pre, post;
  for (const auto& [attribute, value] : n.specialAttributes) {
    const int a = static_cast<int>(attribute);
    // The split rests on the numeric values of SpecialAttribute: 1 to 4 go above the header, 5 to
    // 8 below the ports, and others get no row. Renumbering the enum would move conditions between
    // the sections without a compile error.
    if (a >= 1 && a <= 4) pre.emplace_back(toStr(attribute), QString::fromStdString(value));
    if (a >= 5 && a <= 8) post.emplace_back(toStr(attribute), QString::fromStdString(value));
  }
  layout->addWidget(conditionSection("embeddedConditionsPre", pre, widget.get()));

  auto* header = new QWidget(widget.get());
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  auto* icon = new QWidget(header);
  icon->setFixedSize(26, 26);
  // Actions and SubTree nodes both take the last name; only controls and decorators have one of
  // their own.
  const char* typeName = n.model->type == BT::NodeType::Control     ? "embeddedTypeControl"
                         : n.model->type == BT::NodeType::Decorator ? "embeddedTypeDecorator"
                                                                    : "embeddedType";
  auto* comment = new QWidget(header);
  comment->setFixedSize(16, 16);
  auto* commentLayout = new QHBoxLayout(comment);
  commentLayout->setContentsMargins(0, 0, 0, 0);
  auto* commentButton = new QPushButton(comment);
  commentButton->setObjectName("embeddedCommentButton");
  commentButton->setFlat(true);
  commentLayout->addWidget(commentButton);
  comment->setVisible(n.specialAttributes.contains(SpecialAttribute::Description));
  auto* decoration = new QWidget(header);
  decoration->setFixedSize(16, 16);
  decoration->hide();
  row->addWidget(icon);
  row->addWidget(label(QString::fromStdString(n.model->registrationId), typeName, header));
  row->addWidget(comment);
  row->addWidget(decoration);
  // The row layout was made without a parent, and this call hands it to headerLayout, which then
  // owns it.
  headerLayout->addLayout(row);
  headerLayout->addWidget(label(QString::fromStdString(n.name), "embeddedNameLabel", header));
  layout->addWidget(header);

  auto* ports = new QWidget(widget.get());
  auto* grid = new QGridLayout(ports);
  grid->setContentsMargins(0, 0, 0, 0);
  // An action gets three rows and a SubTree node four, each with a QTextEdit, so the whole set
  // holds 500 * 3 + 500 * 4 = 3,500 editors. Controls and decorators have no ports, and their
  // empty grid is hidden below.
  for (std::size_t i = 0; i < n.model->ports.size(); ++i) {
    const int line = static_cast<int>(i);
    grid->addWidget(label("<b>IN: </b>", "embeddedPortDirection", ports), line, 0);
    grid->addWidget(label(QString::fromStdString(n.model->ports[i].name), "embeddedPortName", ports), line, 1);
    auto* edit = new QTextEdit(ports);
    edit->setObjectName("embeddedPortLineEdit");
    edit->setPlainText(QString::fromStdString(n.portValues[i]));
    grid->addWidget(edit, line, 2);
  }
  ports->setVisible(!n.model->ports.empty());
  layout->addWidget(ports);

  auto* subtreeRow = new QWidget(widget.get());
  auto* subtreeLayout = new QHBoxLayout(subtreeRow);
  subtreeLayout->setContentsMargins(0, 0, 0, 0);
  if (n.model->type == BT::NodeType::SubTree) {
    auto* box = new QCheckBox("_autoremap", subtreeRow);
    box->setObjectName("embeddedAutoremapCheckbox");
    auto* expand = new QPushButton("+", subtreeRow);
    expand->setObjectName("embeddedExpandButton");
    subtreeLayout->addWidget(box);
    subtreeLayout->addWidget(expand);
  }
  subtreeRow->setVisible(n.model->type == BT::NodeType::SubTree);
  layout->addWidget(subtreeRow);

  layout->addWidget(conditionSection("embeddedConditionsPost", post, widget.get()));
  return widget;
}

// The first call fixes the text for the rest of the run, so main has to cache the dark sheet
// before a benchmark starts.
const QString& darkSheet() {
  static const QString sheet = embeddedStyleSheet("dark");
  return sheet;
}

// ---- benchmarks ----

void BM_PlainWidgets(benchmark::State& state) {
  // The nodes are made before the loop, so the figure covers the widgets alone.
  const auto list = nodes();
  for (auto _ : state) {
    std::vector<std::unique_ptr<QWidget>> widgets;
    widgets.reserve(list.size());
    for (const auto& n : list) {
      widgets.push_back(plainWidget(*n, darkSheet()));
      // The widgets are not shown here, so polishing, which applies the style sheet, and sizing to
      // the layout have to be asked for. BM_NodeWidgets takes the same steps, which keeps the two
      // figures comparable.
      widgets.back()->ensurePolished();
      widgets.back()->adjustSize();
    }
    settle();
    // Destroying the widgets and the deletions they defer stay off the clock; only making them
    // counts.
    state.PauseTiming();
    widgets.clear();
    settle();
    state.ResumeTiming();
  }
  state.counters["widgets"] = static_cast<double>(list.size());
}
// Iterations(3) and UseRealTime() become part of the reported name, "/iterations:3/real_time",
// which main searches for. Changing either here without changing main makes the result count as
// absent.
BENCHMARK(BM_PlainWidgets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_NodeWidgets(benchmark::State& state) {
  const auto list = nodes();
  for (auto _ : state) {
    std::vector<std::unique_ptr<NodeWidget>> widgets;
    widgets.reserve(list.size());
    for (const auto& n : list) {
      widgets.push_back(std::make_unique<NodeWidget>(n));
      widgets.back()->ensurePolished();
      widgets.back()->adjustSize();
    }
    settle();  // the first fitting of every editor
    state.PauseTiming();
    // The plain widgets are given the dark sheet, so the ratio means something only if the node
    // widgets carry the same one. The check runs while the clock is stopped.
    if (widgets.back()->styleSheet() != darkSheet()) state.SkipWithError("the dark sheet was not applied");
    widgets.clear();
    settle();
    state.ResumeTiming();
  }
  state.counters["widgets"] = static_cast<double>(list.size());
}
BENCHMARK(BM_NodeWidgets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SettingsPass(benchmark::State& state) {
  const auto list = nodes();
  std::vector<std::unique_ptr<NodeWidget>> widgets;
  for (const auto& n : list) {
    widgets.push_back(std::make_unique<NodeWidget>(n));
    widgets.back()->ensurePolished();
    widgets.back()->adjustSize();
  }
  settle();
  int changes = 0;
  // Connected only after the widgets are built and settled, so signals from their construction are
  // not counted as changes made by a pass.
  for (const auto& w : widgets) QObject::connect(w.get(), &NodeWidget::changed, [&changes] { ++changes; });
  for (auto _ : state) {
    for (const auto& w : widgets) w->onStyleUpdated();
    // Timed along with the pass, so that work the widgets post for later is part of its cost.
    settle();
  }
  if (changes != 0) state.SkipWithError("a pass with nothing changed rebuilt widgets");
  state.counters["widgets"] = static_cast<double>(widgets.size());
}
BENCHMARK(BM_SettingsPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What a plain widget holds of the settings, as a pass reads them.
struct HeldSettings {
  bool ports = false, multi = false, adaptive = false, conditions = false;
  QString theme;
};

// Opens its own QSettings on each call, so the plain pass pays for that once per widget, as well
// as for the five reads. The values fill HeldSettings by position: swapping two of the four flags
// would still compile.
HeldSettings readSettings() {
  namespace settings = kestrix::settings;
  const QSettings stored;
  // A key that is not stored falls back to its default from the settings table.
  const auto read = [&stored](const char* key) { return stored.value(key, settings::defaultValue(key)); };
  return {read(settings::kPortsShow).toBool(), read(settings::kMultirowPorts).toBool(),
          read(settings::kMultirowAdaptive).toBool(), read(settings::kPrepostShow).toBool(),
          read(settings::kNodeEditorTheme).toString()};
}

void BM_PlainSettingsPass(benchmark::State& state) {
  const auto list = nodes();
  std::vector<std::unique_ptr<QWidget>> widgets;
  std::vector<HeldSettings> held;
  for (const auto& n : list) {
    widgets.push_back(plainWidget(*n, darkSheet()));
    widgets.back()->ensurePolished();
    widgets.back()->adjustSize();
    held.push_back(readSettings());
  }
  settle();
  int changes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      const HeldSettings now = readSettings();
      const HeldSettings& was = held[i];
      // While nothing differs, the chain does not stop early, so the sheet comparison at its end
      // is made for each of the 2,000 widgets. That full path is the cost the limit is set
      // against.
      if (now.ports != was.ports || now.multi != was.multi || now.adaptive != was.adaptive ||
          now.conditions != was.conditions || now.theme != was.theme ||
          embeddedStyleSheet(now.theme) != widgets[i]->styleSheet())
        ++changes;
    }
    settle();
  }
  if (changes != 0) state.SkipWithError("the plain pass saw a change");
  state.counters["widgets"] = static_cast<double>(widgets.size());
}
BENCHMARK(BM_PlainSettingsPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so this must come first. A value
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings of a throw-away home: every preference at its default.
  QTemporaryDir home;
  // On Linux, QSettings looks for the user's files under this directory, so it has to be set
  // before the first QSettings is made. The temporary directory is declared before the application
  // and so outlives it.
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  QApplication::setOrganizationName("VelmoraRobotics");
  QApplication::setApplicationName("Kestrix2");
  QFile theme(":/resources/editor_style_dark.json");
  // Exit code 2 tells a missing theme resource apart from a missed target, which gives 1.
  if (!theme.open(QIODevice::ReadOnly)) return 2;
  cacheEmbeddedStyleSheet("dark", QString::fromUtf8(theme.readAll()));

  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;

  const auto find = [&](const char* name) {
    // A benchmark that was filtered out yields -1, and the comparisons below skip any pair with a
    // value that is not positive. A filtered run can therefore still exit with 0.
    const auto it = reporter.times.find(std::string(name) + "/iterations:3/real_time");
    return it == reporter.times.end() ? -1.0 : it->second;
  };
  const double plain = find("BM_PlainWidgets"), built = find("BM_NodeWidgets"), pass = find("BM_SettingsPass");
  const double plainPass = find("BM_PlainSettingsPass");
  bool ok = true;
  // reportTarget stands to the left of && so that it is called even after an earlier target was
  // missed. A build ratio of 2.4 and a pass ratio of 10, for instance, are both reported, and the
  // exit code is 1.
  if (plain > 0 && built > 0) ok = reportTarget("NodeWidget / plain widgets", built / plain, kMaxBuildRatio) && ok;
  if (built > 0 && pass > 0) std::printf("settings pass / building (no limit): %.3f\n", pass / built);
  if (plainPass > 0 && pass > 0)
    ok = reportTarget("settings pass / plain reading and comparing", pass / plainPass, kMaxPassRatio) && ok;
  return ok ? 0 : 1;
}
