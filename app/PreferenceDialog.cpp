/*
 * Fills the preferences form from the stored settings, previews theme changes while the dialog is
 * open, and settles them when it closes. A theme choice or custom theme edit is written to the
 * settings at once and then announced, because listeners read the settings again when the signal
 * arrives. That is why the values found at opening are kept: Cancel writes them back. The other
 * fields reach the settings only on OK, in one batch.
 */
#include "app/PreferenceDialog.h"

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include "app/Questions.h"
#include "app/ThemeEditorWidget.h"
#include "app/plugin_registries.h"
#include "app/settings_table.h"
#include "ui_PreferenceDialog.h"

namespace settings = kestrix::settings;

PreferenceDialog::PreferenceDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreferenceDialog>()), opening(std::make_unique<Opening>()) {
  ui->setupUi(this);

  // The list must be filled before the stored logger is selected further down, since
  // setCurrentText can only pick an entry that already exists.
  for (const QString& name : LogWriterRegistry().keys()) ui->comboBoxLoggerPlugins->addItem(name);

  // The raw stored name is remembered, not the radio it maps to. A stored name that matches no
  // radio shows as Custom, yet Cancel writes the same name back unchanged.
  const QString theme = settings::value(settings::kNodeEditorTheme).toString();
  selectTheme(theme);
  opening->previousTheme = theme;

  const QString customStyle = settings::value(settings::kUserCustomStyle).toString();
  // Also decides whether the Custom radio is visible at all: with no stored custom style it stays
  // hidden.
  onCustomThemeChanged(customStyle);
  opening->previousCustomStyle = customStyle;

  // Any other stored value leaves the form's choice, Ask.
  const QString autoload = settings::value(settings::kAutoloadIncludes).toString();
  if (autoload == u"ask") ui->radioAutoloadAsk->setChecked(true);
  if (autoload == u"always") ui->radioAutoloadAlways->setChecked(true);
  if (autoload == u"never") ui->radioAutoloadNever->setChecked(true);

  const auto load = [](QCheckBox* box, const char* key) { box->setChecked(settings::value(key).toBool()); };
  load(ui->checkBoxShowPorts, settings::kPortsShow);
  load(ui->checkBoxSplitPorts, settings::kMultirowPorts);
  load(ui->checkBoxSplitAdaptive, settings::kMultirowAdaptive);
  load(ui->checkBoxShowPrePost, settings::kPrepostShow);
  load(ui->checkBoxTelemetry, settings::kAllowTelemetry);
  load(ui->checkBoxIndentXML, settings::kIndentXml);
  load(ui->checkBoxDeprecatedXML, settings::kOldXml);
  load(ui->checkBoxOmitEmptyPort, settings::kOmitEmpty);
  load(ui->checkBoxValidatePorts, settings::kValidatePorts);

  // The spin box clamps to its range, and OK writes the clamped value.
  ui->spinBoxTimeout->setValue(settings::value(settings::kMonitorTimeout).toInt());

  // A name that no loaded plug-in has leaves the first one selected.
  const QString logger = settings::value(settings::kMonitorCurrentLogger).toString();
  // An empty name is stored when OK is pressed with no plug-in in the list; it is skipped here.
  if (!logger.isEmpty()) ui->comboBoxLoggerPlugins->setCurrentText(logger);

  // Only 3 selects version 3. Any other stored number, or a missing one, shows version 4, and OK
  // then stores 4.
  if (settings::value(settings::kFormat).toInt() == 3)
    ui->radioButtonV3->setChecked(true);
  else
    ui->radioButtonV4->setChecked(true);

  connect(ui->buttonEditCustomTheme, &QPushButton::clicked, this, &PreferenceDialog::onEditThemeRequested);
  // Connected last, so loading the stored theme above wrote nothing. The toggle that unchecks the
  // previous radio is not a choice.
  connect(ui->buttonGroupTheme, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
    if (!checked) return;
    // The name is stored before the signals go out, as receivers of themeChanged read it from the
    // settings. The preview start comes first so that the change after it counts as part of the
    // new preview.
    settings::setValue(settings::kNodeEditorTheme, currentThemeName(), settings::Change::User);
    emit themePreviewStarted();
    emit themeChanged();
  });
}

PreferenceDialog::~PreferenceDialog() = default;

void PreferenceDialog::setCurrentTab(int index) {
  ui->tabWidget->setCurrentIndex(index);
}

// Custom is the answer whenever none of the three built-in radios is checked, which mirrors the
// last branch of selectTheme.
QString PreferenceDialog::currentThemeName() const {
  if (ui->radioDarkTheme->isChecked()) return QStringLiteral("dark");
  if (ui->radioDarkerTheme->isChecked()) return QStringLiteral("darker");
  if (ui->radioLightTheme->isChecked()) return QStringLiteral("light");
  return QStringLiteral("custom");
}

// Once the constructor has connected the button group, checking another radio here also stores its
// name and emits both theme signals. Checking the radio that is already checked does neither.
void PreferenceDialog::selectTheme(const QString& theme) {
  if (theme == u"dark")
    ui->radioDarkTheme->setChecked(true);
  else if (theme == u"darker")
    ui->radioDarkerTheme->setChecked(true);
  else if (theme == u"light")
    ui->radioLightTheme->setChecked(true);
  else
    ui->radioCustomTheme->setChecked(true);
}

void PreferenceDialog::onCustomThemeChanged(const QString& themeJson) {
  if (themeJson.isEmpty()) {
    ui->radioCustomTheme->hide();
    return;
  }
  // Still offered: the theme loader decides whether it can be used.
  const QJsonObject theme = QJsonDocument::fromJson(themeJson.toUtf8()).object();
  // Text that is not a JSON object parses to an empty object, so it ends in the same warning as a
  // theme without a name.
  if (theme.value(QLatin1String("theme")).toString().isEmpty())
    qWarning("PreferenceDialog: invalid custom theme loaded.");
  ui->radioCustomTheme->setText(tr("Custom"));
  ui->radioCustomTheme->show();
}

// Serves both live edits and the undo after Cancel. The text is stored before the signal, and an
// empty text, restored when there was no custom style before, hides the Custom radio again.
void PreferenceDialog::applyCustomStyle(const QString& themeJson) {
  settings::setValue(settings::kUserCustomStyle, themeJson, settings::Change::User);
  onCustomThemeChanged(themeJson);
  emit themeChanged();
}

void PreferenceDialog::onEditThemeRequested() {
  QDialog dialog(this);
  dialog.setWindowTitle(tr("Customize Theme"));
  // Taken before Custom gets selected below, because it is both the theme the editor starts from
  // and the one that Cancel returns to.
  const QString base = currentThemeName();
  auto* editor = new ThemeEditorWidget(base, &dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(editor);
  layout->addWidget(buttons);

  const QString previous = settings::value(settings::kUserCustomStyle).toString();
  emit themePreviewStarted();
  // The editor's text is stored before Custom is selected, so the restyle triggered by the radio
  // already finds the new custom style.
  applyCustomStyle(editor->themeJson());
  selectTheme(QStringLiteral("custom"));
  // The editor emits imported before changed, so relaying both in that order makes each imported
  // file the start of a new preview.
  connect(editor, &ThemeEditorWidget::imported, this, &PreferenceDialog::themePreviewStarted);
  connect(editor, &ThemeEditorWidget::changed, this, &PreferenceDialog::applyCustomStyle);

  // Nothing is left to write on OK, since each edit was stored as it happened.
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) return;
  // The old text goes back first, then the radio. If the base was dark, the radio change stores
  // the name and announces it; if it was custom, the radio does not change and the signal from
  // applyCustomStyle alone restores the look.
  applyCustomStyle(previous);
  selectTheme(base);
}

// No connect call in the constructor names this slot or the rejected one. Their names follow Qt's
// pattern for connection by object and signal name, so renaming the slots or the dialog object
// would cut them off from OK and Cancel.
void PreferenceDialog::on_PreferenceDialog_accepted() {
  // One save for the whole form, so that a file that cannot be written is logged once.
  QList<std::pair<const char*, QVariant>> values{{settings::kNodeEditorTheme, currentThemeName()}};
  if (ui->radioAutoloadAsk->isChecked())
    values.append({settings::kAutoloadIncludes, QStringLiteral("ask")});
  else if (ui->radioAutoloadAlways->isChecked())
    values.append({settings::kAutoloadIncludes, QStringLiteral("always")});
  else if (ui->radioAutoloadNever->isChecked())
    values.append({settings::kAutoloadIncludes, QStringLiteral("never")});
  const auto store = [&](const char* key, const QCheckBox* box) { values.append({key, box->isChecked()}); };
  store(settings::kPortsShow, ui->checkBoxShowPorts);
  store(settings::kMultirowPorts, ui->checkBoxSplitPorts);
  store(settings::kMultirowAdaptive, ui->checkBoxSplitAdaptive);
  store(settings::kPrepostShow, ui->checkBoxShowPrePost);
  store(settings::kAllowTelemetry, ui->checkBoxTelemetry);
  store(settings::kIndentXml, ui->checkBoxIndentXML);
  store(settings::kOldXml, ui->checkBoxDeprecatedXML);
  store(settings::kOmitEmpty, ui->checkBoxOmitEmptyPort);
  store(settings::kValidatePorts, ui->checkBoxValidatePorts);
  values.append({settings::kMonitorTimeout, ui->spinBoxTimeout->value()});
  values.append({settings::kMonitorCurrentLogger, ui->comboBoxLoggerPlugins->currentText()});
  values.append({settings::kFormat, ui->radioButtonV3->isChecked() ? 3 : 4});
  settings::setValues(values, settings::Change::User);
}

// The name goes back in every case, but the custom style only if the custom theme was active at
// opening. Otherwise a style accepted in the Customize Theme dialog stays stored for later use.
void PreferenceDialog::on_PreferenceDialog_rejected() {
  QList<std::pair<const char*, QVariant>> values{{settings::kNodeEditorTheme, opening->previousTheme}};
  if (opening->previousTheme == u"custom") values.append({settings::kUserCustomStyle, opening->previousCustomStyle});
  settings::setValues(values, settings::Change::User);
  emit themeChanged();
}
