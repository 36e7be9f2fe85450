#include <tinyxml2.h>

#include <string>

#include "kx_growth.h"
#include "kx_test.h"
#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "model/xml_writer.h"
#include "xml_fixtures.h"

using namespace kestrix;
using xmlfix::q;

namespace {

// The error of a result, or an empty text when it succeeded.
template <typename T>
QString errorOf(const Result<T>& result) {
  return result ? QString() : q(result.error());
}

// " p0="v" p1="v" ..." with names from `first` on.
std::string attributes(int count, int first = 0, const std::string& value = "v") {
  std::string out;
  for (int i = first; i < first + count; ++i) out += " p" + std::to_string(i) + "=\"" + value + "\"";
  return out;
}

// A model element with `ports` input ports.
std::string wideModel(int ports, const char* type = "Action") {
  std::string out = std::string("<") + type + " ID=\"Wide\">";
  for (int i = 0; i < ports; ++i) out += "<input_port name=\"p" + std::to_string(i) + "\"/>";
  return out + "</" + type + ">";
}

// An ordinary tree text of about the given size: short nodes with a port or two each.
std::string ordinaryTree(std::size_t bytes) {
  std::string out = "<root><BehaviorTree ID=\"T\"><Sequence>";
  for (int i = 0; out.size() < bytes; ++i)
    out += "<Move name=\"m" + std::to_string(i) + "\" goal=\"{g}\" speed=\"" + std::to_string(i % 9) + "\"/>";
  return out + "</Sequence></BehaviorTree></root>";
}

double parseMilliseconds(const std::string& text) {
  return kxtest::bestMilliseconds([&] {
    tinyxml2::XMLDocument doc;
    (void)ParseXmlText(doc, text);
  });
}

}  // namespace

class XmlAttributeBoundTest : public QObject {
  Q_OBJECT
 private slots:
  // Elements are counted before the XML library compares their attributes with each other; the
  // first element past the bound is named with its line, the way the verifier names lines.
  void counted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");  // empty: passes
    const std::string tooMany = attributes(1025);
    QTest::newRow("at the bound") << q("<root><SubTree ID=\"X\"" + attributes(1023) + "/></root>") << QString();
    QTest::newRow("one past the bound") << q("<root>\n  <BehaviorTree ID=\"T\">\n    <SubTree" + tooMany +
                                             "/>\n  </BehaviorTree>\n</root>")
                                        << "Error at line 3:\nThe element <SubTree> has more than 1024 attributes";
    // Equals signs inside quoted values, and angle brackets there, are no attributes.
    QTest::newRow("signs inside values") << q("<root><A" + attributes(600, 0, "a=b>c='d'=") +
                                              attributes(400, 600, "x") + "/></root>")
                                         << QString();
    QTest::newRow("single quotes") << q("<root><A x='" + std::string(3000, '=') + "' y=\"1\"/></root>") << QString();
    // Declarations, comments, CDATA sections and closing tags are skipped whole, their lines
    // still counted.
    const std::string signs(3000, '=');
    QTest::newRow("markup that holds no attributes")
        << q("<?xml version=\"1.0\" " + signs + "?>\n<!DOCTYPE root " + signs + ">\n<!-- " + signs +
             "\n -->\n<root><![CDATA[" + signs + "\n]]>\n</x " + signs + ">\n<B" + tooMany + "/></root>")
        << "Error at line 8:\nThe element <B> has more than 1024 attributes";
    QTest::newRow("long name cut") << q("<" + std::string(5000, 'N') + tooMany + "/>")
                                   << "Error at line 1:\nThe element <" + QString(64, 'N') +
                                          "...> has more than 1024 attributes";
    QTest::newRow("unclosed tag, no quote end") << q("<A" + attributes(10) + " b=\"never closed") << QString();
  }
  void counted() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    const auto result = CheckAttributeCounts(text.toStdString());
    QCOMPARE(errorOf(result), error);
  }

  // The text forms say which element broke the bound.
  void textFormsNameTheElement() {
    const auto node = ParseNodeText("<SubTree ID=\"X\"" + attributes(2000) + "/>", xmlfix::library());
    QCOMPARE(errorOf(node),
             "Error parsing the XML:\nError at line 1:\nThe element <SubTree> has more than 1024 "
             "attributes");
  }

  // A model may have as many ports as a node's element can hold with everything else a node
  // writes; a larger one, or a SubTree that remaps more, is refused when read. Any node the
  // reader takes is written within the bound and reads back.
  void modelPorts() {
    QCOMPARE(errorOf(ParseNodeModelText(wideModel(1001))), "The model [Wide] has more than 1000 ports");
    QCOMPARE(errorOf(ParseNodeModelText(wideModel(1001, "SubTree"))), "The model [Wide] has more than 1000 ports");
    const auto remapping = ParseNodeText("<SubTree ID=\"Wide\"" + attributes(1001) + "/>", xmlfix::library());
    QCOMPARE(errorOf(remapping), "The SubTree [Wide] has more than 1000 ports");

    const auto model = ParseNodeModelText(wideModel(1000));
    QVERIFY2(model, model ? "" : model.error().c_str());
    auto library = xmlfix::library();
    library->emplace("Wide", *model);
    NodeInstance node(*model);
    node.name = "wide";
    node.uid = 7;
    for (std::size_t i = 0; i < node.portValues.size(); ++i) node.portValues[i] = "x";
    for (SpecialAttribute attribute : AllSpecialAttributes()) node.specialAttributes[attribute] = "{b}";
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = doc.NewElement("x");
    doc.InsertEndChild(element);
    SaveNodeToXML(node, element, {.writeUid = true, .oldXml = true, .omitEmpty = false});
    const std::string text = PrintXML(doc, false);
    QVERIFY(CheckAttributeCounts(text));
    const auto back = ParseNodeText(text, library);
    QVERIFY2(back, back ? "" : back.error().c_str());
    QCOMPARE((*back)->portValues, node.portValues);
    QCOMPARE((*back)->specialAttributes.size(), node.specialAttributes.size());
  }

  // One element of many attributes costs what reading the same bytes of ordinary XML costs (the
  // library alone compares every attribute with all before it: 100,000 take it many seconds), and
  // four times the attributes at most about four times as much.
  void readingGrowsWithTheSize() {
    const auto oneElement = [](int count) { return "<root><SubTree ID=\"X\"" + attributes(count) + "/></root>"; };
    const std::string large = oneElement(100'000);
    const double oddTime = parseMilliseconds(large);
    const double bareTime = parseMilliseconds(ordinaryTree(large.size()));
    QVERIFY2(oddTime <= 2 * bareTime,
             qPrintable(QStringLiteral("%1 ms against %2 ms for ordinary XML").arg(oddTime).arg(bareTime)));

    const std::string larger = oneElement(400'000);
    const kxtest::Growth growth = kxtest::measureGrowth(
        1, 4,
        [&](int size) {
          tinyxml2::XMLDocument doc;
          QVERIFY(!ParseXmlText(doc, size == 1 ? large : larger));
        },
        5);
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

KX_TEST(XmlAttributeBoundTest)

#include "tst_xml_bounds.moc"
