/*
 * Table-driven Qt tests for VerifyXML, which checks a behaviour tree document against a model
 * library and yields either success or one error message. The data slot fills rows of XML and
 * expected text; Qt Test then runs the matching slot once per row, which parses the XML, verifies
 * it and compares the whole message, line number included. Rows reach from the root and model list
 * through required IDs to child counts, and end with which of several failures is reported. A
 * separate slot covers a null root and a null library, which a row of XML text cannot express.
 */
#include "kx_test.h"
#include "model/xml_verifier.h"
#include "xml_fixtures.h"

using namespace kestrix;
using xmlfix::q;

// Documents are written one element per line, so the line in each message is easy to see.
class VerifierTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test pairs this slot with messages() by the _data suffix, so the two names must change
  // together. Expected texts are compared in full: adding or removing a "\n" ahead of the failing
  // element shifts the number in "Error at line N", and the row must be recounted.
  void messages_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");  // empty: the document passes

    // "Root" differs from "root" only in case, so the name match has to be case-sensitive. This is
    // the one expected message without an "Error at line" prefix, and missingRoot() expects the
    // same text for a null element.
    QTest::newRow("root named Root") << "<Root/>"
                                     << "The XML must have a root node called <root>";
    QTest::newRow("second model list") << "<root>\n"                     // 1
                                          "  <TreeNodesModel>\n"         // 2
                                          "    <Action ID=\"A\"/>\n"     // 3
                                          "  </TreeNodesModel>\n"        // 4
                                          "  <BehaviorTree ID=\"T\">\n"  // 5
                                          "    <AlwaysSuccess/>\n"       // 6
                                          "  </BehaviorTree>\n"          // 7
                                          "  <!-- more -->\n"            // 8
                                          "  <TreeNodesModel/>\n"        // 9
                                          "</root>"
                                       << "Error at line 9:\nXML should have contain only one node called "
                                          "<TreeNodesModel>";
    QTest::newRow("model without ID") << "<root>\n"
                                         "  <TreeNodesModel>\n"
                                         "    <Action ID=\"A\"/>\n"
                                         "    <Condition/>\n"
                                         "  </TreeNodesModel>\n"
                                         "</root>"
                                      << "Error at line 4:\nThe attribute [ID] is mandatory";
    // Inside the model list, "Subtree" with a small t is not held to the ID rule, and neither is
    // an unrelated element. Inside a tree the same spelling does read as a SubTree node, as the
    // row "Subtree with children" shows.
    QTest::newRow("other model element without ID passes") << "<root>\n"
                                                              "  <TreeNodesModel>\n"
                                                              "    <Subtree/>\n"
                                                              "    <note/>\n"
                                                              "  </TreeNodesModel>\n"
                                                              "</root>"
                                                           << "";
    QTest::newRow("node Action without ID") << "<root>\n"
                                               "  <BehaviorTree ID=\"T\">\n"
                                               "    <Sequence>\n"
                                               "      <AlwaysSuccess/>\n"
                                               "      <Action name=\"x\"/>\n"
                                               "    </Sequence>\n"
                                               "  </BehaviorTree>\n"
                                               "</root>"
                                            << "Error at line 5:\nWhen using <Action>, the attribute [ID] is "
                                               "mandatory";
    // The message quotes the element's own name, here <SubTree>, where the row above has <Action>.
    QTest::newRow("node SubTree without ID") << "<root>\n"
                                                "  <BehaviorTree ID=\"T\">\n"
                                                "    <SubTree/>\n"
                                                "  </BehaviorTree>\n"
                                                "</root>"
                                             << "Error at line 3:\nWhen using <SubTree>, the attribute [ID] is "
                                                "mandatory";
    QTest::newRow("decorator with two children") << "<root>\n"
                                                    "  <BehaviorTree ID=\"T\">\n"
                                                    "    <Inverter>\n"
                                                    "      <AlwaysSuccess/>\n"
                                                    "      <AlwaysSuccess/>\n"
                                                    "    </Inverter>\n"
                                                    "  </BehaviorTree>\n"
                                                    "</root>"
                                                 << "Error at line 3:\nA Decorator node must have exactly 1 child";
    // No child breaks the rule just as two do in the row above, so "exactly 1" is tested from both
    // sides.
    QTest::newRow("typed decorator without child") << "<root>\n"
                                                      "  <BehaviorTree ID=\"T\">\n"
                                                      "    <Decorator ID=\"Anything\"/>\n"
                                                      "  </BehaviorTree>\n"
                                                      "</root>"
                                                   << "Error at line 3:\nA Decorator node must have exactly 1 child";
    // A Sequence element with one child gets past its own check, so the expected error shows that
    // the element name Action decides here and not the ID. Compare the later row with <Control
    // ID="AlwaysSuccess">, where the model named by the ID decides.
    QTest::newRow("action with a child, ID not looked up") << "<root>\n"
                                                              "  <BehaviorTree ID=\"T\">\n"
                                                              "    <Action ID=\"Sequence\">\n"
                                                              "      <AlwaysSuccess/>\n"
                                                              "    </Action>\n"
                                                              "  </BehaviorTree>\n"
                                                              "</root>"
                                                           << "Error at line 3:\nAn Action node must not have any "
                                                              "child";
    // IsFull is no type name and has no ID, so the Condition rule can only be reached by resolving
    // the element name to a model.
    QTest::newRow("compact condition with a child") << "<root>\n"
                                                       "  <BehaviorTree ID=\"T\">\n"
                                                       "    <IsFull>\n"
                                                       "      <AlwaysSuccess/>\n"
                                                       "    </IsFull>\n"
                                                       "  </BehaviorTree>\n"
                                                       "</root>"
                                                    << "Error at line 3:\nA Condition node must not have any child";
    // Without a known type there is no child count to hold the node to, so a name that resolves to
    // nothing is accepted and is not an error in itself.
    QTest::newRow("unknown compact name has no count rule") << "<root>\n"
                                                               "  <BehaviorTree ID=\"T\">\n"
                                                               "    <NoSuchModel>\n"
                                                               "      <AlwaysSuccess/>\n"
                                                               "    </NoSuchModel>\n"
                                                               "  </BehaviorTree>\n"
                                                               "</root>"
                                                            << "";
    // Zero is the count a control refuses. Several children are fine, as the Sequence with two in
    // the row "node Action without ID" shows.
    QTest::newRow("control without children") << "<root>\n"
                                                 "  <BehaviorTree ID=\"T\">\n"
                                                 "    <Fallback/>\n"
                                                 "  </BehaviorTree>\n"
                                                 "</root>"
                                              << "Error at line 3:\nA Control node must have at least 1 child";
    // The line break and indent between the two tags do not count as a child, so the tree has zero
    // nodes and fails on its own line, 2.
    QTest::newRow("tree without node") << "<root>\n"
                                          "  <BehaviorTree ID=\"T\">\n"
                                          "  </BehaviorTree>\n"
                                          "</root>"
                                       << "Error at line 2:\nThe node <BehaviorTree> must have exactly 1 child";
    // Children are counted per tree: A has one and passes, B has two and fails. The line is 5,
    // where B opens, not 7, where its second node stands.
    QTest::newRow("tree with two nodes") << "<root>\n"
                                            "  <BehaviorTree ID=\"A\">\n"
                                            "    <AlwaysSuccess/>\n"
                                            "  </BehaviorTree>\n"
                                            "  <BehaviorTree ID=\"B\">\n"
                                            "    <AlwaysSuccess/>\n"
                                            "    <AlwaysSuccess/>\n"
                                            "  </BehaviorTree>\n"
                                            "</root>"
                                         << "Error at line 5:\nThe node <BehaviorTree> must have exactly 1 child";
    // A remap child is also a child of a SubTree, so both this message and the "should not have
    // any child" one could apply. The remap test has to come first for the more specific text to
    // win.
    QTest::newRow("remap child") << "<root>\n"
                                    "  <BehaviorTree ID=\"T\">\n"
                                    "    <SubTree ID=\"S\">\n"
                                    "      <remap internal=\"a\" external=\"b\"/>\n"
                                    "    </SubTree>\n"
                                    "  </BehaviorTree>\n"
                                    "</root>"
                                 << "Error at line 3:\n<remap> was deprecated";
    // The message says <SubTree> although the element is SubTreePlus; the text is fixed and does
    // not quote the element's name.
    QTest::newRow("SubTreePlus with child") << "<root>\n"
                                               "  <BehaviorTree ID=\"T\">\n"
                                               "    <SubTreePlus ID=\"S\">\n"
                                               "      <AlwaysSuccess/>\n"
                                               "    </SubTreePlus>\n"
                                               "  </BehaviorTree>\n"
                                               "</root>"
                                            << "Error at line 3:\n<SubTree> should not have any child";
    // A node whose model is a SubTree model, or that reads as a SubTree node, takes no child
    // whatever its element is named: it would be written back as a SubTree element with children.
    QTest::newRow("Subtree with children") << "<root>\n"
                                              "  <BehaviorTree ID=\"T\">\n"
                                              "    <Subtree ID=\"S\">\n"
                                              "      <AlwaysSuccess/>\n"
                                              "      <AlwaysSuccess/>\n"
                                              "    </Subtree>\n"
                                              "  </BehaviorTree>\n"
                                              "</root>"
                                           << "Error at line 3:\n<SubTree> should not have any child";
    QTest::newRow("compact node of a SubTree model with a child") << "<root>\n"
                                                                     "  <BehaviorTree ID=\"T\">\n"
                                                                     "    <Sequence>\n"
                                                                     "      <Grasp>\n"
                                                                     "        <AlwaysSuccess/>\n"
                                                                     "      </Grasp>\n"
                                                                     "    </Sequence>\n"
                                                                     "  </BehaviorTree>\n"
                                                                     "</root>"
                                                                  << "Error at line 4:\n<SubTree> should not have "
                                                                     "any child";
    // One child would satisfy the Decorator rule, so this error appears only if the SubTree model
    // named by the ID takes precedence over the element name.
    QTest::newRow("typed node of a SubTree model with a child") << "<root>\n"
                                                                   "  <BehaviorTree ID=\"T\">\n"
                                                                   "    <Decorator ID=\"Grasp\">\n"
                                                                   "      <AlwaysSuccess/>\n"
                                                                   "    </Decorator>\n"
                                                                   "  </BehaviorTree>\n"
                                                                   "</root>"
                                                                << "Error at line 3:\n<SubTree> should not have "
                                                                   "any child";
    // The element name is no node type, so the SubTree rules apply through the ID alone. The remap
    // message takes precedence here too, as it does for a plain SubTree element.
    QTest::newRow("node of a SubTree model with a remap child") << "<root>\n"
                                                                   "  <BehaviorTree ID=\"T\">\n"
                                                                   "    <Anything ID=\"Grasp\">\n"
                                                                   "      <remap internal=\"a\" external=\"b\"/>\n"
                                                                   "    </Anything>\n"
                                                                   "  </BehaviorTree>\n"
                                                                   "</root>"
                                                                << "Error at line 3:\n<remap> was deprecated";
    // An element type that differs from its model's type, Action against SubTree, is not an error
    // by itself; only the child count is judged.
    QTest::newRow("node of a SubTree model without child passes") << "<root>\n"
                                                                     "  <BehaviorTree ID=\"T\">\n"
                                                                     "    <Action ID=\"Grasp\"/>\n"
                                                                     "  </BehaviorTree>\n"
                                                                     "</root>"
                                                                  << "";
    // Likewise a typed element meets the rule of the model its ID names, which it is written back as.
    QTest::newRow("typed node of an Action model with a child") << "<root>\n"
                                                                   "  <BehaviorTree ID=\"T\">\n"
                                                                   "    <Control ID=\"AlwaysSuccess\">\n"
                                                                   "      <AlwaysSuccess/>\n"
                                                                   "    </Control>\n"
                                                                   "  </BehaviorTree>\n"
                                                                   "</root>"
                                                                << "Error at line 3:\nAn Action node must not have "
                                                                   "any child";
    // One child meets the Decorator rule, so here again the mismatch between element and model
    // type goes unreported.
    QTest::newRow("typed node of a Decorator model with one child passes") << "<root>\n"
                                                                              "  <BehaviorTree ID=\"T\">\n"
                                                                              "    <Control ID=\"Inverter\">\n"
                                                                              "      <AlwaysSuccess/>\n"
                                                                              "    </Control>\n"
                                                                              "  </BehaviorTree>\n"
                                                                              "</root>"
                                                                           << "";
    QTest::newRow("parent fails before child") << "<root>\n"
                                                  "  <BehaviorTree ID=\"T\">\n"
                                                  "    <Inverter>\n"
                                                  "      <Sequence/>\n"
                                                  "      <Sequence/>\n"
                                                  "    </Inverter>\n"
                                                  "  </BehaviorTree>\n"
                                                  "</root>"
                                               << "Error at line 3:\nA Decorator node must have exactly 1 child";
    QTest::newRow("first failure in document order") << "<root>\n"
                                                        "  <BehaviorTree ID=\"T\">\n"
                                                        "    <Sequence>\n"
                                                        "      <Fallback/>\n"
                                                        "      <Action/>\n"
                                                        "    </Sequence>\n"
                                                        "  </BehaviorTree>\n"
                                                        "</root>"
                                                     << "Error at line 4:\nA Control node must have at least 1 child";
    // A document needs no BehaviorTree; a root holding just a model list is valid.
    QTest::newRow("models only") << "<root>\n"
                                    "  <TreeNodesModel>\n"
                                    "    <Action ID=\"A\"/>\n"
                                    "  </TreeNodesModel>\n"
                                    "</root>"
                                 << "";
  }
  void messages() {
    // QFETCH finds the value by column name and type, so the variable names here must match the
    // strings given to addColumn.
    QFETCH(QString, xml);
    QFETCH(QString, error);
    // The root element handed to VerifyXML belongs to this document, so doc has to stay alive
    // until the call is done.
    auto doc = xmlfix::parse(xml.toStdString());
    auto models = xmlfix::library();
    // Taken before the call, so the last comparison can show that verifying adds no models to the
    // library it is given, not even for names it does not know, such as NoSuchModel.
    const std::size_t modelCount = models->size();
    auto result = VerifyXML(doc->RootElement(), models);
    // Success is turned into a null QString, which compares equal to the empty text of the passing
    // rows. Thus one comparison serves both outcomes, and an unexpected failure prints its message
    // in the test log. error() is read only when the result is false.
    QCOMPARE(result ? QString() : q(result.error()), error);
    QCOMPARE(models->size(), modelCount);
  }

  // A null root element must be reported as an ordinary error, with the same text as a wrongly
  // named root, and not be dereferenced.
  void missingRoot() {
    auto result = VerifyXML(nullptr, xmlfix::library());
    // QVERIFY leaves the function when it fails, so error() on the next line is never read from a
    // successful result.
    QVERIFY(!result);
    QCOMPARE(q(result.error()), QString("The XML must have a root node called <root>"));
    // A null library is an empty one.
    auto doc = xmlfix::parse("<root><BehaviorTree ID=\"T\"><Foo><Bar/></Foo></BehaviorTree></root>");
    // With no models, neither Foo nor Bar resolves to a type. Foo may therefore hold a child, and
    // the tree itself has its one required node, so the document passes.
    QVERIFY(VerifyXML(doc->RootElement(), nullptr));
  }
};

KX_TEST(VerifierTest)
#include "tst_xml_verifier.moc"
