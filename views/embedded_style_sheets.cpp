/*
 * Keeps two process-wide maps by theme name, one of finished node style sheets and one of the
 * theme's named colours. cacheEmbeddedStyleSheet fills both from the same editor-style JSON, and
 * embeddedStyleSheet and embeddedPalette return an empty value for a theme that has no entry.
 */
#include "views/embedded_style_sheets.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

#include "views/style_palette.h"

QMap<QString, QString>& embeddedStyleSheets() {
  static QMap<QString, QString> sheets;
  return sheets;
}

namespace {
QMap<QString, QHash<QString, QColor>>& palettes() {
  static QMap<QString, QHash<QString, QColor>> map;
  return map;
}
}  // namespace

QHash<QString, QColor> embeddedPalette(const QString& theme) {
  return palettes().value(theme);
}

QString embeddedStyleSheet(const QString& theme) {
  return embeddedStyleSheets().value(theme);
}

void cacheEmbeddedStyleSheet(const QString& theme, const QString& editorStyle) {
  auto& sheets = embeddedStyleSheets();
  // Only a sheet that was really built counts as cached: an empty entry must not stop the build.
  const bool fixedTheme = theme == u"dark" || theme == u"light";
  if (fixedTheme && !sheets.value(theme).isEmpty()) return;
  try {
    // Building comes before either map is touched: when it throws, the theme's former sheet and
    // colours both stay and still belong together.
    sheets.insert(theme, substitutePalette(buildEmbeddedStyleSheet(editorStyle)));
    QHash<QString, QColor> colors;
    const QJsonObject style =
        QJsonDocument::fromJson(editorStyle.toUtf8()).object().value("EmbeddedWidgetStyle").toObject();
    for (auto it = style.constBegin(); it != style.constEnd(); ++it) {
      const QColor color = QColor::fromString(it.value().toString());
      if (color.isValid()) colors.insert(it.key(), color);
    }
    palettes().insert(theme, colors);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Node style sheet of theme" << theme << "not built:" << e.what();
  }
}
