/*
 * Typesets LaTeX formulas through a helper process that speaks one JSON object per line, and
 * places the results in Qt text documents. FormulaRenderer owns that process, a buffer of its
 * unread output and three in-memory stores: SVG by key, TeX errors by key, and PNG pictures by key
 * and dpi. The SVG and PNG stores are backed by files in the cache folder. prepare() batches
 * requests so that later svg() and png() calls mostly hit those stores. Formulas builds on this: a
 * typeset formula becomes an image whose resource name or data URI parameters carry the TeX, so
 * ofImageName() can recover the source for editing, markup export, tool tips and vector drawing.
 * Every call is synchronous, and a timeout stops the helper so that the next call starts a fresh
 * one.
 */
#include "Formula.h"

#include "RichDocument.h"

#include "core/FormulaText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QUrl>

namespace lv {

namespace {

// Allowed both for the process to start and for each line read while waiting for its ready
// message.
constexpr int kStartTimeoutMs = 30000;
constexpr int kFormulaTimeoutMs = 15000;
// Cap on a disk-cached SVG or PNG file; the unread-output buffer may grow to twice this before a
// read gives up.
constexpr qsizetype kMaxSvg = 8 * 1024 * 1024;
// TeX longer than this many characters is refused before any request is sent.
constexpr qsizetype kMaxTex = 8000;
// Longest side in pixels of a drawn picture: larger drawings are scaled down, and cached PNGs that
// declare more are drawn again.
constexpr int kMaxPictureSide = 8000;
// Bump when the helper's output changes, so older cached results are not used.
constexpr char kCacheVersion[] = "mathjax2-svg-1";

// Names with this prefix carry a formula: the prefix, "d," or "i," for the mode, then the
// percent-encoded TeX.
const QLatin1String kNamePrefix("lvtex:");

// Hex SHA-1 of the version, a mode marker and the UTF-8 TeX, so the same TeX inline and in display
// style gets two keys. Changing kCacheVersion makes every older disk file unreachable.
QByteArray cacheKey(const Formula &formula)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray(kCacheVersion));
    hash.addData(formula.display ? QByteArrayView("|D|") : QByteArrayView("|I|"));
    hash.addData(formula.tex.toUtf8());
    return hash.result().toHex();
}

// MathJax leaves the size of text in \text{} to the page (16 px); Qt's SVG renderer would use
// its own default, so the size is written into each text element that lacks one.
QByteArray withTextSizes(QByteArray svg)
{
    // The lookahead skips a tag that already names font-size anywhere before its closing ">", so
    // `<text x="1">` becomes `<text font-size="16" x="1">` and a sized tag is left alone.
    static const QRegularExpression text(QStringLiteral("<text(?![^>]*font-size)"));
    QString s = QString::fromUtf8(svg);
    s.replace(text, QStringLiteral("<text font-size=\"16\""));
    return s.toUtf8();
}

// The size a typeset formula is shown at, in pixels at 96 dpi: MathJax measures in
// thousandths of an em.
QSizeF shownSize(const QSvgRenderer &renderer)
{
    if (!renderer.isValid())
        return {};
    // For example, a view box 2000 units wide gives 2000 × 16 / 1000 = 32 px; defaultSize() stands
    // in only when there is no view box.
    const QSizeF units = renderer.viewBoxF().isEmpty() ? QSizeF(renderer.defaultSize()) : renderer.viewBoxF().size();
    return units * (Formulas::PixelsPerEm / 1000.0);
}

// Callers may pass a null error pointer; the message is then dropped.
void fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

// ---------------------------------------------------------------- renderer

FormulaRenderer &FormulaRenderer::instance()
{
    // The post routine is registered only once and runs when QCoreApplication is destroyed, so the
    // helper is ended while Qt is still usable rather than during static destruction.
    static FormulaRenderer renderer;
    static const bool stopsAtExit = [] {
        qAddPostRoutine([] { FormulaRenderer::instance().stop(); });
        return true;
    }();
    Q_UNUSED(stopsAtExit);
    return renderer;
}

FormulaRenderer::~FormulaRenderer()
{
    stop();
}

QString FormulaRenderer::cacheDir()
{
    // A non-empty variable overrides the default location.
    const QString configured = qEnvironmentVariable("LV_FORMULA_CACHE");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/lorvane/formulas");
}

QString FormulaRenderer::helperPath()
{
    const QString configured = qEnvironmentVariable("LV_MATH_HELPER");
    if (!configured.isEmpty())
        return configured;
    const QString dir = QCoreApplication::applicationDirPath();
    // Beside the program when installed; tests and benchmarks run from their own folders of the build.
    for (const QString &candidate : {dir + QStringLiteral("/lvmath"), dir + QStringLiteral("/../bin/lvmath")}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    // Empty when not found, in which case warmUp() starts nothing.
    return QStandardPaths::findExecutable(QStringLiteral("lvmath"));
}

// Does nothing if a process exists or no helper is found. The new process has no parent and is
// deleted in stop(). Stderr goes to the null device, so its output is discarded. Both m_ready and
// m_pending are reset because they describe the new process.
void FormulaRenderer::warmUp()
{
    if (m_process)
        return;
    const QString program = helperPath();
    if (program.isEmpty())
        return;
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(program, {});
    m_ready = false;
    m_pending.clear();
}

void FormulaRenderer::stop()
{
    if (!m_process)
        return;
    // Closing stdin lets the helper end on its own; it is killed only if it has not ended within 2
    // s.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000)) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    delete m_process;
    m_process = nullptr;
    // Reset so that ensureStarted() waits for the ready message of the next process.
    m_ready = false;
    m_pending.clear();
}

void FormulaRenderer::clearMemory()
{
    // Only memory is cleared; the files in cacheDir() still spare the helper work.
    m_memory.clear();
    m_errors.clear();
    m_pictures.clear();
}

// Hands out one line from m_pending, reading more stdout until a newline arrives. Bytes after that
// newline stay buffered for the next call. It gives up when the process is not running, the time
// is spent, or the buffer passes 16 MiB without a newline.
bool FormulaRenderer::readLine(QByteArray *line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        if (end >= 0) {
            *line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            return true;
        }
        if (m_pending.size() > kMaxSvg * 2)
            return false;
        // Recomputed each pass, so several partial reads together still fit within timeoutMs.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0 || m_process->state() == QProcess::NotRunning)
            return false;
        if (m_process->waitForReadyRead(left))
            m_pending += m_process->readAllStandardOutput();
    }
}

// Reads lines until one parses to an object with "ready" true. A line with a "fatal" key ends the
// wait early, and any other line, including text that is not JSON, is skipped. On failure the
// process is stopped, so the next call tries a new one.
bool FormulaRenderer::ensureStarted(QString *error)
{
    warmUp();
    if (!m_process) {
        fail(error, QStringLiteral("找不到公式排版程序 lvmath"));
        return false;
    }
    if (m_ready)
        return true;
    // Waits only while the process is still starting; a running process goes straight to the
    // handshake.
    if (m_process->state() == QProcess::Starting && !m_process->waitForStarted(kStartTimeoutMs)) {
        stop();
        fail(error, QStringLiteral("公式排版程序 lvmath 无法启动"));
        return false;
    }
    QByteArray line;
    while (readLine(&line, kStartTimeoutMs)) {
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        if (answer.value(QLatin1String("ready")).toBool()) {
            m_ready = true;
            return true;
        }
        if (answer.contains(QLatin1String("fatal")))
            break;
    }
    stop();
    fail(error, QStringLiteral("公式排版程序 lvmath 无法启动（需要 libjs-mathjax 与 Qt WebEngine）"));
    return false;
}

// A formula already known, as SVG or as a TeX error, is answered from memory. Otherwise prepare()
// is asked for this one formula, and its failure text is reported when neither store gained an
// entry.
QByteArray FormulaRenderer::svg(const Formula &formula, QString *error)
{
    if (formula.isNull()) {
        fail(error, QStringLiteral("公式为空"));
        return {};
    }
    if (formula.tex.size() > kMaxTex) {
        fail(error, QStringLiteral("公式过长"));
        return {};
    }
    const QByteArray key = cacheKey(formula);
    QString failure;
    if (!m_memory.contains(key) && !m_errors.contains(key))
        prepare({formula}, &failure);
    if (const auto it = m_memory.constFind(key); it != m_memory.cend())
        return it.value();
    // A TeX error is reported with what the helper said about it.
    if (const auto it = m_errors.constFind(key); it != m_errors.cend())
        fail(error, QStringLiteral("公式有误：") + it.value());
    else
        fail(error, failure);
    return {};
}

// For each usable formula, duplicates in the batch and entries already in memory are skipped. A
// disk file is loaded if there is one; otherwise a request gets a fresh id and goes in as a
// compact JSON line with id, tex and display. All lines are then written and answers are matched
// back by id.
bool FormulaRenderer::prepare(const QList<Formula> &formulas, QString *error)
{
    QHash<qint64, QByteArray> asked; // request id → cache key
    QSet<QByteArray> seen;
    QByteArray requests;
    for (const Formula &formula : formulas) {
        // These are skipped silently; svg() reports why.
        if (formula.isNull() || formula.tex.size() > kMaxTex)
            continue;
        const QByteArray key = cacheKey(formula);
        if (m_memory.contains(key) || m_errors.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        QFile cached(cacheFile(key));
        // An empty file, or one over 8 MiB, counts as absent and is typeset again.
        if (cached.open(QIODevice::ReadOnly) && cached.size() > 0 && cached.size() <= kMaxSvg) {
            m_memory.insert(key, cached.readAll());
            continue;
        }
        // Ids keep growing across batches and restarts, so no two requests in this object's life
        // share one.
        const qint64 id = m_nextId++;
        asked.insert(id, key);
        const QJsonObject request{{QStringLiteral("id"), id},
                                  {QStringLiteral("tex"), formula.tex},
                                  {QStringLiteral("display"), formula.display}};
        requests += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    if (asked.isEmpty())
        return true;
    if (!ensureStarted(error))
        return false;
    // All at once: the helper typesets those that wait together.
    m_process->write(requests);
    QByteArray line;
    // The 15 s limit applies to each line, not to the batch, so a large batch may take longer
    // overall as long as answers keep coming.
    while (!asked.isEmpty() && readLine(&line, kFormulaTimeoutMs)) {
        const QJsonObject answer = QJsonDocument::fromJson(line).object();
        // take() removes the id. An unknown id yields an empty key, and so does a missing one:
        // toInteger() gives 0, which is never issued because ids start at 1.
        const QByteArray key = asked.take(answer.value(QLatin1String("id")).toInteger());
        if (key.isEmpty())
            continue; // the answer to a request given up on earlier
        const QString svgText = answer.value(QLatin1String("svg")).toString();
        // An empty svg means the TeX was rejected. The helper's words are kept in memory only, so
        // svg() can report them, but a later run asks again.
        if (svgText.isEmpty()) {
            m_errors.insert(key, answer.value(QLatin1String("error")).toString());
            continue;
        }
        // Text sizes are patched before storing, so disk files hold the patched SVG too.
        const QByteArray svg = withTextSizes(svgText.toUtf8());
        m_memory.insert(key, svg);
        if (QDir().mkpath(cacheDir())) {
            QSaveFile out(cacheFile(key));
            // commit() runs only when every byte was written; otherwise QSaveFile discards its
            // temporary file. A cache write that fails still leaves the result in memory.
            if (out.open(QIODevice::WriteOnly) && out.write(svg) == svg.size())
                out.commit();
        }
    }
    if (asked.isEmpty())
        return true;
    // No answer in time: the helper is restarted for the next formula.
    stop();
    fail(error, QStringLiteral("公式排版超时"));
    return false;
}

QString FormulaRenderer::cacheFile(const QByteArray &key)
{
    return cacheDir() + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".svg");
}

QByteArray FormulaRenderer::png(const Formula &formula, qreal scale, QString *error)
{
    if (formula.isNull() || formula.tex.size() > kMaxTex) {
        svg(formula, error); // tells why
        return {};
    }
    // The scale goes into the key as dpi: 2.0 gives "-192dpi" and PrintScale gives "-300dpi".
    const QByteArray key = cacheKey(formula) + '-' + QByteArray::number(qRound(scale * 96)) + "dpi";
    // The cache owns the stored array; a copy is returned.
    if (const QByteArray *kept = m_pictures.object(key))
        return *kept;
    const QString file = cacheDir() + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".png");
    QByteArray png;
    {
        QFile cached(file);
        if (cached.open(QIODevice::ReadOnly) && cached.size() > 0 && cached.size() <= kMaxSvg)
            png = cached.readAll();
    }
    if (!png.isEmpty()) {
        // Only a whole picture of sane size is used; anything else is drawn again.
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        // This is the size the PNG declares. A picture that is unreadable, empty or over 8000 px
        // on a side is discarded and drawn afresh.
        const QSize size = reader.size();
        if (!reader.canRead() || size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
            png.clear();
    }
    if (png.isEmpty()) {
        const QByteArray typeset = svg(formula, error);
        if (typeset.isEmpty())
            return {};
        const QImage image = Formulas::pictureOfSvg(typeset, scale);
        if (image.isNull()) {
            fail(error, QStringLiteral("公式无法显示"));
            return {};
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            fail(error, QStringLiteral("公式无法显示"));
            return {};
        }
        if (QDir().mkpath(cacheDir())) {
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(png) == png.size())
                out.commit();
        }
    }
    // Weighed by byte count against the 64 MiB budget; the cache takes ownership of the new array.
    m_pictures.insert(key, new QByteArray(png), png.size());
    return png;
}

// ---------------------------------------------------------------- documents

QByteArray Formulas::printPng(const Formula &formula, QString *error)
{
    // At 300/96, a formula shown 32 px wide is drawn 100 px wide.
    return FormulaRenderer::instance().png(formula, PrintScale, error);
}

// Example: shown 32×20 at scale 2 gives a 64×40 image. At 16000×4000 the largest side exceeds
// 8000, so both sides are halved to 8000×2000. *shown always gets the unscaled size, so the
// picture still displays at that size. Each side is at least 1 px.
QImage Formulas::pictureOfSvg(const QByteArray &svg, qreal scale, QSizeF *shown)
{
    QSvgRenderer renderer;
    if (!renderer.load(svg) || !renderer.isValid())
        return {};
    const QSizeF size = shownSize(renderer);
    if (size.isEmpty())
        return {};
    if (shown)
        *shown = size;
    QSizeF pixels = size * scale;
    const qreal largest = qMax(pixels.width(), pixels.height());
    if (largest > kMaxPictureSide)
        pixels *= kMaxPictureSide / largest;
    QImage image(QSize(qMax(1, qCeil(pixels.width())), qMax(1, qCeil(pixels.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    // Transparent, so the page shows through around the glyphs.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), pixels));
    painter.end();
    return image;
}

QImage Formulas::picture(const Formula &formula, qreal scale, QSizeF *shown, QString *error)
{
    const QByteArray svg = FormulaRenderer::instance().svg(formula, error);
    if (svg.isEmpty())
        return {};
    QImage image = pictureOfSvg(svg, scale, shown);
    if (image.isNull())
        fail(error, QStringLiteral("公式无法显示"));
    return image;
}

QTextImageFormat Formulas::imageFormat(QTextDocument &doc, const Formula &formula, const QImage &picture, QSizeF shown)
{
    // For example, display TeX "x^2" gets the name "lvtex:d,x%5E2".
    const QString name = kNamePrefix + (formula.display ? QLatin1String("d,") : QLatin1String("i,"))
                         + QString::fromLatin1(QUrl::toPercentEncoding(formula.tex));
    // Registered under the name, so the layout finds the picture without loading anything.
    doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat format;
    format.setName(name);
    // Width and height are the shown size, so a picture drawn at twice that size is displayed at
    // half its pixels.
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setToolTip(formula.tex);
    return format;
}

bool Formulas::insert(QTextCursor &cursor, const Formula &formula, QString *error)
{
    QTextDocument *doc = cursor.document();
    if (!doc) {
        fail(error, QStringLiteral("没有可写入的文档"));
        return false;
    }
    QSizeF shown;
    // Twice the size shown: sharp on high-density screens and when zoomed.
    const QImage image = picture(formula, 2.0, &shown, error);
    if (image.isNull())
        return false;
    cursor.insertImage(imageFormat(*doc, formula, image, shown));
    return true;
}

// Two forms carry a formula: "lvtex:" names made by imageFormat(), and data URIs made by
// dataUri(). For example, "lvtex:i,a%2Bb" gives inline "a+b". Any mode letter other than 'd' means
// inline.
Formula Formulas::ofImageName(const QString &name)
{
    if (name.startsWith(kNamePrefix)) {
        const QStringView rest = QStringView(name).mid(kNamePrefix.size());
        if (rest.size() < 2 || rest.at(1) != QLatin1Char(','))
            return {};
        return {QUrl::fromPercentEncoding(rest.mid(2).toLatin1()), rest.at(0) == QLatin1Char('d')};
    }
    if (!name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    Formula formula;
    // Between "data:" (5 characters) and the first comma: ";"-separated parameters. Only lvtex and
    // lvmode are read; the media type and "base64" fall through.
    for (const QStringView parameter : QStringView(name).mid(5, comma - 5).split(QLatin1Char(';'))) {
        if (parameter.startsWith(QLatin1String("lvtex=")))
            formula.tex = QUrl::fromPercentEncoding(parameter.mid(6).toLatin1());
        else if (parameter == QLatin1String("lvmode=display"))
            formula.display = true;
    }
    // Returns a default Formula rather than one with display set but no TeX.
    return formula.isNull() ? Formula() : formula;
}

QString Formulas::dataUri(const Formula &formula, const QImage &picture)
{
    // Parameters before ";base64" are allowed by data URIs and ignored by readers that do not
    // know them: the picture shows everywhere, the source travels with it.
    QString uri = RichDocument::dataUri(picture);
    const qsizetype base64 = uri.indexOf(QLatin1String(";base64,"));
    QString parameters = QStringLiteral(";lvtex=") + QString::fromLatin1(QUrl::toPercentEncoding(formula.tex));
    if (formula.display)
        parameters += QStringLiteral(";lvmode=display");
    // "data:<type>;base64,…" becomes "data:<type>;lvtex=…;lvmode=display;base64,…".
    uri.insert(base64, parameters);
    return uri;
}

Formula Formulas::at(const QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Each image takes one character, so the fragment covering position is the image there.
        if (position < fragment.position() || position >= fragment.position() + fragment.length())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        return format.isImageFormat() ? ofImageName(format.toImageFormat().name()) : Formula();
    }
    return {};
}

QString Formulas::markup(const Formula &formula)
{
    return FormulaMarkup(formula.tex, formula.display);
}

Formula Formulas::ofMarkup(const QString &text)
{
    const QString t = text.trimmed();
    const std::pair<QLatin1String, QLatin1String> marks[] = {{QLatin1String("$$"), QLatin1String("$$")},
                                                             {QLatin1String("\\["), QLatin1String("\\]")},
                                                             {QLatin1String("\\("), QLatin1String("\\)")}};
    for (const auto &[open, close] : marks) {
        // Requires more than the two marks, so "$$$$" is refused. Only "\(" gives inline. For
        // example, " \(a+b\) " yields inline "a+b".
        if (t.size() > open.size() + close.size() && t.startsWith(open) && t.endsWith(close))
            return {t.mid(open.size(), t.size() - open.size() - close.size()).trimmed(), open != QLatin1String("\\(")};
    }
    return {};
}

int Formulas::typesetMarkup(QTextDocument &doc, QStringList *errors, Budget *budget)
{
    // Lazy groups: 1 for $$, 2 for \[, 3 for \(. Matching runs on one block's text, so markup
    // split across paragraphs stays text.
    static const QRegularExpression pattern(
        QStringLiteral("\\$\\$(.+?)\\$\\$|\\\\\\[(.+?)\\\\\\]|\\\\\\((.+?)\\\\\\)"));
    struct Found { int position; int length; Formula formula; bool allowed = true; };
    QList<Found> found;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Blocks without either character cannot match and skip the regex.
        if (!text.contains(QLatin1Char('$')) && !text.contains(QLatin1Char('\\')))
            continue;
        QRegularExpressionMatchIterator it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const bool inlineForm = !m.captured(3).isEmpty();
            // Only one group matched, so joining all three yields its TeX. TeX that is empty after
            // trimming, such as "$$ $$", stays text.
            const QString tex = (m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
            if (!tex.isEmpty())
                found.append({block.position() + int(m.capturedStart(0)), int(m.capturedLength(0)), {tex, !inlineForm}});
        }
    }
    if (budget) {
        for (Found &f : found) {
            // Spent in document order, and a refused formula spends nothing. With 2 formulas and
            // 100 characters, TeX of 80, 50 and 10 characters is allowed, refused (50 > 20 left),
            // then allowed.
            f.allowed = budget->formulas > 0 && f.formula.tex.size() <= budget->texChars;
            if (f.allowed) {
                --budget->formulas;
                budget->texChars -= f.formula.tex.size();
            }
        }
    }
    // Typeset together first: a document's formulas then cost about as much as a few.
    QList<Formula> wanted;
    for (const Found &f : found) {
        if (f.allowed)
            wanted.append(f.formula);
    }
    // The result is ignored: picture() below asks svg(), which reports each formula's own failure.
    FormulaRenderer::instance().prepare(wanted);
    int done = 0;
    // From the end, so the positions found stay valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        if (!it->allowed) {
            if (errors)
                errors->prepend(markup(it->formula) + QStringLiteral("：公式过多或过长，保留为文字"));
            continue;
        }
        QString error;
        QSizeF shown;
        const QImage image = picture(it->formula, 2.0, &shown, &error);
        if (image.isNull()) {
            if (errors)
                errors->prepend(markup(it->formula) + QStringLiteral("：") + error);
            continue;
        }
        QTextCursor cursor(&doc);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // One image character replaces the match, which shifts only positions after it, and those
        // are already done.
        cursor.insertImage(imageFormat(doc, it->formula, image, shown));
        ++done;
    }
    return done;
}

namespace {

// A copy of doc in which every formula is its TeX markup.
void formulasAsMarkup(const QTextDocument &doc, QTextDocument &copy)
{
    // Works on a copy loaded from the stored form, so doc itself is not changed.
    RichDocument::loadStored(copy, RichDocument::toStored(doc));
    QList<std::pair<int, Formula>> formulas;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const Formula formula = Formulas::ofImageName(fragment.charFormat().toImageFormat().name());
            if (formula.isNull())
                continue;
            // Every character of the fragment is a separate image with the same format, so each is
            // recorded.
            for (int i = 0; i < fragment.length(); ++i)
                formulas.append({fragment.position() + i, formula});
        }
    }
    // Replaced from the end because each character grows into longer text. The empty format drops
    // the image.
    for (auto it = formulas.crbegin(); it != formulas.crend(); ++it) {
        QTextCursor cursor(&copy);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
        cursor.insertText(Formulas::markup(it->second), QTextCharFormat());
    }
}

} // namespace

namespace {

// Object type and property ids within Qt's user ranges, used only in this file.
constexpr int kVectorFormula = QTextFormat::UserObject + 21;
constexpr int kVectorSvg = QTextFormat::UserProperty + 21;

// Draws a formula's SVG where its picture would be, the same size: on a PDF writer the paths
// stay paths and the text of \text{} stays text.
class VectorFormula final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // For example, 32 px at 96 dpi becomes 400 units on a 1200 dpi device; with no paint device
    // the size is unchanged.
    QSizeF intrinsicSize(QTextDocument *doc, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        // Sizes are pixels at 96 dpi, as for pictures; the device may have another resolution.
        const QPaintDevice *device = doc->documentLayout()->paintDevice();
        const qreal scale = device ? device->logicalDpiY() / 96.0 : 1.0;
        return QSizeF(image.width(), image.height()) * scale;
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        // The SVG is parsed on every draw; invalid data draws nothing.
        QSvgRenderer renderer(format.property(kVectorSvg).toByteArray());
        if (renderer.isValid())
            renderer.render(painter, rect);
    }
};

} // namespace

// Collects formula images, typesets them in one batch, then switches each to the vector object
// type. A side left unset is derived: both unset take the shown size, and with width 64 and a
// shown size of 32×20 the height becomes 40. When the SVG has no size, the picture is kept.
int Formulas::drawAsVectors(QTextDocument &doc)
{
    struct Found { int position; int length; QTextImageFormat format; QByteArray svg; };
    QList<Found> found;
    QList<Formula> formulas;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const Formula formula = ofImageName(format.toImageFormat().name());
            if (formula.isNull())
                continue;
            found.append({fragment.position(), fragment.length(), format.toImageFormat(), {}});
            formulas.append(formula);
        }
    }
    FormulaRenderer &renderer = FormulaRenderer::instance();
    renderer.prepare(formulas);
    for (qsizetype i = 0; i < found.size(); ++i) {
        found[i].svg = renderer.svg(formulas.at(i));
        // A picture without its size takes the size the typeset formula is shown at.
        QTextImageFormat &format = found[i].format;
        if (found[i].svg.isEmpty() || (format.width() > 0 && format.height() > 0))
            continue;
        const QSizeF shown = shownSize(QSvgRenderer(found[i].svg));
        if (shown.isEmpty()) {
            found[i].svg.clear();
        } else if (format.width() <= 0 && format.height() <= 0) {
            format.setWidth(shown.width());
            format.setHeight(shown.height());
        } else if (format.width() <= 0) {
            format.setWidth(format.height() * shown.width() / shown.height());
        } else {
            format.setHeight(format.width() * shown.height() / shown.width());
        }
    }
    // The handler is a direct child of doc, so repeated calls find it and register no second one,
    // and it lives as long as doc.
    if (!doc.findChild<VectorFormula *>(QString(), Qt::FindDirectChildrenOnly))
        doc.documentLayout()->registerHandler(kVectorFormula, new VectorFormula(&doc));
    int done = 0;
    for (const Found &f : std::as_const(found)) {
        if (f.svg.isEmpty())
            continue;
        QTextImageFormat format = f.format;
        // The layout now asks VectorFormula to draw. The name stays in the format, so
        // ofImageName() still recovers the formula.
        format.setObjectType(kVectorFormula);
        format.setProperty(kVectorSvg, f.svg);
        QTextCursor cursor(&doc);
        cursor.setPosition(f.position);
        cursor.setPosition(f.position + f.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
        ++done;
    }
    return done;
}

QString Formulas::htmlWithTex(const QTextDocument &doc)
{
    return FormulaImagesAsTex(QString::fromUtf8(RichDocument::toStored(doc)));
}

// Stored text without "lvtex=" takes the cheap plain-text path. For example, 15 characters with
// maxChars 10 give the first 9 plus "…".
QString Formulas::toolTipOfStored(const QByteArray &stored, int maxChars)
{
    const auto cut = [maxChars](const QString &text) {
        return text.size() > maxChars ? text.left(maxChars - 1) + u'…' : text;
    };
    if (!stored.contains("lvtex="))
        return cut(RichDocument::plainTextOfStored(stored).trimmed());
    QTextDocument doc;
    RichDocument::loadStored(doc, stored);
    QString html;
    int chars = 0;
    for (QTextBlock block = doc.begin(); block.isValid() && chars < maxChars; block = block.next()) {
        if (!html.isEmpty())
            html += QLatin1String("<br>");
        for (auto it = block.begin(); !it.atEnd() && chars < maxChars; ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                if (ofImageName(image.name()).isNull())
                    continue;
                // One pass of arg(): the name's percent escapes are no place markers.
                html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">")
                            .arg(image.name().toHtmlEscaped(), QString::number(qRound(image.width())),
                                 QString::number(qRound(image.height())));
                // A formula counts as one character of the budget; other pictures are left out and
                // count nothing.
                ++chars;
                continue;
            }
            const QString text = fragment.text().left(maxChars - chars);
            chars += int(text.size());
            html += text.toHtmlEscaped();
        }
    }
    // The ellipsis is added whenever the count reaches maxChars.
    if (chars >= maxChars)
        html += u'…';
    return QLatin1String("<qt>") + html + QLatin1String("</qt>");
}

QString Formulas::plainTextWithTex(const QTextDocument &doc)
{
    QTextDocument copy;
    // The formulas become markup in a copy, so plain text keeps their TeX.
    formulasAsMarkup(doc, copy);
    return RichDocument::plainText(copy);
}

} // namespace lv

#include "Formula.moc"
