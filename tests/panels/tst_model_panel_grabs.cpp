/*
 * Renders the model palette, the insert-node popup and the node search bar with realistic content,
 * passes each picture to keepPicture under a file name and checks that it has more than eight
 * colours. The pictures are not compared with a reference; the colour count only catches an empty
 * or unpainted widget. The palette and popup tests share fillLikeAProject for their models.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/DataController.h"
#include "kx_grab.h"
#include "kx_test.h"
#include "model_panel_host.h"
#include "panels/NodeSearchWidget.h"

using BT::NodeType;

namespace {

using kxtest::colourCount;
using kxtest::keepPicture;

// The built-in models of the current format, as the editor loads them, and two custom ones.
void fillLikeAProject(modelhost::Host& host) {
  DataController data;
  data.reloadBuiltinModels();
  for (const auto& [id, model] : *data.modelLibrary()) host.add(*model);
  host.add({"MoveBase", NodeType::Action, false, true});
  host.add({"IsDoorOpen", NodeType::Condition, false, false});
}

}  // namespace

class ModelPanelGrabs : public QObject {
  Q_OBJECT
 private slots:
  void palette() {
    modelhost::Host host;
    fillLikeAProject(host);
    // Makes sure the built-in models arrived: the two custom ones add just one Action.
    QCOMPARE(host.model->findItems("Action").first()->rowCount() > 2, true);
    auto* layout = new QVBoxLayout(&host.panel);
    layout->addWidget(host.palette);
    host.panel.resize(280, 640);
    host.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.panel));
    host.palette->selectModel("MoveBase");
    QCoreApplication::processEvents();
    const QImage image = keepPicture(host.panel.grab().toImage(), "model_palette.png");
    QVERIFY(colourCount(image) > 8);

    host.palette->findChild<QLineEdit*>("leFilter")->setText("seq");
    QCoreApplication::processEvents();
    QVERIFY(colourCount(keepPicture(host.panel.grab().toImage(), "model_palette_filtered.png")) > 8);
  }

  void popupWithFilter() {
    modelhost::Host host;
    fillLikeAProject(host);
    QImage image;
    // Queued before popup() is called, so that it runs while the menu is open. The picture is read
    // right after popup() returns, so the menu has to be both grabbed and closed in here.
    QTimer::singleShot(0, host.popup, [&] {
      QWidget* menu = QApplication::activePopupWidget();
      QTest::keyClicks(QApplication::focusWidget(), "seq");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
      QCoreApplication::processEvents();
      // If no menu is open the image stays null, which the check after popup() reports.
      if (menu) image = menu->grab().toImage();
      host.popup->popupMenu()->close();
    });
    host.popup->popup(TreeID{"a.xml", "Main"}, QPoint(100, 100), 7);
    keepPicture(image, "insert_node_popup.png");
    QVERIFY(!image.isNull());
    QVERIFY(colourCount(image) > 8);
  }

  void searchBar() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new NodeSearchWidget;
    layout->addWidget(bar);
    window.resize(1039, 37);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bar->findChild<QLineEdit*>("lineEditFilter")->setText("MoveBase");
    bar->setResults(5, 2);
    QCoreApplication::processEvents();
    QVERIFY(colourCount(keepPicture(window.grab().toImage(), "node_search_bar.png")) > 8);

    // 22 characters repeated 12 times make 264, to see how the bar copes with a long text.
    bar->findChild<QLineEdit*>("lineEditFilter")->setText(QString("very long search text ").repeated(12));
    QCoreApplication::processEvents();
    QVERIFY(colourCount(keepPicture(window.grab().toImage(), "node_search_bar_long.png")) > 8);
  }
};

KX_TEST(ModelPanelGrabs)
#include "tst_model_panel_grabs.moc"
