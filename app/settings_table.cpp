#include "app/settings_table.h"

#include <QApplication>
#include <QDir>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "app/message_boxes.h"
#include "model/settings_file.h"

namespace kestrix::settings {

namespace {

struct Entry {
  const char* key;
  QVariant value;
};

// Keys in alphabetical order; a key without a default is not listed.
// clang-format off
const Entry kTable[] = {
    {kAllowTelemetry, false},
    {kAutoloadIncludes, QStringLiteral("ask")},
    {kEditorRecentFiles, QStringList()},
    {kFormat, 4},
    {kHooksAutozoom, true},
    {kIndentXml, true},
    {kLogReplayLastExtension, QStringLiteral("db3")},
    {kLogReplaySplitterSize0, 150},
    {kLogReplaySplitterSize1, 800},
    {kMainWindowSplitterSize0, 300},
    {kMainWindowSplitterSize1, 900},
    {kMainWindowSplitterSize2, 300},
    {kMonitorTimeout, 500},
    {kMultirowAdaptive, false},
    {kMultirowPorts, false},
    {kNodeEditorTheme, QStringLiteral("dark")},
    {kOldXml, false},
    {kOmitEmpty, false},
    {kPortLayout, 0},
    {kPortsShow, true},
    {kPrepostShow, true},
    {kPrevLoadedProject, QString()},
    {kReplayRecentFiles, QStringList()},
    {kResolveAbsoluteIncludesToLocal, false},
    {kResolveBrowseToLocalInclude, true},
    {kTransitionsFocusNode, false},
    {kTransitionsHideIdle, false},
    {kTransitionsHidePrevious, false},
    {kTransitionsOptions, false},
    {kTransitionsRange, false},
    {kTransitionsShowFullName, false},
    {kValidatePorts, true},
    {kZmqConnectionHost, QStringLiteral("localhost")},
    {kZmqConnectionPort, QStringLiteral("5555")},
};
// clang-format on

// Every QSettings of the program is made here, after a look at what is at the file's place.
std::unique_ptr<QSettings> store() {
  checkSettingsFile();
  return std::make_unique<QSettings>();
}

// Changes that no save could write yet, by key: every later save writes them again, and reads
// see them. Qt drops the changes of a failed save once its QSettings goes when the file is not
// there yet (a first run on a full disk), and keeps them otherwise only while its cache of
// settings files holds the file.
struct Unwritten {
  QMutex mutex;
  QMap<QString, QVariant> values;
};

Unwritten& unwritten() {
  static Unwritten u;
  return u;
}

std::optional<QVariant> unwrittenValue(QAnyStringView key) {
  Unwritten& u = unwritten();
  const QMutexLocker lock(&u.mutex);
  const auto it = u.values.constFind(key.toString());
  return it == u.values.cend() ? std::nullopt : std::optional(*it);
}

bool save(const QList<std::pair<QString, QVariant>>& values, Change whose) {
  std::optional<SettingsSaveFailure> failure;
  {
    // One save at a time, so that none takes another's waiting changes for written.
    Unwritten& u = unwritten();
    const QMutexLocker lock(&u.mutex);
    const std::unique_ptr<QSettings> settings = store();
    for (const auto& [key, value] : u.values.asKeyValueRange()) settings->setValue(key, value);
    for (const auto& [key, value] : values) settings->setValue(key, value);
    failure = saveSettings(*settings);
    if (failure) {
      for (const auto& [key, value] : values) u.values.insert(key, value);
    } else {
      u.values.clear();
    }
  }
  if (!failure) return true;
  // Told from the GUI thread of a widget program only; elsewhere the log has it. The box waits
  // outside the lock: the user's changes meanwhile are saved as usual.
  static bool told = false;
  const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                   QThread::currentThread() == QCoreApplication::instance()->thread();
  if (whose == Change::User && gui && !told) {
    told = true;
    WarningMessage(QApplication::activeWindow(), QCoreApplication::translate("Settings", "Settings not saved"),
                   QCoreApplication::translate("Settings",
                                               "The settings cannot be saved to \"%1\": %2.\n"
                                               "Changes made now will be lost when the program ends.")
                       .arg(QDir::toNativeSeparators(failure->path), failure->reason));
  }
  return false;
}

}  // namespace

QVariant defaultValue(QAnyStringView key) {
  const auto it = std::ranges::find_if(kTable, [&](const Entry& e) { return QAnyStringView(e.key) == key; });
  return it == std::end(kTable) ? QVariant() : it->value;
}

QVariant value(QAnyStringView key) {
  if (std::optional<QVariant> waiting = unwrittenValue(key)) return *std::move(waiting);
  return store()->value(key, defaultValue(key));
}

QVariant value(QAnyStringView key, const QVariant& fallback) {
  if (std::optional<QVariant> waiting = unwrittenValue(key)) return *std::move(waiting);
  return store()->value(key, fallback);
}

bool contains(QAnyStringView key) {
  return unwrittenValue(key) || store()->contains(key);
}

bool setValue(QAnyStringView key, const QVariant& value, Change change) {
  return save({{key.toString(), value}}, change);
}

bool setValues(const QList<std::pair<const char*, QVariant>>& values, Change change) {
  QList<std::pair<QString, QVariant>> named;
  named.reserve(values.size());
  for (const auto& [key, value] : values) named.append({QAnyStringView(key).toString(), value});
  return save(named, change);
}

}  // namespace kestrix::settings
