#include "transfer/MoodleTransfer.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "transfer/QuestionRows.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace lv::MoodleTransfer {
namespace {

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
    if (!shape.contains(id))
        return path;
    // The shape gives every node a finite way up, cycles included.
    for (QString at = id; !at.isEmpty(); at = shape.parentOf(at)) {
        path.prepend(captions.value(at));
        if (path.size() > shape.maxDepth() + 1)
            break;
    }
    return path;
}

// Finds catalogs by their caption path from the top, making the ones that are missing.
class CatalogResolver
{
public:
    CatalogResolver()
    {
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
        }
    }
    QString resolve(const QStringList &path)
    {
        QString parent;
        for (const QString &segment : path) {
            const QString caption = segment.left(50);
            const QString key = parent + u'\n' + caption;
            QString id = m_byKey.value(key);
            if (id.isEmpty()) {
                id = CatalogTree::addNode(parent, caption);
                m_byKey.insert(key, id);
                ++created;
            }
            parent = id;
        }
        return parent;
    }
    int created = 0;

private:
    QHash<QString, QString> m_byKey;
};

QString closingMessage(const MoodleImportResult &r)
{
    QString text = QStringLiteral("导入完成，共导入 %1 道题").arg(r.imported);
    if (r.skippedUnknown > 0)
        text += QStringLiteral("；跳过 %1 道不支持的题型").arg(r.skippedUnknown);
    if (r.skippedNoKind > 0)
        text += QStringLiteral("；%1 道题在本题库中没有对应的题型，未导入").arg(r.skippedNoKind);
    if (r.skippedExisting > 0)
        text += QStringLiteral("；%1 道题已在题库中，未重复导入").arg(r.skippedExisting);
    return text;
}

} // namespace

TransferResult exportQuestions(QIODevice &device, const QStringList &gids)
{
    TransferResult result;
    try {
        const LongWork longWork(MainData());
        const QList<CatalogTreeNode> nodes = CatalogTree::loadAll();
        const CatalogShape shape(nodes);
        QHash<QString, QString> captions;
        for (const CatalogTreeNode &n : nodes)
            captions.insert(n.id, n.caption);
        QHash<QString, int> baseOfKind;
        for (qsizetype i = 0; i < MainData().KindIds.size(); ++i)
            baseOfKind.insert(MainData().KindIds.at(i), ToIntDef0(MainData().KindTypes.value(i)));
        QList<MoodleQuestion> out;
        int skipped = 0;
        for (const QString &gid : gids) {
            const std::optional<QuestionRecord> r = QuestionStore::Load(gid);
            if (!r)
                continue;
            MoodleQuestion m;
            m.baseKind = baseOfKind.contains(r->kind) ? baseOfKind.value(r->kind) : MainData().KindTypeOf(r->kind);
            if (m.baseKind < 1 || m.baseKind > 5) {
                ++skipped;
                continue;
            }
            m.gid = r->gid;
            m.name = r->title;
            m.category = catalogPath(shape, captions, r->catalogid);
            m.body = r->question;
            m.analyse = r->analyse;
            m.modelAnswer = r->awb;
            m.adx = r->adx;
            m.adxt = r->adxt;
            m.apd = r->apd;
            m.awbjq = r->awbjq;
            m.qlevel = r->qlevel;
            m.writer = r->writer;
            m.memo = r->memo;
            out.append(std::move(m));
        }
        QString error;
        if (!MoodleXml::write(device, out, &error)) {
            result.message = QStringLiteral("导出出错:") + error;
            return result;
        }
        result.ok = true;
        result.message = QStringLiteral("导出完成，共导出 %1 道题").arg(out.size());
        if (skipped > 0)
            result.message += QStringLiteral("；%1 道题的题型没有设定基本题型，未导出").arg(skipped);
    } catch (const DbError &e) {
        result.message = e.describe(QStringLiteral("导出出错:"));
    }
    return result;
}

TransferResult exportToFile(const QString &path, const QStringList &gids)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        TransferResult r;
        r.message = QStringLiteral("导出出错:无法写入 %1: %2").arg(path, file.errorString());
        return r;
    }
    TransferResult r = exportQuestions(file, gids);
    if (!r.ok) {
        file.cancelWriting();
        return r;
    }
    if (!file.commit()) {
        r.ok = false;
        r.message = QStringLiteral("导出出错:无法写入 %1: %2").arg(path, file.errorString());
        return r;
    }
    r.path = path;
    return r;
}

MoodleImportResult importFile(const QString &path, const QString &defaultCatalogId, const PlainText &plainText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MoodleImportResult r;
        r.message = QStringLiteral("无法打开文件 %1: %2").arg(path, file.errorString());
        return r;
    }
    return importDevice(file, defaultCatalogId, plainText);
}

MoodleImportResult importDevice(QIODevice &device, const QString &defaultCatalogId, const PlainText &plainTextArg)
{
    MoodleImportResult result;
    MoodleFile parsed;
    QString error;
    if (!MoodleXml::read(device, &parsed, &error)) {
        result.message = error + QStringLiteral("。未导入任何题目。");
        return result;
    }
    const PlainText plain = plainTextArg ? plainTextArg : PlainText(roughPlainText);
    result.skippedUnknown = parsed.skippedUnknown;
    int created = 0;
    try {
        TMainData &data = MainData();
        const LongWork longWork(data);
        WriteTransaction tx(data);
        CatalogResolver catalogs;
        QString fallback = defaultCatalogId;
        QuestionInserter inserter;
        QSet<QString> seen;
        const QDateTime now = Clock::nowSeconds();
        const QString sta = data.SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
        for (const MoodleQuestion &m : parsed.questions) {
            QString kind;
            for (qsizetype i = 0; i < data.KindIds.size() && kind.isEmpty(); ++i)
                if (ToIntDef0(data.KindTypes.value(i)) == m.baseKind)
                    kind = data.KindIds.at(i);
            if (kind.isEmpty()) {
                ++result.skippedNoKind;
                continue;
            }
            QString gid = m.gid;
            if (!gid.isEmpty()
                && (seen.contains(gid)
                    || data.scalar(QStringLiteral("select count(*) from kx_question where gid=:g"), {{QStringLiteral("g"), gid}}).toInt() > 0)) {
                ++result.skippedExisting;
                continue;
            }
            if (gid.isEmpty())
                gid = NewId();
            seen.insert(gid);
            QString catalog;
            if (!m.category.isEmpty()) {
                catalog = catalogs.resolve(m.category);
            } else {
                if (fallback.isEmpty())
                    fallback = catalogs.resolve({QStringLiteral("Moodle导入")});
                catalog = fallback;
            }
            QuestionRecord q;
            q.gid = gid;
            q.catalogid = catalog;
            q.kind = kind;
            q.qlevel = m.qlevel.isEmpty() ? QStringLiteral("2") : m.qlevel;
            q.writer = m.writer;
            q.memo = m.memo;
            q.question = m.body;
            const QString body = QuestionRules::BodyText(plain(m.body));
            q.title = m.name.isEmpty() ? QuestionTitle(body) : QuestionTitle(m.name);
            q.questionsm = body;
            q.questionkeyword = QStringLiteral(" ");
            q.adx = m.adx;
            q.adxt = m.adxt;
            q.apd = m.apd;
            q.awbjq = m.awbjq;
            q.awb = m.modelAnswer;
            q.answerkeyword = QuestionRules::AnswerKeywordText(plain(m.modelAnswer), QStringLiteral(" "));
            q.analyse = m.analyse;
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
        }
        created = catalogs.created;
        tx.commit();
    } catch (const DbError &e) {
        result = MoodleImportResult();
        result.message = e.describe(QStringLiteral("导入出错:"));
        return result;
    }
    if (created > 0) {
        // New catalogs get their codes now; a failure leaves them unnumbered until the next time.
        try {
            CatalogTree::RenumberCatalog();
        } catch (const DbError &) {
        }
    }
    result.ok = true;
    result.message = closingMessage(result);
    return result;
}

} // namespace lv::MoodleTransfer
