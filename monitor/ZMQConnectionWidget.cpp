#include "monitor/ZMQConnectionWidget.h"

#include <QDebug>
#include <QIntValidator>

#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "monitor/ZMQCommunicationManager.h"
#include "ui_ZMQConnectionWidget.h"

namespace settings = kestrix::settings;

namespace {

constexpr int kAnimationInterval = 150;  // ms per step of "Connecting..."

// Shared by every panel and never reset: a new attempt goes on counting where the last stopped.
int animationCounter = 0;

}  // namespace

ZMQConnectionWidget::ZMQConnectionWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ZMQConnectionWidget) {
  ui->setupUi(this);
  // 99999 rather than the last usable port: the client refuses what it cannot open, with its reason.
  ui->lineEditPort->setValidator(new QIntValidator(50, 99999, this));
  // The slots are bound by now, so filling the fields runs the enable rule.
  ui->lineEditHost->setText(settings::value(settings::kZmqConnectionHost).toString());
  ui->lineEditPort->setText(settings::value(settings::kZmqConnectionPort).toString());
  timer.setInterval(kAnimationInterval);
  connect(&timer, &QTimer::timeout, this, &ZMQConnectionWidget::animationStep);
  showStatus(tr("Disconnected."));
}

ZMQConnectionWidget::~ZMQConnectionWidget() {
  delete ui;
}

void ZMQConnectionWidget::setCommunicationManager(ZMQCommunicationManager* client) {
  manager = client;
  if (!manager) return;
  connect(manager, &ZMQCommunicationManager::connectionStarted, this, &ZMQConnectionWidget::onConnectionStarted);
  connect(manager, &ZMQCommunicationManager::connected, this, &ZMQConnectionWidget::onConnected);
  connect(manager, &ZMQCommunicationManager::disconnected, this, &ZMQConnectionWidget::onDisconnected);
  connect(manager, qOverload<QString, bool>(&ZMQCommunicationManager::connectionFailed), this,
          &ZMQConnectionWidget::onConnectionFailed);
}

void ZMQConnectionWidget::reset() {
  if (!manager) return;
  ui->buttonConnect->setChecked(false);
  ui->lineEditHost->setReadOnly(false);
  ui->lineEditPort->setReadOnly(false);
  ui->buttonConnect->setToolTip(tr("Connect"));
  manager->disconnect();
}

void ZMQConnectionWidget::on_buttonConnect_clicked(bool checked) {
  if (!manager) return;
  ui->buttonConnect->setChecked(checked);
  ui->lineEditHost->setReadOnly(checked);
  ui->lineEditPort->setReadOnly(checked);
  if (checked) {
    ui->buttonConnect->setToolTip(tr("Disconnect"));
    // The validator lets only digits through.
    const int port = ui->lineEditPort->text().toInt(nullptr, 10);
    manager->connect(ui->lineEditHost->text(), port);
  } else {
    ui->buttonConnect->setToolTip(tr("Connect"));
    manager->disconnect();
  }
}

void ZMQConnectionWidget::on_lineEditPort_textChanged(const QString&) {
  updateButtonEnabled();
}

void ZMQConnectionWidget::on_lineEditHost_textChanged(const QString&) {
  updateButtonEnabled();
}

void ZMQConnectionWidget::on_buttonConnect_toggled(bool checked) {
  ui->buttonConnect->setText(checked ? tr("Disconnect") : tr("Connect"));
}

void ZMQConnectionWidget::updateButtonEnabled() {
  // A host of blanks is the user's to try: it is not trimmed.
  ui->buttonConnect->setEnabled(ui->lineEditPort->hasAcceptableInput() && !ui->lineEditHost->text().isEmpty());
}

void ZMQConnectionWidget::showStatus(const QString& text) {
  ui->labelConnectionStatus->setText(text);
  ui->labelConnectionStatus->setToolTip(QString());
}

void ZMQConnectionWidget::animationStep() {
  animationCounter = (animationCounter + 1) % 4;
  showStatus(tr("Connecting") + QString(animationCounter, QLatin1Char('.')));
}

void ZMQConnectionWidget::onConnectionStarted() {
  timer.start();
}

void ZMQConnectionWidget::onConnected() {
  timer.stop();
  showStatus(tr("Connected."));
  // Only a host and port that worked are offered at the next start.
  settings::setValue(settings::kZmqConnectionHost, ui->lineEditHost->text());
  settings::setValue(settings::kZmqConnectionPort, ui->lineEditPort->text());
}

void ZMQConnectionWidget::onDisconnected() {
  timer.stop();
  showStatus(tr("Disconnected."));
}

void ZMQConnectionWidget::onConnectionFailed(const QString& error, bool reconnect) {
  if (reconnect) {
    qWarning() << "Disconnected with error: " << error << ",\n Reconnecting...";
    return;
  }
  if (error == QLatin1String(ZMQCommunicationManager::kAborted)) {
    // A request cut short by the user's own disconnect: nothing went wrong.
    qDebug() << "Connection closed while a request was waiting:" << error;
    return;
  }
  WarningMessage(this, tr("Disconnected"), error, QMessageBox::Ok, QMessageBox::Ok);
}

#include "moc_ZMQConnectionWidget.cpp"
