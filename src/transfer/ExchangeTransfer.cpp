/*
 * Moves questions between the bank and Moodle XML, GIFT and Aiken files. Export loads each
 * requested question, maps it with fromRecord, adds its kind's agreed points and hands the list to
 * the format's writer. Import first reads a file into an ExchangeImportPlan: the reader's report
 * lines plus one row per question, judged by a Judge for kind, duplicate id and toRecord's
 * refusals and losses. importPlan then judges the kept, ticked rows again inside one write
 * transaction, finds or makes their catalogs through CatalogResolver and inserts them. It collects
 * a report that writeReport saves as CSV.
 */
#include "transfer/ExchangeTransfer.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/CsvWriter.h"
#include "transfer/AikenFormat.h"
#include "transfer/GiftFormat.h"
#include "transfer/MoodleXml.h"
#include "transfer/QuestionRows.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>

namespace lv::ExchangeTransfer {
namespace {

// The points of each kind on which every paper rule of the bank agrees (kx_examscore.fz): what a
// question of that kind is worth wherever it is set, Moodle's defaultgrade. Kinds whose rules
// differ, or that no rule names, have none.
QHash<QString, double> agreedKindPoints()
{
    QHash<QString, double> points;
    // Only rules with fz above 0 are grouped. A kind is kept when its smallest and largest fz
    // agree as integers: for example, 2 and 2 gives 2, while 2 and 3 gives nothing.
    QSqlQuery q = MainData().query(QStringLiteral("select kind, min(fz), max(fz) from kx_examscore where fz > 0 group by kind"));
    while (q.next())
        if (q.value(1).toInt() == q.value(2).toInt())
            points.insert(q.value(0).toString(), q.value(1).toInt());
    return points;
}

// Used when the caller passes no PlainText. Text that does not start with '<' after trimming is
// returned untouched; otherwise tags are stripped much as plainOfHtml strips them, but raw line
// breaks are kept and fewer entities are decoded.
QString roughPlainText(const QByteArray &stored)
{
    QString t = QString::fromUtf8(stored);
    if (!t.trimmed().startsWith(u'<'))
        return t;
    t.remove(QRegularExpression(QStringLiteral("<head>.*</head>"), QRegularExpression::DotMatchesEverythingOption
                                                                      | QRegularExpression::CaseInsensitiveOption));
    t.replace(QRegularExpression(QStringLiteral("</p>|<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("\n"));
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    t.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    t.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    t.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    t.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return t.trimmed();
}

QStringList catalogPath(const CatalogShape &shape, const QHash<QString, QString> &captions, const QString &id)
{
    QStringList path;
    // An id that the shape does not know gives an empty path.
    if (!shape.contains(id))
        return path;
    // The shape gives every node a finite way up, cycles included.
    for (QString at = id; !at.isEmpty(); at = shape.parentOf(at)) {
        path.prepend(captions.value(at));
        // Stops after maxDepth + 1 captions, so even a cycle gives a path of bounded length.
        if (path.size() > shape.maxDepth() + 1)
            break;
    }
    return path;
}

// The captions of a file's category path that are kept below a catalog rootDepth levels deep:
// levels beyond the depth a catalog code can number are left out, so such questions land in the
// deepest catalog kept; a caption is cut to the column's 50 characters.
QStringList keptSegments(const QStringList &category, int rootDepth)
{
    QStringList kept;
    // Example: with the root two levels deep, at most CatalogMaxLevels − 2 captions are kept; a
    // root at or beyond that depth keeps none, and the question lands in the root itself.
    for (const QString &segment : category.mid(0, std::max(0, CatalogMaxLevels - rootDepth)))
        kept << segment.left(50);
    return kept;
}

// Finds catalogs by their caption path from the top, making the ones that are missing.
class CatalogResolver
{
public:
    CatalogResolver()
    {
        // Every existing node is indexed by parent id and caption. Nodes go in ordered by bh and
        // then id, so when one parent has two children with the same caption, the first in that
        // order is the one found.
        const QList<CatalogTreeNode> nodes = CatalogTree::loadAll();
        const CatalogShape shape(nodes);
        QList<CatalogTreeNode> ordered = nodes;
        std::sort(ordered.begin(), ordered.end(), [](const CatalogTreeNode &a, const CatalogTreeNode &b) {
            return a.bh != b.bh ? a.bh < b.bh : a.id < b.id;
        });
        for (const CatalogTreeNode &n : ordered) {
            const QString key = shape.parentOf(n.id) + u'\n' + n.caption;
            if (!m_byKey.contains(key))
                m_byKey.insert(key, n.id);
            // m_parent lets resolve measure a root's depth without loading the tree again.
            m_parent.insert(n.id, shape.parentOf(n.id));
        }
    }
    // The catalog at the end of the kept part of path below root.
    QString resolve(const QStringList &path, const QString &root = {})
    {
        QString parent = root;
        int depth = 0;
        // The root's depth counts the root and its ancestors, bounded by CatalogMaxLevels + 1
        // steps; an empty root has depth 0, so the path starts at the top level.
        for (QString at = root; !at.isEmpty() && depth <= CatalogMaxLevels; at = m_parent.value(at))
            ++depth;
        for (const QString &caption : keptSegments(path, depth)) {
            const QString key = parent + u'\n' + caption;
            QString id = m_byKey.value(key);
            if (id.isEmpty()) {
                // A missing level is created and indexed at once, so a later question with the
                // same path finds it instead of adding a twin.
                id = CatalogTree::addNode(parent, caption);
                m_byKey.insert(key, id);
                m_parent.insert(id, parent);
                ++created;
            }
            parent = id;
        }
        return parent;
    }
    // The number of catalogs created so far; importPlan renumbers the catalog tree when it is
    // above zero.
    int created = 0;

private:
    // Key: the parent id, a newline, then the caption.
    QHash<QString, QString> m_byKey;
    QHash<QString, QString> m_parent;
};

QString closingMessage(const OutcomeWith<ExchangeImportCounts> &r)
{
    // Each skip count is mentioned only when it is above zero.
    QString text = QStringLiteral("导入完成，共导入 %1 道题").arg(r.imported);
    if (r.skippedUnknown > 0)
        text += QStringLiteral("；%1 道题本题库无法保存，未导入").arg(r.skippedUnknown);
    if (r.skippedNoKind > 0)
        text += QStringLiteral("；%1 道题在本题库中没有对应的题型，未导入").arg(r.skippedNoKind);
    if (r.skippedExisting > 0)
        text += QStringLiteral("；%1 道题已在题库中，未重复导入").arg(r.skippedExisting);
    if (r.skippedUnticked > 0)
        text += QStringLiteral("；%1 道题未选中，未导入").arg(r.skippedUnticked);
    return text;
}


const QString Letters = QStringLiteral("ABCDEF");

// The switch names every format. MoodleXml, and any value the switch does not list, reaches the
// Moodle XML writer after it; readFormat and formatCatalog work the same way.
bool writeFormat(ExchangeFormat format, QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error)
{
    switch (format) {
    case ExchangeFormat::Gift: return GiftFormat::write(device, questions, error);
    case ExchangeFormat::Aiken: return AikenFormat::write(device, questions, error);
    case ExchangeFormat::MoodleXml: break;
    }
    return MoodleXml::write(device, questions, error);
}

bool readFormat(ExchangeFormat format, QIODevice &device, ExchangeFile *file, QString *error)
{
    switch (format) {
    case ExchangeFormat::Gift: return GiftFormat::read(device, file, error);
    case ExchangeFormat::Aiken: return AikenFormat::read(device, file, error);
    case ExchangeFormat::MoodleXml: break;
    }
    return MoodleXml::read(device, file, error);
}

// The top-level catalog for questions that carry no category when no default catalog was chosen.
QString formatCatalog(ExchangeFormat format)
{
    switch (format) {
    case ExchangeFormat::Gift: return QStringLiteral("GIFT导入");
    case ExchangeFormat::Aiken: return QStringLiteral("Aiken导入");
    case ExchangeFormat::MoodleXml: break;
    }
    return QStringLiteral("Moodle导入");
}

// The key of a single choice is its best option; several options with marks keep only the best.
QString singleKey(const QList<ExchangeOption> &options, QStringList *losses)
{
    // Only options with a positive fraction count, and a later option replaces the best only when
    // it scores strictly higher, so ties keep the earlier one. Example: fractions 0.5, 1, 1 give
    // B, with a loss noted because three options scored. When none is positive the key is empty,
    // which toRecord refuses.
    int best = -1;
    int positive = 0;
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).fraction <= 0)
            continue;
        ++positive;
        if (best < 0 || options.at(i).fraction > options.at(best).fraction)
            best = i;
    }
    if (positive > 1)
        losses->append(QStringLiteral("多个选项得分，只保留得分最高的 %1").arg(Letters.at(best)));
    return best < 0 ? QString() : QString(Letters.at(best));
}

// What the bank makes of one question of a file. leftOut says why it cannot be stored; otherwise
// record holds the bank's fields and losses what it cannot keep.
struct Judgement
{
    QString name;
    QString kind;
    QString kindName;
    // Set only when the question is left out because its id is already in the bank or earlier in
    // the file; importPlan counts these without adding a report line.
    bool existing = false;
    // Empty when the question can be stored.
    QString leftOut;
    QStringList losses;
    QuestionRecord record;
};

// Judges the questions of one file in order, for the preview and for the import alike; a question
// whose id an earlier kept question of the file has is left out.
class Judge
{
public:
    // Without a PlainText from the caller, roughPlainText is used.
    explicit Judge(const PlainText &plainText)
        : m_plain(plainText ? plainText : PlainText(roughPlainText))
    {
    }
    const PlainText &plain() const { return m_plain; }

    Judgement judge(const ExchangeQuestion &m) const
    {
        TMainData &data = MainData();
        Judgement j;
        // A question without a name is titled from the plain text of its body.
        j.name = m.name.isEmpty() ? QuestionTitle(QuestionRules::BodyText(m_plain(m.body))) : m.name;
        // The first bank kind whose base kind matches is taken; the loop ends as soon as one is
        // found.
        for (qsizetype i = 0; i < data.KindIds.size() && j.kind.isEmpty(); ++i)
            if (ToIntDef0(data.KindTypes.value(i)) == m.baseKind) {
                j.kind = data.KindIds.at(i);
                j.kindName = data.KindNames.value(i);
            }
        if (j.kind.isEmpty()) {
            j.leftOut = QStringLiteral("本题库没有这种基本题型的题型");
            return j;
        }
        // An id counts as existing when an earlier kept question of this file has it or
        // kx_question already holds it; a question without an id is never a duplicate.
        if (!m.gid.isEmpty()
            && (m_kept.contains(m.gid)
                || data.scalar(QStringLiteral("select count(*) from kx_question where gid=:g"), {{QStringLiteral("g"), m.gid}}).toInt() > 0)) {
            j.existing = true;
            j.leftOut = QStringLiteral("题库中已有这道题（编号相同），不重复导入");
            return j;
        }
        QString refusal;
        // When toRecord refuses, its losses are dropped because nothing of the question is kept;
        // otherwise the reader's notes are added to the losses.
        j.record = toRecord(m, &j.losses, &refusal);
        if (!refusal.isEmpty()) {
            j.leftOut = refusal;
            j.losses.clear();
        } else {
            j.losses += m.notes;
        }
        return j;
    }
    // Callers call this only for questions they keep, so a left-out question does not block a
    // later one with the same id.
    void keep(const QString &gid)
    {
        if (!gid.isEmpty())
            m_kept.insert(gid);
    }

private:
    PlainText m_plain;
    QSet<QString> m_kept;
};

// The key of a question as the preview shows it.
QString answerText(const ExchangeQuestion &m, const PlainText &plain)
{
    QString text;
    switch (m.baseKind) {
    case 1:
    case 2:
        // The letters of the options that score; an option past F shows as ?.
        for (int i = 0; i < m.options.size(); ++i)
            if (m.options.at(i).fraction > 0)
                text += i < Letters.size() ? Letters.at(i) : u'?';
        break;
    case 3: text = m.apd; break;
    case 4: text = m.answers.join(QStringLiteral("；")); break;
    case 5: text = plain(m.modelAnswer).simplified(); break;
    default: break;
    }
    // Keys longer than 60 characters are cut to 59 characters plus an ellipsis.
    return text.size() > 60 ? text.left(59) + u'…' : text;
}

} // namespace

// Maps a bank record to an exchange question of the given base kind, placed under path; choice
// questions get options with fractions rebuilt from the key.
ExchangeQuestion fromRecord(const QuestionRecord &r, int baseKind, const QStringList &path)
{
    ExchangeQuestion m;
    m.baseKind = baseKind;
    m.gid = r.gid;
    m.name = r.title;
    m.category = path;
    m.body = r.question;
    m.analyse = r.analyse;
    m.qlevel = r.qlevel;
    m.writer = r.writer;
    m.memo = r.memo;
    switch (baseKind) {
    case 1:
    case 2: {
        QList<bool> right(MaxOptions, false);
        if (baseKind == 1) {
            // Single choice: the key's first letter marks one option right; a key outside A–F
            // marks none.
            const qsizetype i = r.adx.trimmed().isEmpty() ? -1 : Letters.indexOf(r.adx.trimmed().left(1));
            if (i >= 0)
                right[i] = true;
        } else {
            // Multiple choice: each '1' among the first six characters of adxt marks that option
            // right.
            for (int i = 0; i < MaxOptions && i < r.adxt.size(); ++i)
                right[i] = r.adxt.at(i) == u'1';
        }
        int lastRight = -1;
        for (int i = 0; i < MaxOptions; ++i)
            if (right.at(i))
                lastRight = i;
        const ExchangeText::SplitBody split = ExchangeText::splitOptions(r.question);
        QList<ExchangeOption> options;
        // The body is split into stem and options only when the options it sets out reach the last
        // right answer; with no right answer, any split that has options is used.
        if (!split.options.isEmpty() && lastRight < split.options.size()) {
            m.body = split.stem;
            for (const QByteArray &o : split.options)
                options.append({o, split.html, 0, {}});
        } else {
            // Options the body does not set out as "A. ..." stay in it; the answers are bare letters.
            m.lettersOnly = true;
            // At least four letters, A to D, or as many as the last right answer needs.
            for (int i = 0; i < std::max(4, lastRight + 1); ++i)
                options.append({QByteArray(1, char('A' + i)), false, 0, {}});
        }
        const int rightCount = int(std::count(right.begin(), right.end(), true));
        const int wrongCount = int(options.size()) - rightCount;
        // Example: a multiple choice with four options and A and C right gives A and C 0.5 each,
        // and B and D -0.5 each. Wrong options of a single choice stay at 0, and with no right
        // option no division is reached.
        for (int i = 0; i < options.size(); ++i) {
            if (right.value(i))
                options[i].fraction = 1.0 / rightCount;
            else if (baseKind == 2 && wrongCount > 0)
                // All or nothing in the bank: a wrong tick takes back a right one's share.
                options[i].fraction = -1.0 / wrongCount;
        }
        m.options = options;
        break;
    }
    case 3:
        m.apd = r.apd;
        break;
    case 4:
        m.answers = {r.awbjq};
        break;
    case 5:
        m.modelAnswer = r.awb;
        break;
    default:
        break;
    }
    return m;
}

QuestionRecord toRecord(const ExchangeQuestion &m, QStringList *losses, QString *refusal)
{
    QuestionRecord q;
    // A missing level becomes 2.
    q.qlevel = m.qlevel.isEmpty() ? QStringLiteral("2") : m.qlevel;
    q.writer = m.writer;
    q.question = m.body;
    q.analyse = m.analyse;
    QStringList added; // paragraphs for the analysis
    switch (m.baseKind) {
    case 1:
    case 2:
        // More than six options cannot be stored. The refusal returns at once, and callers set
        // aside the partly filled record.
        if (m.options.size() > MaxOptions) {
            *refusal = QStringLiteral("有 %1 个选项，本题库的选择题最多 %2 个选项（A～F）").arg(m.options.size()).arg(MaxOptions);
            return q;
        }
        // With lettersOnly the option texts are already in the body, so the body is kept as it is.
        if (!m.lettersOnly)
            q.question = ExchangeText::joinOptions(m.body, m.options);
        if (m.baseKind == 1) {
            q.adx = singleKey(m.options, losses);
        } else {
            // Six flags, one per letter; for example, fractions 0.5, -0.5, 0.5 give 101000.
            QString flags(MaxOptions, u'0');
            for (int i = 0; i < m.options.size(); ++i)
                if (m.options.at(i).fraction > 0)
                    flags[i] = u'1';
            q.adxt = flags;
        }
        // adxt stays empty for a single choice and adx for a multiple choice, so this refuses
        // either kind when no option scores.
        if (q.adx.isEmpty() && !q.adxt.contains(u'1')) {
            *refusal = QStringLiteral("没有正确答案");
            return q;
        }
        for (int i = 0; i < m.options.size(); ++i)
            if (!m.options.at(i).feedback.isEmpty())
                added << QStringLiteral("选项 %1 的反馈：%2").arg(Letters.at(i)).arg(m.options.at(i).feedback);
        break;
    case 3:
        q.apd = m.apd;
        break;
    case 4:
        // Only the first answer, trimmed, becomes the key, and it may be at most 500 characters
        // long.
        q.awbjq = m.answers.value(0).trimmed();
        if (q.awbjq.isEmpty()) {
            *refusal = QStringLiteral("没有正确答案");
            return q;
        }
        if (q.awbjq.size() > 500) {
            *refusal = QStringLiteral("答案超过 500 个字");
            return q;
        }
        if (m.answers.size() > 1) {
            // The bank judges one exact text: the others are kept where the teacher reads them.
            added << QStringLiteral("其他可接受的答案：") + m.answers.mid(1).join(QStringLiteral("；"));
            losses->append(QStringLiteral("本题库的填空题只有一个答案，其他可接受的答案（%1）写入了解析").arg(m.answers.mid(1).join(QStringLiteral("；"))));
        }
        break;
    case 5:
        q.awb = m.modelAnswer;
        break;
    default:
        break;
    }
    // True/false and text kinds can still carry answers with feedback as options; that feedback
    // goes to the analysis under the answer's plain text.
    if (m.baseKind >= 3)
        for (const ExchangeOption &o : m.options)
            if (!o.feedback.isEmpty())
                added << QStringLiteral("答案“%1”的反馈：%2").arg(ExchangeText::plainOf(o.text), o.feedback);
    if (!added.isEmpty())
        q.analyse = ExchangeText::appendParagraphs(m.analyse, added);
    // The memo gathers the file's memo, its tags and its foreign id, joined by ；, and is cut to
    // 200 characters with a loss noted.
    QStringList memo;
    if (!m.memo.isEmpty())
        memo << m.memo;
    if (!m.tags.isEmpty())
        memo << QStringLiteral("标签：") + m.tags.join(QStringLiteral("，"));
    if (!m.idNumber.isEmpty())
        memo << QStringLiteral("编号：") + m.idNumber;
    q.memo = memo.join(QStringLiteral("；"));
    if (q.memo.size() > 200) {
        losses->append(QStringLiteral("备注（标签、编号）超过 200 个字，只保留了前 200 个字"));
        q.memo = q.memo.left(200);
    }
    return q;
}

OutcomeWith<MadeFile> exportQuestions(QIODevice &device, const QStringList &gids, ExchangeFormat format)
{
    OutcomeWith<MadeFile> result;
    try {
        const LongWork longWork(MainData());
        const QList<CatalogTreeNode> nodes = CatalogTree::loadAll();
        const CatalogShape shape(nodes);
        QHash<QString, QString> captions;
        for (const CatalogTreeNode &n : nodes)
            captions.insert(n.id, n.caption);
        QHash<QString, int> baseOfKind;
        // Base kinds come from the kinds that MainData lists; a kind not listed falls back to
        // KindTypeOf.
        for (qsizetype i = 0; i < MainData().KindIds.size(); ++i)
            baseOfKind.insert(MainData().KindIds.at(i), ToIntDef0(MainData().KindTypes.value(i)));
        const QHash<QString, double> kindPoints = agreedKindPoints();
        QList<ExchangeQuestion> out;
        int skipped = 0;
        for (const QString &gid : gids) {
            // A gid that loads nothing is passed over without being counted.
            const std::optional<QuestionRecord> r = QuestionStore::Load(gid);
            if (!r)
                continue;
            const int base = baseOfKind.contains(r->kind) ? baseOfKind.value(r->kind) : MainData().KindTypeOf(r->kind);
            if (base < 1 || base > 5) {
                ++skipped;
                continue;
            }
            out.append(fromRecord(*r, base, catalogPath(shape, captions, r->catalogid)));
            // Points are 0 for a kind whose paper rules do not agree.
            out.last().points = kindPoints.value(r->kind, 0);
        }
        int unfit = 0;
        // Aiken can hold only some questions; those that canWrite rejects are removed and counted
        // before writing.
        if (format == ExchangeFormat::Aiken) {
            const qsizetype before = out.size();
            out.removeIf([](const ExchangeQuestion &q) { return !AikenFormat::canWrite(q); });
            unfit = int(before - out.size());
        }
        QString error;
        if (!writeFormat(format, device, out, &error)) {
            result.message = QStringLiteral("导出出错:") + error;
            return result;
        }
        result.ok = true;
        result.message = QStringLiteral("导出完成，共导出 %1 道题").arg(out.size());
        if (skipped > 0)
            result.message += QStringLiteral("；%1 道题的题型没有设定基本题型，未导出").arg(skipped);
        if (unfit > 0)
            result.message += QStringLiteral("；%1 道题不是选项齐全的单选题，Aiken 格式无法保存，未导出").arg(unfit);
    } catch (const DbError &e) {
        // A database error anywhere ends the export, with the error's description as the message.
        result.message = e.describe(QStringLiteral("导出出错:"));
    }
    return result;
}

OutcomeWith<MadeFile> exportToFile(const QString &path, const QStringList &gids, ExchangeFormat format)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed or
    // cancelled export leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        OutcomeWith<MadeFile> r;
        r.message = QStringLiteral("导出出错:无法写入 %1: %2").arg(path, file.errorString());
        return r;
    }
    OutcomeWith<MadeFile> r = exportQuestions(file, gids, format);
    if (!r.ok) {
        file.cancelWriting();
        return r;
    }
    if (!file.commit()) {
        r.ok = false;
        r.message = QStringLiteral("导出出错:无法写入 %1: %2").arg(path, file.errorString());
        return r;
    }
    // The path is set only after the file is committed.
    r.path = path;
    return r;
}

OutcomeWith<ExchangeImportCounts> importFile(const QString &path, const QString &defaultCatalogId, const PlainText &plainText,
                                             ExchangeFormat format, const Typeset &typeset)
{
    // An empty tick list imports every row that the plan does not leave out.
    return importPlan(readPlanFile(path, format, plainText, typeset), {}, defaultCatalogId, plainText);
}

OutcomeWith<ExchangeImportCounts> importDevice(QIODevice &device, const QString &defaultCatalogId, const PlainText &plainText,
                                               ExchangeFormat format, const Typeset &typeset)
{
    return importPlan(readPlan(device, format, plainText, typeset), {}, defaultCatalogId, plainText);
}

ExchangeImportPlan readPlanFile(const QString &path, ExchangeFormat format, const PlainText &plainText, const Typeset &typeset)
{
    QFile file(path);
    // A file that cannot be opened gives a plan with no rows and only a message.
    if (!file.open(QIODevice::ReadOnly)) {
        ExchangeImportPlan plan;
        plan.format = format;
        plan.message = QStringLiteral("无法打开文件 %1: %2").arg(path, file.errorString());
        return plan;
    }
    return readPlan(file, format, plainText, typeset);
}

ExchangeImportPlan readPlan(QIODevice &device, ExchangeFormat format, const PlainText &plainText, const Typeset &typeset)
{
    ExchangeImportPlan plan;
    plan.format = format;
    QString error;
    if (!readFormat(format, device, &plan.file, &error)) {
        // On a read failure the partly read file is discarded, so no rows are made from it.
        plan.file = ExchangeFile();
        plan.message = error + QStringLiteral("。未导入任何题目。");
        return plan;
    }
    // Moodle's filters and GIFT's html texts typeset TeX; Aiken is plain text throughout.
    if (typeset && format != ExchangeFormat::Aiken)
        typeset(&plan.file);
    try {
        Judge judge(plainText);
        plan.rows.reserve(plan.file.questions.size() + plan.file.report.size());
        // The reader's report lines become left-out rows, with the reader's text as the reason.
        for (const ExchangeReportLine &l : plan.file.report) {
            ExchangePlanRow row;
            row.line = l.line;
            row.name = l.name;
            row.type = l.type;
            row.fate = ExchangeFate::LeftOut;
            row.reason = l.text;
            plan.rows.append(row);
        }
        for (qsizetype i = 0; i < plan.file.questions.size(); ++i) {
            const ExchangeQuestion &m = plan.file.questions.at(i);
            // One Judge judges every question in turn, so its record of kept ids makes a later
            // question with an earlier question's id a duplicate.
            const Judgement j = judge.judge(m);
            ExchangePlanRow row;
            row.line = m.line;
            row.name = j.name;
            row.type = m.type;
            row.kindName = j.kindName;
            row.answer = answerText(m, judge.plain());
            row.category = m.category;
            // row.question indexes plan.file.questions; importPlan uses it to find the question
            // again.
            row.question = int(i);
            if (!j.leftOut.isEmpty()) {
                row.fate = ExchangeFate::LeftOut;
                row.reason = j.leftOut;
                row.existing = j.existing;
                // A row left out for having no kind is flagged so that importPlan counts it
                // separately.
                row.noKind = j.kind.isEmpty();
            } else {
                judge.keep(m.gid);
                if (!j.losses.isEmpty()) {
                    row.fate = ExchangeFate::Incomplete;
                    row.reason = j.losses.join(QStringLiteral("；"));
                }
            }
            plan.rows.append(row);
        }
    } catch (const DbError &e) {
        // A database error drops every row and leaves plan.ok unset.
        plan.rows.clear();
        plan.message = e.describe(QStringLiteral("导入出错:"));
        return plan;
    }
    // The reader's own report comes first; the preview lists the file from its top.
    std::stable_sort(plan.rows.begin(), plan.rows.end(), [](const ExchangePlanRow &a, const ExchangePlanRow &b) { return a.line < b.line; });
    plan.ok = true;
    return plan;
}

QStringList catalogPathOf(const QString &catalogId)
{
    // An empty id has an empty path.
    if (catalogId.isEmpty())
        return {};
    const QList<CatalogTreeNode> nodes = CatalogTree::loadAll();
    QHash<QString, QString> captions;
    for (const CatalogTreeNode &n : nodes)
        captions.insert(n.id, n.caption);
    return catalogPath(CatalogShape(nodes), captions, catalogId);
}

// What the preview shows as a row's landing place, following importPlan: below the chosen catalog,
// with the category cut as keptSegments cuts it. A row without a category goes to the chosen
// catalog or, when none is chosen, to the format's catalog.
QStringList landingPath(const ExchangePlanRow &row, const QStringList &chosenPath, ExchangeFormat format)
{
    if (row.fate == ExchangeFate::LeftOut)
        return {};
    if (row.category.isEmpty())
        return chosenPath.isEmpty() ? QStringList{formatCatalog(format)} : chosenPath;
    return chosenPath + keptSegments(row.category, int(chosenPath.size()));
}

OutcomeWith<ExchangeImportCounts> importPlan(const ExchangeImportPlan &plan, const QList<bool> &ticks, const QString &defaultCatalogId,
                                             const PlainText &plainText)
{
    OutcomeWith<ExchangeImportCounts> result;
    if (!plan.ok) {
        result.message = plan.message;
        return result;
    }
    QList<ExchangeReportLine> report;
    int created = 0;
    try {
        TMainData &data = MainData();
        const LongWork longWork(data);
        // Every insert and every new catalog belongs to this one transaction, which is committed
        // only after the last row; a DbError before that returns without committing.
        WriteTransaction tx(data);
        CatalogResolver catalogs;
        // When no default is given, the catalog for questions without a category is resolved once,
        // the first time it is needed.
        QString fallback = defaultCatalogId;
        QuestionInserter inserter;
        Judge judge(plainText);
        const QDateTime now = Clock::nowSeconds();
        // Imported questions get sta 1 when the bank's approval setting is non-zero, and 0
        // otherwise.
        const QString sta = data.SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
        // Duplicates are only counted, with no report line. A question without a kind is counted
        // and also reported, and every other left-out question is reported.
        const auto leaveOut = [&](bool existing, bool noKind, const ExchangeReportLine &line) {
            if (existing) {
                ++result.skippedExisting;
                return;
            }
            if (noKind)
                ++result.skippedNoKind;
            report.append(line);
        };
        for (qsizetype r = 0; r < plan.rows.size(); ++r) {
            const ExchangePlanRow &row = plan.rows.at(r);
            if (row.fate == ExchangeFate::LeftOut) {
                leaveOut(row.existing, row.noKind, {row.line, row.name, row.type, row.reason, false});
                continue;
            }
            // ticks is indexed by plan row, not by question; a row beyond the list counts as
            // unticked.
            if (!ticks.isEmpty() && !ticks.value(r)) {
                ++result.skippedUnticked;
                continue;
            }
            const ExchangeQuestion &m = plan.file.questions.at(row.question);
            // Each question is judged again instead of trusting the preview, since the bank may
            // have changed after the plan was read; kept ids are recorded in the same way.
            Judgement j = judge.judge(m);
            if (!j.leftOut.isEmpty()) {
                leaveOut(j.existing, j.kind.isEmpty(), {m.line, j.name, m.type, j.leftOut, false});
                continue;
            }
            judge.keep(m.gid);
            QuestionRecord &q = j.record;
            QString catalog;
            if (!m.category.isEmpty()) {
                // A file's category is placed below the default catalog, or at the top level when
                // there is no default.
                catalog = catalogs.resolve(m.category, defaultCatalogId);
            } else {
                if (fallback.isEmpty())
                    fallback = catalogs.resolve({formatCatalog(plan.format)});
                catalog = fallback;
            }
            // A question without an id gets a new one.
            q.gid = m.gid.isEmpty() ? NewId() : m.gid;
            q.catalogid = catalog;
            q.kind = j.kind;
            // The plain body text gives both questionsm and the title when the file gives no name.
            const QString body = QuestionRules::BodyText(judge.plain()(q.question));
            q.title = m.name.isEmpty() ? QuestionTitle(body) : QuestionTitle(m.name);
            q.questionsm = body;
            q.questionkeyword = QStringLiteral(" ");
            // Answer keywords are derived by QuestionRules::AnswerKeywordText from the plain text
            // of the model answer.
            q.answerkeyword = QuestionRules::AnswerKeywordText(judge.plain()(q.awb), QStringLiteral(" "));
            q.count1 = 0;
            q.lrsj = now;
            q.uptime = now;
            q.lrr = CurrentUser.Id;
            q.importid = CurrentUser.Id;
            q.sta = sta;
            q.approvenum = QStringLiteral("0");
            // New to this bank: the compare engine looks for near-duplicates among them.
            q.iscompare = 1;
            inserter.insert(q);
            ++result.imported;
            // Each loss of a kept question becomes a report line marked as imported.
            for (const QString &loss : j.losses)
                report.append({m.line, j.name, m.type, loss, true});
        }
        created = catalogs.created;
        tx.commit();
    } catch (const DbError &e) {
        return OutcomeWith<ExchangeImportCounts>::failed(e.describe(QStringLiteral("导入出错:")));
    }
    if (created > 0) {
        // New catalogs get their codes now; a failure leaves them unnumbered until the next time.
        try {
            CatalogTree::RenumberCatalog();
        } catch (const DbError &) {
        }
    }
    // The not-imported report lines include the no-kind ones, which are subtracted so that each is
    // counted once. Example: three such lines, one of them for a missing kind, give skippedUnknown
    // 2 and skippedNoKind 1.
    for (const ExchangeReportLine &l : report)
        if (!l.imported)
            ++result.skippedUnknown;
    result.skippedUnknown -= result.skippedNoKind;
    result.report = report;
    result.ok = true;
    result.message = closingMessage(result);
    return result;
}

bool writeReport(const QList<ExchangeReportLine> &report, QIODevice *device, QString *error)
{
    // The report is written as CSV in the export encoding with a header row first. Writing stops
    // at the first row that fails, and error is filled only when a pointer is given.
    CsvWriter w(device, exportCsvEncoding());
    bool ok = w.writeRow({QStringLiteral("行号"), QStringLiteral("题目名称"), QStringLiteral("题型"), QStringLiteral("结果"), QStringLiteral("说明")});
    for (const ExchangeReportLine &l : report) {
        if (!ok)
            break;
        ok = w.writeRow({QString::number(l.line), l.name, l.type, l.imported ? QStringLiteral("已导入") : QStringLiteral("未导入"), l.text});
    }
    if (!ok && error)
        *error = w.errorString();
    return ok;
}

} // namespace lv::ExchangeTransfer
