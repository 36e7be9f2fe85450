#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

class QWidget;

// The update check: the update server's "Update.xml" names the latest version; a newer one than
// the running program is announced once per version.

// major x 10000 + minor x 100 + patch of a "major.minor.patch" text (trimmed first). A part
// counts only as a non-empty run of ASCII digits that fits 32 bits; any other part, and a
// missing one, counts 0. Parts beyond the third are ignored; a part of 100 or more spills into
// the next place (1.100.0 counts as 2.0.0).
qint64 versionToNumber(QStringView version);

// Longest latest-version text the check accepts; a longer one ends the check.
inline constexpr qsizetype kMaxVersionTextLength = 32;

// The latest version named by an update document: the trimmed text of the first "Version" under
// the root "Kestrix2Updates". No value for a document that is not XML, lacks either element or
// names a version longer than kMaxVersionTextLength.
std::optional<QString> LatestVersionOf(const QByteArray& document);

// The rich text of the notice, with the latest version escaped: it comes from the network.
QString UpdateNoticeText(const QString& current, const QString& latest);

// The rest of the check once the document is read: compares the versions, respects the version
// the user silenced, stays quiet headless, and otherwise shows the notice with the parent as
// its parent, storing the latest version when the user ticks its box.
void AnswerUpdateInfo(QWidget* parent, const QByteArray& document);
