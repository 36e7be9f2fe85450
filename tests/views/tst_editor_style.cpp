/*
 * Checks the way a theme's JSON text turns into what the program draws with. The classes go from
 * the inside out: palette substitution in a style sheet template, the embedded widgets' sheet
 * built from a theme, the loaders for colours, canvas styles and node state colours, and last
 * applyEditorStyle, which brings these together. Much of the state is shared by the whole process:
 * QSettings, the application style sheet, the BtGraphics default styles and the
 * behaviorTreeNodeStyle map. A slot therefore sets the state it depends on before it looks at a
 * result, and some checks rely on values loaded a few lines earlier in the same slot.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "graph/ConnectionStyle.h"
#include "graph/GraphicsViewStyle.h"
#include "graph/NodeStyle.h"
#include "kx_test.h"
#include "views/editor_style.h"
#include "views/style_palette.h"

namespace {

// A file that can't be opened reads as empty text, the same as an empty file, so a caller
// comparing two texts must rule out that both are empty.
QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Opening with WriteOnly truncates, so a second call replaces the file. QVERIFY returns from this
// helper alone: a failed open is recorded, but the calling slot runs on.
void writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// The text of the exception a call raises, or "no error".
template <typename F>
QString errorOf(F&& call) {
  // Only std::runtime_error and types derived from it become text; another exception leaves the
  // helper and the slot.
  try {
    call();
  } catch (const std::runtime_error& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("no error");
}

QString builtinTheme(const QString& name) {
  return readFile(QString(":/resources/editor_style_%1.json").arg(name));
}

// A copy of a shipped theme with one member of one section changed (or removed with a null value).
QString editedTheme(const QString& base, const QString& section, const QString& key, const QJsonValue& value) {
  // QJsonObject is a value type, so the section taken out here is a copy and has to be stored back
  // into the root after the edit.
  QJsonObject root = QJsonDocument::fromJson(builtinTheme(base).toUtf8()).object();
  QJsonObject part = root.value(section).toObject();
  // Null is the signal for removal, so this helper can't write a JSON null into a theme.
  if (value.isNull())
    part.remove(key);
  else
    part[key] = value;
  root[section] = part;
  return QString::fromUtf8(QJsonDocument(root).toJson());
}

// Replaces the section as a whole, where editedTheme changes one member; an empty object leaves
// the section present but without keys.
QString withSection(const QString& base, const QString& section, const QJsonValue& value) {
  QJsonObject root = QJsonDocument::fromJson(builtinTheme(base).toUtf8()).object();
  root[section] = value;
  return QString::fromUtf8(QJsonDocument(root).toJson());
}

// The order matters: shippedThemesMatchTable uses the index in this list to pick the theme's
// column in the table.
const QStringList kThemes{"dark", "darker", "light"};

}  // namespace

class PaletteTest : public QObject {
  Q_OBJECT
 private slots:
  // An empty error column means the call must succeed and give the output; with an error set, the
  // output column isn't looked at.
  void substitute_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    const QString start = "/* --- PALETTE START --- */\n";
    const QString end = "/* --- PALETTE END --- */\n";
    // The rule line has no line break at its end, yet the expected text has one: each line kept is
    // written out with its own newline.
    QTest::newRow("first definition wins") << start + "a: 1\na: 2\n" + end + "x ${a} y"
                                           << "x 1 y\n"
                                           << "";
    // Spaces go from inside both halves, not just from their ends, and the CR goes with them: " a
    // b : c d " defines ab as cd.
    QTest::newRow("inner spaces removed") << start + " a b : c d \r\n" + end + "color: ${ab};"
                                          << "color: cd;\n"
                                          << "";
    // A value can't contain a colon. The line is passed over without complaint, and the error
    // comes later from the reference that finds no id.
    QTest::newRow("two colons define nothing") << start + "u: a:b\n" + end + "${u}"
                                               << ""
                                               << "Problem loading stylesheet: can't find palette id: u";
    // A template line may hold one reference; a second one would stay in the sheet as literal
    // text. The tests on shipped sheets look for a leftover "${" for this reason.
    QTest::newRow("only the first reference") << start + "a: 1\n" + end + "${a} ${a}"
                                              << "1 ${a}\n"
                                              << "";
    QTest::newRow("unclosed reference") << start + "a: 1\n" + end + "color: ${a;"
                                        << ""
                                        << "problem loading stylesheet. Unclosed ${}";
    QTest::newRow("missing id") << start + "a: 1\n" + end + "x\n${b}"
                                << ""
                                << "Problem loading stylesheet: can't find palette id: b";
    // Spaces are stripped from definitions but not from references. The id looked up is " a",
    // which gives the two spaces in the message.
    QTest::newRow("space after ${") << start + "a: 1\n" + end + "${ a}"
                                    << ""
                                    << "Problem loading stylesheet: can't find palette id:  a";
    // The line before the start marker is dropped without its ${zz} being looked up, and a palette
    // line without a colon is skipped. The final newline of the input leaves an empty last line,
    // which gets a newline of its own, hence two at the end.
    QTest::newRow("text outside the markers")
        << "before ${zz}\n" + start + "a: 1\nnot a definition\n" + end + "rule ${a}\n"
        << "rule 1\n\n"
        << "";
    // The semicolon belongs to the value here, so the rule needs none after the reference. Outside
    // the palette a CR is kept and ends up before the added newline.
    QTest::newRow("value keeps semicolon, rule keeps CR") << start + "bg: #dddde0;\n" + end + "b: ${bg}\r"
                                                          << "b: #dddde0;\r\n"
                                                          << "";
    // The closing brace is looked for after the "${", so the brace that ends a rule earlier on the
    // line doesn't count.
    QTest::newRow("closing brace before reference") << start + "a: 1\n" + end + "} ${a}"
                                                    << "} 1\n"
                                                    << "";
    // Without both markers the result is empty text and not an exception, so a caller has to tell
    // an empty sheet from a good one.
    QTest::newRow("no start marker") << "a: 1\n" + end + "${a}"
                                     << ""
                                     << "";
    QTest::newRow("no end marker") << start + "a: 1\n${a}"
                                   << ""
                                   << "";
  }
  void substitute() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, error);
    if (error.isEmpty()) {
      QCOMPARE(substitutePalette(input), output);
    } else {
      QCOMPARE(errorOf([&] { substitutePalette(input); }), error);
    }
  }

  // The shipped application template substitutes, its images exist, and Qt parses the result.
  void applicationStyleSheet() {
    const QString sheet = substitutePalette(readFile(":/resources/stylesheet_light.qss"));
    QVERIFY(!sheet.contains("${"));
    QVERIFY(sheet.contains("background-color: #dddde0;"));
    // Captures what stands between the parentheses as it is. A quoted path would keep its quote
    // and fail the prefix check below.
    const QRegularExpression url(R"(url\(([^)]*)\))");
    int images = 0;
    for (const auto& match : url.globalMatch(sheet)) {
      QVERIFY2(match.captured(1).startsWith(":/style_light/"), qPrintable(match.captured(1)));
      QVERIFY2(QFile::exists(match.captured(1)), qPrintable(match.captured(1)));
      ++images;
    }
    // Without this the loop would also pass on a sheet in which the expression matches nothing.
    QVERIFY(images > 0);

    // The message handler is a plain function pointer, so its lambda can't capture; a static list
    // can be used without capturing.
    static QStringList warnings;
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    // Qt parses the application sheet when it styles widgets, so setting it proves little. The
    // window below has to be shown and drawn before the warnings are read.
    qApp->setStyleSheet(sheet);
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, "Tree A");
    tabs->addTab(new QWidget, "Tree B");
    layout->addWidget(tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton("Normal"));
    auto* flat = new QPushButton("Flat");
    flat->setProperty("flat", true);
    buttons->addWidget(flat);
    auto* connect = new QPushButton("Connect");
    // The object name is what the sheet's QPushButton#buttonConnect:checked rule selects. The
    // button must be made checkable first, as setChecked does nothing on one that isn't.
    connect->setObjectName("buttonConnect");
    connect->setCheckable(true);
    connect->setChecked(true);
    buttons->addWidget(connect);
    auto* disabled = new QPushButton("Disabled");
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    layout->addLayout(buttons);
    auto* combo = new QComboBox;
    combo->addItems({"dark", "darker", "light", "custom"});
    layout->addWidget(combo);
    layout->addWidget(new QLineEdit("text"));
    auto* check = new QCheckBox("checked");
    check->setChecked(true);
    layout->addWidget(check);
    layout->addWidget(new QRadioButton("radio"));
    auto* tree = new QTreeWidget;
    // QTreeWidget has no such property, so this creates a dynamic one that a style sheet can
    // select on. It is set before the window is shown, because a later change wouldn't restyle the
    // widget by itself.
    tree->setProperty("HasHeader", true);
    tree->setHeaderLabels({"Trees"});
    auto* file = new QTreeWidgetItem(tree, {"main.xml"});
    new QTreeWidgetItem(file, {"MainTree"});
    tree->expandAll();
    tree->setCurrentItem(file->child(0));
    layout->addWidget(tree);
    window.resize(360, 420);
    window.show();
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    // The handler and the empty sheet are put back before the check below, since a failing
    // QVERIFY2 returns at once and would leave both in place for later tests.
    qInstallMessageHandler(previous);
    qApp->setStyleSheet(QString());
    // Only messages that mention a stylesheet fail the test; on failure the full list is printed.
    QVERIFY2(warnings.filter("stylesheet", Qt::CaseInsensitive).isEmpty(), qPrintable(warnings.join('\n')));
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR"))
      picture.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/application_style.png");
  }
};

// Follows a theme through two steps: buildEmbeddedStyleSheet writes the theme's values into the
// palette lines of a template, and substitutePalette then resolves the rules against that palette.
class EmbeddedStyleSheetTest : public QObject {
  Q_OBJECT
 private slots:
  void shippedThemes() {
    for (const QString& theme : kThemes) {
      const QString sheet = substitutePalette(buildEmbeddedStyleSheet(builtinTheme(theme)));
      QVERIFY(!sheet.contains("${"));
      QVERIFY(sheet.contains("QTextEdit#embeddedPortLineEdit"));
    }
    const QString dark = substitutePalette(buildEmbeddedStyleSheet(builtinTheme("dark")));
    // Compared as one run of text, so a change in the order, indentation or line breaks of these
    // declarations fails as well as a changed colour.
    QVERIFY(
        dark.contains("QTextEdit#embeddedPortLineEdit {\n  color: black;\n  background-color: white;\n"
                      "  border: 2px solid transparent;"));
    QVERIFY(dark.contains("background: pink;"));
  }

  void paletteLinesFilled() {
    // Looks at the text between the two steps, before substitution. The leading newline ties each
    // match to a palette line, so a ${port_line_text} in a rule can't satisfy it.
    const QString filled = buildEmbeddedStyleSheet(builtinTheme("darker"));
    QVERIFY(filled.contains("\nport_line_text: #bbffff\n"));
    QVERIFY(filled.contains("\nexpand_background: #dddddd\n"));
    QVERIFY(!filled.contains("\nport_line_text;"));
  }

  void errors_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << "{ broken"
                              << "Error in JSON file";
    // Valid JSON is not enough: a missing section, an empty one and an array in place of the
    // document give the same error as text that doesn't parse.
    QTest::newRow("no object") << R"({"theme": "dark"})"
                               << "Error in JSON file";
    QTest::newRow("empty object") << R"({"EmbeddedWidgetStyle": {}})"
                                  << "Error in JSON file";
    QTest::newRow("array document") << "[1, 2]"
                                    << "Error in JSON file";
    // A single missing key is reported differently, with the message PaletteTest expects from
    // substitutePalette, and so names the key.
    QTest::newRow("missing key") << editedTheme("dark", "EmbeddedWidgetStyle", "port_line_text", QJsonValue::Null)
                                 << "Problem loading stylesheet: can't find palette id: port_line_text";
  }
  void errors() {
    QFETCH(QString, json);
    QFETCH(QString, error);
    QCOMPARE(errorOf([&] { substitutePalette(buildEmbeddedStyleSheet(json)); }), error);
  }
};

class EditorStyleTest : public QObject {
  Q_OBJECT
 private slots:
  // An invalid QColor() stands for a refused value. It differs from "transparent", which is a
  // valid colour with alpha 0.
  void colors_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QColor>("color");
    QTest::newRow("rgb array is opaque") << "[10, 20, 30]" << QColor(10, 20, 30, 255);
    QTest::newRow("rgba array") << "[10, 20, 30, 40]" << QColor(10, 20, 30, 40);
    QTest::newRow("two elements") << "[10, 20]" << QColor();
    QTest::newRow("five elements") << "[1, 2, 3, 4, 5]" << QColor();
    QTest::newRow("out of range") << "[300, 0, 0]" << QColor();
    QTest::newRow("not integers") << "[1.5, 0, 0]" << QColor();
    QTest::newRow("text element") << R"(["1", 0, 0])" << QColor();
    QTest::newRow("hex") << R"("#269963")" << QColor(0x26, 0x99, 0x63);
    QTest::newRow("name") << R"("darkcyan")" << QColor(0, 139, 139);
    QTest::newRow("transparent") << R"("transparent")" << QColor(0, 0, 0, 0);
    QTest::newRow("bad name") << R"("notacolour")" << QColor();
    // The alpha is a fraction from 0 to 1 scaled to 255 and rounded: 0.50 * 255 = 127.5, which
    // gives 128.
    QTest::newRow("rgba text") << R"x("rgba(255,0,0,0.50)")x" << QColor(255, 0, 0, 128);
    QTest::newRow("rgba alpha out of range") << R"x("rgba(255,0,0,2)")x" << QColor();
    QTest::newRow("rgba red out of range") << R"x("rgba(256,0,0,0.5)")x" << QColor();
    QTest::newRow("number") << "5" << QColor();
    QTest::newRow("null") << "null" << QColor();
  }
  void colors() {
    QFETCH(QString, json);
    QFETCH(QColor, color);
    // The value is wrapped in an array so that a bare one can be parsed as a document: 5 becomes
    // [5], and element 0 is the value under test.
    const QJsonValue value = QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0);
    const QColor got = colorFromJson(value);
    QCOMPARE(got.isValid(), color.isValid());
    // rgba() compares the 8-bit channels, leaving out how each QColor stores its colour
    // internally.
    if (color.isValid()) QCOMPARE(got.rgba(), color.rgba());
  }

  // An expected value that starts with a brace is the literal text; otherwise it names the shipped
  // theme whose text must come back.
  void names_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("expected");
    QTest::newRow("dark") << "dark"
                          << ""
                          << "dark";
    QTest::newRow("darker") << "darker"
                            << ""
                            << "darker";
    QTest::newRow("light") << "light"
                           << ""
                           << "light";
    QTest::newRow("letter case") << "Light"
                                 << ""
                                 << "dark";
    // The name has to equal a known theme and is not pasted into a path, so a relative path falls
    // back to dark like other unknown names.
    QTest::newRow("path in name") << "../resources/editor_style_light"
                                  << ""
                                  << "dark";
    QTest::newRow("empty name") << ""
                                << ""
                                << "dark";
    QTest::newRow("custom without style") << "custom"
                                          << ""
                                          << "dark";
    QTest::newRow("custom with style") << "custom"
                                       << "{\"mine\": 1}"
                                       << "{\"mine\": 1}";
    QTest::newRow("style ignored for light") << "light"
                                             << "{\"mine\": 1}"
                                             << "light";
  }
  void names() {
    QFETCH(QString, theme);
    QFETCH(QString, custom);
    QFETCH(QString, expected);
    // Written for each row, the empty style included, because the setting would otherwise carry
    // over from the row before.
    QSettings().setValue("Settings::user_custom_style", custom);
    const QString expectedText = expected.startsWith('{') ? expected : builtinTheme(expected);
    // builtinTheme gives empty text when the resource is absent, and two empty texts would compare
    // as equal.
    QVERIFY(!expectedText.isEmpty());
    QCOMPARE(loadEditorStyle(theme, ":/resources"), expectedText);
  }

  void unreadableFolderGivesEmptyText() {
    QCOMPARE(loadEditorStyle("dark", kxtest::tempDir() + "/nowhere"), QString());
  }

  // Every key of the three shipped files against the table of theme values, and nothing more.
  void shippedThemesMatchTable() {
    QFile table(QString(KX_TEST_DATA_DIR) + "/theme_table.txt");
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<QJsonObject> expected(kThemes.size());
    for (const QString& line : QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts)) {
      const QStringList cells = line.split('|');
      for (int t = 0; t < kThemes.size(); ++t) {
        // A line reads section|key|value when the themes share the value, or
        // section|key|dark|darker|light when they differ. For light, t is 2 and the value is in
        // cells[4].
        const QString cell = cells.size() == 3 ? cells[2] : cells[2 + t];
        QJsonObject section = expected[t].value(cells[0]).toObject();
        // Cells are JSON literals, so a text value carries its quotes in the table; the brackets
        // make the cell parseable.
        section[cells[1]] = QJsonDocument::fromJson(("[" + cell + "]").toUtf8()).array().at(0);
        expected[t][cells[0]] = section;
      }
    }
    for (int t = 0; t < kThemes.size(); ++t) {
      // The theme's own name is not taken from the table, so it is added here for the key lists to
      // match.
      expected[t]["theme"] = kThemes[t];
      const QJsonObject shipped = QJsonDocument::fromJson(builtinTheme(kThemes[t]).toUtf8()).object();
      // keys() comes back sorted, so the order in the file is irrelevant, and comparing whole
      // lists finds extra keys as well as absent ones.
      QCOMPARE(shipped.keys(), expected[t].keys());
      for (const QString& section : expected[t].keys()) {
        if (section == "theme") {
          QCOMPARE(shipped["theme"].toString(), kThemes[t]);
          continue;
        }
        const QJsonObject want = expected[t][section].toObject();
        const QJsonObject got = shipped[section].toObject();
        QCOMPARE(got.keys(), want.keys());
        for (const QString& key : want.keys())
          QVERIFY2(got[key] == want[key], qPrintable(kThemes[t] + ": " + section + "." + key));
      }
    }
  }

  void shippedThemesPassEveryLoader() {
    for (const QString& theme : kThemes) {
      const QString json = builtinTheme(theme);
      QCOMPARE(errorOf([&] { loadCanvasStyles(json); }), QString("no error"));
      QCOMPARE(errorOf([&] { loadNodeStateColors(json); }), QString("no error"));
      QCOMPARE(errorOf([&] { substitutePalette(buildEmbeddedStyleSheet(json)); }), QString("no error"));
      // The map is not emptied between loads, so the count stays at five only if the themes share
      // the same keys. nodeStateColors adds an "Extra" entry that would be counted too; Qt Test
      // runs slots in declaration order, so it comes later.
      QCOMPARE(behaviorTreeNodeStyle().size(), 5);
    }
  }

  void canvasLoaderOverwritesOnlyWhatIsGiven() {
    // Gives the styles a known starting point; the checks after the partial load tell kept values
    // from overwritten ones by it.
    loadCanvasStyles(builtinTheme("light"));
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#ffffff"));
    QCOMPARE(BtGraphics::defaultNodeStyle().ConnectionPointColor, QColor(150, 150, 169));
    QCOMPARE(BtGraphics::defaultNodeStyle().ConnectionPointDiameter, 6.0);
    QCOMPARE(BtGraphics::defaultConnectionStyle().HoveredColor, QColor("darkorange"));
    // Not a theme key: stays at its built-in value.
    QCOMPARE(BtGraphics::defaultNodeStyle().DashedBoundaryColor.alpha(), 0);

    loadCanvasStyles(R"({"GraphicsViewStyle": {"BackgroundColor": [10, 20], "Unknown": "red"},
                         "NodeStyle": {"PenWidth": "wide", "FontColor": [1, 2, 3]}})");
    // A key that is present overwrites even when its value is unusable: two elements give an
    // invalid colour, and the text "wide" gives a pen width of 0. A key that is absent, like
    // FineGridColor, keeps the light theme's value.
    QVERIFY(!BtGraphics::defaultViewStyle().BackgroundColor.isValid());
    QCOMPARE(BtGraphics::defaultViewStyle().FineGridColor, QColor("#ffffff"));
    QCOMPARE(BtGraphics::defaultNodeStyle().PenWidth, 0.0);
    QCOMPARE(BtGraphics::defaultNodeStyle().FontColor, QColor(1, 2, 3));
    // No "ConnectionStyle": the light theme's connection colours stay.
    QCOMPARE(BtGraphics::defaultConnectionStyle().NormalColor, QColor("#666666"));

    // Unparsable text is ignored here without an exception, unlike in loadNodeStateColors, which
    // raises "Error in JSON file".
    loadCanvasStyles("not json at all");
    QCOMPARE(BtGraphics::defaultConnectionStyle().NormalColor, QColor("#666666"));
  }

  void nodeStateColors() {
    // Emptied so that colours from earlier slots can't satisfy the checks below.
    behaviorTreeNodeStyle().clear();
    behaviorTreeNodeStyle()["Extra"] = "blue";
    loadNodeStateColors(R"({"BehaviorTreeNodeStyle": {"RunningColor": "orange", "SuccessColor": 5}})");
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("orange"));
    // A value that isn't text is stored as an empty string; the key is neither skipped nor
    // refused.
    QCOMPARE(behaviorTreeNodeStyle().value("SuccessColor"), QString(""));
    QCOMPARE(behaviorTreeNodeStyle().value("Extra"), QString("blue"));  // not cleared

    for (const char* json : {"", "{]", R"({"BehaviorTreeNodeStyle": {}})", R"({"BehaviorTreeNodeStyle": "red"})"})
      QCOMPARE(errorOf([&] { loadNodeStateColors(json); }), QString("Error in JSON file"));
    // The four refused texts left the colours of the last good load in the map.
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("orange"));
  }
};

// One theme application per process state: each slot sets the theme, applies it and looks at
// what is in force.
class ApplyEditorStyleTest : public QObject {
  Q_OBJECT
 private:
  // Leaving out the custom text stores an empty one, which clears the style of an earlier slot.
  // Other QSettings objects in the process see the change at once, so applyEditorStyle needs no
  // sync.
  static void setTheme(const QString& theme, const QString& custom = {}) {
    QSettings settings;
    settings.setValue("Settings::node_editor_theme", theme);
    settings.setValue("Settings::user_custom_style", custom);
  }

 private slots:
  // Runs before each slot and each data row. Canvas styles, node state colours and settings are
  // not reset here, so they carry over until a slot applies its own theme.
  void init() {
    qApp->setStyleSheet(QString());
    setDevelopmentResourceFolder(developmentResourceFolder());
  }

  void lightTheme() {
    setTheme("light");
    // The slots that expect the shipped themes pass true; developmentFolder passes false to have
    // its own folder used.
    const AppliedEditorStyle applied = applyEditorStyle(true);
    QCOMPARE(applied.theme, QString("light"));
    QCOMPARE(applied.error, QString());
    QCOMPARE(applied.editorStyle, builtinTheme("light"));
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#ffffff"));
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("darkorange"));
    QVERIFY(qApp->styleSheet().contains("QPushButton#buttonConnect:checked"));
    QVERIFY(!qApp->styleSheet().contains("${"));
  }

  void themeAbsentIsDark() {
    // Removes the key instead of storing an empty name, so the default for a missing setting is
    // what gets tested.
    QSettings().remove("Settings::node_editor_theme");
    const AppliedEditorStyle applied = applyEditorStyle(true);
    QCOMPARE(applied.theme, QString("dark"));
    QCOMPARE(applied.error, QString());
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("orange"));
  }

  void customTheme() {
    // One colour differs from the light theme, whose value is "darkorange", so "purple" can come
    // from nowhere but the custom text.
    const QString custom = editedTheme("light", "BehaviorTreeNodeStyle", "RunningColor", "purple");
    setTheme("custom", custom);
    const AppliedEditorStyle applied = applyEditorStyle(true);
    QCOMPARE(applied.error, QString());
    QCOMPARE(applied.theme, QString("custom"));
    QCOMPARE(applied.editorStyle, custom);
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("purple"));
  }

  // Colours the theme editor writes for partly transparent cells reach the canvas with their alpha.
  void partlyTransparentCustomColours() {
    const QString custom = editedTheme("dark", "ConnectionStyle", "NormalColor", "rgba(255,0,0,0.50)");
    setTheme("custom", custom);
    const AppliedEditorStyle applied = applyEditorStyle(true);
    QCOMPARE(applied.error, QString());
    QCOMPARE(BtGraphics::defaultConnectionStyle().NormalColor, QColor(255, 0, 0, 128));
  }

  // A refused custom theme: the dark theme is in force as a whole, the setting keeps its value
  // and the reason comes back.
  void brokenCustomTheme_data() {
    // The rows break at different depths: the whole text, the node states alone, and one key that
    // is missed only when the embedded sheet is substituted. In the last two the canvas sections
    // are still sound, so the fallback must replace them as well.
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("error");
    QTest::newRow("does not parse") << "{ \"NodeStyle\": "
                                    << "Error in JSON file";
    QTest::newRow("no node states") << withSection("light", "BehaviorTreeNodeStyle", QJsonObject())
                                    << "Error in JSON file";
    QTest::newRow("embedded key missing")
        << editedTheme("light", "EmbeddedWidgetStyle", "expand_text", QJsonValue::Null)
        << "Problem loading stylesheet: can't find palette id: expand_text";
  }
  void brokenCustomTheme() {
    QFETCH(QString, custom);
    QFETCH(QString, error);
    // Starts from light so that the dark values checked below show a real reload and not leftovers
    // of a dark theme already in force.
    setTheme("light");
    applyEditorStyle(true);
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#ffffff"));

    setTheme("custom", custom);
    AppliedEditorStyle applied;
    try {
      applied = applyEditorStyle(true);
    } catch (...) {
      QFAIL("applyEditorStyle threw");
    }
    // The result names the theme that was chosen, while editorStyle holds the text actually in
    // force, which is dark's.
    QCOMPARE(applied.theme, QString("custom"));
    QCOMPARE(applied.error, error);
    QCOMPARE(applied.editorStyle, builtinTheme("dark"));
    // One value each from the view, the connections and the node states, so a fallback that
    // reached just some of them would show.
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#333344"));
    QCOMPARE(BtGraphics::defaultConnectionStyle().NormalColor, QColor("darkcyan"));
    QCOMPARE(behaviorTreeNodeStyle().value("RunningColor"), QString("orange"));
    QCOMPARE(QSettings().value("Settings::user_custom_style").toString(), custom);
  }

  // The development folder: its own theme files are used; a broken template leaves the
  // application style sheet as it was.
  void developmentFolder() {
    const QString folder = kxtest::tempDir() + "/dev";
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + "/stylesheet_light.qss", readFile(":/resources/stylesheet_light.qss").toUtf8());
    // The colour #010203 marks the folder's copy; the built-in dark theme has #333344, so the
    // checks can tell which file was read.
    writeFile(folder + "/editor_style_dark.json",
              editedTheme("dark", "GraphicsViewStyle", "BackgroundColor", "#010203").toUtf8());
    setDevelopmentResourceFolder(folder);
    setTheme("dark");
    AppliedEditorStyle applied = applyEditorStyle(false);
    QCOMPARE(applied.error, QString());
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#010203"));
    const QString inForce = qApp->styleSheet();
    // An empty sheet here would make the later "unchanged" comparisons meaningless.
    QVERIFY(!inForce.isEmpty());

    // The markers are accepted without the dashes used in PaletteTest. If they weren't, the text
    // would count as having no palette and give an empty result, not the unclosed reference error
    // expected here.
    writeFile(folder + "/stylesheet_light.qss",
              "/* PALETTE START */\na: 1\n/* PALETTE END */\nQWidget { color: ${a;\n");
    applied = applyEditorStyle(false);
    QCOMPARE(applied.error, QString("problem loading stylesheet. Unclosed ${}"));
    QCOMPARE(qApp->styleSheet(), inForce);
    // A failed application sheet doesn't undo the theme: the folder's canvas colours stay in force
    // beside the error.
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#010203"));

    // With both files gone the two parts behave differently: the application sheet stays as it
    // was, while the editor style falls back to the built-in dark theme and the error is reported.
    QFile::remove(folder + "/stylesheet_light.qss");
    QFile::remove(folder + "/editor_style_dark.json");
    applied = applyEditorStyle(false);
    QCOMPARE(qApp->styleSheet(), inForce);
    QCOMPARE(BtGraphics::defaultViewStyle().BackgroundColor, QColor("#333344"));  // the built-in dark theme
    QVERIFY(applied.error.contains("Error in JSON file"));
  }
};

// The classes use Q_OBJECT inside a .cpp, so the generated .moc has to be included at the end,
// after their definitions.
KX_TEST(PaletteTest)
KX_TEST(EmbeddedStyleSheetTest)
KX_TEST(EditorStyleTest)
KX_TEST(ApplyEditorStyleTest)

#include "tst_editor_style.moc"
