/*
 * Drives the preferences dialog through its named child widgets and compares the settings it
 * leaves behind with complete expected sets. A typical case empties and fills the settings with
 * store(), builds the dialog, which reads them, presses OK or Cancel, and counts the themeChanged
 * signals on the way. The nested theme dialog is mostly handled by a scripted callback, while one
 * case runs both dialogs modally. The last two classes take pictures of the dialogs and make the
 * settings file impossible to write or read.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>

#include "app/ColorSelectorWidget.h"
#include "app/PreferenceDialog.h"
#include "app/ThemeEditorWidget.h"
#include "app/message_handler.h"
#include "app/plugin_registries.h"
#include "kx_grab.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "kx_unprivileged.h"
#include "model/settings_file.h"

namespace {

using kxtest::colourCount;
using kxtest::keepPicture;

constexpr char kTheme[] = "Settings::node_editor_theme";
constexpr char kCustom[] = "Settings::user_custom_style";

// Gives an empty string when there is no built-in theme of that name.
QString builtinTheme(const QString& name) {
  QFile file(":/resources/editor_style_" + name + ".json");
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces everything stored, not just the given keys, so that storedAsText() can be compared with
// a full list. The local QSettings is gone on return; a dialog has to be built after this call to
// see the values.
void store(const QVariantMap& values) {
  QSettings settings;
  settings.clear();
  for (auto it = values.begin(); it != values.end(); ++it) settings.setValue(it.key(), it.value());
}

// An absent key and an empty value both come back as an empty string, so callers cannot tell the
// two apart.
QString stored(const QString& key) {
  return QSettings().value(key).toString();
}

// Null when no child has that name and type. The callers use the result unchecked, so renaming a
// widget in the dialog crashes these tests rather than failing a comparison.
template <typename T>
T* child(QObject& parent, const QString& name) {
  return parent.findChild<T*>(name);
}

// What the dialog shows: every radio and check box by name (checked or not), the spin box and the
// combo's current text.
QVariantMap shown(PreferenceDialog& dialog) {
  QVariantMap state;
  // Collects by type, not from a list, so a checkable button added to the dialog turns up here by
  // itself and has to be added to kDefaultsShown as well.
  for (auto* button : dialog.findChildren<QAbstractButton*>())
    if (button->isCheckable()) state[button->objectName()] = button->isChecked();
  state["spinBoxTimeout"] = child<QSpinBox>(dialog, "spinBoxTimeout")->value();
  state["comboBoxLoggerPlugins"] = child<QComboBox>(dialog, "comboBoxLoggerPlugins")->currentText();
  return state;
}

// Clicks the real button, so the dialog's own accept and reject handling runs as it does for a
// user.
void press(PreferenceDialog& dialog, QDialogButtonBox::StandardButton which) {
  child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Everything the dialog writes on OK, with nothing stored beforehand.
const QVariantMap kDefaultsWritten{
    {"Settings::node_editor_theme", "dark"},
    {"Settings::autoload_includes", "ask"},
    {"Settings::ports_show", true},
    {"Settings::multirow_ports", false},
    {"Settings::multirow_adaptive", false},
    {"Settings::prepost_show", true},
    {"Settings::allow_telemetry", false},
    {"Settings::indent_XML", true},
    {"Settings::old_XML", false},
    {"Settings::omit_empty", false},
    {"Settings::validate_ports", true},
    {"Settings::monitor_timeout", 500},
    {"Settings::monitor_current_logger", ""},
    {"Kestrix::format", 4},
};

// Keyed by object name and compared as a whole with shown(), so each checkable button needs an
// entry, including the unchecked radios of a group.
const QVariantMap kDefaultsShown{
    {"radioButtonV4", true},          {"radioButtonV3", false},        {"radioDarkTheme", true},
    {"radioDarkerTheme", false},      {"radioLightTheme", false},      {"radioCustomTheme", false},
    {"checkBoxShowPorts", true},      {"checkBoxShowPrePost", true},   {"checkBoxSplitPorts", false},
    {"checkBoxSplitAdaptive", false}, {"radioAutoloadAsk", true},      {"radioAutoloadAlways", false},
    {"radioAutoloadNever", false},    {"checkBoxIndentXML", true},     {"checkBoxDeprecatedXML", false},
    {"checkBoxOmitEmptyPort", false}, {"checkBoxValidatePorts", true}, {"checkBoxTelemetry", false},
    {"spinBoxTimeout", 500},          {"comboBoxLoggerPlugins", ""},
};

// Works on a copy and leaves the base as it is. Keys in changes replace those in base or are
// added: with(kDefaultsShown, {{"spinBoxTimeout", 100}}) is the default display with 100 in place
// of 500.
QVariantMap with(QVariantMap base, const QVariantMap& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) base[it.key()] = it.value();
  return base;
}

// The values as the settings file keeps them.
QStringList asText(const QVariantMap& values) {
  // Values are compared as text because an INI file gives strings back: the number 500 and a
  // stored "500" both become "Settings::monitor_timeout=500", and a true flag becomes "true".
  QStringList out;
  for (auto it = values.begin(); it != values.end(); ++it) out << it.key() + "=" + it.value().toString();
  return out;
}

QStringList storedAsText() {
  QSettings settings;
  QStringList out;
  for (const QString& key : settings.allKeys()) out << key + "=" + settings.value(key).toString();
  // Puts the lines in key order, the order in which asText() walks its map.
  out.sort();
  return out;
}

}  // namespace

class PreferenceLoadTest : public QObject {
  Q_OBJECT
 private slots:
  // What is stored, what the dialog shows, and what OK writes. OK writes every key but the custom
  // theme; construction writes nothing.
  void loadAndAccept_data() {
    // The stored settings, the expected state of the widgets, and the values OK is expected to
    // write over the stored ones.
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("display");
    QTest::addColumn<QVariantMap>("written");
    QTest::newRow("nothing stored") << QVariantMap() << kDefaultsShown << kDefaultsWritten;
    // A number outside the spin box's range shows as the nearest end, and OK writes the shown
    // number back: 50 becomes 100, and 9000 in the next row becomes 5000.
    QTest::newRow("timeout 50") << QVariantMap{{"Settings::monitor_timeout", 50}}
                                << with(kDefaultsShown, {{"spinBoxTimeout", 100}})
                                << with(kDefaultsWritten, {{"Settings::monitor_timeout", 100}});
    QTest::newRow("timeout 9000") << QVariantMap{{"Settings::monitor_timeout", 9000}}
                                  << with(kDefaultsShown, {{"spinBoxTimeout", 5000}})
                                  << with(kDefaultsWritten, {{"Settings::monitor_timeout", 5000}});
    // An unknown word falls back to the default choice, so "sometimes" is replaced by "ask" on OK.
    QTest::newRow("autoload sometimes") << QVariantMap{{"Settings::autoload_includes", "sometimes"}} << kDefaultsShown
                                        << kDefaultsWritten;
    QTest::newRow("autoload never") << QVariantMap{{"Settings::autoload_includes", "never"}}
                                    << with(kDefaultsShown, {{"radioAutoloadAsk", false}, {"radioAutoloadNever", true}})
                                    << with(kDefaultsWritten, {{"Settings::autoload_includes", "never"}});
    QTest::newRow("autoload always") << QVariantMap{{"Settings::autoload_includes", "always"}}
                                     << with(kDefaultsShown,
                                             {{"radioAutoloadAsk", false}, {"radioAutoloadAlways", true}})
                                     << with(kDefaultsWritten, {{"Settings::autoload_includes", "always"}});
    // The same fallback for a number: format 7 matches neither radio, so version 4 is shown and 4
    // is written.
    QTest::newRow("format 7") << QVariantMap{{"Kestrix::format", 7}} << kDefaultsShown << kDefaultsWritten;
    QTest::newRow("format 3") << QVariantMap{{"Kestrix::format", 3}}
                              << with(kDefaultsShown, {{"radioButtonV4", false}, {"radioButtonV3", true}})
                              << with(kDefaultsWritten, {{"Kestrix::format", 3}});
    // Unlike the unknown values above, an unknown theme name does not fall back to the default: it
    // selects the custom radio, and OK replaces the name with "custom".
    QTest::newRow("theme Solarized") << QVariantMap{{kTheme, "Solarized"}}
                                     << with(kDefaultsShown, {{"radioDarkTheme", false}, {"radioCustomTheme", true}})
                                     << with(kDefaultsWritten, {{kTheme, "custom"}});
    QTest::newRow("theme darker") << QVariantMap{{kTheme, "darker"}}
                                  << with(kDefaultsShown, {{"radioDarkTheme", false}, {"radioDarkerTheme", true}})
                                  << with(kDefaultsWritten, {{kTheme, "darker"}});
    // One flag at a time the other way round: each check box reads and writes its own key.
    const QList<std::pair<QString, QString>> flags{{"Settings::ports_show", "checkBoxShowPorts"},
                                                   {"Settings::multirow_ports", "checkBoxSplitPorts"},
                                                   {"Settings::multirow_adaptive", "checkBoxSplitAdaptive"},
                                                   {"Settings::prepost_show", "checkBoxShowPrePost"},
                                                   {"Settings::allow_telemetry", "checkBoxTelemetry"},
                                                   {"Settings::indent_XML", "checkBoxIndentXML"},
                                                   {"Settings::old_XML", "checkBoxDeprecatedXML"},
                                                   {"Settings::omit_empty", "checkBoxOmitEmptyPort"},
                                                   {"Settings::validate_ports", "checkBoxValidatePorts"}};
    // Takes the opposite of each default. Settings::ports_show is true by default, so its row
    // stores false and expects checkBoxShowPorts unchecked and false written, with all else at the
    // defaults. Two boxes with swapped keys would fail here.
    for (const auto& [key, box] : flags) {
      const bool value = !kDefaultsWritten.value(key).toBool();
      QTest::addRow("%s flipped", qPrintable(key)) << QVariantMap{{key, value}} << with(kDefaultsShown, {{box, value}})
                                                   << with(kDefaultsWritten, {{key, value}});
    }
    const QVariantMap flipped{
        {"Settings::ports_show", false},   {"Settings::multirow_ports", true},  {"Settings::multirow_adaptive", true},
        {"Settings::prepost_show", false}, {"Settings::allow_telemetry", true}, {"Settings::indent_XML", false},
        {"Settings::old_XML", true},       {"Settings::omit_empty", true},      {"Settings::validate_ports", false}};
    // All nine flags at once, which shows that no box resets another while the dialog loads or
    // saves.
    QTest::newRow("every flag flipped") << flipped
                                        << with(kDefaultsShown, {{"checkBoxShowPorts", false},
                                                                 {"checkBoxSplitPorts", true},
                                                                 {"checkBoxSplitAdaptive", true},
                                                                 {"checkBoxShowPrePost", false},
                                                                 {"checkBoxTelemetry", true},
                                                                 {"checkBoxIndentXML", false},
                                                                 {"checkBoxDeprecatedXML", true},
                                                                 {"checkBoxOmitEmptyPort", true},
                                                                 {"checkBoxValidatePorts", false}})
                                        << with(kDefaultsWritten, flipped);
  }
  void loadAndAccept() {
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, display);
    QFETCH(QVariantMap, written);
    store(before);
    PreferenceDialog dialog;
    QSignalSpy themeChanged(&dialog, &PreferenceDialog::themeChanged);
    // Checked before any button is pressed, since a write made during construction would be hidden
    // by the ones OK makes.
    QCOMPARE(storedAsText(), asText(before));
    QCOMPARE(shown(dialog), display);

    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // OK announces nothing, not even in the "theme Solarized" row, where the stored name changes
    // to "custom".
    QCOMPARE(themeChanged.count(), 0);
    // Keys that were stored before stay, and the written ones take precedence over them.
    QCOMPARE(storedAsText(), asText(with(before, written)));
  }

  void tabs() {
    PreferenceDialog dialog;
    auto* tabs = child<QTabWidget>(dialog, "tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    // In tab order, because setCurrentTab() takes the index; moving a tab in the dialog means
    // moving its name here.
    const QStringList names{"tabGeneral", "tabEditor", "tabMonitor", "tabTelemetry"};
    for (int i = 0; i < 4; ++i) {
      dialog.setCurrentTab(i);
      QCOMPARE(tabs->currentWidget()->objectName(), names[i]);
    }
  }
};

// The writer plug-ins are process-wide, so the cases that need some run in their own process.
class PreferenceLoggerTest : public QObject {
  Q_OBJECT
 private slots:
  // The dialog only lists the names here, so null writers will do. B goes in before A so that the
  // order in the combo box shows sorting and not the order of registration.
  void initTestCase() {
    registerLogWriter("B", nullptr);
    registerLogWriter("A", nullptr);
  }

  void logger_data() {
    QTest::addColumn<QVariant>("before");  // invalid: nothing stored
    QTest::addColumn<QString>("display");
    // With no match for the stored name the first entry is shown, and OK then stores that entry in
    // its place, so "Nope" ends up as "A".
    QTest::newRow("unknown name") << QVariant("Nope") << "A";
    QTest::newRow("second writer") << QVariant("B") << "B";
    QTest::newRow("nothing stored") << QVariant() << "A";
    QTest::newRow("empty name") << QVariant("") << "A";
  }
  void logger() {
    QFETCH(QVariant, before);
    QFETCH(QString, display);
    // An invalid QVariant leaves the key out altogether, which is a different case from storing an
    // empty name.
    store(before.isValid() ? QVariantMap{{"Settings::monitor_current_logger", before}} : QVariantMap());
    PreferenceDialog dialog;
    auto* combo = child<QComboBox>(dialog, "comboBoxLoggerPlugins");
    // Holds only while nothing else in this process registers a writer.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString("A"));  // in name order
    QCOMPARE(combo->currentText(), display);
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(stored("Settings::monitor_current_logger"), display);
  }
};

class PreferenceThemeTest : public QObject {
  Q_OBJECT
 private slots:
  // Cancel writes the opening theme back (and the opening custom theme when that was in force)
  // and announces it once; nothing else is written.
  void cancelWithoutChanges_data() {
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after");
    // Cancel is not free of writes: with nothing stored, the default theme the dialog opened with
    // is stored explicitly.
    QTest::newRow("nothing stored") << QVariantMap() << QVariantMap{{kTheme, "dark"}};
    QTest::newRow("light") << QVariantMap{{kTheme, "light"}} << QVariantMap{{kTheme, "light"}};
    QTest::newRow("custom") << QVariantMap{{kTheme, "custom"}, {kCustom, "{\"theme\": \"dark\"}"}}
                            << QVariantMap{{kTheme, "custom"}, {kCustom, "{\"theme\": \"dark\"}"}};
    QTest::newRow("dark with a custom theme kept") << QVariantMap{{kTheme, "dark"}, {kCustom, "{\"theme\": \"dark\"}"}}
                                                   << QVariantMap{{kTheme, "dark"}, {kCustom, "{\"theme\": \"dark\"}"}};
  }
  void cancelWithoutChanges() {
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, after);
    store(before);
    PreferenceDialog dialog;
    QSignalSpy themeChanged(&dialog, &PreferenceDialog::themeChanged);
    press(dialog, QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(themeChanged.count(), 1);
    // The full comparison shows that Cancel adds none of the other keys that OK would write.
    QCOMPARE(storedAsText(), asText(after));
  }

  // Each radio chosen is written and announced at once; the radio unchecked on the way writes
  // nothing. Cancel goes back to the opening theme.
  void radiosPreviewLive() {
    store({});
    PreferenceDialog dialog;
    QSignalSpy themeChanged(&dialog, &PreferenceDialog::themeChanged);
    // click() acts like a user and unchecks the previous radio as well. Both radios change state,
    // yet the count goes up by one.
    child<QRadioButton>(dialog, "radioLightTheme")->click();
    QCOMPARE(stored(kTheme), QString("light"));
    QCOMPARE(themeChanged.count(), 1);
    child<QRadioButton>(dialog, "radioDarkerTheme")->click();
    QCOMPARE(stored(kTheme), QString("darker"));
    QCOMPARE(themeChanged.count(), 2);
    press(dialog, QDialogButtonBox::Cancel);
    QCOMPARE(stored(kTheme), QString("dark"));
    QCOMPARE(themeChanged.count(), 3);
    // The previews and Cancel leave the theme as the only key.
    QCOMPARE(storedAsText(), QStringList{"Settings::node_editor_theme=dark"});
  }

  // The Customize Theme dialog stores the editor's theme as the custom theme and switches to it;
  // every edit in it is stored and announced; Cancel there undoes both.
  void customizeThenCancel_data() {
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("openingBase");  // "theme" of the editor's first text
    QTest::newRow("from dark") << "dark"
                               << "dark";
    QTest::newRow("from light") << "light"
                                << "light";
  }
  void customizeThenCancel() {
    QFETCH(QString, opening);
    QFETCH(QString, openingBase);
    store({{kTheme, opening}});
    PreferenceDialog dialog;
    auto* custom = child<QRadioButton>(dialog, "radioCustomTheme");
    // Without a stored custom theme there is nothing to choose, so the radio is hidden until the
    // editor creates one.
    QVERIFY(custom->isHidden());
    QSignalSpy themeChanged(&dialog, &PreferenceDialog::themeChanged);

    QStringList seen;  // checked inside the open dialog
    kxtest::ScriptedQuestionsScope questions;
    // Receives the nested dialog in place of a user, and its return value stands for the dialog's
    // result. The findings go into a list to be compared later, because the Qt Test macros leave
    // the function with a plain return, which a lambda returning int cannot contain.
    questions->onDialog = [&](QDialog& nested) {
      auto* editor = nested.findChild<ThemeEditorWidget*>();
      if (!editor) return int(QDialog::Rejected);
      seen << nested.windowTitle();
      // Already filled when the callback runs: opening the editor stores its theme before any edit
      // is made.
      const QString first = stored(kCustom);
      seen << QJsonDocument::fromJson(first.toUtf8()).object().value("theme").toString();
      seen << (first == editor->themeJson() ? "custom theme is the editor's" : "custom theme differs");
      seen << (custom->isHidden() ? "radio hidden" : "radio shown") << (custom->isChecked() ? "checked" : "unchecked");
      seen << stored(kTheme) << QString::number(themeChanged.count());
      // A colour edit is stored and announced at once.
      editor->findChild<ColorSelectorWidget*>("RunningColor")->setColor(QColor(1, 2, 3));
      // The text to look for is QColor(1, 2, 3) written in hexadecimal.
      seen << (stored(kCustom).contains("#010203") ? "edit stored" : "edit lost")
           << QString::number(themeChanged.count());
      return int(QDialog::Rejected);
    };
    child<QPushButton>(dialog, "buttonEditCustomTheme")->click();
    // Opening the editor has caused two announcements by the time the callback runs, and the
    // colour edit makes the third. A callback that does not run or finds no editor leaves the list
    // empty and fails here.
    QCOMPARE(seen, (QStringList{"Customize Theme", openingBase, "custom theme is the editor's", "radio shown",
                                "checked", "custom", "2", "edit stored", "3"}));
    QCOMPARE(stored(kCustom), QString());
    QVERIFY(custom->isHidden());
    // The radio has to go back along with the stored theme; otherwise a later OK would write
    // "custom" again.
    QVERIFY(child<QRadioButton>(dialog, opening == "dark" ? "radioDarkTheme" : "radioLightTheme")->isChecked());
    QCOMPARE(stored(kTheme), opening);
    QCOMPARE(themeChanged.count(), 5);  // the custom theme put back, then the radio
  }

  // An edit accepted in Customize Theme stays; cancelling the preferences then restores the theme,
  // and the custom theme only when it was the opening theme.
  void customizeOkThenCancel_data() {
    QTest::addColumn<QString>("opening");
    QTest::addColumn<bool>("editKept");
    QTest::newRow("opening on custom") << "custom" << false;
    QTest::newRow("opening on dark") << "dark" << true;
  }
  void customizeOkThenCancel() {
    QFETCH(QString, opening);
    QFETCH(bool, editKept);
    // A complete built-in theme serves as the custom theme, so the text after the edit differs
    // from it and the final comparison can tell the two apart.
    const QString original = builtinTheme("light");
    store({{kTheme, opening}, {kCustom, original}});
    PreferenceDialog dialog;
    kxtest::ScriptedQuestionsScope questions;
    QString edited;
    questions->onDialog = [&](QDialog& nested) {
      auto* editor = nested.findChild<ThemeEditorWidget*>();
      if (!editor) return int(QDialog::Rejected);
      editor->findChild<ColorSelectorWidget*>("GradientColor0")->setColor(QColor(0x10, 0x20, 0x30));
      // Taken after the colour change, so it is the exact text expected in the settings once the
      // editor is accepted.
      edited = editor->themeJson();
      return int(QDialog::Accepted);
    };
    child<QPushButton>(dialog, "buttonEditCustomTheme")->click();
    // Also catches a callback that never ran, as edited would then still be empty.
    QVERIFY(edited.contains("#102030"));
    QCOMPARE(stored(kCustom), edited);
    QCOMPARE(stored(kTheme), QString("custom"));
    QVERIFY(child<QRadioButton>(dialog, "radioCustomTheme")->isChecked());

    press(dialog, QDialogButtonBox::Cancel);
    QCOMPARE(stored(kTheme), opening);
    // Opening on "custom", the preferences put the original text back. Opening on "dark", they
    // restore only the theme's name, and the accepted edit stays stored for later use.
    QCOMPARE(stored(kCustom), editKept ? edited : original);
  }

  // The editor opened on the custom theme starts from the stored text, and OK keeps "custom".
  void storedCustomWithoutStyle() {
    // Only the name is stored, without a theme text. The custom radio is then checked and hidden
    // at the same time, and OK must keep the choice although the user cannot see it.
    store({{kTheme, "custom"}});
    PreferenceDialog dialog;
    auto* custom = child<QRadioButton>(dialog, "radioCustomTheme");
    QVERIFY(custom->isChecked());
    QVERIFY(custom->isHidden());
    press(dialog, QDialogButtonBox::Ok);
    QCOMPARE(stored(kTheme), QString("custom"));
  }

  // A custom theme without a "theme" name is still offered, with a warning in the log.
  void customStyleCheck_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("offered");
    // Text that parses but has no name, text that does not parse, and an empty name are treated
    // alike: one warning, and the radio is still offered.
    QTest::newRow("empty object") << "{}" << true << true;
    QTest::newRow("does not parse") << "{ nope" << true << true;
    QTest::newRow("empty name") << R"({"theme": ""})" << true << true;
    QTest::newRow("named") << R"({"theme": "light"})" << false << true;
    QTest::newRow("no custom theme") << "" << false << false;
  }
  void customStyleCheck() {
    QFETCH(QString, style);
    QFETCH(bool, warned);
    QFETCH(bool, offered);
    store({{kCustom, style}});
    // Has to exist before the dialog, because the warning is logged while the dialog is being
    // constructed.
    kxtest::LogCapture log;
    PreferenceDialog dialog;
    QStringList lines;
    for (const auto& line : log.lines())
      if (line.type == QtWarningMsg) lines << FormatLogLine(line.type, line.text);
    QCOMPARE(lines.size(), warned ? 1 : 0);
    if (warned)
      QVERIFY2(QRegularExpression("^Warning: .+ - PreferenceDialog: invalid custom theme loaded\\.$")
                   .match(lines[0])
                   .hasMatch(),
               qPrintable(lines[0]));
    auto* custom = child<QRadioButton>(dialog, "radioCustomTheme");
    QCOMPARE(!custom->isHidden(), offered);
    QCOMPARE(custom->text(), QString("Custom"));
  }

  // The real dialogs, run modally: Customize Theme reset to Light and accepted, then the
  // preferences cancelled.
  void realDialogs() {
    // There is no scripted scope in this case, so both dialogs run their own modal event loops and
    // timers have to do the clicking.
    store({{kTheme, "dark"}});
    PreferenceDialog dialog;
    QStringList steps;
    // Fires once exec() below has started its event loop. If another widget is modal by then, it
    // returns early and the missing step shows in the comparison of steps.
    QTimer::singleShot(0, &dialog, [&] {
      if (QApplication::activeModalWidget() != &dialog) return;
      steps << "preferences";
      // Has to be set before the button is clicked: the click does not return while the nested
      // dialog is open, and only that dialog's event loop can fire this timer.
      QTimer::singleShot(0, &dialog, [&] {
        QWidget* nested = QApplication::activeModalWidget();
        if (!nested || nested == &dialog || !nested->findChild<ThemeEditorWidget*>()) return;
        steps << nested->windowTitle();
        nested->findChild<QPushButton*>("buttonResetLight")->click();
        nested->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      });
      child<QPushButton>(dialog, "buttonEditCustomTheme")->click();  // returns when the nested dialog closes
      // Read between the two closings: the accepted editor has left "custom" as the theme, with
      // the light base in its text.
      steps << stored(kTheme) + " " +
                   QJsonDocument::fromJson(stored(kCustom).toUtf8()).object().value("theme").toString();
      press(dialog, QDialogButtonBox::Cancel);
    });
    // Ends a run that got stuck. It closes the modal widgets one after the other, the nested one
    // first, so that exec() returns and the case fails instead of hanging.
    QTimer::singleShot(10000, &dialog, [] {
      while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(steps, (QStringList{"preferences", "Customize Theme", "custom light"}));
    // The theme goes back to the opening one, while the custom theme accepted in the editor stays,
    // since it was not in force at the start.
    QCOMPARE(stored(kTheme), QString("dark"));
    QCOMPARE(QJsonDocument::fromJson(stored(kCustom).toUtf8()).object().value("theme").toString(), QString("light"));
  }
};

// Pictures of the dialog's tabs and of the theme editor on both bases.
class PreferenceDialogGrab : public QObject {
  Q_OBJECT
 private slots:
  void tabs() {
    // A value other than the default of 500, and within the spin box's range, so the monitor
    // picture shows a loaded setting.
    store({{"Settings::monitor_timeout", 750}});
    PreferenceDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(710, 570));
    QList<QImage> pictures;
    const QStringList names{"general", "editor", "monitor", "telemetry"};
    for (int i = 0; i < 4; ++i) {
      dialog.setCurrentTab(i);
      // Lets the newly chosen tab finish its pending layout and painting before it is grabbed.
      QCoreApplication::processEvents();
      pictures << keepPicture(dialog.grab().toImage(), "preferences_" + names[i] + ".png");
      // A blank or barely painted tab has only a few colours and fails here.
      QVERIFY(colourCount(pictures.last()) > 4);
    }
    // Compares each tab with the one before it, which is enough to notice a tab switch that had no
    // effect.
    for (int i = 1; i < 4; ++i) QVERIFY(pictures[i] != pictures[i - 1]);
  }

  // Each cell shows its colour: the swatch's centre is the theme's fill colour.
  void themeEditor_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QColor>("fill");
    // Has to agree with the first gradient colour of the built-in theme of that name; changing the
    // theme's file means changing it here too.
    QTest::newRow("dark") << "dark" << QColor("#2b3558");
    QTest::newRow("light") << "light" << QColor("#f4f8f8");
  }
  void themeEditor() {
    QFETCH(QString, base);
    QFETCH(QColor, fill);
    store({{kTheme, base}});
    PreferenceDialog dialog;
    QImage picture;
    QPoint fillCentre;
    QSize size;
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& nested) {
      // The scripted callback gets a dialog that is not on screen yet, so it is shown here, and
      // its layout is settled before positions are read.
      nested.show();
      if (!QTest::qWaitForWindowExposed(&nested)) return int(QDialog::Rejected);
      QCoreApplication::processEvents();
      size = nested.findChild<ThemeEditorWidget*>()->size();
      picture = keepPicture(nested.grab().toImage(), "customize_theme_" + base + ".png");
      auto* cell = nested.findChild<ColorSelectorWidget*>("GradientColor0");
      // Translated into the nested dialog's coordinates, because the picture is of the whole
      // dialog and not of the cell.
      fillCentre = cell->mapTo(&nested, QPoint(12, 12));
      return int(QDialog::Rejected);
    };
    child<QPushButton>(dialog, "buttonEditCustomTheme")->click();
    // Still null if the callback did not run or the dialog was not exposed in time.
    QVERIFY(!picture.isNull());
    QVERIFY(size.width() >= 450);
    // The picture is in device pixels and the point in logical ones: at a ratio of 2, a centre at
    // (100, 40) is read at (200, 80).
    QCOMPARE(picture.pixelColor(fillCentre * picture.devicePixelRatio()), fill);
  }
};

// Settings the user cannot write: the preferences chosen are not kept, the log says so with the
// file's path and why at every save, the user is told once, and whatever was at the file's place
// stays as it was.
class PreferenceNotSavedTest : public QObject {
  Q_OBJECT
 private slots:
  void notSavedIsTold_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // in the log line; %1: the settings folder
    // The system's own wording for the error, so the expectation follows the platform's text and
    // is not spelled out here.
    QTest::newRow("read-only file") << "read-only file" << qt_error_string(EACCES);
    QTest::newRow("read-only folder") << "read-only folder"
                                      << "no file can be made in %1: " + qt_error_string(EACCES);
    QTest::newRow("folder at the path") << "folder" << "not a regular file";
    QTest::newRow("unreadable file") << "unreadable file" << qt_error_string(EACCES);
  }
  void notSavedIsTold() {
    KX_RUN_UNPRIVILEGED();
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = kestrix::settingsFilePath();
    const QString folder = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(folder));
    // Compared byte for byte at the end. Indenting is true and the old format false in it, so both
    // check box changes below really differ from what is stored.
    const QByteArray old = "[General]\nSettings%3A%3Aindent_XML=true\nSettings%3A%3Aold_XML=false\n";
    if (kind == "folder") {
      QVERIFY(QDir().mkdir(path));
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    // A failed QVERIFY in here leaves only the lambda. The case is marked as failed, but the lines
    // after the call still run.
    const auto permissions = [&](const QString& at, QFile::Permissions given) { QVERIFY(QFile::setPermissions(at, given)); };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions folderRights = readWrite | QFile::ExeOwner;
    if (kind == "read-only file") permissions(path, QFile::ReadOwner);
    if (kind == "unreadable file") permissions(path, QFile::WriteOwner);
    // The file itself stays writable; what is refused is making a new file beside it. The execute
    // right stays so that the path inside the folder can still be reached.
    if (kind == "read-only folder") permissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const QString blocked = kind == "read-only folder" ? folder : path;
    // The unreadable file may still be written, so reading is the access that has to be refused
    // there; for the other kinds it is writing.
    const int denied = kind == "unreadable file" ? R_OK : W_OK;
    // The superuser gets past permission bits, and then nothing would be blocked. The rights are
    // put back before the skip, so no locked file or folder is left behind.
    if (kind != "folder" && ::access(QFile::encodeName(blocked).constData(), denied) == 0) {
      permissions(blocked, kind == "read-only folder" ? folderRights : readWrite);
      QSKIP("file permissions do not bind this user");
    }

    kxtest::LogCapture log;
    {
      // Each dialog has its own scope, so the second is built after the first is gone and shows
      // that the user is not told again by a new dialog.
      PreferenceDialog dialog;
      child<QCheckBox>(dialog, "checkBoxIndentXML")->setChecked(false);
      press(dialog, QDialogButtonBox::Ok);
    }
    {
      PreferenceDialog dialog;
      child<QRadioButton>(dialog, "radioLightTheme")->setChecked(true);  // a theme chosen
      child<QCheckBox>(dialog, "checkBoxDeprecatedXML")->setChecked(true);
      press(dialog, QDialogButtonBox::Ok);
    }
    const QString line = "Settings not saved: \"" + path + "\" \"" + reason.arg(folder) + "\"";
    // One line for each failed save: OK in the first dialog, the light theme stored as soon as it
    // is chosen, and OK in the second.
    QCOMPARE(log.texts().filter("Settings not saved:"), QStringList(3, line));
    const QStringList told = log.texts().filter("[headless]");
    // Three failed saves, but a single message to the user, which has to name the file.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith("[headless] \"Settings not saved\"") && told[0].contains(path), qPrintable(told[0]));

    // The folder needs its rights back before anything in it is changed or cleaned up.
    if (kind == "read-only folder") permissions(folder, folderRights);
    if (kind == "folder") {
      QVERIFY(QFileInfo(path).isDir());
      // Hidden and system entries count too, so a file written into the folder at the settings
      // path would be noticed.
      QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    } else {
      permissions(path, readWrite);
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), old);
    }
    // Nothing may be left beside the settings file, such as a temporary or lock file from a save
    // that failed halfway.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Kestrix2.ini"});
  }
};

KX_TEST(PreferenceLoadTest)
KX_TEST(PreferenceLoggerTest)
KX_TEST(PreferenceThemeTest)
KX_TEST(PreferenceDialogGrab)
KX_TEST(PreferenceNotSavedTest)

#include "tst_preference_dialog.moc"
