/*
 * Fills style-sheet templates in two passes. buildEmbeddedStyleSheet writes theme values into the
 * palette block of the embedded template; substitutePalette then reads such a block into a table,
 * drops it and puts the values into the rules below. Both find the block by its marker texts.
 */
#include "views/style_palette.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <stdexcept>

#include "model/regular_file.h"

namespace {

const QString kPaletteStart = QStringLiteral("PALETTE START");
const QString kPaletteEnd = QStringLiteral("PALETTE END");

QString readText(const QString& path) {
  QFile file;
  if (kestrix::openRegularFile(file, path)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString substitutePalette(const QString& styleTemplate) {
  const QStringList lines = styleTemplate.split(u'\n');
  qsizetype i = 0;
  while (i < lines.size() && !lines[i].contains(kPaletteStart)) ++i;
  if (i == lines.size()) return {};

  QHash<QString, QString> palette;
  bool ended = false;
  // The step after the end marker still runs, so i is left on the first rule line.
  for (++i; i < lines.size() && !ended; ++i) {
    const QString& line = lines[i];
    const QStringList pieces = line.split(u':');
    // Exactly one colon makes an entry, and the first entry for an id wins. Blanks go from both
    // parts: "Base : #fff" gives Base and #fff.
    if (pieces.size() == 2) {
      const QString id = QString(pieces[0]).remove(u' ');
      if (!palette.contains(id)) palette.insert(id, QString(pieces[1]).remove(u' ').remove(u'\r'));
    }
    ended = line.contains(kPaletteEnd);
  }
  if (!ended) return {};

  QString out;
  for (; i < lines.size(); ++i) {
    QString line = lines[i];
    const qsizetype open = line.indexOf(u"${");
    if (open >= 0) {
      const qsizetype close = line.indexOf(u'}', open);
      if (close < 0) throw std::runtime_error("problem loading stylesheet. Unclosed ${}");
      // For "a ${Base};" open is 2 and close is 8, so the id is the 4 characters from position 4.
      const QString id = line.mid(open + 2, close - open - 2);
      const auto it = palette.constFind(id);
      if (it == palette.cend())
        throw std::runtime_error("Problem loading stylesheet: can't find palette id: " + id.toStdString());
      line = line.left(open) + *it + line.mid(close + 1);
    }
    out += line;
    out += u'\n';
  }
  return out;
}

QString buildEmbeddedStyleSheet(const QString& editorStyleJson) {
  const QJsonObject style =
      QJsonDocument::fromJson(editorStyleJson.toUtf8()).object().value("EmbeddedWidgetStyle").toObject();
  if (style.isEmpty()) throw std::runtime_error("Error in JSON file");

  QStringList lines = readText(":/resources/embedded_stylesheet_template.qss").split(u'\n');
  qsizetype i = 0;
  while (i < lines.size() && !lines[i].contains(kPaletteStart)) ++i;
  // Palette lines read "key;"; each key the theme defines becomes "key: value".
  for (++i; i < lines.size(); ++i) {
    // A carriage return at the end would hide the semicolon from endsWith.
    const QString line = QString(lines[i]).remove(u'\r');
    if (line.endsWith(u';')) {
      const QString key = line.left(line.indexOf(u';'));
      // The semicolon is left out, since substitutePalette would take it as part of the value.
      if (style.contains(key)) lines[i] = key + ": " + style.value(key).toString();
    }
    if (lines[i].contains(kPaletteEnd)) break;
  }
  return lines.join(u'\n');
}
