#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace lv {

// One question as it travels in a Moodle XML file. Rich texts are in the bank's stored form
// (HTML with pictures embedded as data URIs, or plain text); in the file the pictures become
// base64 <file> elements named by @@PLUGINFILE@@ references.
struct MoodleQuestion
{
    int line = 0;     // where the question starts in the file (reading only)
    int baseKind = 0; // 1 single choice, 2 multiple choice, 3 true/false, 4 exact text, 5 fuzzy text
    QString gid;      // <idnumber>
    QString name;     // <name>, the question's title
    QStringList category; // the catalog path, top node first
    QByteArray body;
    QByteArray analyse;     // <generalfeedback>
    QByteArray modelAnswer; // essay: <graderinfo>
    QString adx;            // single choice: "A".."F"
    QString adxt;           // multiple choice: six "0"/"1" flags
    QString apd;            // true/false: "对" / "错"
    QString awbjq;          // exact text
    QString qlevel;         // "1".."3", from the tag 难度:
    QString writer;         // from the tag 出题老师:
    QString memo;           // from the tag 备注:
};

struct MoodleFile
{
    QList<MoodleQuestion> questions; // the questions of the kinds the bank has
    int skippedUnknown = 0;          // questions of other Moodle types (matching, cloze, ...)
};

namespace MoodleXml {

// Files larger than this are refused before they are read.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
inline constexpr int MaxQuestions = 200000;
// A question's texts with their pictures put back, in characters, and all questions of a file.
inline constexpr qsizetype MaxQuestionChars = 16 * 1024 * 1024;
inline constexpr qsizetype MaxFileChars = 256 * 1024 * 1024;

// Writes the questions as a Moodle XML quiz file. A category element goes before every run of
// questions of one catalog. Returns false with the device's error when writing fails.
bool write(QIODevice &device, const QList<MoodleQuestion> &questions, QString *error);

// Reads a whole file. Categories deeper than the bank's catalogs go are cut to the levels it
// holds, so their questions land in the deepest catalog kept. A malformed file gives false and a message naming its line; then nothing of
// it may be used.
bool read(QIODevice &device, MoodleFile *file, QString *error);
bool read(const QByteArray &data, MoodleFile *file, QString *error);

// The category text of a catalog path ("$course$/top/A/B", '/' in a name doubled) and back.
QString categoryText(const QStringList &path);
QStringList categoryPath(const QString &text);

} // namespace MoodleXml
} // namespace lv
