#pragma once
#include "papers/PaperRules.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class QTextCursor;
class QTextDocument;

namespace lv {

// The columns of a question that a paper prints.
struct PaperQuestion
{
    QString gid;
    QString kind;
    QByteArray question;
    QString adx;
    QString adxt;
    QString apd;
    QString awbjq;
    QByteArray awb;
    QByteArray analyse;
    bool found = false;
};

// A printed version of a paper: its questions in order, and the order of each choice question's
// options (a permutation of A-F by question id, see OptionOrder; none: the bank's order).
struct PaperVersion
{
    QStringList gids;
    QHash<QString, QString> optionOrders;
};

// The colours of the text styles: generated papers use the default heading colour and red
// keywords; key-training papers use blue and maroon.
struct PaperStyles
{
    QColor heading;                    // invalid: the default text colour
    QColor keywords = QColor(255, 0, 0);
};

// Lays out papers and their answers in rich-text documents. The documents stay editable on
// screen; each call starts from the state its description gives. Questions are read from the
// bank one by one (DbError on failure).
class PaperComposer
{
public:
    explicit PaperComposer(const PaperStyles &styles = {});

    static PaperQuestion ReadQuestion(const QString &gid);
    // numeral + "、" + description; from the eleventh section on no numeral.
    static QString SectionHead(int section, const QString &description);
    // "（共3题，每题2分，共6分）" after a section head; empty when the rule gives no points.
    static QString PointsOfSection(int count, int points);
    // One line to write an answer on, and how many an essay gets when its rule asks for none.
    static QString AnswerLine() { return QString(40, u'_'); }
    static constexpr int EssayAnswerLines = 5;
    // The answer text of a question by the base kind of its kind; rich answers (5) are not text.
    static QString AnswerText(int baseKind, const PaperQuestion &q);

    // Clears the paper and puts the head on top, followed by a line break.
    void InsertPaperHead(const QTextDocument &head, QTextDocument &paper) const;
    // Appends the questions in sections by kind: head 一、description with the section's points,
    // numbers from 1 in every section with each question's points, blank lines after each
    // question as the kind's first rule row says (answer lines for essays, a default number when
    // the rule asks for none); the paper's full score first, where the rules give points.
    // Choice questions show their options in the order optionOrders gives them.
    void ComposePaper(QTextDocument &paper, const QStringList &gids, const QList<RuleRow> &rules,
                      const QHash<QString, QString> &optionOrders = {}) const;
    // Replaces the paper by one flat numbered list; fuzzy-text questions get blankLines lines.
    void ComposeKeyPaper(QTextDocument &paper, const QStringList &gids, int blankLines) const;
    // The answer key: appended after "答案区域" or into a cleared document; a table of 题号, 答案 and
    // 解析, one per section as the paper when sectioned. The keys of choice questions are given in
    // the letters of the options' order in optionOrders, as the paper composed with it shows them.
    void ComposeAnswers(QTextDocument &target, bool append, bool sectioned, const QStringList &gids,
                        const QList<RuleRow> &rules = {}, const QHash<QString, QString> &optionOrders = {}) const;

    static QStringList gidsOf(const QList<PickedQuestion> &picks);
    // Another version of a paper (B卷): the questions of each section (a run of one kind) in
    // another order, and the options of every choice question in another order, the same for the
    // same seed; a section of two or more questions, and a question of two or more options, never
    // keeps its order. kinds holds the kind of each question.
    static PaperVersion OtherVersion(const QStringList &gids, const QStringList &kinds, quint32 seed);

private:
    void insertText(QTextCursor &cursor, const QString &text, int style) const;
    static void insertRich(QTextCursor &cursor, const QByteArray &stored);
    static void lineBreak(QTextCursor &cursor);
    static int baseKindOf(const QString &kind);
    // The question as a version shows it: its options in the version's order, its key in its letters.
    static PaperQuestion readShown(const QString &gid, const QHash<QString, QString> &optionOrders);

    PaperStyles m_styles;
};

// The file prefixes of one caller: mode 0, mode 1, mode 2 paper, mode 2 answers.
struct PaperFilePrefixes
{
    QString paperOnly;
    QString withAnswers;
    QString paper;
    QString answers;
};

inline const PaperFilePrefixes ExamPaperPrefixes{QStringLiteral("卷-"), QStringLiteral("卷答-"), QStringLiteral("卷-"),
                                                 QStringLiteral("答-")};

enum class PaperFileFormat { Rtf, Pdf };

// Writes an A4 PDF of a document as it is laid out on screen. False with *error on failure;
// nothing reaches the device unless the whole PDF was made.
bool WritePaperPdf(const QTextDocument &doc, QIODevice *device, QString *error = nullptr);

// The default folder of paper files: doc/ of the program directory.
QString PaperFileDir();

// Writes the documents of a paper under dir (doc/ of the program directory by default):
// prefix + file base + time stamp + ".doc" (RTF) or ".pdf". Mode 2 writes the paper and then the
// answers. The outcome's message is the success text; *written lists the files written, the last
// one to be shown. A file base that no file name can hold, or a folder that is missing or cannot
// be written, is reported and leaves no file behind.
Outcome WritePaperFiles(int mode, const QString &fileBase, const PaperFilePrefixes &prefixes, const QTextDocument &paper,
                        const QTextDocument &answers, QStringList *written, PaperFileFormat format = PaperFileFormat::Rtf,
                        const QString &dir = {});

} // namespace lv
