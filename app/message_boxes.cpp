#include "app/message_boxes.h"

#include <QDebug>
#include <QGuiApplication>

namespace {

using StaticBox = QMessageBox::StandardButton (*)(QWidget*, const QString&, const QString&,
                                                  QMessageBox::StandardButtons, QMessageBox::StandardButton);

// The boxes asked so far (GUI thread only).
quint64 boxesAsked = 0;
QString lastBoxTitle;

QMessageBox::StandardButton showOrLog(StaticBox box, QDebug (QMessageLogger::*log)() const, QWidget* parent,
                                      const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton) {
  ++boxesAsked;
  lastBoxTitle = title;
  if (!IsHeadless()) return box(parent, title, text, buttons, defaultButton);
  (QMessageLogger().*log)() << "[headless]" << title << ":" << text;
  return defaultButton;
}

}  // namespace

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
  return qEnvironmentVariableIsSet("KESTRIX2_INTEGRATION_TESTS");
}

QMessageBox::StandardButton CriticalMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  return showOrLog(&QMessageBox::critical, &QMessageLogger::critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton InformationMessage(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
  return showOrLog(&QMessageBox::information, &QMessageLogger::info, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QuestionMessage(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  return showOrLog(&QMessageBox::question, &QMessageLogger::warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton WarningMessage(QWidget* parent, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  return showOrLog(&QMessageBox::warning, &QMessageLogger::warning, parent, title, text, buttons, defaultButton);
}
