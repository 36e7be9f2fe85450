/*
 * Checks the ModeAbstract interface through PlainMode, which implements just the pure operations,
 * so each other answer comes from the interface's own defaults. The first test reaches the mode
 * from a QObject pointer, reads the defaults and runs the four lifecycle calls, which must work
 * with null data and view. The second pins the values of the flag groups and of a default
 * ToolButtonInfo.
 */
#include <QAction>
#include <QLabel>
#include <type_traits>

#include "editor/ModeAbstract.h"
#include "kx_test.h"

namespace {

// The smallest mode: only the pure operations.
class PlainMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  // Sets the low four bits on top of the base value; the test reads exactly 0xf, so the base must
  // start with no other bit set.
  PlainMode(QObject* parent) : QObject(parent), ModeAbstract(nullptr, nullptr) { flags |= 0xf; }
  QString name() const override { return "Plain"; }
  QString iconPath() const override { return ":/resources/icons_svg/plain.svg"; }
  bool canLeave(bool) override { return true; }
  QWidget* sideWidget() override { return &side; }
  void onNodeConfigRequested(TreeID, NodeId, kestrix::NodeInstance::Ptr, BtGraphics::ClickedArea, int) override {}

  QLabel side;
};

}  // namespace

// Deleting a mode through the interface must not compile; modes die as QObjects.
static_assert(!std::is_destructible_v<ModeAbstract>);

class ModeInterfaceTest : public QObject {
  Q_OBJECT
 private slots:
  void castsAndDefaults() {
    QObject window;
    // The parent owns the mode and deletes it as a QObject child when window leaves scope.
    QObject* object = new PlainMode(&window);
    ModeAbstract* mode = qobject_cast<ModeAbstract*>(object);
    QVERIFY(mode);
    // The returned void pointer already addresses the ModeAbstract part, which is the second base,
    // so the static_cast is valid only for this type.
    QCOMPARE(static_cast<ModeAbstract*>(object->qt_metacast("ModeAbstract")), mode);
    QCOMPARE(mode->name(), QString("Plain"));
    QCOMPARE(mode->flags, 0xf);
    QVERIFY(mode->data == nullptr && mode->view == nullptr);
    QVERIFY(!mode->isMonitoringMode());
    QVERIFY(mode->rightWidget() == nullptr);
    QVERIFY(mode->welcomeWidget() == nullptr);
    QVERIFY(mode->footerWidget() == nullptr);
    QVERIFY(mode->toolButtons().isEmpty());
    QVERIFY(mode->actions().isEmpty());
    QVERIFY(mode->sideWidget() != nullptr);
    mode->init();
    mode->clear();
    mode->activate();
    mode->deactivate();
    // A plain QObject is not a mode.
    QObject other;
    QVERIFY(qobject_cast<ModeAbstract*>(&other) == nullptr);
  }

  void flagBits() {
    using namespace ModeFlags;
    QCOMPARE(NodesLocked | SubtreeNormalBackground | SubtreeConfigRequests | RecolorOnArrange, 0xf);
    QCOMPARE(CopyPasteDelete | UndoRedoWriteBack | DropModels | ContextMenus, 0xf0);
    const ToolButtonInfo info;
    QCOMPARE(info.placement, 0);
    QVERIFY(info.action == nullptr && !info.inLeftBar);
  }
};

KX_TEST(ModeInterfaceTest)
#include "tst_mode.moc"
