#pragma once
#include <QString>

class QFileDialog;
class QWidget;

// Standard file dialogs that remember their folder under a caller-given settings key. Without a
// start folder they open in the remembered one (the current directory at first). An empty
// result means the user cancelled; nothing is stored then.
QString AskOpenFile(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
                    QString* selectedFilter = nullptr, const QString* startFolder = nullptr);
// The returned path always ends in "." and the suffix (given without a dot).
QString AskSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
                    const QString& defaultSuffix, const QString* startFolder = nullptr);
QString AskDirectory(QWidget* parent, const QString& caption, const QString& settingsKey,
                     const QString* startFolder = nullptr);

// Runs a prepared open dialog for one existing file; the chosen file, or empty when cancelled.
QString RunOpenFileDialog(QFileDialog& dialog);
