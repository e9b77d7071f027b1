/*
 * Fills the bank that MainData has open with a generated, school-like bank: the catalog tree
 * first, in one transaction, with a weight for each section; then each question, saved one at a
 * time through QuestionStore::Save; then, when tests are asked for, papers, scoring rows, attempts
 * and answer history in a second transaction. Maker holds the seeded engine and the skewed word
 * and stem draws. fillRealisticBank takes its other draws from that same engine, so one seed and
 * size give one sequence. SQLite's synchronous setting is turned off while questions go in and set
 * to FULL before returning.
 */
#include "RealisticBank.h"

#include "bank/CatalogTree.h"
#include "bank/QuestionEntry.h"
#include "core/Common.h"
#include "core/MainData.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QMap>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace lv::bench {

namespace {

// The literals in this file are UTF-8, so they are converted explicitly to keep the Chinese text
// intact.
QString u8(const char *t)
{
    return QString::fromUtf8(t);
}

// Weights falling as 1/(i+1)^skew: a few large, many small.
std::discrete_distribution<int> skewed(int n, double skew)
{
    // Example, n = 3 and skew 1: weights 1, 0.5 and 0.333, which discrete_distribution normalises
    // to about 0.55, 0.27 and 0.18, so index 0 is drawn most often.
    std::vector<double> w;
    for (int i = 0; i < n; ++i)
        w.push_back(1.0 / std::pow(double(i + 1), skew));
    return std::discrete_distribution<int>(w.begin(), w.end());
}

// Drawn through Maker's m_stem, so earlier entries come up more often; commonStems also hands
// these out to the benchmarks.
const char *const Stems[] = {
    "下列说法正确的是", "下列说法错误的是", "下列关于", "关于下列叙述，正确的是", "已知函数", "如图所示，",
    "阅读下面的文字，完成下列各题。", "根据材料回答问题：", "计算：", "解方程：", "下列各组词语中，加点字的读音完全正确的一项是",
    "下列句子中，没有语病的一项是", "填空：", "判断下列说法是否正确：", "某同学在实验中", "在平面直角坐标系中，", "已知数列",
    "如图，在△ABC中，", "用化学方程式表示", "下列物质中，属于", "读图，回答下列问题。", "翻译下列句子：",
    "根据短文内容，选择最佳答案。", "下面是某班同学",
};

// Drawn through Maker's m_word with skew 0.6, so the early entries dominate and the single
// characters near the end are rare.
const char *const Words[] = {
    "方程", "二次方程", "方程组", "函数", "一次函数", "细胞", "细胞膜", "赤壁赋", "三角形", "平行四边形", "面积", "周长",
    "化学反应", "氧化", "电流", "电压", "电阻", "速度", "加速度", "牛顿定律", "光合作用", "遗传", "古诗", "文言文", "阅读理解",
    "英语", "语法", "单词", "朝代", "气候", "河流", "实验", "结果", "分析", "解释", "判断", "的", "和", "中", "在", "是", "为",
    "值", "个", "不", "某", "学生", "已知", "求", "，", "。", "x", "y", "2", "3", "ABC", "（", "）", "的取值范围", "的大小关系",
};

// Rows are padded to four with nullptr; options() skips the nulls, so the first set yields only
// two options.
const char *const OptionSets[][4] = {
    {"正确", "错误", nullptr, nullptr},
    {"①②", "②③", "①③", "①②③"},
    {"甲", "乙", "丙", "丁"},
    {"增大", "减小", "不变", "无法确定"},
};

const char *const HtmlHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\nhr { height: 1px; border-width: 0; }\n"
    "li.unchecked::marker { content: \"\\2610\"; }\nli.checked::marker { content: \"\\2612\"; }\n"
    "</style></head><body style=\" font-family:'Noto Sans CJK SC'; font-size:10.5pt; font-weight:400; font-style:normal;\">\n";
const char *const Para = "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
                         "text-indent:0px;\">";

// Each paragraph is HTML-escaped and wrapped in its own Para; a non-empty picture goes after them
// as a base64 data URI inside one more paragraph.
QByteArray html(const QStringList &paragraphs, const QByteArray &picture = {})
{
    QByteArray out(HtmlHead);
    for (const QString &p : paragraphs)
        out += Para + p.toHtmlEscaped().toUtf8() + "</p>\n";
    if (!picture.isEmpty())
        out += QByteArray(Para) + "<img src=\"data:image/png;base64," + picture.toBase64() + "\" /></p>\n";
    out += "</body></html>";
    return out;
}

// All of its draws advance the one engine seeded in the constructor, so any added or reordered
// call changes everything generated after it.
class Maker
{
public:
    explicit Maker(unsigned seed)
        : m_random(seed)
        , m_word(skewed(int(std::size(Words)), 0.6))
        , m_stem(skewed(int(std::size(Stems)), 0.5))
    {
    }
    // Returns the engine by reference, so fillRealisticBank's draws interleave with Maker's in one
    // stream.
    std::mt19937 &random() { return m_random; }
    // A fresh distribution on each call, giving a value in [0, 1).
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }

    // The whole stem: six in ten open with a common stem; 40 to 90 characters.
    QString stem()
    {
        // The target is 40 to 90 characters (40 plus a value from 0 to 50). Whole words are added
        // until it is reached, so the result can overshoot by up to one word.
        QString t = uniform() < 0.6 ? u8(Stems[m_stem(m_random)]) : QString();
        const int target = 40 + int(m_random() % 51);
        while (t.size() < target)
            t += u8(Words[m_word(m_random)]);
        return t;
    }
    // With shared set, one of the four sets is picked uniformly. Otherwise four options are built,
    // each of one to three skewed words.
    QStringList options(bool shared)
    {
        QStringList out;
        if (shared) {
            const auto &set = OptionSets[m_random() % std::size(OptionSets)];
            for (const char *o : set)
                if (o)
                    out << u8(o);
            return out;
        }
        for (int i = 0; i < 4; ++i) {
            QString o;
            for (int w = 0, n = 1 + int(m_random() % 3); w < n; ++w)
                o += u8(Words[m_word(m_random)]);
            out << o;
        }
        return out;
    }

private:
    std::mt19937 m_random;
    std::discrete_distribution<int> m_word, m_stem;
};

// A section of the catalog tree and its relative chance of receiving a question.
struct Leaf
{
    QString id;
    double weight;
};

// Turns a failed statement into a DbError carrying the query text, so one failure stops the whole
// fill.
void run(QSqlQuery &q)
{
    if (!q.exec())
        throw DbError::from(q.lastError(), q.lastQuery());
}

} // namespace

// Built once, on the first call; a function-local static is initialised only once, even with
// several threads calling.
const QStringList &commonStems()
{
    static const QStringList stems = [] {
        QStringList out;
        for (const char *s : Stems)
            out << u8(s);
        return out;
    }();
    return stems;
}

RealisticBankFilled fillRealisticBank(const RealisticBankSize &size, const std::function<void(int, int)> &progress)
{
    // LoadKinds comes first because KindIds is read below to weight and name the kinds.
    TMainData &data = MainData();
    data.LoadKinds();
    RealisticBankFilled filled;
    Maker maker(size.seed);
    std::mt19937 &random = maker.random();

    // Catalogs: 8 subjects, 3 to 12 chapters each, 1 to 10 sections each; each level skewed.
    std::vector<Leaf> leaves;
    {
        // All catalogs go in under one transaction; ilevel is "0", "1" and "2" for subject,
        // chapter and section.
        WriteTransaction tx(data);
        QSqlQuery insert(data.db());
        insert.prepare(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(?,?,?,' ',?,' ')"));
        const char *const subjects[] = {"数学", "语文", "英语", "物理", "化学", "生物", "历史", "地理"};
        for (int s = 0; s < 8; ++s) {
            const QString sid = NewId();
            filled.subjectIds << sid;
            filled.catalogIds << sid;
            insert.addBindValue(sid);
            insert.addBindValue(QString());
            insert.addBindValue(u8(subjects[s]));
            insert.addBindValue(QStringLiteral("0"));
            run(insert);
            // Three to twelve chapters per subject and one to ten sections per chapter.
            const int chapters = 3 + int(random() % 10);
            for (int c = 0; c < chapters; ++c) {
                const QString cid = NewId();
                filled.catalogIds << cid;
                insert.addBindValue(cid);
                insert.addBindValue(sid);
                insert.addBindValue(QStringLiteral("第%1章").arg(c + 1));
                insert.addBindValue(QStringLiteral("1"));
                run(insert);
                const int sections = 1 + int(random() % 10);
                for (int n = 0; n < sections; ++n) {
                    const QString nid = NewId();
                    filled.catalogIds << nid;
                    insert.addBindValue(nid);
                    insert.addBindValue(cid);
                    insert.addBindValue(QStringLiteral("第%1节").arg(n + 1));
                    insert.addBindValue(QStringLiteral("2"));
                    run(insert);
                    // The weight falls with the square of the subject's position and linearly with
                    // chapter and section. Example: subject 1, chapter 2, section 1 gives 1/4/3/2
                    // = 1/24, against 1 for the first section of the first subject. That is why
                    // subjectIds come out largest first.
                    leaves.push_back({nid, 1.0 / ((s + 1) * (s + 1)) / (c + 1) / (n + 1)});
                }
            }
        }
        tx.commit();
    }
    CatalogTree::RenumberCatalog();
    std::vector<double> leafWeights;
    for (const Leaf &l : leaves)
        leafWeights.push_back(l.weight);
    // Indices of leafPick match positions in leaves.
    std::discrete_distribution<int> leafPick(leafWeights.begin(), leafWeights.end());

    const QStringList surnames = {u8("张"), u8("李"), u8("王"), u8("赵"), u8("刘"), u8("陈"), u8("杨"), u8("黄"), u8("周"), u8("吴"),
                                  u8("徐"), u8("孙"), u8("马"), u8("朱"), u8("胡"), u8("郭"), u8("何"), u8("高"), u8("林"), u8("罗")};
    // The first 20 teachers are one surname each with the suffix. From t = 20 the surnames repeat
    // with the number appended, e.g. t = 20 reuses the first surname with "老师20", so every name
    // stays distinct.
    for (int t = 0; t < 30; ++t)
        filled.teachers << surnames.at(t % surnames.size()) + (t < surnames.size() ? u8("老师") : u8("老师%1").arg(t));
    // Skew 1.0: teacher 0 has weight 1, teacher 1 has 0.5, and so on, so teachers come out most
    // questions first.
    std::discrete_distribution<int> teacherPick = skewed(int(filled.teachers.size()), 1.0);
    // Single choice leads, then fill-in, true/false, multiple choice; the rest are few.
    std::vector<double> kindWeights;
    // Weights go by position in KindIds: 45, 12, 15 and 18 for the first four, 3 for each other.
    // Example with six kinds: 45/96, about 47 %, for kind 0. Options are added for kinds 0 and 3,
    // and drills always use kind 1.
    for (qsizetype k = 0; k < data.KindIds.size(); ++k)
        kindWeights.push_back(k == 0 ? 45 : k == 1 ? 12 : k == 2 ? 15 : k == 3 ? 18 : 3);
    std::discrete_distribution<int> kindPick(kindWeights.begin(), kindWeights.end());
    // Forty pictures of 8,000 to 39,999 random bytes behind a fixed eight-byte prefix; the skewed
    // pick makes a few of them recur often.
    std::discrete_distribution<int> picturePick = skewed(40, 1.0);
    std::vector<QByteArray> pictures;
    for (int p = 0; p < 40; ++p) {
        QByteArray bytes(8000 + int(random() % 32000), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random());
        pictures.push_back(QByteArray("\x89PNG\r\n\x1a\n", 8) + bytes);
    }
    // The first user by name records every question and grades the attempts.
    const QString admin = data.scalar(QStringLiteral("select id from kx_user order by name")).toString();
    const QDateTime start(QDate(2021, 9, 1), QTime(8, 0));
    // Five years in seconds. Question i is timed at span*i/questions plus up to 599 s, e.g. i =
    // 100,000 of 200,000 lands halfway. The max guards against zero questions.
    const qint64 span = 5LL * 365 * 24 * 3600;

    // The filling is the program's own save of a new question, one transaction each; only the
    // disk's flush per commit is left out while it runs.
    QSqlQuery(data.db()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    // Only the fields the answer-history rows copy are kept for each question.
    struct Shown
    {
        QString gid, kind, catalogid, qlevel, title;
    };
    QList<Shown> inBank;
    for (int i = 0; i < size.questions; ++i) {
        QuestionRecord q;
        q.gid = NewId();
        q.catalogid = leaves.at(size_t(leafPick(random))).id;
        // Drills always take kind index 1.
        const int kind = size.drills ? 1 : kindPick(random);
        q.kind = data.KindIds.value(kind);
        q.qlevel = QString::number(1 + int(random() % 3));
        q.writer = filled.teachers.at(teacherPick(random));
        int first = 0, second = 0, more = 0;
        if (size.drills) {
            first = 1 + int(random() % 999);
            second = 1 + int(random() % 999);
            more = 1 + int(random() % 99);
        }
        const QString stem = size.drills ? u8("某商店第一天卖出%1千克苹果，第二天卖出%2千克，第三天比第二天多卖%3千克，三天一共卖出多少千克苹果？")
                                               .arg(first)
                                               .arg(second)
                                               .arg(more)
                                         : maker.stem();
        // The title is the first 25 characters of the stem.
        q.title = stem.left(25);
        QStringList paragraphs{stem};
        const bool choice = kind == 0 || kind == 3;
        if (choice) {
            // One choice question in three takes a shared set. Labels run A, B, … with a
            // full-width dot, so the two-option set gives only A and B.
            const QStringList options = maker.options(maker.uniform() < 1.0 / 3);
            for (qsizetype o = 0; o < options.size(); ++o)
                paragraphs << QString(QChar(char16_t(u'A' + o))) + u8("．") + options.at(o);
        }
        // One question in five carries a picture. The picture draw happens only then, so it shifts
        // the stream for later questions.
        const bool picture = random() % 5 == 0;
        q.question = html(paragraphs, picture ? pictures.at(size_t(picturePick(random))) : QByteArray());
        // Plain text of the body: the paragraphs joined with no separator.
        q.questionsm = paragraphs.join(QString());
        const QString answer = size.drills ? QString::number(first + 2 * second + more)
                               : choice    ? QString(QChar(char16_t(u'A' + random() % 4)))
                                           : maker.stem().left(12);
        q.awb = html({answer});
        q.answerkeyword = answer;
        q.analyse = html({u8("【分析】") + maker.stem().left(30)});
        // Geometric with p = 0.5: 0 half the time, 1 a quarter of the time, and so on.
        q.count1 = int(std::geometric_distribution<int>(0.5)(random));
        q.lrsj = start.addSecs(span * i / std::max(1, size.questions) + qint64(random() % 600));
        q.uptime = q.lrsj;
        q.lrr = admin;
        const int state = int(random() % 100);
        // A draw from 0 to 89 gives "0" (90 %), 90 to 97 gives "1" (8 %), and 98 or 99 gives "2"
        // (2 %).
        q.sta = state < 90 ? QStringLiteral("0") : state < 98 ? QStringLiteral("1") : QStringLiteral("2");
        q.approvenum = QStringLiteral("0");
        QuestionStore::Save(q, true);
        // Only questions with state "0" can go on papers, and only the first 20,000 of them.
        if (q.sta == QLatin1String("0") && inBank.size() < 20000)
            inBank << Shown{q.gid, q.kind, q.catalogid, q.qlevel, q.title};
        // Reports at 5,000, 10,000 and so on, and at the end: i = 4999 calls progress(5000,
        // total).
        if (progress && (i % 5000 == 4999 || i + 1 == size.questions))
            progress(i + 1, size.questions);
    }

    // Tests: a paper of paperSize questions each (two points a question), attempts with their
    // answer rows as grading leaves them (the copies of the questions' bodies left out, to keep
    // the bank within a test machine's disk). Nearly every attempt is graded; a few wait for
    // their grader, a few students never came. Times are stored as the program stores them.
    if (size.tests > 0 && !inBank.isEmpty()) {
        // Every test row goes into one transaction.
        WriteTransaction tx(data);
        QSqlQuery paper(data.db()), member(data.db()), scoring(data.db()), test(data.db()), xs(data.db()), his(data.db());
        paper.prepare(QStringLiteral("insert into kx_exammain(gid,title,lrr,lrsj,genkind) values(?,?,?,?,0)"));
        member.prepare(QStringLiteral("insert into kx_examquestion(gid,examid,questionid,sort1) values(?,?,?,?)"));
        scoring.prepare(QStringLiteral("insert into kx_examscore(gid,exid,kind,qlevel,fz,sl,sort1) values(?,?,?,1,2,?,?)"));
        test.prepare(QStringLiteral("insert into kx_testset(gid,tname,tksfs,tbegintime,tendtime,tkssc,isfinish) values(?,?,1,?,?,60,1)"));
        xs.prepare(QStringLiteral("insert into kx_testxs(gid,testid,loginname,truename,examid,kssj,jssj,isfinish,ispj,pjr,score1) "
                                  "values(?,?,?,?,?,?,?,0,?,?,?)"));
        his.prepare(QStringLiteral("insert into kx_question_his(gid,qgid,catalogid,kind,qlevel,title,testxsid,examid,testid,sort1,"
                                   "isright,score1,score2,lrr,lrsj) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        for (int t = 0; t < size.tests; ++t) {
            const QString paperId = NewId(), testId = NewId();
            // Each test is a week after the one before.
            const QDateTime when = start.addDays(7 * t);
            paper.addBindValue(paperId);
            paper.addBindValue(u8("第%1次测验试卷").arg(t + 1));
            paper.addBindValue(admin);
            paper.addBindValue(TMainData::bindTime(when));
            run(paper);
            QList<Shown> qs;
            QMap<QString, int> kinds;
            // Questions are drawn uniformly with replacement, so a paper can hold one question
            // twice. kinds counts the questions of each kind, in QMap's key order.
            for (int n = 0; n < size.paperSize; ++n) {
                qs << inBank.at(int(random() % inBank.size()));
                ++kinds[qs.constLast().kind];
                member.addBindValue(NewId());
                member.addBindValue(paperId);
                member.addBindValue(qs.constLast().gid);
                // sort1 runs in steps of 10: 0, 10, 20, ….
                member.addBindValue(n * 10);
                run(member);
            }
            // One scoring row per distinct kind on the paper, with its count as sl and sort1 from
            // its position in key order: 0, 10, 20.
            for (auto k = kinds.cbegin(); k != kinds.cend(); ++k) {
                scoring.addBindValue(NewId());
                scoring.addBindValue(paperId);
                scoring.addBindValue(k.key());
                scoring.addBindValue(k.value());
                scoring.addBindValue(int(std::distance(kinds.cbegin(), k)) * 10);
                run(scoring);
            }
            test.addBindValue(testId);
            test.addBindValue(u8("%1第%2次测验").arg(u8(t % 2 ? "数学" : "语文")).arg(t + 1));
            test.addBindValue(TMainData::bindTime(when));
            test.addBindValue(TMainData::bindTime(when.addSecs(3600)));
            run(test);
            filled.testIds << testId;
            for (int a = 0; a < size.attempts; ++a) {
                const QString x = NewId();
                // Logins are zero-padded to three digits (s000, s001); from 1,000 on they simply
                // grow longer.
                const QString login = u8("s%1").arg(a, 3, 10, QLatin1Char('0'));
                // Each student gets one chance, between 0.2 and 0.95, of answering any question
                // right.
                const double ability = 0.2 + 0.75 * maker.uniform();
                const int fate = int(random() % 100);
                // A draw of 0 means absent (1 %), 1 or 2 means waiting for grading (2 %), the rest
                // are graded. An absent student writes no answer rows.
                const bool absent = fate == 0, waiting = fate < 3 && !absent;
                int total = 0;
                for (int n = 0; !absent && n < size.paperSize; ++n) {
                    const bool right = maker.uniform() < ability;
                    // Two points per right answer; e.g. 30 right of 50 gives 60.
                    total += right ? 2 : 0;
                    his.addBindValue(NewId());
                    his.addBindValue(qs.at(n).gid);
                    his.addBindValue(qs.at(n).catalogid);
                    his.addBindValue(qs.at(n).kind);
                    his.addBindValue(qs.at(n).qlevel);
                    his.addBindValue(qs.at(n).title);
                    his.addBindValue(x);
                    his.addBindValue(paperId);
                    his.addBindValue(testId);
                    his.addBindValue(n * 10);
                    his.addBindValue(right ? u8("正确") : u8("错误"));
                    his.addBindValue(right ? 2 : 0);
                    his.addBindValue(right ? 2 : 0);
                    his.addBindValue(login);
                    his.addBindValue(TMainData::bindTime(when.addSecs(60 * n)));
                    run(his);
                }
                xs.addBindValue(x);
                xs.addBindValue(testId);
                xs.addBindValue(login);
                xs.addBindValue(u8("学生%1").arg(a));
                xs.addBindValue(absent ? QString() : paperId);
                // Absent attempts store null times, typed as strings.
                xs.addBindValue(absent ? QVariant(QMetaType::fromType<QString>()) : TMainData::bindTime(when));
                xs.addBindValue(absent ? QVariant(QMetaType::fromType<QString>()) : TMainData::bindTime(when.addSecs(3000)));
                xs.addBindValue(waiting ? 1 : 0);
                // Waiting and absent attempts have no grader and a null score; ispj is 1 only for
                // waiting ones.
                xs.addBindValue(waiting || absent ? QString() : admin);
                xs.addBindValue(waiting || absent ? QVariant(QMetaType::fromType<QString>()) : QVariant(total));
                run(xs);
            }
        }
        tx.commit();
    }
    // Restores full syncing, on the success path only.
    QSqlQuery(data.db()).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    return filled;
}

RealisticBankFilled fillRealisticBankShowingProgress(const RealisticBankSize &size)
{
    QElapsedTimer t;
    t.start();
    // The count is redrawn in place with a carriage return, and the line ends when done reaches
    // total. The seconds count from before the catalogs went in.
    return fillRealisticBank(size, [&](int done, int total) {
        std::fprintf(stderr, "\r  %d / %d questions (%.0f s)", done, total, double(t.elapsed()) / 1000);
        if (done == total)
            std::fprintf(stderr, "\n");
    });
}

} // namespace lv::bench
