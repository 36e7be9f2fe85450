#pragma once
#include <QString>
#include <QTimer>
#include <QWidget>

class ZMQCommunicationManager;

namespace Ui {
class ZMQConnectionWidget;
}

// The side-panel form through which the user connects the monitor client to a running tree's
// server (host and port) and disconnects it. It keeps no connection state of its own: the button
// follows the user's clicks, the status line follows what the client reports. The host and port
// of the last connection that succeeded are kept in the settings and offered at the next start.
class ZMQConnectionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ZMQConnectionWidget(QWidget* parent = nullptr);
  ~ZMQConnectionWidget() override;

  // The client to drive (not owned). Until it is set, clicks do nothing.
  void setCommunicationManager(ZMQCommunicationManager* manager);
  // Back to "Connect" with editable fields; the client is told to disconnect whatever its state.
  void reset();

 private slots:
  // Bound to the form's widgets by their names.
  void on_buttonConnect_clicked(bool checked);
  void on_lineEditPort_textChanged(const QString& text);
  void on_lineEditHost_textChanged(const QString& text);
  void on_buttonConnect_toggled(bool checked);

 private:
  void updateButtonEnabled();
  void showStatus(const QString& text);
  void animationStep();
  void onConnectionStarted();
  void onConnected();
  void onDisconnected();
  void onConnectionFailed(const QString& error, bool reconnect);

  Ui::ZMQConnectionWidget* ui;
  QTimer timer{this};  // a child, so that tests can follow the animation
  ZMQCommunicationManager* manager = nullptr;
};
