#include <string>

#include "kx_test.h"
#include "views/display_text.h"

// Texts shown cut to a readable length: within both bounds, at a whole character, the same from
// UTF-16 and from UTF-8, and a text shown cut is shown as it is.
class DisplayTextTest : public QObject {
  Q_OBJECT
 private slots:
  void cut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short") << "Main" << false;
    QTest::newRow("as long as shown") << QString(kDisplayTextChars, u'a') << false;
    QTest::newRow("one character more") << QString(kDisplayTextChars + 1, u'a') << true;
    QTest::newRow("as many lines as shown") << QString("x\n").repeated(kDisplayTextLines - 1) + "x" << false;
    QTest::newRow("one line more") << QString("x\n").repeated(kDisplayTextLines) + "x" << true;
    QTest::newRow("three-byte characters") << QString(kDisplayTextChars * 2, QChar(0x4e2d)) << true;
    QTest::newRow("pairs across the cut") << QString::fromUcs4(U"\U0001F600").repeated(kDisplayTextChars) << true;
  }
  void cut() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const std::string utf8 = text.toStdString();
    const QString shown = displayText(text);
    QCOMPARE(isCutForDisplay(text), cut);
    QCOMPARE(isCutForDisplay(std::string_view(utf8)), cut);
    QCOMPARE(displayText(utf8), shown);
    if (!cut) {
      QCOMPARE(shown, text);
      return;
    }
    QVERIFY(shown.size() <= kDisplayTextChars);
    QVERIFY(shown.count(u'\n') < kDisplayTextLines);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(text.startsWith(shown.chopped(1)));
    QVERIFY(!shown.chopped(1).back().isHighSurrogate());
    QVERIFY(!shown.contains(QChar::ReplacementCharacter));
    // Shown again, it stays as it is.
    QCOMPARE(displayText(shown), shown);
    QVERIFY(!isCutForDisplay(shown));
  }
};

KX_TEST(DisplayTextTest)

#include "tst_display_text.moc"
