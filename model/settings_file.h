#pragma once
// The program's settings file. It is the INI file that QSettings::IniFormat reads and writes, byte
// for byte the same text, but saved through a checked write: QSettings saves through a buffered
// QSaveFile and, in this Qt, renames it over the old file even when the last flush failed, so a
// nearly full disk left a short or empty settings file. Here every write, the flush and the sync are
// checked, and a failure cancels the save: the old file stays as it was, and the reason is logged.
#include <QSettings>

class QIODevice;

namespace kestrix {

// The settings format, registered with QSettings on first use (file suffix "ini"). The program makes
// it the default format, so that every default-constructed QSettings saves through it.
QSettings::Format settingsFormat();

// The two halves of the format, as QSettings calls them. Reading keeps whatever the text holds, as
// QSettings::IniFormat does with lines it cannot parse. Writing returns false, after logging why,
// when the bytes did not all reach the disk.
bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map);
bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map);

}  // namespace kestrix
