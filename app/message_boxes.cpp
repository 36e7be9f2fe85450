/*
 * Sends every message box through showOrLog, which picks one of three ways: hand it to the open
 * gathering, show it, or log it when headless. The public functions differ only in the BoxKind
 * they pass. A NoticeGathering sets the shared pointer "collecting" while it is open; its
 * destructor clears the pointer and then sends what was collected through showOrLog again, as one
 * box. The pointer, the counter and the last title are plain globals without a lock, so all of
 * this belongs to the GUI thread.
 */
#include "app/message_boxes.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <vector>

namespace {

using StaticBox = QMessageBox::StandardButton (*)(QWidget*, const QString&, const QString&,
                                                  QMessageBox::StandardButtons, QMessageBox::StandardButton);
using LogStream = QDebug (QMessageLogger::*)() const;

// A kind of box: how it is shown, how it is logged, and its rank for a summary of several.
struct BoxKind {
  StaticBox show;
  LogStream log;
  // Only compared with other ranks: the highest one collected decides which kind of box the
  // summary is.
  int severity;
};
const BoxKind kInformation{&QMessageBox::information, &QMessageLogger::info, 0};
const BoxKind kQuestion{&QMessageBox::question, &QMessageLogger::warning, 1};
const BoxKind kWarning{&QMessageBox::warning, &QMessageLogger::warning, 2};
const BoxKind kCritical{&QMessageBox::critical, &QMessageLogger::critical, 3};

// The boxes asked so far (GUI thread only).
quint64 boxesAsked = 0;
QString lastBoxTitle;

// kind points to one of the four constants above, so a stored notice never holds a dangling kind.
struct Notice {
  const BoxKind* kind;
  QString title;
  QString text;
  QMessageBox::StandardButton defaultButton;
};

}  // namespace

// What the outermost open gathering collected.
struct GatheredNotices {
  // Becomes null if the widget is destroyed while the gathering is open; the box then has no
  // parent.
  QPointer<QWidget> parent;
  QString source;
  quint64 count = 0;
  const BoxKind* kind = &kInformation;  // the most severe seen
  std::vector<Notice> shown;            // the first ones, at most kShownNotices
  // Exceptions already in flight at the opening. Comparing with this number, not with zero, lets a
  // gathering opened during stack unwinding still show its box: 1 at the opening and 1 at the
  // close is no new exception.
  int uncaught = std::uncaught_exceptions();

  void log(const Notice& notice) const {
    (QMessageLogger().*notice.kind->log)() << "[gathered]" << source << notice.title << ":" << notice.text;
  }
  void add(Notice notice) {
    ++count;
    // Strictly greater, so among equals the first kind stays.
    if (notice.kind->severity > kind->severity) kind = notice.kind;
    // The first one is logged only once a second comes: alone, it is shown as it was asked.
    if (count == 2) log(shown.front());
    // Logged before the text is cut below, so the log gets it whole.
    if (count >= 2) log(notice);
    if (shown.size() < std::size_t(NoticeGathering::kShownNotices)) {
      // The first notice is kept whole because it may turn out to be the only one and is then
      // shown unchanged. Later ones can only appear in a summary.
      if (!shown.empty()) notice.text = cut(notice.text);
      shown.push_back(std::move(notice));
    }
  }
  static QString cut(const QString& text) {
    if (text.size() <= NoticeGathering::kShownNoticeLength) return text;
    // Cutting twice does no harm: 250 characters become 200 and "...", 203 in all, and a second
    // cut gives the same 203. summary relies on this, as it cuts every text again.
    return text.left(NoticeGathering::kShownNoticeLength) + QStringLiteral("...");
  }
  QString summary() const {
    // The source is filled in last, so a "%1" within a file name is not taken for a placeholder.
    QString text = source.isEmpty() ? QStringLiteral("%1 entries were skipped.").arg(count)
                                    : QStringLiteral("%1 entries of %2 were skipped.").arg(count).arg(source);
    // With 7 notices the text goes on with "The first 5:"; with 3 all are listed and the phrase is
    // left out.
    text += shown.size() < count ? QStringLiteral(" The first %1:\n").arg(shown.size()) : QStringLiteral("\n");
    for (const Notice& notice : shown) {
      text += QStringLiteral("\n- ");
      if (notice.title != shown.front().title) text += notice.title + QStringLiteral(": ");
      text += cut(notice.text);
    }
    return text + QStringLiteral("\n\nThe program's log lists every one.");
  }
};

namespace {

// The gathering that collects notices now, if any.
GatheredNotices* collecting = nullptr;

QMessageBox::StandardButton showOrLog(const BoxKind& kind, QWidget* parent, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  ++boxesAsked;
  lastBoxTitle = title;
  // Gathering comes before the headless test, so headless runs get summaries too. The caller has
  // its answer at once, before anything is shown.
  if (collecting && buttons == QMessageBox::Ok) {
    collecting->add({&kind, title, text, defaultButton});
    return defaultButton;
  }
  if (!IsHeadless()) return kind.show(parent, title, text, buttons, defaultButton);
  (QMessageLogger().*kind.log)() << "[headless]" << title << ":" << text;
  return defaultButton;
}

}  // namespace

NoticeGathering::NoticeGathering(QWidget* parent, const QString& source) {
  // An inner gathering leaves notices null, which tells its destructor to do nothing; its parent
  // and source go unused.
  if (collecting) return;
  notices = std::make_unique<GatheredNotices>();
  notices->parent = parent;
  notices->source = source;
  collecting = notices.get();
}

NoticeGathering::~NoticeGathering() {
  if (!notices) return;
  // Must come before showOrLog is called below: with the pointer still set, the box would be
  // collected again instead of shown. It also keeps the pointer from outliving the object.
  collecting = nullptr;
  const GatheredNotices& gathered = *notices;
  if (gathered.count == 0) return;
  // No box while an exception passes: the catching slot reports it, and the log keeps the notices.
  if (std::uncaught_exceptions() > gathered.uncaught) {
    // With two or more, add has already logged each one; a single notice has not reached the log
    // yet.
    if (gathered.count == 1) gathered.log(gathered.shown.front());
    return;
  }
  // An exception leaving a destructor would end the program, so a failure to show the box is only
  // logged.
  try {
    if (gathered.count == 1) {
      const Notice& only = gathered.shown.front();
      showOrLog(*only.kind, gathered.parent, only.title, only.text, QMessageBox::Ok, only.defaultButton);
    } else {
      showOrLog(*gathered.kind, gathered.parent, gathered.shown.front().title, gathered.summary(), QMessageBox::Ok,
                QMessageBox::Ok);
    }
  } catch (...) {
    qCritical() << "Could not show the summary of" << gathered.count << "messages";
  }
}

quint64 MessageBoxesAsked() {
  return boxesAsked;
}

QString LastMessageBoxTitle() {
  return lastBoxTitle;
}

bool IsHeadless() {
  return IsHeadless(QGuiApplication::platformName());
}

bool IsHeadless(QStringView platformName) {
  if (platformName == QLatin1String("offscreen")) return true;
  // Being set is enough; the variable's value is not looked at.
  return qEnvironmentVariableIsSet("KESTRIX2_INTEGRATION_TESTS");
}

QMessageBox::StandardButton CriticalMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  return showOrLog(kCritical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton InformationMessage(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
  return showOrLog(kInformation, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QuestionMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  return showOrLog(kQuestion, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton WarningMessage(QWidget* parent, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  return showOrLog(kWarning, parent, title, text, buttons, defaultButton);
}
