#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;
class QTextCursor;
class QTextDocument;
class QTextImageFormat;

namespace lv {

// A formula typed as LaTeX. In a document it is a picture whose name carries the source, so
// the stored form stays a picture every reader shows (older releases too) and the source is
// there to edit again, to print sharper and to export as TeX.
struct Formula
{
    QString tex;
    bool display = false; // display style (a formula on its own line) rather than inline

    bool isNull() const { return tex.trimmed().isEmpty(); }
    bool operator==(const Formula &other) const = default;
};

// Typesets formulas through the helper program lvmath (MathJax of Debian's libjs-mathjax),
// started on first use and kept running; each result is cached in memory and on disk, so a
// formula is typeset once per machine.
class FormulaRenderer
{
public:
    static FormulaRenderer &instance();
    ~FormulaRenderer();

    // The formula as SVG, or empty with the reason in *error (a TeX error is told as MathJax
    // words it).
    QByteArray svg(const Formula &formula, QString *error = nullptr);
    // Typesets those of the formulas not kept yet, in as few passes of the helper as it takes
    // (a document's formulas cost about as much as a few typeset one by one); svg() then finds
    // them, and the TeX errors among them. False with the reason when the helper failed.
    bool prepare(const QList<Formula> &formulas, QString *error = nullptr);
    // The formula drawn at `scale` times the size it is shown at, as PNG; kept in memory and on
    // disk like the SVG, so the pictures of paper files are drawn once per machine. Empty with the
    // reason in *error when the formula cannot be typeset.
    QByteArray png(const Formula &formula, qreal scale, QString *error = nullptr);
    // Starts the helper now, without waiting, so the first formula comes sooner.
    void warmUp();
    // Ends the helper; the next formula starts it again.
    void stop();
    // Forgets the results and pictures kept in memory (the disk cache stays).
    void clearMemory();

    // Where results are kept: LV_FORMULA_CACHE, else the user's cache folder.
    static QString cacheDir();
    // The helper: LV_MATH_HELPER, else beside the running program, else on PATH.
    static QString helperPath();

private:
    FormulaRenderer() = default;
    bool ensureStarted(QString *error);
    bool readLine(QByteArray *line, int timeoutMs);
    static QString cacheFile(const QByteArray &key);

    QProcess *m_process = nullptr;
    bool m_ready = false;
    qint64 m_nextId = 1;
    QByteArray m_pending;
    QHash<QByteArray, QByteArray> m_memory;
    QHash<QByteArray, QString> m_errors; // what MathJax said of TeX it could not typeset
    // Drawn pictures by key and scale, weighed in bytes.
    QCache<QByteArray, QByteArray> m_pictures{64 * 1024 * 1024};
};

// Formulas inside documents.
class Formulas
{
public:
    Formulas() = delete;

    // Size of one em of formula text at 96 dpi, matching body text of about 12 points.
    static constexpr qreal PixelsPerEm = 16.0;
    // Paper files draw formulas at 300 dpi for pictures shown at 96 dpi.
    static constexpr qreal PrintScale = 300.0 / 96.0;

    // The picture at `scale` times the size it is shown at; *shown gets that size in pixels.
    static QImage picture(const Formula &formula, qreal scale, QSizeF *shown = nullptr, QString *error = nullptr);
    static QImage pictureOfSvg(const QByteArray &svg, qreal scale, QSizeF *shown = nullptr);
    // The picture for paper files (PrintScale) as PNG, drawn once per machine; empty when the
    // formula cannot be typeset.
    static QByteArray printPng(const Formula &formula, QString *error = nullptr);

    // Typesets the formula and inserts it at the cursor (replacing any selection).
    static bool insert(QTextCursor &cursor, const Formula &formula, QString *error = nullptr);
    // The image format that shows an already typeset formula; its picture becomes a resource of doc.
    static QTextImageFormat imageFormat(QTextDocument &doc, const Formula &formula, const QImage &picture,
                                        QSizeF shown);

    // The formula an image name stands for; null for a plain picture.
    static Formula ofImageName(const QString &name);
    // The formula at a position of the document (the picture right after it); null when none.
    static Formula at(const QTextDocument &doc, int position);
    // The stored form of a formula's picture: a PNG data URI whose parameters carry the source.
    static QString dataUri(const Formula &formula, const QImage &picture);

    // TeX as written in text: "\(...\)" inline, "$$...$$" on its own line.
    static QString markup(const Formula &formula);
    // The formula of a whole markup ("$$...$$", "\[...\]", "\(...\)"); null for anything else.
    static Formula ofMarkup(const QString &text);
    // What typesetting text from outside may still make: formulas, and characters of their TeX.
    struct Budget
    {
        int formulas = 0;
        qsizetype texChars = 0;
    };
    // Turns formulas written as text ("$$...$$", "\[...\]", "\(...\)") into typeset formulas;
    // returns how many. Those that cannot be typeset stay text and are listed in *errors; so do
    // those past *budget (taken in document order and spent), when one is given.
    static int typesetMarkup(QTextDocument &doc, QStringList *errors = nullptr, Budget *budget = nullptr);
    // Formulas of doc drawn from their typeset SVG from now on, so a printer or PDF writer gets
    // them as vectors; those that cannot be typeset keep their picture. Returns how many.
    static int drawAsVectors(QTextDocument &doc);
    // The document as HTML with each formula written as TeX markup, for readers that typeset TeX
    // themselves (Moodle's TeX and MathJax filters); other pictures stay embedded.
    static QString htmlWithTex(const QTextDocument &doc);
    // A tool tip for a stored text: its plain text cut after `maxChars` characters; where it
    // holds formulas, rich text that shows them as their pictures (other pictures left out).
    static QString toolTipOfStored(const QByteArray &stored, int maxChars);
    // Plain text with each formula as TeX markup and other pictures left out.
    static QString plainTextWithTex(const QTextDocument &doc);
};

} // namespace lv
