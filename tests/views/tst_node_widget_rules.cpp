/*
 * Checks the rules that the node widgets rely on: parsing of boolean text, labels for port
 * directions, which condition rows are split, the cache of embedded style sheets, and recoloured
 * SVG icons. The rule tests are table driven, with each _data slot feeding rows to the slot of the
 * same name. The style sheet tests compare what the cache returns with a sheet built directly from
 * the same JSON. That cache is shared by the whole process, so it is emptied before each of them.
 * The icon tests rewrite a file between calls to see whether it is read again.
 */
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSettings>
#include <QSvgRenderer>

#include "kx_test.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"
#include "views/node_widget_rules.h"
#include "views/port_type_checks.h"
#include "views/style_palette.h"

namespace {

// Reads the theme from the compiled-in resources. A name without a resource gives a null string,
// not a test failure.
QString builtinTheme(const QString& name) {
  QFile file(QString(":/resources/editor_style_%1.json").arg(name));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives the expected text for the cache tests. The palette is substituted after the build, so a
// match also shows that the cache holds finished sheets, not raw ones.
QString builtSheet(const QString& json) {
  return substitutePalette(buildEmbeddedStyleSheet(json));
}

// A copy of a shipped theme with one embedded-widget colour changed.
QString themeWithTypeColor(const QString& base, const QString& color) {
  QJsonObject root = QJsonDocument::fromJson(builtinTheme(base).toUtf8()).object();
  QJsonObject embedded = root.value("EmbeddedWidgetStyle").toObject();
  embedded["general_type"] = color;
  // toObject() returned a copy, so the changed object has to be put back, or the root would keep
  // the old colour.
  root["EmbeddedWidgetStyle"] = embedded;
  return QString::fromUtf8(QJsonDocument(root).toJson());
}

}  // namespace

class NodeWidgetRulesTest : public QObject {
  Q_OBJECT
 private slots:
  void parseBool_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("capitals with blanks") << " TRUE " << true;
    QTest::newRow("one") << "1" << true;
    QTest::newRow("tabs and line feeds") << "\t1\r\n" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("inner blank") << "tr ue" << false;
    // QString::trimmed() would strip U+00A0 as well, so this row fails if the parser falls back on
    // it.
    QTest::newRow("non-breaking space is not a blank") << QString(QChar(0xa0)) + "true" << false;
  }
  void parseBool() {
    QFETCH(QString, text);
    QFETCH(bool, result);
    QCOMPARE(parseBoolText(text), result);
  }

  void directionTexts_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");
    QTest::newRow("input") << int(PortDirection::Input) << "IN";
    QTest::newRow("output") << int(PortDirection::Output) << "OUT";
    QTest::newRow("inout") << int(PortDirection::InOut) << "IN/OUT";
    QTest::newRow("remapping") << int(PortDirection::Remapping) << "";
    // The column holds plain ints so that a value outside the named directions can be passed too;
    // it must give an empty text.
    QTest::newRow("unknown") << 17 << "";
  }
  void directionTexts() {
    QFETCH(int, direction);
    QFETCH(QString, text);
    QCOMPARE(portDirectionText(static_cast<PortDirection>(direction)), text);
  }

  // Rows as (field, label) widths; the total of a row is field + label + 6.
  void adaptiveSplits_data() {
    // A row is split when its total exceeds the available width, and a split row's field can raise
    // that width for the rows after it. In the first case 194 + 50 + 6 = 250 exceeds 200 and is
    // split, but its field of 194 widens nothing; 124 + 50 + 6 = 180 fits anyway.
    QTest::addColumn<QList<int>>("fields");
    QTest::addColumn<QList<int>>("labels");
    QTest::addColumn<int>("available");
    QTest::addColumn<QList<bool>>("split");
    QTest::newRow("250 split, 180 not") << QList<int>{194, 124} << QList<int>{50, 50} << 200
                                        << QList<bool>{true, false};
    // The wide row's field (230) widens the node, so the 215 row fits afterwards.
    QTest::newRow("worked example") << QList<int>{230, 159} << QList<int>{14, 50} << 200 << QList<bool>{true, false};
    // Rows are judged from the widest total down, not in list order, while results keep the list
    // order. Here 250 is handled first and raises the width to 230, so 215 fits. Taken in list
    // order, 215 would be held against 200 and split.
    QTest::newRow("worked example, wide row last")
        << QList<int>{159, 230} << QList<int>{50, 14} << 200 << QList<bool>{false, true};
    // The totals are 250 and 215. The split field of 190 is below 200, so the width stays at 200
    // and the second row is split too.
    QTest::newRow("without the widening both split")
        << QList<int>{190, 159} << QList<int>{54, 50} << 200 << QList<bool>{true, true};
    QTest::newRow("a total equal to the width fits") << QList<int>{144} << QList<int>{50} << 200 << QList<bool>{false};
    QTest::newRow("one more does not") << QList<int>{145} << QList<int>{50} << 200 << QList<bool>{true};
    // The totals are 316, 306 and 296. The first split raises the width from 100 to 300; 306 is
    // still too wide, and its field of 290 must not lower the width again, so 296 fits.
    QTest::newRow("each split row widens the node")
        << QList<int>{300, 290, 280} << QList<int>{10, 10, 10} << 100 << QList<bool>{true, true, false};
    QTest::newRow("everything too wide") << QList<int>{100, 100} << QList<int>{100, 100} << 50
                                         << QList<bool>{true, true};
    QTest::newRow("no rows") << QList<int>{} << QList<int>{} << 100 << QList<bool>{};
  }
  void adaptiveSplits() {
    QFETCH(QList<int>, fields);
    QFETCH(QList<int>, labels);
    QFETCH(int, available);
    QFETCH(QList<bool>, split);
    std::vector<ConditionRowWidths> rows;
    for (qsizetype i = 0; i < fields.size(); ++i) rows.push_back({fields[i], labels[i]});
    const std::vector<bool> result = adaptiveConditionSplits(rows, available);
    QCOMPARE(QList<bool>(result.begin(), result.end()), split);
  }
};

class EmbeddedStyleSheetCacheTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls init() before each test function and each data row. Without the clearing, a
  // "dark" sheet from an earlier row would stay and hide later builds.
  void init() { embeddedStyleSheets().clear(); }

  // "dark" and "light" are built once per process; other themes at every call.
  void buildOnceForFixedThemes_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("dark") << "dark" << false;
    QTest::newRow("light") << "light" << false;
    QTest::newRow("darker") << "darker" << true;
    QTest::newRow("custom") << "custom" << true;
  }
  void buildOnceForFixedThemes() {
    QFETCH(QString, theme);
    QFETCH(bool, rebuilt);
    // The two inputs differ in one colour only, so the cached text tells which of the two calls
    // built it.
    const QString first = themeWithTypeColor("dark", "#123456");
    const QString second = themeWithTypeColor("dark", "#654321");
    cacheEmbeddedStyleSheet(theme, first);
    QCOMPARE(embeddedStyleSheet(theme), builtSheet(first));
    cacheEmbeddedStyleSheet(theme, second);
    QCOMPARE(embeddedStyleSheet(theme), builtSheet(rebuilt ? second : first));
  }

  // An empty entry (nothing built yet) never stands in for a built sheet.
  void emptyEntryDoesNotBlock() {
    // "dark" is built only once, so a check for the mere presence of the key would take this entry
    // as done and skip the build.
    embeddedStyleSheets().insert("dark", QString());
    cacheEmbeddedStyleSheet("dark", builtinTheme("dark"));
    QCOMPARE(embeddedStyleSheet("dark"), builtSheet(builtinTheme("dark")));
  }

  void failureKeepsPreviousSheet() {
    cacheEmbeddedStyleSheet("custom", builtinTheme("light"));
    const QString before = embeddedStyleSheet("custom");
    QVERIFY(!before.isEmpty());
    // The expectation has to be registered before the call that warns, and the test fails if the
    // warning never comes. "custom" is rebuilt at every call, so the second call really attempts a
    // build and fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("custom.*Error in JSON file"));
    cacheEmbeddedStyleSheet("custom", "{ \"EmbeddedWidgetStyle\": {} }");
    QCOMPARE(embeddedStyleSheet("custom"), before);
  }

  void lookupDoesNotInsert() {
    // A lookup through the non-const operator[] of a Qt container would leave an empty entry
    // behind.
    QCOMPARE(embeddedStyleSheet("nothing"), QString());
    QVERIFY(!embeddedStyleSheets().contains("nothing"));
  }

  // Applying a theme leaves the node widgets' sheet under the configured name; a refused
  // custom theme gives them the dark sheet.
  void applyEditorStyleCachesSheet_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("sheetFrom");
    QTest::newRow("light") << "light"
                           << "" << builtinTheme("light");
    QTest::newRow("custom") << "custom" << themeWithTypeColor("light", "#0a0b0c")
                            << themeWithTypeColor("light", "#0a0b0c");
    QTest::newRow("refused custom") << "custom"
                                    << "{ broken" << builtinTheme("dark");
  }
  void applyEditorStyleCachesSheet() {
    QFETCH(QString, theme);
    QFETCH(QString, custom);
    QFETCH(QString, sheetFrom);
    // The theme name and the custom JSON reach applyEditorStyle() through the application
    // settings, not as arguments, so they must be stored before the call.
    QSettings settings;
    settings.setValue("Settings::node_editor_theme", theme);
    settings.setValue("Settings::user_custom_style", custom);
    settings.sync();
    // Registered for the refused row alone, because an expected message that does not arrive would
    // fail the other rows.
    if (custom.startsWith("{ broken")) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    const AppliedEditorStyle applied = applyEditorStyle(true);
    // A refused custom theme keeps its configured name, so the dark sheet is found under "custom",
    // where the widgets look it up.
    QCOMPARE(applied.theme, theme);
    QCOMPARE(embeddedStyleSheet(theme), builtSheet(sheetFrom));
  }
};

// Node widgets recolour the same icons again and again: the file is read once per colour.
class RecolorCacheTest : public QObject {
  Q_OBJECT
 private:
  // QVERIFY returns from this helper only: a file that cannot be opened is recorded as a failure,
  // but the calling test runs on.
  static void writeIcon(const QString& path, const char* fill) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                          "<rect width='4' height='4' fill='") +
               fill + "'/></svg>");
  }
  // The image matches the icon's 4 by 4 size and starts transparent, so the pixel at (2, 2) shows
  // the rectangle's fill, or stays transparent if nothing was drawn.
  static QColor centre(QSvgRenderer* renderer) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer->render(&painter);
    painter.end();
    return image.pixelColor(2, 2);
  }

 private slots:
  void repeatedCallsReuseText() {
    const QString path = kxtest::tempDir() + "/icon.svg";
    writeIcon(path, "#000000");
    QObject owner;
    QCOMPARE(centre(recolorSvg(path, Qt::red, &owner)), QColor(Qt::red));
    writeIcon(path, "#00ff00");  // not read again for red
    QSvgRenderer* again = recolorSvg(path, Qt::red, &owner);
    // Renderers belong to the object passed in and are deleted with it, even when the text came
    // from the cache.
    QCOMPARE(again->parent(), &owner);
    QCOMPARE(centre(again), QColor(Qt::red));
    // Green is not a colour that gets replaced, so it comes through although blue was asked for.
    // Reused black text would have come out blue.
    QCOMPARE(centre(recolorSvg(path, Qt::blue, &owner)), QColor("#00ff00"));  // a new colour reads the file
  }

  void unreadableFileIsTriedAgain() {
    const QString path = kxtest::tempDir() + "/later.svg";
    QObject owner;
    // No file exists yet, so the renderer is invalid. The same path and colour must work once the
    // file is there, which means that a failed read is not remembered.
    QVERIFY(!recolorSvg(path, Qt::red, &owner)->isValid());
    writeIcon(path, "currentColor");
    QCOMPARE(centre(recolorSvg(path, Qt::red, &owner)), QColor(Qt::red));
  }
};

KX_TEST(NodeWidgetRulesTest)
KX_TEST(RecolorCacheTest)
KX_TEST(EmbeddedStyleSheetCacheTest)

#include "tst_node_widget_rules.moc"
