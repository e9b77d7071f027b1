/*
 * Tests the GBK conversions toGbk and fromGbk in both directions, and CodePageDecoder over several
 * code pages. Each _data function supplies rows that QFETCH hands to the test of the same name.
 */
#include "core/TextCodec.h"

#include <QTest>

using namespace lv;

class TestTextCodec : public QObject
{
    Q_OBJECT
private slots:
    void gbkRoundTrip_data();
    void gbkRoundTrip();
    void brokenInputIsSkipped();
    void decodeCodePages_data();
    void decodeCodePages();
};

void TestTextCodec::gbkRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("kx_user") << QByteArray("kx_user");
    QTest::newRow("chinese") << QStringLiteral("宋体") << QByteArray("\xcb\xce\xcc\xe5");
    // A null QString and an empty QByteArray must convert to each other.
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestTextCodec::gbkRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbk(text), bytes);
    QCOMPARE(fromGbk(bytes), text);
}

void TestTextCodec::brokenInputIsSkipped()
{
    // A byte that starts no GBK character is skipped by the settings and list readers.
    QCOMPARE(fromGbk(QByteArray("a\xff" "b")), QStringLiteral("ab"));
}

void TestTextCodec::decodeCodePages_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("gbk") << 936 << QByteArray("\xcb\xce\xcc\xe5") << QStringLiteral("宋体");
    // Where fromGbk drops the byte that starts no character, the decoder puts one replacement
    // character in its place.
    QTest::newRow("gbk broken byte") << 936 << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
    QTest::newRow("big5") << 950 << QByteArray("\xa4\xa4") << QStringLiteral("中");
    QTest::newRow("western") << 1252 << QByteArray("caf\xe9") << QStringLiteral("café");
    // A page number the decoder does not handle yields the same text as the western row.
    QTest::newRow("unknown page") << 12345 << QByteArray("caf\xe9") << QStringLiteral("café");
    QTest::newRow("ascii") << 936 << QByteArray("plain") << QStringLiteral("plain");
}

void TestTextCodec::decodeCodePages()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // One decoder serves both decodes below, so the second shows what a reused instance gives.
    CodePageDecoder decoder;
    QCOMPARE(decoder.decode(bytes, codePage), text);
    // The converter kept open for the next run starts afresh.
    QCOMPARE(decoder.decode(bytes, codePage), text);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
