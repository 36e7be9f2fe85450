/*
 * Exercises the helpers that check port values and port types, and the one that recolours SVG
 * icons. In the table-driven tests a slot ending in _data fills rows, and Qt Test runs the slot of
 * the same base name once per row, so column names and types must agree between the two. The
 * value, comparison and text tests call pure text rules directly, while the mismatch tests run
 * whole sets of port uses through the pairwise check. The icon tests render to images and judge
 * single pixels. Because the Q_OBJECT classes are defined in a source file, its moc output has to
 * be included at the end.
 */
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <random>

#include "kx_test.h"
#include "views/port_type_checks.h"

using kestrix::PortModel;

namespace {

// Values are positional, so they must follow the field order of PortModel. The two fields left
// empty play no part in the expectations below.
PortModel port(const char* name, PortDirection direction, const char* type) {
  return PortModel{name, direction, "", type, ""};
}

}  // namespace

// Pins down which texts count as a value of a named type. The rule leans towards acceptance: an
// empty value, an empty type or a type name without a rule passes, and only a recognised type can
// refuse a text.
class ValueCheckTest : public QObject {
  Q_OBJECT
 private slots:
  void fits_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("fits");
    QTest::newRow("empty value") << ""
                                 << "int" << true;
    QTest::newRow("empty type") << "abc"
                                << "" << true;
    // Booleans ignore letter case and surrounding blanks, but words such as "yes" and numbers
    // other than 0 and 1 are refused.
    QTest::newRow("bool TRUE") << "TRUE"
                               << "bool" << true;
    QTest::newRow("bool 0 with blanks") << " 0 "
                                        << "bool" << true;
    QTest::newRow("bool yes") << "yes"
                              << "bool" << false;
    QTest::newRow("bool 2") << "2"
                            << "bool" << false;
    QTest::newRow("type with blanks") << "7"
                                      << " int\t" << true;
    // Type names are trimmed but stay case-sensitive. "Int" matches no rule, so "abc" passes,
    // whereas "int" would refuse it.
    QTest::newRow("Int is unknown") << "abc"
                                    << "Int" << true;
    // The 32-bit limits are tested on both sides: 2147483647 is 2^31-1 and passes, one more fails,
    // and the same holds at -2^31.
    QTest::newRow("int max") << "2147483647"
                             << "int" << true;
    QTest::newRow("int max+1") << "2147483648"
                               << "int" << false;
    QTest::newRow("int min") << "-2147483648"
                             << "int32_t" << true;
    QTest::newRow("int min-1") << "-2147483649"
                               << "int32_t" << false;
    // The whole text must be a decimal integer. A parser that stops at the first odd character
    // would wrongly accept "12a" as 12 or "1.5" as 1.
    QTest::newRow("int text") << "12a"
                              << "int" << false;
    QTest::newRow("int decimal") << "1.5"
                                 << "int" << false;
    QTest::newRow("int hex") << "0x10"
                             << "int" << false;
    QTest::newRow("int8 -128") << "-128"
                               << "int8_t" << true;
    QTest::newRow("int8 128") << "128"
                              << "int8_t" << false;
    QTest::newRow("int16 32767") << "32767"
                                 << "int16_t" << true;
    QTest::newRow("int16 -32769") << "-32769"
                                  << "int16_t" << false;
    // 2^31 is too large for int but fits here, which shows that the 64-bit type has its own range.
    // The next row is 2^63, one past the largest signed 64-bit value.
    QTest::newRow("int64 2^31") << "2147483648"
                                << "int64_t" << true;
    QTest::newRow("int64 overflow") << "9223372036854775808"
                                    << "int64_t" << false;
    QTest::newRow("uint8 255") << "255"
                               << "uint8_t" << true;
    QTest::newRow("uint8 300") << "300"
                               << "uint8_t" << false;
    QTest::newRow("uint16 65536") << "65536"
                                  << "uint16_t" << false;
    QTest::newRow("unsigned max") << "4294967295"
                                  << "unsigned" << true;
    QTest::newRow("unsigned int max+1") << "4294967296"
                                        << "unsigned int" << false;
    QTest::newRow("uint32 negative") << "-1"
                                     << "uint32_t" << false;
    // C-style unsigned parsing turns "-1" into 18446744073709551615, which would look like a valid
    // uint64_t. The "-0" row shows that the minus sign itself is refused, even where the number
    // would be zero.
    QTest::newRow("uint64 negative") << "-1"
                                     << "uint64_t" << false;
    QTest::newRow("uint64 negative zero") << "-0"
                                          << "uint64_t" << false;
    QTest::newRow("uint64 max") << "18446744073709551615"
                                << "uint64_t" << true;
    QTest::newRow("float") << "1.5e3"
                           << "float" << true;
    // 1e100 is beyond the largest float, about 3.4e38, but well within double, so the same text
    // fails here and passes for double below.
    QTest::newRow("float overflow") << "1e100"
                                    << "float" << false;
    QTest::newRow("float text") << "one"
                                << "float" << false;
    QTest::newRow("double") << "-0.25"
                            << "double" << true;
    QTest::newRow("double 1e100") << "1e100"
                                  << "double" << true;
    // A status is trimmed like other values, but its letter case must match exactly.
    QTest::newRow("status") << " SUCCESS "
                            << "BT::NodeStatus" << true;
    QTest::newRow("status lower case") << "success"
                                       << "BT::NodeStatus" << false;
    QTest::newRow("status idle-from") << "IDLE_FROM_RUNNING"
                                      << "BT::NodeStatus" << false;
    QTest::newRow("other type") << "anything"
                                << "std::string" << true;
  }
  void fits() {
    QFETCH(QString, value);
    QFETCH(QString, type);
    QFETCH(bool, fits);
    QCOMPARE(checkValueForType(value, type), fits);
  }
};

// Checks the verdict for one pair of ports. In these rows 0 means the types go together, 1 means
// they clash, and 2 is the separate answer for two inputs. The verdict is compared as an int, so
// reordering the enumerators of the result type breaks the expectations.
class TypeComparisonTest : public QObject {
  Q_OBJECT
 private slots:
  void compare_data() {
    QTest::addColumn<QString>("typeA");
    QTest::addColumn<QString>("typeB");
    QTest::addColumn<int>("directionA");
    QTest::addColumn<int>("directionB");
    QTest::addColumn<int>("result");
    // Directions travel through the table as ints and are cast back in compare(), so the enum
    // needs no registration as a Qt metatype.
    const int in = int(PortDirection::Input), out = int(PortDirection::Output), io = int(PortDirection::InOut),
              remap = int(PortDirection::Remapping);
    QTest::newRow("two inputs") << "int"
                                << "double" << in << in << 2;
    QTest::newRow("input/output equal") << "int"
                                        << "int" << in << out << 0;
    QTest::newRow("input/output differ") << "int"
                                         << "double" << in << out << 1;
    // Two outputs of different types do clash at this level, although checkBlackboardTypeMismatch
    // gives no message for such a pair.
    QTest::newRow("two outputs differ") << "int"
                                        << "double" << out << out << 1;
    QTest::newRow("blanks around") << " int\n"
                                   << "\tint " << in << out << 0;
    QTest::newRow("letter case") << "Int"
                                 << "int" << in << out << 1;
    // An empty type, or one that is blank after trimming, goes with every type it is paired with
    // here.
    QTest::newRow("empty type") << ""
                                << "double" << in << out << 0;
    QTest::newRow("blank type") << "int"
                                << " \t" << in << out << 0;
    // The string exception has a direction: a string written by an output or inout port may feed
    // an int input, but an int feeding a string input is a clash. A string on a remapping port
    // does not count as a source either.
    QTest::newRow("string output feeds int") << "int"
                                             << "std::string" << in << out << 0;
    QTest::newRow("string inout feeds int") << "std::string"
                                            << "int" << io << in << 0;
    QTest::newRow("string input fed by int") << "std::string"
                                             << "int" << in << out << 1;
    QTest::newRow("string remapping") << "std::string"
                                      << "int" << remap << in << 1;
    QTest::newRow("any type A") << "BT::PortInfo::AnyTypeAllowed"
                                << "int" << in << out << 0;
    QTest::newRow("any type B") << "int"
                                << "BT::PortInfo::AnyTypeAllowed" << out << in << 0;
  }
  void compare() {
    QFETCH(QString, typeA);
    QFETCH(QString, typeB);
    QFETCH(int, directionA);
    QFETCH(int, directionB);
    QFETCH(int, result);
    QCOMPARE(int(comparePortTypes(typeA.toStdString(), typeB.toStdString(), PortDirection(directionA),
                                  PortDirection(directionB))),
             result);
  }
};

// Checks the messages for a set of ports used together. Uses are keyed by {node, port}, and the
// result holds messages under the same keys, with an entry only for a port that has something to
// report.
class MismatchTest : public QObject {
  Q_OBJECT
 private slots:
  void inputGetsMessageOutputNone() {
    PortUses uses;
    uses[{3, 0}] = port("in", PortDirection::Input, "int");
    uses[{7, 1}] = port("out", PortDirection::Output, "double");
    // The size of 1 proves that the output at {7, 1} gets no entry, and the lookup proves that the
    // input at {3, 0} does.
    const auto messages = checkBlackboardTypeMismatch(uses);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.value({3, 0}), QString("Type mismatch with out: expected int, got double"));
  }

  void typesAsDeclaredInMessage() {
    PortUses uses;
    uses[{1, 0}] = port("a", PortDirection::Output, " double ");
    uses[{2, 0}] = port("b", PortDirection::Input, "int ");
    // Blanks are trimmed for comparing but kept in the text, hence the space before the comma and
    // the double space after "got". The output comes first here, so the message follows the
    // direction and not the position in the pair.
    QCOMPARE(checkBlackboardTypeMismatch(uses).value({2, 0}),
             QString("Type mismatch with a: expected int , got  double "));
  }

  // Each row pairs int with double, so the directions alone must suppress the message.
  void noMessages_data() {
    QTest::addColumn<int>("directionA");
    QTest::addColumn<int>("directionB");
    QTest::newRow("two inputs") << int(PortDirection::Input) << int(PortDirection::Input);
    QTest::newRow("two outputs") << int(PortDirection::Output) << int(PortDirection::Output);
    QTest::newRow("inout and output") << int(PortDirection::InOut) << int(PortDirection::Output);
  }
  void noMessages() {
    QFETCH(int, directionA);
    QFETCH(int, directionB);
    PortUses uses;
    uses[{1, 0}] = port("a", PortDirection(directionA), "int");
    uses[{2, 0}] = port("b", PortDirection(directionB), "double");
    QVERIFY(checkBlackboardTypeMismatch(uses).isEmpty());
  }

  void singleUseIsNeverCompared() {
    PortUses uses;
    uses[{1, 0}] = port("a", PortDirection::Input, "int");
    QVERIFY(checkBlackboardTypeMismatch(uses).isEmpty());
  }

  // An input in two mismatches keeps the message of the later pair in (node, port) order,
  // whatever order the hash map yields its entries in.
  void lastOneWinsInNodeOrder() {
    // Sorted by key, the input meets double at {9, 0}, bool at {12, 0} and float at {12, 1}, so
    // "second" must win. The two ports of node 12 are listed in reverse to show that the port
    // number breaks the tie.
    const std::vector<std::pair<PortUseKey, PortModel>> entries{
        {{5, 2}, port("in", PortDirection::Input, "int")},
        {{9, 0}, port("first", PortDirection::Output, "double")},
        {{12, 1}, port("second", PortDirection::Output, "float")},
        {{12, 0}, port("between", PortDirection::Output, "bool")},
    };
    // A fixed seed keeps the shuffles repeatable from run to run.
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
      auto shuffled = entries;
      std::ranges::shuffle(shuffled, rng);
      PortUses uses;
      uses.reserve(round + 4);  // different bucket counts, different iteration orders
      for (const auto& [key, value] : shuffled) uses.insert(key, value);
      const auto messages = checkBlackboardTypeMismatch(uses);
      QCOMPARE(messages.size(), 1);
      QCOMPARE(messages.value({5, 2}), QString("Type mismatch with second: expected int, got float"));
    }
  }

  // One output can clash with several inputs, and each gets its own message. The inputs x and y
  // also differ from each other, but a pair of inputs is no mismatch, so both messages name "out".
  void laterInputGetsMessageToo() {
    PortUses uses;
    uses[{1, 0}] = port("out", PortDirection::Output, "double");
    uses[{2, 0}] = port("x", PortDirection::Input, "int");
    uses[{3, 0}] = port("y", PortDirection::Input, "bool");
    const auto messages = checkBlackboardTypeMismatch(uses);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.value({2, 0}), QString("Type mismatch with out: expected int, got double"));
    QCOMPARE(messages.value({3, 0}), QString("Type mismatch with out: expected bool, got double"));
  }
};

class TextHelpersTest : public QObject {
  Q_OBJECT
 private slots:
  void trim() {
    QCOMPARE(trimAsciiSpace(" \t\n\r\f\vint \v"), std::string("int"));
    QCOMPARE(trimAsciiSpace(" \t\n"), std::string());
    QCOMPARE(trimAsciiSpace(""), std::string());
    QCOMPARE(trimAsciiSpace("a b"), std::string("a b"));
    // These two bytes are a no-break space in UTF-8. The letter after them must not be a hex
    // digit, or the compiler would read it as part of the escape.
    QCOMPARE(trimAsciiSpace("\xC2\xA0x"), std::string("\xC2\xA0x"));  // only ASCII blanks go
  }
  void booleanText() {
    QVERIFY(isBooleanText(" True "));
    QVERIFY(isBooleanText("FALSE"));
    QVERIFY(isBooleanText("1"));
    QVERIFY(!isBooleanText("on"));
    // Empty text is not a boolean here, yet checkValueForType accepts an empty value for any type,
    // so that acceptance cannot come from this helper.
    QVERIFY(!isBooleanText(""));
  }
  void ignoreCase() {
    QVERIFY(equalsIgnoreCase("SubTree", "subtree"));
    QVERIFY(!equalsIgnoreCase("SubTree", "subtrees"));
    // The bytes are a capital and a small A with diaeresis. 0x84 and 0xA4 differ by 0x20, just
    // like ASCII letter pairs, so folding case by that bit without a range check would make them
    // equal.
    QVERIFY(!equalsIgnoreCase("\xC3\x84", "\xC3\xA4"));  // bytes outside A-Z compare as they are
    QVERIFY(equalsIgnoreCase("", ""));
  }
};

class RecolorSvgTest : public QObject {
  Q_OBJECT
 private slots:
  void replacesBlackInEveryForm() {
    const QString path = kxtest::tempDir() + "/three.svg";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='10'>"
        "<rect x='0' y='0' width='10' height='10' fill='#000000'/>"
        "<rect x='10' y='0' width='10' height='10' fill='currentColor'/>"
        "<rect x='20' y='0' width='10' height='10' fill='rgb(0%,0%,0%)'/></svg>");
    // Closing flushes the buffered text, so the helper finds the complete file when it opens the
    // path.
    file.close();
    // The renderer becomes a child of this object and is deleted with it at the end of the test.
    QObject owner;
    QSvgRenderer* renderer = recolorSvg(path, QColor(255, 0, 0), &owner);
    QCOMPARE(renderer->parent(), &owner);
    QVERIFY(renderer->isValid());
    QImage image(30, 10, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer->render(&painter);
    painter.end();
    // Each square is 10 pixels wide, so x = 5, 15 and 25 hit their middles, away from the edges.
    // The white background makes a square that was not drawn fail as well.
    for (int x : {5, 15, 25}) QCOMPARE(image.pixelColor(x, 5), QColor(255, 0, 0));
  }

  // An unreadable file yields a renderer that is not null but invalid, so callers detect the
  // failure through isValid().
  void missingFileGivesEmptyRenderer() {
    QObject owner;
    QSvgRenderer* renderer = recolorSvg("/nonexistent/icon.svg", Qt::red, &owner);
    QVERIFY(renderer);
    QVERIFY(!renderer->isValid());
  }

  // Every shipped icon is valid SVG and takes the colour it is given. The sheet of all icons is
  // written for a look by eye.
  void shippedIconsRecolor() {
    QStringList paths;
    for (const char* folder : {":/resources/icons_svg", ":/resources/model_icons", ":/style_light"}) {
      QDirIterator it(folder, {"*.svg"}, QDir::Files);
      while (it.hasNext()) paths << it.next();
    }
    // Sorting gives each icon a steady place on the sheet, independent of the order of directory
    // listing.
    std::ranges::sort(paths);
    // The loop further down sees only icons that were found, so one dropped from the resources
    // would go unnoticed without these name checks.
    for (const char* name :
         {"camera", "caret-left", "caret-right", "change", "clipboard", "comment", "copy", "delete_smart", "delete_x",
          "magic-wand", "magnifying-glass", "magnifying-glass-green", "merge", "redo", "splitV", "tree_add", "undo"}) {
      QVERIFY2(paths.contains(QString(":/resources/icons_svg/%1.svg").arg(name)), name);
    }
    for (const char* type : {"Action", "Condition", "Control", "Decorator", "SubTree"})
      QVERIFY2(paths.contains(QString(":/resources/model_icons/%1.svg").arg(type)), type);

    const int cell = 56, columns = 8;
    // Each row of icons takes two cells in height, the recoloured icon above and the original
    // below. The row count rounds up: 22 icons in 8 columns give (22 + 7) / 8 = 3 rows, or 336
    // pixels.
    QImage sheet(columns * cell, int((paths.size() + columns - 1) / columns) * cell * 2, QImage::Format_ARGB32);
    sheet.fill(QColor("#bbbbbb"));
    QPainter painter(&sheet);
    QObject owner;
    for (qsizetype i = 0; i < paths.size(); ++i) {
      // Icons with "green" in their path and those from the style folder need only be valid; their
      // pixel colours are not judged.
      const bool recolourable = !paths[i].contains("green") && !paths[i].startsWith(":/style_");
      QSvgRenderer* renderer = recolorSvg(paths[i], QColor(200, 0, 0), &owner);
      QVERIFY2(renderer->isValid(), qPrintable(paths[i]));
      QImage icon(48, 48, QImage::Format_ARGB32);
      icon.fill(Qt::transparent);
      QPainter iconPainter(&icon);
      renderer->render(&iconPainter);
      iconPainter.end();
      bool sawRed = false, sawBlack = false;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
          const QColor c = icon.pixelColor(x, y);
          // Skips the background and the soft edges left by antialiasing. QColor equality includes
          // alpha, so of the remaining pixels only fully opaque ones can match either colour.
          if (c.alpha() < 250) continue;
          sawRed |= c == QColor(200, 0, 0);
          sawBlack |= c == QColor(0, 0, 0);
        }
      if (recolourable) {
        QVERIFY2(sawRed, qPrintable(paths[i]));
        QVERIFY2(!sawBlack, qPrintable(paths[i]));
      }
      // The margin of 4 centres a 48-pixel icon in its 56-pixel cell. Icon 10 falls in column 2,
      // row 1, and is drawn at (116, 116), with its original one cell lower at (116, 172).
      const QPoint at(int(i % columns) * cell + 4, int(i / columns) * cell * 2 + 4);
      painter.drawImage(at, icon);
      QSvgRenderer(paths[i]).render(&painter, QRectF(at + QPoint(0, cell), QSizeF(48, 48)));
    }
    painter.end();
    QVERIFY(sheet.save(kxtest::tempDir() + "/icons.png"));
    // The extra copy is made only when the variable is set, and failing to write it does not fail
    // the test.
    if (qEnvironmentVariableIsSet("KX_PICTURE_DIR")) sheet.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/icons.png");
  }
};

KX_TEST(ValueCheckTest)
KX_TEST(TypeComparisonTest)
KX_TEST(MismatchTest)
KX_TEST(TextHelpersTest)
KX_TEST(RecolorSvgTest)

#include "tst_port_type_checks.moc"
