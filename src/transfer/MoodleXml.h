#pragma once
#include "transfer/ExchangeQuestion.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace lv {

namespace MoodleXml {

// Files larger than this are refused before they are read.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
inline constexpr int MaxQuestions = 200000;
// A question's texts with their pictures put back, in characters, and all questions of a file.
inline constexpr qsizetype MaxQuestionChars = 16 * 1024 * 1024;
inline constexpr qsizetype MaxFileChars = 256 * 1024 * 1024;

// Writes the questions as a Moodle XML quiz file: each option its own answer (pictures as files of
// the answer), right answers with fractions Moodle accepts, the points as defaultgrade, the
// analysis as general feedback. A category element goes before every run of questions of one
// catalog. Returns false with the device's error when writing fails.
bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error);

// Reads a whole file. Categories deeper than the bank's catalogs go are cut to the levels it
// holds, so their questions land in the deepest catalog kept. Questions the bank cannot hold are listed in the file's report with the
// reason. A malformed file gives false and a message naming its line; then nothing of it may be
// used.
bool read(QIODevice &device, ExchangeFile *file, QString *error);
bool read(const QByteArray &data, ExchangeFile *file, QString *error);

// The category text of a catalog path ("$course$/top/A/B", '/' in a name doubled) and back; the
// course's default category ("Default for ...") is no catalog of its own and is left out.
QString categoryText(const QStringList &path);
QStringList categoryPath(const QString &text);

} // namespace MoodleXml
} // namespace lv
