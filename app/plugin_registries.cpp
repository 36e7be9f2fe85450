/*
 * Keeps two maps from name to plug-in, one for parsers and one for writers, and fills them from a
 * folder. RegisterPlugins loads each file, asks the object which interfaces it has and registers
 * it through the same functions other code can call. The maps have no lock.
 */
#include "app/plugin_registries.h"

#include <QDebug>
#include <QPluginLoader>

#include "app/settings_table.h"

namespace {

template <typename Map, typename Interface>
bool registerIn(Map& registry, const QString& name, std::shared_ptr<Interface> plugin) {
  // Checked first because QMap::insert would replace the entry already there.
  if (registry.contains(name)) return false;
  registry.insert(name, std::move(plugin));
  return true;
}

// Plug-in objects are never deleted: the loader keeps them for the life of the process.
template <typename Interface>
std::shared_ptr<Interface> notOwned(Interface* plugin) {
  return std::shared_ptr<Interface>(plugin, [](Interface*) {});
}

}  // namespace

LogParserMap& LogParserRegistry() {
  // Created at first use, so a registration made during static initialisation finds a finished
  // map.
  static LogParserMap registry;
  return registry;
}

LogWriterMap& LogWriterRegistry() {
  static LogWriterMap registry;
  return registry;
}

bool registerLogParser(const QString& name, std::shared_ptr<LogParser> parser) {
  return registerIn(LogParserRegistry(), name, std::move(parser));
}

bool registerLogWriter(const QString& name, std::shared_ptr<LogWriter> writer) {
  return registerIn(LogWriterRegistry(), name, std::move(writer));
}

void RegisterPlugins(QDir folder) {
  // Unsorted: when two files report the same name, the folder's listing order decides which one
  // stays.
  const QStringList entries = folder.entryList(QDir::Files, QDir::NoSort);
  for (const QString& entry : entries) {
    // Files that are not loadable plug-ins (programs, libraries, data) give no instance.
    QPluginLoader loader(folder.absoluteFilePath(entry));
    // The loader's destructor does not unload the library, so the object outlives this loop pass.
    if (QObject* instance = loader.instance()) {
      if (auto* parser = qobject_cast<LogParser*>(instance)) {
        registerLogParser(parser->name(), notOwned(parser));
        qDebug() << "loaded Parser plugin: " << entry;
      }
      // Not an "else": one object may be both parser and writer and then goes into both maps.
      if (auto* writer = qobject_cast<LogWriter*>(instance)) {
        registerLogWriter(writer->name(), notOwned(writer));
        qDebug() << "loaded Writer plugin: " << entry;
      }
    }
    // Tested after every file, so the choice falls as soon as a writer exists. A stored name is
    // kept even if no writer of that name was found.
    if (!LogWriterRegistry().isEmpty() && !kestrix::settings::contains(kestrix::settings::kMonitorCurrentLogger))
      kestrix::settings::setValue(kestrix::settings::kMonitorCurrentLogger, LogWriterRegistry().firstKey());
  }
}
