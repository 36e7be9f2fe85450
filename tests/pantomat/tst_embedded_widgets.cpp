#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "executor_test_support.h"
#include "kx_test.h"
#include "pantomat/ElementFinder.h"
#include "pantomat/PantomatClient.h"
#include "pantomat/widget_tree.h"

// Widgets embedded in a graphics scene are top-level widgets to Qt. Listed as windows they came
// first wherever a command takes "the first window" (a node of a shown tree photographed instead
// of the program's window); they are children of the view that shows their scene instead.
class EmbeddedWidgetsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QMainWindow> window;
  QGraphicsView* view = nullptr;
  QGraphicsScene* scene = nullptr;
  QWidget* lower = nullptr;  // embedded at (0, 200): listed after `upper`
  QWidget* upper = nullptr;  // embedded at (50, 10)
  QPushButton* embeddedButton = nullptr;
  QLineEdit* embeddedField = nullptr;  // unnamed, inside `lower`
  pantomat::PantomatClient client;

  static QWidget* embed(QGraphicsScene* scene, const QString& name, QPointF at) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    widget->resize(52, 30);
    QGraphicsProxyWidget* proxy = scene->addWidget(widget);
    proxy->setPos(at);
    return widget;
  }

 private slots:
  void init() {
    window = std::make_unique<QMainWindow>();
    window->setObjectName("mainWindow");
    auto* central = new QWidget;
    central->setObjectName("central");
    window->setCentralWidget(central);
    view = new QGraphicsView(central);
    view->setObjectName("canvas");
    (new QVBoxLayout(central))->addWidget(view);
    scene = new QGraphicsScene(view);
    view->setScene(scene);

    // Made in the opposite order of their places, so the order is the scene's and not Qt's.
    lower = embed(scene, "lowerNode", {0, 200});
    embeddedField = new QLineEdit(lower);
    embeddedField->show();  // made after its parent was shown
    upper = embed(scene, "upperNode", {50, 10});
    embeddedButton = new QPushButton("Go", upper);
    embeddedButton->setObjectName("embeddedButton");
    embeddedButton->show();
    window->resize(400, 300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(upper->isWindow());  // what Qt says: the reason for all of this
  }
  void cleanup() { window.reset(); }

  void windowsLeaveEmbeddedWidgetsOut() {
    QCOMPARE(pantomat::windows(), QList<QWidget*>{window.get()});
    QVERIFY(!pantomat::isOwnWindow(upper));
    QCOMPARE(pantomat::windowOf(embeddedButton), window.get());

    const auto listed = client.executeQuery("list_windows");
    QVERIFY(listed);
    QCOMPARE(listed.value().value("count").toInt(), 1);
    QCOMPARE(listed.value().value("windows").toArray().at(0).toObject().value("objectName").toString(),
             QString("mainWindow"));

    const QImage picture =
        QImage::fromData(QByteArray::fromBase64(client.screenshot().value().value("screenshot").toString().toLatin1()));
    QCOMPARE(picture.size(), window->size());

    const auto tree = client.getTree();
    QVERIFY(tree);
    QCOMPARE(tree.value().value("objectName").toString(), QString("mainWindow"));
    QCOMPARE(tree.value().value("role").toString(), QString("window"));
  }

  // In the tree, the embedded widgets follow the view's own children, upper before lower.
  void viewHoldsItsSceneWidgets() {
    const QList<QWidget*> ownChildren = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const QList<QWidget*> expected = ownChildren + QList<QWidget*>{upper, lower};
    QCOMPARE(pantomat::childWidgets(view), expected);
    QCOMPARE(pantomat::parentWidgetOf(upper), view);
    QCOMPARE(pantomat::parentWidgetOf(embeddedButton), upper);
    QVERIFY(pantomat::descendantWidgets(window.get()).contains(embeddedField));

    const auto tree = client.getTree();
    QVERIFY(tree);
    // mainWindow / central / canvas
    QJsonObject canvas;
    for (const QJsonValue& child : tree.value().value("children").toArray()) {
      if (child.toObject().value("objectName") != "central") continue;
      for (const QJsonValue& inner : child.toObject().value("children").toArray())
        if (inner.toObject().value("objectName") == "canvas") canvas = inner.toObject();
    }
    QStringList names;
    for (const QJsonValue& child : canvas.value("children").toArray())
      names << child.toObject().value("objectName").toString();
    QVERIFY2(names.size() > 2 && names.mid(names.size() - 2) == QStringList({"upperNode", "lowerNode"}),
             qPrintable(names.join(',')));
    QCOMPARE(canvas.value("children").toArray().last().toObject().value("role").toString(), QString("container"));
  }

  // Found by every selector form, with a path through the view that resolves back to the widget.
  void selectorsReachThemThroughTheView() {
    pantomat::ElementFinder finder;
    QCOMPARE(finder.pathFor(embeddedButton), QString("mainWindow/central/canvas/upperNode/embeddedButton"));
    QCOMPARE(finder.pathFor(embeddedField), QString("mainWindow/central/canvas/lowerNode/QLineEdit"));
    const struct {
      const char* selector;
      QWidget* expected;
    } cases[] = {
        {"@name:embeddedButton", embeddedButton},
        {"@text:Go", embeddedButton},
        {"@class:QLineEdit", embeddedField},
        {"mainWindow/central/canvas/upperNode/embeddedButton", embeddedButton},
        {"mainWindow/canvas/lowerNode/QLineEdit", embeddedField},
        {"mainWindow/embeddedButton", embeddedButton},
        // Not windows: a path cannot start at them.
        {"upperNode/embeddedButton", nullptr},
    };
    for (const auto& c : cases) {
      QString error;
      QCOMPARE(finder.resolve(c.selector, error), c.expected);
      // The cache answers again only while the widget still matches.
      QCOMPARE(finder.find(c.selector).widget, c.expected);
      QCOMPARE(finder.find(c.selector).widget, c.expected);
    }
    const auto found = client.find("@class:QLineEdit");
    QVERIFY(found);
    QCOMPARE(found.value().value("count").toInt(), 1);
  }

  // Clicking an embedded button works on it, and the window it is shown in is the program's.
  void inputReachesEmbeddedWidgets() {
    int clicks = 0;
    connect(embeddedButton, &QPushButton::clicked, this, [&] { ++clicks; });
    const auto clicked = client.click("@name:embeddedButton");
    QVERIFY2(clicked, qPrintable(clicked ? QString() : clicked.error().message));
    QTRY_COMPARE(clicks, 1);
    const auto typed = client.type("mainWindow/canvas/lowerNode/QLineEdit", "abc");
    QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().message));
    QCOMPARE(embeddedField->text(), QString("abc"));
  }

  // An annotated picture marks an embedded button where the view draws it.
  void annotationsFindEmbeddedWidgets() {
    const auto shot = client.screenshotAnnotated("mainWindow");
    QVERIFY(shot);
    QJsonObject marked;
    for (const QJsonValue& annotation : shot.value().value("annotations").toArray())
      if (annotation.toObject().value("objectName") == "embeddedButton") marked = annotation.toObject();
    QVERIFY(!marked.isEmpty());
    QCOMPARE(marked.value("role").toString(), QString("button"));
    const QPointF inScene = upper->graphicsProxyWidget()->scenePos() + embeddedButton->pos();
    const QPoint inWindow = view->viewport()->mapTo(window.get(), view->mapFromScene(inScene));
    const QJsonObject bounds = marked.value("bounds").toObject();
    QCOMPARE(QPoint(bounds.value("x").toInt(), bounds.value("y").toInt()), inWindow);
    QCOMPARE(QSize(bounds.value("width").toInt(), bounds.value("height").toInt()), embeddedButton->size());
    QCOMPARE(pantomat::rectIn(embeddedButton, window.get()), QRect(inWindow, embeddedButton->size()));
  }

  // A scene that no view shows hides its widgets: they are neither windows nor anyone's children.
  void sceneWithoutViewHidesItsWidgets() {
    QGraphicsScene alone;
    QWidget* orphan = embed(&alone, "orphan", {0, 0});
    QVERIFY(!pantomat::windows().contains(orphan));
    QCOMPARE(pantomat::parentWidgetOf(orphan), nullptr);
    QString error;
    QCOMPARE(pantomat::ElementFinder().resolve("@name:orphan", error), nullptr);
  }
};

KX_TEST(EmbeddedWidgetsTest)

#include "tst_embedded_widgets.moc"
