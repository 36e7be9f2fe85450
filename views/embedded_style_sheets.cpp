#include "views/embedded_style_sheets.h"

#include <QDebug>
#include <exception>

#include "views/style_palette.h"

QMap<QString, QString>& embeddedStyleSheets() {
  static QMap<QString, QString> sheets;
  return sheets;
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
    sheets.insert(theme, substitutePalette(buildEmbeddedStyleSheet(editorStyle)));
  } catch (const std::exception& e) {
    qWarning().noquote() << "Node style sheet of theme" << theme << "not built:" << e.what();
  }
}
