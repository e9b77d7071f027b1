/*
 * Turns bank questions into rich-text papers, answer keys and saved files. ReadQuestion fetches
 * one question's columns, and readShown reorders a choice question's options through OptionOrder
 * for one printed version. ComposePaper, ComposeKeyPaper and ComposeAnswers each append at the end
 * of a document through insertText, insertRich and lineBreak. OtherVersion makes a question order
 * and per-question option orders, and giving the same optionOrders to ComposePaper and
 * ComposeAnswers keeps the key letters in step with the options shown. WritePaperFiles checks the
 * name and folder, then writes each document of the mode as RTF or as PDF through writeOne and
 * WritePaperPdf.
 */
#include "papers/documents/PaperDocuments.h"

#include "core/ChoiceOptions.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTextCursor>
#include <QTextTable>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace lv {

namespace {

// Values of insertText's style argument; any other value is formatted like NormalText (plain Arial
// 10).
enum TextStyle { NormalText = 0, HeadingText = 1, KeywordsText = 3 };

// The description of a kind's first rule row, its letter case ignored; blank lines likewise.
const RuleRow *firstRuleOf(const QList<RuleRow> &rules, const QString &kind)
{
    // The first row in list order wins, so when a kind has rows for several levels, the first
    // row's points, description and blank lines apply to every question of that kind.
    for (const RuleRow &r : rules)
        if (r.kind.compare(kind, Qt::CaseInsensitive) == 0)
            return &r;
    // No rule names the kind; callers then use zero points, an empty description and no blank
    // lines.
    return nullptr;
}

QTextCursor endOf(QTextDocument &doc)
{
    // The cursor sits at the end of the document, so everything inserted through it is appended
    // after the existing content.
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    return c;
}

} // namespace

PaperComposer::PaperComposer(const PaperStyles &styles)
    : m_styles(styles)
{
}

PaperQuestion PaperComposer::ReadQuestion(const QString &gid)
{
    PaperQuestion p;
    p.gid = gid;
    QSqlQuery q = MainData().query(QStringLiteral("select kind,question,adx,adxt,apd,awbjq,awb,\"analyse\" from kx_question where gid=:gid"),
                                   {{QStringLiteral("gid"), gid}});
    // With no row, found stays false and every field stays empty, so a paper still prints a number
    // for the question with no body.
    if (!q.next())
        return p;
    p.found = true;
    p.kind = q.value(0).toString();
    p.question = q.value(1).toByteArray();
    p.adx = q.value(2).toString();
    p.adxt = q.value(3).toString();
    p.apd = q.value(4).toString();
    p.awbjq = q.value(5).toString();
    p.awb = q.value(6).toByteArray();
    p.analyse = q.value(7).toByteArray();
    return p;
}

QString PaperComposer::SectionHead(int section, const QString &description)
{
    // The numeral is the character at index section-1 of ChineseNumerals; a section of 0 or one
    // past the string's length gives just "、" followed by the description.
    const QString numeral = section >= 1 && section <= ChineseNumerals.size() ? ChineseNumerals.mid(section - 1, 1) : QString();
    return numeral + QStringLiteral("、") + description;
}

QString PaperComposer::AnswerText(int baseKind, const PaperQuestion &q)
{
    // Base kinds 1 to 4 each read their own answer column, and 2 turns its flags into letters;
    // kind 5 (a rich answer in awb) and unknown kinds (-1) give empty text.
    switch (baseKind) {
    case 1:
        return q.adx;
    case 2:
        return FlagsToLetters(q.adxt);
    case 3:
        return q.apd;
    case 4:
        return q.awbjq;
    default:
        return {};
    }
}

PaperQuestion PaperComposer::readShown(const QString &gid, const QHash<QString, QString> &optionOrders)
{
    PaperQuestion q = ReadQuestion(gid);
    const int base = baseKindOf(q.kind);
    // Only choice kinds 1 and 2 are reordered; a gid missing from optionOrders gives an empty
    // order string to OptionOrder.
    if (base != 1 && base != 2)
        return q;
    const OptionOrder order(optionOrders.value(gid), q.question);
    // The body, the single-letter key and the multi-choice flags all pass through the same order,
    // so the key names the letters the reordered body shows.
    q.question = order.shownBody(q.question);
    q.adx = order.shownLetter(q.adx);
    q.adxt = order.shownFlags(q.adxt);
    return q;
}

PaperVersion PaperComposer::OtherVersion(const QStringList &gids, const QStringList &kinds, quint32 seed)
{
    PaperVersion version;
    QStringList &out = version.gids;
    out = gids;
    QRandomGenerator random(seed);
    // Splits the list into runs of consecutive equal kinds. kinds.value past the end of kinds
    // yields an empty string, so questions without a kind form a run of their own.
    for (qsizetype at = 0; at < out.size();) {
        qsizetype end = at + 1;
        while (end < out.size() && kinds.value(end) == kinds.value(at))
            ++end;
        if (end - at >= 2) {
            const QStringList before = out.mid(at, end - at);
            // The generator is seeded from seed, so the same gids, kinds and seed give the same
            // shuffle.
            std::shuffle(out.begin() + at, out.begin() + end, random);
            // A shuffle can reproduce the run unchanged; rotating left by one then forces a
            // change, e.g. [a,b] shuffled back to [a,b] becomes [b,a].
            if (out.mid(at, end - at) == before)
                std::rotate(out.begin() + at, out.begin() + at + 1, out.begin() + end);
        }
        at = end;
    }
    // B before A: whatever number of options a question has, from two on they change their order.
    for (const QString &gid : gids) {
        // The option permutations draw from the same generator after the shuffles, so changing the
        // order of these two loops changes the result for a given seed.
        QString letters = OptionOrder::randomPermutation(random);
        const qsizetype a = letters.indexOf(u'A'), b = letters.indexOf(u'B');
        if (a < b)
            std::swap(letters[a], letters[b]);
        version.optionOrders.insert(gid, letters);
    }
    return version;
}

QStringList PaperComposer::gidsOf(const QList<PickedQuestion> &picks)
{
    QStringList gids;
    for (const PickedQuestion &p : picks)
        gids << p.gid;
    return gids;
}

void PaperComposer::insertText(QTextCursor &cursor, const QString &text, int style) const
{
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Arial")});
    f.setFontPointSize(10);
    // Headings are bold and take the heading colour only when it is valid; keywords are italic in
    // the keywords colour.
    if (style == HeadingText) {
        f.setFontWeight(QFont::Bold);
        if (m_styles.heading.isValid())
            f.setForeground(m_styles.heading);
    } else if (style == KeywordsText) {
        f.setFontItalic(true);
        f.setForeground(m_styles.keywords);
    }
    cursor.setBlockFormat(QTextBlockFormat()); // paragraph style 0: normal, left aligned
    cursor.insertText(text, f);
}

void PaperComposer::insertRich(QTextCursor &cursor, const QByteArray &stored)
{
    // Empty stored content inserts nothing, so the cursor stays where it was.
    if (RichDocument::isEmptyStored(stored))
        return;
    QTextDocument piece;
    // The stored bytes are loaded into a temporary document and then inserted at the cursor, which
    // moves past the inserted content.
    RichDocument::loadStored(piece, stored);
    RichDocument::insertDocument(cursor, piece);
}

void PaperComposer::lineBreak(QTextCursor &cursor)
{
    // A new block with default formats keeps the next paragraph from inheriting the formats of the
    // previous one.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
}

int PaperComposer::baseKindOf(const QString &kind)
{
    const TMainData &data = MainData();
    for (qsizetype i = 0; i < data.KindIds.size(); ++i)
        if (data.KindIds.at(i).compare(kind, Qt::CaseInsensitive) == 0)
            return i < data.KindTypes.size() ? ToIntDef0(data.KindTypes.at(i)) : 0;
    return -1; // not a kind of the bank
}

void PaperComposer::InsertPaperHead(const QTextDocument &head, QTextDocument &paper) const
{
    // The head goes through its stored form, as it would from the database.
    const QByteArray kept = RichDocument::toStored(head);
    // The paper is cleared first, so this must come before ComposePaper, which only appends.
    paper.clear();
    QTextCursor c = endOf(paper);
    insertRich(c, kept);
    lineBreak(c);
}

QString PaperComposer::PointsOfSection(int count, int points)
{
    // Zero or negative points give no text, so a section without points shows only its head.
    if (points <= 0)
        return {};
    return QStringLiteral("（共%1题，每题%2分，共%3分）").arg(count).arg(points).arg(count * points);
}

void PaperComposer::ComposePaper(QTextDocument &paper, const QStringList &gids, const QList<RuleRow> &rules,
                                 const QHash<QString, QString> &optionOrders) const
{
    QList<PaperQuestion> questions;
    for (const QString &gid : gids)
        questions << readShown(gid, optionOrders);
    // The points of each section and of the paper, where the rules give points.
    int total = 0;
    // Each question adds its kind's first-row points, with negatives counted as 0; e.g. three
    // questions at 2 and two at 5 give a full score of 16.
    for (const PaperQuestion &q : std::as_const(questions)) {
        const RuleRow *rule = firstRuleOf(rules, q.kind);
        total += rule ? std::max(0, rule->fz) : 0;
    }
    QTextCursor c = endOf(paper);
    if (total > 0) {
        insertText(c, QStringLiteral("（本卷满分%1分）").arg(total), NormalText);
        lineBreak(c);
    }
    QString previousKind;
    int section = 1;
    int number = 0;
    for (qsizetype at = 0; at < questions.size(); ++at) {
        const PaperQuestion &q = questions.at(at);
        const RuleRow *rule = firstRuleOf(rules, q.kind);
        const int points = rule ? std::max(0, rule->fz) : 0;
        // A new section starts whenever the kind differs from the previous question's kind
        // (compared case-sensitively here). A kind split by another kind therefore gets two
        // sections, each counting only its own run.
        if (q.kind != previousKind) {
            number = 1;
            int count = 0;
            for (qsizetype k = at; k < questions.size() && questions.at(k).kind == q.kind; ++k)
                ++count;
            insertText(c, SectionHead(section, rule ? rule->ms : QString()) + PointsOfSection(count, points), HeadingText);
            lineBreak(c);
            previousKind = q.kind;
            ++section;
        }
        // The number comes first, followed by "（2分）" only when the question's points are positive.
        insertText(c, QString::number(number) + QStringLiteral("、") + (points > 0 ? QStringLiteral("（%1分）").arg(points) : QString()),
                   NormalText);
        insertRich(c, q.question);
        lineBreak(c);
        const int blank = rule ? rule->hc : 0;
        // Essays (base kind 5) get written answer lines; other kinds get `blank` empty paragraphs,
        // and a zero or negative count gives none.
        if (baseKindOf(q.kind) == 5) {
            // An essay gets lines to write on: as many as the rule asks, else a default space.
            for (int i = 0; i < (blank > 0 ? blank : EssayAnswerLines); ++i) {
                insertText(c, AnswerLine(), NormalText);
                lineBreak(c);
            }
        } else {
            for (int i = 0; i < blank; ++i)
                lineBreak(c);
        }
        ++number;
    }
}

void PaperComposer::ComposeKeyPaper(QTextDocument &paper, const QStringList &gids, int blankLines) const
{
    // The key-training paper ignores rules and option orders and prints each question as stored,
    // numbered 1 to n.
    paper.clear();
    QTextCursor c = endOf(paper);
    int number = 1;
    for (const QString &gid : gids) {
        const PaperQuestion q = ReadQuestion(gid);
        insertText(c, QString::number(number) + QStringLiteral("、"), NormalText);
        insertRich(c, q.question);
        lineBreak(c);
        const int base = baseKindOf(q.kind);
        if (base == 5) {
            for (int i = 0; i < blankLines; ++i)
                lineBreak(c);
        } else if (base < 0) {
            lineBreak(c);
        }
        ++number;
    }
}

void PaperComposer::ComposeAnswers(QTextDocument &target, bool append, bool sectioned, const QStringList &gids,
                                   const QList<RuleRow> &rules, const QHash<QString, QString> &optionOrders) const
{
    // Append mode keeps the existing paper and puts the answers after a "答案区域" line; otherwise the
    // target starts empty.
    if (!append)
        target.clear();
    QTextCursor c = endOf(target);
    if (append) {
        lineBreak(c);
        insertText(c, QStringLiteral("答案区域"), NormalText);
        lineBreak(c);
    }
    // One table per section (or one for all): 题号, 答案, 解析, a row a question.
    QList<PaperQuestion> questions;
    for (const QString &gid : gids)
        questions << readShown(gid, optionOrders);
    int section = 1;
    int number = 1;
    for (qsizetype at = 0; at < questions.size();) {
        qsizetype end = at + 1;
        // Sectioned mode takes a run of one kind; otherwise a single run covers every question, so
        // there is one table and numbers run from 1 to n.
        if (sectioned)
            while (end < questions.size() && questions.at(end).kind == questions.at(at).kind)
                ++end;
        else
            end = questions.size();
        if (sectioned) {
            // Numbers restart at 1 in each section, as on the paper.
            number = 1;
            const RuleRow *rule = firstRuleOf(rules, questions.at(at).kind);
            insertText(c, SectionHead(section, rule ? rule->ms : QString()), HeadingText);
            lineBreak(c);
            ++section;
        }
        QTextTableFormat table;
        table.setBorder(0.5);
        table.setCellPadding(3);
        table.setCellSpacing(0);
        table.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        table.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 10), QTextLength(QTextLength::PercentageLength, 35),
                                         QTextLength(QTextLength::PercentageLength, 55)});
        // The table has one row per question in the run plus a header row, and the cell lambda
        // gives a cursor at the start of a cell.
        QTextTable *grid = c.insertTable(int(end - at) + 1, 3, table);
        const auto cell = [grid](int row, int column) { return grid->cellAt(row, column).firstCursorPosition(); };
        QTextCursor h = cell(0, 0);
        insertText(h, QStringLiteral("题号"), HeadingText);
        h = cell(0, 1);
        insertText(h, QStringLiteral("答案"), HeadingText);
        h = cell(0, 2);
        insertText(h, QStringLiteral("解析"), HeadingText);
        for (qsizetype k = at; k < end; ++k) {
            const PaperQuestion &q = questions.at(k);
            const int row = int(k - at) + 1;
            QTextCursor n = cell(row, 0);
            insertText(n, QString::number(number++), NormalText);
            QTextCursor a = cell(row, 1);
            const int base = baseKindOf(q.kind);
            // Essays show their rich answer; every other kind shows its text answer in the keyword
            // style.
            if (base == 5)
                insertRich(a, q.awb);
            else
                insertText(a, AnswerText(base, q), KeywordsText);
            QTextCursor e = cell(row, 2);
            insertRich(e, q.analyse);
        }
        // After the table is filled, the cursor moves back to the document end, which lies past
        // the table, so the next section head follows it.
        c = endOf(target);
        at = end;
    }
}

bool WritePaperPdf(const QTextDocument &doc, QIODevice *device, QString *error)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setCreator(QStringLiteral("lorvane"));
        // Formulas are drawn and images replaced on a clone, so the document shown on screen is
        // left unchanged.
        std::unique_ptr<QTextDocument> copy(doc.clone());
        // Formulas are drawn from their typeset form, as vectors.
        Formulas::drawAsVectors(*copy);
        // The stored images are resources of the document; a clone shares the names, so carry them over.
        for (const QString &name : RichDocument::imageNames(*copy)) {
            // A formula the typesetter cannot give as vectors is drawn at the printer's 300 dpi
            // where it has been before; the stored picture serves otherwise.
            const Formula formula = Formulas::ofImageName(name);
            // A known formula is printed fresh as PNG; when that yields no image, the original
            // document's resource of the same name is used instead.
            QImage image = formula.isNull() ? QImage() : QImage::fromData(Formulas::printPng(formula), "PNG");
            if (image.isNull())
                image = RichDocument::imageOf(doc, name);
            if (!image.isNull())
                copy->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
        copy->print(&pdf);
    }
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("无法生成 PDF");
        return false;
    }
    qsizetype done = 0;
    // Device writes may be partial, so writing repeats from the offset reached until all bytes are
    // written; a write of zero or fewer bytes is reported as an error.
    while (done < bytes.size()) {
        const qint64 n = device->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            if (error)
                *error = QStringLiteral("写入 PDF 出错：%1").arg(device->errorString());
            return false;
        }
        done += n;
    }
    return true;
}

QString PaperFileDir()
{
    return ExeDir() + QStringLiteral("doc/");
}

namespace {

bool writeOne(const QTextDocument &doc, const QString &path, PaperFileFormat format, QString *error)
{
    // RTF is handed to RtfWriter. PDF goes through QSaveFile, so a failed write cancels it and
    // leaves nothing at the path.
    if (format == PaperFileFormat::Rtf)
        return RtfWriter::writeFile(doc, path, error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("无法创建文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (!WritePaperPdf(doc, &file, error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("无法保存文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

Outcome WritePaperFiles(int mode, const QString &fileBase, const PaperFilePrefixes &prefixes, const QTextDocument &paper,
                        const QTextDocument &answers, QStringList *written, PaperFileFormat format, const QString &dir)
{
    if (written)
        written->clear();
    // A slash, backslash or NUL character, or a leading dot, is refused, so the name stays a
    // single file inside the folder.
    if (fileBase.contains(u'/') || fileBase.contains(QChar(0)) || fileBase.contains(u'\\') || fileBase.startsWith(u'.'))
        return Outcome::failed(QStringLiteral("文件名“%1”不能包含 / 或 \\，也不能以 . 开头，请换一个文件名").arg(fileBase));
    // An empty dir means the default folder; a trailing slash is added so that names can be
    // appended directly.
    const QString folder = dir.isEmpty() ? PaperFileDir() : (dir.endsWith(u'/') ? dir : dir + u'/');
    const QFileInfo info(folder);
    if (!info.isDir())
        return Outcome::failed(QStringLiteral("文件夹 %1 不存在，无法保存试卷").arg(QDir::toNativeSeparators(folder)));
    if (!info.isWritable())
        return Outcome::failed(QStringLiteral("文件夹 %1 不能写入，无法保存试卷").arg(QDir::toNativeSeparators(folder)));

    const QString suffix = format == PaperFileFormat::Rtf ? QStringLiteral(".doc") : QStringLiteral(".pdf");
    QList<std::pair<QString, const QTextDocument *>> files;
    // Mode 1 writes one file with the withAnswers prefix, mode 2 writes the paper and then the
    // answers, and any other mode writes the paper alone.
    if (mode == 1) {
        files.append({prefixes.withAnswers, &paper});
    } else if (mode == 2) {
        files.append({prefixes.paper, &paper});
        files.append({prefixes.answers, &answers});
    } else {
        files.append({prefixes.paperOnly, &paper});
    }
    for (const auto &[prefix, doc] : files) {
        // For example, folder "doc/", prefix "卷-" and base "math" give "doc/卷-math" followed by
        // the stamp and ".doc".
        const QString path = folder + prefix + fileBase + FileStamp() + suffix;
        QString error;
        // The first failure ends the loop; files written earlier in this call stay on disk and
        // remain listed in *written.
        if (!writeOne(*doc, path, format, &error))
            return Outcome::failed(QStringLiteral("保存失败：%1").arg(error));
        if (written)
            written->append(path);
    }
    return Outcome::done(QStringLiteral("保存成功，系统将自动定位到保存的文件"));
}

} // namespace lv
