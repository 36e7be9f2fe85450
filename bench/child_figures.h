#pragma once
// A benchmark that measures each size in a process of its own: the child prints one line
// "FIGURES a b c ..." and the parent reads it back.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Runs the program with the arguments and returns the numbers of its FIGURES line; nothing when it
// fails, exits non-zero, or prints another count of numbers than expected.
inline std::optional<std::vector<double>> childFigures(const QString& program, const QStringList& arguments,
                                                       std::size_t expected) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, arguments);
  if (!child.waitForFinished(30 * 60 * 1000) || child.exitCode() != 0) return std::nullopt;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const qsizetype at = line.indexOf("FIGURES ");
    if (at < 0) continue;
    const QList<QByteArray> fields = line.mid(at + 8).trimmed().split(' ');
    if (std::size_t(fields.size()) != expected) return std::nullopt;
    std::vector<double> values;
    for (const QByteArray& field : fields) values.push_back(field.toDouble());
    return values;
  }
  return std::nullopt;
}
