#pragma once
#include <QMessageBox>
#include <QString>
#include <memory>

class QWidget;
struct GatheredNotices;

// True when no one can answer a box: the Qt platform is "offscreen" or the environment
// variable KESTRIX2_INTEGRATION_TESTS is set. Evaluated anew at every call.
bool IsHeadless();
// The same test for a given platform name (exact, case-sensitive comparison).
bool IsHeadless(QStringView platformName);

// The program's message boxes. When headless they show nothing, log "[headless]" with the
// title and text, and return the caller's default button (offered or not).
QMessageBox::StandardButton CriticalMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton InformationMessage(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton QuestionMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
QMessageBox::StandardButton WarningMessage(QWidget* parent, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::Ok);

// How many of these boxes were asked so far, shown or answered headless, and the title of the
// latest: for a caller that must say which question decided what it did.
quint64 MessageBoxesAsked();
QString LastMessageBoxTitle();

// Gathers the notices (boxes that offer Ok alone) asked while it is open, so that a file of many
// bad entries raises one box instead of one per entry. When it closes, a single notice is shown
// as it was asked; more are summed up in one box that names the source, says how many entries
// were skipped and shows the first kShownNotices of them. Every notice beyond the first goes to
// the program's log as it comes, the first one with it, so the log keeps each line. Questions
// (any other buttons) are asked at once. Gatherings nest: the outermost one collects for all.
// GUI thread only.
class NoticeGathering {
 public:
  // The entries a summary shows, each cut to kShownNoticeLength characters: a box taller than a
  // screen helps no one, and a skipped entry's text may carry a whole XML element.
  static constexpr int kShownNotices = 5;
  static constexpr int kShownNoticeLength = 200;

  // source names what the entries come from in the summary (a file name); parent is the box's.
  NoticeGathering(QWidget* parent, const QString& source);
  // Shows what was gathered.
  ~NoticeGathering();
  NoticeGathering(const NoticeGathering&) = delete;
  NoticeGathering& operator=(const NoticeGathering&) = delete;

 private:
  std::unique_ptr<GatheredNotices> notices;  // null while an outer gathering collects
};
