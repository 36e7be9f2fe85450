/*
 * Shows a theme's JSON document as tables of colour swatches and writes edited swatches back into
 * it. Loading replaces the document and sets the swatches from it; a change to a swatch rebuilds
 * the text from the swatches and emits it. The document is kept between edits, so entries that no
 * swatch covers pass through unchanged. Swatches are found by their JSON key, so the tables must
 * be built before the first theme is loaded. Importing, exporting and resetting all work on this
 * same document.
 */
#include "app/ThemeEditorWidget.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QTableWidget>

#include "app/ColorSelectorWidget.h"
#include "app/file_dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "app/theme_colors.h"
#include "model/atomic_write.h"
#include "model/regular_file.h"
#include "ui_ThemeEditorWidget.h"
#include "views/editor_style.h"

namespace {

const QString kBuiltinFolder = QStringLiteral(":/resources");
// A theme is a few kilobytes; anything far beyond that is not one.
constexpr qint64 kMaxThemeFileSize = 1024 * 1024;

// Names of the top-level objects in the theme document; the colour keys live inside them.
constexpr char kViewSection[] = "GraphicsViewStyle";
constexpr char kNodeSection[] = "NodeStyle";
constexpr char kConnectionSection[] = "ConnectionStyle";
constexpr char kStateSection[] = "BehaviorTreeNodeStyle";
constexpr char kEmbeddedSection[] = "EmbeddedWidgetStyle";

// Tells updateSelectors where to read a swatch's colour. Each key listed in kCells must also
// appear in one of the row tables below, or the lookup finds no selector and a null pointer is
// used. A row key missing from kCells would get a swatch that never shows the loaded colour.
struct Cell {
  const char* key;
  const char* section;
};

// Every colour cell with the section its key lives in.
const Cell kCells[] = {
    {"BackgroundColor", kViewSection},
    {"text_color", kEmbeddedSection},
    {"CommentColor", kStateSection},
    {"GradientColor0", kNodeSection},
    {"LockedBackground", kStateSection},
    {"NormalBoundaryColor", kNodeSection},
    {"SelectedBoundaryColor", kNodeSection},
    {"NormalColor", kConnectionSection},
    {"SelectedColor", kConnectionSection},
    {"HoveredColor", kConnectionSection},
    {"port_line_text", kEmbeddedSection},
    {"port_line_background", kEmbeddedSection},
    {"port_line_border", kEmbeddedSection},
    {"port_line_focus_text", kEmbeddedSection},
    {"port_line_focus_background", kEmbeddedSection},
    {"port_line_focus_border", kEmbeddedSection},
    {"port_line_highlight_text", kEmbeddedSection},
    {"port_line_highlight_background", kEmbeddedSection},
    {"port_line_highlight_border", kEmbeddedSection},
    {"port_line_invalid_text", kEmbeddedSection},
    {"port_line_invalid_background", kEmbeddedSection},
    {"port_line_invalid_border", kEmbeddedSection},
    {"RunningColor", kStateSection},
    {"SuccessColor", kStateSection},
    {"FailureColor", kStateSection},
};

// One table line with up to three swatches. Keys left out of an initialiser are null, and the
// first null ends the line.
struct Row {
  const char* label;
  const char* keys[3];
};

const Row kGeneralRows[] = {
    {"Canvas Background", {"BackgroundColor"}},
    {"Node Title", {"text_color"}},
    {"Comment", {"CommentColor"}},
};
const Row kNodeRows[] = {
    {"Fill", {"GradientColor0"}},
    {"Fill (Locked)", {"LockedBackground"}},
    {"Border", {"NormalBoundaryColor"}},
    {"Border (Selected)", {"SelectedBoundaryColor"}},
};
const Row kConnectionRows[] = {
    {"Default", {"NormalColor"}},
    {"Selected", {"SelectedColor"}},
    {"Hover", {"HoveredColor"}},
};
// The keys stand in column order: text, background, border. All three are required here, because
// updateDocument passes them on without testing for null.
const Row kPortLineRows[] = {
    {"Normal", {"port_line_text", "port_line_background", "port_line_border"}},
    {"Focus", {"port_line_focus_text", "port_line_focus_background", "port_line_focus_border"}},
    {"Highlight", {"port_line_highlight_text", "port_line_highlight_background", "port_line_highlight_border"}},
    {"Invalid", {"port_line_invalid_text", "port_line_invalid_background", "port_line_invalid_border"}},
};
const Row kStatusRows[] = {
    {"Running", {"RunningColor"}},
    {"Success", {"SuccessColor"}},
    {"Failure", {"FailureColor"}},
};

}  // namespace

ThemeEditorWidget::ThemeEditorWidget(const QString& baseTheme, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ThemeEditorWidget>()) {
  ui->setupUi(this);
  connect(ui->buttonImport, &QPushButton::clicked, this, &ThemeEditorWidget::onImportRequested);
  connect(ui->buttonExport, &QPushButton::clicked, this, &ThemeEditorWidget::onExportRequested);
  buildTables();
  loadTheme(loadEditorStyle(baseTheme, kBuiltinFolder));
}

ThemeEditorWidget::~ThemeEditorWidget() = default;

void ThemeEditorWidget::buildTables() {
  // Column 0 takes the spare width and the listed widths go to the columns after it: {50, 95, 60}
  // fixes columns 1, 2 and 3.
  const auto configure = [](QTableWidget* table, std::initializer_list<int> fixedWidths) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    int column = 1;
    for (int width : fixedWidths) {
      header->setSectionResizeMode(column, QHeaderView::Fixed);
      table->setColumnWidth(column++, width);
    }
  };
  const auto addRows = [this](QTableWidget* table, const auto& rows) {
    for (const Row& entry : rows) {
      const int row = table->rowCount();
      table->insertRow(row);
      table->setRowHeight(row, 28);
      table->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(entry.label)));
      // Key i lands in column i + 1, next to the label. The Fill line stops after column 1, while
      // Focus fills columns 1 to 3.
      for (int i = 0; i < 3 && entry.keys[i]; ++i) addColorCell(table, row, i + 1, QString::fromLatin1(entry.keys[i]));
    }
  };
  configure(ui->tableGeneral, {40});
  addRows(ui->tableGeneral, kGeneralRows);
  configure(ui->tableNode, {40});
  addRows(ui->tableNode, kNodeRows);
  configure(ui->tableConnection, {40});
  addRows(ui->tableConnection, kConnectionRows);
  configure(ui->tablePortLine, {50, 95, 60});
  addRows(ui->tablePortLine, kPortLineRows);
  configure(ui->tableStatus, {40});
  addRows(ui->tableStatus, kStatusRows);
}

// The container only serves to centre the swatch in its cell; the table takes ownership of it.
// Keys must be unique across all the tables, as a second swatch with the same key would replace
// the first in the lookup.
void ThemeEditorWidget::addColorCell(QTableWidget* table, int row, int column, const QString& key) {
  auto* container = new QWidget(table);
  // The application style sheet gives push buttons padding and a minimum height, which would
  // win over the fixed size: the sheet's own sizes keep the swatch at 24 x 24 (22 inside the border).
  container->setStyleSheet(
      QStringLiteral("ColorSelectorWidget { border: 1px solid #333333; padding: 0px; min-width: 22px; max-width: 22px; "
                     "min-height: 22px; max-height: 22px; }"));
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* selector = new ColorSelectorWidget(container);
  selector->setObjectName(key);
  selector->setFixedSize(24, 24);
  layout->addWidget(selector, 0, Qt::AlignCenter);
  table->setCellWidget(row, column, container);
  connect(selector, &ColorSelectorWidget::colorChanged, this, &ThemeEditorWidget::onColorChanged);
  selectors.insert(key, selector);
}

// Brings the document up to date with the swatches first, so the returned text includes the latest
// edit.
QString ThemeEditorWidget::themeJson() {
  updateDocument();
  return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// Text that does not parse leaves an empty document, which counts as light-based. The flag
// silences onColorChanged while the swatches are being set; a signal let through then would
// rebuild the document from swatches that still partly show the previous theme.
void ThemeEditorWidget::loadTheme(const QString& json) {
  document = QJsonDocument::fromJson(json.toUtf8()).object();
  updating = true;
  const QString theme = document.value(QLatin1String("theme")).toString();
  // Only two bases are told apart: dark and darker both count as dark, and any other name, or
  // none, as light.
  darkBase = theme == u"dark" || theme == u"darker";
  updateSelectors();
  updating = false;
}

void ThemeEditorWidget::updateSelectors() {
  for (const Cell& cell : kCells) {
    // A missing section reads as an empty object, so its keys are simply absent.
    const QJsonObject section = document.value(QLatin1String(cell.section)).toObject();
    selectors.value(QLatin1String(cell.key))->setColor(readThemeColor(section, QLatin1String(cell.key)));
  }
}

QColor ThemeEditorWidget::cellColor(const char* key) const {
  return selectors.value(QLatin1String(key))->color();
}

// Invalid cells (and whatever derives from them) write nothing: a value the reader did not
// understand survives edits of other cells instead of turning black.
void ThemeEditorWidget::updateDocument() {
  // Qt's JSON objects are values, so the section is a copy and has to be inserted again after the
  // edit. Starting from the stored section keeps its other keys, and a section that was missing is
  // created.
  const auto edit = [this](const char* name, const auto& write) {
    QJsonObject section = document.value(QLatin1String(name)).toObject();
    write(section);
    document.insert(QLatin1String(name), section);
  };
  const auto copyCells = [this](QJsonObject& section, std::initializer_list<const char*> keys) {
    for (const char* key : keys) writeThemeColor(section, QLatin1String(key), cellColor(key));
  };

  const QColor background = cellColor("BackgroundColor");
  edit(kViewSection, [&](QJsonObject& s) {
    // Both grid colours follow the canvas colour, so the grid does not stand out from the
    // background.
    for (const char* key : {"BackgroundColor", "FineGridColor", "CoarseGridColor"})
      writeThemeColor(s, QLatin1String(key), background);
  });

  const QColor fill = cellColor("GradientColor0");
  // One Fill swatch controls four gradient stops: the first two take the colour itself, the last
  // two this mix with a near-black tone for a dark base or a near-white one for a light base.
  const QColor shade = mixThemeColor(fill, darkBase ? QColor(0x09, 0x09, 0x14) : QColor(0xfb, 0xee, 0xee), 0.5);
  edit(kNodeSection, [&](QJsonObject& s) {
    writeThemeColor(s, QStringLiteral("GradientColor0"), fill);
    writeThemeColor(s, QStringLiteral("GradientColor1"), fill);
    writeThemeColor(s, QStringLiteral("GradientColor2"), shade);
    writeThemeColor(s, QStringLiteral("GradientColor3"), shade);
    copyCells(s, {"NormalBoundaryColor", "SelectedBoundaryColor"});
  });

  edit(kConnectionSection, [&](QJsonObject& s) { copyCells(s, {"NormalColor", "SelectedColor", "HoveredColor"}); });

  edit(kStateSection, [&](QJsonObject& s) {
    copyCells(s, {"CommentColor", "LockedBackground", "RunningColor", "SuccessColor", "FailureColor"});
  });

  const QColor title = cellColor("text_color");
  edit(kEmbeddedSection, [&](QJsonObject& s) {
    // The title colour also sets the general type colour and, mixed with the node fill, the faded
    // text. Changing Fill therefore alters this section too.
    writeThemeColor(s, QStringLiteral("text_color"), title);
    writeThemeColor(s, QStringLiteral("general_type"), title);
    writeThemeColor(s, QStringLiteral("text_faded"), mixThemeColor(title, fill, 0.1));
    // Reuses the table's own rows, so a port line state added there is written without a change
    // here.
    for (const Row& row : kPortLineRows) copyCells(s, {row.keys[0], row.keys[1], row.keys[2]});
  });

  // The stored name is reduced to the base. After darker is loaded, the document says dark from
  // the first update on, which still gives the same base when it is loaded again.
  document.insert(QLatin1String("theme"), darkBase ? QStringLiteral("dark") : QStringLiteral("light"));
}

// Reports user edits only; loadTheme and resetTo cover the other cases, the latter with a single
// signal of its own.
void ThemeEditorWidget::onColorChanged() {
  if (!updating) emit changed(themeJson());
}

// Replaces the whole document, including entries without a swatch, and then announces the result
// once instead of once per swatch.
void ThemeEditorWidget::resetTo(const QString& builtinTheme) {
  loadTheme(loadEditorStyle(builtinTheme, kBuiltinFolder));
  emit changed(themeJson());
}

// Goes back to the plain theme of the current base. A theme that started from darker resets to
// dark, since only the base is remembered.
void ThemeEditorWidget::onResetRequested() {
  resetTo(darkBase ? QStringLiteral("dark") : QStringLiteral("light"));
}

void ThemeEditorWidget::on_buttonResetDark_clicked() {
  darkBase = true;
  resetTo(QStringLiteral("dark"));
}

void ThemeEditorWidget::on_buttonResetDarker_clicked() {
  darkBase = true;
  resetTo(QStringLiteral("darker"));
}

void ThemeEditorWidget::on_buttonResetLight_clicked() {
  darkBase = false;
  resetTo(QStringLiteral("light"));
}

void ThemeEditorWidget::onExportRequested() {
  const QString path = AskSaveFile(this, tr("Save Custom Theme"), tr("theme JSON file (*.btthm)"),
                                   kestrix::settings::kThemeFolder, QStringLiteral("btthm"));
  // An empty path means that no file was chosen.
  if (path.isEmpty()) return;
  // Gives the file the same content that themeJson would return at this moment.
  updateDocument();
  const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
  // Written whole or not at all: a failed write leaves an existing file as it was.
  if (const auto written = kestrix::writeFileAtomically(path, bytes); !written)
    WarningMessage(this, tr("Error writing file"), QString::fromStdString(written.error()));
}

void ThemeEditorWidget::onImportRequested() {
  const QString path =
      AskOpenFile(this, tr("Load Custom Theme"), tr("theme JSON file (*.btthm)"), kestrix::settings::kThemeFolder);
  if (path.isEmpty()) return;
  QFile file;
  if (const auto refused = kestrix::openRegularFile(file, path)) {
    WarningMessage(this, tr("Error reading file"), *refused);
    return;
  }
  // The size is checked before reading; a file that grew since is read no further than the limit.
  const QByteArray bytes = file.size() > kMaxThemeFileSize ? QByteArray() : file.read(kMaxThemeFileSize + 1);
  // A file of exactly 1048576 bytes passes. The read asks for one byte more than that, so a file
  // that grew after the first size check is recognised by its 1048577 bytes instead of being cut
  // off unnoticed.
  if (file.size() > kMaxThemeFileSize || bytes.size() > kMaxThemeFileSize) {
    WarningMessage(this, tr("Error reading file"), tr("The file is too large for a theme (more than 1 MiB)."));
    return;
  }
  // A failed read can return fewer bytes or none, so the error is tested before loading. Up to
  // this point each early return leaves the current theme as it was.
  if (file.error() != QFileDevice::NoError) {
    WarningMessage(this, tr("Error reading file"), file.errorString());
    return;
  }
  loadTheme(QString::fromUtf8(bytes));
  // Must come before changed: the preferences dialog relays it as the start of a new preview, to
  // which the following change then belongs.
  emit imported();
  emit changed(themeJson());
}
