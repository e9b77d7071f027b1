/*
 * Turns a Windows metafile into a QImage in two stages. toSvg checks the byte count and the
 * leading bytes, writes the data into a temporary folder, runs an external converter found on the
 * PATH under a time limit, and reads back the SVG it wrote. renderSvg draws that SVG with
 * QSvgRenderer onto a transparent image whose longest side is bounded. render chains the two. On
 * any failure it returns a null image, with the reason in the optional error string. Calls share
 * no state: each one has its own temporary folder and process.
 */
#include "Metafile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace lv {

namespace {

// Wall-clock limit for the converter in milliseconds. Past it the process is killed and the
// conversion fails.
constexpr int kTimeoutMs = 10000;
// Converter output above 64 MiB is refused rather than read into memory.
constexpr qsizetype kMaxSvgBytes = 64 * 1024 * 1024;
// Longest side of a rendered image in pixels. A request for 8000×2000 becomes 4000×1000.
constexpr int kMaxSide = 4000;

// Lets every caller pass a null error pointer when it does not want the reason.
void fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// A few bytes every metafile of its kind starts with; anything else is not given to a converter.
bool looksLike(const QByteArray &data, Metafile::Kind kind)
{
    // For EMF, the first four bytes must hold the value 1 (little-endian). The four bytes at
    // offset 40 must match the signature. At least 88 bytes are required before either is looked
    // at.
    if (kind == Metafile::Kind::Emf)
        return data.size() >= 88 && data.at(0) == 1 && data.at(1) == 0 && data.at(2) == 0 && data.at(3) == 0
               && data.mid(40, 4) == QByteArrayLiteral(" EMF");
    if (data.startsWith(QByteArrayLiteral("\xD7\xCD\xC6\x9A")))
        return data.size() >= 40;
    // A metafile without the placeable header: type 1 or 2, header of nine words.
    return data.size() >= 18 && (data.at(0) == 1 || data.at(0) == 2) && data.at(1) == 0 && data.at(2) == 9
           && data.at(3) == 0;
}

} // namespace

QByteArray Metafile::toSvg(const QByteArray &data, Kind kind, QString *error)
{
    // The size limit is checked first, so an oversized picture never reaches the disk or a
    // converter.
    if (data.size() > MaxBytes) {
        fail(error, QStringLiteral("图片过大（%1 字节）").arg(data.size()));
        return {};
    }
    if (!looksLike(data, kind)) {
        fail(error, QStringLiteral("不是有效的 Windows 图元文件"));
        return {};
    }
    // findExecutable searches the PATH. An empty result means the tool is absent, and the message
    // then names the package that provides it.
    const QString program = QStandardPaths::findExecutable(kind == Kind::Wmf ? QStringLiteral("wmf2svg")
                                                                             : QStringLiteral("emf2svg-conv"));
    if (program.isEmpty()) {
        fail(error, QStringLiteral("缺少图元文件转换程序（%1）").arg(kind == Kind::Wmf ? QStringLiteral("libwmf-bin")
                                                                                       : QStringLiteral("emf2svg")));
        return {};
    }
    // The folder and both files in it are removed when dir goes out of scope, on every return path
    // below.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(error, QStringLiteral("无法创建临时文件夹：%1").arg(dir.errorString()));
        return {};
    }
    const QString in = dir.filePath(kind == Kind::Wmf ? QStringLiteral("in.wmf") : QStringLiteral("in.emf"));
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    {
        QFile file(in);
        // A short write counts as a failure just like a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            fail(error, QStringLiteral("无法写入临时文件：%1").arg(file.errorString()));
            return {};
        }
    }
    QStringList arguments;
    // Each converter has its own option syntax. The output path is always given explicitly, so it
    // is known where to read the result.
    if (kind == Kind::Wmf)
        arguments << QStringLiteral("--wmf-ignore-nonfatal") << QStringLiteral("-o") << out << in;
    else
        arguments << QStringLiteral("-p") << QStringLiteral("-i") << in << QStringLiteral("-o") << out;
    QProcess process;
    // Standard output and error go into one channel. Only the exit status and the output file are
    // used.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a timeout and a
    // failed start share one message.
    if (!process.waitForFinished(kTimeoutMs)) {
        // The kill and the short wait let the process end before QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        fail(error, QStringLiteral("图元文件转换超时或无法启动"));
        return {};
    }
    QFile file(out);
    // A crash, a nonzero exit code, or a missing or empty output file all count as a failed
    // conversion.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !file.open(QIODevice::ReadOnly)
        || file.size() == 0) {
        fail(error, QStringLiteral("图元文件无法转换"));
        return {};
    }
    if (file.size() > kMaxSvgBytes) {
        fail(error, QStringLiteral("图元文件转换结果过大"));
        return {};
    }
    // Reached only for a non-empty output no larger than kMaxSvgBytes.
    return file.readAll();
}

QImage Metafile::renderSvg(const QByteArray &svg, QSize pixels, QString *error)
{
    QSvgRenderer renderer;
    if (!renderer.load(svg) || !renderer.isValid()) {
        fail(error, QStringLiteral("图元文件转换结果无法显示"));
        return {};
    }
    // The viewBox gives the drawing's own size. defaultSize is used when the SVG declares no
    // usable viewBox.
    QSizeF natural = renderer.viewBoxF().size();
    if (natural.isEmpty())
        natural = renderer.defaultSize();
    if (natural.isEmpty()) {
        fail(error, QStringLiteral("图片没有大小"));
        return {};
    }
    // An empty pixels request means the picture is drawn at its natural size.
    QSizeF size = pixels.isEmpty() ? natural : QSizeF(pixels);
    const qreal largest = qMax(size.width(), size.height());
    // Scales both sides by the same factor, so the aspect ratio is kept: 5000×2500 becomes
    // 4000×2000.
    if (largest > kMaxSide)
        size *= kMaxSide / largest;
    // Rounding can give 0 for a very thin picture, so each side is at least 1 pixel.
    const QSize target(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())));
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared to transparent before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The SVG is stretched over the whole target, so a pixels request with another aspect ratio
    // distorts the drawing.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    // Painting is finished before the image is returned.
    painter.end();
    return image;
}

QImage Metafile::render(const QByteArray &data, Kind kind, QSize pixels, QString *error)
{
    // An empty result means toSvg failed and has already written the reason.
    const QByteArray svg = toSvg(data, kind, error);
    if (svg.isEmpty())
        return {};
    return renderSvg(svg, pixels, error);
}

} // namespace lv
