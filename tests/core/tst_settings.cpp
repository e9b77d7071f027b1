/*
 * Unit tests for the settings and text helpers: base64 with line breaks, IniFile reading and
 * writing, sealed ini values, password hashing, shared text routines, question titles, CSV writing
 * and finding and ending processes. File tests work in a QTemporaryDir, and those that use
 * ReadIni, WriteIni or SysIniPath first create a TempProgramDir. Each data-driven slot reads the
 * rows of its _data function through QFETCH.
 */
#include "Fixtures.h"

#include "bank/CompareEngine.h"
#include "core/Base64.h"
#include "core/Common.h"
#include "core/CsvWriter.h"
#include "core/IniFile.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/Processes.h"
#include "core/SealedValues.h"
#include "core/Settings.h"
#include "core/TextCodec.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lv;

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void base64LineRule_data();
    void base64LineRule();
    void iniReadsWindowsFile();
    void iniWriteKeepsOtherLines();
    void iniLongValueRoundTrip();
    void iniValueRoundTrip_data();
    void iniValueRoundTrip();
    void iniValueEndsWhereItEnds_data();
    void iniValueEndsWhereItEnds();
    void iniMalformedFiles_data();
    void iniMalformedFiles();
    void protectedValues();
    void protectedOlderForm();
    void protectedTampered();
    void passwords();
    void commonRoutines();
    void titleCut_data();
    void titleCut();
    void csvQuoting_data();
    void csvQuoting();
    void csvEncodings_data();
    void csvEncodings();
    void csvWriterReportsFailedDevice();
    void killProcessEndsEveryMatch();
};

// Base64 of n bytes has 4·ceil(n/3) characters. 54 bytes give 72 characters and no break. 55 and
// 57 bytes give 76 characters, a full line, followed by a break. 58 bytes give 80 characters,
// broken after the first 76. 114 bytes give 152 characters, two full lines each ending in a break.
// Empty input gives empty output.
void TestSettings::base64LineRule_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("breaks");
    QTest::addColumn<bool>("endsWithBreak");
    QTest::newRow("54 bytes: 72 chars, no break") << 54 << 0 << false;
    QTest::newRow("55 bytes: 76 chars, break at end") << 55 << 1 << true;
    QTest::newRow("57 bytes: 76 chars, break at end") << 57 << 1 << true;
    QTest::newRow("58 bytes: break inside") << 58 << 1 << false;
    QTest::newRow("114 bytes: two full lines") << 114 << 2 << true;
    QTest::newRow("empty") << 0 << 0 << false;
}

void TestSettings::base64LineRule()
{
    QFETCH(int, bytes);
    QFETCH(int, breaks);
    QFETCH(bool, endsWithBreak);
    // Every 'x' is one byte, so the length in characters equals the byte count.
    const QString plain(bytes, u'x');
    const QString encoded = EncodeBase64(plain);
    QCOMPARE(int(encoded.count(QStringLiteral("\r\n"))), breaks);
    QCOMPARE(encoded.endsWith(QStringLiteral("\r\n")), endsWithBreak);
    for (const QString &line : encoded.split(QStringLiteral("\r\n")))
        QVERIFY(line.size() <= 76);
    QCOMPARE(DecodeBase64(encoded), plain);
    // Chinese text goes through GBK: two bytes a character.
    QCOMPARE(EncodeBase64(QStringLiteral("中文")), QString::fromLatin1(QByteArray("\xd6\xd0\xce\xc4").toBase64()));
}

void TestSettings::iniReadsWindowsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sys.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written as GBK bytes with CR LF endings, a comment line, blanks around '=' and a value in
    // double quotes.
    f.write(toGbk(QStringLiteral("; 注释\r\n[DB]\r\nIP = c2VydmVy\r\n[Hint]\r\nhelp=请联系管理员\r\nquoted=\"  带空格  \"\r\n")));
    f.close();
    const IniFile ini(path);
    // Section and key names match without regard to case, and the blanks around '=' are dropped.
    // The surrounding double quotes are removed but the blanks inside them stay. A missing key,
    // section or file reads as an empty QString.
    QCOMPARE(ini.read(QStringLiteral("db"), QStringLiteral("ip")), QStringLiteral("c2VydmVy"));
    QCOMPARE(ini.read(QStringLiteral("hint"), QStringLiteral("HELP")), QStringLiteral("请联系管理员"));
    QCOMPARE(ini.read(QStringLiteral("hint"), QStringLiteral("quoted")), QStringLiteral("  带空格  "));
    QCOMPARE(ini.read(QStringLiteral("hint"), QStringLiteral("missing")), QString());
    QCOMPARE(ini.read(QStringLiteral("nosection"), QStringLiteral("ip")), QString());
    QCOMPARE(IniFile(dir.filePath(QStringLiteral("absent.ini"))).read(QStringLiteral("db"), QStringLiteral("ip")), QString());
}

void TestSettings::iniWriteKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sys.ini"));
    const IniFile ini(path);
    // Writing to a file that does not exist creates it.
    QVERIFY(ini.write(QStringLiteral("style"), QStringLiteral("style"), QStringLiteral("windows.skn")));
    QCOMPARE(ini.read(QStringLiteral("STYLE"), QStringLiteral("Style")), QStringLiteral("windows.skn"));

    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The section has a line with no '=', a comment and a trailing blank line, and all three must
    // survive.
    f.write("[a]\r\nkeep me\r\n;comment\r\nk=1\r\n\r\n[b]\r\nx=2\r\n");
    f.close();
    // The expected text shows the rules. An existing key is replaced in place under the new
    // spelling (k=1 becomes K=...). A new key goes after the last line of its section, before the
    // blank line. A new section is appended after a blank line. The file is written in GBK.
    QVERIFY(ini.write(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("新值")));
    QVERIFY(ini.write(QStringLiteral("b"), QStringLiteral("y"), QStringLiteral("3")));
    QVERIFY(ini.write(QStringLiteral("c"), QStringLiteral("z"), QStringLiteral("4")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = fromGbk(f.readAll());
    QCOMPARE(text, QStringLiteral("[a]\r\nkeep me\r\n;comment\r\nK=新值\r\n\r\n[b]\r\nx=2\r\ny=3\r\n\r\n[c]\r\nz=4\r\n"));
}

void TestSettings::iniLongValueRoundTrip()
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("sys.ini")));
    // In GBK every Chinese character takes two bytes, so this text encodes to more than 76
    // characters and wraps.
    const QString longText = QStringLiteral("一个很长的服务器地址或者密码，一定会超过七十六个字符的行宽限制，需要折行保存才行。");
    const QString encoded = EncodeBase64(longText);
    QVERIFY(encoded.contains(QStringLiteral("\r\n")));
    // The wrapped value is stored with continuation lines that belong to ip.
    QVERIFY(ini.write(QStringLiteral("db"), QStringLiteral("ip"), encoded));
    QVERIFY(ini.write(QStringLiteral("db"), QStringLiteral("id"), QStringLiteral("QUJD")));
    QCOMPARE(DecodeBase64(ini.read(QStringLiteral("db"), QStringLiteral("ip"))), longText);
    // Rewriting the value replaces its continuation lines instead of leaving them behind.
    QVERIFY(ini.write(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(QStringLiteral("short"))));
    QCOMPARE(DecodeBase64(ini.read(QStringLiteral("db"), QStringLiteral("ip"))), QStringLiteral("short"));
    QCOMPARE(ini.read(QStringLiteral("db"), QStringLiteral("id")), QStringLiteral("QUJD"));
    QFile f(ini.path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // What remains is exactly [db], ip= and id=, three lines. The base64 of "short" has 8
    // characters and no break.
    QCOMPARE(f.readAll().count('\n'), 3);
}

void TestSettings::iniValueRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    // Every value, including its own quotes and outer blanks, must read back as written. Write
    // must therefore store it in a form that read does not strip.
    QTest::newRow("enclosed in quotes") << QStringLiteral("\"引号里的题目\"");
    QTest::newRow("enclosed in single quotes") << QStringLiteral("'题目'");
    QTest::newRow("two quotes") << QStringLiteral("\"\"");
    QTest::newRow("one quote") << QStringLiteral("\"");
    QTest::newRow("quotes inside") << QStringLiteral("a \"b\" c'");
    QTest::newRow("outer blanks") << QStringLiteral("  前后空格 ");
    QTest::newRow("backslash and script") << QStringLiteral("\\ </script> = ;");
}

void TestSettings::iniValueRoundTrip()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("sys.ini")));
    QVERIFY(ini.write(QStringLiteral("search"), QStringLiteral("title"), value));
    QCOMPARE(ini.read(QStringLiteral("search"), QStringLiteral("title")), value);
}

void TestSettings::iniValueEndsWhereItEnds_data()
{
    QTest::addColumn<QByteArray>("after");
    // Each row is the text after [db]: an empty key, a blank line, another section, or nothing at
    // all.
    QTest::newRow("empty key") << QByteArray("bakpath=\r\n[conf]\r\nuser=u\r\n");
    QTest::newRow("blank line") << QByteArray("\r\n[conf]\r\nuser=u\r\n");
    QTest::newRow("section") << QByteArray("[conf]\r\nuser=u\r\n");
    QTest::newRow("end of file") << QByteArray();
}

// Values of every length from 1 to 200 bytes, protected (the server password) and plain base64
// (the server address), each written over the one before, before each kind of line that may
// follow them: the value reads back whole and the line after it is never taken into it or
// deleted.
void TestSettings::iniValueEndsWhereItEnds()
{
    QFETCH(QByteArray, after);
    TempProgramDir dir(false);
    QFile f(SysIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // ip and pwd start empty, and each pass of the loop writes over them.
    f.write("[db]\r\nip=\r\npwd=\r\n" + after);
    f.close();
    const bool hasKey = after.startsWith("bakpath=");
    const QString user = after.contains("user=u") ? QStringLiteral("u") : QString();
    for (int n = 1; n <= 200; ++n) {
        // A leading 'P' makes each sealed value differ from the address. The lengths grow one at a
        // time past 55 bytes, where the base64 of the address first reaches 76 characters and
        // wraps.
        const QString value = QString(n, u'p').replace(0, 1, u'P');
        const QString address = QString(n, u'a');
        QVERIFY(WriteProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), value, ProtectScope::Machine));
        QVERIFY(WriteIni(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(address)));
        QCOMPARE(ReadProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), ProtectScope::Machine), value);
        QCOMPARE(DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("ip"))), address);
        QCOMPARE(ReadIni(QStringLiteral("conf"), QStringLiteral("user")), user);
        // The file holds [db] alone when the row has no [conf] section, and two sections
        // otherwise.
        QCOMPARE(IniFile(SysIniPath()).sections().size(), user.isEmpty() ? 1 : 2);
        if (hasKey) { // the key after the value is still there: writing it adds no second one
            QVERIFY(WriteIni(QStringLiteral("db"), QStringLiteral("bakpath"), QString::number(n)));
            QCOMPARE(ReadIni(QStringLiteral("db"), QStringLiteral("bakpath")), QString::number(n));
            // bakpath is cleared again, so the next pass starts from a file of the same shape.
            QVERIFY(WriteIni(QStringLiteral("db"), QStringLiteral("bakpath"), QString()));
        }
    }
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Across all 200 passes only one bakpath= line may exist.
    QCOMPARE(f.readAll().count("bakpath="), hasKey ? 1 : 0);
}

void TestSettings::iniMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem"); // part of the one problem reported, or empty
    // The UTF-8 byte-order mark.
    const QByteArray mark("\xEF\xBB\xBF");
    QTest::newRow("UTF-8 mark, UTF-8 file")
        << mark + QStringLiteral("[db]\r\nip=MTI3LjAuMC4x\r\n[hint]\r\nhelp=请联系管理员\r\n").toUtf8() << QStringLiteral("db")
        << QStringLiteral("ip") << QStringLiteral("MTI3LjAuMC4x") << QString();
    QTest::newRow("UTF-8 mark, UTF-8 text")
        << mark + QStringLiteral("[db]\r\nip=\r\n[hint]\r\nhelp=请联系管理员\r\n").toUtf8() << QStringLiteral("hint")
        << QStringLiteral("help") << QStringLiteral("请联系管理员") << QString();
    // A GBK body behind a UTF-8 mark gives one problem, but the ASCII key still reads.
    QTest::newRow("UTF-8 mark, GBK file")
        << mark + toGbk(QStringLiteral("[db]\r\nip=MTI3LjAuMC4x\r\n[hint]\r\nhelp=请联系管理员\r\n")) << QStringLiteral("db")
        << QStringLiteral("ip") << QStringLiteral("MTI3LjAuMC4x") << QStringLiteral("不是 UTF-8");
    // initpwd comes after a header with no closing bracket. It is not read as part of [db], and no
    // problem is reported.
    QTest::newRow("section without bracket")
        << QByteArray("[db]\r\nip=\r\n[conf\r\ninitpwd=abc\r\n") << QStringLiteral("db") << QStringLiteral("initpwd")
        << QString() << QString();
    // A lone CR ends a line, so ip and id read as two keys.
    QTest::newRow("lone CR ends a line") << QByteArray("[db]\r\nip=a\rid=b\r\n") << QStringLiteral("db")
                                         << QStringLiteral("id") << QStringLiteral("b") << QString();
    QTest::newRow("lone CR, key before") << QByteArray("[db]\r\nip=a\rid=b\r\n") << QStringLiteral("db")
                                         << QStringLiteral("ip") << QStringLiteral("a") << QString();
    // Invalid GBK bytes keep the readable part "ab", and the one problem names the section and
    // key.
    QTest::newRow("invalid GBK bytes")
        << QByteArray("[db]\r\nbakpath=ab\xff\xff\r\n") << QStringLiteral("db") << QStringLiteral("bakpath")
        << QStringLiteral("ab") << QStringLiteral("[db] bakpath");
    // An empty key after a full 76-character line is not taken as a continuation of ip.
    QTest::newRow("empty key after a full base64 line")
        << QByteArray("[db]\r\nip=") + QByteArray(76, 'Q') + "\r\ntop=\r\n" << QStringLiteral("db") << QStringLiteral("ip")
        << QString(76, u'Q') << QString();
    QTest::newRow("too large") << QByteArray("[db]\r\nip=x\r\n") + QByteArray(2 * 1024 * 1024, ';')
                               << QStringLiteral("db") << QStringLiteral("ip") << QString() << QStringLiteral("过大");
}

// A damaged or oddly saved settings file: each line that is not understood is skipped as a line,
// and what cannot be read is said once instead of being altered in silence. Writing another key
// keeps every byte of the rest.
void TestSettings::iniMalformedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sys.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const IniFile ini(path);
    QCOMPARE(ini.read(section, key), value);
    const QStringList problems = ini.problems();
    QCOMPARE(problems.size(), problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty())
        QVERIFY2(problems.first().contains(problem), qPrintable(problems.first()));
    if (content.size() > 1024 * 1024) {
        QVERIFY(!ini.write(QStringLiteral("tmp"), QStringLiteral("tmpinput"), QStringLiteral("x")));
        return;
    }
    QVERIFY(ini.write(QStringLiteral("tmp"), QStringLiteral("tmpinput"), QStringLiteral("临时")));
    QCOMPARE(ini.read(QStringLiteral("tmp"), QStringLiteral("tmpinput")), QStringLiteral("临时"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    f.close();
    // The original bytes must remain as the prefix of the file, with the new section appended
    // after them. The problems read before the write must be the same afterwards.
    QVERIFY(written.startsWith(content));
    QCOMPARE(ini.read(section, key), value);
    QCOMPARE(ini.problems(), problems);
}

void TestSettings::protectedValues()
{
    TempProgramDir dir(false);
    for (ProtectScope scope : {ProtectScope::Machine, ProtectScope::User}) {
        // The secret is long enough for its stored form to wrap.
        const QString secret = QStringLiteral("密码 with a long tail to pass the seventy-six column line limit!");
        QVERIFY(WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), secret, scope));
        const QString stored = ReadIni(QStringLiteral("conf"), QStringLiteral("pwd"));
        // The stored form contains neither the text itself nor its plain base64.
        QVERIFY(!stored.contains(QStringLiteral("密码")));
        QVERIFY(DecodeBase64(stored) != secret);
        QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), scope), secret);
    }
    // An empty secret round-trips as empty, and a key that was never written reads as empty.
    QVERIFY(WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), QString(), ProtectScope::User));
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), ProtectScope::User), QString());
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("absent"), ProtectScope::User), QString());
    // The user-scope key file is readable by its owner and not by others.
    QVERIFY(QFile(keyFilePath(ProtectScope::User)).permissions() & QFile::ReadOwner);
    QVERIFY(!(QFile(keyFilePath(ProtectScope::User)).permissions() & QFile::ReadOther));
}

void TestSettings::protectedOlderForm()
{
    TempProgramDir dir(false);
    // An older installation wrote the plain base64 of the text, in a GBK file with CR LF ends.
    QFile f(SysIniPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The older form is plain base64 that wraps over several lines. The read must join the
    // continuation lines and must not take the user line that follows into them.
    const QString old = EncodeBase64(QStringLiteral("旧密码-that-is-long-enough-to-wrap-over-the-76-column-limit"));
    f.write(toGbk(QStringLiteral("[conf]\r\npwd=") + old + QStringLiteral("\r\nuser=张三\r\n")));
    f.close();
    QCOMPARE(ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("pwd"), ProtectScope::User),
             QStringLiteral("旧密码-that-is-long-enough-to-wrap-over-the-76-column-limit"));
    QCOMPARE(ReadIni(QStringLiteral("conf"), QStringLiteral("user")), QStringLiteral("张三"));
}

// A sealed password changed in the file (or sealed with another machine's key) is reported as
// such, never sent to the server as whatever its bytes spell.
void TestSettings::protectedTampered()
{
    TempProgramDir dir(false);
    QVERIFY(WriteProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), QStringLiteral("s3cret-密码"), ProtectScope::Machine));
    QString stored = ReadIni(QStringLiteral("db"), QStringLiteral("pwd"));
    // Changes the character at index 10 between 'A' and 'B', so the sealed text differs by exactly
    // one character.
    stored[10] = stored.at(10) == u'A' ? u'B' : u'A';
    bool broken = false;
    QCOMPARE(unprotectText(stored, ProtectScope::Machine, &broken), QString());
    QVERIFY(broken);
    QVERIFY(WriteIni(QStringLiteral("db"), QStringLiteral("pwd"), stored));
    QVERIFY(WriteIni(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(QStringLiteral("127.0.0.1:1"))));
    // A broken seal leaves the password empty. Opening then throws, and the message is the
    // connection-error prefix followed by brokenSealText for the file, section and key.
    const ConnectionSettings c = ConnectionSettings::fromIni();
    QCOMPARE(c.password, QString());
    QString message;
    try {
        MainData().open(c);
    } catch (const DbError &e) {
        message = e.describe(QString());
    }
    TMainData::reset();
    QCOMPARE(message, QStringLiteral("EDatabaseConnectionError:") + brokenSealText(QStringLiteral("sys.ini 的 [db] pwd ")));
    CompareEngine::Settings engine;
    QString error;
    // CompareEngine settings whose fourth line is the broken seal fail to decode, with
    // brokenSealText naming a.txt.
    QVERIFY(!CompareEngine::Settings::decode(toGbk(QStringLiteral("1\r\nhost:5432\r\nuser\r\n") + stored + QStringLiteral("\r\n")),
                                             &engine, &error));
    QCOMPARE(error, brokenSealText(QStringLiteral("a.txt ")));
    // The older form still reads.
    broken = true;
    QCOMPARE(unprotectText(EncodeBase64(QStringLiteral("旧密码")), ProtectScope::Machine, &broken), QStringLiteral("旧密码"));
    QVERIFY(!broken);
}

void TestSettings::passwords()
{
    // The hash starts with '$', is at most 200 characters and accepts only the right password. Two
    // hashes of the same password differ.
    const QString stored = HashPassword(QStringLiteral("秘密123"));
    QVERIFY(stored.startsWith(u'$'));
    QVERIFY(stored.size() <= 200);
    QVERIFY(VerifyPassword(QStringLiteral("秘密123"), stored));
    QVERIFY(!VerifyPassword(QStringLiteral("秘密124"), stored));
    QVERIFY(HashPassword(QStringLiteral("秘密123")) != stored); // salted
    // A stored plain base64 of the password is also accepted. An empty password never matches an
    // empty stored value.
    QVERIFY(VerifyPassword(QStringLiteral("123456"), EncodeBase64(QStringLiteral("123456"))));
    QVERIFY(!VerifyPassword(QStringLiteral("12345"), EncodeBase64(QStringLiteral("123456"))));
    QVERIFY(!VerifyPassword(QString(), QString()));
}

void TestSettings::commonRoutines()
{
    // Level 0 adds nothing, level 1 adds four blanks and level 2 adds six.
    QCOMPARE(IndentCaption(0, QStringLiteral("语文")), QStringLiteral("语文"));
    QCOMPARE(IndentCaption(1, QStringLiteral("语文")), QStringLiteral("    语文"));
    QCOMPARE(IndentCaption(2, QStringLiteral("语文")), QStringLiteral("      语文"));
    // ZeroPad pads to the width but never cuts a longer number.
    QCOMPARE(ZeroPad(7, 3), QStringLiteral("007"));
    QCOMPARE(ZeroPad(1234, 3), QStringLiteral("1234"));
    // Each letter from A to F sets its place in six flags. "CA" sets A and C, giving 101000, and
    // the repeated B in "BDB" gives 010100. FlagsToLetters returns the letters in alphabetical
    // order and also reads a seventh place as G.
    QCOMPARE(LettersToFlags(QStringLiteral("CA")), QStringLiteral("101000"));
    QCOMPARE(LettersToFlags(QStringLiteral("BDB")), QStringLiteral("010100"));
    QCOMPARE(LettersToFlags(QString()), QStringLiteral("000000"));
    QCOMPARE(FlagsToLetters(QStringLiteral("101000")), QStringLiteral("AC"));
    QCOMPARE(FlagsToLetters(QStringLiteral("0000001")), QStringLiteral("G"));
    // Lower-case letters are rejected and the empty text is accepted.
    QVERIFY(!IsAnswerLetters(QStringLiteral("ab")));
    QVERIFY(IsAnswerLetters(QString()));
    QCOMPARE(YesNoText(0), QStringLiteral("是"));
    QCOMPARE(YesNoText(1), QStringLiteral("否"));
    // "6" gives an empty name, and a text that is not a number sets ok to false.
    QCOMPARE(KindTypeName(QStringLiteral("4")), QStringLiteral("精确文本"));
    QCOMPARE(KindTypeName(QStringLiteral("6")), QString());
    bool ok = true;
    KindTypeName(QStringLiteral("x"), &ok);
    QVERIFY(!ok);
    // Blanks are trimmed, and any text that is not a number gives 0.
    QCOMPARE(ToIntDef0(QStringLiteral(" 12 ")), 12);
    QCOMPARE(ToIntDef0(QStringLiteral("1a")), 0);
    // NewId returns 32 upper-case hex digits, different on each call.
    const QString id = NewId();
    QCOMPARE(id.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch());
    QVERIFY(NewId() != id);
    // SplitText keeps the empty field between two commas.
    QCOMPARE(SplitText(QStringLiteral("a,b,,c"), QStringLiteral(",")), QStringList({QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")}));
}

void TestSettings::titleCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    // Forty Chinese characters take 80 bytes in GBK.
    const QString forty = QStringLiteral("一二三四五六七八九十").repeated(4);
    // Titles are cut at 50 GBK bytes: 25 characters. With a leading one-byte 'a' only 24 fit (49
    // bytes), and the 25th character is dropped rather than split. An empty text gets a fixed
    // placeholder. NUL, tab, CR and LF each become one blank, so CR LF gives two. A lone surrogate
    // becomes the replacement character. An emoji that would cross the limit is dropped as a whole
    // pair.
    QTest::newRow("40 Chinese characters keep 25") << forty << forty.left(25);
    QTest::newRow("half a character is dropped") << u'a' + forty << u'a' + forty.left(24);
    QTest::newRow("short text stays") << QStringLiteral("题目") << QStringLiteral("题目");
    QTest::newRow("no text") << QString() << QStringLiteral("暂无标题");
    QTest::newRow("NUL and control characters become blanks") << QStringLiteral("甲%1乙\t丙\r\n丁").arg(QChar(0))
                                                              << QStringLiteral("甲 乙 丙  丁");
    QTest::newRow("half a surrogate pair") << QStringLiteral("甲") + QChar(0xD83D) + QStringLiteral("乙")
                                           << QStringLiteral("甲") + QChar(QChar::ReplacementCharacter) + QStringLiteral("乙");
    QTest::newRow("emoji at the cut stays whole or goes") << QString(48, u'a') + QStringLiteral("😀")
                                                          << QString(48, u'a');
}

void TestSettings::titleCut()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(QuestionTitle(text), title);
    // Every title, whatever the row, fits in 50 GBK bytes.
    QVERIFY(toGbk(QuestionTitle(text)).size() <= 50);
}

void TestSettings::csvQuoting_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("line");
    // A cell containing a comma or quote is quoted and its quotes doubled. A cell starting with =,
    // -, @, +, tab or CR gets a leading apostrophe, and is then quoted if it still contains a
    // comma or CR. Cells that parse as numbers keep their sign. A lone '-' or "-1-2" is not a
    // number. Every row ends with CR LF.
    QTest::newRow("plain") << QStringList{QStringLiteral("张三"), QStringLiteral("90")} << QStringLiteral("张三,90\r\n");
    QTest::newRow("comma and quote") << QStringList{QStringLiteral("a,b"), QStringLiteral("say \"hi\"")}
                                     << QStringLiteral("\"a,b\",\"say \"\"hi\"\"\"\r\n");
    QTest::newRow("formula shown as text") << QStringList{QStringLiteral("=1+2"), QStringLiteral("-A1"), QStringLiteral("@x"), QStringLiteral("+1+1")}
                                           << QStringLiteral("'=1+2,'-A1,'@x,'+1+1\r\n");
    QTest::newRow("tab and return shown as text") << QStringList{QStringLiteral("\tx"), QStringLiteral("\rx")}
                                                  << QStringLiteral("'\tx,\"'\rx\"\r\n");
    QTest::newRow("numbers stay numbers") << QStringList{QStringLiteral("-0.35"), QStringLiteral("-3"), QStringLiteral("+2"), QStringLiteral("-.5"), QStringLiteral("-1e-3")}
                                          << QStringLiteral("-0.35,-3,+2,-.5,-1e-3\r\n");
    QTest::newRow("almost numbers") << QStringList{QStringLiteral("-"), QStringLiteral("-1-2"), QStringLiteral("-1,5")}
                                    << QStringLiteral("'-,'-1-2,\"'-1,5\"\r\n");
    QTest::newRow("line break") << QStringList{QStringLiteral("两\n行")} << QStringLiteral("\"两\n行\"\r\n");
}

void TestSettings::csvQuoting()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, line);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvWriter writer(&buffer, CsvEncoding::Gbk);
    QVERIFY(writer.writeRow(cells));
    QCOMPARE(fromGbk(buffer.data()), line);
}

void TestSettings::csvEncodings_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    const QString row = QStringLiteral("x²+y³,∅,张三");
    // The UTF-8 mark is written once, before the first row only.
    QTest::newRow("utf-8 with mark") << int(CsvEncoding::Utf8Bom)
                                     << QByteArray("\xEF\xBB\xBF") + (row + QStringLiteral("\r\n") + row + QStringLiteral("\r\n")).toUtf8();
    // Excel on Chinese Windows reads plain GBK: no four-byte GB18030 sequences may appear.
    const QByteArray gbk = "x^2+y^3,\xA6\xB5,\xD5\xC5\xC8\xFD\r\n";
    QTest::newRow("plain gbk") << int(CsvEncoding::Gbk) << gbk + gbk;
}

void TestSettings::csvEncodings()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, bytes);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvWriter writer(&buffer, CsvEncoding(encoding));
    const QStringList cells{QStringLiteral("x²+y³"), QStringLiteral("∅"), QStringLiteral("张三")};
    QVERIFY(writer.writeRow(cells));
    QVERIFY(writer.writeRow(cells));
    QCOMPARE(buffer.data(), bytes);
}

void TestSettings::csvWriterReportsFailedDevice()
{
    // A device that takes the first row and then fails: the second row reports it.
    struct Failing : QBuffer
    {
        // writeData returns -1 as soon as the buffer holds any bytes.
        qint64 writeData(const char *data, qint64 len) override { return size() > 0 ? -1 : QBuffer::writeData(data, len); }
    } device;
    device.open(QIODevice::WriteOnly);
    CsvWriter writer(&device);
    QVERIFY(writer.writeRow({QStringLiteral("a")}));
    // The second row fails, and errorString explains why.
    QVERIFY(!writer.writeRow({QStringLiteral("b")}));
    QVERIFY(!writer.errorString().isEmpty());
}

void TestSettings::killProcessEndsEveryMatch()
{
    QTemporaryDir dir;
    // A copy of /bin/sleep under its own name, started twice, gives two processes with a known
    // name.
    const QString exe = dir.filePath(QStringLiteral("seekpane"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QProcess a, b;
    a.start(exe, {QStringLiteral("60")});
    b.start(exe, {QStringLiteral("60")});
    QVERIFY(a.waitForStarted());
    QVERIFY(b.waitForStarted());
    // The lookup ignores case and a trailing .exe. KillProcess returns how many processes it
    // ended, two here. Once both have exited none is found and KillProcess returns 0.
    QVERIFY(FindProcess(QStringLiteral("SEEKPANE.exe")) != 0);
    QCOMPARE(KillProcess(QStringLiteral("seekpane.exe")), 2);
    QVERIFY(a.waitForFinished(5000));
    QVERIFY(b.waitForFinished(5000));
    QCOMPARE(FindProcess(QStringLiteral("seekpane")), 0);
    QCOMPARE(KillProcess(QStringLiteral("seekpane")), 0);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
