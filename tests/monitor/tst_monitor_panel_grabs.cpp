/*
 * Shows the hook list, the prompt and the hook dialog under the editor's style sheet and checks
 * their pictures coarsely: a picture must exist, hold more than a few colours or, for the
 * horizontal prompt, be wider than tall. Small changes of layout or colour therefore pass. Each
 * first picture of a widget goes through shown(), which displays and grabs it, and then keep(),
 * which may save it and hands it back for the checks. The style sheet is set once before the first
 * test and cleared after the last.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRadioButton>
#include <QSet>
#include <QTableView>

#include "kx_test.h"
#include "monitor/GraphicsHookPrompt.h"
#include "monitor/HooksWidget.h"
#include "monitor/NodeHookConfig.h"
#include "views/editor_style.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;

namespace {

// Saved under $KX_GRAB_DIR when that is set, so a person can look at it.
QImage keep(const QImage& image, const QString& fileName) {
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) image.save(QDir(dir).filePath(fileName));
  return image;
}

// A drawn widget shows more than its background colour.
int colourCount(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours.size();
}

// Returns a null image when the window is not exposed in time, so callers check isNull() first.
// Events are processed once more before the grab, so that layout and paint work still queued is
// done.
QImage shown(QWidget& widget) {
  widget.show();
  if (!QTest::qWaitForWindowExposed(&widget)) return {};
  QCoreApplication::processEvents();
  return widget.grab().toImage();
}

Hook::Ptr hook(std::uint16_t uid, HookMode mode, BT::NodeStatus desired = BT::NodeStatus::SKIPPED, bool once = false) {
  auto made = std::make_shared<Hook>(uid);
  made->mode = mode;
  made->desiredStatus = desired;
  made->once = once;
  return made;
}

}  // namespace

// The monitor's panels, prompt and dialog as the program shows them, with its style sheet.
class MonitorPanelLookTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { applyEditorStyle(true); }
  void cleanupTestCase() { qApp->setStyleSheet(QString()); }

  void hooksPanelWithReachedRow() {
    HooksWidget panel;
    panel.resize(330, 220);
    panel.addHook(hook(1005, HookMode::Breakpoint), "Delivery", "OpenDoor");
    panel.addHook(hook(1012, HookMode::Replace, BT::NodeStatus::FAILURE, true), "Delivery", "GraspBox");
    panel.addHook(hook(40000, HookMode::Replace, BT::NodeStatus::SUCCESS), "OpenDoor", "IsDoorLocked");
    panel.setBreakpointReached(1005);
    const QImage image = keep(shown(panel), "hooks_panel_reached.png");
    QVERIFY(!image.isNull());
    QVERIFY(colourCount(image) > 8);
  }

  void promptBothWays() {
    GraphicsHookPrompt prompt;
    const QImage column = keep(shown(prompt), "hook_prompt_vertical.png");
    QVERIFY(!column.isNull());
    QVERIFY(colourCount(column) > 4);
    prompt.setOrientation(Qt::Horizontal);
    // The prompt is already visible here, so shown() is not needed again, but the new layout has
    // to be handled before the grab.
    QCoreApplication::processEvents();
    const QImage row = keep(prompt.grab().toImage(), "hook_prompt_horizontal.png");
    QVERIFY(!row.isNull());
    QVERIFY(row.width() > row.height());
  }

  void hookDialog() {
    NodeHookConfig dialog(hook(1005, HookMode::Replace, BT::NodeStatus::FAILURE, true));
    const QImage image = keep(shown(dialog), "hook_config_dialog.png");
    QVERIFY(!image.isNull());
    QVERIFY(colourCount(image) > 8);
    dialog.done(QDialog::Rejected);
  }
};

KX_TEST(MonitorPanelLookTest)
#include "tst_monitor_panel_grabs.moc"
