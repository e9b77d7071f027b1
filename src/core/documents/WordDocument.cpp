/*
 * Loads word-processor files into a document at a cursor. RTF goes straight to RtfReader. A .doc
 * is first turned into .docx by a headless LibreOffice; .docx and .odt are then converted by
 * pandoc to HTML in a temporary folder, using a Lua filter that writes list numbers as text and
 * extracting pictures to a media folder. The HTML fills a scratch QTextDocument, attachPictures()
 * replaces picture links with document resources or a red mark, formulas are typeset, and the
 * result is inserted at the cursor. Every external run polls the caller's progress callback, which
 * can cancel it.
 */
#include "WordDocument.h"

#include "Formula.h"
#include "Metafile.h"
#include "RichDocument.h"
#include "RtfReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace lv {

namespace {

// Input files above 200 MiB are refused. A converter run is killed when its output passes 256 MiB
// or it runs longer than 180000 ms (three minutes).
constexpr qint64 kMaxDocumentBytes = 200LL * 1024 * 1024;
constexpr qint64 kMaxHtmlBytes = 256LL * 1024 * 1024;
constexpr int kConvertTimeoutMs = 180000;
// Wider pictures are shown at the width of a page's text.
constexpr qreal kMaxPictureWidth = 600.0;

// Numbered paragraphs ("1." "A.") become paragraphs whose number is text: the worksheet splitter
// reads numbers and option letters from the text.
const char *const kNumbersAsText = R"lua(
local function roman(n)
  local vals = {{1000,"M"},{900,"CM"},{500,"D"},{400,"CD"},{100,"C"},{90,"XC"},{50,"L"},{40,"XL"},{10,"X"},{9,"IX"},{5,"V"},{4,"IV"},{1,"I"}}
  local s = ""
  for _, v in ipairs(vals) do while n >= v[1] do s = s .. v[2]; n = n - v[1] end end
  return s
end
local function label(n, style, delim)
  local t
  if style == "UpperAlpha" then t = string.char(64 + ((n - 1) % 26) + 1)
  elseif style == "LowerAlpha" then t = string.char(96 + ((n - 1) % 26) + 1)
  elseif style == "UpperRoman" then t = roman(n)
  elseif style == "LowerRoman" then t = string.lower(roman(n))
  else t = tostring(n) end
  if delim == "OneParen" then return t .. ")" elseif delim == "TwoParens" then return "(" .. t .. ")" end
  return t .. "."
end
function OrderedList(el)
  local out = {}
  local n = el.start or 1
  local style = tostring(el.style or "Decimal")
  local delim = tostring(el.delimiter or "Period")
  for _, item in ipairs(el.content) do
    local mark = pandoc.Str(label(n, style, delim))
    local first = item[1]
    if first and (first.t == "Para" or first.t == "Plain") then
      table.insert(first.content, 1, pandoc.Space())
      table.insert(first.content, 1, mark)
    else
      table.insert(out, pandoc.Para({mark}))
    end
    for _, block in ipairs(item) do table.insert(out, block) end
    n = n + 1
  end
  return out
end
)lua";

// Stores the message when the caller asked for one and returns false, so error paths can return
// fail(...) directly.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Runs a converter, letting the caller's progress run (and cancel) while it works.
bool run(const QString &program, const QStringList &arguments, const QString &stage,
         const WordDocument::Progress &progress, QByteArray *output, QString *error)
{
    // Waits up to 10 s for the process to start, then polls in 50 ms slices, draining standard
    // output each time so the pipe does not fill. The timeout counts only these slices, not time
    // spent in the progress callback. Cancelling, timing out or exceeding kMaxHtmlBytes kills the
    // process and allows it up to 2 s to end.
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return fail(error, QStringLiteral("无法启动 %1").arg(QFileInfo(program).fileName()));
    QByteArray out;
    int waited = 0;
    while (!process.waitForFinished(50)) {
        out += process.readAllStandardOutput();
        waited += 50;
        const bool cancelled = progress && !progress(stage);
        if (cancelled || waited > kConvertTimeoutMs || out.size() > kMaxHtmlBytes) {
            process.kill();
            process.waitForFinished(2000);
            return fail(error, cancelled ? QStringLiteral("已取消") : QStringLiteral("文档转换超时或结果过大"));
        }
    }
    out += process.readAllStandardOutput();
    // A crash or a non-zero exit is reported with the first 300 characters of standard error, or
    // with a generic message when it wrote none. Output is handed back only on success.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().left(300);
        return fail(error, QStringLiteral("文档无法转换：%1").arg(message.isEmpty() ? QStringLiteral("转换程序出错") : message));
    }
    if (output)
        *output = out;
    return true;
}

// The pictures pandoc extracted are files in the work folder: each becomes a resource of the
// document (metafiles drawn first). A picture named anywhere else (a linked file or address)
// is not fetched; like one that cannot be drawn, it leaves the visible mark.
int attachPictures(QTextDocument &doc, const QString &mediaDir)
{
    // Positions of pictures that cannot be shown are gathered first and replaced afterwards in
    // reverse order, so inserting a mark of a different length never shifts a position still
    // waiting to be replaced.
    QList<int> unshown;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat charFormat = fragment.charFormat();
            if (!charFormat.isImageFormat())
                continue;
            QTextImageFormat format = charFormat.toImageFormat();
            const QString name = format.name();
            // A file: URL is turned into a local path; any other name is tried as a path as it
            // stands.
            const QString path = QUrl(name).isLocalFile() ? QUrl(name).toLocalFile() : name;
            const QFileInfo info(path);
            QImage image;
            // Only a regular file whose resolved path lies inside mediaDir is read, and only up to
            // Metafile::MaxBytes. The '/' appended to the folder keeps a sibling folder with a
            // longer name from matching.
            if (info.isFile() && info.canonicalFilePath().startsWith(mediaDir + QLatin1Char('/'))) {
                QFile file(info.canonicalFilePath());
                if (file.size() <= Metafile::MaxBytes && file.open(QIODevice::ReadOnly)) {
                    const QByteArray data = file.readAll();
                    const QString suffix = info.suffix().toLower();
                    const QSizeF wanted(format.width(), format.height());
                    // WMF and EMF files are drawn by Metafile at twice the size the document asks
                    // for, or at their own size when none is set; other files are decoded by
                    // QImage.
                    if (suffix == QLatin1String("wmf") || suffix == QLatin1String("emf"))
                        image = Metafile::render(data, suffix == QLatin1String("emf") ? Metafile::Kind::Emf
                                                                                   : Metafile::Kind::Wmf,
                                                 wanted.isEmpty() ? QSize() : (wanted * 2).toSize());
                    else
                        image = QImage::fromData(data);
                }
            }
            if (image.isNull()) {
                // Each character of an image fragment is one picture, so every position is
                // recorded.
                for (int i = 0; i < fragment.length(); ++i)
                    unshown << fragment.position() + i;
                continue;
            }
            // The shown size in pixels fills a missing dimension from the picture's aspect ratio.
            // Anything wider than 600 is then scaled down proportionally, so 1200×800 becomes
            // 600×400.
            QSizeF shown(format.width(), format.height());
            if (shown.width() <= 0 && shown.height() <= 0) {
                shown = QSizeF(image.size());
            } else if (shown.width() <= 0) {
                shown.setWidth(shown.height() * image.width() / qMax(1, image.height()));
            } else if (shown.height() <= 0) {
                shown.setHeight(shown.width() * image.height() / qMax(1, image.width()));
            }
            if (shown.width() > kMaxPictureWidth)
                shown *= kMaxPictureWidth / shown.width();
            // The picture becomes a document resource, and the fragment's whole range takes the
            // updated image format.
            const QString resource = RichDocument::addImage(doc, image);
            format.setName(resource);
            format.setWidth(shown.width());
            format.setHeight(shown.height());
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    // Each recorded character is selected and replaced by the red unshown mark.
    for (auto it = unshown.crbegin(); it != unshown.crend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        QTextCharFormat mark;
        mark.setForeground(QColor(Qt::red));
        cursor.insertText(RtfReader::unshownPicture(), mark);
    }
    return int(unshown.size());
}

QString unshownNote(int count)
{
    return QStringLiteral("有 %1 个公式或图片无法显示，已在原处标为“%2”，请对照原文件重新插入。")
        .arg(count)
        .arg(RtfReader::unshownPicture());
}

} // namespace

QString WordDocument::fileFilter()
{
    return QStringLiteral("Word 文档 (*.docx *.doc *.odt *.rtf)");
}

// *note is cleared first so an earlier note never survives. The file must exist and must not
// exceed kMaxDocumentBytes.
bool WordDocument::read(const QString &path, QTextCursor &cursor, QString *error, QString *note,
                        const Progress &progress)
{
    if (note)
        note->clear();
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(error, QStringLiteral("找不到文件 %1").arg(path));
    if (info.size() > kMaxDocumentBytes)
        return fail(error, QStringLiteral("文件过大（%1 MB）").arg(info.size() / (1024 * 1024)));
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("rtf")) {
        QString readError;
        // An RTF read counts as failed only when the reader reports an error and the cursor's
        // document is still empty. Damaged RTF that inserted something succeeds, with whatever the
        // reader put in *note.
        if (!RtfReader::readFile(path, cursor, &readError, note) && !readError.isEmpty() && cursor.document()->isEmpty())
            return fail(error, readError);
        return true;
    }
    if (suffix != QLatin1String("docx") && suffix != QLatin1String("doc") && suffix != QLatin1String("odt"))
        return fail(error, QStringLiteral("不支持的文件类型：%1").arg(info.suffix()));

    // The typesetter starts while the converter works.
    FormulaRenderer::instance().warmUp();
    // Converted files, the Lua filter and extracted pictures all live in this folder, which
    // QTemporaryDir removes on return.
    QTemporaryDir work;
    if (!work.isValid())
        return fail(error, QStringLiteral("无法创建临时文件夹：%1").arg(work.errorString()));
    QString source = info.absoluteFilePath();
    QString format = suffix;
    if (suffix == QLatin1String("doc")) {
        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            return fail(error, QStringLiteral("打开 .doc 文件需要 LibreOffice（libreoffice-writer-nogui），或先在 Word 中另存为 .docx"));
        // LibreOffice gets its own profile inside the work folder, so it runs apart from any
        // profile already in use. Its result is expected in the work folder as the source's base
        // name with .docx.
        const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
        if (!run(office,
                 {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                  QStringLiteral("--convert-to"), QStringLiteral("docx"), QStringLiteral("--outdir"), work.path(), source},
                 QStringLiteral("正在用 LibreOffice 转换 .doc 文件…"), progress, nullptr, error))
            return false;
        source = work.filePath(info.completeBaseName() + QStringLiteral(".docx"));
        if (!QFileInfo(source).isFile())
            return fail(error, QStringLiteral("LibreOffice 未能转换该文件"));
        format = QStringLiteral("docx");
    }
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty())
        return fail(error, QStringLiteral("打开 Word 文档需要 pandoc"));
    const QString filter = work.filePath(QStringLiteral("numbers.lua"));
    {
        QFile lua(filter);
        if (!lua.open(QIODevice::WriteOnly) || lua.write(kNumbersAsText) < 0)
            return fail(error, QStringLiteral("无法写入临时文件：%1").arg(lua.errorString()));
    }
    const QString media = work.filePath(QStringLiteral("media"));
    QByteArray html;
    // --mathjax leaves formulas as TeX in the HTML, --wrap=none keeps lines unbroken, and
    // --extract-media writes embedded pictures as files that attachPictures() will accept.
    if (!run(pandoc,
             {QStringLiteral("--from=") + format, QStringLiteral("--to=html"), QStringLiteral("--mathjax"),
              QStringLiteral("--wrap=none"), QStringLiteral("--lua-filter=") + filter,
              QStringLiteral("--extract-media=") + media, source},
             QStringLiteral("正在转换文档…"), progress, &html, error))
        return false;

    QTextDocument piece;
    piece.setHtml(QString::fromUtf8(html));
    // The media folder is passed as a canonical path because attachPictures() compares canonical
    // file paths against it.
    const int unshown = attachPictures(piece, QFileInfo(media).canonicalFilePath());
    if (progress && !progress(QStringLiteral("正在排版公式…")))
        return fail(error, QStringLiteral("已取消"));
    // The note collects the unshown-picture count and at most five formula errors. It is written
    // before insertion, and the caller's document changes only after every earlier step has
    // succeeded.
    QStringList formulaErrors;
    Formulas::typesetMarkup(piece, &formulaErrors);
    QStringList notes;
    if (unshown > 0)
        notes << unshownNote(unshown);
    if (!formulaErrors.isEmpty())
        notes << QStringLiteral("有 %1 个公式无法排版，保留为 LaTeX 文字：").arg(formulaErrors.size())
                     + formulaErrors.mid(0, 5).join(QStringLiteral("；"));
    if (note)
        *note = notes.join(QLatin1Char('\n'));
    RichDocument::insertDocument(cursor, piece);
    return true;
}

} // namespace lv
