#pragma once
#include <QAnyStringView>
#include <QList>
#include <QVariant>
#include <utility>

// The program's one table of settings keys and their defaults. Every key that is read takes
// its default from here, so no call site repeats a default.
namespace kestrix::settings {

inline constexpr char kFormat[] = "Kestrix::format";                                         // int 3 or 4
inline constexpr char kFileDialogGeometry[] = "QtFileDialog::geometry";                      // bytes, no default
inline constexpr char kGraphicNodeConfigGeometry[] = "GraphicNodeConfig::geometry";          // bytes, no default
inline constexpr char kNodeEditorTheme[] = "Settings::node_editor_theme";  // "dark", "darker", "light", "custom"
inline constexpr char kNodeModelCompareDialogGeometry[] = "NodeModelCompareDialog::geometry";  // bytes, no default
inline constexpr char kNodeModelEditorDialogGeometry[] = "NodeModelEditorDialog::geometry";  // bytes, no default
inline constexpr char kUserCustomStyle[] = "Settings::user_custom_style";  // custom theme JSON text, no default
// What every node widget shows and checks.
inline constexpr char kPortsShow[] = "Settings::ports_show";                // bool, port rows shown
inline constexpr char kMultirowPorts[] = "Settings::multirow_ports";        // bool, editor below its port's labels
inline constexpr char kMultirowAdaptive[] = "Settings::multirow_adaptive";  // bool, split only too-wide conditions
inline constexpr char kPrepostShow[] = "Settings::prepost_show";            // bool, condition sections shown
inline constexpr char kValidatePorts[] = "Settings::validate_ports";        // bool, port values checked
// The include-files panel's browse dialog.
inline constexpr char kLoadFileFolder[] = "MainWindow::actionLoadFile";  // folder memory, read only here
inline constexpr char kResolveBrowseToLocalInclude[] = "resolveBrowseToLocal::include";  // bool, made relative
// The main window.
inline constexpr char kAppMode[] = "APP::Mode";                                    // mode name, no default
inline constexpr char kMainWindowGeometry[] = "MainWindow::geometry";              // bytes, no default
inline constexpr char kMainWindowState[] = "MainWindow::windowState";              // bytes, no default
inline constexpr char kMainWindowSplitterSize0[] = "MainWindow::splitterSize::0";  // int, side panel width
inline constexpr char kMainWindowSplitterSize1[] = "MainWindow::splitterSize::1";  // int, central area width
inline constexpr char kMainWindowSplitterSize2[] = "MainWindow::splitterSize::2";  // int, right panel width
// Name of the writer plug-in that Monitor mode records with; no default.
inline constexpr char kMonitorCurrentLogger[] = "Settings::monitor_current_logger";
// Folder of the last recording file chosen; no default (the dialog starts in the current folder).
inline constexpr char kMonitorPrevLogFile[] = "MonitorMode::prevLogFile";
// The monitor log window's geometry: bytes, no default.
inline constexpr char kLogPopupGeometry[] = "LogPopup::geometry";
// How long the monitor client waits for a reply, in milliseconds (the client keeps it in 100-5000).
inline constexpr char kMonitorTimeout[] = "Settings::monitor_timeout";
// Host and port of the monitor connection that last succeeded, as typed (text).
inline constexpr char kZmqConnectionHost[] = "ZMQConnectionWidget::host";
inline constexpr char kZmqConnectionPort[] = "ZMQConnectionWidget::port";
// Consent to usage statistics and crash reports; off until the user turns it on.
inline constexpr char kAllowTelemetry[] = "Settings::allow_telemetry";
// What the usage telemetry and the update check keep; no defaults, the callers compute theirs.
inline constexpr char kTelemetryCountry[] = "Telemetry::country";          // last country looked up
inline constexpr char kLatestUserId[] = "latest_userID";                   // anonymous user id (UUID text)
inline constexpr char kDateUserId[] = "date_userID";                       // when that id was made
inline constexpr char kDontShowVersion[] = "Kestrix2::dont_show_version";  // version not announced again
// Folder of the last theme file imported or exported; absent: the current folder.
inline constexpr char kThemeFolder[] = "Settings::Theme";
// Tree and project files of the editor.
inline constexpr char kIndentXml[] = "Settings::indent_XML";  // bool, tree files printed indented
inline constexpr char kOldXml[] = "Settings::old_XML";        // bool, older element style in tree files
inline constexpr char kOmitEmpty[] = "Settings::omit_empty";  // bool, empty port values not written
inline constexpr char kResolveAbsoluteIncludesToLocal[] =
    "Editor::resolveAbsoluteIncludesToLocal";                               // bool, absolute includes written relative
inline constexpr char kAutoloadIncludes[] = "Settings::autoload_includes";  // "ask", "always" or "never"
inline constexpr char kEditorLoadFile[] = "Editor::LoadFile";               // folder of the editor's load dialog
inline constexpr char kPrevLoadedProject[] = "Editor::prevLoadedProject";   // path of the last project
inline constexpr char kEditorRecentFiles[] = "Editor.recentlyLoadedDatafile";  // string list
// Project export and the XML preview.
inline constexpr char kExportProjectDialogGeometry[] = "ExportProjectDialog::geometry";  // bytes, no default
// The last export folder, the start of a relative folder typed; absent: the current folder.
inline constexpr char kExportProjectDir[] = "ExportProjectDialog::projectDir";
inline constexpr char kXmlPreviewDialogGeometry[] = "XMLPreviewDialog::geometry";  // bytes, no default
// Full path of the last tree picture saved; absent: the dialog starts in the program's folder.
inline constexpr char kGraphicsWidgetSaveDir[] = "GraphicsWidget::saveDir";
// Folders of the query panel's file dialogs: query files, and statistics exports; no defaults (the
// dialogs start in the current folder).
inline constexpr char kQueryBuilderQueries[] = "QueryBuilderWidget::Queries";
inline constexpr char kQueryBuilderQueriesExport[] = "QueryBuilderWidget::QueriesExport";

// Log-replay mode: heights of the trees and queries sections of its side panel (int), the suffix of
// the last log opened through the open dialog, the folder of that dialog (no default: the current
// folder) and the recent logs, most recent first (string list).
inline constexpr char kLogReplaySplitterSize0[] = "LogReplayMode::splitterSize::0";
inline constexpr char kLogReplaySplitterSize1[] = "LogReplayMode::splitterSize::1";
inline constexpr char kLogReplayLastExtension[] = "LogReplayMode::lastExtension";
inline constexpr char kReplayLoadFile[] = "Replay::LoadFile";
inline constexpr char kReplayRecentFiles[] = "Replay.recentlyLoadedDatafile";

// The transitions panel's check boxes and section states, shared by every panel (the replay's and
// the monitor's log popup); all bool.
inline constexpr char kTransitionsHideIdle[] = "LogTransitions::hide_idle";
inline constexpr char kTransitionsHidePrevious[] = "LogTransitions::hide_previous";
inline constexpr char kTransitionsShowFullName[] = "LogTransitions::show_fullname";
inline constexpr char kTransitionsFocusNode[] = "LogTransitions::focus_node";
inline constexpr char kTransitionsOptions[] = "LogTransitions::options";  // preferences section expanded
inline constexpr char kTransitionsRange[] = "LogTransitions::range";      // time-range section expanded

// The monitor's hooks panel: auto-zoom on a reached breakpoint (bool), and the folder of the last
// hook file chosen (no default: the dialogs start in the current folder).
inline constexpr char kHooksAutozoom[] = "HooksWidget::autozoom";
inline constexpr char kHooksFolder[] = "HooksWidget::Hooks";

// Layout of ports and tree growth in every tree view: 0 horizontal, 1 vertical.
inline constexpr char kPortLayout[] = "Kestrix2::PortLayout";

// The table's default of a key; an invalid QVariant for a key without one.
QVariant defaultValue(QAnyStringView key);

// The stored value of a key, or its default from the table.
QVariant value(QAnyStringView key);
// The stored value of a key, or fallback (for keys whose callers compute their default).
QVariant value(QAnyStringView key, const QVariant& fallback);
bool contains(QAnyStringView key);

// Whose change a save keeps: the user's own choices (preferences, theme, layout) are told when
// they cannot be kept; the program's own memory (geometry, last folders, registries) is only
// logged.
enum class Change { Program, User };

// Stores values and saves the settings file at once. A save that fails is logged with the file's
// path and the reason; for the user's own change a box also says so, once per run. The old file
// stays as it was. False when not saved.
bool setValue(QAnyStringView key, const QVariant& value, Change change = Change::Program);
bool setValues(const QList<std::pair<const char*, QVariant>>& values, Change change = Change::Program);

}  // namespace kestrix::settings
