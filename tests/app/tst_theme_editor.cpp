/*
 * Checks how theme colours are read from and written to JSON sections, then drives the theme
 * editor widget that edits a whole theme document. The colour tests call the two conversion
 * functions directly. The editor tests build a widget, attach a spy to its changed signal, act
 * through a cell, a button or a request method, and compare the announced JSON with the expected
 * document. File dialogs are answered by a scripted scope that has to be alive, with its answers
 * set, before an import or export starts. The tests share the application settings, which are
 * cleared before each editor test, and a temporary folder.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>

#include "app/ColorSelectorWidget.h"
#include "app/ThemeEditorWidget.h"
#include "app/settings_table.h"
#include "app/theme_colors.h"
#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_named_pipe.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "views/editor_style.h"

namespace {

// A file that cannot be opened and an empty file both give an empty array, so a comparison with
// expected content is what tells a missing file apart.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing check in here returns from this helper only: Qt Test records the failure, but by
// default the calling test runs on. The file is closed when the helper returns, so the bytes are
// then there for the editor to read.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Text that is not a JSON object gives an empty object instead of an error. A broken announcement
// therefore shows up in the callers as missing keys.
QJsonObject parse(const QString& json) {
  return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Reads the theme from the Qt resources, so tests can alter a complete real document instead of
// spelling one out.
QJsonObject builtin(const QString& name) {
  return QJsonDocument::fromJson(readBytes(":/resources/editor_style_" + name + ".json")).object();
}

QString text(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson());
}

// A missing section or key gives an undefined value, and its toString() is empty, so comparing
// with a non-empty expected text also proves that the key exists.
QJsonValue at(const QJsonObject& document, const QString& section, const QString& key) {
  return document.value(section).toObject().value(key);
}

// Each cell's object name is the JSON key it edits. An unknown key gives a null pointer, which the
// callers dereference without a check, so a renamed key crashes the test.
ColorSelectorWidget* cell(ThemeEditorWidget& editor, const QString& key) {
  return editor.findChild<ColorSelectorWidget*>(key);
}

// The last text announced, checked to be the only one.
QString onlyAnnounced(const QSignalSpy& spy) {
  // The count goes into the returned text so that a direct comparison prints it. Where the result
  // goes through parse() instead, this sentence is not JSON and becomes an empty object, which
  // fails the checks on its keys.
  if (spy.count() != 1) return QStringLiteral("announced %1 times").arg(spy.count());
  return spy.first().first().toString();
}

// Headless warning boxes are log lines.
QStringList warnings(const kxtest::LogCapture& log) {
  QStringList out;
  for (const auto& line : log.lines())
    if (line.text.startsWith("[headless]")) out << line.text;
  return out;
}

}  // namespace

// Table tests for writeThemeColor and readThemeColor one at a time, then a loop that feeds each
// one's result to the other. Qt Test runs a function such as write() once for each row of the
// matching write_data().
class ThemeColorTest : public QObject {
  Q_OBJECT
 private slots:
  void write_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QJsonValue>("written");
    // The form depends on alpha: 0 gives the keyword and drops the colour parts, 255 gives hex,
    // and values between give rgba with two decimals. For example 128 / 255 = 0.502 is written as
    // 0.50, and 64 / 255 = 0.251 as 0.25.
    QTest::newRow("alpha 0") << QColor(255, 0, 0, 0) << QJsonValue("transparent");
    QTest::newRow("alpha 128") << QColor(255, 0, 0, 128) << QJsonValue("rgba(255,0,0,0.50)");
    QTest::newRow("alpha 64") << QColor(1, 2, 3, 64) << QJsonValue("rgba(1,2,3,0.25)");
    QTest::newRow("alpha 255") << QColor(255, 0, 0) << QJsonValue("#ff0000");
    QTest::newRow("lower-case hex") << QColor(0xAB, 0xCD, 0xEF) << QJsonValue("#abcdef");
    QTest::newRow("invalid keeps the old value") << QColor() << QJsonValue("old");
  }
  void write() {
    QFETCH(QColor, color);
    QFETCH(QJsonValue, written);
    // The second key is there to show that writing one colour leaves its neighbours in the section
    // alone.
    QJsonObject section{{"Key", "old"}, {"Other", 1}};
    writeThemeColor(section, "Key", color);
    QCOMPARE(section.value("Key"), written);
    QCOMPARE(section.value("Other"), QJsonValue(1));

    QJsonObject empty;
    writeThemeColor(empty, "Key", color);
    QCOMPARE(empty.contains("Key"), color.isValid());  // an absent key stays absent
  }

  void read_data() {
    QTest::addColumn<QString>("json");  // the value under "Key"; "none" leaves the key out
    QTest::addColumn<QColor>("color");
    // Alpha is scaled by 255 and rounded to the nearest step: 0.50 gives 127.5 and so 128, .25
    // gives 63.75 and so 64.
    QTest::newRow("rgba half") << R"x("rgba(255,0,0,0.50)")x" << QColor(255, 0, 0, 128);
    QTest::newRow("rgba with blanks") << R"x("rgba( 1, 2, 3, .25 )")x" << QColor(1, 2, 3, 64);
    QTest::newRow("rgba alpha 1") << R"x("rgba(1,2,3,1)")x" << QColor(1, 2, 3, 255);
    QTest::newRow("rgba alpha 0") << R"x("rgba(1,2,3,0)")x" << QColor(1, 2, 3, 0);
    // From here to the other-digits row, a part that is out of range or malformed makes the whole
    // colour invalid; nothing is clamped or cut to fit.
    QTest::newRow("rgba red 256") << R"x("rgba(256,0,0,0.5)")x" << QColor();
    QTest::newRow("rgba alpha above 1") << R"x("rgba(1,2,3,1.5)")x" << QColor();
    QTest::newRow("rgba negative alpha") << R"x("rgba(1,2,3,-0.5)")x" << QColor();
    QTest::newRow("rgba three parts") << R"x("rgba(1,2,3)")x" << QColor();
    QTest::newRow("rgba fraction in red") << R"x("rgba(1.5,2,3,0.5)")x" << QColor();
    QTest::newRow("rgba trailing text") << R"x("rgba(1,2,3,0.5)y")x" << QColor();
    // The first digit is an Arabic-Indic one. Unicode counts it as a digit, but the reader is
    // expected to take ASCII digits only.
    QTest::newRow("rgba other digits") << R"x("rgba(١,2,3,0.5)")x" << QColor();
    QTest::newRow("hex") << R"x("#2b3558")x" << QColor(0x2b, 0x35, 0x58);
    QTest::newRow("keyword") << R"x("darkcyan")x" << QColor(0, 139, 139);
    QTest::newRow("transparent") << R"x("transparent")x" << QColor(0, 0, 0, 0);
    QTest::newRow("nonsense") << R"x("nonsense")x" << QColor();
    // Arrays are read more loosely than rgba text: a missing fourth value means opaque, values
    // after the fourth are ignored and a non-number counts as 0. Fewer than three values or one
    // out of range still gives an invalid colour.
    QTest::newRow("array of three is opaque") << "[10, 20, 30]" << QColor(10, 20, 30, 255);
    QTest::newRow("array of four") << "[10, 20, 30, 40]" << QColor(10, 20, 30, 40);
    QTest::newRow("array of five") << "[10, 20, 30, 40, 50]" << QColor(10, 20, 30, 40);
    QTest::newRow("non-number reads 0") << R"x(["a", 20, 30])x" << QColor(0, 20, 30);
    QTest::newRow("array of two") << "[10, 20]" << QColor();
    QTest::newRow("component 300") << "[300, 0, 0]" << QColor();
    QTest::newRow("number") << "5" << QColor();
    QTest::newRow("object") << "{}" << QColor();
    QTest::newRow("missing") << "none" << QColor();
  }
  void read() {
    QFETCH(QString, json);
    QFETCH(QColor, color);
    // The row's text is wrapped in an object because the reader takes a section and a key, and so
    // that a bare value such as 5 can be tested as well.
    const QJsonObject section =
        json == "none" ? QJsonObject() : QJsonDocument::fromJson(("{\"Key\": " + json + "}").toUtf8()).object();
    // Guards the table itself: a row with a JSON typo would parse to an empty section, and a row
    // expecting an invalid colour would then pass for the wrong reason.
    QVERIFY(json == "none" || section.contains("Key"));
    const QColor got = readThemeColor(section, "Key");
    // Validity is compared first because an invalid QColor has the same rgba() as opaque black.
    // The rgba values are compared instead of the QColor objects so that only the 8-bit channels
    // count, not how the colour was specified.
    QCOMPARE(got.isValid(), color.isValid());
    if (color.isValid()) QCOMPARE(got.rgba(), color.rgba());
  }

  // What the writer produces reads back within two steps of alpha and is then written the same
  // way again; between the two ends (two decimals round 1, 2, 254 to "0.00" or "1.00") exactly.
  void writtenTextIsStable() {
    // Two decimals give steps of 0.01 * 255 = 2.55 alpha levels, so a value moves by at most about
    // 1.3 before it is rounded to a whole level.
    for (int alpha = 0; alpha <= 255; ++alpha) {
      QJsonObject section;
      writeThemeColor(section, "Key", QColor(12, 34, 56, alpha));
      const QJsonValue first = section.value("Key");
      const QColor back = readThemeColor(section, "Key");
      QVERIFY2(back.isValid() && std::abs(back.alpha() - alpha) <= 2, qPrintable(first.toString()));
      writeThemeColor(section, "Key", back);
      const QJsonValue second = section.value("Key");
      // The ends may change form once. Alpha 1 is written as 0.00, reads back as 0 and is then
      // written as "transparent"; 254 is written as 1.00, reads back as 255 and is then written as
      // hex.
      if (alpha > 2 && alpha < 254) QCOMPARE(second, first);
      // One more pass must change nothing for any alpha, the ends included, so saving a theme
      // again and again cannot make its colours drift.
      writeThemeColor(section, "Key", readThemeColor(section, "Key"));
      QCOMPARE(section.value("Key"), second);
    }
  }
};

// Tests the editor through its public methods, its named child widgets and its changed signal. The
// spy is attached after the editor is built and after any preparing loadTheme, so the counts cover
// only the action under test.
class ThemeEditorTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before every test function and every data row. Without it a custom theme or
  // folder stored by one test would reach the next, and the check that a cancelled dialog stores
  // no folder would depend on the order of the tests.
  void init() { QSettings().clear(); }

  void constructionAndLoadingAnnounceNothing() {
    QSettings().setValue(kestrix::settings::kUserCustomStyle, text(builtin("light")));
    for (const QString& base : {"dark", "darker", "light", "custom", "unknown"}) {
      ThemeEditorWidget editor(base);
      QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
      editor.loadTheme(text(builtin("light")));
      // Valid JSON that is not an object has to load as silently as a real theme.
      editor.loadTheme("[1]");
      QCOMPARE(spy.count(), 0);
      // The count also shows that loading refills the existing cells and does not add a second
      // set.
      QCOMPARE(editor.findChildren<ColorSelectorWidget*>().size(), 25);
    }
  }

  // Every colour cell is a 24 x 24 swatch, also under the application style sheet, whose push
  // button rules (padding, a minimum height) would make it taller.
  void cellsUnderTheApplicationStyleSheet() {
    QVERIFY(applyEditorStyle(true).error.isEmpty());
    QVERIFY(!qApp->styleSheet().isEmpty());
    ThemeEditorWidget editor("dark");
    editor.show();
    // Widget sizes are settled by the layout when the window is shown, so measuring earlier would
    // not test what the user gets.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QStringList sizes;
    for (const ColorSelectorWidget* cell : editor.findChildren<ColorSelectorWidget*>())
      if (cell->size() != QSize(24, 24))
        sizes << QString("%1 %2x%3").arg(cell->objectName()).arg(cell->width()).arg(cell->height());
    // The style sheet belongs to the whole application. It is removed before the final check
    // because a failing QVERIFY2 returns at once and would leave the later tests styled.
    qApp->setStyleSheet(QString());
    QVERIFY2(sizes.isEmpty(), qPrintable(sizes.join(", ")));
  }

  // Each base starts from its own theme; "custom" from the stored text, or dark without one.
  void startTheme_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light"
                           << ""
                           << "#ffffff"
                           << "light";
    QTest::newRow("darker") << "darker"
                            << ""
                            << "#333344"
                            << "dark";
    // The stored theme has a single colour and a theme value, so anything else found in the
    // document must have been added by the editor.
    QTest::newRow("custom stored") << "custom"
                                   << R"x({"GraphicsViewStyle": {"BackgroundColor": "#010203"}, "theme": "light"})x"
                                   << "#010203"
                                   << "light";
    QTest::newRow("custom none stored") << "custom"
                                        << ""
                                        << "#333344"
                                        << "dark";
  }
  void startTheme() {
    QFETCH(QString, base);
    QFETCH(QString, stored);
    QFETCH(QString, background);
    QFETCH(QString, theme);
    // Has to come before the editor is built, since the constructor is what looks up the stored
    // theme for the "custom" base.
    QSettings().setValue(kestrix::settings::kUserCustomStyle, stored);
    ThemeEditorWidget editor(base);
    const QJsonObject document = parse(editor.themeJson());
    // Reads the coarse grid key and not BackgroundColor on purpose: the stored row has only
    // BackgroundColor, so "#010203" here proves that the grid colour was derived on loading.
    QCOMPARE(at(document, "GraphicsViewStyle", "CoarseGridColor").toString(), background);
    QCOMPARE(document.value("theme").toString(), theme);
  }

  // The resets load the built-in theme and announce it once, with the derived colours:
  // the fill gradient mixed halfway toward a dark or light shade and the faded title a tenth
  // toward the fill, truncated.
  void resets_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("shade");
    QTest::addColumn<QString>("faded");
    // The button rows start from a different theme than the one they reset to, so values left over
    // from the start cannot pass. The faded title shows the arithmetic: white mixed with red part
    // 43 of the fill is 255 * 0.9 + 43 * 0.1 = 233.8, cut to 233, which is e9.
    QTest::newRow("dark") << "light"
                          << "buttonResetDark"
                          << "dark"
                          << "#2b3558"
                          << "#1a1f36"
                          << "#e9eaee";
    QTest::newRow("darker") << "light"
                            << "buttonResetDarker"
                            << "dark"
                            << "#2b3558"
                            << "#1a1f36"
                            << "#e9eaee";
    QTest::newRow("light") << "dark"
                           << "buttonResetLight"
                           << "light"
                           << "#f4f8f8"
                           << "#f7f3f3"
                           << "#373737";
    // With no button named, the test calls onResetRequested(), which picks the theme from the base
    // the editor was built with.
    QTest::newRow("by base, light") << "light"
                                    << ""
                                    << "light"
                                    << "#f4f8f8"
                                    << "#f7f3f3"
                                    << "#373737";
    QTest::newRow("by base, darker") << "darker"
                                     << ""
                                     << "dark"
                                     << "#2b3558"
                                     << "#1a1f36"
                                     << "#e9eaee";
  }
  void resets() {
    QFETCH(QString, start);
    QFETCH(QString, button);
    QFETCH(QString, theme);
    QFETCH(QString, fill);
    QFETCH(QString, shade);
    QFETCH(QString, faded);
    ThemeEditorWidget editor(start);
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    if (button.isEmpty())
      editor.onResetRequested();
    else
      editor.findChild<QPushButton*>(button)->click();
    const QString announced = onlyAnnounced(spy);
    const QJsonObject document = parse(announced);
    QCOMPARE(document.value("theme").toString(), theme);
    QCOMPARE(at(document, "NodeStyle", "GradientColor0").toString(), fill);
    QCOMPARE(at(document, "NodeStyle", "GradientColor1").toString(), fill);
    QCOMPARE(at(document, "NodeStyle", "GradientColor2").toString(), shade);
    QCOMPARE(at(document, "NodeStyle", "GradientColor3").toString(), shade);
    QCOMPARE(at(document, "EmbeddedWidgetStyle", "text_faded").toString(), faded);
    // The announced text and the editor's own document must be identical, so a listener can use
    // the signal's argument without asking the editor again.
    QCOMPARE(editor.themeJson(), announced);
  }

  // Editing one cell: one announcement, and every key derived from it follows.
  void edits_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QStringList>("expected");  // "section/key=value"
    // One fill edit reaches five keys: two take the fill, two the mixed shade, and the faded title
    // moves too. Its green part is 255 * 0.9 + 0 * 0.1 = 229.5, cut to 229, which is e5.
    QTest::newRow("fill") << "GradientColor0" << QColor(Qt::red)
                          << QStringList{"NodeStyle/GradientColor0=#ff0000", "NodeStyle/GradientColor1=#ff0000",
                                         "NodeStyle/GradientColor2=#84040a", "NodeStyle/GradientColor3=#84040a",
                                         "EmbeddedWidgetStyle/text_faded=#ffe5e5"};
    // The alpha has to follow into both grid colours, not just the red, green and blue parts.
    QTest::newRow("background") << "BackgroundColor" << QColor(1, 2, 3, 128)
                                << QStringList{"GraphicsViewStyle/BackgroundColor=rgba(1,2,3,0.50)",
                                               "GraphicsViewStyle/FineGridColor=rgba(1,2,3,0.50)",
                                               "GraphicsViewStyle/CoarseGridColor=rgba(1,2,3,0.50)"};
    // The faded title is black mixed with a tenth of the dark theme's fill #2b3558: 4.3, 5.3 and
    // 8.8 are cut to 4, 5 and 8, giving #040508.
    QTest::newRow("title") << "text_color" << QColor(Qt::black)
                           << QStringList{"EmbeddedWidgetStyle/text_color=#000000",
                                          "EmbeddedWidgetStyle/general_type=#000000",
                                          "EmbeddedWidgetStyle/text_faded=#040508"};
    QTest::newRow("port line") << "port_line_focus_border" << QColor(Qt::transparent)
                               << QStringList{"EmbeddedWidgetStyle/port_line_focus_border=transparent"};
    QTest::newRow("status") << "FailureColor" << QColor(0x12, 0x34, 0x56)
                            << QStringList{"BehaviorTreeNodeStyle/FailureColor=#123456"};
    QTest::newRow("connection") << "HoveredColor" << QColor(0x12, 0x34, 0x56)
                                << QStringList{"ConnectionStyle/HoveredColor=#123456"};
  }
  void edits() {
    QFETCH(QString, key);
    QFETCH(QColor, color);
    QFETCH(QStringList, expected);
    // The expected derived colours hold for this start theme only, because an edit of the title is
    // mixed with the fill that is already loaded.
    ThemeEditorWidget editor("dark");
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    cell(editor, key)->setColor(color);
    const QJsonObject document = parse(onlyAnnounced(spy));
    for (const QString& entry : expected) {
      const QString path = entry.section('=', 0, 0);
      // The found value is put back into the row's "section/key=value" form, so a failure message
      // names the key as well as the colours.
      QCOMPARE(path + "=" + at(document, path.section('/', 0, 0), path.section('/', 1)).toString(), entry);
    }
  }

  // Whatever the editor does not know is carried through a load, an edit and an export, and all
  // three grid keys take the background.
  void unknownKeysSurvive() {
    QJsonObject document = builtin("dark");
    document["author"] = "someone";
    document["Extra"] = QJsonObject{{"a", 1}};
    QJsonObject view = document["GraphicsViewStyle"].toObject();
    // Differs from the theme's background #333344 on purpose: unlike the unknown keys, this one is
    // derived and has to be overwritten.
    view["FineGridColor"] = "#ffffff";
    document["GraphicsViewStyle"] = view;
    ThemeEditorWidget editor("dark");
    editor.loadTheme(text(document));
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    cell(editor, "RunningColor")->setColor(Qt::magenta);
    QCOMPARE(spy.count(), 1);

    const QString path = kxtest::tempDir() + "/mine.btthm";
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {path};
    editor.onExportRequested();
    QCOMPARE(spy.count(), 1);  // an export announces nothing
    // The file must hold exactly the text last announced, byte for byte, not merely an equal
    // document.
    QCOMPARE(QString::fromUtf8(readBytes(path)), spy.last().first().toString());

    const QJsonObject saved = parse(QString::fromUtf8(readBytes(path)));
    QCOMPARE(saved.value("author").toString(), QString("someone"));
    QCOMPARE(saved.value("Extra").toObject(), (QJsonObject{{"a", 1}}));
    // PenWidth has to stay a JSON number; the check compares the value itself, so the text "1.0"
    // would fail.
    QCOMPARE(at(saved, "NodeStyle", "PenWidth"), QJsonValue(1.0));
    QCOMPARE(at(saved, "EmbeddedWidgetStyle", "control_type").toString(), QString("#ff69c3"));
    QCOMPARE(at(saved, "ConnectionStyle", "SelectedHaloColor").toString(), QString("transparent"));
    QCOMPARE(at(saved, "BehaviorTreeNodeStyle", "RunningColor").toString(), QString("#ff00ff"));
    for (const char* grid : {"BackgroundColor", "FineGridColor", "CoarseGridColor"})
      QCOMPARE(at(saved, "GraphicsViewStyle", grid).toString(), QString("#333344"));
    // The folder is remembered for the next theme file.
    QCOMPARE(QSettings().value(kestrix::settings::kThemeFolder).toString(), kxtest::tempDir());
  }

  // A value the reader does not understand (or no value) is never replaced, nor is anything derived
  // from it, when another cell is edited.
  void unreadableValuesAreKept() {
    // Prepares four kinds of unusable input: a text that names no colour, a missing key, an array
    // that is too short and a missing section.
    QJsonObject document = builtin("dark");
    QJsonObject states = document["BehaviorTreeNodeStyle"].toObject();
    states["CommentColor"] = "nonsense";
    document["BehaviorTreeNodeStyle"] = states;
    QJsonObject node = document["NodeStyle"].toObject();
    node.remove("GradientColor0");
    document["NodeStyle"] = node;
    QJsonObject embedded = document["EmbeddedWidgetStyle"].toObject();
    embedded["text_color"] = QJsonArray{1, 2};
    document["EmbeddedWidgetStyle"] = embedded;
    document.remove("GraphicsViewStyle");

    ThemeEditorWidget editor("dark");
    editor.loadTheme(text(document));
    QVERIFY(!cell(editor, "CommentColor")->color().isValid());
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    cell(editor, "RunningColor")->setColor(Qt::magenta);
    const QJsonObject out = parse(onlyAnnounced(spy));
    QCOMPARE(at(out, "BehaviorTreeNodeStyle", "CommentColor").toString(), QString("nonsense"));
    QVERIFY(!out.value("NodeStyle").toObject().contains("GradientColor0"));
    // The built-in document's own shade #1a2036 is close to the derived #1a1f36 but not equal to
    // it, so this tells an untouched value from a recomputed one. The faded title #eeeeee below,
    // against the derived #e9eaee, works the same way.
    QCOMPARE(at(out, "NodeStyle", "GradientColor1").toString(), QString("#1a2036"));  // the document's own
    QCOMPARE(at(out, "NodeStyle", "GradientColor2").toString(), QString("#1a2036"));
    QCOMPARE(at(out, "EmbeddedWidgetStyle", "text_color"), QJsonValue(QJsonArray{1, 2}));
    QCOMPARE(at(out, "EmbeddedWidgetStyle", "general_type").toString(), QString("white"));
    QCOMPARE(at(out, "EmbeddedWidgetStyle", "text_faded").toString(), QString("#eeeeee"));
    // An absent section and an empty one both pass here; what must not happen is that grid colours
    // are made up without a background.
    QCOMPARE(out.value("GraphicsViewStyle").toObject(), QJsonObject());
    QCOMPARE(at(out, "BehaviorTreeNodeStyle", "RunningColor").toString(), QString("#ff00ff"));
  }

  // Anything but a JSON object imports as an empty document: one announcement, every cell
  // invalid, a light base, and nothing crashes.
  void nonObjectImports_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("array") << QByteArray("[1, 2, 3]");
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("string") << QByteArray("\"dark\"");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("does not parse") << QByteArray("{ \"theme\": ");
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe{\x80\xc3\x28}");
  }
  void nonObjectImports() {
    QFETCH(QByteArray, content);
    const QString path = kxtest::tempDir() + "/bad.btthm";
    writeBytes(path, content);
    // Starting from a full theme matters: a colour or cell kept from it after the import would
    // show up in the checks below.
    ThemeEditorWidget editor("dark");
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {path};
    editor.onImportRequested();
    const QJsonObject out = parse(onlyAnnounced(spy));
    // The whole document is compared, so the five sections must be there and empty, and the theme
    // value falls back to light although the editor was built as dark.
    const QJsonObject expected{{"GraphicsViewStyle", QJsonObject()},   {"NodeStyle", QJsonObject()},
                               {"ConnectionStyle", QJsonObject()},     {"BehaviorTreeNodeStyle", QJsonObject()},
                               {"EmbeddedWidgetStyle", QJsonObject()}, {"theme", "light"}};
    QCOMPARE(out, expected);
    for (const ColorSelectorWidget* selector : editor.findChildren<ColorSelectorWidget*>())
      QVERIFY2(!selector->color().isValid(), qPrintable(selector->objectName()));
  }

  // A theme file written by the editor comes back as it was.
  void importRoundTrip() {
    const QString path = kxtest::tempDir() + "/light.btthm";
    {
      // The first editor and its scripted answers live in their own block, so the second import
      // gets nothing from them except the file and the remembered folder.
      ThemeEditorWidget light("light");
      // A half-transparent colour goes through the two-decimal text form; 128 is written as 0.50
      // and reads back as exactly 128.
      cell(light, "SuccessColor")->setColor(QColor(0, 255, 0, 128));
      kxtest::ScriptedQuestionsScope questions;
      questions->fileAnswers = {path};
      light.onExportRequested();
    }
    ThemeEditorWidget editor("dark");
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {path};
    editor.onImportRequested();
    QCOMPARE(onlyAnnounced(spy), QString::fromUtf8(readBytes(path)));
    QCOMPARE(cell(editor, "SuccessColor")->color(), QColor(0, 255, 0, 128));
    QCOMPARE(questions->foldersSeen, QStringList{kxtest::tempDir()});  // where the export left off
  }

  // Import refuses a file too large for a theme before reading it, and one that cannot be opened;
  // the editor stays as it was.
  void importRefused_data() {
    // Negative sizes choose what is put at the path: -1 nothing, -2 a folder, -3 a named pipe.
    // Zero or more is the length of a real file.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");  // -1: no such file
    QTest::addColumn<QString>("warning");
    QTest::newRow("one byte over 1 MiB")
        << "big.btthm" << qint64(1024 * 1024 + 1)
        << R"x([headless] "Error reading file" : "The file is too large for a theme (more than 1 MiB).")x";
    QTest::newRow("missing") << "missing.btthm" << qint64(-1)
                             << R"x([headless] "Error reading file" : "No such file or directory")x";
    QTest::newRow("folder") << "folder.btthm" << qint64(-2)
                            << R"x([headless] "Error reading file" : "not a regular file")x";
    // Opening it would block until something writes to it.
    QTest::newRow("named pipe") << "pipe.btthm" << qint64(-3)
                                << R"x([headless] "Error reading file" : "not a regular file")x";
    // The limit is inclusive: 1048576 bytes load, and one byte more is refused. An empty warning
    // marks the row that has to succeed.
    QTest::newRow("exactly 1 MiB") << "edge.btthm" << qint64(1024 * 1024) << "";
  }
  void importRefused() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, warning);
    const QString path = kxtest::tempDir() + "/" + name;
    if (size == -2) QVERIFY(QDir().mkpath(path));
    // Created only for the pipe row, but declared at this level so that the pipe still exists
    // while the import runs.
    std::optional<kxtest::NamedPipe> pipe;
    if (size == -3) QVERIFY(pipe.emplace(path).created());
    if (size >= 0) {
      // A valid theme padded with blanks to the size.
      QByteArray bytes = QJsonDocument(builtin("light")).toJson(QJsonDocument::Compact);
      // Trailing blanks are legal JSON, so the padded file stays a valid theme and its size alone
      // decides the outcome.
      bytes.append(QByteArray(size - bytes.size(), ' '));
      writeBytes(path, bytes);
    }
    ThemeEditorWidget editor("dark");
    const QString before = editor.themeJson();
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    kxtest::LogCapture log;
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {path};
    editor.onImportRequested();
    if (warning.isEmpty()) {
      QCOMPARE(spy.count(), 1);
      QCOMPARE(parse(editor.themeJson()).value("theme").toString(), QString("light"));
      QCOMPARE(warnings(log), QStringList());
      return;
    }
    QCOMPARE(spy.count(), 0);
    QCOMPARE(editor.themeJson(), before);
    // The size is checked before first() is used, since taking the first item of an empty list is
    // not allowed. Only the start of the line is then compared, so more text may follow it.
    QCOMPARE(warnings(log).size(), 1);
    QVERIFY2(warnings(log).first().startsWith(warning), qPrintable(warnings(log).first()));
  }

  // A failed export says so and leaves what was there: a folder stays a folder, an existing file
  // keeps its bytes when the new ones cannot be written whole.
  void exportFailure_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("target is a folder") << true;
    QTest::newRow("disk refuses the bytes") << false;
  }
  void exportFailure() {
    QFETCH(bool, folder);
    if (!folder) KX_RUN_WITH_FILE_SIZE_LIMIT(64);
    // A folder of its own, so the count of entries at the end sees nothing but what this test and
    // the export put there.
    QTemporaryDir dir(kxtest::tempDir() + "/XXXXXX");
    const QString path = dir.path() + (folder ? "/folder.btthm" : "/existing.btthm");
    // At 16 bytes the old content fits well under the 64-byte limit, which the new theme does not.
    const QByteArray old = "{\"theme\": \"old\"}";
    if (folder) {
      QVERIFY(QDir().mkpath(path));
      // The file inside makes it visible if the export replaced or emptied the folder.
      writeBytes(path + "/inside.txt", old);
    } else {
      writeBytes(path, old);
    }
    ThemeEditorWidget editor("dark");
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    kxtest::LogCapture log;
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {path};
    if (folder) {
      editor.onExportRequested();
    } else {
      // Files may grow to 64 bytes only, as on a full disk; the theme is far longer.
      kxtest::ChildFileSizeLimit limit;
      editor.onExportRequested();
    }
    QCOMPARE(spy.count(), 0);
    QCOMPARE(warnings(log).size(), 1);
    // The title, and the save file's own reason as the text.
    const QString prefix = QStringLiteral("[headless] \"Error writing file\" : \"");
    QVERIFY2(warnings(log).first().startsWith(prefix), qPrintable(warnings(log).first()));
    // The prefix ends with the opening quote of the text. An empty reason would add just the
    // closing quote, one character, so anything longer means a reason was given.
    QVERIFY(warnings(log).first().size() > prefix.size() + 1);
    QCOMPARE(readBytes(folder ? path + "/inside.txt" : path), old);
    // Exactly one entry may remain, the folder or the old file; a partly written temporary file
    // left beside it would make two.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);  // no leftovers
  }

  void cancelledFileDialogsDoNothing() {
    ThemeEditorWidget editor("dark");
    QSignalSpy spy(&editor, &ThemeEditorWidget::changed);
    kxtest::LogCapture log;
    // No file answers are set, so both dialogs come back as cancelled.
    kxtest::ScriptedQuestionsScope questions;
    const QString before = editor.themeJson();
    editor.findChild<QPushButton*>("buttonImport")->click();
    editor.findChild<QPushButton*>("buttonExport")->click();
    // Shows that both buttons really opened a dialog; without this, buttons that did nothing would
    // pass the checks below.
    QCOMPARE(questions->foldersSeen.size(), 2);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(editor.themeJson(), before);
    QCOMPARE(warnings(log), QStringList());
    QVERIFY(!QSettings().contains(kestrix::settings::kThemeFolder));
  }
};

// Both classes use Q_OBJECT inside a source file, so the generated moc code is included at the
// very end, where their definitions are complete.
KX_TEST(ThemeColorTest)
KX_TEST(ThemeEditorTest)

#include "tst_theme_editor.moc"
