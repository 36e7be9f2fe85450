#pragma once
// What another program offers to a paste: nothing at all, formats that are gone before their
// data is handed over, or a text. On an X display another program really offers it
// (kx_selection_owner, on the clipboard or the primary selection); on a platform without one
// (offscreen) the clipboard is given a data object that behaves alike. Drops take the same
// offers as data objects.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "kx_test.h"
#include "program_runs.h"

namespace kxtest {

// Vanishing: the owner is gone once it has announced its formats. Abrupt: it leaves at once, as a
// program that crashes does, so that the announcement itself may or may not arrive (only on an X
// display; elsewhere the same as Vanishing).
enum class Offer { Nothing, Vanishing, Abrupt, Text };

// Announces text the first time its formats are asked for, then holds nothing: an owner that
// exits between announcing its formats and handing over the data.
class VanishingMimeData : public QMimeData {
 public:
  QStringList formats() const override {
    if (asked) return {};
    asked = true;
    return {QStringLiteral("text/plain")};
  }

 protected:
  QVariant retrieveData(const QString&, QMetaType) const override { return {}; }

 private:
  mutable bool asked = false;
};

inline bool onXDisplay() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The offer as a data object of this process (owned by the caller).
inline std::unique_ptr<QMimeData> offeredData(Offer offer, const QString& text) {
  if (offer == Offer::Vanishing || offer == Offer::Abrupt) return std::make_unique<VanishingMimeData>();
  auto data = std::make_unique<QMimeData>();
  if (offer == Offer::Text) data->setText(text);
  return data;
}

// While it lives, the clipboard (or the primary selection) holds the offer. Afterwards nobody
// owns it.
class ClipboardOffer {
 public:
  ClipboardOffer(Offer offer, const QString& text, QClipboard::Mode mode = QClipboard::Clipboard) : mode(mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!onXDisplay()) {
      clipboard->setMimeData(offeredData(offer, text).release(), mode);
      started = true;
      return;
    }
    if (offer == Offer::Nothing) {
      started = nobodyOwns();
      return;
    }
    QStringList args;
    if (mode == QClipboard::Selection) args << "--primary";
    if (offer == Offer::Vanishing || offer == Offer::Abrupt) {
      args << (offer == Offer::Abrupt ? "--vanish-abruptly" : "--vanish");
    } else {
      QFile file(tempDir() + "/offered.txt");
      if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size()) return;
      file.close();
      args << "--file" << file.fileName();
    }
    // The program's own view of the owner changes as it hears of it.
    QSignalSpy changed(clipboard, &QClipboard::changed);
    owner.start(binDir() + "/kx_selection_owner", args);
    if (!owner.waitForStarted(kStateWaitMs)) return;
    if (!QTest::qWaitFor([this] { return owner.canReadLine() || owner.state() != QProcess::Running; }, kStateWaitMs))
      return;
    if (owner.readLine().trimmed() != "ready") return;
    started = QTest::qWaitFor(
        [&] {
          for (const QList<QVariant>& args : changed)
            if (args.value(0).value<QClipboard::Mode>() == this->mode) return true;
          return false;
        },
        kStateWaitMs);
  }
  ~ClipboardOffer() {
    if (owner.state() != QProcess::NotRunning) {
      owner.terminate();
      owner.waitForFinished(kStateWaitMs);
    }
    if (onXDisplay() && !QTest::qWaitFor([this] { return nobodyOwns(); }, kStateWaitMs))
      qWarning("the clipboard still has an owner");
  }
  ClipboardOffer(const ClipboardOffer&) = delete;
  ClipboardOffer& operator=(const ClipboardOffer&) = delete;

  // The offer is in place.
  bool ready() const { return started; }
  // The owning program has ended (a vanishing owner ends by itself once asked for its formats).
  bool ownerEnded() { return owner.state() == QProcess::NotRunning || owner.waitForFinished(kStateWaitMs); }

 private:
  bool nobodyOwns() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return !data || data->formats().isEmpty();
  }

  QClipboard::Mode mode;
  QProcess owner;
  bool started = false;
};

}  // namespace kxtest
