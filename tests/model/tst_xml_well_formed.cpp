// What the XML writer writes is XML that any parser reads: characters XML 1.0 cannot hold, not even
// as references, are left out of the values that hold them, whether the value was read from a file
// or set in memory, and everything around them is written. Each written text is read back by Qt's
// XML reader, which refuses what XML 1.0 forbids, and by the program's own reader.
#include <QByteArray>
#include <QXmlStreamReader>
#include <string>

#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/TreeInstance.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "model/xml_writer.h"

using namespace kestrix;

namespace {

// A value's bytes, NULs included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N]) {
  return QByteArray(text, qsizetype(N - 1));
}

// Where a value goes: a port value, the instance name and the description of a node (attributes),
// and the description of the model's port (an element's text).
constexpr int kPlaces = 4;

// A tree file that holds the value, as the XML text of a file holds it, in each place.
std::string fileHolding(const QByteArray& value) {
  const std::string v = value.toStdString();
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\">\n"
         "<BehaviorTree ID=\"T\"><Act p=\"" +
         v + "\" name=\"" + v + "\" _description=\"" + v +
         "\"/></BehaviorTree>\n"
         "<TreeNodesModel><Action ID=\"Act\"><input_port name=\"p\">" +
         v + "</input_port></Action></TreeNodesModel>\n</root>\n";
}

struct Project {
  NodeModelLibraryPtr models = std::make_shared<NodeModelLibrary>();
  TreeInstance tree;
};

// The tree of such a file, as the program reads it.
Result<Project> readFile(const std::string& text) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (auto parsed = ParseXmlText(doc, text); !parsed) return Error(parsed.error());
  Project project;
  const tinyxml2::XMLElement* root = doc.RootElement();
  for (auto* e = root->FirstChildElement("TreeNodesModel")->FirstChildElement(); e; e = e->NextSiblingElement()) {
    auto model = ParseNodeModel(e);
    if (!model) return Error(model.error());
    project.models->emplace((*model)->registrationId, *model);
  }
  auto tree = ParseBehaviorTree(project.models, root->FirstChildElement("BehaviorTree"));
  if (!tree) return Error(tree.error());
  project.tree = std::move(*tree);
  return project;
}

// The same tree with the value set in memory in each place.
Project inMemory(const std::string& value) {
  Project project;
  auto model = kxtest::makeModel("Act", BT::NodeType::Action, {kxtest::makePort("p")});
  model->ports[0].description = value;
  project.models->emplace("Act", model);
  auto node = std::make_shared<NodeInstance>(model);
  node->portValues[0] = value;
  node->name = value;
  node->specialAttributes[SpecialAttribute::Description] = value;
  project.tree.treeId = "T";
  project.tree.nodes = {node};
  return project;
}

// The file as the editor writes it.
std::string written(const Project& project, bool pretty, std::size_t& leftOut) {
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", 4);
  SaveTreeToXML(project.tree, root->InsertNewChildElement("BehaviorTree"), {});
  SaveNodeModelsToXML(*project.models, root->InsertNewChildElement("TreeNodesModel"));
  return PrintXML(doc, pretty, &leftOut);
}

// The value of each place as a strict XML reader reads the text; an error names what it refused.
struct StrictRead {
  QString error;
  QStringList places;
};
StrictRead readStrictly(const std::string& text) {
  StrictRead read;
  QString port, name, description, portDescription;
  QXmlStreamReader xml(QByteArray::fromStdString(text));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"Act") {
      port = xml.attributes().value("p").toString();
      name = xml.attributes().value("name").toString();
      description = xml.attributes().value("_description").toString();
    } else if (xml.name() == u"input_port") {
      portDescription = xml.readElementText();
    }
  }
  if (xml.hasError())
    read.error =
        QStringLiteral("line %1, column %2: %3").arg(xml.lineNumber()).arg(xml.columnNumber()).arg(xml.errorString());
  read.places = {port, name, description, portDescription};
  return read;
}

}  // namespace

class XmlWellFormedTest : public QObject {
  Q_OBJECT
 private slots:
  void writtenFileIsXml_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("leftOut");  // characters left out of each place

    // Set in memory: a paste from another program, a log, a value of the clipboard's JSON.
    QTest::newRow("memory: control characters")
        << bytes(
               "a\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
               "\x1C\x1D\x1E\x1Fz")
        << false << "az" << 28;
    QTest::newRow("memory: NUL in the middle") << bytes("before\0after") << false << "beforeafter" << 1;
    QTest::newRow("memory: NULs first, last and doubled") << bytes("\0a\0\0b\0") << false << "ab" << 4;
    QTest::newRow("memory: NUL beside a control character") << bytes("x\0\x1By") << false << "xy" << 2;
    QTest::newRow("memory: U+FFFE") << bytes("a\xEF\xBF\xBEz") << false << "az" << 1;
    QTest::newRow("memory: U+FFFF") << bytes("a\xEF\xBF\xBFz") << false << "az" << 1;
    QTest::newRow("memory: first half of a surrogate pair") << bytes("a\xED\xA0\xBDz") << false << "az" << 1;
    QTest::newRow("memory: second half of a surrogate pair") << bytes("a\xED\xB8\x80z") << false << "az" << 1;
    QTest::newRow("memory: a pair encoded as two halves") << bytes("a\xED\xA0\xBD\xED\xB8\x80z") << false << "az" << 2;
    QTest::newRow("memory: over-long forms")
        << bytes("a\xC0\x80\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\x80z") << false << "az" << 4;
    QTest::newRow("memory: beyond U+10FFFF") << bytes("a\xF4\x90\x80\x80z") << false << "az" << 1;
    QTest::newRow("memory: sequence cut short") << bytes("a\xE2\x82z\xF0\x9F\x98") << false << "az" << 2;
    QTest::newRow("memory: stray continuation bytes") << bytes("a\x80\xBFz") << false << "az" << 2;
    QTest::newRow("memory: bytes never in UTF-8") << bytes("a\xFE\xFF\xF8z") << false << "az" << 3;

    // Read from a file that holds them, as references or as raw bytes: the program reads it.
    QTest::newRow("file: control characters as references") << bytes("a&#1;b&#x1B;c&#31;d") << true << "abcd" << 3;
    QTest::newRow("file: raw control characters") << bytes(
                                                         "a\x01"
                                                         "b\x1B"
                                                         "c")
                                                  << true << "abc" << 2;
    QTest::newRow("file: U+FFFE and U+FFFF as references") << bytes("a&#xFFFE;b&#65535;c") << true << "abc" << 2;
    QTest::newRow("file: raw U+FFFE") << bytes("a\xEF\xBF\xBEz") << true << "az" << 1;
    QTest::newRow("file: surrogate halves as references") << bytes("a&#xD800;b&#xDFFF;c") << true << "abc" << 2;
    QTest::newRow("file: raw surrogate half") << bytes("a\xED\xA0\x80z") << true << "az" << 1;
    QTest::newRow("file: raw over-long forms") << bytes(
                                                      "a\xC0\x80"
                                                      "b\xE0\x80\xAFz")
                                               << true << "abz" << 2;
    QTest::newRow("file: reference beyond U+10FFFF") << bytes("a&#x110000;z") << true << "az" << 1;
    QTest::newRow("file: raw stray continuation byte") << bytes("a\x80z") << true << "az" << 1;

    // What XML holds is kept exactly, written as references where a reader would change it.
    for (const bool fromFile : {false, true}) {
      const QString form = fromFile ? "file: " : "memory: ";
      QTest::newRow(qPrintable(form + "tab, line feed, carriage return"))
          << (fromFile ? bytes("a&#9;b&#10;c&#13;d&#13;&#10;e") : bytes("a\tb\nc\rd\r\ne")) << fromFile
          << "a\tb\nc\rd\r\ne" << 0;
      QTest::newRow(qPrintable(form + "emoji"))
          << bytes("a\xF0\x9F\x98\x80z") << fromFile << QString::fromUtf8("a\xF0\x9F\x98\x80z") << 0;
      QTest::newRow(qPrintable(form + "combining mark"))
          << bytes("e\xCC\x81") << fromFile << QString::fromUtf16(u"e\u0301") << 0;
      QTest::newRow(qPrintable(form + "right-to-left text"))
          << bytes("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7") << fromFile
          << QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD 12 \u0645\u0631\u062D\u0628\u0627") << 0;
      QTest::newRow(qPrintable(form + "characters at the edges of what XML holds"))
          << bytes("\x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF") << fromFile
          << QString::fromUtf16(u"\u007F\u0085\uD7FF\uE000\uFFFD") + QString::fromUcs4(U"\U00010000\U0010FFFF") << 0;
    }
  }
  void writtenFileIsXml() {
    QFETCH(QByteArray, value);
    QFETCH(bool, fromFile);
    QFETCH(QString, expected);
    QFETCH(int, leftOut);

    Project project;
    if (fromFile) {
      auto read = readFile(fileHolding(value));
      QVERIFY2(read, read ? "" : read.error().c_str());  // the program still opens such a file
      project = std::move(*read);
    } else {
      project = inMemory(value.toStdString());
    }
    for (const bool pretty : {false, true}) {
      std::size_t counted = 0;
      const std::string text = written(project, pretty, counted);
      const StrictRead strict = readStrictly(text);
      QVERIFY2(strict.error.isEmpty(), qPrintable(strict.error));
      QCOMPARE(strict.places, QStringList(kPlaces, expected));
      QCOMPARE(counted, std::size_t(kPlaces * leftOut));

      // And the program reads the same back: the next save writes it the same.
      auto again = readFile(text);
      QVERIFY2(again, again ? "" : again.error().c_str());
      std::size_t twice = 0;
      QCOMPARE(QString::fromStdString(written(*again, pretty, twice)), QString::fromStdString(text));
      QCOMPARE(twice, std::size_t(0));
    }
  }

  // A value far longer than the printer escapes at once keeps every character whole where the
  // slices meet, and loses only what XML cannot hold.
  void longValuesAcrossSlices() {
    std::string value, expected;
    for (int i = 0; i < 70000; ++i) {
      value += "\xF0\x9F\x98\x80\x01\xE2\x82\xAC";
      expected += "\xF0\x9F\x98\x80\xE2\x82\xAC";
    }
    Project project = inMemory(value);
    std::size_t counted = 0;
    const StrictRead strict = readStrictly(written(project, true, counted));
    QVERIFY2(strict.error.isEmpty(), qPrintable(strict.error));
    QCOMPARE(strict.places, QStringList(kPlaces, QString::fromStdString(expected)));
    QCOMPARE(counted, std::size_t(kPlaces) * 70000);
  }

  // The values handed over whole reach every writer of the library: a model printed alone, as the
  // clipboard and the model dialogs take it.
  void modelTextLeavesOut() {
    auto model = kxtest::makeModel("Act", BT::NodeType::Action, {kxtest::makePort("p")});
    model->ports[0].description = std::string(
        "before\0\x02"
        "after",
        13);
    model->ports[0].defaultValue = "x\xEF\xBF\xBFy";
    const auto read = ParseNodeModelText(SaveNodeModelToText(*model, true));
    QVERIFY(read);
    QCOMPARE(QString::fromStdString((*read)->ports[0].description), QString("beforeafter"));
    QCOMPARE(QString::fromStdString((*read)->ports[0].defaultValue), QString("xy"));
  }

  // XML made by other means (a picture's SVG) is cleaned alike, in place.
  void leaveOutInPlace() {
    std::string text = bytes(
                           "<t>a\x01"
                           "b\0c\xED\xA0\x80"
                           "d\xF0\x9F\x98\x80\t\n</t>")
                           .toStdString();
    QCOMPARE(LeaveOutNonXmlCharacters(text), std::size_t(3));
    QCOMPARE(QString::fromStdString(text), QString::fromUtf8("<t>abcd\xF0\x9F\x98\x80\t\n</t>"));
  }
};

KX_TEST(XmlWellFormedTest)
#include "tst_xml_well_formed.moc"
