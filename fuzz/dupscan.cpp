// The outside inputs of the compare engine: the word lists, a.txt, stored rich text and the index
// files beside the program. The first byte chooses the reader.
#include "bank/CompareEngine.h"
#include "core/HtmlText.h"
#include "dupscan/SimilarityIndex.h"
#include "dupscan/TextTokenizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // An empty input has no first byte to choose a reader with.
    if (size == 0)
        return 0;
    switch (data[0] % 4) {
    case 0: {
        lv::TextTokenizer t;
        // The word list is read from the bytes after the selector, but the text that is tokenized
        // is the whole input, selector byte included.
        t.setWords(lv::TextTokenizer::readWordList(bytes.mid(1)), {});
        std::vector<uint32_t> tokens;
        t.tokens(QString::fromUtf8(bytes), tokens);
        break;
    }
    case 1: {
        lv::CompareEngine::Settings s;
        QString error;
        lv::CompareEngine::Settings::decode(bytes.mid(1), &s, &error);
        break;
    }
    case 2:
        lv::StoredPlainText(bytes.mid(1));
        break;
    default: {
        // One directory serves every input; opening WriteOnly truncates both files each time.
        static QTemporaryDir dir;
        const QString path = dir.path() + QLatin1Char('/');
        QFile base(lv::SimilarityIndex::basePath(path)), log(lv::SimilarityIndex::logPath(path));
        // The bytes after the selector are split near the middle: for 9 bytes, half is 4, so the
        // base file gets bytes 1 to 4 and the log gets bytes 5 to 8.
        const qsizetype half = bytes.size() / 2;
        if (base.open(QIODevice::WriteOnly))
            base.write(bytes.mid(1, half));
        if (log.open(QIODevice::WriteOnly))
            log.write(bytes.mid(1 + half));
        base.close();
        log.close();
        lv::SimilarityIndex index(0);
        QString why;
        index.load(path, &why);
        break;
    }
    }
    return 0;
}
