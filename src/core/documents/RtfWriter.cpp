/*
 * Turns a QTextDocument into one RTF byte string. Emitter walks the root frame, sending tables
 * through table() and cellContent() and each block through paragraphProperties() and
 * characterProperties(), and it fills the font and colour tables as it goes. Those tables are
 * complete only after the body is written, so run() writes the body first and builds the header
 * from them afterwards. Two members, m_pendingPar and m_pageBreakNext, carry an open paragraph or
 * a page break from one block to the next paragraph or table. RtfWriter hands the result to a
 * device, to a file saved through QSaveFile, or returns it as bytes.
 */
#include "RtfWriter.h"

#include "Formula.h"
#include "RichDocument.h"

#include "core/TextCodec.h"

#include <QBuffer>
#include <QColor>
#include <QIODevice>
#include <QImageReader>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace lv {

namespace {

// RTF measures in twips; Qt formats measure in pixels at 96 dpi.
constexpr int kTwipsPerPixel = 15;
// Text width of an A4 page with the margins written in the header.
constexpr int kPageTextWidth = 11906 - 2 * 1800;

// Chooses the \fcharset of a font table entry. A name with any character at or above 0x80, or one
// containing a fragment below (matched case-insensitively), counts as CJK; every other name gets
// charset 0.
bool looksCjkFont(const QString &family)
{
    for (const QChar c : family) {
        if (c.unicode() >= 0x80)
            return true;
    }
    static const char *const hints[] = {"Sim", "YaHei", "KaiTi", "FangSong", "CJK",
                                        "WenQuanYi", "Song", "Hei", "Droid Sans Fallback"};
    for (const char *hint : hints) {
        if (family.contains(QLatin1String(hint), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void appendText(QByteArray &out, QStringView s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\':
            out += "\\\\";
            continue;
        case '{':
            out += "\\{";
            continue;
        case '}':
            out += "\\}";
            continue;
        case '\t':
            out += "\\tab ";
            continue;
        case QChar::LineSeparator:
        case '\n':
            out += "\\line ";
            continue;
        case QChar::Nbsp:
            out += "\\~";
            continue;
        case QChar::ObjectReplacementCharacter:
        case QChar::ParagraphSeparator:
            continue;
        default:
            break;
        }
        if (u < 0x20)
            continue;
        if (u < 0x80) {
            out += char(u);
        } else {
            // \u takes a signed 16-bit value; each half of a surrogate pair is
            // written on its own, which is how Word writes them too.
            out += "\\u" + QByteArray::number(int(static_cast<qint16>(u))) + '?';
        }
    }
}

// Each Emitter serves one run(): m_out, m_fonts and m_colors are only ever appended to.
class Emitter
{
public:
    explicit Emitter(const QTextDocument &doc);
    QByteArray run();

private:
    void frame(QTextFrame *frame, bool inTable);
    void table(QTextTable *table);
    void cellContent(const QTextTableCell &cell, bool pageBreakBefore);
    void block(const QTextBlock &block, bool inTable);
    void paragraphProperties(const QTextBlock &block, bool inTable);
    void characterProperties(const QTextCharFormat &format);
    void image(const QTextImageFormat &format);
    void text(QStringView s) { appendText(m_out, s); }
    QByteArray header() const;

    int fontIndex(const QTextCharFormat &format);
    int colorIndex(const QColor &color);
    int halfPoints(const QTextCharFormat &format) const;

    const QTextDocument &m_doc;
    QByteArray m_out;
    // Font table in order of first use. The position is the \f number, and entry 0 is the default
    // added by the constructor.
    QStringList m_fonts;
    // Colour table in order of first use. The \cf, \highlight and \clcbpat numbers are position +
    // 1, because the written \colortbl starts with an empty entry.
    QList<QColor> m_colors;
    // Size in half-points used when a format sets none. The starting value 21 is 10.5 pt; the
    // constructor replaces it with the document's default font size when that is known.
    int m_defaultHalfPoints = 21;
    // A written paragraph is closed by \par only when another one follows,
    // so N blocks give N-1 \par and reading back adds no empty paragraph.
    bool m_pendingPar = false;
    // Set by a block with PageBreak_AlwaysAfter, or by cellContent() for a table's first row. The
    // next paragraphProperties() writes \pagebb and clears it, and table() also consumes it.
    bool m_pageBreakNext = false;
};

// A pixel size converts at 0.75 pt per pixel (96 dpi), so a 14 px default gives 10.5 pt and 21
// half-points. The result is clamped to 2..3276, and a font with neither size keeps 21.
Emitter::Emitter(const QTextDocument &doc)
    : m_doc(doc)
{
    m_fonts.append(QStringLiteral("SimSun"));
    const QFont font = doc.defaultFont();
    qreal points = font.pointSizeF();
    if (points <= 0 && font.pixelSize() > 0)
        points = font.pixelSize() * 0.75;
    if (points > 0)
        m_defaultHalfPoints = qBound(2, qRound(points * 2), 3276);
}

// The body is written before the header is assembled, because fontIndex() and colorIndex() add
// entries while the body is emitted. The final brace closes the group opened at the start of the
// header.
QByteArray Emitter::run()
{
    frame(m_doc.rootFrame(), false);
    return header() + m_out + "}\n";
}

// Writes, in order: the document group, the font table in index order, the colour table, then the
// page size and margins. The colour table's leading ';' leaves entry 0 as the automatic colour,
// and the margins here are the ones subtracted in kPageTextWidth.
QByteArray Emitter::header() const
{
    QByteArray h = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        const QString &name = m_fonts.at(i);
        h += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset"
             + (looksCjkFont(name) ? "134" : "0") + ' ';
        // Font names are written in the code page of the file (936), as Word does.
        const QByteArray gbk = toGbk(name);
        // A name that is pure ASCII, or one the conversion returns empty for, is escaped as
        // ordinary text. Otherwise each byte of the converted name is written as is, except bytes
        // at or above 0x80 and the RTF specials, which become \'hh hex escapes.
        bool ascii = true;
        for (const QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii || gbk.isEmpty()) {
            appendText(h, name);
        } else {
            for (const char byte : gbk) {
                const auto b = static_cast<unsigned char>(byte);
                if (b < 0x80 && b != '\\' && b != '{' && b != '}')
                    h += char(b);
                else
                    h += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
            }
        }
        h += ";}";
    }
    h += "}\n{\\colortbl;";
    for (const QColor &c : m_colors) {
        h += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green())
             + "\\blue" + QByteArray::number(c.blue()) + ';';
    }
    h += "}\n{\\*\\generator lorvane;}\\viewkind4\\uc1"
         "\\paperw11906\\paperh16838\\margl1800\\margr1800\\margt1440\\margb1440\n";
    return h;
}

// Visits a frame's children in document order. A table outside any table goes to table(). Every
// other child frame, including a table inside a cell, is walked recursively, so its blocks come
// out as plain paragraphs that carry \intbl when inTable is set.
void Emitter::frame(QTextFrame *f, bool inTable)
{
    for (QTextFrame::iterator it = f->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            auto *t = qobject_cast<QTextTable *>(child);
            // RTF nested tables are poorly supported by the readers we target,
            // so a table inside a cell is written as its cells' paragraphs.
            if (t && !inTable)
                table(t);
            else
                frame(child, inTable);
        } else if (it.currentBlock().isValid()) {
            block(it.currentBlock(), inTable);
        }
    }
}

// Writes each row as \trowd cell definitions followed by the cells' content. Any pending paragraph
// is closed first so the row definition does not fall inside it. A table with no rows or columns
// writes nothing more.
void Emitter::table(QTextTable *t)
{
    if (m_pendingPar) {
        m_out += "\\par\n";
        m_pendingPar = false;
    }
    const QTextTableFormat format = t->format();
    const int rows = t->rows();
    const int columns = t->columns();
    if (rows <= 0 || columns <= 0)
        return;

    // Total width in twips comes from one of three sources: a fixed width in pixels times 15, a
    // percentage of the 8306-twip text width (11906 - 3600), or the full text width. It is then
    // clamped so each column has at least 200 twips and the whole stays within 31680; a 50% table
    // gives 4153.
    int total = kPageTextWidth;
    const QTextLength tableWidth = format.width();
    if (tableWidth.type() == QTextLength::FixedLength)
        total = qRound(tableWidth.rawValue() * kTwipsPerPixel);
    else if (tableWidth.type() == QTextLength::PercentageLength)
        total = qRound(kPageTextWidth * tableWidth.rawValue() / 100.0);
    total = qBound(columns * 200, total, 31680);

    const QList<QTextLength> constraints = format.columnWidthConstraints();
    QList<int> widths(columns, -1);
    int used = 0;
    int variable = 0;
    // Fixed and percentage columns are sized first, each at least 100 twips, and the rest share
    // what is left equally, at least 300 each. For a total of 8306 with three columns where the
    // first is fixed at 100 px (1500 twips), the other two get (8306 - 1500) / 2 = 3403 each.
    for (int c = 0; c < columns; ++c) {
        const QTextLength l = c < constraints.size() ? constraints.at(c) : QTextLength();
        if (l.type() == QTextLength::FixedLength)
            widths[c] = qRound(l.rawValue() * kTwipsPerPixel);
        else if (l.type() == QTextLength::PercentageLength)
            widths[c] = qRound(total * l.rawValue() / 100.0);
        if (widths[c] >= 0) {
            widths[c] = qMax(widths[c], 100);
            used += widths[c];
        } else {
            ++variable;
        }
    }
    for (int c = 0; c < columns; ++c) {
        if (widths[c] < 0)
            widths[c] = qMax(300, (total - used) / variable);
    }
    // \cellx takes a cell's right edge measured from the row's left, so edges holds running sums:
    // for the widths above, 0, 1500, 4903, 8306.
    QList<int> edges(columns + 1, 0);
    for (int c = 0; c < columns; ++c)
        edges[c + 1] = edges[c] + widths[c];

    // One border spec, its width limited to 1..75 twips, is repeated on all four sides of every
    // cell. A table without a border, or with style None, writes none.
    QByteArray border;
    if (format.border() > 0 && format.borderStyle() != QTextFrameFormat::BorderStyle_None) {
        const QByteArray w = "\\brdrs\\brdrw" + QByteArray::number(
                                 qBound(1, qRound(format.border() * kTwipsPerPixel), 75));
        border = "\\clbrdrt" + w + "\\clbrdrl" + w + "\\clbrdrb" + w + "\\clbrdrr" + w;
    }
    QByteArray rowAlign;
    if (format.alignment() & Qt::AlignHCenter)
        rowAlign = "\\trqc";
    else if (format.alignment() & Qt::AlignRight)
        rowAlign = "\\trqr";
    // A carried page break, or the table's own break-before policy, is consumed here and handed
    // only to the cells of the first row.
    const bool pageBefore = m_pageBreakNext
                            || (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    m_pageBreakNext = false;

    for (int r = 0; r < rows; ++r) {
        m_out += "\\trowd\\trgaph108\\trleft0" + rowAlign;
        // A cell spanning columns is one wider RTF cell (rows may have
        // different cell counts); a cell spanning rows is vertically merged.
        QList<QTextTableCell> cells;
        // cellAt() returns the spanning cell for any position it covers, so c jumps past the span.
        // A cell whose row() is above r continues a vertical merge and is written as \clvmrg,
        // while one starting a vertical span is written as \clvmgf. An invalid cell ends the row's
        // definitions early.
        for (int c = 0; c < columns;) {
            const QTextTableCell cell = t->cellAt(r, c);
            if (!cell.isValid())
                break;
            const int span = qMax(1, cell.columnSpan());
            if (cell.row() != r)
                m_out += "\\clvmrg";
            else if (cell.rowSpan() > 1)
                m_out += "\\clvmgf";
            const QTextCharFormat cf = cell.format();
            if (cf.verticalAlignment() == QTextCharFormat::AlignMiddle)
                m_out += "\\clvertalc";
            else if (cf.verticalAlignment() == QTextCharFormat::AlignBottom)
                m_out += "\\clvertalb";
            if (cf.background().style() != Qt::NoBrush)
                m_out += "\\clcbpat" + QByteArray::number(colorIndex(cf.background().color()));
            // The right edge is taken at the cell's column plus its span, capped at the last edge,
            // so a cell spanning two columns from column 0 ends at edges[2].
            m_out += border + "\\cellx"
                     + QByteArray::number(edges[qMin(columns, cell.column() + span)]);
            cells.append(cell);
            c = cell.column() + span;
        }
        m_out += '\n';
        // Content follows in the same order as the definitions. A continuation cell gets an empty
        // table paragraph, so the number of \cell words still matches.
        for (const QTextTableCell &cell : cells) {
            if (cell.row() == r)
                cellContent(cell, pageBefore && r == 0);
            else
                m_out += "\\pard\\plain\\intbl";
            m_out += "\\cell\n";
        }
        m_out += "\\row\n";
    }
    // \row ends the last paragraph, so nothing is left pending after the table.
    m_pendingPar = false;
}

// Writes one cell's frames and blocks as table paragraphs. m_pendingPar is cleared before, so the
// first paragraph gets no \par in front, and after, because \cell itself ends the last paragraph.
// pageBreakBefore is consumed by the cell's first paragraph and cleared in any case.
void Emitter::cellContent(const QTextTableCell &cell, bool pageBreakBefore)
{
    m_pendingPar = false;
    m_pageBreakNext = pageBreakBefore;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            frame(child, true);
        else if (it.currentBlock().isValid())
            block(it.currentBlock(), true);
    }
    m_pendingPar = false;
    m_pageBreakNext = false;
}

// Writes one paragraph: \par for the previous one if still open, then the paragraph properties, a
// list marker, and one character group per fragment. It then leaves itself open for the next block
// or table to close.
void Emitter::block(const QTextBlock &b, bool inTable)
{
    if (m_pendingPar)
        m_out += "\\par\n";
    paragraphProperties(b, inTable);

    // Lists are written as text markers rather than RTF list tables. The three bullet styles map
    // to fixed characters, and numbered styles use the text QTextList gives for this item; either
    // is followed by a space in the paragraph mark's character format.
    if (QTextList *list = b.textList()) {
        QString marker;
        switch (list->format().style()) {
        case QTextListFormat::ListDisc:
            marker = QString(QChar(0x2022));
            break;
        case QTextListFormat::ListCircle:
            marker = QString(QChar(0x25E6));
            break;
        case QTextListFormat::ListSquare:
            marker = QString(QChar(0x25AA));
            break;
        default:
            marker = list->itemText(b);
            break;
        }
        if (!marker.isEmpty()) {
            m_out += '{';
            characterProperties(b.charFormat());
            text(marker + QLatin1Char(' '));
            m_out += '}';
        }
    }

    for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // Equal adjacent images share one fragment.
            for (int i = 0; i < fragment.length(); ++i)
                image(format.toImageFormat());
            continue;
        }
        // Each fragment gets its own braced group, so its character properties end with it.
        m_out += '{';
        characterProperties(format);
        text(fragment.text());
        m_out += '}';
    }
    m_pendingPar = true;

    // A break after this block is carried to whatever is written next: \pagebb on the next
    // paragraph, or the first row of a following table.
    const auto policy = b.blockFormat().pageBreakPolicy();
    if (policy & QTextFormat::PageBreak_AlwaysAfter)
        m_pageBreakNext = true;
}

// \pard\plain resets all paragraph and character properties, so each paragraph restates what it
// needs and zero values are simply left out. Alignment is tested centre first, then justify, then
// right, with left as the fallback.
void Emitter::paragraphProperties(const QTextBlock &b, bool inTable)
{
    const QTextBlockFormat format = b.blockFormat();
    m_out += "\\pard\\plain";
    if (inTable)
        m_out += "\\intbl";
    const Qt::Alignment align = format.alignment();
    if (align & Qt::AlignHCenter)
        m_out += "\\qc";
    else if (align & Qt::AlignJustify)
        m_out += "\\qj";
    else if (align & Qt::AlignRight)
        m_out += "\\qr";
    else
        m_out += "\\ql";

    // The left indent in pixels adds the block margin, the block's indent level and the list's
    // indent level, each level times the document's indentWidth. With indentWidth 40 and one list
    // level that is 40 px, written as \li600.
    qreal left = format.leftMargin() + format.indent() * m_doc.indentWidth();
    if (QTextList *list = b.textList())
        left += list->format().indent() * m_doc.indentWidth();
    const auto twips = [](qreal px) { return QByteArray::number(qRound(px * kTwipsPerPixel)); };
    if (left != 0)
        m_out += "\\li" + twips(left);
    if (format.rightMargin() != 0)
        m_out += "\\ri" + twips(format.rightMargin());
    if (format.textIndent() != 0)
        m_out += "\\fi" + twips(format.textIndent());
    if (format.topMargin() != 0)
        m_out += "\\sb" + twips(format.topMargin());
    if (format.bottomMargin() != 0)
        m_out += "\\sa" + twips(format.bottomMargin());
    // A carried page break is consumed here even when the block itself asks for none.
    if (m_pageBreakNext || (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
        m_out += "\\pagebb";
    m_pageBreakNext = false;
    // The paragraph mark takes the block's character format, which sets the
    // height of an empty paragraph.
    const QTextCharFormat mark = b.charFormat();
    m_out += "\\f" + QByteArray::number(fontIndex(mark)) + "\\fs"
             + QByteArray::number(halfPoints(mark)) + ' ';
}

void Emitter::characterProperties(const QTextCharFormat &f)
{
    m_out += "\\f" + QByteArray::number(fontIndex(f)) + "\\fs" + QByteArray::number(halfPoints(f));
    if (f.fontWeight() >= QFont::DemiBold)
        m_out += "\\b";
    if (f.fontItalic())
        m_out += "\\i";
    if (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline)
        m_out += "\\ul";
    if (f.fontStrikeOut())
        m_out += "\\strike";
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        m_out += "\\super";
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        m_out += "\\sub";
    // Colours are written only when the format carries the brush at all, so unset colours stay
    // automatic.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        m_out += "\\cf" + QByteArray::number(colorIndex(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        m_out += "\\highlight" + QByteArray::number(colorIndex(f.background().color()));
    m_out += ' ';
}

// Writes one PNG picture group. A formula is re-rendered through Formulas::printPng, and its size
// is read from the PNG header without decoding. When that yields no size, the document's own image
// resource is encoded as PNG instead, and a missing or unencodable image writes nothing.
void Emitter::image(const QTextImageFormat &format)
{
    // A formula is drawn at print resolution (about 300 dpi, kept from one paper to the next);
    // the stored picture serves where the typesetter is missing.
    const Formula formula = Formulas::ofImageName(format.name());
    QByteArray png = formula.isNull() ? QByteArray() : Formulas::printPng(formula);
    QSize pixels;
    if (!png.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        pixels = QImageReader(&buffer, "png").size();
    }
    if (pixels.isEmpty()) {
        const QImage picture = RichDocument::imageOf(m_doc, format.name());
        if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
            return;
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            return;
        pixels = picture.size();
    }

    // \picw and \pich give the PNG's pixel size; the goal values give the shown size in twips. A
    // missing shown dimension follows the aspect ratio: a 300×150 picture shown 200 px wide gets a
    // height of 100, so \picwgoal3000 and \pichgoal1500.
    const int w = pixels.width();
    const int h = pixels.height();
    qreal goalW = format.width() > 0 ? format.width() : 0;
    qreal goalH = format.height() > 0 ? format.height() : 0;
    if (goalW <= 0 && goalH <= 0) {
        goalW = w;
        goalH = h;
    } else if (goalW <= 0) {
        goalW = goalH * w / h;
    } else if (goalH <= 0) {
        goalH = goalW * h / w;
    }
    m_out += "{\\pict\\pngblip\\picw" + QByteArray::number(w) + "\\pich" + QByteArray::number(h)
             + "\\picwgoal" + QByteArray::number(qRound(goalW * kTwipsPerPixel))
             + "\\pichgoal" + QByteArray::number(qRound(goalH * kTwipsPerPixel)) + '\n';
    if (!formula.isNull()) {
        // The LaTeX as the picture's alternative text, and once more for our own reader.
        m_out += "{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv ";
        text(Formulas::markup(formula));
        m_out += "}}}{\\*\\lvtex ";
        text(Formulas::markup(formula));
        m_out += "}\n";
    }
    // The PNG bytes go out as hexadecimal in lines of 128 characters, 64 bytes each. Line breaks
    // inside RTF hex picture data are ignored by readers.
    const QByteArray hex = png.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) {
        m_out += QByteArrayView(hex).sliced(i, qMin<qsizetype>(128, hex.size() - i));
        m_out += '\n';
    }
    m_out += '}';
}

// Returns the \f number of the format's first font family, taken from FontFamilies or else
// FontFamily, and adds the family to the table on first use. A format with no family maps to entry
// 0. Names are compared exactly, case-sensitively, after ';' is removed.
int Emitter::fontIndex(const QTextCharFormat &format)
{
    QString family;
    const QVariant families = format.property(QTextFormat::FontFamilies);
    if (families.isValid()) {
        const QStringList list = families.toStringList();
        if (!list.isEmpty())
            family = list.first();
    }
    if (family.isEmpty())
        family = format.stringProperty(QTextFormat::FontFamily); // set by older code
    if (family.isEmpty())
        return 0;
    // Semicolons end a font table entry; nothing else in a name matters.
    family.remove(QLatin1Char(';'));
    qsizetype i = m_fonts.indexOf(family);
    if (i < 0) {
        m_fonts.append(family);
        i = m_fonts.size() - 1;
    }
    return int(i);
}

// Looks up colours by RGB value only, so colours that differ just in alpha or colour spec share an
// entry. The index is one-based to skip the empty first \colortbl entry, so the first new colour
// returns 1.
int Emitter::colorIndex(const QColor &color)
{
    const QColor rgb = color.toRgb();
    for (qsizetype i = 0; i < m_colors.size(); ++i) {
        if (m_colors.at(i).rgb() == rgb.rgb())
            return int(i) + 1;
    }
    m_colors.append(rgb);
    return int(m_colors.size());
}

// A point size wins over a pixel size, and pixels convert at 0.75 pt, so 16 px is 12 pt and 24
// half-points. A format with neither size, or with a non-positive one, falls back to the document
// default.
int Emitter::halfPoints(const QTextCharFormat &format) const
{
    qreal points = 0;
    if (format.hasProperty(QTextFormat::FontPointSize))
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize))
        points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    if (points <= 0)
        return m_defaultHalfPoints;
    return qBound(2, qRound(points * 2), 3276);
}

} // namespace

// Writes the whole RTF to an open, writable device, repeating write() until every byte is taken.
// m_error is cleared first and holds the message on failure.
bool RtfWriter::write(const QTextDocument &doc, QIODevice *device)
{
    m_error.clear();
    if (!device || !device->isWritable()) {
        m_error = QStringLiteral("无法写入 RTF：输出设备未以写方式打开");
        return false;
    }
    const QByteArray data = Emitter(doc).run();
    // A device may take part of the bytes at a time; one that takes none has failed.
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = device->write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            m_error = QStringLiteral("写入 RTF 失败：%1").arg(device->errorString());
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray RtfWriter::toRtf(const QTextDocument &doc)
{
    return Emitter(doc).run();
}

// Writes through QSaveFile, so the file at path is replaced only by commit() after a complete
// write; a failed write cancels, leaving any existing file untouched. The message stays empty on
// success, and that is also what *error receives.
bool RtfWriter::writeFile(const QTextDocument &doc, const QString &path, QString *error)
{
    QSaveFile file(path);
    QString message;
    if (!file.open(QIODevice::WriteOnly)) {
        message = QStringLiteral("无法创建文件 %1：%2").arg(path, file.errorString());
    } else {
        RtfWriter writer;
        if (!writer.write(doc, &file)) {
            message = writer.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            message = QStringLiteral("无法保存文件 %1：%2").arg(path, file.errorString());
        }
    }
    if (error)
        *error = message;
    return message.isEmpty();
}

} // namespace lv
