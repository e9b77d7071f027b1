/*
 * Builds small Windows metafiles byte by byte for tests. littleEndian packs each value into its
 * low-byte-first bytes, and the two samples assemble WMF records (optionally behind a placeable
 * header) or EMF records behind a header. The size fields are computed from the bytes actually
 * written, so records can be added without recounting by hand.
 */
#pragma once
// Small Windows metafiles made by the tests: the kind of picture a formula pasted from Word is.
#include <QByteArray>

#include <initializer_list>

namespace lvtest {

// Each value contributes sizeof its own type, so callers cast to fix the width: quint16(0x020B)
// becomes the two bytes 0x0B then 0x02.
template<typename... T>
inline QByteArray littleEndian(T... values)
{
    QByteArray out;
    (
        [&out](auto v) {
            for (size_t i = 0; i < sizeof(v); ++i)
                out.append(char((quint64(v) >> (8 * i)) & 0xff));
        }(values),
        ...);
    return out;
}

// A 300x100 metafile: a red rectangle (10,10)-(290,90) with a black frame.
inline QByteArray sampleWmf(bool placeable)
{
    QByteArray records;
    // The size is counted in 16-bit words: 4 bytes of size plus 2 of function make 3, plus one per
    // parameter, so two parameters give 5 words, or 10 bytes.
    const auto record = [&records](quint16 function, std::initializer_list<qint16> params) {
        records += littleEndian(quint32(3 + params.size()), function);
        for (const qint16 p : params)
            records += littleEndian(p);
    };
    record(0x020B, {0, 0});   // SETWINDOWORG y x
    record(0x020C, {100, 300}); // SETWINDOWEXT y x
    // Written by hand because its fields are not all 16-bit: 4+2+2+4+2 bytes make 14, the 7 words
    // in its size field.
    records += littleEndian(quint32(7), quint16(0x02FC), quint16(0), quint32(0x0000FF), quint16(0)); // red brush
    record(0x012D, {0});                                                                          // SELECTOBJECT
    record(0x041B, {90, 290, 10, 10}); // RECTANGLE bottom right top left
    record(0x0000, {});                // EOF
    // The header is 18 bytes, so the total size in words is (18 + records.size()) / 2.
    const QByteArray header = littleEndian(quint16(1), quint16(9), quint16(0x300), quint32((18 + records.size()) / 2),
                                           quint16(1), quint32(7), quint16(0));
    if (!placeable)
        return header + records;
    QByteArray placeableHeader = littleEndian(quint32(0x9AC6CDD7), quint16(0), qint16(0), qint16(0), qint16(300),
                                              qint16(100), quint16(1440), quint32(0));
    quint16 checksum = 0;
    // The checksum XORs the first 20 bytes as ten little-endian words, then is appended as the
    // header's last word, making 22 bytes.
    for (int i = 0; i < 20; i += 2)
        checksum ^= quint16(uchar(placeableHeader.at(i)) | uchar(placeableHeader.at(i + 1)) << 8);
    placeableHeader += littleEndian(checksum);
    return placeableHeader + header + records;
}

inline QByteArray sampleEmf()
{
    const QByteArray body = littleEndian(quint32(39), quint32(24), quint32(1), quint32(0), quint32(0x0000FF), quint32(0))
                            + littleEndian(quint32(37), quint32(12), quint32(1))
                            + littleEndian(quint32(43), quint32(24), qint32(10), qint32(10), qint32(290), qint32(90))
                            + littleEndian(quint32(14), quint32(20), quint32(0), quint32(16), quint32(20));
    // 88 is the byte length of the fields written below; the total-size field adds the body's
    // length.
    const quint32 headerSize = 88;
    const QByteArray header = littleEndian(quint32(1), headerSize, qint32(0), qint32(0), qint32(300), qint32(100),
                                           qint32(0), qint32(0), qint32(7938), qint32(2646), quint32(0x464D4520),
                                           quint32(0x10000), quint32(headerSize + body.size()), quint32(5), quint16(2),
                                           quint16(0), quint32(0), quint32(0), quint32(0))
                              + littleEndian(qint32(1024), qint32(768), qint32(320), qint32(240));
    return header + body;
}

} // namespace lvtest
