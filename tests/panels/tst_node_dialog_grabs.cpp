/*
 * Draws the node and model dialogs with realistic content and checks that a picture comes out.
 * Each test fills a model or node in memory, opens the dialog on it, puts it in a state worth
 * looking at and passes it to grabShown(). The checks are coarse on purpose: they catch a dialog
 * that fails to draw, while layout is left to a person looking at the saved pictures.
 */
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include "kx_grab.h"
#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/NodeInstance.h"
#include "panels/GraphicNodeConfig.h"
#include "panels/NodeModelCompareDialog.h"
#include "panels/NodeModelEditorDialog.h"

using kestrix::NodeModel;
using kestrix::PortModel;

namespace {

using kxtest::makePort;

// Renders the dialog as shown; saved under $KX_GRAB_DIR when that is set, so a person can look.
QImage grabShown(QWidget& dialog, const QString& fileName) {
  // The picture returned by keepPicture() is the one the tests go on to check, so saving and
  // checking share a single grab.
  return kxtest::keepPicture(kxtest::grabShown(dialog), fileName);
}

// A drawn dialog shows more than its background colour.
int colourCount(const QImage& image) {
  return kxtest::colourCount(image, 3);
}

}  // namespace

class NodeDialogGrabs : public QObject {
  Q_OBJECT
 private slots:
  void nodeEditorForSubTree() {
    auto base = std::make_shared<NodeModel>();
    base->registrationId = "MoveBase";
    base->type = BT::NodeType::SubTree;
    base->ports = {makePort("goal", PortDirection::Input, "Pose2D", "0;0;0"),
                   makePort("result", PortDirection::Output, "int"), makePort("pose", PortDirection::InOut, "Pose2D")};
    auto node = std::make_shared<kestrix::NodeInstance>(kestrix::makeSubTreeModel("MoveBase", base));
    node->name = "move_to_kitchen";
    // One value for each of the three ports declared above, in the same order.
    node->portValues = {"{kitchen}", "{status}", "{robot_pose}"};
    node->specialAttributes[SpecialAttribute::Description] = "Drives to the kitchen.";
    GraphicNodeConfig dialog(node, false);
    // Pressed before the grab, so that what the button changes is part of the picture.
    dialog.findChild<QPushButton*>("buttonAdd")->click();
    dialog.findChild<QPushButton*>("buttonAdd")->click();
    const QImage image = grabShown(dialog, "node_editor_subtree.png");
    QVERIFY(!image.isNull());
    // A blank window would have one colour or a few, so a count above 8 shows that text and
    // controls were painted, without tying the test to a style or font.
    QVERIFY(colourCount(image) > 8);
  }

  void nodeModelEditorWithThreePorts() {
    auto lib = std::make_shared<NodeModelLibrary>();
    auto model = std::make_shared<NodeModel>();
    model->registrationId = "MoveBase";
    model->type = BT::NodeType::Action;
    model->ports = {makePort("goal", PortDirection::Input, "Pose2D", "0;0;0", "Where to go"),
                    makePort("speed", PortDirection::Input, "double", "0.5", "Metres per second"),
                    makePort("result", PortDirection::Output, "int", "", "Error code")};
    lib->emplace(model->registrationId, model);
    lib->emplace("Other", std::make_shared<NodeModel>());
    NodeModelEditorDialog dialog(lib, "MoveBase", false);
    dialog.setWarning("Model being used in the following trees:\n\nrobot.xml/Main");
    // The middle of three rows is selected, because there the remove, move up and move down
    // buttons are all enabled.
    dialog.findChild<QTableWidget*>("tablePorts")->selectRow(1);
    const QImage image = grabShown(dialog, "node_model_editor.png");
    QVERIFY(!image.isNull());
    QVERIFY(colourCount(image) > 8);

    NodeModelEditorDialog viewer(lib, "MoveBase", false);
    viewer.setReadOnly();
    QVERIFY(!grabShown(viewer, "node_model_viewer.png").isNull());
  }

  void nodeModelEditorForSubTree() {
    auto lib = std::make_shared<NodeModelLibrary>();
    auto model = kestrix::makeSubTreeModel("Patrol");
    // An ordinary port beside a remapping one, so that the picture has both kinds of direction
    // cell.
    model->ports = {makePort("route", PortDirection::Input, "std::string"),
                    makePort("extra", PortDirection::Remapping, "")};
    lib->emplace(model->registrationId, model);
    NodeModelEditorDialog dialog(lib, "Patrol", false);
    QVERIFY(!grabShown(dialog, "node_model_editor_subtree.png").isNull());
  }

  // The two definitions as XML in the code views, whose columns line up.
  void modelCompareDialog() {
    NodeModel current;
    current.registrationId = "MoveBase";
    current.type = BT::NodeType::Action;
    current.ports = {makePort("goal", PortDirection::Input, "Pose2D", "0;0;0", "Where to go"),
                     makePort("result", PortDirection::Output, "int", "", "Error code")};
    // Copied first and then extended, so the two definitions differ in the speed port alone and
    // any other difference in the picture comes from the dialog.
    NodeModel proposed = current;
    proposed.ports.push_back(makePort("speed", PortDirection::Input, "double", "0.5", "Metres per second"));
    NodeModelCompareDialog dialog(current, proposed);
    dialog.setWarning("robot.xml/Main\nrobot.xml/Dock");
    const QImage image = grabShown(dialog, "model_compare_dialog.png");
    QVERIFY(!image.isNull());
    QVERIFY(colourCount(image) > 8);
  }
};

KX_TEST(NodeDialogGrabs)

#include "tst_node_dialog_grabs.moc"
