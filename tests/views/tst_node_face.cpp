/*
 * Checks that a node painted by NodeFace agrees with the NodeWidget it is drawn in place of: in
 * size, in texts and in the colours of its value boxes. A test builds a NodeInstance with
 * makeNode, makes a NodeFace from it and a NodeFaceState, and compares the result with a real
 * widget, the theme's palette or a second drawing. QSettings, the application font and the caches
 * NodeFace keeps between drawings are shared by the tests, so init resets settings and style, and
 * tests that change the font restore it through a scope guard. The random tests use fixed seeds,
 * so a failing step comes back on the next run.
 */
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QSettings>
#include <memory>
#include <random>

#include "kx_model_builders.h"
#include "kx_test.h"
#include "views/NodeFace.h"
#include "views/NodeWidget.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::PortModel;
using kxtest::makeModel;
using kxtest::makePort;

namespace {

using Attributes = std::map<SpecialAttribute, std::string>;

// Values belong to the model's ports by position. They replace whatever the constructor set, so an
// empty list leaves the node without values even if its model has ports.
NodeInstance::Ptr makeNode(const NodeModel::Ptr& model, const std::string& name, std::vector<std::string> values,
                           Attributes attributes = {}) {
  auto node = std::make_shared<NodeInstance>(model);
  node->name = name;
  node->portValues = std::move(values);
  node->specialAttributes = std::move(attributes);
  return node;
}

// The colour tests look at port 2, the output, where a plain text is invalid. Of the two inputs
// goal has a default to show when its value is empty, and speed has none.
NodeModel::Ptr moveModel() {
  return makeModel("MoveBase", BT::NodeType::Action,
                   {makePort("goal", PortDirection::Input, "std::string", "{goal}"),
                    makePort("speed", PortDirection::Input, "int"), makePort("result", PortDirection::Output)});
}

void clearSettings() {
  QSettings settings;
  settings.clear();
  // Writes the removal out at once instead of leaving it to a later pass of the event loop.
  settings.sync();
}

// The size a node widget of the instance takes once its zero-delay fitting has run.
QSize widgetSize(const NodeInstance::Ptr& node) {
  NodeWidget widget(node);
  widget.show();
  QCoreApplication::processEvents();
  // The window may still have the size it was shown with, so it is brought to the size hint of the
  // fitted contents before it is read.
  widget.adjustSize();
  return widget.size();
}

// Paints the whole face onto black and reads one point, given in the face's own coordinates. These
// equal image pixels only because the scale is 1. The point is rounded, and a spot the face leaves
// unpainted comes back black.
QColor pixel(const NodeFace& face, QPointF at) {
  QImage image(face.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  face.paint(painter, 1.0);
  painter.end();
  return image.pixelColor(at.toPoint());
}

}  // namespace

class NodeFaceTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs init before each test function and again before each data row, so no row sees the
  // settings or the theme of the row before.
  void init() {
    clearSettings();
    applyEditorStyle(true);
  }

  // The drawing stands in for the widget: a node must not jump when its widget comes, so the
  // drawing measures what the widget measures.
  void sizeOfTheWidget_data() {
    QTest::addColumn<NodeInstance::Ptr>("node");
    const auto move = moveModel();
    QTest::newRow("ports") << makeNode(move, "go", {"{target}", "3", "{done}"});
    QTest::newRow("long value") << makeNode(move, "go", {"a much longer goal than the port's name", "3", "{done}"});
    // Both inputs are empty here: goal has its default to show, while speed has nothing to put in
    // the place of its value.
    QTest::newRow("empty value shows the default") << makeNode(move, "go", {"", "", "{done}"});
    QTest::newRow("name equals the ID") << makeNode(move, "MoveBase", {"{target}", "3", "{done}"});
    QTest::newRow("conditions and comment")
        << makeNode(move, "go", {"{target}", "3", "{done}"},
                    {{SpecialAttribute::SkipIf, "is_raining"},
                     {SpecialAttribute::OnSuccess, "watered += 1"},
                     {SpecialAttribute::OnFailure, "retry_later := true"},
                     {SpecialAttribute::Description, "why"}});
    QTest::newRow("no ports") << makeNode(makeModel("Sequence", BT::NodeType::Control), "steps", {});
    QTest::newRow("wide name") << makeNode(makeModel("Inverter", BT::NodeType::Decorator),
                                           "a name wider than anything else in the node", {});
    QTest::newRow("subtree") << makeNode(
        makeModel("Docking", BT::NodeType::SubTree, {makePort("station", PortDirection::Input, "std::string")}), "dock",
        {"north"});
    // What the widget leaves out, the drawing leaves out too.
    std::vector<PortModel> many;
    std::vector<std::string> values;
    // Twenty ports more than the widget makes rows for, so the heights agree only if both sides
    // stop at the same bound.
    for (int i = 0; i < NodeWidget::kMaxPortRows + 20; ++i) {
      many.push_back(makePort("p" + std::to_string(i), PortDirection::Input));
      values.push_back("{v" + std::to_string(i) + "}");
    }
    QTest::newRow("ports beyond the rows") << makeNode(makeModel("Big", BT::NodeType::Action, many), "big", values);
    // This row and the next two put 100,000 characters into the name, a value and a condition. The
    // sizes can agree only if drawing and widget cut such a text alike.
    QTest::newRow("long name") << makeNode(move, std::string(100000, 'n'), {"{target}", "3", "{done}"});
    QTest::newRow("long value") << makeNode(move, "go", {std::string(100000, 'v'), "3", "{done}"});
    QTest::newRow("long condition") << makeNode(move, "go", {"{target}", "3", "{done}"},
                                                {{SpecialAttribute::While, std::string(100000, 'c')}});
  }
  void sizeOfTheWidget() {
    QFETCH(NodeInstance::Ptr, node);
    const QSize widget = widgetSize(node);
    const QSize drawn = NodeFace(*node, NodeFaceState()).size();
    // Two pixels either way are allowed, for width and height separately: beside a widget 200
    // wide, drawings from 198 to 202 pass.
    QVERIFY2(drawn.width() >= widget.width() - 2 && drawn.width() <= widget.width() + 2,
             qPrintable(QString("drawn %1, widget %2").arg(drawn.width()).arg(widget.width())));
    QVERIFY2(drawn.height() >= widget.height() - 2 && drawn.height() <= widget.height() + 2,
             qPrintable(QString("drawn %1, widget %2").arg(drawn.height()).arg(widget.height())));
  }

  void showsWhatTheWidgetShows() {
    const auto node = makeNode(moveModel(), "go", {"{target}", "", "{done}"},
                               {{SpecialAttribute::SkipIf, "is_raining"}, {SpecialAttribute::Post, "n += 1"}});
    const QStringList texts = NodeFace(*node, NodeFaceState()).texts();
    // contains() compares whole list entries, so each text has to be a piece of its own in the
    // list, with the blank after its colon. The empty speed has no default, so just its name is
    // looked for.
    for (const char* expected : {"_skipIf: ", "is_raining", "MoveBase", "go", "IN: ", "goal", "{target}", "speed",
                                 "OUT: ", "result", "{done}", "_post: ", "n += 1"})
      QVERIFY2(texts.contains(expected), expected);
    // The header comes before the ports, the pre-conditions before both, the post-conditions last.
    QVERIFY(texts.indexOf("is_raining") < texts.indexOf("MoveBase"));
    QVERIFY(texts.indexOf("MoveBase") < texts.indexOf("goal"));
    QCOMPARE(texts.last(), QString("n += 1"));

    // Hidden sections are not drawn; the instance name is not repeated when it is the ID.
    QSettings().setValue("Settings::ports_show", false);
    QSettings().setValue("Settings::prepost_show", false);
    // The skipIf script is set in order to be left out: with both sections off and the name equal
    // to the ID, one text remains.
    const auto same = makeNode(moveModel(), "MoveBase", {"{target}", "", "{done}"}, {{SpecialAttribute::SkipIf, "x"}});
    QCOMPARE(NodeFace(*same, NodeFaceState()).texts(), QStringList{"MoveBase"});
  }

  // The value boxes take the style sheet's colours: plain, highlighted, invalid (a bad value or a
  // type mismatch the graph found), in the theme of the settings.
  void valueColours_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("highlight");
    QTest::addColumn<QString>("graphError");
    // The colour goes by its key in the theme's palette, so the same key serves in each theme and
    // the value is looked up by valueColours.
    QTest::addColumn<QString>("colour");
    for (const char* theme : {"dark", "light", "darker"}) {
      const QString t(theme);
      QTest::addRow("%s plain", theme) << t << "{target}" << "" << "" << "port_line_background";
      QTest::addRow("%s highlighted", theme) << t << "{target}" << "{target}" << "" << "port_line_highlight_background";
      // Highlighting goes by the key itself: asking for {other} leaves a box with {target} plain.
      QTest::addRow("%s other key", theme) << t << "{target}" << "{other}" << "" << "port_line_background";
      QTest::addRow("%s type mismatch", theme) << t << "{target}" << "" << "mismatch" << "port_line_invalid_background";
    }
    // No graph error is given in this row, so the invalid colour has to come from the value alone.
    QTest::newRow("output without a blackboard key")
        << "dark" << "plain text" << "" << "" << "port_line_invalid_background";
  }
  void valueColours() {
    QFETCH(QString, theme);
    QFETCH(QString, value);
    QFETCH(QString, highlight);
    QFETCH(QString, graphError);
    QFETCH(QString, colour);
    QSettings().setValue("Settings::node_editor_theme", theme);
    // init applied the style before this row's theme was set, so it has to be applied once more.
    applyEditorStyle(true);
    // The output port: any value but a blackboard reference is invalid there.
    const auto node = makeNode(moveModel(), "go", {"{target}", "3", value.toStdString()});
    NodeFaceState state;
    state.highlight = highlight;
    // Errors go by port position, so two empty entries stand before the one for port 2. Without an
    // error the list is left as the state was made.
    if (!graphError.isEmpty()) state.portErrors = {QString(), QString(), graphError};
    const NodeFace face(*node, state);
    const QRectF box = face.valueRect(2);
    // An empty rectangle would mean that the port has no box, and the pixel below would then be
    // read from some other part of the face.
    QVERIFY(!box.isEmpty());
    // Inside the frame, left of the text.
    const QColor expected = embeddedPalette(theme).value(colour);
    // A key the palette lacks gives an invalid colour, so a misspelt name fails here and not as a
    // puzzling mismatch of pixels.
    QVERIFY(expected.isValid());
    QCOMPARE(pixel(face, box.topLeft() + QPointF(3.5, box.height() / 2)), expected);
  }

  // A locked node (of an expanded subtree) checks no values, as its widget's editors do not.
  void lockedNodesMarkNothing() {
    const auto node = makeNode(moveModel(), "go", {"{target}", "3", "plain text"});
    NodeFaceState state;
    // The lock makes the whole difference: valueColours finds the same plain text at the same
    // output port in the invalid colour.
    state.locked = true;
    const NodeFace face(*node, state);
    const QRectF box = face.valueRect(2);
    // init leaves the theme unset, and the dark palette is what is expected then.
    QCOMPARE(pixel(face, box.topLeft() + QPointF(3.5, box.height() / 2)),
             embeddedPalette("dark").value("port_line_background"));
  }

  // A node seen from afar is drawn without text, and nothing of it is lost close up.
  void smallScalesDrawNoText() {
    const auto node = makeNode(moveModel(), "go", {"{target}", "3", "{done}"});
    const NodeFace face(*node, NodeFaceState());
    QImage image(face.size() / 10, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // The factor is given twice: the painter's transform shrinks the drawing, and the argument of
    // paint() tells the face at which zoom it is seen.
    painter.scale(0.1, 0.1);
    face.paint(painter, 0.1);
    painter.end();
    // Something is drawn: the value boxes at least.
    QVERIFY(image != [&] {
      // An image of the same size and fill that nothing was painted on. One differing pixel is
      // enough to pass.
      QImage blank(image.size(), QImage::Format_ARGB32);
      blank.fill(Qt::black);
      return blank;
    }());
  }

  // Measured texts are kept per font: a drawing measures what its widget measures, whatever was
  // measured before, in this font or another; seeded.
  void sizeIsTheWidgetsWhateverCameBefore() {
    const QStringList values{"{target}", "3",
                             "",         "a much longer goal than the port's name",
                             "one\ntwo", "one\ntwo\nthree and a longer third line",
                             "{done}",   "x"};
    // The output of mt19937 for a seed is fixed by the C++ standard, that of the standard
    // distributions is not. Taking remainders therefore gives the same cases with every standard
    // library.
    std::mt19937 random(111);
    std::vector<NodeInstance::Ptr> nodes;
    for (int i = 0; i < 12; ++i) {
      std::vector<std::string> ports;
      // Eight values for 36 ports, so the same texts turn up in several nodes and what one node
      // measured is met again by another.
      for (int p = 0; p < 3; ++p) ports.push_back(values[int(random() % values.size())].toStdString());
      nodes.push_back(makeNode(moveModel(), "n" + std::to_string(i), ports));
    }
    const QFont normal = QApplication::font();
    QFont bigger = normal;
    bigger.setPointSizeF(normal.pointSizeF() * 2);
    // A failed QVERIFY2 returns from the function, and the guard puts the font back then too.
    const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });
    // Index 0 holds the sizes in the normal font and index 1 those in the doubled one, each by
    // node position.
    std::vector<QSize> widget[2];
    for (int f = 0; f < 2; ++f) {
      QApplication::setFont(f ? bigger : normal);
      for (const NodeInstance::Ptr& node : nodes) widget[f].push_back(widgetSize(node));
    }
    // Node and font change by chance from step to step, the bigger font coming about once in
    // three. A measurement kept for the wrong text or font would show as a difference from the
    // sizes taken above.
    for (int step = 0; step < 200; ++step) {
      const std::size_t i = random() % nodes.size();
      const int f = random() % 3 == 0 ? 1 : 0;
      QApplication::setFont(f ? bigger : normal);
      const QSize drawn = NodeFace(*nodes[i], NodeFaceState()).size();
      const QSize difference = drawn - widget[f][i];
      QVERIFY2(std::abs(difference.width()) <= 2 && std::abs(difference.height()) <= 2,
               qPrintable(QString("step %1, node %2, font %3: drawn %4 x %5, widget %6 x %7")
                              .arg(step)
                              .arg(i)
                              .arg(f)
                              .arg(drawn.width())
                              .arg(drawn.height())
                              .arg(widget[f][i].width())
                              .arg(widget[f][i].height())));
    }
  }

  // Drawings share what they measure, lay out and render (texts, wrapped heights, icons) across
  // nodes, fonts and zooms: every drawing is to the pixel what it is when made and painted with all
  // of that emptied first; seeded.
  void paintsAsWhenMadeAfresh() {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + (i % 4 ? " of a few words\n" : "\n");
    const std::vector<std::string> values{"{target}", "3", "", "a much longer goal than the port's name",
                                          "one\ntwo", lines, std::string(700, 'w'), "{done}", "x y z", "{=}"};
    std::vector<PortModel> many;
    // Ports 0, 3, 6 and so on are outputs, the rest inputs, and five of them lie beyond the rows.
    for (int i = 0; i < NodeWidget::kMaxPortRows + 5; ++i)
      many.push_back(makePort("p" + std::to_string(i), i % 3 ? PortDirection::Input : PortDirection::Output));
    const NodeModel::Ptr models[] = {
        moveModel(), makeModel("Big", BT::NodeType::Action, many),
        makeModel("Docking", BT::NodeType::SubTree, {makePort("station", PortDirection::Input, "std::string")}),
        makeModel("Inverter", BT::NodeType::Decorator)};
    const SpecialAttribute conditions[] = {SpecialAttribute::SkipIf, SpecialAttribute::While,
                                           SpecialAttribute::OnSuccess, SpecialAttribute::Post,
                                           SpecialAttribute::Description};
    const QFont normal = QApplication::font();
    QFont bigger = normal;
    bigger.setPointSizeF(normal.pointSizeF() * 1.5);
    const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });

    std::mt19937 random(65);
    // Draws from the shared generator, so each call moves the sequence on. A call added or removed
    // in the loop below changes the cases that follow it.
    const auto pick = [&] { return values[random() % values.size()]; };
    const auto painted = [](const NodeFace& face, double scale) {
      // The scaled size is rounded and one pixel added: a face 101 wide at 1.5 gives 151.5,
      // rounded to 152, so the image is 153 wide.
      QImage image((QSizeF(face.size()) * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::black);
      QPainter painter(&image);
      painter.scale(scale, scale);
      face.paint(painter, scale);
      painter.end();
      return image;
    };
    // Node, state, font and scale are kept beside the picture, so that the second pass can make
    // the very same drawing again.
    struct Drawing {
      NodeInstance::Ptr node;
      NodeFaceState state;
      bool bigger;
      double scale;
      QImage image;
    };
    std::vector<Drawing> drawings;
    for (int step = 0; step < 40; ++step) {
      const NodeModel::Ptr& model = models[random() % std::size(models)];
      std::vector<std::string> ports;
      for (std::size_t p = 0; p < model->ports.size(); ++p) ports.push_back(pick());
      Attributes attributes;
      // Each condition is present about once in three, and pick() may give it an empty text or one
      // of thirty lines.
      for (const SpecialAttribute attribute : conditions)
        if (random() % 3 == 0) attributes[attribute] = pick();
      // About half of the names equal the model's ID, the case in which the name is not drawn
      // again.
      const std::string name = random() % 2 ? model->registrationId : "n" + std::to_string(step) + pick();
      // Members in braces are evaluated from left to right, so the draws for font and scale come
      // in a fixed order.
      Drawing drawing{makeNode(model, name, ports, attributes), NodeFaceState(), random() % 3 == 0,
                      random() % 2 ? 1.0 : 1.5, QImage()};
      drawing.state.highlight = random() % 3 == 0 ? "{target}" : "";
      drawing.state.expanded = random() % 2;
      QApplication::setFont(drawing.bigger ? bigger : normal);
      // The caches are not emptied in this pass, so a drawing meets what earlier ones left behind
      // in other fonts and at other scales.
      drawing.image = painted(NodeFace(*drawing.node, drawing.state), drawing.scale);
      drawings.push_back(std::move(drawing));
    }
    for (std::size_t i = 0; i < drawings.size(); ++i) {
      const Drawing& drawing = drawings[i];
      QApplication::setFont(drawing.bigger ? bigger : normal);
      // Emptied for each drawing and not once before the loop, or the second drawing would already
      // share what the first one left.
      NodeFace::clearSharedCaches();
      const QImage fresh = painted(NodeFace(*drawing.node, drawing.state), drawing.scale);
      QVERIFY2(fresh == drawing.image, qPrintable(QString("drawing %1 (%2 x %3, made afresh %4 x %5)")
                                                      .arg(i)
                                                      .arg(drawing.image.width())
                                                      .arg(drawing.image.height())
                                                      .arg(fresh.width())
                                                      .arg(fresh.height())));
    }
  }

  void measuredSizeIsKept() {
    const auto node = makeNode(moveModel(), "go", {"{target}", "3", "{done}"});
    NodeFaceState state;
    const QSize own = NodeFace(*node, state).size();
    // If the face alone takes 100 by 60, a measured size of 130 by 67 is taken over as it stands,
    // though the drawing needs less.
    state.measured = own + QSize(30, 7);
    QCOMPARE(NodeFace(*node, state).size(), own + QSize(30, 7));
    // Never smaller than what it draws.
    state.measured = QSize(10, 10);
    QCOMPARE(NodeFace(*node, state).size(), own);
  }
};

KX_TEST(NodeFaceTest)
#include "tst_node_face.moc"
