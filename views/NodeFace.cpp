#include "views/NodeFace.h"

#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/settings_table.h"
#include "graph/box_fill.h"
#include "model/exact_text.h"
#include "views/NodeWidget.h"
#include "views/display_text.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"
#include "views/node_widget_rules.h"
#include "views/port_type_checks.h"

namespace {

namespace settings = kestrix::settings;

// The node widget's own measures: its layouts' margins and spacings, the port line height, the
// header's icon boxes and the editors' frame (border, padding and document margin).
constexpr int kMargin = 6;
constexpr int kSectionSpacing = 6;
constexpr int kConditionMargin = 9;
constexpr int kConditionSpacing = 6;
constexpr int kPortLineHeight = 26;
constexpr int kPortSpacing = 4;
constexpr int kPortNameGap = 6;
constexpr int kIconSide = 26;
constexpr int kSmallIconSide = 16;
constexpr int kHeaderSpacing = 4;
constexpr int kNameSpacing = 2;
constexpr int kEditorBorder = 2;
constexpr int kEditorInset = 6;  // border and horizontal padding
constexpr int kDocumentMargin = 2;
constexpr int kExpandSide = 25;
constexpr int kCheckIndicator = 20;

// The caches below are shared by every drawing of the process; each empties itself at its next use
// once this changes (NodeFace::clearSharedCaches).
int cacheGeneration = 0;

// True, once, when the cache that keeps `seen` is to be emptied.
bool cacheCleared(int& seen) {
  if (seen == cacheGeneration) return false;
  seen = cacheGeneration;
  return true;
}

const QString kModelIconFolder = QStringLiteral(":/resources/model_icons/");
const QString kCommentIcon = QStringLiteral(":/resources/icons_svg/comment.svg");

const QFont& faceFont(int which) {
  struct Fonts {
    QFont base;
    QFont normal, bold, type;
  };
  static Fonts fonts;
  static bool made = false;
  const QFont current;
  if (!made || !(current == fonts.base)) {
    made = true;
    fonts.base = current;
    fonts.normal = current;
    fonts.bold = current;
    fonts.bold.setWeight(QFont::Bold);
    fonts.type = fonts.bold;
    if (fonts.type.pointSizeF() > 0)
      fonts.type.setPointSizeF(fonts.type.pointSizeF() + 2);
    else
      fonts.type.setPixelSize(fonts.type.pixelSize() + 2);
  }
  return which == 0 ? fonts.normal : which == 1 ? fonts.bold : fonts.type;
}

const QFontMetrics& metrics(int which) {
  static QFont fonts[3];
  static std::unique_ptr<QFontMetrics> cached[3];
  const QFont& font = faceFont(which);
  if (!cached[which] || !(fonts[which] == font)) {
    fonts[which] = font;
    cached[which] = std::make_unique<QFontMetrics>(font);
  }
  return *cached[which];
}

QString attributeName(SpecialAttribute attribute) {
  const char* name = toStr(attribute);
  return name ? QString::fromLatin1(name) : QString();
}

QString iconPathOf(const kestrix::NodeModel& model) {
  // The widget's own order of candidates; the answer per model is kept, files do not come and go.
  // A name longer than a file name can be is not looked for (nor kept as a key).
  const bool idLooked = model.registrationId.size() <= kMaxIconNameLength;
  const bool iconLooked = !model.iconName.empty() && model.iconName.size() <= kMaxIconNameLength;
  static QHash<QString, QString> found;
  static int generation = 0;
  if (cacheCleared(generation)) found.clear();
  const QString key = (idLooked ? kestrix::fromUtf8Exactly(model.registrationId) : QStringLiteral("\x01")) + u'\n' +
                      (iconLooked ? kestrix::fromUtf8Exactly(model.iconName) : QString()) + u'\n' +
                      QString::number(int(model.type));
  if (const auto it = found.constFind(key); it != found.cend()) return *it;
  QStringList candidates;
  if (iconLooked) candidates << kModelIconFolder + kestrix::fromUtf8Exactly(model.iconName);
  if (idLooked) candidates << kModelIconFolder + kestrix::fromUtf8Exactly(model.registrationId) + ".svg";
  if (const char* typeName = toStr(model.type)) candidates << kModelIconFolder + typeName + ".svg";
  QString path;
  for (const QString& candidate : candidates) {
    if (QFile::exists(candidate)) {
      path = candidate;
      break;
    }
  }
  found.insert(key, path);
  return path;
}

// An icon as a picture of the size it is shown at; rendering the SVG at every paint would cost
// more than the rest of the node. Kept per icon, colour and size for the whole process.
const QPixmap& iconPicture(const QString& path, const QColor& color, QSize pixels) {
  static QHash<QString, QPixmap> pictures;
  static int generation = 0;
  if (cacheCleared(generation)) pictures.clear();
  const QString key = path + u'\n' + color.name(QColor::HexArgb) + u'\n' + QString::number(pixels.width()) + u'x' +
                      QString::number(pixels.height());
  auto it = pictures.find(key);
  if (it == pictures.end()) {
    if (pictures.size() > 2000) pictures.clear();
    QPixmap picture(pixels);
    picture.fill(Qt::transparent);
    if (std::unique_ptr<QSvgRenderer> renderer{recolorSvg(path, color, nullptr)}) {
      QPainter painter(&picture);
      renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    it = pictures.insert(key, picture);
  }
  return *it;
}

struct Palette {
  QHash<QString, QColor> colors;
  QColor operator()(const char* name, const QColor& fallback) const { return colors.value(name, fallback); }
};

const Palette& palette(const QString& current) {
  static Palette cached;
  static QString theme;
  static bool read = false;
  // The custom theme may be edited under its name: it is read again every time.
  if (!read || current != theme || current == u"custom") {
    read = true;
    theme = current;
    cached.colors = embeddedPalette(current);
  }
  return cached;
}

// Shaping text is the dear part of measuring it, and trees repeat their texts: model IDs, port
// names, directions, many values. The widths are kept per font, within a bound.
int textWidth(int font, const QString& text) {
  static QHash<QString, int> widths[3];
  static QFont measured[3];
  static int generation[3] = {};
  QHash<QString, int>& cache = widths[font];
  if (cacheCleared(generation[font]) || !(measured[font] == faceFont(font)) || cache.size() > 200000) {
    cache.clear();
    measured[font] = faceFont(font);
  }
  if (const auto it = cache.constFind(text); it != cache.cend()) return *it;
  const int width = metrics(font).horizontalAdvance(text);
  cache.insert(text, width);
  return width;
}

// Height of a text wrapped at a width, as a port value's editor lays it out: as dear to find as a
// width, and the values recur as much. Kept per text and width, within a bound.
int wrappedHeight(const QString& text, int width) {
  static QHash<std::pair<QString, int>, int> heights;
  static QFont measured;
  static int generation = 0;
  if (cacheCleared(generation) || !(measured == faceFont(0)) || heights.size() > 200000) {
    heights.clear();
    measured = faceFont(0);
  }
  const std::pair<QString, int> key(text, width);
  if (const auto it = heights.constFind(key); it != heights.cend()) return *it;
  const int height = metrics(0).boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text).height();
  heights.insert(key, height);
  return height;
}

// Width of a bold label as the widget shows it: a rich-text label ("<b>IN: </b>"), which lays out
// a little differently from plain text. Few distinct texts (directions, attribute names): kept.
int boldLabelWidth(const QString& text) {
  static QHash<QString, int> widths;
  static QFont measuredWith;
  static int generation = 0;
  if (cacheCleared(generation) || !(measuredWith == faceFont(0))) {
    widths.clear();
    measuredWith = faceFont(0);
  }
  if (const auto it = widths.constFind(text); it != widths.cend()) return *it;
  QLabel label(QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()));
  label.setTextFormat(Qt::RichText);
  label.setFont(faceFont(0));
  const int width = label.sizeHint().width();
  widths.insert(text, width);
  return width;
}

// Size of the flat button below the port rows of a node with more ports than rows, as the widget's
// style gives it. Few nodes have one: measured each time.
QSize morePortsButtonSize(const QString& text) {
  QPushButton button(text);
  button.setFlat(true);
  button.setFont(faceFont(0));
  return button.sizeHint();
}

// Laid-out text, shared by every drawing that shows the same text in the same font and width: a
// tree repeats its model IDs, port names and directions on every node.
QStaticText laidOutText(int font, const QString& text, double wrapWidth) {
  struct Key {
    int font;
    QString text;
    double width;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return qHash(key.text) ^ qHash(key.font * 131 + int(key.width)); }
  };
  static std::unordered_map<Key, QStaticText, KeyHash> shared;
  static QFont madeWith[3];
  static int generation = 0;
  if (cacheCleared(generation)) shared.clear();
  if (!(madeWith[font] == faceFont(font))) {
    std::erase_if(shared, [font](const auto& entry) { return entry.first.font == font; });
    madeWith[font] = faceFont(font);
  }
  Key key{font, text, wrapWidth};
  if (const auto it = shared.find(key); it != shared.end()) return it->second;
  if (shared.size() > 20000) shared.clear();
  QStaticText laidOut(text);
  laidOut.setTextFormat(Qt::PlainText);
  if (wrapWidth > 0) laidOut.setTextWidth(wrapWidth);
  laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
  laidOut.prepare(QTransform(), faceFont(font));
  shared.emplace(std::move(key), laidOut);
  return laidOut;
}

}  // namespace

void NodeFace::clearSharedCaches() {
  ++cacheGeneration;
}

NodeFaceOptions NodeFaceOptions::current() {
  NodeFaceOptions options;
  options.showPorts = settings::value(settings::kPortsShow).toBool();
  options.multiRow = settings::value(settings::kMultirowPorts).toBool();
  options.showConditions = settings::value(settings::kPrepostShow).toBool();
  options.validatePorts = settings::value(settings::kValidatePorts).toBool();
  options.format = settings::value(settings::kFormat).toInt();
  options.theme = settings::value(settings::kNodeEditorTheme).toString();
  return options;
}

NodeFace::NodeFace(const kestrix::NodeInstance& instance, const NodeFaceState& state, const NodeFaceOptions& options) {
  static const kestrix::NodeModel none;
  const kestrix::NodeModel& model = instance.model ? *instance.model : none;
  const Palette& colors = palette(options.theme);
  const QColor textColor = colors("text_color", Qt::white);
  const bool showPorts = options.showPorts;
  const bool multiRow = options.multiRow;
  const bool showConditions = options.showConditions;
  const bool locked = state.locked || model.registrationId == "Root";
  const int lineHeight = metrics(0).height();

  // Sections are laid out at x = 0 first and stretched to the common width at the end.
  struct Section {
    int width = 0;
    int height = 0;
    std::size_t firstBox = 0, firstText = 0, firstIcon = 0;
    std::vector<std::size_t> stretchBoxes;  // boxes and texts that span the section's width
    std::vector<std::size_t> stretchTexts;
    std::vector<std::size_t> centredTexts;
    std::vector<std::size_t> rightIcons;
    int rowWidth = 0;  // the header's icon row
  };
  std::vector<Section> sections;
  const auto begin = [&] {
    Section& s = sections.emplace_back();
    s.firstBox = boxes.size();
    s.firstText = texts_.size();
    s.firstIcon = icons.size();
    return sections.size() - 1;
  };

  const auto conditions = [&](std::initializer_list<SpecialAttribute> attributes) {
    if (!showConditions) return;
    std::vector<std::pair<QString, QString>> rows;
    for (SpecialAttribute attribute : attributes) {
      const auto it = instance.specialAttributes.find(attribute);
      if (it == instance.specialAttributes.end() || it->second.empty()) continue;
      rows.emplace_back(attributeName(attribute) + QStringLiteral(": "), displayText(it->second));
    }
    if (rows.empty()) return;
    const std::size_t index = begin();
    const QColor text = colors("conditions_text", Qt::black);
    boxes.push_back({QRectF(), colors("conditions_background", QColor(0x23a8f2)), QColor(), 0, 4});
    sections[index].stretchBoxes.push_back(boxes.size() - 1);
    int labelWidth = 0;
    for (const auto& row : rows) labelWidth = std::max(labelWidth, boldLabelWidth(row.first));
    int y = kConditionMargin;
    int width = 0;
    for (const auto& [label, value] : rows) {
      const int valueWidth = textWidth(0, value);
      if (multiRow) {
        texts_.push_back({QRectF(kConditionMargin, y, boldLabelWidth(label), lineHeight), label, text, Font::Bold, 0});
        y += lineHeight + kConditionSpacing;
        texts_.push_back({QRectF(kConditionMargin, y, valueWidth, lineHeight), value, text, Font::Normal, 0});
        width = std::max({width, boldLabelWidth(label), valueWidth});
      } else {
        texts_.push_back({QRectF(kConditionMargin, y, labelWidth, lineHeight), label, text, Font::Bold, 0});
        texts_.push_back({QRectF(kConditionMargin + labelWidth + kConditionSpacing, y, valueWidth, lineHeight), value,
                          text, Font::Normal, 0});
        width = std::max(width, labelWidth + kConditionSpacing + valueWidth);
      }
      y += lineHeight + kConditionSpacing;
    }
    sections[index].width = width + 2 * kConditionMargin;
    sections[index].height = y - kConditionSpacing + kConditionMargin;
  };

  conditions({SpecialAttribute::SkipIf, SpecialAttribute::SuccessIf, SpecialAttribute::FailureIf,
              SpecialAttribute::While});

  // Header: icon, model ID, comment and decoration icons in a row, the instance name below.
  {
    const std::size_t index = begin();
    const QString modelId = displayText(model.registrationId);
    const QString name = displayText(instance.name);
    QColor typeColor = colors("general_type", textColor);
    if (model.type == BT::NodeType::Control) typeColor = colors("control_type", typeColor);
    if (model.type == BT::NodeType::Decorator) typeColor = colors("decorator_type", typeColor);
    const QString icon = iconPathOf(model);
    const bool comment = instance.specialAttributes.contains(SpecialAttribute::Description);
    const bool decoration = !state.decorationIcon.isEmpty();
    const int typeWidth = textWidth(2, modelId);
    const int typeHeight = metrics(2).height();
    int rowHeight = std::max(typeHeight, (comment || decoration) ? kSmallIconSide : 0);
    if (!icon.isEmpty()) rowHeight = std::max(rowHeight, kIconSide);
    int x = 0;
    if (!icon.isEmpty()) {
      icons.push_back({QRectF(0, (rowHeight - kIconSide) / 2, kIconSide, kIconSide), icon, typeColor});
      x += kIconSide + kHeaderSpacing;
    }
    texts_.push_back({QRectF(x, (rowHeight - typeHeight) / 2, typeWidth, typeHeight), modelId, typeColor, Font::Type,
                      Qt::AlignCenter});
    sections[index].centredTexts.push_back(texts_.size() - 1);
    x += typeWidth;
    const auto smallIcon = [&](const QString& path, const QColor& color) {
      x += kHeaderSpacing;
      icons.push_back({QRectF(x, (rowHeight - kSmallIconSide) / 2, kSmallIconSide, kSmallIconSide), path, color});
      sections[index].rightIcons.push_back(icons.size() - 1);
      x += kSmallIconSide;
    };
    if (comment) smallIcon(kCommentIcon, QColor(behaviorTreeNodeStyle().value("CommentColor")));
    if (decoration) smallIcon(state.decorationIcon, Qt::red);
    sections[index].rowWidth = x;
    int width = x;
    int height = rowHeight;
    if (instance.name != model.registrationId) {
      const int nameWidth = textWidth(0, name);
      texts_.push_back({QRectF(0, rowHeight + kNameSpacing, nameWidth, lineHeight), name, textColor, Font::Normal,
                        Qt::AlignCenter});
      sections[index].stretchTexts.push_back(texts_.size() - 1);
      width = std::max(width, nameWidth);
      height += kNameSpacing + lineHeight;
    }
    sections[index].width = width;
    sections[index].height = height;
  }

  // Port rows: direction, name and the value in its editor's frame; as in the widget, at most
  // kMaxPortRows of them, and a line that says how many more there are.
  const std::size_t valueCount = std::min(instance.portValues.size(), model.ports.size());
  const std::size_t portCount = std::min(valueCount, std::size_t(NodeWidget::kMaxPortRows));
  if (showPorts && !model.ports.empty() && portCount > 0) {
    const std::size_t index = begin();
    const QColor faded = colors("text_faded", textColor);
    int directionWidth = 0;
    int nameWidth = 0;
    int editorWidth = 0;
    struct Row {
      QString direction, name, value;
      bool placeholder;
      int editorWidth, editorHeight;
      QColor text, fill, border;
    };
    std::vector<Row> rows;
    // The editors' looks as the style sheet draws them: plain, highlighted, invalid.
    struct EditorLook {
      QColor text, fill, border;
    };
    EditorLook looks[3];
    looks[0] = {colors("port_line_text", Qt::black), colors("port_line_background", Qt::white),
                colors("port_line_border", Qt::transparent)};
    looks[1] = {colors("port_line_highlight_text", looks[0].text), colors("port_line_highlight_background", looks[0].fill),
                colors("port_line_highlight_border", looks[0].border)};
    looks[2] = {colors("port_line_invalid_text", looks[0].text), colors("port_line_invalid_background", looks[0].fill),
                colors("port_line_invalid_border", looks[0].border)};
    for (std::size_t i = 0; i < portCount; ++i) {
      const kestrix::PortModel& port = model.ports[i];
      Row row;
      const QString direction = portDirectionText(port.direction);
      row.direction = direction.isEmpty() ? QString() : direction + QStringLiteral(": ");
      row.name = displayText(port.name);
      const std::string& stored = instance.portValues[i];
      const bool cut = isCutForDisplay(stored);
      const QString value = (cut ? displayText(stored) : kestrix::fromUtf8Exactly(stored)).trimmed();
      row.placeholder = value.isEmpty();
      row.value = row.placeholder ? displayText(port.defaultValue) : value;
      int width = 60;
      for (const QString& line : row.value.split(u'\n'))
        width = std::max(width, textWidth(0, line) + 2 * kDocumentMargin + 16);
      row.editorWidth = width;
      row.editorHeight =
          std::max(kPortLineHeight, 8 + wrappedHeight(row.value.isEmpty() ? QStringLiteral(" ") : row.value, width));

      // The editor's look as the style sheet draws it: invalid over highlighted over plain.
      // A value shown cut is judged whole, as the widget does.
      const bool invalid =
          (!locked && !portValueError(cut ? kestrix::fromUtf8Exactly(stored).trimmed() : value, port.direction,
                                      kestrix::fromUtf8Exactly(port.type), options.validatePorts)
                           .isEmpty()) ||
          (i < state.portErrors.size() && !state.portErrors[i].isEmpty());
      QString shown = value;
      if (shown.remove(u'\n') == u"{=}") shown = QStringLiteral("{%1}").arg(row.name);
      const bool highlighted =
          !state.highlight.isEmpty() && shown.startsWith(u'{') && shown.endsWith(u'}') && shown == state.highlight;
      const EditorLook& look = invalid ? looks[2] : highlighted ? looks[1] : looks[0];
      row.text = look.text;
      row.fill = look.fill;
      row.border = look.border;
      if (row.placeholder) row.text.setAlphaF(row.text.alphaF() * 0.5);

      if (!row.direction.isEmpty()) directionWidth = std::max(directionWidth, boldLabelWidth(row.direction));
      nameWidth = std::max(nameWidth, textWidth(0, row.name) + kPortNameGap);
      editorWidth = std::max(editorWidth, row.editorWidth);
      rows.push_back(std::move(row));
    }
    int y = 0;
    const int labelsWidth = directionWidth + nameWidth;
    for (const Row& row : rows) {
      const int editorX = multiRow ? 0 : labelsWidth;
      if (!row.direction.isEmpty())
        texts_.push_back({QRectF(0, y, directionWidth, kPortLineHeight), row.direction, textColor, Font::Bold,
                          Qt::AlignLeft | Qt::AlignVCenter});
      texts_.push_back({QRectF(directionWidth, y, nameWidth, kPortLineHeight), row.name, faded, Font::Normal,
                        Qt::AlignLeft | Qt::AlignVCenter});
      if (multiRow) y += kPortLineHeight + kPortSpacing;
      const int height = multiRow ? row.editorHeight : std::max(kPortLineHeight, row.editorHeight);
      boxes.push_back({QRectF(editorX, y, editorWidth, row.editorHeight), row.fill, row.border, kEditorBorder, 0});
      valueBoxes.push_back(boxes.size() - 1);
      sections[index].stretchBoxes.push_back(boxes.size() - 1);
      texts_.push_back({QRectF(editorX + kEditorInset + kDocumentMargin, y + kEditorBorder + kDocumentMargin,
                               editorWidth - 2 * (kEditorInset + kDocumentMargin),
                               row.editorHeight - 2 * (kEditorBorder + kDocumentMargin)),
                        row.value, row.text, Font::Normal, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap});
      sections[index].stretchTexts.push_back(texts_.size() - 1);
      y += height + kPortSpacing;
    }
    sections[index].width = multiRow ? std::max(labelsWidth, editorWidth) : labelsWidth + editorWidth;
    sections[index].height = y - kPortSpacing;

    if (const std::size_t hidden = valueCount - portCount; hidden > 0) {
      // The widget's button below the rows, which opens the node dialog on the ports without one.
      const std::size_t more = begin();
      const QString text = NodeWidget::tr("%L1 more ports...").arg(hidden);
      const QSize button = morePortsButtonSize(text);
      texts_.push_back({QRectF(0, 0, button.width(), button.height()), text, textColor, Font::Normal, Qt::AlignCenter});
      sections[more].stretchTexts.push_back(texts_.size() - 1);
      sections[more].width = button.width();
      sections[more].height = button.height();
    }
  }

  // The subtree row: the remapping check box and the expand button.
  if (model.type == BT::NodeType::SubTree) {
    const std::size_t index = begin();
    const int format = options.format;
    QString text = QStringLiteral("_autoremap");
    if (format == 3)
      text = model.hasFlag(kestrix::NodeModel::AutoRemap) ? QStringLiteral("__autoremap")
                                                          : QStringLiteral("__shared_blackboard");
    const auto it = instance.specialAttributes.find(SpecialAttribute::Autoremap);
    const bool on = it != instance.specialAttributes.end() && parseBoolText(kestrix::fromUtf8Exactly(it->second));
    const QColor faded = colors("text_faded", textColor);
    // The row is as high as the check box's text with its frame, the button at most kExpandSide.
    const int rowHeight = std::min(kExpandSide, std::max(kCheckIndicator, lineHeight + 8));
    const int indicator = 13;
    boxes.push_back({QRectF(1, (rowHeight - indicator) / 2.0, indicator, indicator), on ? faded : QColor(Qt::transparent),
                     faded, 1, 2});
    const int textX = kCheckIndicator + 2;
    texts_.push_back({QRectF(textX, 0, textWidth(0, text), rowHeight), text, faded, Font::Normal,
                      Qt::AlignLeft | Qt::AlignVCenter});
    const int buttonX = textX + textWidth(0, text) + kConditionSpacing;
    boxes.push_back({QRectF(buttonX, 0, kExpandSide, rowHeight), colors("expand_background", QColor(0xdddddd)),
                     QColor(), 0, 4});
    texts_.push_back({QRectF(buttonX, 0, kExpandSide, rowHeight), state.expanded ? QStringLiteral("-") : QStringLiteral("+"),
                      colors("expand_text", Qt::black), Font::Normal, Qt::AlignCenter});
    sections[index].width = buttonX + kExpandSide;
    sections[index].height = rowHeight;
  }

  conditions({SpecialAttribute::OnSuccess, SpecialAttribute::OnFailure, SpecialAttribute::OnHalted,
              SpecialAttribute::Post});

  // Every section is as wide as the widest; stacked with the widget's margins and spacing.
  int width = 0;
  for (const Section& s : sections) width = std::max(width, s.width);
  int y = kMargin;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    Section& s = sections[k];
    const std::size_t endBox = k + 1 < sections.size() ? sections[k + 1].firstBox : boxes.size();
    const std::size_t endText = k + 1 < sections.size() ? sections[k + 1].firstText : texts_.size();
    const std::size_t endIcon = k + 1 < sections.size() ? sections[k + 1].firstIcon : icons.size();
    const int extra = width - s.width;
    for (std::size_t i : s.stretchBoxes) {
      // A conditions background spans the section; an editor takes the rest of its row.
      QRectF& r = boxes[i].rect;
      if (r.isNull())
        r = QRectF(0, 0, width, s.height);
      else
        r.setWidth(r.width() + extra);
    }
    for (std::size_t i : s.stretchTexts) {
      QRectF& r = texts_[i].rect;
      if (texts_[i].flags & Qt::AlignHCenter)
        r = QRectF(0, r.y(), width, r.height());
      else
        r.setWidth(r.width() + extra);
    }
    if (!s.centredTexts.empty()) {
      // The ID's cell takes what the icons leave; the ID sits in its middle, small icons at the right.
      const int rowExtra = width - s.rowWidth;
      for (std::size_t i : s.centredTexts) {
        QRectF& r = texts_[i].rect;
        r.moveLeft(r.x() + rowExtra / 2.0);
      }
      for (std::size_t i : s.rightIcons) icons[i].rect.translate(rowExtra, 0);
    }
    for (std::size_t i = s.firstBox; i < endBox; ++i) boxes[i].rect.translate(kMargin, y);
    for (std::size_t i = s.firstText; i < endText; ++i) texts_[i].rect.translate(kMargin, y);
    for (std::size_t i = s.firstIcon; i < endIcon; ++i) icons[i].rect.translate(kMargin, y);
    y += s.height + kSectionSpacing;
  }
  if (!sections.empty()) y -= kSectionSpacing;
  size_ = QSize(width + 2 * kMargin, y + kMargin);
  if (state.measured.isValid()) size_ = size_.expandedTo(state.measured);
  for (Text& text : texts_) text.width = std::min(textWidth(int(text.font), text.text), int(text.rect.width()));
  boxes.shrink_to_fit();
  texts_.shrink_to_fit();
  icons.shrink_to_fit();
}

QRectF NodeFace::valueRect(int port) const {
  if (port < 0 || std::size_t(port) >= valueBoxes.size()) return {};
  return boxes[valueBoxes[std::size_t(port)]].rect;
}

QStringList NodeFace::texts() const {
  QStringList list;
  for (const Text& text : texts_) list << text.text;
  return list;
}

void NodeFace::paint(QPainter& painter, double levelOfDetail) const {
  painter.setRenderHint(QPainter::Antialiasing, levelOfDetail >= 0.5);
  for (const Box& box : boxes) {
    const QRectF r = box.borderWidth > 0 ? box.rect.adjusted(box.borderWidth / 2, box.borderWidth / 2,
                                                              -box.borderWidth / 2, -box.borderWidth / 2)
                                         : box.rect;
    // Filled, then framed: what one drawRect or drawRoundedRect does with both.
    painter.setPen(Qt::NoPen);
    painter.setBrush(box.fill);
    BtGraphics::fillBox(painter, r, box.radius);
    if (box.border.alpha() && box.borderWidth > 0) {
      painter.setPen(QPen(box.border, box.borderWidth));
      painter.setBrush(Qt::NoBrush);
      if (box.radius > 0)
        painter.drawRoundedRect(r, box.radius, box.radius);
      else
        painter.drawRect(r);
    }
  }
  // Text a few pixels high cannot be read: a bar of its colour shows where it is, at a fraction
  // of the cost.
  const bool legible = metrics(0).height() * levelOfDetail >= 5;
  if (!legible) {
    painter.setPen(Qt::NoPen);
    for (const Text& text : texts_) {
      if (text.text.isEmpty()) continue;
      QColor color = text.color;
      color.setAlphaF(color.alphaF() * 0.45);
      const int width = text.width;
      const double h = metrics(int(text.font)).height() * 0.5;
      double x = text.rect.x();
      if (text.flags & Qt::AlignHCenter) x += (text.rect.width() - width) / 2;
      const double y = (text.flags & Qt::AlignTop) ? text.rect.y() + h / 2 : text.rect.center().y() - h / 2;
      painter.fillRect(QRectF(x, y, width, h), color);
    }
    return;
  }
  if (!laidOut) {
    laidOut = std::make_unique<std::vector<QStaticText>>();
    laidOut->reserve(texts_.size());
    for (const Text& text : texts_)
      laidOut->push_back(laidOutText(int(text.font), text.text, (text.flags & Qt::TextWordWrap) ? text.rect.width() : 0));
  }
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const Text& text = texts_[i];
    const QStaticText& staticText = (*laidOut)[i];
    const QSizeF size = staticText.size();
    QPointF at = text.rect.topLeft();
    if (text.flags & Qt::AlignHCenter) at.rx() += (text.rect.width() - size.width()) / 2;
    if (text.flags & Qt::AlignVCenter) at.ry() += (text.rect.height() - size.height()) / 2;
    painter.setFont(faceFont(int(text.font)));
    painter.setPen(text.color);
    painter.drawStaticText(at, staticText);
  }
  if (kIconSide * levelOfDetail < 6) return;
  const QTransform& transform = painter.worldTransform();
  for (const Icon& icon : icons) {
    const QRect pixels = transform.mapRect(icon.rect).toAlignedRect();
    if (pixels.width() > 512) continue;  // zoomed beyond any real use
    painter.drawPixmap(icon.rect, iconPicture(icon.path, icon.color, pixels.size()), QRectF());
  }
}
