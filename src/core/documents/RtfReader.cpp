#include "RtfReader.h"

#include "Formula.h"
#include "Metafile.h"
#include "RichDocument.h"
#include "WordMath.h"

#include "core/TextCodec.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QtEndian>

namespace lv {

namespace {

// 1440 twips per inch against 96 pixels per inch: 1440 twips become 96 pixels.
constexpr qreal kTwipsPerPixel = 15.0;
// Word allows 63 columns; a damaged file must not build a table wider than that.
constexpr int kMaxColumns = 63;
// Groups nested deeper than this are only counted in m_overflow, so the state stack stays bounded.
constexpr int kMaxDepth = 1000;
// Scale factors in percent. A document may ask for any picture size; it is shown no larger than
// a page can hold (a picture millions of pixels wide keeps the editor's layout busy for ever).
constexpr int kMaxPictureScale = 1000;
constexpr qreal kMaxPictureSide = 2000.0;
// Longest formula markup kept from a picture, in UTF-16 code units. Anything past it is dropped.
constexpr qsizetype kMaxFormula = 8000;

// Shrinks so that the longer side is at most kMaxPictureSide, then keeps each side at least 1.
// 5000×1000 becomes 2000×400, and a 0.3-pixel side becomes 1.
QSizeF shownPictureSize(QSizeF size)
{
    const qreal largest = qMax(size.width(), size.height());
    if (largest > kMaxPictureSide)
        size *= kMaxPictureSide / largest;
    return QSizeF(qMax<qreal>(size.width(), 1.0), qMax<qreal>(size.height(), 1.0));
}

// ---------------------------------------------------------------- code pages

int codePageOfCharset(int charset)
{
    // 0 means the charset has no code page of its own. codePage() then falls back to the
    // document's code page.
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0; // ANSI, default, symbol: the document's code page
    }
}

// ---------------------------------------------------------------- keywords

enum class Kw {
    Skip, // a destination whose content is never shown
    // Transparent keywords open groups whose content is still read as document text.
    FontTable, ColorTable, Pict, Upr, Ud, Transparent, FormulaSource, MathZone, MathPicture,
    Plain, Bold, Italic, Underline, UnderlineNone, Strike, Super, Sub, NoSuperSub,
    Font, FontSize, Foreground, Background, Hidden,
    RightToLeft, LeftToRight, LowAnsi, HighAnsi, DoubleByte,
    AssocBold, AssocItalic, AssocFont, AssocFontSize,
    Pard, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, RightIndent,
    FirstIndent, SpaceBefore, SpaceAfter, InTable, PageBreakBefore,
    Par, Page, Line, Tab, Cell, Row, NestCell, NestRow, Character,
    Unicode, UnicodeSkip, AnsiCodePage, Ansi, Mac, Pc, Pca, DefaultFont, FontCharset,
    Red, Green, Blue,
    RowDefaults, CellX, CellMergeFirst, CellMerge, CellVMergeFirst, CellVMerge, CellShading,
    CellVCenter, CellVBottom, CellVTop, CellBorder, BorderNone, RowCenter, RowRight, RowLeft,
    RowGap, Png, Jpeg, Emf, Wmf, Dib, OtherPicture, PicW, PicH, PicWGoal, PicHGoal, PicScaleX, PicScaleY, Bin,
};

// character is used only by Kw::Character: the UTF-16 code unit the word stands for.
struct Keyword
{
    Kw kind;
    char16_t character = 0;
};

const QHash<QByteArray, Keyword> &keywords()
{
    // Built once, on the first call. Later calls only look names up.
    static const QHash<QByteArray, Keyword> table = [] {
        QHash<QByteArray, Keyword> t;
        // Destinations whose whole group is stepped over with skipGroup, whether or not they are
        // marked with \*.
        for (const char *name :
             {"aftncn", "aftnsep", "aftnsepc", "annotation", "atndate", "atnauthor", "atnid",
              "atnref", "atrfend", "atrfstart", "author", "background", "bkmkend", "bkmkstart",
              "buptim", "category", "colorschememapping", "comment", "company", "creatim",
              "datafield", "datastore", "do", "doccomm", "docvar", "falt", "fchars", "filetbl",
              "fldinst", "footer", "footerf", "footerl", "footerr", "footnote", "formfield",
              "ftncn", "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl",
              "headerr", "hlinkbase", "info", "keywords", "latentstyles", "lchars", "listoverridetable",
              "listpicture", "listtable", "manager", "mmathPr", "nextfile", "nonesttables",
              "nonshppict", "objclass", "objdata", "operator", "panose", "passwordhash", "pgdsctbl",
              "pgptbl", "pn", "pnseclvl", "printim", "private", "protusertbl", "revtbl", "revtim",
              "rsidtbl", "shpinst", "sp", "stylesheet", "subject", "tc", "tcn", "template",
              "themedata", "title", "txe", "userprops", "wgrffmtfilter", "xe", "xform",
              "xmlnstbl"})
            t.insert(name, {Kw::Skip});
        // Grouping words whose content is read like the surrounding text.
        for (const char *name : {"shppict", "fldrslt", "field", "object", "result", "shp",
                                 "shprslt", "pntext", "listtext", "rtf"})
            t.insert(name, {Kw::Transparent});
        t.insert("fonttbl", {Kw::FontTable});
        t.insert("colortbl", {Kw::ColorTable});
        t.insert("pict", {Kw::Pict});
        // The formula markup written by this application's own writer. It is taken only as
        // {\*\lvtex ...} inside a picture.
        t.insert("lvtex", {Kw::FormulaSource});
        t.insert("mmath", {Kw::MathZone});
        t.insert("mmathPict", {Kw::MathPicture});
        t.insert("upr", {Kw::Upr});
        t.insert("ud", {Kw::Ud});

        t.insert("plain", {Kw::Plain});
        t.insert("b", {Kw::Bold});
        t.insert("i", {Kw::Italic});
        // Every underline style becomes a plain underline.
        for (const char *name : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                                 "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd",
                                 "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.insert(name, {Kw::Underline});
        t.insert("ulnone", {Kw::UnderlineNone});
        t.insert("strike", {Kw::Strike});
        t.insert("striked", {Kw::Strike});
        t.insert("super", {Kw::Super});
        t.insert("sub", {Kw::Sub});
        t.insert("nosupersub", {Kw::NoSuperSub});
        t.insert("f", {Kw::Font});
        t.insert("fs", {Kw::FontSize});
        t.insert("cf", {Kw::Foreground});
        t.insert("cb", {Kw::Background});
        t.insert("highlight", {Kw::Background});
        t.insert("chcbpat", {Kw::Background});
        t.insert("v", {Kw::Hidden});
        t.insert("rtlch", {Kw::RightToLeft});
        t.insert("ltrch", {Kw::LeftToRight});
        t.insert("loch", {Kw::LowAnsi});
        t.insert("hich", {Kw::HighAnsi});
        t.insert("dbch", {Kw::DoubleByte});
        t.insert("ab", {Kw::AssocBold});
        t.insert("ai", {Kw::AssocItalic});
        t.insert("af", {Kw::AssocFont});
        t.insert("afs", {Kw::AssocFontSize});

        t.insert("pard", {Kw::Pard});
        t.insert("ql", {Kw::AlignLeft});
        t.insert("qc", {Kw::AlignCenter});
        t.insert("qr", {Kw::AlignRight});
        t.insert("qj", {Kw::AlignJustify});
        t.insert("qd", {Kw::AlignJustify});
        t.insert("li", {Kw::LeftIndent});
        t.insert("ri", {Kw::RightIndent});
        t.insert("fi", {Kw::FirstIndent});
        t.insert("sb", {Kw::SpaceBefore});
        t.insert("sa", {Kw::SpaceAfter});
        t.insert("intbl", {Kw::InTable});
        t.insert("pagebb", {Kw::PageBreakBefore});

        t.insert("par", {Kw::Par});
        // \sect ends a paragraph like \par. Section properties are not kept.
        t.insert("sect", {Kw::Par});
        t.insert("page", {Kw::Page});
        t.insert("line", {Kw::Line});
        t.insert("tab", {Kw::Tab});
        t.insert("cell", {Kw::Cell});
        t.insert("row", {Kw::Row});
        t.insert("nestcell", {Kw::NestCell});
        t.insert("nestrow", {Kw::NestRow});
        const std::pair<const char *, char16_t> characters[] = {
            {"emdash", 0x2014}, {"endash", 0x2013}, {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D}, {"zwnj", 0x200C},
            {"ltrmark", 0x200E}, {"rtlmark", 0x200F}, {"zwbo", 0x200B}};
        for (const auto &[name, c] : characters)
            t.insert(name, {Kw::Character, c});

        t.insert("u", {Kw::Unicode});
        t.insert("uc", {Kw::UnicodeSkip});
        t.insert("ansicpg", {Kw::AnsiCodePage});
        t.insert("ansi", {Kw::Ansi});
        t.insert("mac", {Kw::Mac});
        t.insert("pc", {Kw::Pc});
        t.insert("pca", {Kw::Pca});
        t.insert("deff", {Kw::DefaultFont});
        t.insert("fcharset", {Kw::FontCharset});
        t.insert("red", {Kw::Red});
        t.insert("green", {Kw::Green});
        t.insert("blue", {Kw::Blue});

        t.insert("trowd", {Kw::RowDefaults});
        // Table words build m_rowDef and m_cellDef. Cell properties given before a \cellx belong
        // to that cell.
        t.insert("cellx", {Kw::CellX});
        t.insert("clmgf", {Kw::CellMergeFirst});
        t.insert("clmrg", {Kw::CellMerge});
        t.insert("clvmgf", {Kw::CellVMergeFirst});
        t.insert("clvmrg", {Kw::CellVMerge});
        t.insert("clcbpat", {Kw::CellShading});
        t.insert("clvertalc", {Kw::CellVCenter});
        t.insert("clvertalb", {Kw::CellVBottom});
        t.insert("clvertalt", {Kw::CellVTop});
        for (const char *name : {"clbrdrt", "clbrdrl", "clbrdrb", "clbrdrr"})
            t.insert(name, {Kw::CellBorder});
        t.insert("brdrnone", {Kw::BorderNone});
        t.insert("brdrnil", {Kw::BorderNone});
        t.insert("trqc", {Kw::RowCenter});
        t.insert("trqr", {Kw::RowRight});
        t.insert("trql", {Kw::RowLeft});
        t.insert("trgaph", {Kw::RowGap});

        t.insert("pngblip", {Kw::Png});
        t.insert("jpegblip", {Kw::Jpeg});
        t.insert("emfblip", {Kw::Emf});
        t.insert("wmetafile", {Kw::Wmf});
        t.insert("dibitmap", {Kw::Dib});
        for (const char *name : {"wbitmap", "macpict", "pmmetafile"})
            t.insert(name, {Kw::OtherPicture});
        t.insert("picw", {Kw::PicW});
        t.insert("pich", {Kw::PicH});
        t.insert("picwgoal", {Kw::PicWGoal});
        t.insert("pichgoal", {Kw::PicHGoal});
        t.insert("picscalex", {Kw::PicScaleX});
        t.insert("picscaley", {Kw::PicScaleY});
        t.insert("bin", {Kw::Bin});
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------- model

enum class Dest { Text, Drop, FontTable, ColorTable, Picture, FormulaSource };

// Character properties of one group. The whole struct is copied on '{' and restored on '}'.
struct CharState
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    // \rtlch and \hich make \ab, \afs... describe other text than ours.
    bool rightToLeft = false;
    bool highAnsi = false;
    int vertical = 0; // 1 superscript, 2 subscript
    int font = -1;    // -1: the default font
    // Size in half-points: 0 means none was given, and 24 is 12 pt.
    int halfPoints = 0;
    // Colour-table indices. 0, or an index past the table, gives no colour (see Parser::color).
    int foreground = 0;
    int background = 0;
};

// Paragraph properties in twips, as RTF gives them. blockFormat converts them to pixels.
struct ParaState
{
    Qt::Alignment align = Qt::AlignLeft;
    int left = 0, right = 0, first = 0, before = 0, after = 0;
    bool inTable = false;
    bool pageBreakBefore = false;
};

struct State
{
    Dest dest = Dest::Text;
    bool mathPicture = false; // in the picture Word gives for its equation
    CharState ch;
    ParaState para;
    int unicodeSkip = 1;
};

// Text of one format. An image run holds U+FFFC and an image format.
struct Run
{
    QString text;
    QTextCharFormat format;
};

struct Paragraph
{
    QTextBlockFormat format;
    // Format of the paragraph mark. It becomes the block's character format.
    QTextCharFormat mark;
    QList<Run> runs;
};

// One \cellx definition. right is the cell's right edge in twips from the row's left, and the
// merge flags come from \clmgf, \clmrg, \clvmgf and \clvmrg.
struct CellDef
{
    int right = 0;
    bool mergeFirst = false, merge = false, vMergeFirst = false, vMerge = false;
    bool border = false;
    int shading = 0;
    Qt::Alignment vAlign = Qt::AlignTop;
};

struct RowDef
{
    QList<CellDef> cells;
    Qt::Alignment align = Qt::AlignLeft;
    // Half the space between cells, in twips. The default 108 gives 7.2 pixels of padding.
    int gap = 108;
};

struct Row
{
    RowDef def;
    // Paragraphs of each cell in order. Their count can differ from def.cells, and flushTable
    // handles both cases.
    QList<QList<Paragraph>> cells;
};

struct Font
{
    QString name;
    int charset = -1;
};

struct Picture
{
    Kw kind = Kw::OtherPicture;
    // w and h come from \picw and \pich; goalW and goalH are in twips; scaleX and scaleY are in
    // percent.
    int w = 0, h = 0, goalW = 0, goalH = 0, scaleX = 100, scaleY = 100;
    QByteArray hex;
    // Bytes from \bin. When present they take the place of the hex digits.
    QByteArray binary;
    QString formula; // the TeX markup our writer puts beside a formula's picture
};

// One of Word's equations: its OMML, and the picture Word gives for readers without math.
struct MathZone
{
    // Left empty once WordMath::MaxZones zones exist. The zone then relies on its fallback.
    QString omml;
    // Unnamed when no picture was given for the equation.
    QTextImageFormat fallback;
};

// Prefix of the image name of a mark standing for zone n, e.g. lvmathzone:3. No resource has this
// name.
const QLatin1String kMathZoneName("lvmathzone:");

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Called only after isHexDigit. OR-ing 0x20 lowercases A–F, so one formula serves both cases:
    // 'C' becomes 'c', which gives 12.
    return (c | 0x20) - 'a' + 10;
}

// ---------------------------------------------------------------- parser

class Parser
{
public:
    // data and cursor are held by reference and must outlive the parser. m_cursor is moved as
    // content is inserted.
    Parser(const QByteArray &data, QTextCursor &cursor)
        : m_data(data), m_cursor(cursor)
    {
    }

    int unshownPictures() const { return m_unshown; }

    bool run(QString *error);

private:
    void parse();
    void finishDocument();
    void openGroup();
    void closeGroup();
    void control();
    void word(const QByteArray &name, bool hasParam, int param);
    void symbol(char c);
    void textByte(char c);
    void skipGroup();
    void setDestination(Dest dest);

    void appendChar(QChar c);
    void flushBytes();
    void flushRun();
    int codePage() const;
    QTextCharFormat charFormat() const;
    QTextBlockFormat blockFormat() const;
    QColor color(int index) const;

    void endParagraph();
    void endCell();
    void endRow();
    void finishPicture();
    void mathZone();
    void resolveMathZones();
    QImage pictureImage(const QByteArray &data, QSizeF shown) const;
    void commitFont();
    void insertParagraph(const Paragraph &p);
    void insertParagraphs(QTextCursor &cursor, const QList<Paragraph> &paragraphs, bool fresh,
                          bool inCell);
    void flushTable();
    // True once a cell has begun and until \row ends the row.
    bool rowInProgress() const { return !m_cellParagraphs.isEmpty() || !m_rowCells.isEmpty(); }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
    QTextCursor &m_cursor;
    CodePageDecoder m_decoder;
    // Set on any structural error. Reading goes on, and run() reports the result as incomplete.
    bool m_damaged = false;

    State m_state;
    QList<State> m_stack;
    // Groups opened past kMaxDepth. They are closed again without popping.
    int m_overflow = 0;
    // Set by \* and consumed by the very next control word.
    bool m_starred = false;
    int m_skipCount = 0;
    // Set once the document group has closed. parse() stops then.
    bool m_finished = false;

    // The document's code page: 1252 unless \ansicpg, \mac, \pc or \pca says otherwise.
    int m_docCodePage = 1252;
    int m_defaultFont = 0;
    // Font number to name and charset, filled while the font table is read.
    QMap<int, Font> m_fonts;
    // The font table entry being read: its number, charset and name so far.
    int m_fontNumber = 0;
    int m_fontCharset = -1;
    QString m_fontName;
    QList<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    // An entry with no \red, \green or \blue is stored as an invalid QColor, which means no
    // colour.
    bool m_colorSet = false;

    // Undecoded bytes, then decoded text, both waiting to become a run in the current format.
    QByteArray m_bytes;
    QString m_text;
    Picture m_picture;
    int m_unshown = 0;
    // Offset of the last '{', so mathZone can take its whole group.
    qsizetype m_groupStart = 0;
    QList<MathZone> m_zones;
    // Waits for the next math zone once the current zone's fallback slot is taken.
    QTextImageFormat m_pendingFallback; // a picture of an equation that comes before it

    Paragraph m_paragraph;
    // When set, the next paragraph goes into the cursor's current block instead of a new one.
    bool m_fresh = true;
    // The read started inside a table cell, so the first block's character format is left to the
    // cell.
    bool m_startsInCell = false;
    bool m_pageBreakPending = false;
    // Table building goes from paragraphs of the open cell, to cells of the open row, to finished
    // rows awaiting flushTable.
    QList<Paragraph> m_cellParagraphs;
    QList<QList<Paragraph>> m_rowCells;
    RowDef m_rowDef;
    CellDef m_cellDef;
    QList<Row> m_table;
};

bool Parser::run(QString *error)
{
    // A UTF-8 byte order mark and leading white space are accepted before {\rtf.
    qsizetype start = 0;
    if (m_data.startsWith("\xEF\xBB\xBF"))
        start = 3;
    while (start < m_data.size() && QChar::isSpace(uchar(m_data.at(start))))
        ++start;
    if (m_data.mid(start, 5) != "{\\rtf") {
        if (error)
            *error = QStringLiteral("不是 RTF 格式的内容");
        return false;
    }
    m_pos = start;
    // Asked before the edit block: inside one Qt does not report tables yet.
    m_startsInCell = m_cursor.currentTable() != nullptr;
    // One edit block makes the whole read a single undo step.
    m_cursor.beginEditBlock();
    parse();
    // If the document group never closed, finishDocument has not run yet.
    if (!m_finished) {
        m_damaged = true; // cut short: keep what was read
        finishDocument();
    }
    // Anything other than NULs and white space after the document group means the group closed
    // early.
    for (qsizetype i = m_pos; i < m_data.size() && !m_damaged; ++i) {
        const char c = m_data.at(i);
        if (c != '\0' && !QChar::isSpace(uchar(c)))
            m_damaged = true; // the document group closed too early
    }
    // Equations are replaced only after all text is in, so the positions of their marks are final.
    resolveMathZones();
    m_cursor.endEditBlock();
    // On success the error string is cleared, so a caller can reuse it.
    if (error)
        *error = m_damaged ? QStringLiteral("RTF 内容不完整或已损坏，只读入了其中能识别的部分")
                           : QString();
    return !m_damaged;
}

// Called while the state of the document group still holds, so the last
// paragraph gets its own properties.
void Parser::finishDocument()
{
    if (m_state.dest != Dest::Text) {
        // Cut short inside a table of fonts, a picture...: nothing to show.
        m_bytes.clear();
        m_state.dest = Dest::Text;
    }
    // The last run is flushed before deciding whether a last paragraph remains.
    flushRun();
    // A final paragraph mark only closes the last paragraph; an empty rest
    // after it is no paragraph of its own.
    if (!m_paragraph.runs.isEmpty() || rowInProgress())
        endParagraph();
    if (rowInProgress())
        endRow();
    // A table at the very end would otherwise only be inserted when a paragraph followed it.
    flushTable();
    m_finished = true;
}

void Parser::parse()
{
    const qsizetype size = m_data.size();
    while (m_pos < size && !m_finished) {
        const char c = m_data.at(m_pos);
        switch (c) {
        case '{':
            // The offset of '{' is recorded before it is consumed, for mathZone.
            m_groupStart = m_pos++;
            openGroup();
            break;
        case '}':
            ++m_pos;
            closeGroup();
            break;
        case '\\':
            control();
            break;
        // Raw line breaks are not content in RTF. Only \par and its kin end a paragraph.
        case '\r':
        case '\n':
            ++m_pos;
            break;
        default:
            ++m_pos;
            textByte(c);
            break;
        }
    }
}

void Parser::openGroup()
{
    // Pending text belongs to the format of the state being left, so it is flushed before the
    // state changes.
    flushRun();
    m_skipCount = 0;
    if (m_stack.size() >= kMaxDepth) {
        ++m_overflow;
        return;
    }
    m_stack.append(m_state);
}

void Parser::closeGroup()
{
    flushRun();
    m_skipCount = 0;
    // An overflowed group saved no state, so only the count is unwound.
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    // A '}' with no group open.
    if (m_stack.isEmpty()) {
        m_damaged = true;
        return;
    }
    // Stack size 1 means the outermost {\rtf ...} group is closing.
    if (m_stack.size() == 1) {
        // What follows the document group is not part of the document.
        finishDocument();
        m_state = m_stack.takeLast();
        return;
    }
    // The inner destination is read before the pop, because finishing a picture or a font entry
    // depends on what just ended.
    const Dest inner = m_state.dest;
    m_state = m_stack.takeLast();
    // Groups nested inside a picture return to Dest::Picture and do not finish it. finishPicture
    // runs with the enclosing state, e.g. with mathPicture set by an enclosing \mmathPict group.
    if (inner == Dest::Picture && m_state.dest != Dest::Picture)
        finishPicture();
    // A font entry is committed when its group closes, whether or not a ';' ended it.
    if (inner == Dest::FontTable)
        commitFont();
}

void Parser::control()
{
    const qsizetype size = m_data.size();
    ++m_pos;
    // A backslash at the very end of the data.
    if (m_pos >= size) {
        m_damaged = true;
        return;
    }
    const char c = m_data.at(m_pos);
    // A control symbol: one non-letter after the backslash.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        ++m_pos;
        // \'hh gives one byte in hex. Exactly two digits are required.
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2 && m_pos < size && isHexDigit(m_data.at(m_pos))) {
                value = value * 16 + hexValue(m_data.at(m_pos));
                ++m_pos;
                ++digits;
            }
            if (digits < 2) {
                m_damaged = true;
                return;
            }
            if (m_skipCount > 0) {
                --m_skipCount;
                return;
            }
            // Hex escapes inside picture data are ignored. Picture data is taken from the plain
            // hex digits instead.
            if (m_state.dest == Dest::Picture)
                return;
            // The byte joins m_bytes and is decoded together with its neighbours. The two bytes of
            // a double-byte character written as \'hh\'hh therefore decode as one character.
            m_bytes.append(char(value));
            return;
        }
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        symbol(c);
        return;
    }

    QByteArray name;
    while (m_pos < size) {
        const char l = m_data.at(m_pos);
        if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')))
            break;
        // Names longer than 32 letters are cut short, but all their letters are consumed. Such a
        // name matches no keyword.
        if (name.size() < 32)
            name.append(l);
        ++m_pos;
    }
    bool negative = false;
    // A '-' counts only when a digit follows it, as in \li-360.
    if (m_pos + 1 < size && m_data.at(m_pos) == '-' && m_data.at(m_pos + 1) >= '0'
        && m_data.at(m_pos + 1) <= '9') {
        negative = true;
        ++m_pos;
    }
    bool hasParam = false;
    qint64 value = 0;
    while (m_pos < size && m_data.at(m_pos) >= '0' && m_data.at(m_pos) <= '9') {
        hasParam = true;
        // Clamped so that a long digit run cannot overflow: \fs99999999999 gives 2147483647.
        value = qMin<qint64>(value * 10 + (m_data.at(m_pos) - '0'), 0x7fffffff);
        ++m_pos;
    }
    // One space after a control word is its delimiter, not text.
    if (m_pos < size && m_data.at(m_pos) == ' ')
        ++m_pos;
    const int param = int(negative ? -value : value);

    // \bin is handled before the skip check, so its raw bytes are stepped over even when they hold
    // braces or backslashes.
    if (name == "bin") {
        // Raw bytes follow; they must be stepped over whatever they hold.
        const qsizetype count = hasParam ? qMax<qsizetype>(0, param) : 0;
        const qsizetype available = qMin(count, size - m_pos);
        if (available < count)
            m_damaged = true;
        // Only picture data keeps the bytes.
        if (m_state.dest == Dest::Picture && m_skipCount == 0)
            m_picture.binary += m_data.mid(m_pos, available);
        m_pos += available;
        return;
    }
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    word(name, hasParam, param);
}

void Parser::symbol(char c)
{
    switch (c) {
    case '\\':
    case '{':
    case '}':
        // Literal bytes: they may be the trail byte of a double-byte character.
        textByte(c);
        break;
    case '~':
        appendChar(QChar(QChar::Nbsp));
        break;
    case '_':
        appendChar(QChar(0x2011));
        break;
    case '*':
        // \* marks the group of the next control word as ignorable.
        m_starred = true;
        break;
    // A backslash followed by a line break acts as \par in the document text.
    case '\r':
    case '\n':
        flushRun();
        if (m_state.dest == Dest::Text)
            endParagraph();
        break;
    case '\t':
        appendChar(QLatin1Char('\t'));
        break;
    default:
        break; // \- \: \| and unknown symbols show nothing
    }
}

void Parser::textByte(char c)
{
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    switch (m_state.dest) {
    case Dest::FormulaSource:
    case Dest::Text:
        if (c == '\t') {
            appendChar(QLatin1Char('\t'));
            return;
        }
        // Other control characters are dropped.
        if (static_cast<unsigned char>(c) < 0x20)
            return;
        // Bytes wait in m_bytes until a control word, a character or a group boundary, and are
        // then decoded together.
        m_bytes.append(c);
        return;
    case Dest::FontTable:
        // ';' ends a font entry.
        if (c == ';')
            commitFont();
        else
            m_bytes.append(c);
        return;
    case Dest::ColorTable:
        // Each ';' closes one colour entry, so table indices follow the order of the semicolons.
        if (c == ';') {
            m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
            m_red = m_green = m_blue = 0;
            m_colorSet = false;
        }
        return;
    case Dest::Picture:
        // Any byte that is not a hex digit, such as white space between digits, is ignored.
        if (isHexDigit(c))
            m_picture.hex.append(c);
        return;
    case Dest::Drop:
        return;
    }
}

void Parser::setDestination(Dest dest)
{
    // Entering a picture starts a fresh Picture, so no property of the previous picture carries
    // over.
    m_state.dest = dest;
    if (dest == Dest::Picture)
        m_picture = Picture();
}

// Steps over the rest of the current group without interpreting it.
void Parser::skipGroup()
{
    // The document group itself is never skipped.
    if (m_stack.size() <= 1) {
        return;
    }
    const qsizetype size = m_data.size();
    // The group's '{' is already consumed, so depth starts at 1 and reaches 0 at the matching '}'.
    int depth = 1;
    while (m_pos < size) {
        const char c = m_data.at(m_pos++);
        if (c == '\\') {
            // \binN followed by a digit: its raw bytes may contain braces, so they are stepped
            // over by count, limited to the end of the data.
            if (m_data.mid(m_pos, 3) == "bin" && m_pos + 3 < size
                && m_data.at(m_pos + 3) >= '0' && m_data.at(m_pos + 3) <= '9') {
                m_pos += 3;
                qint64 count = 0;
                while (m_pos < size && m_data.at(m_pos) >= '0' && m_data.at(m_pos) <= '9') {
                    count = qMin<qint64>(count * 10 + (m_data.at(m_pos) - '0'), size);
                    ++m_pos;
                }
                if (m_pos < size && m_data.at(m_pos) == ' ')
                    ++m_pos;
                m_pos = qMin<qsizetype>(size, m_pos + count);
            } else if (m_pos < size) {
                ++m_pos;
            }
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            // The matching '}' goes through closeGroup like any other, so the state stack, picture
            // and font handling stay in step.
            closeGroup();
            return;
        }
    }
    // The data ended inside the group.
    m_damaged = true;
}

void Parser::word(const QByteArray &name, bool hasParam, int param)
{
    // m_starred is consumed by this word, whatever the word turns out to be.
    const bool starred = m_starred;
    m_starred = false;
    const auto it = keywords().constFind(name);
    if (it == keywords().cend()) {
        // An unknown destination marked ignorable; unknown plain words are
        // formatting this reader does not keep.
        if (starred) {
            flushRun();
            skipGroup();
        }
        return;
    }
    const Keyword keyword = it.value();
    // A flag with no parameter, or with a nonzero one, turns on: \b is on, \b0 is off.
    const bool on = !hasParam || param != 0;

    // Words that only add a character keep the pending text run.
    switch (keyword.kind) {
    case Kw::Character:
        appendChar(QChar(keyword.character));
        return;
    case Kw::Tab:
        appendChar(QLatin1Char('\t'));
        return;
    case Kw::Line:
        appendChar(QChar(QChar::LineSeparator));
        return;
    case Kw::Unicode:
        if (hasParam) {
            appendChar(QChar(char16_t(param < 0 ? param + 65536 : param & 0xffff)));
            // The next unicodeSkip characters are the fallback for readers without Unicode, and
            // are dropped.
            m_skipCount = m_state.unicodeSkip;
        }
        return;
    default:
        break;
    }
    // {\*\lvtex ...} inside a picture switches to reading the formula markup.
    if (starred && keyword.kind == Kw::FormulaSource && m_state.dest == Dest::Picture) {
        flushRun();
        m_state.dest = Dest::FormulaSource;
        return;
    }
    // Handled whether or not it is starred, and in any destination. mathZone decides what to keep.
    if (keyword.kind == Kw::MathZone) {
        flushRun();
        mathZone();
        return;
    }
    // Any other starred known word marks an ignorable destination and is skipped. The exceptions
    // are the few whose content is read.
    if (starred && keyword.kind != Kw::Ud && keyword.kind != Kw::Transparent && keyword.kind != Kw::MathPicture) {
        flushRun();
        skipGroup();
        return;
    }

    // The pending text is flushed before a property changes, so it keeps the format it was written
    // in.
    flushRun();
    switch (keyword.kind) {
    case Kw::Par:
    case Kw::Page:
    case Kw::Cell:
    case Kw::Row:
    case Kw::NestCell:
    case Kw::NestRow:
        // Paragraph structure only exists in the document text.
        if (m_state.dest != Dest::Text)
            return;
        break;
    default:
        break;
    }
    CharState &ch = m_state.ch;
    ParaState &para = m_state.para;
    // Indents, spacing and cell edges are bounded to ±100000 twips.
    const int clamped = qBound(-100000, param, 100000);
    switch (keyword.kind) {
    case Kw::Skip:
        skipGroup();
        break;
    case Kw::FontTable:
        setDestination(Dest::FontTable);
        break;
    case Kw::ColorTable:
        setDestination(Dest::ColorTable);
        break;
    case Kw::Pict:
        setDestination(Dest::Picture);
        break;
    case Kw::Upr:
        // {\upr{ANSI text}{\*\ud{Unicode text}}}: only the Unicode half is read.
        setDestination(Dest::Drop);
        break;
    case Kw::Ud:
        setDestination(Dest::Text);
        break;
    case Kw::Transparent:
    case Kw::MathZone:
        break;
    case Kw::MathPicture:
        // Marks this group, so a picture inside it is taken as an equation's fallback.
        m_state.mathPicture = true;
        break;
    case Kw::FormulaSource:
        setDestination(Dest::Drop); // only meaningful as {\*\lvtex} inside a picture
        break;
    case Kw::Plain:
        // \plain resets character properties only, not paragraph ones.
        ch = CharState();
        break;
    case Kw::Bold:
        ch.bold = on;
        break;
    case Kw::Italic:
        ch.italic = on;
        break;
    case Kw::Underline:
        ch.underline = on;
        break;
    case Kw::UnderlineNone:
        ch.underline = false;
        break;
    case Kw::Strike:
        ch.strike = on;
        break;
    case Kw::Super:
        ch.vertical = 1;
        break;
    case Kw::Sub:
        ch.vertical = 2;
        break;
    case Kw::NoSuperSub:
        ch.vertical = 0;
        break;
    case Kw::Font:
        // Inside the font table, \f starts a new entry and commits the previous one.
        if (m_state.dest == Dest::FontTable) {
            commitFont();
            m_fontNumber = param;
            m_fontCharset = -1;
        } else {
            ch.font = param;
        }
        break;
    case Kw::FontSize:
        // \fs with no parameter means 24 half-points (12 pt). The upper bound is 3276 half-points,
        // 1638 pt.
        ch.halfPoints = hasParam ? qBound(0, param, 3276) : 24;
        break;
    case Kw::Foreground:
        ch.foreground = param;
        break;
    case Kw::Background:
        ch.background = param;
        break;
    case Kw::Hidden:
        ch.hidden = on;
        break;
    case Kw::RightToLeft:
        ch.rightToLeft = true;
        break;
    case Kw::LeftToRight:
        ch.rightToLeft = false;
        break;
    case Kw::LowAnsi:
    case Kw::DoubleByte:
        ch.highAnsi = false;
        break;
    case Kw::HighAnsi:
        ch.highAnsi = true;
        break;
    // The associated properties: Word writes them for right-to-left text,
    // LibreOffice and WPS write the formatting of Chinese text with them
    // (\dbch\afs32\ab), so they count unless they are for right-to-left
    // or high-ANSI text.
    case Kw::AssocBold:
        if (!ch.rightToLeft && !ch.highAnsi)
            ch.bold = on;
        break;
    case Kw::AssocItalic:
        if (!ch.rightToLeft && !ch.highAnsi)
            ch.italic = on;
        break;
    case Kw::AssocFont:
        // \af inside the font table belongs to an entry, not to the character properties.
        if (!ch.rightToLeft && !ch.highAnsi && m_state.dest != Dest::FontTable)
            ch.font = param;
        break;
    case Kw::AssocFontSize:
        if (!ch.rightToLeft && !ch.highAnsi)
            ch.halfPoints = hasParam ? qBound(0, param, 3276) : 24;
        break;
    case Kw::Pard:
        // \pard also clears \intbl. A paragraph then goes to a table only while a row is in
        // progress.
        para = ParaState();
        break;
    case Kw::AlignLeft:
        para.align = Qt::AlignLeft;
        break;
    case Kw::AlignCenter:
        para.align = Qt::AlignHCenter;
        break;
    case Kw::AlignRight:
        para.align = Qt::AlignRight;
        break;
    case Kw::AlignJustify:
        para.align = Qt::AlignJustify;
        break;
    case Kw::LeftIndent:
        para.left = clamped;
        break;
    case Kw::RightIndent:
        para.right = clamped;
        break;
    case Kw::FirstIndent:
        para.first = clamped;
        break;
    case Kw::SpaceBefore:
        para.before = clamped;
        break;
    case Kw::SpaceAfter:
        para.after = clamped;
        break;
    case Kw::InTable:
        para.inTable = on;
        break;
    case Kw::PageBreakBefore:
        para.pageBreakBefore = on;
        break;
    case Kw::Par:
        endParagraph();
        break;
    case Kw::Page:
        // A page break inside a paragraph: what follows starts a new page.
        if (!m_paragraph.runs.isEmpty())
            endParagraph();
        // Kept until the next paragraph or table is inserted, which then starts on a new page.
        m_pageBreakPending = true;
        break;
    case Kw::Cell:
        endCell();
        break;
    case Kw::Row:
        endRow();
        break;
    case Kw::NestCell:
        // Nested tables are flattened: a nested cell's end becomes a tab.
        appendChar(QLatin1Char('\t'));
        break;
    case Kw::NestRow:
        // A nested row's end closes the current paragraph into the outer cell.
        m_cellParagraphs.append(m_paragraph);
        m_paragraph = Paragraph();
        break;
    case Kw::UnicodeSkip:
        m_state.unicodeSkip = qBound(0, param, 16);
        break;
    case Kw::AnsiCodePage:
        if (hasParam && param > 0)
            m_docCodePage = param;
        break;
    case Kw::Ansi:
        m_docCodePage = 1252;
        break;
    case Kw::Mac:
        m_docCodePage = 10000;
        break;
    case Kw::Pc:
        m_docCodePage = 437;
        break;
    case Kw::Pca:
        m_docCodePage = 850;
        break;
    case Kw::DefaultFont:
        m_defaultFont = param;
        break;
    case Kw::FontCharset:
        m_fontCharset = param;
        break;
    case Kw::Red:
        m_red = qBound(0, param, 255);
        m_colorSet = true;
        break;
    case Kw::Green:
        m_green = qBound(0, param, 255);
        m_colorSet = true;
        break;
    case Kw::Blue:
        m_blue = qBound(0, param, 255);
        m_colorSet = true;
        break;
    case Kw::RowDefaults:
        m_rowDef = RowDef();
        m_cellDef = CellDef();
        break;
    case Kw::CellX:
        // Definitions past kMaxColumns are dropped, but the pending CellDef is still reset below.
        if (m_rowDef.cells.size() < kMaxColumns) {
            m_cellDef.right = clamped;
            m_rowDef.cells.append(m_cellDef);
        }
        // Each \cellx ends one cell definition. Properties after it belong to the next cell.
        m_cellDef = CellDef();
        break;
    case Kw::CellMergeFirst:
        m_cellDef.mergeFirst = true;
        break;
    case Kw::CellMerge:
        m_cellDef.merge = true;
        break;
    case Kw::CellVMergeFirst:
        m_cellDef.vMergeFirst = true;
        break;
    case Kw::CellVMerge:
        m_cellDef.vMerge = true;
        break;
    case Kw::CellShading:
        m_cellDef.shading = param;
        break;
    case Kw::CellVCenter:
        m_cellDef.vAlign = Qt::AlignVCenter;
        break;
    case Kw::CellVBottom:
        m_cellDef.vAlign = Qt::AlignBottom;
        break;
    case Kw::CellVTop:
        m_cellDef.vAlign = Qt::AlignTop;
        break;
    case Kw::CellBorder:
        m_cellDef.border = true;
        break;
    case Kw::BorderNone:
        m_cellDef.border = false;
        break;
    case Kw::RowCenter:
        m_rowDef.align = Qt::AlignHCenter;
        break;
    case Kw::RowRight:
        m_rowDef.align = Qt::AlignRight;
        break;
    case Kw::RowLeft:
        m_rowDef.align = Qt::AlignLeft;
        break;
    case Kw::RowGap:
        m_rowDef.gap = qBound(0, param, 2000);
        break;
    case Kw::Png:
    case Kw::Jpeg:
    case Kw::Emf:
    case Kw::Wmf:
    case Kw::Dib:
    case Kw::OtherPicture:
        // Only the last picture-type word in a picture counts.
        m_picture.kind = keyword.kind;
        break;
    case Kw::PicW:
        m_picture.w = qBound(0, param, 100000);
        break;
    case Kw::PicH:
        m_picture.h = qBound(0, param, 100000);
        break;
    case Kw::PicWGoal:
        m_picture.goalW = qBound(0, param, 1000000);
        break;
    case Kw::PicHGoal:
        m_picture.goalH = qBound(0, param, 1000000);
        break;
    case Kw::PicScaleX:
        // At least 1 percent, so no picture is scaled down to nothing.
        m_picture.scaleX = qBound(1, param, kMaxPictureScale);
        break;
    case Kw::PicScaleY:
        m_picture.scaleY = qBound(1, param, kMaxPictureScale);
        break;
    case Kw::Character:
    case Kw::Tab:
    case Kw::Line:
    case Kw::Unicode:
    case Kw::Bin:
        break;
    }
}

// ---------------------------------------------------------------- text

void Parser::appendChar(QChar c)
{
    // Pending bytes are decoded first, so text keeps its order when bytes and characters
    // alternate.
    flushBytes();
    if (m_state.dest == Dest::Text)
        m_text += c;
    else if (m_state.dest == Dest::FormulaSource && m_picture.formula.size() < kMaxFormula)
        m_picture.formula += c;
    else if (m_state.dest == Dest::FontTable)
        m_fontName += c;
}

int Parser::codePage() const
{
    int charset = -1;
    // In the font table the charset of the entry being read decides. Elsewhere it is the current
    // font's charset, or the default font's when no font is set.
    if (m_state.dest == Dest::FontTable) {
        charset = m_fontCharset;
    } else {
        const auto font = m_fonts.constFind(m_state.ch.font >= 0 ? m_state.ch.font : m_defaultFont);
        if (font != m_fonts.cend())
            charset = font->charset;
    }
    const int fromCharset = codePageOfCharset(charset);
    // \fcharset134 maps to 936. A charset of 0, an unknown font or -1 maps to 0, so the document's
    // code page is used.
    return fromCharset ? fromCharset : m_docCodePage;
}

void Parser::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    // Decoded with the current state's code page, so bytes must be flushed before the font
    // changes.
    const QString text = m_decoder.decode(m_bytes, codePage());
    m_bytes.clear();
    if (m_state.dest == Dest::Text)
        m_text += text;
    else if (m_state.dest == Dest::FontTable)
        m_fontName += text;
    else if (m_state.dest == Dest::FormulaSource && m_picture.formula.size() < kMaxFormula)
        m_picture.formula += text;
}

void Parser::flushRun()
{
    flushBytes();
    if (m_text.isEmpty())
        return;
    // Hidden text (\v) and text outside the document are dropped here.
    if (m_state.dest == Dest::Text && !m_state.ch.hidden) {
        const QTextCharFormat format = charFormat();
        QList<Run> &runs = m_paragraph.runs;
        // Text of the same format joins the last run. Image runs are never joined.
        if (!runs.isEmpty() && !runs.last().format.isImageFormat() && runs.last().format == format)
            runs.last().text += m_text;
        else
            runs.append({m_text, format});
    }
    m_text.clear();
}

void Parser::commitFont()
{
    flushBytes();
    // Unnamed entries are not stored. The entry number stays until the next \f.
    const QString name = m_fontName.trimmed();
    if (!name.isEmpty())
        m_fonts.insert(m_fontNumber, {name, m_fontCharset});
    m_fontName.clear();
}

QColor Parser::color(int index) const
{
    // Index 0 is the automatic colour. It gives an invalid QColor, as does any index past the
    // table.
    return index > 0 && index < m_colors.size() ? m_colors.at(index) : QColor();
}

QTextCharFormat Parser::charFormat() const
{
    const CharState &ch = m_state.ch;
    QTextCharFormat f;
    if (ch.bold)
        f.setFontWeight(QFont::Bold);
    if (ch.italic)
        f.setFontItalic(true);
    if (ch.underline)
        f.setFontUnderline(true);
    if (ch.strike)
        f.setFontStrikeOut(true);
    if (ch.vertical == 1)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (ch.vertical == 2)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    // \fs21 gives 10.5 pt.
    if (ch.halfPoints > 0)
        f.setFontPointSize(ch.halfPoints / 2.0);
    // Text in the default font keeps the editor's font.
    if (ch.font >= 0 && ch.font != m_defaultFont) {
        const auto font = m_fonts.constFind(ch.font);
        if (font != m_fonts.cend())
            f.setFontFamilies({font->name});
    }
    const QColor fg = color(ch.foreground);
    if (fg.isValid())
        f.setForeground(fg);
    const QColor bg = color(ch.background);
    if (bg.isValid())
        f.setBackground(bg);
    return f;
}

QTextBlockFormat Parser::blockFormat() const
{
    const ParaState &p = m_state.para;
    QTextBlockFormat f;
    f.setAlignment(p.align);
    // Twips become pixels: \li720 gives a 48-pixel left margin.
    if (p.left)
        f.setLeftMargin(p.left / kTwipsPerPixel);
    if (p.right)
        f.setRightMargin(p.right / kTwipsPerPixel);
    if (p.first)
        f.setTextIndent(p.first / kTwipsPerPixel);
    if (p.before)
        f.setTopMargin(p.before / kTwipsPerPixel);
    if (p.after)
        f.setBottomMargin(p.after / kTwipsPerPixel);
    // Page breaks before the paragraph (\pagebb) and after a \page both become
    // PageBreak_AlwaysBefore.
    if (p.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

// ---------------------------------------------------------------- structure

void Parser::endParagraph()
{
    // Formats are taken at the paragraph mark, so properties set anywhere in the paragraph apply
    // to all of it.
    m_paragraph.format = blockFormat();
    m_paragraph.mark = charFormat();
    // A paragraph marked \intbl, or any paragraph after a cell has begun, goes into the current
    // cell.
    if (m_state.para.inTable || rowInProgress()) {
        m_cellParagraphs.append(m_paragraph);
    } else {
        // The first paragraph outside a table inserts the pending table before itself.
        flushTable();
        if (m_pageBreakPending)
            m_paragraph.format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        m_pageBreakPending = false;
        insertParagraph(m_paragraph);
    }
    m_paragraph = Paragraph();
}

void Parser::endCell()
{
    // A cell's last paragraph gets its formats here, as endParagraph does for other paragraphs.
    m_paragraph.format = blockFormat();
    m_paragraph.mark = charFormat();
    m_cellParagraphs.append(m_paragraph);
    m_paragraph = Paragraph();
    // Cells beyond the widest table allowed go into the last cell.
    if (m_rowCells.size() >= kMaxColumns)
        m_rowCells.last() += m_cellParagraphs;
    else
        m_rowCells.append(m_cellParagraphs);
    m_cellParagraphs.clear();
}

void Parser::endRow()
{
    // A \row right after text, with no \cell, still ends that text as a cell.
    if (!m_paragraph.runs.isEmpty() || !m_cellParagraphs.isEmpty())
        endCell();
    // A row with no cells adds nothing to the table.
    if (m_rowCells.isEmpty())
        return;
    // Pairs the cells with the row definition current at \row time.
    m_table.append({m_rowDef, m_rowCells});
    m_rowCells.clear();
}

// Metafiles and device-independent bitmaps have no size of their own in pixels: \picw and \pich
// give it in hundredths of a millimetre (metafiles) or in pixels (bitmaps).
QImage Parser::pictureImage(const QByteArray &data, QSizeF shown) const
{
    switch (m_picture.kind) {
    case Kw::Png:
    case Kw::Jpeg: {
        const QImage image = QImage::fromData(data, m_picture.kind == Kw::Png ? "PNG" : "JPEG");
        // Falls back to detecting the format when the declared type does not decode.
        return image.isNull() ? QImage::fromData(data) : image;
    }
    case Kw::Emf:
    case Kw::Wmf:
        // Drawn at twice the size shown, so that print and zoom stay sharp.
        return Metafile::render(data, m_picture.kind == Kw::Emf ? Metafile::Kind::Emf : Metafile::Kind::Wmf,
                                (shown * 2).toSize());
    case Kw::Dib: {
        // A BMP file is the bitmap with a 14-byte file header before it.
        if (data.size() < 40)
            return {};
        // Fields of the bitmap header, little-endian: the header size at offset 0, the bit count
        // at 14, the colour count at 32.
        const quint32 headerSize = qFromLittleEndian<quint32>(data.constData());
        const quint16 bits = qFromLittleEndian<quint16>(data.constData() + 14);
        const quint32 colors = qFromLittleEndian<quint32>(data.constData() + 32);
        // Bitmaps of 8 bits or fewer carry a palette, 2^bits entries of 4 bytes when no colour
        // count is given. 8 bits give 1024 bytes.
        const quint32 palette = bits <= 8 ? (colors ? colors : (1u << bits)) * 4 : 0;
        QByteArray bmp("BM");
        const quint32 total = quint32(14 + data.size());
        // Offset of the pixels from the start of the file: file header, bitmap header and palette,
        // each capped.
        const quint32 offset = 14 + qMin<quint32>(headerSize, 124) + qMin<quint32>(palette, 1024);
        // The file header is 'BM', the total size, four zero bytes, then the pixel offset.
        bmp.append(reinterpret_cast<const char *>(&total), 4);
        bmp.append(4, '\0');
        bmp.append(reinterpret_cast<const char *>(&offset), 4);
        return QImage::fromData(bmp + data, "BMP");
    }
    default:
        return {};
    }
}

void Parser::finishPicture()
{
    const Picture &p = m_picture;
    // Bytes from \bin take the place of hex digits. An odd or damaged hex string decodes as far as
    // QByteArray::fromHex goes.
    const QByteArray data = p.binary.isEmpty() ? QByteArray::fromHex(p.hex) : p.binary;
    const bool metafile = p.kind == Kw::Emf || p.kind == Kw::Wmf;
    // Metafiles give their size in hundredths of a millimetre.
    const qreal natural = metafile ? 96.0 / 2540.0 : 0.0;
    // \picwgoal (in twips) is the size meant to be shown and is preferred. Without it a metafile
    // uses \picw in hundredths of a millimetre, so 2540 gives 96 pixels, and a bitmap gets 0 and
    // takes the image's own size below.
    qreal w = p.goalW > 0 ? p.goalW / kTwipsPerPixel : p.w * natural;
    qreal h = p.goalH > 0 ? p.goalH / kTwipsPerPixel : p.h * natural;
    // Data above Metafile::MaxBytes is not decoded at all.
    const QImage image = data.size() <= Metafile::MaxBytes ? pictureImage(data, QSizeF(w, h)) : QImage();
    QTextDocument *doc = m_cursor.document();
    if (!doc)
        return;
    if (m_state.mathPicture && image.isNull())
        return; // the equation itself shows, or the mark is left where it stands
    if (image.isNull()) {
        // Never a silent loss: the teacher sees where something was and can paste it again.
        ++m_unshown;
        QTextCharFormat mark = charFormat();
        mark.setForeground(QColor(Qt::red));
        m_paragraph.runs.append({RtfReader::unshownPicture(), mark});
        return;
    }
    const qreal own = metafile ? 0.5 : 1.0; // metafiles are drawn at twice the size shown
    // A metafile is rendered at twice the requested size, so half its pixel width is its shown
    // width.
    if (w <= 0)
        w = image.width() * own;
    if (h <= 0)
        h = image.height() * own;
    // Scaling applies to the chosen size: a goal of 1440×720 twips at \picscalex50 and
    // \picscaley50 gives 48×24 pixels.
    const QSizeF shown = shownPictureSize(QSizeF(w * p.scaleX / 100.0, h * p.scaleY / 100.0));
    QTextImageFormat format;
    // Markup gathered from {\*\lvtex} turns the picture into a formula image.
    const Formula formula = Formulas::ofMarkup(p.formula);
    if (!formula.isNull()) {
        format = Formulas::imageFormat(*doc, formula, image, shown);
    } else {
        // The name comes from the pixels, so the same picture read twice shares one resource.
        format.setName(RichDocument::addImage(*doc, image));
        format.setWidth(shown.width());
        format.setHeight(shown.height());
    }
    if (m_state.mathPicture) {
        // Kept for the equation in case it cannot be read.
        if (!m_zones.isEmpty() && m_zones.last().fallback.name().isEmpty())
            m_zones.last().fallback = format;
        else
            m_pendingFallback = format;
        return;
    }
    // The run holds U+FFFC, the character that an inserted image occupies.
    m_paragraph.runs.append({QString(QChar::ObjectReplacementCharacter), format});
}

// Word's equation: its group is kept whole as OMML and a mark stands in its place until the
// document has been read; then all its equations are converted at once.
void Parser::mathZone()
{
    // The offset of the \mmath group's '{'. skipGroup leaves m_pos just past its '}', so start to
    // m_pos is the whole group.
    const qsizetype start = m_groupStart;
    const bool inText = m_state.dest == Dest::Text;
    skipGroup();
    // Equations outside the document text are stepped over and dropped.
    if (!inText)
        return;
    MathZone zone;
    // Past WordMath::MaxZones the zone keeps only its mark and its fallback.
    if (m_zones.size() < WordMath::MaxZones)
        zone.omml = WordMath::ommlOfRtf(QByteArrayView(m_data).sliced(start, m_pos - start), codePage());
    // A picture read before the equation becomes its fallback. exchange also clears it for the
    // next zone.
    zone.fallback = std::exchange(m_pendingFallback, {});
    QTextImageFormat mark;
    // The mark's name holds the zone index: the first equation is lvmathzone:0.
    mark.setName(kMathZoneName + QString::number(m_zones.size()));
    m_zones.append(zone);
    m_paragraph.runs.append({QString(QChar::ObjectReplacementCharacter), mark});
}

void Parser::resolveMathZones()
{
    QTextDocument *doc = m_cursor.document();
    if (m_zones.isEmpty() || !doc)
        return;
    QStringList omml;
    QList<int> asked; // zone of each equation sent
    // Only zones that have OMML are sent. asked records which zone each one came from.
    for (int i = 0; i < m_zones.size(); ++i) {
        if (!m_zones.at(i).omml.isEmpty()) {
            omml << m_zones.at(i).omml;
            asked << i;
        }
    }
    QList<Formula> converted;
    // All equations are converted in one call.
    WordMath::formulas(omml, &converted);
    QList<Formula> formulas(m_zones.size());
    // Results are matched back to zones by their order in the list sent. Zones not sent, or left
    // without a result, keep a null Formula.
    for (qsizetype i = 0; i < asked.size() && i < converted.size(); ++i)
        formulas[asked.at(i)] = converted.at(i);
    FormulaRenderer::instance().prepare(formulas);

    QList<std::pair<int, int>> marks; // position, zone
    // Marks are found by scanning the document, because inserting paragraphs and tables moved them
    // from where they were written.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString name = format.isImageFormat() ? format.toImageFormat().name() : QString();
            if (!name.startsWith(kMathZoneName))
                continue;
            const int zone = QStringView(name).mid(kMathZoneName.size()).toInt();
            // Each character of a mark fragment is taken as one mark.
            for (int i = 0; i < it.fragment().length(); ++i)
                marks.append({it.fragment().position() + i, zone});
        }
    }
    // Replaced from the last position backwards, so content of another length never shifts a
    // position still to be handled.
    for (auto it = marks.crbegin(); it != marks.crend(); ++it) {
        const auto [position, zone] = *it;
        QTextCursor cursor(doc);
        cursor.setPosition(position);
        // The selection covers exactly the mark character, so whatever is inserted replaces it.
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        const Formula formula = formulas.value(zone);
        // Tried in order: the converted formula, then the fallback picture, then the red text
        // marking a lost picture.
        if (!formula.isNull() && Formulas::insert(cursor, formula))
            continue;
        const QTextImageFormat fallback = zone >= 0 && zone < m_zones.size() ? m_zones.at(zone).fallback : QTextImageFormat();
        if (!fallback.name().isEmpty()) {
            cursor.insertImage(fallback);
            continue;
        }
        ++m_unshown;
        QTextCharFormat mark;
        mark.setForeground(QColor(Qt::red));
        cursor.insertText(RtfReader::unshownPicture(), mark);
    }
}

void Parser::insertParagraph(const Paragraph &p)
{
    // m_fresh is true at the start and again after each table, so those paragraphs reuse the
    // cursor's block.
    insertParagraphs(m_cursor, {p}, m_fresh, m_startsInCell);
    m_fresh = false;
}

// `fresh`: the first paragraph goes into the cursor's block instead of a new one.
void Parser::insertParagraphs(QTextCursor &cursor, const QList<Paragraph> &paragraphs, bool fresh,
                              bool inCell)
{
    for (const Paragraph &p : paragraphs) {
        if (fresh) {
            // The block is reformatted only when it is empty. Reading into the middle of text
            // keeps that block's format.
            if (cursor.block().length() <= 1) {
                cursor.setBlockFormat(p.format);
                // In a table the block's character format is the cell's format.
                if (!inCell)
                    cursor.setBlockCharFormat(p.mark);
            }
            fresh = false;
        } else {
            // Every other paragraph opens a new block with its own block and mark formats.
            cursor.insertBlock(p.format, p.mark);
        }
        for (const Run &run : p.runs) {
            if (run.format.isImageFormat())
                cursor.insertImage(run.format.toImageFormat());
            else
                cursor.insertText(run.text, run.format);
        }
    }
}

void Parser::flushTable()
{
    if (m_table.isEmpty())
        return;
    // Taking the rows empties m_table first, so the same rows are never inserted twice.
    const QList<Row> rows = std::exchange(m_table, {});

    // Columns are cut at every right cell edge found in any row, so rows with
    // wider cells become cells spanning columns.
    QList<QList<int>> rights;
    QList<int> edges;
    for (const Row &row : rows) {
        QList<int> r;
        int previous = 0;
        for (qsizetype i = 0; i < row.cells.size() && i < kMaxColumns; ++i) {
            // A cell without a \cellx is placed 1440 twips (one inch) past the previous edge.
            int right = i < row.def.cells.size() ? row.def.cells.at(i).right : previous + 1440;
            // Edges must grow from left to right: an edge at or before the previous one becomes
            // previous + 1.
            right = qMax(right, previous + 1);
            r.append(right);
            previous = right;
            if (!edges.contains(right))
                edges.append(right);
        }
        rights.append(r);
    }
    // Rows with edges {2000, 4000} and {3000, 4000} give columns cut at 2000, 3000 and 4000. The
    // first row's second cell and the second row's first cell each span two columns.
    std::sort(edges.begin(), edges.end());
    if (edges.size() > kMaxColumns)
        edges.resize(kMaxColumns);
    const int columns = int(qMax<qsizetype>(1, edges.size()));

    // One cell of the finished table: its start, its extent in rows and columns, its paragraphs
    // and its definition. content points into rows, which lives until the end of this function.
    struct Span { int row, column, rows, columns; const QList<Paragraph> *content; CellDef def; };
    QList<Span> spans;
    QHash<int, qsizetype> openVertical; // column -> span continued by \clvmrg
    bool border = false;
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        int column = 0;
        QHash<int, qsizetype> stillOpen;
        for (qsizetype i = 0; i < rights.at(r).size() && column < columns; ++i) {
            const CellDef def = i < row.def.cells.size() ? row.def.cells.at(i) : CellDef();
            // One cell with a border gives the whole table a border.
            border = border || def.border;
            // The column where the cell's right edge lies. The bound keeps it at or after the
            // current column and inside the table.
            int last = int(std::lower_bound(edges.begin(), edges.end(), rights.at(r).at(i)) - edges.begin());
            last = qBound(column, last, columns - 1);
            const int width = last - column + 1;
            // \clmrg joins the cell to the span before it in the same row.
            if (def.merge && !spans.isEmpty() && spans.last().row == r) {
                spans.last().columns += width;
            } else if (def.vMerge && openVertical.contains(column)
                       && spans.at(openVertical.value(column)).columns == width) {
                Span &above = spans[openVertical.value(column)];
                above.rows = r - above.row + 1;
                // A continued span stays open for the row below.
                stillOpen.insert(column, openVertical.value(column));
            } else {
                spans.append({r, column, 1, width, &row.cells.at(i), def});
                if (def.vMergeFirst)
                    stillOpen.insert(column, spans.size() - 1);
            }
            column = last + 1;
        }
        // Only spans started or continued in this row can be continued in the next one.
        openVertical = stillOpen;
    }

    QTextTableFormat format;
    format.setBorder(border ? 1 : 0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellSpacing(0);
    // Padding comes from the first row's \trgaph, at least 2 pixels: the default 108 twips gives
    // 7.2.
    format.setCellPadding(qMax(2.0, rows.first().def.gap / kTwipsPerPixel));
    format.setAlignment(rows.first().def.align);
    // A pending page break goes before the table.
    if (m_pageBreakPending)
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_pageBreakPending = false;
    QList<QTextLength> widths;
    int previous = 0;
    for (int c = 0; c < columns; ++c) {
        const int right = c < edges.size() ? edges.at(c) : previous + 1440;
        // Each column's width is the distance between its edges, converted to pixels: 1440 twips
        // give 96.
        widths.append(QTextLength(QTextLength::FixedLength, qMax(1, right - previous) / kTwipsPerPixel));
        previous = right;
    }
    format.setColumnWidthConstraints(widths);

    QTextTable *table = m_cursor.insertTable(int(rows.size()), columns, format);
    for (const Span &span : spans) {
        // All merges are done before any content is written, so cellAt reaches each span's
        // top-left cell.
        if (span.rows > 1 || span.columns > 1)
            table->mergeCells(span.row, span.column, span.rows, span.columns);
    }
    for (const Span &span : spans) {
        QTextTableCell cell = table->cellAt(span.row, span.column);
        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        const QColor shading = color(span.def.shading);
        if (shading.isValid())
            cellFormat.setBackground(shading);
        if (span.def.vAlign & Qt::AlignVCenter)
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        else if (span.def.vAlign & Qt::AlignBottom)
            cellFormat.setVerticalAlignment(QTextCharFormat::AlignBottom);
        cell.setFormat(cellFormat);
        QTextCursor cursor = cell.firstCursorPosition();
        // The cell's paragraphs start in its existing first block and leave its character format
        // alone.
        insertParagraphs(cursor, *span.content, true, true);
    }
    // The cursor moves into the block after the table, and m_fresh makes the next paragraph use
    // that block.
    m_cursor = table->lastCursorPosition();
    m_cursor.movePosition(QTextCursor::NextBlock);
    m_fresh = true;
}

} // namespace

QString RtfReader::unshownPicture()
{
    // The same text marks each lost picture in the document and is quoted in the note.
    return QStringLiteral("[无法显示的公式]");
}

bool RtfReader::read(const QByteArray &rtf, QTextCursor &cursor, QString *error, QString *note)
{
    if (note)
        note->clear();
    // A null cursor has no document to write into.
    if (cursor.isNull()) {
        if (error)
            *error = QStringLiteral("没有可写入的文档");
        return false;
    }
    Parser parser(rtf, cursor);
    const bool ok = parser.run(error);
    // The note is set only when something could not be shown, and gives the count and the marker
    // text.
    if (note && parser.unshownPictures() > 0)
        *note = QStringLiteral("有 %1 个公式或图片无法显示，已在原处标为“%2”，请对照原文件重新插入。")
                    .arg(parser.unshownPictures())
                    .arg(unshownPicture());
    // false means the input was damaged. What could be read is in the document all the same.
    return ok;
}

bool RtfReader::readFile(const QString &path, QTextCursor &cursor, QString *error, QString *note)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    // The whole file is read into memory and parsed from there.
    return read(file.readAll(), cursor, error, note);
}

} // namespace lv
