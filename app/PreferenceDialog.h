#pragma once
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class PreferenceDialog;
}

// The application settings. The theme is previewed live: the theme key is written at every
// change of the theme radios and the custom theme at every edit in the Customize Theme dialog,
// each announced with themeChanged. Everything else is written on OK; Cancel puts the theme back.
class PreferenceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PreferenceDialog(QWidget* parent = nullptr);
  ~PreferenceDialog() override;

  // 0 General, 1 Editor, 2 Monitor, 3 Telemetry.
  void setCurrentTab(int index);

 signals:
  // The stored theme name or custom theme has just changed: re-read both and restyle.
  void themeChanged();
  // The user starts previewing another theme (a choice of theme, the Customize Theme dialog
  // opening, a theme file imported there): a refusal of what follows is news again, while the
  // edits that follow within the dialog are steps of one preview.
  void themePreviewStarted();

 public slots:
  void onEditThemeRequested();
  // Shows the Custom radio for a custom theme text, hides it for an empty one.
  void onCustomThemeChanged(const QString& themeJson);

 private slots:
  void on_PreferenceDialog_accepted();
  void on_PreferenceDialog_rejected();

 private:
  struct Opening {
    QString previousTheme = QStringLiteral("dark");
    QString previousCustomStyle;
  };

  QString currentThemeName() const;
  void selectTheme(const QString& theme);
  void applyCustomStyle(const QString& themeJson);

  std::unique_ptr<Ui::PreferenceDialog> ui;
  std::unique_ptr<Opening> opening;
};
