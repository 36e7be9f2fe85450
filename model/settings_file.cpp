#include "model/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QLibraryInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "model/atomic_write.h"
#include "model/regular_file.h"

// The text is the one QSettings::IniFormat writes, so that settings files of every earlier run load
// and the file stays readable to the plain format: keys escaped with %XX and %UXXXX, "/" as "\" in a
// key, values with C escapes, quoted where they hold ",", ";" or "=" or edge blanks, lists joined
// with ", ", and types other than text and numbers as @ByteArray(...), @Variant(...) and the like.
namespace kestrix {

namespace {

constexpr char kEol = '\n';

bool isAsciiLetterOrNumber(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int fromHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int fromOct(char c) {
  return c >= '0' && c <= '7' ? c - '0' : -1;
}

char hexUpper(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

// ---- Keys ----

void escapeKey(QStringView key, QByteArray& out) {
  for (const QChar qch : key) {
    const char16_t ch = qch.unicode();
    if (ch == u'/') {
      out += '\\';
    } else if (isAsciiLetterOrNumber(ch) || ch == u'_' || ch == u'-' || ch == u'.') {
      out += char(ch);
    } else if (ch <= 0xFF) {
      out += '%';
      out += hexUpper(ch >> 4);
      out += hexUpper(ch);
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += hexUpper(ch >> shift);
    }
  }
}

QString unescapeKey(QByteArrayView key) {
  const QString decoded = QString::fromUtf8(key);
  const qsizetype size = decoded.size();
  QString result;
  result.reserve(size);
  for (qsizetype i = 0; i < size;) {
    const QChar ch = decoded.at(i);
    if (ch == u'\\') {
      result += u'/';
      ++i;
      continue;
    }
    if (ch != u'%' || i == size - 1) {
      result += ch;
      ++i;
      continue;
    }
    qsizetype firstDigit = i + 1;
    qsizetype digits = 2;
    if (decoded.at(i + 1) == u'U') {
      ++firstDigit;
      digits = 4;
    }
    bool ok = firstDigit + digits <= size;
    const ushort code = ok ? QStringView(decoded).sliced(firstDigit, digits).toUShort(&ok, 16) : 0;
    if (!ok) {
      result += u'%';
      ++i;
      continue;
    }
    result += QChar(code);
    i = firstDigit + digits;
  }
  return result;
}

// ---- Values ----

QString variantToString(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::UnknownType:
      return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      return QStringLiteral("@ByteArray(") + QLatin1StringView(bytes) + u')';
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
      QString text = value.toString();
      if (text.contains(QChar::Null))
        text = QStringLiteral("@String(") + text + u')';
      else if (text.startsWith(u'@'))
        text.prepend(u'@');
      return text;
    }
    case QMetaType::QRect: {
      const QRect r = value.toRect();
      return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
      const QSize s = value.toSize();
      return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
      const QPoint p = value.toPoint();
      return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
      // Anything else in Qt's binary form, as the plain format stores it.
      const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
      QByteArray bytes;
      {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
      }
      return QLatin1StringView(dateTime ? "@DateTime(" : "@Variant(") + QLatin1StringView(bytes) + u')';
    }
  }
}

// The numbers between the brackets of "@Rect(x y w h)" and the like, split as Qt's INI format
// splits them: a ")" before the last one ends an argument but keeps it as the start of the next,
// so that "@Rect(1 2 3) 4)" has five arguments and stays text there.
QStringList bracketArguments(QStringView text, qsizetype open) {
  QStringList arguments;
  QString item;
  for (const QChar ch : text.sliced(open + 1)) {
    if (ch == u')') {
      arguments.append(item);
    } else if (ch == u' ') {
      arguments.append(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  return arguments;
}

QVariant stringToVariant(const QString& text) {
  if (!text.startsWith(u'@')) return text;
  if (text.endsWith(u')')) {
    if (text.startsWith(u"@ByteArray(")) return QStringView(text).sliced(11).chopped(1).toLatin1();
    if (text.startsWith(u"@String(")) return QStringView(text).sliced(8).chopped(1).toString();
    if (text.startsWith(u"@Variant(") || text.startsWith(u"@DateTime(")) {
      const bool dateTime = text.at(1) == u'D';
      QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
      QDataStream stream(&bytes, QIODevice::ReadOnly);
      stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
      QVariant result;
      stream >> result;
      return result;
    }
    if (text.startsWith(u"@Rect(")) {
      if (const QStringList args = bracketArguments(text, 5); args.size() == 4)
        return QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
    } else if (text.startsWith(u"@Size(")) {
      if (const QStringList args = bracketArguments(text, 5); args.size() == 2)
        return QSize(args[0].toInt(), args[1].toInt());
    } else if (text.startsWith(u"@Point(")) {
      if (const QStringList args = bracketArguments(text, 6); args.size() == 2)
        return QPoint(args[0].toInt(), args[1].toInt());
    } else if (text == u"@Invalid()") {
      return QVariant();
    }
  }
  if (text.startsWith(u"@@")) return text.sliced(1);
  return text;
}

void escapeString(const QString& text, QByteArray& out) {
  bool needsQuotes = false;
  bool escapeNextIfDigit = false;
  // Binary forms keep their bytes as Latin-1 and escape all above ASCII; text is UTF-8.
  const bool utf8 =
      !(text.startsWith(u"@ByteArray(") || text.startsWith(u"@Variant(") || text.startsWith(u"@DateTime("));
  const qsizetype start = out.size();
  QStringEncoder toUtf8(QStringEncoder::Utf8);
  out.reserve(start + text.size() * 3 / 2);
  for (const QChar qch : text) {
    const char16_t ch = qch.unicode();
    if (ch == u';' || ch == u',' || ch == u'=') needsQuotes = true;
    // After a \x escape a hex digit would read as part of it.
    if (escapeNextIfDigit && isHexDigit(ch)) {
      out += "\\x" + QByteArray::number(ch, 16);
      continue;
    }
    escapeNextIfDigit = false;
    switch (ch) {
      case u'\0':
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case u'\a':
        out += "\\a";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      case u'\v':
        out += "\\v";
        break;
      case u'"':
      case u'\\':
        out += '\\';
        out += char(ch);
        break;
      default:
        if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
          out += "\\x" + QByteArray::number(ch, 16);
          escapeNextIfDigit = true;
        } else if (utf8) {
          out += QByteArray(toUtf8(QStringView(&qch, 1)));
        } else {
          out += char(ch);
        }
    }
  }
  if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
    out.insert(start, '"');
    out += '"';
  }
}

void escapeStringList(const QStringList& texts, QByteArray& out) {
  // An empty list reads back as an invalid value, which converts to an empty list; a list of one
  // empty text would read back as that text.
  if (texts.isEmpty()) {
    out += "@Invalid()";
    return;
  }
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ", ";
    escapeString(texts.at(i), out);
  }
}

void chopTrailingBlanks(QString& text, qsizetype limit) {
  qsizetype n = text.size() - 1;
  while (n >= limit && (text.at(n) == u' ' || text.at(n) == u'\t')) text.truncate(n--);
}

// Reads a value: true when it is a list (its items in list), else its text is in text.
bool unescapeValue(QByteArrayView value, QString& text, QStringList& list) {
  static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  QStringDecoder fromUtf8(QStringDecoder::Utf8);
  bool isList = false;
  bool inQuotes = false;
  bool currentQuoted = false;
  const qsizetype size = value.size();
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < size && (value.at(i) == ' ' || value.at(i) == '\t')) ++i;
  };
  // A numeric escape: the digits that follow, in the given base, make one character.
  const auto numericEscape = [&](char16_t code, int (*digit)(char), int bits) {
    for (int d; i < size && (d = digit(value.at(i))) != -1; ++i) code = char16_t((code << bits) + d);
    text += QChar(code);
  };

  skipBlanks();
  qsizetype chopLimit = text.size();
  while (i < size) {
    const char ch = value.at(i);
    if (ch == '\\') {
      if (++i < size) {
        const char code = value.at(i++);
        const auto* escape = std::ranges::find_if(kEscapes, [code](const auto& e) { return e[0] == code; });
        if (escape != std::end(kEscapes)) {
          text += QLatin1Char((*escape)[1]);
        } else if (code == 'x') {
          if (i < size && fromHex(value.at(i)) != -1) numericEscape(0, fromHex, 4);
        } else if (const int digit = fromOct(code); digit != -1) {
          numericEscape(char16_t(digit), fromOct, 3);
        } else if (code == '\n' || code == '\r') {
          // An escaped line end continues the value on the next line.
          if (i < size && (value.at(i) == '\n' || value.at(i) == '\r') && value.at(i) != code) ++i;
        }  // any other escaped character is dropped
      }
      // What an escape gave is kept, even a blank at the end.
      chopLimit = text.size();
    } else if (ch == '"') {
      ++i;
      currentQuoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipBlanks();
        chopLimit = text.size();
      }
    } else if (ch == ',' && !inQuotes) {
      if (!currentQuoted) chopTrailingBlanks(text, chopLimit);
      if (!isList) {
        isList = true;
        list.clear();
      }
      list.append(text);
      text.clear();
      currentQuoted = false;
      ++i;
      skipBlanks();
      chopLimit = 0;
    } else {
      qsizetype j = i + 1;
      while (j < size && value.at(j) != '\\' && value.at(j) != '"' && value.at(j) != ',') ++j;
      text += fromUtf8(value.sliced(i, j - i));
      i = j;
    }
  }
  if (!currentQuoted) chopTrailingBlanks(text, chopLimit);
  if (isList) list.append(text);
  return isList;
}

QVariant listValue(const QStringList& texts) {
  QStringList plain = texts;
  for (QString& text : plain) {
    if (!text.startsWith(u'@')) continue;
    if (text.size() < 2 || text.at(1) != u'@') {
      // An item in a binary form: every item is a value of its own type.
      QVariantList values;
      values.reserve(texts.size());
      for (const QString& item : texts) values.append(stringToVariant(item));
      return values;
    }
    text.remove(0, 1);
  }
  return plain;
}

void appendValue(const QVariant& value, QByteArray& out) {
  // A list of one item that is not text is stored in binary form, since it would read back as
  // the item alone.
  const int type = value.metaType().id();
  if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
    QStringList texts;
    for (const QVariant& item : value.toList()) texts.append(variantToString(item));
    escapeStringList(texts, out);
  } else {
    escapeString(variantToString(value), out);
  }
}

// ---- Lines ----

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isSpecial(char c) {
  return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next line from pos on, as [start, start + length), with the position of its first "=" outside
// quotes (-1 when none). Comment lines are skipped, an escaped line end continues the line, and a
// ";" outside quotes ends it. False at the end of the text.
bool nextLine(QByteArrayView data, qsizetype& pos, qsizetype& start, qsizetype& length, qsizetype& equals) {
  const qsizetype size = data.size();
  bool inQuotes = false;
  equals = -1;
  start = pos;
  while (start < size && isBlank(data.at(start))) ++start;
  qsizetype i = start;
  while (i < size) {
    char ch = data.at(i);
    while (!isSpecial(ch)) {
      if (++i == size) goto done;
      ch = data.at(i);
    }
    ++i;
    if (ch == '=') {
      if (!inQuotes && equals == -1) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        goto done;
      }
    } else if (ch == '\\') {
      if (i < size) {
        const char escaped = data.at(i++);
        if (i < size) {
          const char next = data.at(i);
          if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (i == start + 1) {  // ';' opening a line: a comment
      while (i < size && data.at(i) != '\n' && data.at(i) != '\r') ++i;
      while (i < size && isBlank(data.at(i))) ++i;
      start = i;
    } else if (!inQuotes) {  // ';' after text: the rest of the line is a comment
      --i;
      goto done;
    }
  }
done:
  pos = i;
  length = i - start;
  return length > 0;
}

// Why the writer refused the last write on this thread.
thread_local std::optional<QString> writeFailure;

}  // namespace

bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray bytes = device.readAll();
  QByteArrayView data(bytes);
  if (data.startsWith("\xef\xbb\xbf")) data = data.sliced(3);
  QString section;  // with its trailing "/"; empty for [General]
  qsizetype pos = 0, start = 0, length = 0, equals = -1;
  while (nextLine(data, pos, start, length, equals)) {
    const QByteArrayView line = data.sliced(start, length);
    if (line.startsWith('[')) {
      qsizetype close = line.indexOf(']');
      if (close < 0) close = line.size();
      const QByteArrayView name = line.first(close).sliced(1).trimmed();
      if (name.compare("general", Qt::CaseInsensitive) == 0) {
        section.clear();
      } else {
        // "[%General]" is a group named General, which "[General]" would not be.
        section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(name.sliced(1))
                                                                     : unescapeKey(name);
        section += u'/';
      }
      continue;
    }
    if (equals == -1) continue;  // neither a key nor a section: passed over, as Qt does
    const QString key = section + unescapeKey(line.first(equals - start).trimmed());
    QString text;
    QStringList list;
    map.insert(key,
               unescapeValue(line.sliced(equals - start + 1), text, list) ? listValue(list) : stringToVariant(text));
  }
  // What could not be read is left out, not refused: refusing would drop every key, and the next
  // save would write only the new ones.
  return true;
}

bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map) {
  // Sections in name order, the keys outside any group first under [General]; keys in name order.
  QMap<QString, QSettings::SettingsMap> sections;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const qsizetype slash = it.key().indexOf(u'/');
    if (slash < 0)
      sections[QString()].insert(it.key(), it.value());
    else
      sections[it.key().left(slash)].insert(it.key().sliced(slash + 1), it.value());
  }
  QByteArray text;
  for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
    QByteArray header;
    escapeKey(section.key(), header);
    if (header.isEmpty())
      header = "[General]";
    else if (header.compare("general", Qt::CaseInsensitive) == 0)
      header = "[%General]";
    else
      header = '[' + header + ']';
    if (section != sections.cbegin()) text += kEol;
    text += header + kEol;
    for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
      escapeKey(entry.key(), text);
      text += '=';
      appendValue(entry.value(), text);
      text += kEol;
    }
  }

  // QSettings hands over its QSaveFile, which it commits only when this returns true.
  auto* file = qobject_cast<QFileDevice*>(&device);
  Result<void> written = writeAll(device, text) ? Result<void>() : Error(writeErrorText(device).toStdString());
  if (written && file) written = flushToDisk(*file);
  if (!written) {
    // Told by saveSettings: QSettings also writes here while it is made, when changes of a failed
    // save still wait, and a read of the settings is no save to report.
    writeFailure = QString::fromStdString(written.error());
    return false;
  }
  return true;
}

QSettings::Format settingsFormat() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("ini"), readSettingsFile, writeSettingsFile, Qt::CaseSensitive);
  return format;
}

// ---- The file's place ----

namespace {

// Where a scope's files are looked for once refused: a path below a device, which holds no file
// and where no folder can be made, so that QSettings reads nothing there and every save fails
// before anything is written.
constexpr char kNowhere[] = "/dev/null";

struct Place {
  QMutex mutex;
  QString userFile;                   // empty until useSettingsFile
  QStringList userFiles, systemFiles;  // what a default QSettings reads, the user's own file first
  std::optional<QString> userRefusal;
  bool systemRefused = false;
};

Place& place() {
  static Place p;
  return p;
}

// The files QSettings reads for an organisation and application below a folder: the
// application's own, then the organisation's.
QStringList filesBelow(const QString& folder) {
  const QString org = QCoreApplication::organizationName();
  const QString app = QCoreApplication::applicationName();
  QStringList files;
  if (!app.isEmpty()) files << folder + u'/' + org + u'/' + app + QStringLiteral(".ini");
  files << folder + u'/' + org + QStringLiteral(".ini");
  return files;
}

// The first of files that is there but is no regular file (links followed), with why.
std::optional<std::pair<QString, QString>> firstNotRegular(const QStringList& files) {
  for (const QString& file : files) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) == 0 && !S_ISREG(info.st_mode))
      return std::pair{file, notRegularFileText()};
  }
  return std::nullopt;
}

void checkPlace(Place& p) {
  if (!p.userRefusal) {
    if (const auto found = firstNotRegular(p.userFiles)) {
      // The organisation's file beside it is read too, and named when it is the one.
      p.userRefusal = found->first == p.userFile
                          ? found->second
                          : QStringLiteral("%1 is %2").arg(QDir::toNativeSeparators(found->first), found->second);
      QSettings::setPath(settingsFormat(), QSettings::UserScope, QString::fromLatin1(kNowhere));
      qWarning() << "Settings file not read, settings are not saved until the program ends:" << found->first
                 << found->second;
    }
  }
  if (!p.systemRefused) {
    if (const auto found = firstNotRegular(p.systemFiles)) {
      p.systemRefused = true;
      QSettings::setPath(settingsFormat(), QSettings::SystemScope, QString::fromLatin1(kNowhere));
      qWarning() << "Settings file not read:" << found->first << found->second;
    }
  }
}

// Why a file of the given size cannot be written in folder: a full disk, a quota, an I/O error.
// QSettings writes its lock file there before the new settings file, and gives no reason when
// that fails; this write, of a file that goes again at once, gets the system's.
std::optional<QString> writeObstacle(const QString& folder, qint64 bytes) {
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".settings-probe-XXXXXX")));
  if (!probe.open()) return probe.errorString();
  if (!writeAll(probe, QByteArray(bytes, '\n'))) return writeErrorText(probe);
  if (const Result<void> flushed = flushToDisk(probe); !flushed) return QString::fromStdString(flushed.error());
  return std::nullopt;
}

// Why a save of the user's settings file at path cannot be made: the file cannot be opened to
// write, no file can be made in its folder, or no file as large as the settings file can be
// written there (QSettings writes a lock file and the new file there). Nothing when no reason is
// found.
std::optional<QString> saveObstacle(const QString& path) {
  // A lock file and a small settings file fit in a page; a large one needs its own size.
  constexpr qint64 kLeastProbe = 4096;
  qint64 probeSize = kLeastProbe;
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::stat(native.constData(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return qt_error_string(EISDIR);
    if (!S_ISREG(info.st_mode)) return notRegularFileText();
    const int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return qt_error_string(errno);
    ::close(fd);
    probeSize = std::max<qint64>(probeSize, info.st_size);
  }
  // A link is written through: the new file goes beside its target, whose folder is not made.
  const QFileInfo link(path);
  const bool linked = link.isSymLink();
  QString folder = QFileInfo(linked ? link.symLinkTarget() : path).absolutePath();
  if (linked && !QFileInfo(folder).isDir())
    return QStringLiteral("the folder %1 is missing").arg(QDir::toNativeSeparators(folder));
  // A missing folder is made first: the nearest one there must take it.
  while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
    folder = QFileInfo(folder).absolutePath();
  if (!QFileInfo(folder).isDir())
    return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder));
  if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
    return QStringLiteral("no file can be made in %1: %2").arg(QDir::toNativeSeparators(folder), qt_error_string(errno));
  return writeObstacle(folder, probeSize);
}

}  // namespace

void useSettingsFile() {
  QSettings::setDefaultFormat(settingsFormat());
  Place& p = place();
  QMutexLocker lock(&p.mutex);
  p.userFiles = filesBelow(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  p.systemFiles = filesBelow(QLibraryInfo::path(QLibraryInfo::SettingsPath));
  p.userFile = p.userFiles.first();
  checkPlace(p);
  if (p.userRefusal) return;
  // A regular file that cannot be read leaves the program on its defaults; say so once.
  const int fd = openRegularDescriptor(QFile::encodeName(p.userFile).constData(), O_RDONLY);
  if (fd >= 0)
    ::close(fd);
  else if (errno != ENOENT)
    qWarning() << "Settings file not read:" << p.userFile << qt_error_string(errno);
}

QString settingsFilePath() {
  Place& p = place();
  QMutexLocker lock(&p.mutex);
  return p.userFile;
}

void checkSettingsFile() {
  Place& p = place();
  QMutexLocker lock(&p.mutex);
  if (!p.userFile.isEmpty()) checkPlace(p);
}

std::optional<QString> settingsFileRefusal() {
  Place& p = place();
  QMutexLocker lock(&p.mutex);
  return p.userRefusal;
}

std::optional<SettingsSaveFailure> saveSettings(QSettings& settings) {
  writeFailure.reset();
  settings.sync();
  // QSettings keeps the first error it met: one from reading another of its files (the
  // system's), or from writing while it was made, which it does when changes of a failed save
  // still wait in Qt's copy of the file. Only the user's file tells whether this save is done:
  // a QSettings of that file alone, made now, writes what is still waiting there, and is in error
  // only when that fails again.
  if (settings.status() == QSettings::NoError) return std::nullopt;
  if (QSettings(settings.fileName(), settings.format()).status() == QSettings::NoError) return std::nullopt;
  SettingsSaveFailure failure;
  // A refused place is named as the user knows it, not as the redirected path QSettings gives.
  const std::optional<QString> refusal = settingsFileRefusal();
  const bool ours = refusal && settings.fileName().startsWith(QLatin1StringView(kNowhere) + u'/');
  failure.path = ours ? settingsFilePath() : settings.fileName();
  if (writeFailure)
    failure.reason = *std::exchange(writeFailure, std::nullopt);
  else if (ours)
    failure.reason = *refusal;
  else
    failure.reason = saveObstacle(failure.path).value_or(QStringLiteral("access denied"));
  qWarning() << "Settings not saved:" << failure.path << failure.reason;
  return failure;
}

}  // namespace kestrix
