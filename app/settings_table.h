#pragma once
#include <QAnyStringView>
#include <QVariant>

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

// The table's default of a key; an invalid QVariant for a key without one.
QVariant defaultValue(QAnyStringView key);

// The stored value of a key, or its default from the table.
QVariant value(QAnyStringView key);

void setValue(QAnyStringView key, const QVariant& value);

}  // namespace kestrix::settings
