/*
 * Puts each request for a file or folder to Questions::current() and keeps the folder for next
 * time in the settings. The Ask functions take their start folder from startFolderFor and, when
 * there is an answer, store a folder under the same key. RunOpenFileDialog instead runs a dialog
 * its caller has built and touches no setting.
 */
#include "app/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/Questions.h"
#include "app/settings_table.h"

namespace {

// A given start folder wins over the stored one, even if it is an empty string; only a null
// pointer leads to the settings.
QString startFolderFor(const QString& settingsKey, const QString* startFolder) {
  if (startFolder) return *startFolder;
  return kestrix::settings::value(settingsKey, QDir::currentPath()).toString();
}

void rememberFolderOf(const QString& settingsKey, const QString& file) {
  if (!file.isEmpty()) kestrix::settings::setValue(settingsKey, QFileInfo(file).dir().path());
}

}  // namespace

QString AskOpenFile(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
                    QString* selectedFilter, const QString* startFolder) {
  const QString file = Questions::current().openFileName(parent, caption, startFolderFor(settingsKey, startFolder),
                                                         filter, selectedFilter);
  rememberFolderOf(settingsKey, file);
  return file;
}

QString AskSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
                    const QString& defaultSuffix, const QString* startFolder) {
  QString file = Questions::current().saveFileName(parent, caption, startFolderFor(settingsKey, startFolder), filter);
  if (file.isEmpty()) return file;
  rememberFolderOf(settingsKey, file);
  // suffix() is the part after the last dot: with "xml", "plan" becomes "plan.xml" and "plan.v2"
  // becomes "plan.v2.xml", while "plan.xml" stays.
  if (!defaultSuffix.isEmpty() && QFileInfo(file).suffix() != defaultSuffix) file += "." + defaultSuffix;
  return file;
}

QString AskDirectory(QWidget* parent, const QString& caption, const QString& settingsKey, const QString* startFolder) {
  const QString folder =
      Questions::current().existingDirectory(parent, caption, startFolderFor(settingsKey, startFolder));
  // The chosen folder itself is stored, not its parent as for a file.
  if (!folder.isEmpty()) kestrix::settings::setValue(settingsKey, folder);
  return folder;
}

QString RunOpenFileDialog(QFileDialog& dialog) {
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!Questions::current().execFileDialog(dialog)) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}
