#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTextCursor;

namespace lv {

// Opens a teacher's Word document into an editor: .docx and .odt through Debian's pandoc (its
// formulas come as LaTeX and are typeset as formulas, its pictures are kept, Windows metafiles
// drawn through Metafile), .doc first turned into .docx by LibreOffice, .rtf by our RtfReader.
// Numbered paragraphs keep their numbers as text, so 智能拆题 finds the questions.
class WordDocument
{
public:
    WordDocument() = delete;

    // Told the stage of the work; returning false cancels it.
    using Progress = std::function<bool(const QString &stage)>;

    // The file dialog's filter of the documents read here.
    static QString fileFilter();

    // Reads the document at the cursor. False with the reason in *error (nothing inserted);
    // *note gets what the teacher should check (formulas or pictures that could not be shown).
    static bool read(const QString &path, QTextCursor &cursor, QString *error = nullptr, QString *note = nullptr,
                     const Progress &progress = {});
};

} // namespace lv
