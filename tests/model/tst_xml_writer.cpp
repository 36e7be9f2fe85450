/*
 * Compares the text the XML writer and printers give with exact expected strings. Nodes, trees and
 * models are built in memory or read from short XML texts, saved into a tinyxml2 document, then
 * printed in the plain or the pretty layout. Where the text must survive a reading, it goes back
 * through the program's own parser and through Qt's strict stream reader, as two independent
 * judges. The BT format is state shared by the whole process: tests that need format 3 set it with
 * a guard, and two of the classes put format 4 back after each test.
 */
#include <fmt/format.h>

#include <QXmlStreamReader>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/TreeInstance.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_writer.h"
#include "xml_fixtures.h"

using namespace kestrix;
using xmlfix::q;

namespace {

using kxtest::makeModel;

// Fills the last two fields of PortModel, type and description, with empty text, so that a port
// made here writes no more than its name and, if given, its default.
PortModel port(const std::string& name, const std::string& defaultValue = "",
               PortDirection direction = PortDirection::Input) {
  return PortModel{name, direction, defaultValue, "", ""};
}

// One node written into a fresh document and printed plainly, without the final line feed.
std::string nodeXml(const NodeInstance& node, const SaveXMLParams& params = {}) {
  tinyxml2::XMLDocument doc;
  // The element starts without a name because the writer chooses it: the same placeholder becomes
  // <Seq/>, <Action ID="Seq"/> or <SubTree ID="Seq"/>. It is inserted first, so that the document
  // prints it.
  auto* element = doc.NewElement("");
  doc.InsertEndChild(element);
  SaveNodeToXML(node, element, params);
  std::string text = PrintXML(doc, false);
  // One line feed at most is removed, and only after the check for empty text, since back() on an
  // empty string is undefined. A line feed that belongs to a value is not at risk: the text ends
  // with the element's closing bracket.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Unlike nodeXml, keeps the final line feed, so the expected trees end with one.
std::string treeXml(const TreeInstance& tree, const SaveXMLParams& params = {}) {
  tinyxml2::XMLDocument doc;
  auto* element = doc.NewElement("");
  doc.InsertEndChild(element);
  SaveTreeToXML(tree, element, params);
  return PrintXML(doc, false);
}

std::string modelsXml(const NodeModelLibrary& models) {
  tinyxml2::XMLDocument doc;
  // Here the caller names the element and the writer fills it with the models. An exception of the
  // writer passes through to the test, which typesWithoutNameThrow relies on.
  auto* element = doc.NewElement("TreeNodesModel");
  doc.InsertEndChild(element);
  SaveNodeModelsToXML(models, element);
  return PrintXML(doc, false);
}

// The first element of a text as a strict, namespace-aware reader sees it: its attributes and the
// text of its first child element, or the reader's error.
struct StrictElement {
  QXmlStreamAttributes attributes;
  QString childText;
  QString error;
};
// Stops at the first element for its attributes, then at its first child for the text. An element
// without children leaves childText empty, which is no error.
StrictElement readStrictly(const std::string& text) {
  QXmlStreamReader reader(QByteArray::fromStdString(text));
  StrictElement out;
  if (reader.readNextStartElement()) {
    out.attributes = reader.attributes();
    if (reader.readNextStartElement()) out.childText = reader.readElementText();
  }
  while (!reader.atEnd()) reader.readNext();
  // Asked only after the whole text has been read: the stream reader reports a fault when it
  // reaches it, so one behind the first child, such as a wrong end tag, would go unseen if the
  // reading stopped earlier.
  if (reader.hasError()) out.error = reader.errorString();
  return out;
}

// Sets both directions, which a walk down and a look up need to agree. Each reference holds the
// uid beside the pointer, taken at the time of the call, so a test that gives a node its own uid
// does so before linking it.
void link(const NodeInstance::Ptr& parent, const NodeInstance::Ptr& child) {
  parent->children.push_back(NodeRef{child->uid, child});
  child->parent = NodeRef{parent->uid, parent};
}

}  // namespace

// Covers one node element at a time: its name and style, the order and omission of its attributes,
// and what comes back when the text is read again.
class NodeWriterTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this after every test function and every data row, also when a comparison failed
  // and left the function early, so a changed format does not reach the next row.
  void cleanup() { setCurrentFormat(BT::BTFormat::V4); }

  void elementStyle_data() {
    // The types are BT::NodeType values passed as plain ints: 1 is Action, 3 Control, 4 Decorator
    // and 5 SubTree. An int can also hold a value outside the enumeration, as the last row needs.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("builtin");
    QTest::addColumn<bool>("oldXml");
    QTest::addColumn<QString>("xml");
    QTest::newRow("built-in") << 3 << true << false << "<Seq/>";
    QTest::newRow("built-in, old style") << 3 << true << true << "<Seq/>";
    QTest::newRow("project model") << 1 << false << false << "<Seq/>";
    // The old style turns only project models into typed elements; the same flag on the built-in
    // row above changes nothing.
    QTest::newRow("project action, old style") << 1 << false << true << "<Action ID=\"Seq\"/>";
    QTest::newRow("project decorator, old style") << 4 << false << true << "<Decorator ID=\"Seq\"/>";
    // A SubTree carries its ID in an attribute in both styles, built-in or not, because the
    // element name itself is what tells a reader that another tree is meant.
    QTest::newRow("SubTree") << 5 << false << false << "<SubTree ID=\"Seq\"/>";
    QTest::newRow("built-in SubTree") << 5 << true << true << "<SubTree ID=\"Seq\"/>";
    // With 9 there is no type name to use as the element, so the writer falls back to the model's
    // ID although the old style was asked for.
    QTest::newRow("type without a name, old style") << 9 << false << true << "<Seq/>";
  }
  void elementStyle() {
    QFETCH(int, type);
    QFETCH(bool, builtin);
    QFETCH(bool, oldXml);
    QFETCH(QString, xml);
    NodeInstance node(
        makeModel("Seq", static_cast<BT::NodeType>(type), {}, builtin ? std::uint32_t(NodeModel::BuiltIn) : 0u));
    // The three flags are, in order: write the uid, use the typed old style, leave out empty port
    // values. They are positional, so swapping two of them compiles and tests something else.
    QCOMPARE(q(nodeXml(node, SaveXMLParams{false, oldXml, false})), xml);
  }

  // IDs that cannot stand as an element name of their own go in the typed style, so that the written
  // file reads back to the same model: in every XML reader (a strict and namespace-aware one here)
  // and in the program's. An element name must be a name of XML 1.0's fourth edition, which every
  // reader takes (the fifth edition's names hold them all), without ':'. Qt's reader takes U+FEFF
  // inside a name, which expat refuses; the expected text tells that row.
  void idsThatCannotNameAnElement_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("xml");
    // The two forms a row can expect. In the typed one the ID is an attribute value, where blanks,
    // signs and colons are allowed; in the compact one it is the element name and must obey the
    // rules for names.
    const auto typed = [](const QString& id) { return QString("<Action ID=\"%1\"/>").arg(id); };
    const auto compact = [](const QString& id) { return QString("<%1/>").arg(id); };
    QTest::newRow("space") << "a b" << typed("a b");
    QTest::newRow("empty") << "" << typed("");
    QTest::newRow("leading digit") << "9lives" << typed("9lives");
    // As a compact element this ID would read as the typed form of a condition whose ID is absent,
    // so a well-formed name alone is not enough: the names the format uses itself are ruled out
    // too.
    QTest::newRow("typed element name") << "Condition" << typed("Condition");
    QTest::newRow("the tree element's name") << "BehaviorTree" << typed("BehaviorTree");
    QTest::newRow("valid name") << "_a.b-c9" << compact("_a.b-c9");
    // A namespace-aware reader takes the part before the colon as a prefix, and an undeclared
    // prefix is an error there, even though the plain XML name rules allow the colon.
    QTest::newRow("namespace prefix") << "ns:Grab" << typed("ns:Grab");
    QTest::newRow("NBSP") << QString("M_A") + QChar(0xA0) + "B" << typed(QString("M_A") + QChar(0xA0) + "B");
    QTest::newRow("U+2028") << QString("M") + QChar(0x2028) + "B" << typed(QString("M") + QChar(0x2028) + "B");
    QTest::newRow("U+00D7, a sign") << QString("M") + QChar(0xD7) + "B" << typed(QString("M") + QChar(0xD7) + "B");
    QTest::newRow("U+00A9, a sign") << QString("M") + QChar(0xA9) << typed(QString("M") + QChar(0xA9));
    QTest::newRow("U+FEFF inside") << QString("M") + QChar(0xFEFF) + "B" << typed(QString("M") + QChar(0xFEFF) + "B");
    QTest::newRow("U+FEFF first") << QString(QChar(0xFEFF)) + "M" << typed(QString(QChar(0xFEFF)) + "M");
    // U+0221, a letter of the fifth edition only; U+10400, beyond the fourth edition's plane.
    QTest::newRow("fifth edition letter") << QString("M") + QChar(0x221) << typed(QString("M") + QChar(0x221));
    QTest::newRow("letter beyond the BMP")
        << QString::fromUcs4(U"M\U00010400") << typed(QString::fromUcs4(U"M\U00010400"));
    QTest::newRow("letters of both editions")
        << QString::fromUtf8("Grüße_日本") << compact(QString::fromUtf8("Grüße_日本"));
    // The mark may stand inside a name but not begin one, hence the e before it. The t after it
    // also ends the \x81 escape, since it is no hexadecimal digit.
    QTest::newRow("combining mark after a letter")
        << QString::fromUtf8("e\xCC\x81t") << compact(QString::fromUtf8("e\xCC\x81t"));
  }
  void idsThatCannotNameAnElement() {
    QFETCH(QString, id);
    QFETCH(QString, xml);
    auto models = std::make_shared<NodeModelLibrary>();
    auto model = makeModel(id.toStdString(), BT::NodeType::Action);
    (*models)[model->registrationId] = model;
    NodeInstance node(model);
    QCOMPARE(q(nodeXml(node)), xml);
    auto back = ParseNodeText(nodeXml(node), models);
    QVERIFY2(back, back ? "" : back.error().c_str());
    // Compares pointers, not contents: the parser has to find this very model in the library. A
    // newly made model with an equal ID would fail here.
    QCOMPARE((*back)->model, model);

    QXmlStreamReader strict(QByteArray::fromStdString(nodeXml(node)));
    // Makes sure the reader really checks namespaces. Without that the row "ns:Grab" could pass
    // even when written as a prefixed element.
    QVERIFY(strict.namespaceProcessing());
    QVERIFY2(strict.readNextStartElement(), qPrintable(strict.errorString()));
    const QXmlStreamAttributes attributes = strict.attributes();
    // Takes the ID from where the style put it: the attribute in the typed form, the element name
    // in the compact one. The test is hasAttribute and not a non-empty value, because the ID of
    // the row "empty" is an empty attribute.
    QCOMPARE(attributes.hasAttribute("ID") ? attributes.value("ID").toString() : strict.name().toString(), id);
    while (!strict.atEnd()) strict.readNext();
    QVERIFY2(!strict.hasError(), qPrintable(strict.errorString()));

    tinyxml2::XMLDocument doc;
    auto* element = doc.NewElement("");
    doc.InsertEndChild(element);
    TreeInstance tree;
    tree.treeId = "T";
    tree.nodes = {std::make_shared<NodeInstance>(model)};
    // The set names the IDs that this writer may use as element names. The ID is put in it on
    // purpose, to ask for the compact form even where it is impossible; the result must still be
    // readable by the tree parser.
    SaveTreeToXMLKestrix1(tree, element, {model->registrationId});
    QVERIFY(ParseBehaviorTree(models, element));
  }

  void attributeOrder() {
    NodeInstance node(makeModel("Move", BT::NodeType::Action, {port("goal"), port("speed")}));
    node.uid = 42;
    node.name = "go";
    // Values match the model's ports by position: "{g}" belongs to goal and "2" to speed. A list
    // in another order would silently give the values to the wrong ports.
    node.portValues = {"{g}", "2"};
    // Post is set before Description, yet _description is expected first: the order in the file
    // does not follow the order of assignment, so equal nodes give equal text.
    node.specialAttributes[SpecialAttribute::Post] = "p";
    node.specialAttributes[SpecialAttribute::Description] = "d";
    node.specialAttributes[SpecialAttribute::SkipIf] = "";  // empty reserved values are not written
    QCOMPARE(q(nodeXml(node, SaveXMLParams{true, true, false})),
             QString("<Action ID=\"Move\" _uid=\"42\" name=\"go\" goal=\"{g}\" speed=\"2\" _description=\"d\" "
                     "_post=\"p\"/>"));
    // With the default parameters the uid is not written, although the node has one, and the
    // element takes the compact form.
    QCOMPARE(q(nodeXml(node)), QString("<Move name=\"go\" goal=\"{g}\" speed=\"2\" _description=\"d\" _post=\"p\"/>"));
  }

  void emptyValues_data() {
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("omitEmpty");
    QTest::addColumn<QString>("xml");
    // An empty value where the model has a default is left out even though omitEmpty is false;
    // without a default, in the next row, it is written as p="" and only omitEmpty removes it.
    QTest::newRow("empty, default") << "5"
                                    << "" << false << "<M/>";
    QTest::newRow("empty, no default") << ""
                                       << "" << false << "<M p=\"\"/>";
    QTest::newRow("empty, no default, omitted") << ""
                                                << "" << true << "<M/>";
    // A value that equals the default is written all the same. Only empty values can be left out,
    // so the file keeps "5" even if the model's default is changed later.
    QTest::newRow("value equal to default") << "5"
                                            << "5" << true << "<M p=\"5\"/>";
    QTest::newRow("value") << ""
                           << "x" << true << "<M p=\"x\"/>";
  }
  void emptyValues() {
    QFETCH(QString, defaultValue);
    QFETCH(QString, value);
    QFETCH(bool, omitEmpty);
    QFETCH(QString, xml);
    NodeInstance node(makeModel("M", BT::NodeType::Action, {port("p", defaultValue.toStdString())}));
    node.portValues[0] = value.toStdString();
    QCOMPARE(q(nodeXml(node, SaveXMLParams{false, false, omitEmpty})), xml);
  }

  void instanceName() {
    // Three states of the name are tried on one node: as constructed, cleared, and set. Only the
    // last gives a name attribute, so a node that was never renamed adds nothing to the file.
    NodeInstance node(makeModel("M", BT::NodeType::Action));
    QCOMPARE(q(nodeXml(node)), QString("<M/>"));
    node.name.clear();
    QCOMPARE(q(nodeXml(node)), QString("<M/>"));
    node.name = "mine";
    QCOMPARE(q(nodeXml(node)), QString("<M name=\"mine\"/>"));
  }

  void autoremapNameByFormat() {
    auto plain = makeSubTreeModel("Sub");
    auto remapping = makeSubTreeModel("Sub");
    // The flag on the model, not the attribute on the node, separates the two cases: both nodes
    // hold the same Autoremap value, and only the one whose model has the flag becomes a
    // SubTreePlus in format 3.
    remapping->setFlag(NodeModel::AutoRemap, true);
    NodeInstance a(plain), b(remapping);
    a.specialAttributes[SpecialAttribute::Autoremap] = "true";
    b.specialAttributes[SpecialAttribute::Autoremap] = "true";
    QCOMPARE(q(nodeXml(a)), QString("<SubTree ID=\"Sub\" _autoremap=\"true\"/>"));
    // Placed after the first comparison, which needs format 4. The format is looked up at the time
    // of writing, so the same node a gives _autoremap above and __shared_blackboard below.
    xmlfix::FormatGuard v3(BT::BTFormat::V3);
    QCOMPARE(q(nodeXml(a)), QString("<SubTree ID=\"Sub\" __shared_blackboard=\"true\"/>"));
    // Only its own element reads back as a SubTree that remaps automatically.
    QCOMPARE(q(nodeXml(b)), QString("<SubTreePlus ID=\"Sub\" __autoremap=\"true\"/>"));
  }

  // Every character of a port value, a reserved attribute, a name and a model's port description
  // comes back from a printed document, in both layouts.
  void valuesSurviveTheRoundTrip_data() {
    QTest::addColumn<QString>("value");
    // XML readers turn a raw carriage return into a line feed, so it survives only when written as
    // a reference.
    QTest::newRow("carriage return") << "a\rb";
    QTest::newRow("line ends of all kinds") << "\r\n\n\r\r";
    // In an attribute a raw tab is read as a space by a conforming parser. The second tab, at the
    // end of the value, would also be lost to a reader that trims.
    QTest::newRow("tab") << "a\tb\t";
    QTest::newRow("spaces around") << "  a  ";
    QTest::newRow("markup characters") << "<&>\"'";
    // A text of blanks alone is what a reader takes for the room between two tags.
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("tab only") << "\t";
    QTest::newRow("blanks and tabs") << " \t \t";
    // This character is a byte order mark only at the very start of a text. Inside a value it is
    // content and must come back.
    QTest::newRow("U+FEFF first") << QString(QChar(0xFEFF)) + "X";
    QTest::newRow("U+FEFF alone") << QString(QChar(0xFEFF));
  }
  void valuesSurviveTheRoundTrip() {
    QFETCH(QString, value);
    const std::string text = value.toStdString();
    auto model = makeModel("M", BT::NodeType::Action, {port("p")});
    model->ports[0].description = text;
    auto models = std::make_shared<NodeModelLibrary>();
    models->emplace("M", model);
    NodeInstance node(model);
    node.portValues[0] = text;
    // The letter in front means that the name is never blanks alone, whereas the port value and
    // the two descriptions take the row's text exactly as it stands.
    node.name = "n" + text;
    node.specialAttributes[SpecialAttribute::Description] = text;
    for (bool pretty : {false, true}) {
      tinyxml2::XMLDocument doc;
      auto* element = doc.NewElement("");
      doc.InsertEndChild(element);
      SaveNodeToXML(node, element, {});
      const std::string nodeText = PrintXML(doc, pretty);
      const auto read = ParseNodeText(nodeText, models);
      QVERIFY2(read, read ? "" : read.error().c_str());
      QCOMPARE(q((*read)->portValues[0]), value);
      QCOMPARE(q((*read)->name), "n" + value);
      QCOMPARE(q((*read)->specialAttributes.at(SpecialAttribute::Description)), value);
      // The model's description is an element's text and not an attribute, so it is subject to
      // other rules on blanks and needs its own document and its own reading.
      const std::string modelText = SaveNodeModelToText(*model, pretty);
      const auto modelRead = ParseNodeModelText(modelText);
      QVERIFY(modelRead);
      QCOMPARE(q((*modelRead)->ports[0].description), value);

      // The same texts once more through Qt's reader. The program's parser could undo a mistake
      // that its own writer makes; an independent one that normalizes line ends and blanks as XML
      // demands would not.
      const StrictElement strictNode = readStrictly(nodeText);
      QVERIFY2(strictNode.error.isEmpty(), qPrintable(strictNode.error));
      QCOMPARE(strictNode.attributes.value("p").toString(), value);
      QCOMPARE(strictNode.attributes.value("name").toString(), "n" + value);
      QCOMPARE(strictNode.attributes.value("_description").toString(), value);
      const StrictElement strictModel = readStrictly(modelText);
      QVERIFY2(strictModel.error.isEmpty(), qPrintable(strictModel.error));
      // The port is the model element's first child, so childText is its description.
      QCOMPARE(strictModel.childText, value);
    }
  }

  // A file that declares a port named as one of a node element's own attributes: the model and the
  // nodes are read without that port, and each entry left out is told. Saved, the file is one that a
  // strict, namespace-aware reader takes, and it reads back to the same models and values. Other
  // names, also those that merely begin with "xml", are ports like any other.
  void portNamesTheElementKeeps_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("told");  // entries told left out; none when the name is a port
    QTest::newRow("uid") << "_uid" << 1;            // the nodes take it as their uid
    QTest::newRow("full path") << "_fullpath" << 1;  // and this as their path
    // Three entries are told: the declaration of the port in the model and the attribute on each
    // of the two nodes. For _uid and _fullpath the nodes have a use of their own, which leaves
    // only the declaration.
    QTest::newRow("format-3 autoremap") << "__autoremap" << 3;
    QTest::newRow("namespace declaration") << "xmlns" << 3;
    QTest::newRow("begins with xml") << "xmlfoo" << 0;
    QTest::newRow("begins with xmlns") << "xmlns_a" << 0;
    QTest::newRow("underscore first") << "_x" << 0;
  }
  void portNamesTheElementKeeps() {
    QFETCH(QString, name);
    QFETCH(int, told);
    const std::string portName = name.toStdString();
    // A row that expects nothing to be told expects a normal port, so this one flag selects the
    // expectations for the ports, the values and the written file.
    const bool kept = told == 0;
    struct Read {
      // The library starts with Sequence because the file below uses it without declaring it among
      // its models.
      NodeModelLibraryPtr models = xmlfix::library("<TreeNodesModel><Control ID=\"Sequence\"/></TreeNodesModel>");
      std::optional<TreeInstance> tree;
      LeftOut leftOut;
    };
    // Reads the models before the tree, since the tree parser looks them up by ID. Both parsers
    // add to the same leftOut list, so the count covers the whole file. The text must have a
    // TreeNodesModel element, which is followed without a check.
    const auto readFile = [](const std::string& text) {
      Read read;
      auto doc = xmlfix::parse(text);
      const auto* root = doc->RootElement();
      for (auto* e = root->FirstChildElement("TreeNodesModel")->FirstChildElement(); e; e = e->NextSiblingElement())
        if (auto model = ParseNodeModel(e, &read.leftOut)) read.models->emplace((*model)->registrationId, *model);
      // A failed parse leaves the optional empty; the caller has to test it before using the nodes
      // or writeFile, which dereferences it.
      if (auto tree = ParseBehaviorTree(read.models, root->FirstChildElement("BehaviorTree"), &read.leftOut))
        read.tree = std::move(*tree);
      return read;
    };
    const auto writeFile = [](const Read& read) {
      tinyxml2::XMLDocument doc;
      auto* root = doc.NewElement("root");
      doc.InsertEndChild(root);
      SaveTreeToXML(*read.tree, root->InsertNewChildElement("BehaviorTree"), {});
      SaveNodeModelsToXML(*read.models, root->InsertNewChildElement("TreeNodesModel"));
      return PrintXML(doc, true);
    };

    // The positional {0} puts the one name in three places: an attribute of PM, an attribute of
    // the SubTree and the port declared for PM. Sub has no declaration, so a port of it can only
    // come from its attribute.
    Read first = readFile(
        fmt::format(R"(<root><BehaviorTree ID="Main"><Sequence><PM name="pm" {0}="7"/><SubTree ID="Sub" name="sub" {0}="7"/>
</Sequence></BehaviorTree><TreeNodesModel><Action ID="PM"><input_port name="{0}">about</input_port></Action>
</TreeNodesModel></root>)",
                    portName));
    QVERIFY(first.tree);
    QCOMPARE(int(first.leftOut.size()), told);
    for (const std::string& text : first.leftOut) QVERIFY2(text.find("[" + portName + "]") != std::string::npos, text.c_str());
    // The parser lists the nodes in document order, so index 0 is the Sequence, 1 is PM and 2 is
    // the SubTree.
    const NodeInstance& pm = *first.tree->nodes[1];
    const NodeInstance& sub = *first.tree->nodes[2];
    const std::vector<std::string> ports = kept ? std::vector<std::string>{portName} : std::vector<std::string>{};
    const auto namesOf = [](const NodeModel& model) {
      std::vector<std::string> names;
      for (const PortModel& port : model.ports) names.push_back(port.name);
      return names;
    };
    QCOMPARE(namesOf(*pm.model), ports);
    QCOMPARE(namesOf(*sub.model), ports);
    QCOMPARE(pm.portValues, kept ? std::vector<std::string>{"7"} : std::vector<std::string>{});
    QCOMPARE(sub.portValues, pm.portValues);

    const std::string written = writeFile(first);
    QXmlStreamReader strict(QByteArray::fromStdString(written));
    QStringList elements;
    while (!strict.atEnd()) {
      if (strict.readNext() != QXmlStreamReader::StartElement) continue;
      // An attribute xmlns="7" that slipped through would put its element into a namespace called
      // "7". The check on each element, with the one for declarations below, catches that even
      // though the text would be well-formed.
      QVERIFY2(strict.namespaceUri().isEmpty(), qPrintable(strict.name().toString()));
      QVERIFY(strict.namespaceDeclarations().isEmpty());
      const QXmlStreamAttributes attributes = strict.attributes();
      // Three outcomes meet here. A port is written with its value; _fullpath is no port but is
      // kept by the node and written again; _uid is kept as well, but the default parameters do
      // not write it.
      if (strict.name() == u"PM" || strict.name() == u"SubTree")
        QCOMPARE(attributes.hasAttribute(name), kept || name == "_fullpath");
      if (strict.name() == u"input_port") QCOMPARE(attributes.value("name").toString(), name);
      elements << strict.name().toString();
    }
    QVERIFY2(!strict.hasError(), qPrintable(strict.errorString()));
    // For a usable name the single input_port is that of PM. The port that Sub got from its
    // attribute is not declared in the written models.
    QCOMPARE(elements.count("input_port"), kept ? 1 : 0);

    Read again = readFile(written);
    QVERIFY(again.tree);
    // The second reading has nothing left to tell, because the first save already dropped the
    // refused entries. From here on reading and writing change nothing more, as the comparisons
    // below confirm.
    QCOMPARE(again.leftOut, LeftOut{});
    QCOMPARE(*again.models->at("PM"), *first.models->at("PM"));
    QCOMPARE(again.tree->hash(), first.tree->hash());
    QCOMPARE(writeFile(again), written);
  }

  void lineFeedsPrintedAsReferences() {
    NodeInstance node(makeModel("M", BT::NodeType::Action, {port("p")}));
    // A reader would turn a raw line feed in an attribute into a space, so it goes out as a
    // reference, in port values and reserved attributes alike.
    node.portValues[0] = "a\nb";
    node.specialAttributes[SpecialAttribute::Description] = "x\ny";
    QCOMPARE(q(nodeXml(node)), QString("<M p=\"a&#10;b\" _description=\"x&#10;y\"/>"));
  }

  void modellessNode() {
    // Without a model there is no ID, type or port list to write from. The node's name then serves
    // as the element name if it is a valid one, and is not repeated as a name attribute.
    NodeInstance node(nullptr);
    node.name = "lost";
    node.uid = 3;
    QCOMPARE(q(nodeXml(node, SaveXMLParams{true, false, false})), QString("<lost _uid=\"3\"/>"));
    node.name = "lost here";  // no element name
    QCOMPARE(q(nodeXml(node, SaveXMLParams{true, false, false})), QString("<Undefined _uid=\"3\"/>"));
  }
};

// Covers the walk over a whole tree: which nodes are reached through the links, in which order,
// and how damaged links end.
class TreeWriterTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setCurrentFormat(BT::BTFormat::V4); }

  void treeWalk() {
    auto seq = std::make_shared<NodeInstance>(makeModel("Sequence", BT::NodeType::Control, {}, NodeModel::BuiltIn));
    auto a = std::make_shared<NodeInstance>(makeModel("A", BT::NodeType::Action));
    auto b = std::make_shared<NodeInstance>(makeModel("B", BT::NodeType::Action));
    link(seq, a);
    link(seq, b);
    TreeInstance tree;
    tree.treeId = "Main";
    // Set only to show that it stays out of the output: the tree element carries nothing but its
    // ID.
    tree.fullPath = "not/written";
    tree.nodes = {seq, a, b};
    // A link that resolves to nothing is skipped.
    seq->children.insert(seq->children.begin() + 1, NodeRef{123456, {}});
    // The dead link sits between A and B, so the expected text also shows that the walk goes on
    // with the next child instead of ending at the gap.
    QCOMPARE(q(treeXml(tree)),
             QString("<BehaviorTree ID=\"Main\">\n    <Sequence>\n        <A/>\n        <B/>\n    </Sequence>\n"
                     "</BehaviorTree>\n"));
  }

  // The node list need not be in walk order nor hold every node a link leads to, and a link whose
  // pointer is gone is found again by its uid.
  void linksOutOfListOrder() {
    // Two ways of finding a child are needed at once. B has lost its pointer and is found by uid
    // in the node list; Outside is missing from that list and is reached by pointer alone. The
    // list holds B and C before A, yet the output follows the links.
    auto root = std::make_shared<NodeInstance>(makeModel("Root", BT::NodeType::Control));
    auto a = std::make_shared<NodeInstance>(makeModel("A", BT::NodeType::Control));
    auto b = std::make_shared<NodeInstance>(makeModel("B", BT::NodeType::Control));
    auto c = std::make_shared<NodeInstance>(makeModel("C", BT::NodeType::Action));
    auto outside = std::make_shared<NodeInstance>(makeModel("Outside", BT::NodeType::Action));
    link(root, a);
    link(root, b);
    link(a, c);
    link(b, outside);
    root->children[1].node.reset();
    TreeInstance tree;
    tree.treeId = "T";
    tree.nodes = {root, b, c, a};
    QCOMPARE(q(treeXml(tree)), QString("<BehaviorTree ID=\"T\">\n    <Root>\n        <A>\n            <C/>\n"
                                       "        </A>\n        <B>\n            <Outside/>\n        </B>\n"
                                       "    </Root>\n</BehaviorTree>\n"));
  }

  // Broken links that point back up the tree must not make the walk go round forever.
  void cyclicLinksWrittenOnce() {
    auto top = std::make_shared<NodeInstance>(makeModel("Top", BT::NodeType::Control));
    auto mid = std::make_shared<NodeInstance>(makeModel("Mid", BT::NodeType::Decorator));
    link(top, mid);
    // Also makes Mid the parent of Top, so no node of this tree is without a parent, and the walk
    // cannot find its start by looking for one. Top is still written first.
    link(mid, top);
    // Added by hand rather than with link, which would replace Mid's parent, Top, with Mid itself.
    mid->children.push_back(NodeRef{mid->uid, mid});
    TreeInstance tree;
    tree.treeId = "Loop";
    tree.nodes = {top, mid};
    QCOMPARE(q(treeXml(tree)), QString("<BehaviorTree ID=\"Loop\">\n    <Top>\n        <Mid/>\n    </Top>\n"
                                       "</BehaviorTree>\n"));

    tinyxml2::XMLDocument doc;
    auto* element = doc.NewElement("");
    doc.InsertEndChild(element);
    // The second writer needs the same protection against cycles. Mid is not in the set, so it
    // appears in the typed form while Top stays compact.
    SaveTreeToXMLKestrix1(tree, element, {"Top"});
    QCOMPARE(q(PrintXML(doc, false)), QString("<BehaviorTree ID=\"Loop\">\n    <Top>\n        <Decorator ID=\"Mid\"/>\n"
                                              "    </Top>\n</BehaviorTree>\n"));
  }

  void emptyTree() {
    TreeInstance tree;
    tree.treeId = "Empty";
    QCOMPARE(q(treeXml(tree)), QString("<BehaviorTree ID=\"Empty\"/>\n"));
  }

  void olderEditorForm() {
    auto seq = std::make_shared<NodeInstance>(makeModel("Sequence", BT::NodeType::Control));
    auto say = std::make_shared<NodeInstance>(makeModel("Say", BT::NodeType::Action, {port("text", "hi")}));
    auto sub = std::make_shared<NodeInstance>(makeSubTreeModel("Sub"));
    // This writer keeps an empty value although the port has the default "hi", and the expected
    // text has text="". SaveNodeToXML leaves such a value out, as emptyValues shows.
    say->portValues[0] = "";
    say->uid = 9;
    say->name = "talk";
    say->specialAttributes[SpecialAttribute::While] = "w";
    link(seq, say);
    link(seq, sub);
    TreeInstance tree;
    tree.treeId = "T";
    tree.nodes = {seq, say, sub};
    tinyxml2::XMLDocument doc;
    auto* element = doc.NewElement("");
    doc.InsertEndChild(element);
    // Say is not in the set and becomes a typed Action. Sub is in it and still keeps the SubTree
    // element with its ID. The uid 9 is not written.
    SaveTreeToXMLKestrix1(tree, element, {"Sequence", "Sub"});
    QCOMPARE(q(PrintXML(doc, false)),
             QString("<BehaviorTree ID=\"T\">\n    <Sequence>\n        <Action ID=\"Say\" name=\"talk\" text=\"\" "
                     "_while=\"w\"/>\n        <SubTree ID=\"Sub\"/>\n    </Sequence>\n</BehaviorTree>\n"));
  }

  // Format 3: "SubTreePlus" comes back as "SubTreePlus" with its attribute once; a uid is neither kept
  // without being asked for nor turned into a remapping port.
  void subTreeRoundTrip() {
    // The guard stands before the parsing, so that the text is both read and written under format
    // 3.
    xmlfix::FormatGuard v3(BT::BTFormat::V3);
    auto doc = xmlfix::parse(
        "<BehaviorTree ID=\"T\"><Sequence><SubTreePlus ID=\"Grasp\" __autoremap=\"true\"/>"
        "<SubTree ID=\"Place\" _uid=\"77\" target=\"{t}\"/></Sequence></BehaviorTree>");
    auto tree = ParseBehaviorTree(xmlfix::library(), doc->RootElement());
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    // The ports object and result are absent from the input: they come from the library's model of
    // Grasp and are written empty. Place keeps its target but loses the uid, which must not turn
    // up as a port either.
    QCOMPARE(q(treeXml(*tree)),
             QString("<BehaviorTree ID=\"T\">\n    <Sequence>\n        <SubTreePlus ID=\"Grasp\" object=\"\" result=\"\" "
                     "__autoremap=\"true\"/>\n        <SubTree ID=\"Place\" target=\"{t}\"/>\n    </Sequence>\n"
                     "</BehaviorTree>\n"));
  }
};

// Covers the model section: which models are written, with which attributes and ports, and what
// happens to a type that has no element name.
class ModelWriterTest : public QObject {
  Q_OBJECT
 private slots:
  void orderAndSkips() {
    NodeModelLibrary models;
    // Inserted out of order on purpose. The output is sorted by ID in byte order, so capitals come
    // before small letters and "a" ends up after "Mixed".
    for (const char* id : {"B", "A", "a"}) models[id] = makeModel(id, BT::NodeType::Action);
    models["C"] = makeModel("C", BT::NodeType::Control, {}, NodeModel::BuiltIn);
    // A SubTree with nothing but remapping ports says nothing that needs declaring and is skipped
    // like one without ports. Mixed is written, but only with its input and output ports. An
    // Action without ports is still written.
    models["OnlyRemap"] = makeModel("OnlyRemap", BT::NodeType::SubTree, {port("r", "", PortDirection::Remapping)});
    models["NoPorts"] = makeModel("NoPorts", BT::NodeType::SubTree);
    models["Mixed"] =
        makeModel("Mixed", BT::NodeType::SubTree,
                  {port("r", "", PortDirection::Remapping), port("in", "1"), port("out", "", PortDirection::Output)});
    // A null entry must be passed over; it neither stops the writing nor leaves an empty element.
    models["Null"] = nullptr;
    QCOMPARE(q(modelsXml(models)),
             QString("<TreeNodesModel>\n    <Action ID=\"A\"/>\n    <Action ID=\"B\"/>\n    <SubTree ID=\"Mixed\">\n"
                     "        <input_port name=\"in\" default=\"1\"/>\n        <output_port name=\"out\"/>\n"
                     "    </SubTree>\n    <Action ID=\"a\"/>\n</TreeNodesModel>\n"));
  }

  void modelAttributesAndPorts() {
    // Of the two flags only Editable has an attribute; AutoRemap leaves no trace in the model's
    // element.
    auto model = makeModel("Say", BT::NodeType::Decorator, {}, NodeModel::Editable | NodeModel::AutoRemap);
    model->iconName = "x.svg";
    // The second port has a direction outside the enumeration, for which there is no element name.
    // It is dropped alone, and the model and its other port are still written.
    model->ports = {PortModel{"text", PortDirection::InOut, "hi", "std::string", "what\nto say"},
                    PortModel{"bad", static_cast<PortDirection>(7), "", "", ""}};
    QCOMPARE(q(SaveNodeModelToText(*model, false)),
             QString("<Decorator ID=\"Say\" editable=\"true\" icon_name=\"x.svg\">\n    <inout_port name=\"text\" "
                     "default=\"hi\" type=\"std::string\">what&#10;to say</inout_port>\n</Decorator>\n"));
    // Further attributes line up under the first: "<Decorator " takes 11 columns, and "<inout_port
    // " behind two blanks takes 14. The description stays directly between the tags, since line
    // breaks added around it would become part of the text.
    QCOMPARE(q(SaveNodeModelToText(*model, true)),
             QString("<Decorator ID=\"Say\"\n           editable=\"true\"\n           icon_name=\"x.svg\">\n"
                     "  <inout_port name=\"text\"\n              default=\"hi\"\n              type=\"std::string\">"
                     "what&#10;to say</inout_port>\n</Decorator>\n"));
  }

  void typesWithoutNameThrow_data() {
    QTest::addColumn<int>("type");
    // The three values lie on both sides of the valid range, 1 to 5: 0 is a real member of the
    // enumeration without an element, 6 is just past SubTree, and -1 is below them all.
    QTest::newRow("Undefined") << 0;
    QTest::newRow("out of range") << 6;
    QTest::newRow("negative") << -1;
  }
  void typesWithoutNameThrow() {
    QFETCH(int, type);
    auto model = makeModel("Broken", static_cast<BT::NodeType>(type));
    tinyxml2::XMLDocument doc;
    auto* element = doc.NewElement("");
    doc.InsertEndChild(element);
    // Caught by hand because the message is checked too: it has to name the model, which is all a
    // user has to find it by.
    try {
      SaveNodeModelToXML(*model, element);
      QFAIL("no exception");
    } catch (const std::runtime_error& error) {
      QCOMPARE(QString(error.what()), QString("NodeType not recognized: Broken"));
    }
    NodeModelLibrary models{{"Broken", model}};
    // The exception also leaves the function that writes a whole library: a model without a usable
    // type stops the save and is not silently missing from the file.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, modelsXml(models));
  }
};

// Covers the printing alone, on documents built or parsed directly with tinyxml2, without the tree
// and model writers.
class PrinterTest : public QObject {
  Q_OBJECT
 private slots:
  void layouts() {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    auto* root = doc.NewElement("root");
    doc.InsertEndChild(root);
    root->SetAttribute("TRLIC_format", 4);
    root->SetAttribute("main_tree_to_execute", "M");
    auto* tree = doc.NewElement("BehaviorTree");
    root->InsertEndChild(tree);
    tree->SetAttribute("ID", "M");
    auto* node = doc.NewElement("Action");
    tree->InsertEndChild(node);
    node->SetAttribute("ID", "Say");
    node->SetAttribute("name", "hello");
    node->SetAttribute("message", "a\nb");
    root->InsertEndChild(doc.NewComment(" models "));
    root->InsertEndChild(doc.NewElement("TreeNodesModel"));

    // The pretty layout indents by two, puts each further attribute under the first, and adds an
    // empty line after each element directly below the root, but not after the comment there. The
    // plain layout below indents by four and keeps attributes on one line.
    QCOMPARE(q(PrintXML(doc, true)), QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<root TRLIC_format="4"
      main_tree_to_execute="M">
  <BehaviorTree ID="M">
    <Action ID="Say"
            name="hello"
            message="a&#10;b"/>
  </BehaviorTree>

  <!-- models -->
  <TreeNodesModel/>

</root>
)"));
    QCOMPARE(q(PrintXML(doc, false)), QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<root TRLIC_format="4" main_tree_to_execute="M">
    <BehaviorTree ID="M">
        <Action ID="Say" name="hello" message="a&#10;b"/>
    </BehaviorTree>
    <!-- models -->
    <TreeNodesModel/>
</root>
)"));
  }

  // Without line feeds inside names, values and texts, the plain layout is the XML library's own
  // printer's, byte for byte, for every kind of node it can meet, with and without entities.
  void plainLayoutIsTheLibrarys_data() {
    QTest::addColumn<QString>("xml");
    QTest::newRow("declaration and nested elements")
        << "<?xml version=\"1.0\"?><root a=\"1\" b=\"x&amp;y\"><c><d/></c><e f=\"&lt;&gt;&quot;&apos;\"/></root>";
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<root/>";
    QTest::newRow("texts") << "<r><a>text &amp; more</a><b>x<c/>y<d>z</d></b><e/></r>";
    QTest::newRow("cdata") << "<r><a><![CDATA[<raw> & ]]></a><b/><![CDATA[tail]]></r>";
    QTest::newRow("comments and unknowns")
        << "<!-- top --><!DOCTYPE r><r><!-- in --><a><!--deep--></a>t<!--after text--></r><!-- end -->";
    QTest::newRow("processing instructions") << "<?xml version=\"1.0\"?><?pi one?><r><a/></r>";
    QTest::newRow("several top-level elements") << "<a/><b><c/></b>";
    QTest::newRow("quotes in texts") << "<r>'quoted' \"double\" &gt;</r>";
  }
  void plainLayoutIsTheLibrarys() {
    QFETCH(QString, xml);
    const std::string text = xml.toStdString();
    // Both settings are needed, because without entity processing references such as &amp; stay as
    // they are in memory and have to be printed without a second escaping.
    for (bool entities : {true, false}) {
      tinyxml2::XMLDocument doc(entities);
      QCOMPARE(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
      tinyxml2::XMLPrinter library;
      doc.Print(&library);
      QCOMPARE(q(PrintXML(doc, false)), q(library.CStr()));
      BaseXmlPrinter printer;
      // Starting from an element skips the visit of the document, in which tinyxml2's printer
      // learns whether to process entities and whether to print a byte order mark. The printer's
      // state without that visit has to match the library's as well.
      doc.FirstChildElement()->Accept(&printer);  // from an element, as from the document
      tinyxml2::XMLPrinter fromElement;
      doc.FirstChildElement()->Accept(&fromElement);
      QCOMPARE(q(printer.CStr()), q(fromElement.CStr()));
    }
  }

  // Names, values and texts too long to escape in one go come out as short ones do.
  void longTexts() {
    std::string text, valueWritten, textWritten;
    for (int i = 0; i < 40000; ++i) {
      text += "a<\n\"";
      valueWritten += "a&lt;&#10;&quot;";
      // Differs from the attribute form in the quote, which needs no escaping in an element's
      // text.
      textWritten += "a&lt;&#10;\"";
    }
    const std::string name(70000, 'n');
    tinyxml2::XMLDocument doc;
    auto* element = doc.NewElement(name.c_str());
    doc.InsertEndChild(element);
    element->SetAttribute(name.c_str(), text.c_str());
    element->SetAttribute("b", text.c_str());
    element->InsertNewText(text.c_str());
    const std::string start = "<" + name + " " + name + "=\"" + valueWritten + "\"";
    const std::string rest = " b=\"" + valueWritten + "\">" + textWritten + "</" + name + ">\n";
    QVERIFY(PrintXML(doc, false) == start + rest);
    // The second attribute starts below the first: one column for the bracket, 70,000 for the name
    // and one for the blank. The string supplies 70,001 of these blanks, and rest begins with the
    // last one.
    QVERIFY(PrintXML(doc, true) == start + "\n" + std::string(name.size() + 1, ' ') + rest);
  }

  // The indentation of further attributes follows the column where the first one started, even
  // after text and multi-line values on earlier lines.
  void columnAfterMultiLineContent() {
    // The line feed in p is printed as &#10; and thus starts no new line, so q stands at column 6,
    // the width of "  <bb ". For c, one level deeper, the width is 7.
    auto doc =
        xmlfix::parse("<root><a x=\"1\" y=\"2\">text</a><bb p=\"l1\nl2\" q=\"3\"><c m=\"1\" n=\"2\"/></bb></root>");
    QCOMPARE(q(PrintXML(*doc, true)), QString("<root>\n  <a x=\"1\"\n     y=\"2\">text</a>\n\n"
                                              "  <bb p=\"l1&#10;l2\"\n      q=\"3\">\n"
                                              "    <c m=\"1\"\n       n=\"2\"/>\n  </bb>\n\n</root>\n"));
  }

  // Attribute values are escaped as the XML library escapes them, in both layouts; a document that
  // does not process entities only gets its line feeds written as references.
  void attributeEscapes_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("entities");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "abc" << true << "abc";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("entities") << "a<b>&\"c'" << true << "a&lt;b&gt;&amp;&quot;c&apos;";
    QTest::newRow("line feeds") << "\nx\n\n" << true << "&#10;x&#10;&#10;";
    QTest::newRow("tab written as a reference, UTF-8 kept") << "\t\u00e9\u20ac" << true << "&#9;\u00e9\u20ac";
    QTest::newRow("carriage returns") << "\r\n\rx" << true << "&#13;&#10;&#13;x";
    QTest::newRow("entities not processed") << "a<&\"'\nb" << false << "a<&\"'&#10;b";
    // Without entity processing a carriage return is still written as a reference, like the line
    // feed, while the tab goes out raw. With entities processed, the row above for tabs expects
    // &#9;.
    QTest::newRow("entities not processed, line ends") << "\r\t\n" << false << "&#13;\t&#10;";
  }
  void attributeEscapes() {
    QFETCH(QString, value);
    QFETCH(bool, entities);
    QFETCH(QString, written);
    tinyxml2::XMLDocument doc(entities);
    auto* element = doc.NewElement("e");
    doc.InsertEndChild(element);
    element->SetAttribute("v", value.toStdString().c_str());
    // A second attribute with the same value is what tells the layouts apart: the pretty one puts
    // it on a new line, three columns in, the width of "<e ".
    element->SetAttribute("w", value.toStdString().c_str());
    const QString attributes = "v=\"" + written + "\"";
    QCOMPARE(q(PrintXML(doc, false)), "<e " + attributes + " w=\"" + written + "\"/>\n");
    QCOMPARE(q(PrintXML(doc, true)), "<e " + attributes + "\n   w=\"" + written + "\"/>\n");
  }

  // The printers keep their text themselves; the accessors named after the XML library's give it,
  // and clearing starts the text and its column afresh.
  void printerAccessors() {
    auto doc = xmlfix::parse("<root><a x=\"1\" y=\"2\"/></root>");
    CustomXmlPrinter printer;
    doc->Accept(&printer);
    const std::string first = printer.text();
    QCOMPARE(q(first), QString("<root>\n  <a x=\"1\"\n     y=\"2\"/>\n\n</root>\n"));
    QCOMPARE(q(printer.CStr()), q(first));
    // The size counts the terminating NUL, as in the XML library, which is why an empty printer
    // reports 1 and not 0.
    QCOMPARE(printer.CStrSize(), static_cast<int>(first.size()) + 1);
    printer.ClearBuffer();
    QCOMPARE(printer.CStrSize(), 1);
    // Another visit adds to the text already held, so the buffer is cleared before it. If the
    // column were not reset too, y would be indented wrongly on this second pass.
    doc->Accept(&printer);
    QCOMPARE(q(printer.text()), q(first));
    // On an rvalue text() hands over the string itself. The printer is used again below, which
    // holds only because this call leaves it empty with its column reset, and not for moved
    // objects in general.
    QCOMPARE(q(std::move(printer).text()), q(first));
    // Taking the text leaves the printer empty and usable.
    QCOMPARE(printer.CStrSize(), 1);
    doc->Accept(&printer);
    QCOMPARE(q(printer.text()), q(first));
  }
};

// The tree writer lets elements refer to model IDs that it keeps for the life of the process
// instead of copying them. A written document must not depend on the trees and models it was
// written from, also for IDs past what is kept (those are copied).
class WriterLifetimeTest : public QObject {
  Q_OBJECT
 private slots:
  void documentOutlivesTreesAndModels() {
    // Declared outside the inner block, so that it alone survives when the tree, its nodes and
    // their models are destroyed at the closing brace.
    auto doc = std::make_unique<tinyxml2::XMLDocument>();
    std::string expected = "<BehaviorTree ID=\"Lasting\">\n    <Root>\n";
    {
      auto root = std::make_shared<NodeInstance>(makeModel("Root", BT::NodeType::Control));
      TreeInstance tree;
      tree.treeId = "Lasting";
      tree.nodes = {root};
      // 300 IDs of 4,000 characters: more than the writer keeps, so the last ones are copied.
      for (int i = 0; i < 300; ++i) {
        const std::string id = "M" + std::to_string(i) + std::string(4000, 'x');
        // Each ID is written twice, from two separate models with equal text. The second element
        // must not depend on its own model either, whether the ID was kept or copied.
        for (int twice = 0; twice < 2; ++twice) {
          auto node = std::make_shared<NodeInstance>(makeModel(id, BT::NodeType::Action));
          link(root, node);
          tree.nodes.push_back(node);
          expected += "        <" + id + "/>\n";
        }
      }
      auto* element = doc->NewElement("");
      doc->InsertEndChild(element);
      SaveTreeToXML(tree, element, {});
    }
    expected += "    </Root>\n</BehaviorTree>\n";
    // Reuse the freed memory, so that a name left pointing into it would show.
    std::vector<std::string> filler;
    // The lengths run from 4,001 to 4,008 and so include those of the freed IDs, 4,002 to 4,004
    // characters, which makes it likely that their memory is filled with Z.
    for (int i = 0; i < 2000; ++i) filler.emplace_back(4001 + i % 8, 'Z');
    // Printed only now, after the sources are gone and their memory has been used again. Printing
    // inside the block would prove nothing about lifetime.
    QVERIFY(PrintXML(*doc, false) == expected);
  }
};

// These classes declare Q_OBJECT in a source file, so their generated code is included below,
// after all the class definitions it refers to.
KX_TEST(NodeWriterTest)
KX_TEST(TreeWriterTest)
KX_TEST(ModelWriterTest)
KX_TEST(PrinterTest)
KX_TEST(WriterLifetimeTest)
#include "tst_xml_writer.moc"
