/*
 * Turns a theme's JSON text into the look of the program: the application style sheet, the default
 * canvas styles, the map of node state colours and the cached sheet for node widgets.
 * applyEditorStyle drives the rest: it reads the configured theme name, gets the JSON through
 * loadEditorStyle, has prepareTheme check it, and only then passes that JSON to the loaders. The
 * loaders write into shared defaults and keep what a theme leaves out. Failures travel as
 * exceptions up to applyEditorStyle, which falls back to the built-in dark theme and puts the
 * reason in its result.
 */
#include "views/editor_style.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/settings_table.h"
#include "graph/ConnectionStyle.h"
#include "graph/GraphicsViewStyle.h"
#include "graph/NodeStyle.h"
#include "model/regular_file.h"
#include "views/embedded_style_sheets.h"
#include "views/style_palette.h"

#ifndef KX_DEV_RESOURCE_DIR
// A relative path, so it is resolved against the working directory of the process.
#define KX_DEV_RESOURCE_DIR "resources"
#endif

namespace {

const QString kBuiltinFolder = QStringLiteral(":/resources");

// Empty when the file can't be opened, so callers treat an unreadable file and an empty one alike.
QString readText(const QString& path) {
  QFile file;
  if (kestrix::openRegularFile(file, path)) return {};
  return QString::fromUtf8(file.readAll());
}

// Text that is not a JSON object gives an empty object rather than an error; callers notice a bad
// theme by its missing section.
QJsonObject parseObject(const QString& json) {
  return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Ties a JSON key to one field of a style. The macros below set exactly one of the two pointers,
// and overwrite follows the one that is not null.
template <typename Style>
struct Member {
  const char* key;
  QColor Style::*color = nullptr;
  double Style::*size = nullptr;
};

// The key is the field's name turned into text, so renaming a style field also changes the key
// looked up in themes.
#define KX_COLOR(Style, name)    \
  Member<Style> {                \
#name, &Style::name, nullptr \
  }
#define KX_SIZE(Style, name)     \
  Member<Style> {                \
#name, nullptr, &Style::name \
  }

template <typename Style, std::size_t N>
void overwrite(Style& style, const QJsonObject& object, const Member<Style> (&members)[N]) {
  for (const auto& member : members) {
    const auto it = object.constFind(QLatin1String(member.key));
    // An absent key keeps the field's present value, which may stem from the theme applied before.
    if (it == object.constEnd()) continue;
    if (member.color) style.*member.color = colorFromJson(*it);
    if (member.size) style.*member.size = it->toDouble(0.0);
  }
}

// Everything a theme needs, checked and built before any of it is applied.
struct PreparedTheme {
  QString json;
  QString embeddedStyleSheet;
};

// Throws when the theme has no node state colours. The empty text of an unreadable theme file is
// refused here in the same way.
PreparedTheme prepareTheme(const QString& json) {
  const QJsonObject root = parseObject(json);
  if (root.value("BehaviorTreeNodeStyle").toObject().isEmpty()) throw std::runtime_error("Error in JSON file");
  return {json, substitutePalette(buildEmbeddedStyleSheet(json))};
}

}  // namespace

QMap<QString, QString>& behaviorTreeNodeStyle() {
  static QMap<QString, QString> style;
  return style;
}

QColor colorFromName(const QString& text) {
  // Qt's parser knows no "rgba(…)"; the theme editor writes it for partly transparent colours.
  static const QRegularExpression rgba(
      QStringLiteral(
          R"(^\s*rgba\(\s*([0-9]{1,3})\s*,\s*([0-9]{1,3})\s*,\s*([0-9]{1,3})\s*,\s*([0-9]+(?:\.[0-9]+)?|\.[0-9]+)\s*\)\s*$)"),
      QRegularExpression::CaseInsensitiveOption);
  if (!text.contains(u'(')) return QColor::fromString(text);
  const QRegularExpressionMatch match = rgba.match(text);
  if (!match.hasMatch()) return {};
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    rgb[i] = match.capturedView(i + 1).toInt();
    // The pattern admits three digits, so 256 to 999 must be turned away here; the caller gets an
    // invalid colour.
    if (rgb[i] > 255) return {};
  }
  const double alpha = match.capturedView(4).toDouble();
  if (alpha > 1.0) return {};
  // Alpha is scaled from 0..1 to 0..255: 0.5 gives 127.5, rounded to 128.
  return QColor(rgb[0], rgb[1], rgb[2], static_cast<int>(std::lround(alpha * 255.0)));
}

// Takes a colour string or an array of three or four whole numbers from 0 to 255; [10, 20, 30] is
// opaque, as alpha starts at 255. Anything else gives an invalid colour.
QColor colorFromJson(const QJsonValue& value) {
  if (value.isString()) return colorFromName(value.toString());
  if (!value.isArray()) return {};
  const QJsonArray parts = value.toArray();
  if (parts.size() != 3 && parts.size() != 4) return {};
  int rgba[4] = {0, 0, 0, 255};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const double d = parts[i].toDouble(-1.0);
    if (!parts[i].isDouble() || d != static_cast<int>(d) || d < 0 || d > 255) return {};
    rgba[i] = static_cast<int>(d);
  }
  return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

QString loadEditorStyle(const QString& theme, const QString& resourceFolder) {
  QString name = theme;
  QString json;
  // When no custom style is stored, "custom" goes on to the check below, is not among the known
  // names and ends as "dark".
  if (name == u"custom") json = kestrix::settings::value(kestrix::settings::kUserCustomStyle).toString();
  if (!json.isEmpty()) return json;
  // Only the known names become part of a file path.
  if (name != u"dark" && name != u"darker" && name != u"light") name = QStringLiteral("dark");
  return readText(QStringLiteral("%1/editor_style_%2.json").arg(resourceFolder, name));
}

void loadCanvasStyles(const QString& editorStyleJson) {
  using BtGraphics::ConnectionStyle;
  using BtGraphics::GraphicsViewStyle;
  using BtGraphics::NodeStyle;
  static const Member<GraphicsViewStyle> kView[] = {
      KX_COLOR(GraphicsViewStyle, BackgroundColor),
      KX_COLOR(GraphicsViewStyle, FineGridColor),
      KX_COLOR(GraphicsViewStyle, CoarseGridColor),
  };
  static const Member<NodeStyle> kNode[] = {
      KX_COLOR(NodeStyle, NormalBoundaryColor),
      KX_COLOR(NodeStyle, SelectedBoundaryColor),
      KX_COLOR(NodeStyle, GradientColor0),
      KX_COLOR(NodeStyle, GradientColor1),
      KX_COLOR(NodeStyle, GradientColor2),
      KX_COLOR(NodeStyle, GradientColor3),
      KX_COLOR(NodeStyle, ShadowColor),
      KX_COLOR(NodeStyle, FontColor),
      KX_COLOR(NodeStyle, FontColorFaded),
      KX_COLOR(NodeStyle, ConnectionPointColor),
      KX_COLOR(NodeStyle, FilledConnectionPointColor),
      KX_COLOR(NodeStyle, ErrorColor),
      KX_COLOR(NodeStyle, WarningColor),
      KX_SIZE(NodeStyle, PenWidth),
      KX_SIZE(NodeStyle, HoveredPenWidth),
      KX_SIZE(NodeStyle, ConnectionPointDiameter),
      KX_SIZE(NodeStyle, Opacity),
  };
  static const Member<ConnectionStyle> kConnection[] = {
      KX_COLOR(ConnectionStyle, ConstructionColor),    KX_COLOR(ConnectionStyle, NormalColor),
      KX_COLOR(ConnectionStyle, SelectedColor),        KX_COLOR(ConnectionStyle, SelectedHaloColor),
      KX_COLOR(ConnectionStyle, HoveredColor),         KX_SIZE(ConnectionStyle, LineWidth),
      KX_SIZE(ConnectionStyle, ConstructionLineWidth), KX_SIZE(ConnectionStyle, PointDiameter),
  };
  const QJsonObject root = parseObject(editorStyleJson);
  // A section the theme lacks reads as an empty object and leaves its style unchanged.
  overwrite(BtGraphics::defaultViewStyle(), root.value("GraphicsViewStyle").toObject(), kView);
  overwrite(BtGraphics::defaultNodeStyle(), root.value("NodeStyle").toObject(), kNode);
  overwrite(BtGraphics::defaultConnectionStyle(), root.value("ConnectionStyle").toObject(), kConnection);
}

#undef KX_COLOR
#undef KX_SIZE

void loadNodeStateColors(const QString& editorStyleJson) {
  const QJsonObject colors = parseObject(editorStyleJson).value("BehaviorTreeNodeStyle").toObject();
  if (colors.isEmpty()) throw std::runtime_error("Error in JSON file");
  auto& style = behaviorTreeNodeStyle();
  // Merges into the shared map: entries of an earlier theme that this one does not name stay.
  for (auto it = colors.constBegin(); it != colors.constEnd(); ++it) style[it.key()] = it->toString();
}

namespace {
QString& devFolder() {
  static QString folder = QStringLiteral(KX_DEV_RESOURCE_DIR);
  return folder;
}
}  // namespace

QString developmentResourceFolder() {
  return devFolder();
}

// Takes effect at the next applyEditorStyle(false); nothing is reloaded here.
void setDevelopmentResourceFolder(const QString& folder) {
  devFolder() = folder;
}

// The result's theme is the configured name even when the dark theme took its place; editorStyle
// holds the JSON really applied.
AppliedEditorStyle applyEditorStyle(bool useResource) {
  AppliedEditorStyle result;
  try {
    const QString folder = useResource ? kBuiltinFolder : developmentResourceFolder();
    result.theme = kestrix::settings::value(kestrix::settings::kNodeEditorTheme).toString();

    // Build everything first; only a theme that passed every step is applied.
    QString appStyleSheet;
    QString templateError;
    // Has its own try block so that a failing template does not keep the theme from being applied.
    try {
      const QString styleTemplate = readText(folder + "/stylesheet_light.qss");
      if (styleTemplate.isEmpty())
        throw std::runtime_error("Can't read " + folder.toStdString() + "/stylesheet_light.qss");
      appStyleSheet = substitutePalette(styleTemplate);
    } catch (const std::exception& e) {
      templateError = QString::fromUtf8(e.what());
      qWarning().noquote() << "Application style sheet not changed:" << templateError;
    }

    PreparedTheme theme;
    try {
      theme = prepareTheme(loadEditorStyle(result.theme, folder));
    } catch (const std::exception& e) {
      result.error = QString::fromUtf8(e.what());
      qWarning().noquote() << "Theme" << result.theme << "refused, using the dark theme instead:" << result.error;
      // Read from the built-in folder, whatever folder was asked for, so the fallback does not
      // depend on development files. If this throws too, the outer handler takes over before
      // anything was applied.
      theme = prepareTheme(loadEditorStyle("dark", kBuiltinFolder));
    }

    // Still empty when the template failed, which leaves the application's present sheet in force.
    if (appStyleSheet.size() > 0) {
      if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(appStyleSheet);
    }
    loadCanvasStyles(theme.json);
    loadNodeStateColors(theme.json);
    // Under the configured name: a refused theme gives the node widgets the dark sheet.
    cacheEmbeddedStyleSheet(result.theme, theme.json);
    result.editorStyle = theme.json;
    // Both failures can occur in one call; the theme's message then comes first, the template's on
    // the next line.
    if (!templateError.isEmpty())
      result.error = result.error.isEmpty() ? templateError : result.error + "\n" + templateError;
  } catch (const std::exception& e) {
    // Only a broken build (the compiled-in dark theme failing) gets here; keep what is in force.
    result.error = QString::fromUtf8(e.what());
    qCritical().noquote() << "Built-in theme could not be applied:" << result.error;
  }
  return result;
}
