#pragma once
#include <QList>
#include <QRect>
#include <optional>

class QWidget;

namespace pantomat {

// The widget tree as the automation commands walk it. A widget embedded in a graphics scene
// (through a QGraphicsProxyWidget) is a top-level widget to Qt, but it is no window of its own:
// it is drawn inside the view that shows its scene, and it is reached through that view, as one
// of the view's children. Everything that lists windows, children or parents goes through here.

// The application's windows: its top-level widgets without the embedded ones, in Qt's order.
QList<QWidget*> windows();
// The first visible one of them; null when none is shown.
QWidget* firstVisibleWindow();
// The window a command starts from when it names none: the first visible one, else the first.
QWidget* defaultWindow();
// The direct child widgets. A graphics view also has the widgets embedded in its scene (when it
// is the scene's first view), ordered by their place on the scene: top to bottom, left to right.
QList<QWidget*> childWidgets(const QWidget* parent);
// Only the embedded ones of those: none unless the parent is a graphics view.
QList<QWidget*> embeddedWidgets(const QWidget* parent);
// Every descendant, each before its own children (QObject::findChildren's order).
QList<QWidget*> descendantWidgets(const QWidget* root);
// The parent widget; for an embedded widget the view it is reached through (null while its
// scene has no view); null for a window.
QWidget* parentWidgetOf(const QWidget* widget);
// A window of its own: a top-level widget that is not embedded in a graphics scene.
bool isOwnWindow(const QWidget* widget);
// The widget's rectangle in the coordinates of one of its ancestors (as childWidgets relates
// them), through the view for an embedded widget; none when the ancestor is not one (a dialog's
// widget seen from the window that owns it).
std::optional<QRect> rectIn(const QWidget* widget, const QWidget* ancestor);
// The window a widget is shown in: QWidget::window(), but through the view for an embedded one.
QWidget* windowOf(QWidget* widget);

}  // namespace pantomat
