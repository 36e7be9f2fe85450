/*
 * Tests the XML text view together with its highlighter. The highlighting cases put a text into a
 * fresh view, let queued events run with settle, and then read the format found on one character.
 * roleAt turns that format into a role number by comparing it with the highlighter's own formats,
 * so the role table holds no colours. This works only while the roles differ from each other,
 * which has a case of its own.
 */
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "kx_test.h"
#include "panels/XmlCodeView.h"
#include "panels/XmlHighlighter.h"

using Role = XmlHighlighter::Role;

namespace {

// The highlight format at a character of a line, or an empty format when none covers it.
QTextCharFormat formatAt(const XmlCodeView& view, int line, int column) {
  // QSyntaxHighlighter keeps its formats in the layout of each block and leaves the document's own
  // character formats alone, so they are read from there. The line must exist, since a block that
  // was not found has no layout. A range with start 0 and length 4 covers columns 0 to 3.
  const QTextBlock block = view.document()->findBlockByNumber(line);
  for (const QTextLayout::FormatRange& range : block.layout()->formats())
    if (column >= range.start && column < range.start + range.length) return range.format;
  return {};
}

// The role whose format the character carries; -1 for plain text.
int roleAt(const XmlCodeView& view, int line, int column) {
  const QTextCharFormat format = formatAt(view, line, column);
  for (int role = 0; role < XmlHighlighter::kRoleCount; ++role)
    if (format == view.highlighter()->format(static_cast<Role>(role))) return role;
  // A format that is set but matches no role gives -2, a value the role table never expects, so an
  // unknown format fails a row instead of passing as plain text.
  return format.isEmpty() ? -1 : -2;
}

// QSyntaxHighlighter queues its first pass when it is attached to a document, so formats are read
// only after the event queue has run.
void settle() {
  QCoreApplication::processEvents();
}

}  // namespace

class XmlCodeViewTest : public QObject {
  Q_OBJECT
 private slots:
  // The sample would shrink to a bold word and an ampersand if the view took it for rich text, so
  // an exact match shows that tags and entities stay as typed.
  void textStaysPlain() {
    XmlCodeView view;
    const QString text = "<b>bold</b> &amp;";
    view.setText(text);
    settle();
    QCOMPARE(view.text(), text);
    QCOMPARE(view.toPlainText(), text);
    QCOMPARE(view.document()->blockCount(), 1);
    QVERIFY(view.isReadOnly());
  }

  // Columns of XML line up only when every glyph advances by the same width; a fixed-pitch flag
  // in the font database does not say so (and a desktop's "monospace" may even be proportional:
  // the entry with ".proportionalMonospace" runs this under such a font configuration).
  void glyphsHaveOneWidth() {
    XmlCodeView view;
    const QFontMetricsF metrics(view.font(), &view);
    // The narrow i is the reference for wide letters such as W and m; in a proportional font these
    // differ. The width is checked to be above zero first, as qFuzzyCompare is not meant for
    // comparing with zero.
    const qreal width = metrics.horizontalAdvance(QChar('i'));
    QVERIFY(width > 0);
    for (const QChar c : QString("W.m0 <\"=/"))
      QVERIFY2(qFuzzyCompare(metrics.horizontalAdvance(c), width),
               qPrintable(QString("'%1' in %2").arg(c).arg(QFontInfo(view.font()).family())));
  }

  void setTextReplacesEverything() {
    XmlCodeView view;
    view.setText("<A/>\n<B/>\n<C/>");
    view.setText("<D/>");
    QCOMPARE(view.text(), QString("<D/>"));
    QCOMPARE(view.document()->blockCount(), 1);
  }

  void wordWrapSwitches() {
    XmlCodeView view;
    view.setWordWrap(false);
    QVERIFY(!view.wordWrap());
    QCOMPARE(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    view.setWordWrap(true);
    QVERIFY(view.wordWrap());
  }

  void roles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    const int none = -1;
    const QString sample = R"(<Foo a="1"/><!-- c -->)";
    QTest::newRow("open bracket") << sample << 0 << 0 << int(Role::Element);
    QTest::newRow("element name") << sample << 0 << 1 << int(Role::Element);
    QTest::newRow("attribute name") << sample << 0 << 5 << int(Role::AttributeName);
    QTest::newRow("equals sign") << sample << 0 << 6 << none;
    QTest::newRow("value quote") << sample << 0 << 7 << int(Role::AttributeValue);
    QTest::newRow("value") << sample << 0 << 8 << int(Role::AttributeValue);
    QTest::newRow("empty-tag close") << sample << 0 << 10 << int(Role::Element);
    QTest::newRow("comment") << sample << 0 << 16 << int(Role::Comment);
    QTest::newRow("comment end") << sample << 0 << 21 << int(Role::Comment);
    QTest::newRow("end tag") << "<A>x</A>" << 0 << 5 << int(Role::Element);
    QTest::newRow("element text") << "<A>x</A>" << 0 << 3 << none;
    QTest::newRow("namespaced name") << "<ns:A-b.c/>" << 0 << 8 << int(Role::Element);
    QTest::newRow("single quotes") << "<A b='x y'/>" << 0 << 8 << int(Role::AttributeValue);
    // The double quote at column 7 must not end the value; the single quote at column 9 does, so c
    // at column 11 is a name again.
    QTest::newRow("double quote inside single") << "<A b='x\"y' c='1'/>" << 0 << 11 << int(Role::AttributeName);
    QTest::newRow("declaration") << R"(<?xml version="1.0"?>)" << 0 << 6 << int(Role::Instruction);
    QTest::newRow("instruction") << "<?target data?><A/>" << 0 << 14 << int(Role::Instruction);
    QTest::newRow("after instruction") << "<?target data?><A/>" << 0 << 16 << int(Role::Element);
    QTest::newRow("doctype") << "<!DOCTYPE root><A/>" << 0 << 3 << int(Role::Instruction);
    QTest::newRow("entity in text") << "a &amp; b" << 0 << 3 << int(Role::Reference);
    QTest::newRow("text after entity") << "a &amp; b" << 0 << 8 << none;
    QTest::newRow("char reference in value") << R"(<A b="x&#10;y"/>)" << 0 << 9 << int(Role::Reference);
    QTest::newRow("value after reference") << R"(<A b="x&#10;y"/>)" << 0 << 12 << int(Role::AttributeValue);
    QTest::newRow("hex reference") << "&#x1F;" << 0 << 0 << int(Role::Reference);
    QTest::newRow("bare ampersand") << "a & b" << 0 << 2 << none;
    QTest::newRow("empty char reference") << "&#;" << 0 << 0 << none;
    QTest::newRow("unclosed reference") << "&amp b" << 0 << 1 << none;
    QTest::newRow("lone bracket") << "a < b" << 0 << 2 << none;
    // Column 10 is the A of something that looks like a tag, but inside CDATA it is just text;
    // column 20 lies in the closing ]]> mark.
    QTest::newRow("cdata content") << "<![CDATA[<A b='1'/>]]>" << 0 << 10 << none;
    QTest::newRow("cdata end") << "<![CDATA[<A b='1'/>]]>" << 0 << 20 << int(Role::Instruction);
    // Constructs that run over several lines carry on through the block state.
    const QString comment3 = "<!-- one\ntwo\nthree -->\n<A/>";
    QTest::newRow("comment line 1") << comment3 << 0 << 6 << int(Role::Comment);
    QTest::newRow("comment line 2") << comment3 << 1 << 1 << int(Role::Comment);
    QTest::newRow("comment line 3") << comment3 << 2 << 7 << int(Role::Comment);
    QTest::newRow("after comment") << comment3 << 3 << 1 << int(Role::Element);
    const QString tag3 = "<A\n  b=\"1\"\n  c='x\ny'/>";
    QTest::newRow("attribute on next line") << tag3 << 1 << 2 << int(Role::AttributeName);
    QTest::newRow("value on next line") << tag3 << 1 << 5 << int(Role::AttributeValue);
    QTest::newRow("value over two lines") << tag3 << 3 << 0 << int(Role::AttributeValue);
    QTest::newRow("tag close after value") << tag3 << 3 << 2 << int(Role::Element);
    // Broken text is highlighted as far as it goes.
    QTest::newRow("unterminated comment") << "<!-- open\n<A b=\"1\"/>" << 1 << 1 << int(Role::Comment);
    // A raw < cannot stand in an attribute value in XML, so one at the start of the next line is
    // taken as a new tag and not as more of the open value.
    QTest::newRow("unterminated quote ends at next tag") << "<A b=\"1/>\n<B c=\"2\"/>" << 1 << 1 << int(Role::Element);
    QTest::newRow("unclosed tag ends at next tag") << "<A b <B/>" << 0 << 6 << int(Role::Element);
  }
  void roles() {
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, role);
    XmlCodeView view;
    view.setText(text);
    settle();
    QCOMPARE(roleAt(view, line, column), role);
  }

  // roleAt returns the first role whose format matches, so two equal formats would hide a mix-up.
  // Foregrounds alone are compared, which means that two roles differing just in weight or slant
  // fail here.
  void rolesAreDistinct() {
    XmlHighlighter highlighter;
    for (const bool dark : {false, true}) {
      highlighter.setDarkColors(dark);
      for (int a = 0; a < XmlHighlighter::kRoleCount; ++a) {
        const QTextCharFormat fa = highlighter.format(static_cast<Role>(a));
        QVERIFY(!fa.isEmpty());
        for (int b = a + 1; b < XmlHighlighter::kRoleCount; ++b)
          QVERIFY2(fa.foreground() != highlighter.format(static_cast<Role>(b)).foreground(),
                   qPrintable(QString("roles %1 and %2").arg(a).arg(b)));
      }
    }
  }

  // The colour set follows the base colour, also when the palette changes later.
  void coloursFollowTheme() {
    XmlCodeView view;
    QPalette light = view.palette();
    // The base is fixed to white because the desktop's own palette could already be dark.
    light.setColor(QPalette::Base, Qt::white);
    view.setPalette(light);
    view.setText("<A/>");
    settle();
    QVERIFY(!view.highlighter()->darkColors());
    const QColor lightElement = formatAt(view, 0, 1).foreground().color();

    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor("#1e1e1e"));
    view.setPalette(dark);
    // No text is set again after the palette change, so the new colour at the same character shows
    // that the existing text was highlighted anew.
    settle();
    QVERIFY(view.highlighter()->darkColors());
    const QColor darkElement = formatAt(view, 0, 1).foreground().color();
    QVERIFY(darkElement != lightElement);
    QVERIFY(darkElement.lightness() > lightElement.lightness());
  }

  // None of these may hang or crash; the ctest timeout guards against a hang.
  void brokenTextShown_data() {
    QTest::addColumn<QString>("text");
    // Each text below is about 200000 characters long, so work that grows with the square of the
    // length shows up as a hang. With 200000 ampersands, a search to the end of the line from each
    // one would take about 20 billion steps.
    const QString longRun(200000, u'x');
    QTest::newRow("unterminated comment") << "<A>\n<!-- " + longRun;
    QTest::newRow("unterminated quote") << "<A b=\"" + longRun;
    QTest::newRow("long plain line") << longRun;
    QTest::newRow("long name") << "<" + longRun;
    QTest::newRow("long reference attempt") << "&" + longRun;
    QTest::newRow("many ampersands") << QString(200000, u'&');
    QTest::newRow("many brackets") << QString(200000, u'<');
    QTest::newRow("many attributes") << "<A" + QString(" b='1'").repeated(33000) + "/>";
    QTest::newRow("many comment openers") << QString("<!--").repeated(50000);
    QTest::newRow("many tags") << QString("<a b=\"&#10;\"/>").repeated(15000);
  }
  void brokenTextShown() {
    QFETCH(QString, text);
    XmlCodeView view;
    // Without wrapping, a long run stays a single very wide line, which is the hard case for
    // layout and horizontal scrolling.
    view.setWordWrap(false);
    view.resize(400, 300);
    view.show();
    view.setText(text);
    settle();
    QCOMPARE(view.text(), text);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    settle();
  }
};

KX_TEST(XmlCodeViewTest)

#include "tst_code_view.moc"
