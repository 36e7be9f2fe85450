// A tree or project file that holds characters XML cannot hold still opens; the next save writes it
// as XML any parser reads, and the program's log gets one warning line naming the file, no box.
#include <QSettings>
#include <QXmlStreamReader>

#include "app/message_boxes.h"
#include "editor_fixtures.h"
#include "editor_mode_fixtures.h"
#include "kx_log_capture.h"
#include "model/NodeModel.h"
#include "model/xml_writer.h"

namespace {

// The file's "what" values and the error of a strict XML reader, if any.
struct Strict {
  QString error;
  QStringList values;
};
Strict readStrictly(const QByteArray& text) {
  Strict read;
  QXmlStreamReader xml(text);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.attributes().hasAttribute("what"))
      read.values << xml.attributes().value("what").toString();
  if (xml.hasError()) read.error = xml.errorString();
  return read;
}

}  // namespace

class LeftOutCharactersTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void treeFileSavedClean_data() {
    QTest::addColumn<QByteArray>("value");  // as the file holds it
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("leftOut");
    QTest::newRow("control characters as references") << QByteArray("a&#1;b&#x1B;c") << "abc" << 2;
    QTest::newRow("raw control character") << QByteArray(
                                                  "a\x1B"
                                                  "b")
                                           << "ab" << 1;
    QTest::newRow("U+FFFE as a reference") << QByteArray("a&#xFFFE;b") << "ab" << 1;
    QTest::newRow("half of a surrogate pair as a reference") << QByteArray("a&#xD800;b") << "ab" << 1;
    QTest::newRow("over-long form") << QByteArray(
                                           "a\xC0\xAF"
                                           "b")
                                    << "ab" << 1;
    QTest::newRow("nothing XML cannot hold") << QByteArray(
                                                    "a&#9;\xF0\x9F\x98\x80"
                                                    "b")
                                             << QString::fromUtf8(
                                                    "a\t\xF0\x9F\x98\x80"
                                                    "b")
                                             << 0;
  }
  void treeFileSavedClean() {
    QFETCH(QByteArray, value);
    QFETCH(QString, saved);
    QFETCH(int, leftOut);
    const QString path = kxtest::writeFile(kxtest::freshDir("leftout") + "/t.xml",
                                           "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\">"
                                           "<BehaviorTree ID=\"T\"><Grab what=\"" +
                                               value +
                                               "\"/></BehaviorTree>"
                                               "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/>"
                                               "</Action></TreeNodesModel></root>\n");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));  // the program's own reader still opens it

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    QVERIFY(setup.editor.saveFile(path, path, false));
    const QByteArray written = kxtest::readFile(path);
    const Strict strict = readStrictly(written);
    QVERIFY2(strict.error.isEmpty(), qPrintable(strict.error));
    QCOMPARE(strict.values, QStringList{saved});
    QCOMPARE(MessageBoxesAsked(), boxes);
    if (leftOut == 0) {
      QCOMPARE(log.texts(QtWarningMsg), QStringList());
    } else {
      QCOMPARE(log.texts(QtWarningMsg),
               QStringList{QString::fromStdString(kestrix::LeftOutMessage(path.toStdString(), leftOut))});
      QVERIFY(log.texts(QtWarningMsg).front().contains(path));
    }

    // Opened again, the file is saved as it is, without a word.
    kxtest::EditorSetup again;
    QVERIFY(again.editor.openFile(path));
    log.clear();
    QVERIFY(again.editor.saveFile(path, path, false));
    QCOMPARE(kxtest::readFile(path), written);
    QCOMPARE(log.texts(QtWarningMsg), QStringList());
  }

  // The project file declares the models, whose texts pass through the same writer.
  void projectFileSavedClean() {
    const QString dir = kxtest::freshDir("leftoutproject");
    kxtest::EditorSetup setup;
    auto model = std::make_shared<kestrix::NodeModel>();
    model->registrationId = "Grab";
    model->type = BT::NodeType::Action;
    kestrix::PortModel port;
    port.name = "what";
    port.description = std::string("copied\0from a\x1B[1mterminal", 25);
    model->ports.push_back(port);
    setup.data.modelLibrary()->emplace("Grab", model);

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    QString path = dir + "/p.btproj";
    QVERIFY(setup.editor.writeProjectFile(QString::fromUtf8("p\x01q"), path, {}));
    QXmlStreamReader xml(kxtest::readFile(path));
    QString name, description;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"root") name = xml.attributes().value("project_name").toString();
      if (xml.name() == u"input_port") description = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(name, QString("pq"));
    QCOMPARE(description, QString("copiedfrom a[1mterminal"));
    QCOMPARE(MessageBoxesAsked(), boxes);
    QCOMPARE(log.texts(QtWarningMsg),
             QStringList{QString::fromStdString(kestrix::LeftOutMessage(path.toStdString(), 3))});
  }
};

KX_TEST(LeftOutCharactersTest)
#include "tst_left_out_characters.moc"
