#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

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
