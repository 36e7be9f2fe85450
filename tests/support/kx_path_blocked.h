#pragma once
// Nothing can be written at a path while a PathBlocked lives, or until it is put back: a folder
// gets a plain file in its place, a file an empty folder. The original waits beside it under
// another name.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace kxtest {

class PathBlocked {
 public:
  explicit PathBlocked(const QString& path) : path(path), away(path + ".away"), folder(QFileInfo(path).isDir()) {
    if (!QDir().rename(path, away)) qFatal("cannot move %s", qPrintable(path));
    bool blocked = false;
    if (folder) {
      QFile file(path);
      blocked = file.open(QIODevice::WriteOnly) && file.write("a file in place of the folder") > 0;
    } else {
      blocked = QDir().mkdir(path);
    }
    if (!blocked) qFatal("cannot block %s", qPrintable(path));
  }
  ~PathBlocked() { putBack(); }
  PathBlocked(const PathBlocked&) = delete;
  PathBlocked& operator=(const PathBlocked&) = delete;
  void putBack() {
    if (away.isEmpty()) return;
    if (folder)
      QFile::remove(path);
    else
      QDir().rmdir(path);
    if (!QDir().rename(away, path)) qFatal("cannot put back %s", qPrintable(path));
    away.clear();
  }

 private:
  QString path, away;
  bool folder;
};

}  // namespace kxtest
