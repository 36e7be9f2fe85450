#include "app/settings_table.h"

#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <iterator>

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

}  // namespace

QVariant defaultValue(QAnyStringView key) {
  const auto it = std::ranges::find_if(kTable, [&](const Entry& e) { return QAnyStringView(e.key) == key; });
  return it == std::end(kTable) ? QVariant() : it->value;
}

QVariant value(QAnyStringView key) {
  return QSettings().value(key, defaultValue(key));
}

void setValue(QAnyStringView key, const QVariant& value) {
  QSettings().setValue(key, value);
}

}  // namespace kestrix::settings
