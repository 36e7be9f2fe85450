#pragma once
// The program's settings file. It is the INI file that QSettings::IniFormat reads and writes, byte
// for byte the same text, but saved through a checked write: QSettings saves through a buffered
// QSaveFile and, in this Qt, renames it over the old file even when the last flush failed, so a
// nearly full disk left a short or empty settings file. Here every write, the flush and the sync are
// checked, and a failure cancels the save: the old file stays as it was, and the reason is logged.
//
// Only a regular file, or none, is read as the settings file: QSettings opens the file itself, and
// a named pipe there would hold the program in that open for ever. Anything else at its place (or
// at the place of the other files QSettings reads beside it) is left alone: the program runs on
// its defaults and saves no settings for the rest of the run.
#include <QSettings>
#include <QString>
#include <optional>

class QIODevice;

namespace kestrix {

// The settings format, registered with QSettings on first use (file suffix "ini"). The program makes
// it the default format, so that every default-constructed QSettings saves through it.
QSettings::Format settingsFormat();

// Makes settingsFormat() the default and checks the files a default-constructed QSettings reads.
// Call once the organisation and application names are set, before anything uses settings.
void useSettingsFile();

// The user's settings file of a default-constructed QSettings (the one it saves to).
QString settingsFilePath();

// Checks the user's settings file again before a default-constructed QSettings is made, so that
// nothing blocks on a named pipe put there while the program runs. A refusal is logged once and
// holds until the program ends; nothing at the path is touched.
void checkSettingsFile();

// Why no settings are saved in this run (the settings file is not a regular file), or nothing.
std::optional<QString> settingsFileRefusal();

struct SettingsSaveFailure {
  QString path;
  QString reason;
};

// Saves what settings holds now (QSettings::sync) and checks that the user's file holds it, with
// every change an earlier failed save left waiting in Qt's copy of the file; when not, logs
// "Settings not saved:" with the file's path and the system's reason (a full disk, a quota, an
// I/O error, a file or folder that cannot be written) and gives them back. The old file stays as
// it was.
std::optional<SettingsSaveFailure> saveSettings(QSettings& settings);

// The two halves of the format, as QSettings calls them. Reading keeps whatever the text holds, as
// QSettings::IniFormat does with lines it cannot parse. Writing returns false when the bytes did
// not all reach the disk; saveSettings reports why.
bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map);
bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace kestrix
