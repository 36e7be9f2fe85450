/*
 * Feeds short XML texts to the readers for trees, single nodes and node models and checks the
 * objects or the exact error texts that come back. Tree tests go through readTree, which calls the
 * tree reader directly, so faults that the tool's earlier check would catch reach the reader
 * itself. The text forms start from a string and so also cover failures of the XML parser. Two
 * pieces of global state matter: the current format, which is put back after each test function,
 * and the uid counter, which moves on with the nodes read, so tests compare against its value and
 * do not assume a start.
 */
#include <fmt/format.h>

#include <climits>

#include "kx_test.h"
#include "model/TreeInstance.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "xml_fixtures.h"

using namespace kestrix;
using xmlfix::q;

namespace {

// The parsed document is held only by this function, so the tests can look just at what the tree
// itself keeps. Tests that do not ask which attributes were left out pass no list.
Result<TreeInstance> readTree(const std::string& treeXml, const NodeModelLibraryPtr& models = xmlfix::library(),
                              LeftOut* leftOut = nullptr) {
  auto doc = xmlfix::parse(treeXml);
  return ParseBehaviorTree(models, doc->RootElement(), leftOut);
}

// Keeps the order of the model's ports, which is also the order in which a node's portValues are
// indexed.
std::vector<std::string> portNames(const NodeModel& model) {
  std::vector<std::string> names;
  for (const auto& port : model.ports) names.push_back(port.name);
  return names;
}

}  // namespace

// Covers a whole <BehaviorTree> element: errors, node order and links, port values, SubTree nodes,
// the two formats, uids and the size limits.
class TreeReaderTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each test function and data row. The format is global, so a row of
  // formatVersions that switched to format 3 would otherwise change how later tests read their
  // SubTree attributes.
  void cleanup() { setCurrentFormat(BT::BTFormat::V4); }

  void errors_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");
    QTest::newRow("other tag") << "<Tree ID=\"T\"><AlwaysSuccess/></Tree>"
                               << "Function ParseBehaviorTree expectes tag <BehaviorTree>";
    QTest::newRow("no tree ID") << "<BehaviorTree><AlwaysSuccess/></BehaviorTree>"
                                << "Tag <BehaviorTree> must have attribute [ID]";
    // The blank between the tags is no element, so it does not count as a child.
    QTest::newRow("no root node") << "<BehaviorTree ID=\"T\"> </BehaviorTree>"
                                  << "The node <BehaviorTree> must have exactly 1 child";
    QTest::newRow("typed without ID") << "<BehaviorTree ID=\"T\"><Sequence><Action/></Sequence></BehaviorTree>"
                                      << "Missing attribute ID";
    QTest::newRow("SubTree without ID") << "<BehaviorTree ID=\"T\"><SubTree name=\"x\"/></BehaviorTree>"
                                        << "Missing attribute ID";
    QTest::newRow("SubTreePlus without ID") << "<BehaviorTree ID=\"T\"><SubTreePlus/></BehaviorTree>"
                                            << "Missing attribute ID";
    // The element is printed with its children, indented by four spaces and ended by a line feed,
    // so the expected text spans three lines.
    QTest::newRow("unknown model, whole element printed")
        << "<BehaviorTree ID=\"T\"><Sequence><Unknown a=\"1\"><Child b=\"2\"/></Unknown></Sequence></BehaviorTree>"
        << "Not found in NodeModelLibrary: <Unknown a=\"1\">\n    <Child b=\"2\"/>\n</Unknown>\n";
    QTest::newRow("unknown ID on typed element") << "<BehaviorTree ID=\"T\"><Action ID=\"Nope\"/></BehaviorTree>"
                                                 << "Not found in NodeModelLibrary: <Action ID=\"Nope\"/>\n";
    // The message uses the node's name, here "talk". Rows whose element has no name attribute show
    // the model's ID instead.
    QTest::newRow("attribute that is no port")
        << "<BehaviorTree ID=\"T\"><SaySomething name=\"talk\" foo=\"1\"/></BehaviorTree>"
        << "Node 'talk' contains port 'foo' in the XML that doesn't match a any of the ports in the model";
    QTest::newRow("control without children") << "<BehaviorTree ID=\"T\"><Sequence/></BehaviorTree>"
                                              << "The number of children (0) in 'Sequence' is not consistent with "
                                                 "its model";
    // Two children are needed to get this error, because a single child is accepted even for an
    // Action; see childCountExceptions.
    QTest::newRow("action with two children")
        << "<BehaviorTree ID=\"T\"><Move name=\"m\"><AlwaysSuccess/><AlwaysSuccess/></Move></BehaviorTree>"
        << "The number of children (2) in 'm' is not consistent with its model";
    // The Inverter has one child too many as well, but a node's children are counted after their
    // own subtrees have been read, so the empty Sequence is reported first.
    QTest::newRow("decorator with two children, inner error first")
        << "<BehaviorTree ID=\"T\"><Inverter><Sequence/><AlwaysSuccess/></Inverter></BehaviorTree>"
        << "The number of children (0) in 'Sequence' is not consistent with its model";
    // Other attributes of a SubTree become remapping ports, but "b-c" is no valid port name. No
    // port is made for it, and its value then matches none.
    QTest::newRow("SubTree attribute that fails the port-name check")
        << "<BehaviorTree ID=\"T\"><SubTree ID=\"X\" b-c=\"1\"/></BehaviorTree>"
        << "Node 'X' contains port 'b-c' in the XML that doesn't match a any of the ports in the model";
  }
  void errors() {
    QFETCH(QString, xml);
    QFETCH(QString, error);
    auto tree = readTree(xml.toStdString());
    QVERIFY(!tree);
    QCOMPARE(q(tree.error()), error);
  }

  // Nodes are stored parent first and then child by child: A1 comes before B because A's subtree
  // is finished first. Index 0 is therefore the root.
  void preOrderAndLinks() {
    auto tree = readTree(
        "<BehaviorTree ID=\"Main\" _fullpath=\"a/b\"><Sequence name=\"root\">"
        "<Fallback name=\"A\"><AlwaysSuccess name=\"A1\"/></Fallback><AlwaysSuccess name=\"B\"/>"
        "</Sequence></BehaviorTree>");
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    QCOMPARE(q(tree->treeId), QString("Main"));
    QCOMPARE(q(tree->fullPath), QString("a/b"));
    QStringList names;
    for (const auto& node : tree->nodes) names << q(node->name);
    QCOMPARE(names, QStringList({"root", "A", "A1", "B"}));
    const auto& root = tree->nodes[0];
    const auto& a = tree->nodes[1];
    QCOMPARE(root->children.size(), std::size_t(2));
    QCOMPARE(root->children[0].uid, a->uid);
    // A child link holds the uid and a weak pointer, which must lead to the same node object that
    // the tree owns.
    QCOMPARE(root->children[0].node.lock(), a);
    QCOMPARE(a->parent.uid, root->uid);
    QVERIFY(a->parent.node.expired());  // filled with the uid only; lockNode resolves it
    QCOMPARE(tree->lockNode(a->parent), root);
    // The root has no parent, which is told by InvalidUID and not by a missing link.
    QCOMPARE(root->parent.uid, InvalidUID);
  }

  void childCountExceptions() {
    // One child is accepted for every model, even an Action; SubTree nodes have no limit here.
    QVERIFY(readTree("<BehaviorTree ID=\"T\"><Move><AlwaysSuccess/></Move></BehaviorTree>"));
    QVERIFY(
        readTree("<BehaviorTree ID=\"T\"><SubTree ID=\"S\"><AlwaysSuccess/><AlwaysSuccess/></SubTree>"
                 "</BehaviorTree>"));
    // Further children of "BehaviorTree" are ignored by the reader.
    auto tree = readTree("<BehaviorTree ID=\"T\"><AlwaysSuccess/><Move/></BehaviorTree>");
    QVERIFY(tree);
    QCOMPARE(tree->nodes.size(), std::size_t(1));
  }

  // The ports of Move are goal, speed and done, in this order, and portValues follows it. The four
  // elements cover escaped line feeds, defaults, and a model chosen by element name or by ID.
  void portValues() {
    auto tree = readTree(
        "<BehaviorTree ID=\"T\"><Sequence>"
        "<Move ID=\"Move\" goal=\"a&amp;#10;b\" speed=\"\"/>"  // the reference text survives the XML library
        "<Move goal=\"x&#10;y\" _custom=\"ignored\"/>"         // already a line feed
        "<SaySomething ID=\"Other\" x=\"1\"/>"                 // compact element, model from ID
        "<Action ID=\"Move\" name=\"typed\" done=\"{d}\"/>"
        "</Sequence></BehaviorTree>");
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    const auto& n = tree->nodes;
    // The XML library turns "a&amp;#10;b" into "a&#10;b", and the reader then replaces the
    // reference with a line feed.
    QCOMPARE(n[1]->portValues, (std::vector<std::string>{"a\nb", "", ""}));   // empty value is not the default
    QCOMPARE(n[2]->portValues, (std::vector<std::string>{"x\ny", "5", ""}));  // absent gives the default
    // An unknown attribute with a leading underscore is dropped without an error, unlike "foo" in
    // errors_data.
    QVERIFY(n[2]->specialAttributes.empty());
    // The ID wins over the element name SaySomething, and without a name attribute the node is
    // named after its model.
    QCOMPARE(q(n[3]->model->registrationId), QString("Other"));
    QCOMPARE(q(n[3]->name), QString("Other"));
    QCOMPARE(q(n[4]->name), QString("typed"));
    QCOMPARE(n[4]->portValues[2], std::string("{d}"));
  }

  // Reserved attributes are stored apart from the port values and keep their text as the XML
  // library delivers it.
  void reservedAttributesKeepTheirText() {
    auto tree = readTree(
        "<BehaviorTree ID=\"T\"><AlwaysSuccess _description=\"two&#10;lines\" _skipIf=\"\" _post=\"a&amp;#10;b\""
        " _fullpath=\"p\" _autoremap=\"true\"/></BehaviorTree>");
    QVERIFY(tree);
    const auto& attrs = tree->nodes[0]->specialAttributes;
    QCOMPARE(attrs.size(), std::size_t(5));
    QCOMPARE(attrs.at(SpecialAttribute::Description), std::string("two\nlines"));
    // An empty value is still an entry of its own, so it counts among the five.
    QCOMPARE(attrs.at(SpecialAttribute::SkipIf), std::string());
    QCOMPARE(attrs.at(SpecialAttribute::Post), std::string("a&#10;b"));  // no line-feed replacement here
    QCOMPARE(attrs.at(SpecialAttribute::FullPath), std::string("p"));
    QCOMPARE(attrs.at(SpecialAttribute::Autoremap), std::string("true"));
  }

  // Without a library model for "Nav", the ports come from the attributes alone: ID, name and the
  // node's own fields are taken out, which leaves "a".
  void subTreeRemapping() {
    auto tree = readTree(
        "<BehaviorTree ID=\"T\"><SubTree ID=\"Nav\" name=\"go\" a=\"{x}\" _uid=\"7\" _fullpath=\"Nav::7\"/>"
        "</BehaviorTree>");
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    const auto& node = tree->nodes[0];
    QCOMPARE(node->model->type, BT::NodeType::SubTree);
    QCOMPARE(node->model->flags, std::uint32_t(NodeModel::Editable));
    // "_uid" and "_fullpath" are kept by the node fields, not as remapping ports.
    QCOMPARE(portNames(*node->model), (std::vector<std::string>{"a"}));
    QCOMPARE(node->model->ports[0].direction, PortDirection::Remapping);
    QCOMPARE(node->portValues, (std::vector<std::string>{"{x}"}));
    // The uid in the text replaces the one the counter gave.
    QCOMPARE(node->uid, UID(7));
    QCOMPARE(node->specialAttributes.at(SpecialAttribute::FullPath), std::string("Nav::7"));
    QCOMPARE(q(node->name), QString("go"));
  }

  // The node's model starts with the library's ports, in their order, and attributes without a
  // port are added after them. "result" is not given and stays empty. The library's model is
  // shared by other nodes, so "extra" must be added to a copy.
  void subTreeTakesLibraryModelPorts() {
    auto models = xmlfix::library();
    auto tree =
        readTree("<BehaviorTree ID=\"T\"><SubTree ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/></BehaviorTree>", models);
    QVERIFY(tree);
    const auto& model = tree->nodes[0]->model;
    QVERIFY(model != models->at("Grasp"));  // a model of its own
    QCOMPARE(portNames(*model), (std::vector<std::string>{"object", "result", "extra"}));
    QCOMPARE(model->ports[2].direction, PortDirection::Remapping);
    QCOMPARE(tree->nodes[0]->portValues, (std::vector<std::string>{"cup", "", "{e}"}));
    QCOMPARE(models->at("Grasp")->ports.size(), std::size_t(2));  // the library is untouched
  }

  // An ID of "SubTree" makes the node a SubTree node even on an <Action> element, and so the
  // attribute k becomes a remapping port instead of an error.
  void typedElementNamingSubTree() {
    auto tree = readTree("<BehaviorTree ID=\"T\"><Action ID=\"SubTree\" k=\"v\"/></BehaviorTree>");
    QVERIFY(tree);
    QCOMPARE(tree->nodes[0]->model->type, BT::NodeType::SubTree);
    QCOMPARE(q(tree->nodes[0]->model->registrationId), QString("SubTree"));
    QCOMPARE(portNames(*tree->nodes[0]->model), (std::vector<std::string>{"k"}));
  }

  // A node of a SubTree model reads as a SubTree node whatever its element: the forms the writer
  // may turn it into give the same tree, with a model of its own built on the library's.
  void subTreeModelForms_data() {
    QTest::addColumn<QString>("element");
    QTest::newRow("SubTree element") << "<SubTree ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/>";
    QTest::newRow("compact") << "<Grasp object=\"cup\" extra=\"{e}\"/>";
    QTest::newRow("compact with ID") << "<Grasp ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/>";
    // The element name matches no model here; the ID alone decides.
    QTest::newRow("other name with ID") << "<Anything ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/>";
    QTest::newRow("typed") << "<Action ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/>";
  }
  // Reads the plain <SubTree> form as the reference and compares the row's form with it by hash
  // and by the parts of the model.
  void subTreeModelForms() {
    QFETCH(QString, element);
    auto models = xmlfix::library();
    auto expected = readTree("<BehaviorTree ID=\"T\"><SubTree ID=\"Grasp\" object=\"cup\" extra=\"{e}\"/></BehaviorTree>",
                             models);
    auto tree = readTree("<BehaviorTree ID=\"T\">" + element.toStdString() + "</BehaviorTree>", models);
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    const auto& model = tree->nodes[0]->model;
    QVERIFY(model != models->at("Grasp"));
    QCOMPARE(model->type, BT::NodeType::SubTree);
    // The node's own model allows no children, while a SubTree model read from a model list allows
    // one; see kinds_data.
    QCOMPARE(model->maxChildren, 0);
    QCOMPARE(portNames(*model), (std::vector<std::string>{"object", "result", "extra"}));
    // The counter moved on between the two reads, so the nodes have different uids; equal hashes
    // show that the uid does not enter the hash.
    QCOMPARE(tree->hash(), expected->hash());
    // The kind cannot be told from a compact element's name alone, so the library has to be passed
    // along. The answer must agree with the reader's.
    QCOMPARE(NodeKindOf(xmlfix::parse(element.toStdString())->RootElement(), models), BT::NodeType::SubTree);
  }

  void formatVersions_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("autoRemapFlag");
    QTest::addColumn<QString>("autoremapValue");  // null: attribute 9 not set
    QTest::addColumn<QStringList>("remappingPorts");
    // The other format's names of the flag are no remapping ports: each is left out and told.
    QTest::addColumn<QStringList>("leftOut");
    // In format 3 "__autoremap" on a SubTreePlus sets both the model's flag and the stored value.
    // "_autoremap" is the name used by format 4, so it is left out.
    QTest::newRow("3 SubTreePlus") << 3 << "<SubTreePlus ID=\"G\" __autoremap=\"true\" _autoremap=\"x\"/>" << true
                                   << "true" << QStringList() << QStringList{"_autoremap"};
    // On a plain SubTree of format 3 the stored value comes from "__shared_blackboard" and the
    // model's flag stays off.
    QTest::newRow("3 SubTree shared blackboard")
        << 3 << "<SubTree ID=\"G\" __shared_blackboard=\"true\" __autoremap=\"y\"/>" << false << "true"
        << QStringList() << QStringList{"__autoremap"};
    // The same element as in the first row, read in format 4: now "_autoremap" gives the value,
    // kept as the text "x", and the other name is left out.
    QTest::newRow("4 SubTreePlus") << 4 << "<SubTreePlus ID=\"G\" __autoremap=\"true\" _autoremap=\"x\"/>" << false
                                   << "x" << QStringList() << QStringList{"__autoremap"};
    QTest::newRow("4 shared blackboard is no attribute")
        << 4 << "<SubTree ID=\"G\" __shared_blackboard=\"true\"/>" << false << QString() << QStringList()
        << QStringList{"__shared_blackboard"};
    // Only the exact name "xmlns" is held back; "xmlfoo" is an ordinary port name.
    QTest::newRow("4 namespace declaration")
        << 4 << "<SubTree ID=\"G\" xmlns=\"urn:x\" xmlfoo=\"f\"/>" << false << QString() << QStringList{"xmlfoo"}
        << QStringList{"xmlns"};
  }
  // An attribute that is left out must be told with its full message, and it must not turn up
  // among the ports either.
  void formatVersions() {
    QFETCH(int, format);
    QFETCH(QString, element);
    QFETCH(bool, autoRemapFlag);
    QFETCH(QString, autoremapValue);
    QFETCH(QStringList, remappingPorts);
    QFETCH(QStringList, leftOut);
    // Has to be set before the read, since the reader goes by the current format. The cast takes
    // the row's 3 or 4 as the enum value.
    QVERIFY(setCurrentFormat(static_cast<BT::BTFormat>(format)));
    LeftOut told;
    auto tree =
        readTree("<BehaviorTree ID=\"T\">" + element.toStdString() + "</BehaviorTree>", xmlfix::library(), &told);
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    QStringList toldTexts;
    for (const std::string& text : told) toldTexts << q(text);
    QStringList expected;
    for (const QString& name : leftOut)
      expected << QString("The attribute [%1] of the node [G] is left out: tree files give it a meaning of their own.")
                      .arg(name);
    QCOMPARE(toldTexts, expected);
    const auto& node = tree->nodes[0];
    QCOMPARE(node->model->hasFlag(NodeModel::AutoRemap), autoRemapFlag);
    auto it = node->specialAttributes.find(SpecialAttribute::Autoremap);
    // A null text in the row means that no entry may exist, which differs from an entry with an
    // empty value. The next line follows the iterator only when an entry is expected.
    QCOMPARE(it == node->specialAttributes.end(), autoremapValue.isNull());
    if (!autoremapValue.isNull()) QCOMPARE(q(it->second), autoremapValue);
    QStringList ports;
    for (const auto& port : node->model->ports) ports << q(port.name);
    QCOMPARE(ports, remappingPorts);
  }

  // Accepted are numbers from -2147483648 to 4294967294 except -1; leading blanks, a plus sign and
  // text after the digits do no harm. With anything else the node keeps the uid from the counter,
  // and reading still succeeds.
  void uidValues_data() {
    QTest::addColumn<QString>("text");
    // 64 bits are needed to hold both the marker -1 and uids above the largest int.
    QTest::addColumn<qint64>("uid");  // -1: the node keeps its counter uid
    QTest::newRow("plain") << "42" << qint64(42);
    QTest::newRow("trailing text") << "42abc" << qint64(42);
    QTest::newRow("leading space and plus") << "  +8" << qint64(8);
    QTest::newRow("zero") << "0" << qint64(0);
    // A negative number wraps around in 32 bits: 4294967296 - 5 = 4294967291.
    QTest::newRow("negative wraps") << "-5" << qint64(4294967291);
    QTest::newRow("lowest int") << "-2147483648" << qint64(2147483648);
    QTest::newRow("highest uid") << "4294967294" << qint64(4294967294);
    // 4294967295 is the value that stands for no node, and -1 wraps around to the same value, so
    // neither can be a uid.
    QTest::newRow("no node, unsigned") << "4294967295" << qint64(-1);
    QTest::newRow("no node, signed") << "-1" << qint64(-1);
    QTest::newRow("below int") << "-2147483649" << qint64(-1);
    // One more than the largest 32-bit value; it is refused and does not wrap around to 0.
    QTest::newRow("above unsigned") << "4294967296" << qint64(-1);
    QTest::newRow("out of range for 64 bits") << "99999999999999999999999" << qint64(-1);
    QTest::newRow("no number") << "abc" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("sign only") << "-" << qint64(-1);
  }
  void uidValues() {
    QFETCH(QString, text);
    QFETCH(qint64, uid);
    // Must be read before the tree: the node gets the counter's value from before the step, so
    // this is the uid expected for a refused text.
    const UID counterBefore = UidCounter().load();
    auto tree = readTree("<BehaviorTree ID=\"T\"><AlwaysSuccess _uid=\"" + text.toStdString() + "\"/></BehaviorTree>");
    QVERIFY(tree);
    QCOMPARE(qint64(tree->nodes[0]->uid), uid < 0 ? qint64(counterBefore) : uid);
    QCOMPARE(UidCounter().load(), counterBefore + 1);  // the counter moved on all the same
  }

  // A SubTree element with as many attributes as a model may have ports becomes as many remapping
  // ports, read in one pass.
  void manyAttributes() {
    // ID is not among the ports, so the element holds one attribute more than this count.
    constexpr int kCount = int(kMaxModelPorts);
    std::string xml = "<BehaviorTree ID=\"T\"><SubTree ID=\"Wide\"";
    for (int i = 0; i < kCount; ++i) xml += " p" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    xml += "/></BehaviorTree>";
    auto tree = readTree(xml);
    QVERIFY(tree);
    const auto& node = tree->nodes[0];
    QCOMPARE(node->model->ports.size(), std::size_t(kCount));
    QCOMPARE(node->portValues.size(), std::size_t(kCount));
    // The value of the last port equals its index, so a port that was lost or moved would show up
    // here.
    QCOMPARE(node->portValues[kCount - 1], std::to_string(kCount - 1));
    QCOMPARE(node->model->ports[kCount - 1].name, "p" + std::to_string(kCount - 1));
  }

  // The deepest nesting the XML library accepts still reads; the reader keeps its own stack.
  void deepestAcceptedNesting() {
    // 96 Inverter elements and one AlwaysSuccess make 97 nodes. An Inverter takes exactly one
    // child, so the chain is also valid for the models.
    constexpr int kDepth = 97;  // plus "BehaviorTree": 98 elements
    std::string xml = "<BehaviorTree ID=\"T\">";
    for (int i = 0; i < kDepth - 1; ++i) xml += "<Inverter>";
    xml += "<AlwaysSuccess/>";
    for (int i = 0; i < kDepth - 1; ++i) xml += "</Inverter>";
    xml += "</BehaviorTree>";
    auto tree = readTree(xml);
    QVERIFY(tree);
    QCOMPARE(tree->nodes.size(), std::size_t(kDepth));
  }
};

// Covers the two functions that take text instead of a parsed element and so have to report parser
// failures themselves.
class TextFormsTest : public QObject {
  Q_OBJECT
 private slots:
  void nodeText() {
    auto node = ParseNodeText("<Move goal=\"g\"/>", xmlfix::library());
    QVERIFY(node);
    QCOMPARE((*node)->portValues[0], std::string("g"));
    // Children are not read.
    auto parent = ParseNodeText("  <Sequence name=\"s\"><Move/></Sequence>", xmlfix::library());
    // Leading blanks are accepted, and the <Move/> inside does not become a child.
    QVERIFY(parent);
    QVERIFY((*parent)->children.empty());
    auto missing = ParseNodeText("<Nope/>", xmlfix::library());
    QCOMPARE(q(missing.error()), QString("Not found in NodeModelLibrary: <Nope/>\n"));
  }

  // Each row is given to both text functions, so a reason must hold for a node and for a model
  // alike.
  void failures_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // text after the first line of the error
    QTest::newRow("empty") << ""
                           << "XML_ERROR_EMPTY_DOCUMENT";
    QTest::newRow("unclosed") << "<Move goal=\"g\">"
                              << "XML_ERROR_MISMATCHED_ELEMENT";
    QTest::newRow("broken attribute") << "<Move goal=g/>"
                                      << "XML_ERROR_PARSING_ATTRIBUTE";
    // The parser accepts a document that holds only a comment, so this message comes from the text
    // functions and not from the XML library.
    QTest::newRow("comment only") << "<!-- nothing -->"
                                  << "The text holds no XML element";
    QTest::newRow("text only") << "just words"
                               << "XML_ERROR";
    // Far more than the 98 nested elements that deepestAcceptedNesting reads. The elements are not
    // closed, but the depth is refused first.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<Sequence>";
    QTest::newRow("nested too deep") << QString::fromStdString(deep) << "XML_ELEMENT_DEPTH_EXCEEDED";
  }
  void failures() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const std::string input = text.toStdString();
    auto node = ParseNodeText(input, xmlfix::library());
    auto model = ParseNodeModelText(input);
    // Checked first, because error() is read from both results below.
    QVERIFY(!node && !model);
    for (const std::string& error : {node.error(), model.error()}) {
      QVERIFY2(error.starts_with("Error parsing the XML:\n"), error.c_str());
      QVERIFY2(q(error).contains(reason), error.c_str());
    }
  }

  void modelText() {
    auto model = ParseNodeModelText(
        "<Action ID=\"Say\" icon_name=\"say.svg\" editable=\"true\">"
        "<input_port name=\"text\" default=\"hi\" type=\"std::string\">What to say</input_port>"
        "<output_port name=\"said\"/><inout_port name=\"count\" type=\"int\"/></Action>");
    QVERIFY(model);
    const NodeModel& m = **model;
    QCOMPARE(q(m.iconName), QString("say.svg"));
    QCOMPARE(m.flags, std::uint32_t(NodeModel::Editable));
    QCOMPARE(m.ports.size(), std::size_t(3));
    // The fields are name, direction, default value, type and description; the description is the
    // text inside the port element.
    QCOMPARE(m.ports[0], (PortModel{"text", PortDirection::Input, "hi", "std::string", "What to say"}));
    QCOMPARE(m.ports[1].direction, PortDirection::Output);
    // Attributes that are missing leave empty texts, here the default and the description.
    QCOMPARE(m.ports[2], (PortModel{"count", PortDirection::InOut, "", "int", ""}));
  }
};

// Covers single model elements: the limits each kind brings, refused models, and ports that are
// skipped or left out with a message.
class ModelReaderTest : public QObject {
  Q_OBJECT
 private slots:
  // The types are written as numbers, so the test also fixes the enum's values 1 to 5. The child
  // limits follow from the kind alone: a Control needs at least one child and has no practical
  // upper limit, a Decorator takes exactly one.
  void kinds_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("minChildren");
    QTest::addColumn<int>("maxChildren");
    QTest::newRow("Action") << "<Action ID=\"M\"/>" << 1 << 0 << 0;
    QTest::newRow("Condition") << "<Condition ID=\"M\"/>" << 2 << 0 << 0;
    QTest::newRow("Control") << "<Control ID=\"M\"/>" << 3 << 1 << INT_MAX;
    QTest::newRow("Decorator") << "<Decorator ID=\"M\"/>" << 4 << 1 << 1;
    QTest::newRow("SubTree") << "<SubTree ID=\"M\"/>" << 5 << 0 << 1;
    // This spelling is accepted as well and gives the same type and limits.
    QTest::newRow("Subtree") << "<Subtree ID=\"M\"/>" << 5 << 0 << 1;
  }
  void kinds() {
    QFETCH(QString, xml);
    QFETCH(int, type);
    QFETCH(int, minChildren);
    QFETCH(int, maxChildren);
    auto model = ParseNodeModelText(xml.toStdString());
    QVERIFY(model);
    QCOMPARE(int((*model)->type), type);
    QCOMPARE((*model)->minChildren, minChildren);
    QCOMPARE((*model)->maxChildren, maxChildren);
    QCOMPARE(q((*model)->registrationId), QString("M"));
    // Without an editable attribute no flag is set.
    QCOMPARE((*model)->flags, std::uint32_t(0));
  }

  void errors_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");
    // The name is accepted for a node element in a tree but not as the kind of a model.
    QTest::newRow("SubTreePlus") << "<SubTreePlus ID=\"M\"/>"
                                 << "NodeType not recognized: SubTreePlus";
    QTest::newRow("unknown kind") << "<Behavior ID=\"M\"/>"
                                  << "NodeType not recognized: Behavior";
    // A name attribute does not stand in for the ID.
    QTest::newRow("no ID") << "<Decorator name=\"M\"/>"
                           << "Mandatory attribute [ID] missing in Decorator";
    // Two ports could be named by an error; the first without a name is the one reported, by its
    // element.
    QTest::newRow("port without name") << "<Action ID=\"M\"><input_port/><output_port default=\"1\"/></Action>"
                                       << "Mandatory attribute [name] missing in input_port";
    QTest::newRow("later port without name")
        << "<Action ID=\"M\"><input_port name=\"a\"/><inout_port type=\"int\"/></Action>"
        << "Mandatory attribute [name] missing in inout_port";
    // A node keeps one value per port name, so a second port of a name would lose its value.
    QTest::newRow("port declared twice") << "<Action ID=\"A\"><input_port name=\"x\"/><input_port name=\"x\"/></Action>"
                                         << "The model [A] declares the port [x] more than once";
    // The direction does not make a port distinct: names must differ within the whole model.
    QTest::newRow("same name in two directions")
        << "<Control ID=\"C\"><input_port name=\"a\"/><input_port name=\"x\"/><output_port name=\"x\"/></Control>"
        << "The model [C] declares the port [x] more than once";
  }
  void errors() {
    QFETCH(QString, xml);
    QFETCH(QString, error);
    auto model = ParseNodeModelText(xml.toStdString());
    QVERIFY(!model);
    QCOMPARE(q(model.error()), error);
  }

  void skippedPortsAndFlags() {
    // A skipped name does not count as declared: the second "1x" is skipped too, not refused.
    auto model = ParseNodeModelText(
        "<Action ID=\"M\" editable=\"True\"><input_port name=\"1x\"/><input_port name=\"name\"/>"
        "<remap name=\"r\"/><input_port name=\"ok\"/><input_port name=\"1x\"/></Action>");
    QVERIFY(model);
    // "1x" starts with a digit, "name" is a reserved word and <remap> is no port element, so only
    // "ok" remains of the five.
    QCOMPARE((*model)->ports.size(), std::size_t(1));
    QCOMPARE(q((*model)->ports[0].name), QString("ok"));
    QVERIFY(!(*model)->hasFlag(NodeModel::Editable));  // only exactly "true"
  }

  // Names that a node element uses for its uid and reserved attributes in either format, and the
  // namespace declaration, are no port names: a port's value would come back as that attribute after
  // a save. Each port left out is told, as is one whose name is no port name at all.
  void nodeFieldNamesAreNoPorts() {
    // The model mixes names used for node fields, one badly formed name and two that merely look
    // reserved.
    auto doc = xmlfix::parse(
        "<Action ID=\"M\"><input_port name=\"_fullpath\" default=\"d\"/><input_port name=\"_uid\"/>"
        "<output_port name=\"__autoremap\"/><input_port name=\"_autoremap\"/><input_port name=\"_x\"/>"
        "<input_port name=\"xmlns\"/><input_port name=\"xmlfoo\"/><input_port name=\"1x\"/></Action>");
    LeftOut told;
    auto model = ParseNodeModel(doc->RootElement(), &told);
    QVERIFY(model);
    // A leading underscore or the letters "xml" do not make a name reserved, so these two stay.
    QCOMPARE(portNames(**model), (std::vector<std::string>{"_x", "xmlfoo"}));
    // Builds the message for names that tree files use themselves. The port's name appears twice,
    // once from the reader and once inside the reason.
    const auto reserved = [](const char* name) {
      return fmt::format("The port [{}] of the model [M] is left out: The name '{}' is reserved: tree files give it "
                         "a meaning of their own.",
                         name, name);
    };
    // The messages come in the order of the ports in the document. "_autoremap" and "1x" carry
    // other reasons, the ones given for reserved words and for leading digits.
    QCOMPARE(told, (LeftOut{reserved("_fullpath"), reserved("_uid"), reserved("__autoremap"),
                            "The port [_autoremap] of the model [M] is left out: Reserved value: the words \"name\" "
                            "and \"ID\" should not be used.",
                            reserved("xmlns"), "The port [1x] of the model [M] is left out: Must not start with digits."}));
  }
};

KX_TEST(TreeReaderTest)
KX_TEST(TextFormsTest)
KX_TEST(ModelReaderTest)
#include "tst_xml_reader.moc"
