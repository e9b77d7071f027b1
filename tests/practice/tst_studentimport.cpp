#include "Fixtures.h"
#include "PracticeFixture.h"
#include "core/TextCodec.h"
#include "practice/StudentCsv.h"
#include "practice/TestSetup.h"

#include <QTest>

using namespace lv;
using fx::str;

Q_DECLARE_METATYPE(QList<QStringList>)

class TestStudentImport final : public QObject
{
    Q_OBJECT
private slots:
    void readsFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty, or a fragment of the message
        QTest::addColumn<QList<QStringList>>("rows");
        const QByteArray text = str("登录名,姓名,密码\r\nzs,张三,p1\r\nls,李四,p,extra\r\n").toUtf8();
        const QList<QStringList> two{{str("zs"), str("张三"), str("p1")}, {str("ls"), str("李四"), str("p")}};
        QTest::newRow("gbk") << toGbk(QString::fromUtf8(text)) << QString() << two;
        QTest::newRow("utf8") << text << QString() << two;
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF") + text << QString() << two;
        QTest::newRow("no final break") << QByteArray("h\nzs,Z,p") << QString() << QList<QStringList>{{str("zs"), str("Z"), str("p")}};
        QTest::newRow("heading only") << QByteArray("h,h,h\n") << QString() << QList<QStringList>{};
        QTest::newRow("empty") << QByteArray() << QString() << QList<QStringList>{};
        QTest::newRow("missing column") << QByteArray("h\na,b,c\nzs,Z\nc,d,e\n") << str("第3行缺少字段") << QList<QStringList>{};
        QTest::newRow("empty line") << QByteArray("h\na,b,c\n\nc,d,e\n") << str("第3行是空行") << QList<QStringList>{};
        QTest::newRow("no login") << QByteArray("h\n,b,c\n") << str("第2行缺少登录名") << QList<QStringList>{};
        QTest::newRow("long name") << QByteArray("h\n") + QByteArray(51, 'x') + ",b,c\n" << str("第2行登录名超过50个字")
                                   << QList<QStringList>{};
        QTest::newRow("utf16") << QByteArray("\xFF\xFEh\0\n\0", 6) << str("编码无法识别") << QList<QStringList>{};
        QTest::newRow("broken gbk") << QByteArray("h\nzs,\xD5\x0A,p\n") << str("编码无法识别") << QList<QStringList>{};
        // Quoting as spreadsheets write it.
        QTest::newRow("quoted comma") << str("h\r\nls,\"李四,王\",p\r\n").toUtf8() << QString()
                                      << QList<QStringList>{{str("ls"), str("李四,王"), str("p")}};
        QTest::newRow("doubled quote") << QByteArray("h\nzs,\"Z \"\"Q\"\"\",\"p\"\"1\"\n") << QString()
                                       << QList<QStringList>{{str("zs"), str("Z \"Q\""), str("p\"1")}};
        QTest::newRow("cr only") << QByteArray("h\ra,b,c\rd,e,f\r") << QString()
                                 << QList<QStringList>{{str("a"), str("b"), str("c")}, {str("d"), str("e"), str("f")}};
        QTest::newRow("mixed ends") << QByteArray("h\r\na,b,c\nd,e,f\rg,h,i") << QString()
                                    << QList<QStringList>{{str("a"), str("b"), str("c")}, {str("d"), str("e"), str("f")}, {str("g"), str("h"), str("i")}};
        QTest::newRow("blanks trimmed") << toGbk(str("h\n s1 , 张三 ,pw\n")) << QString()
                                        << QList<QStringList>{{str("s1"), str("张三"), str("pw")}};
        QTest::newRow("padded password") << QByteArray("h\ns1, Z, pw\n") << str("第2行的密码前后有空格") << QList<QStringList>{};
        QTest::newRow("quote left open") << QByteArray("h\na,b,c\nd,\"e,f\n") << str("第3行的引号没有结束") << QList<QStringList>{};
        QTest::newRow("line break in name") << QByteArray("h\na,\"b\nc\",d\n") << str("第2行的姓名或密码中有换行") << QList<QStringList>{};
        QTest::newRow("comma in login") << QByteArray("h\n\"a,b\",c,d\n") << str("第2行的登录名中不能有逗号") << QList<QStringList>{};
        QTest::newRow("too big") << QByteArray(StudentFileMaxBytes + 1, 'a') << str("文件太大") << QList<QStringList>{};
    }
    void readsFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QList<QStringList>, rows);
        const StudentFile file = readStudentCsv(bytes);
        if (error.isEmpty())
            QCOMPARE(file.error, QString());
        else
            QVERIFY2(file.error.contains(error), qPrintable(file.error));
        QCOMPARE(file.rows.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(file.rows.at(i).loginname, rows.at(i).at(0));
            QCOMPARE(file.rows.at(i).truename, rows.at(i).at(1));
            QCOMPARE(file.rows.at(i).password, rows.at(i).at(2));
            QCOMPARE(file.rows.at(i).line, int(i + 2));
        }
    }

    void importsAccounts_data() { addEngineRows(); }
    void importsAccounts()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        const QString tmpl = fx::addStaff(str("tmpl"), str("模板"), 2, 1);
        const QString teacher = fx::addStaff(str("wang"), str("王老师"));
        TestRow a = fx::addTest(str("期中"), 1, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), 60, {}, {}, tmpl);
        TestRow b = fx::addTest(str("期末"), 1, QDateTime(QDate(2026, 6, 1), QTime(9, 0)), 60, {}, {}, tmpl);
        TestRow none = fx::addTest(str("无模板"), 1, QDateTime(QDate(2026, 6, 1), QTime(9, 0)), 60, {});

        // A file naming a teacher's or an administrator's account imports nothing and leaves the
        // account as it was: its owner keeps his password and rights.
        const QString adminPwd = MainData().scalar(str("select pwd from kx_user where name='admin'")).toString();
        for (const QString &staff : {str("wang"), str("admin")}) {
            const StudentFile taking = readStudentCsv((str("h\nzs,张三,secret1\n") + staff + str(",王同学,secret2\n")).toUtf8());
            QVERIFY(taking.error.isEmpty());
            const QString refusal = TestSetup::importStudents(a.gid, taking.rows);
            QVERIFY2(refusal.contains(str("第3行")) && refusal.contains(staff), qPrintable(refusal));
        }
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='zs'")), 0);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='wang' and truename='王老师' and (attr is null or attr='')")), 1);
        QCOMPARE(MainData().scalar(str("select pwd from kx_user where name='admin'")).toString(), adminPwd);

        const StudentFile file = readStudentCsv(str("h\nzs,张三,secret1\nli,李同学,secret2\n").toUtf8());
        QVERIFY(file.error.isEmpty());
        // Without a rights template nothing is imported.
        QVERIFY(TestSetup::importStudents(none.gid, file.rows).contains(str("权限模板")));
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs")), 0);

        for (int round = 0; round < 2; ++round)
            QCOMPARE(TestSetup::importStudents(a.gid, file.rows), QString());
        QCOMPARE(TestSetup::importStudents(b.gid, file.rows.mid(0, 1)), QString());
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where testid=:t"), {{str("t"), a.gid}}), 2);
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where loginname='zs'")), 2);
        QCOMPARE(fx::countOf(str("select count(*) from kx_user where name='zs'")), 1);
        QCOMPARE(fx::countOf(str("select count(*) from kx_testxs where isfinish=1 and ispj=1 and pjr=''")), 3);

        QSqlQuery q = MainData().query(str("select id,truename,pwd,roleid,approvenum,isalldata,attr from kx_user where name='li'"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toString() != teacher);
        QCOMPARE(q.value(1).toString(), str("李同学"));
        QVERIFY(!q.value(2).toString().contains(str("secret2")));
        QVERIFY(VerifyPassword(str("secret2"), q.value(2).toString()));
        QCOMPARE(q.value(3).toString(), str("ROLE-T"));
        QCOMPARE(q.value(4).toInt(), 2);
        QCOMPARE(q.value(5).toInt(), 1);
        QCOMPARE(q.value(6).toString(), str("1"));
    }
};

QTEST_GUILESS_MAIN(TestStudentImport)
#include "tst_studentimport.moc"
