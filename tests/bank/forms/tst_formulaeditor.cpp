#include "DocumentImages.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"

#include "MetafileSamples.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace lv;
using fx::images;

namespace {

// Answers the formula dialog once its preview shows: with new LaTeX when given, then OK.
void answerFormulaDialog(QString *seen, const QString &replacement = {}, bool display = false)
{
    onModal([seen, replacement, display](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        auto *tex = w->findChild<QPlainTextEdit *>(QStringLiteral("formulaTex"));
        if (!dialog || !tex)
            return;
        *seen = tex->toPlainText();
        if (!replacement.isEmpty())
            tex->setPlainText(replacement);
        w->findChild<QCheckBox *>(QStringLiteral("formulaDisplay"))->setChecked(display);
        QTRY_VERIFY_WITH_TIMEOUT(!w->findChild<QLabel *>(QStringLiteral("formulaPreview"))->pixmap().isNull(), 20000);
        dialog->accept();
    });
}

} // namespace

class TestFormulaEditor final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        qputenv("LV_FORMULA_CACHE", m_cache.path().toLocal8Bit());
    }
    void cleanupTestCase() { FormulaRenderer::instance().stop(); }

    // LaTeX typed into the text, selected and turned into a formula; a double-click on it edits
    // the source again; stored and loaded, the source is unchanged.
    void typeSelectEditStore()
    {
        ScriptedPrompter prompter;
        RichTextEdit editor;
        editor.resize(500, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setPlainText(QStringLiteral("方程 $$x^2-5x+6=0$$ 的根"));
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(3);
        cursor.setPosition(3 + int(QStringLiteral("$$x^2-5x+6=0$$").size()), QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        QString seen;
        answerFormulaDialog(&seen, {}, true);
        editor.formulaAction()->trigger();
        QCOMPARE(seen, QStringLiteral("x^2-5x+6=0"));
        QCOMPARE(images(*editor.document()).size(), 1);
        // A display formula stands in a centred paragraph of its own.
        QCOMPARE(editor.plain(), QStringLiteral("方程 \n\n 的根"));
        const int position = editor.document()->findBlockByNumber(1).position();
        QCOMPARE(Formulas::at(*editor.document(), position), (Formula{QStringLiteral("x^2-5x+6=0"), true}));
        QCOMPARE(editor.document()->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

        // Double-click the formula: its source comes back in the dialog, and the change replaces it.
        const QRectF box = editor.document()->documentLayout()->blockBoundingRect(editor.document()->findBlockByNumber(1));
        const QPoint centre = box.center().toPoint();
        answerFormulaDialog(&seen, QStringLiteral("\\frac{\\sqrt{b^2-4ac}}{2a}"), false);
        QTest::mouseDClick(editor.viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(seen, QStringLiteral("x^2-5x+6=0"));
        QCOMPARE(images(*editor.document()).size(), 1);
        const Formula edited{QStringLiteral("\\frac{\\sqrt{b^2-4ac}}{2a}"), false};
        QCOMPARE(Formulas::at(*editor.document(), position), edited);

        RichTextEdit other;
        other.loadStored(editor.stored());
        QCOMPARE(Formulas::at(*other.document(), position), edited);
        QVERIFY(prompter.infos.isEmpty());
    }

    // Rich text pasted from Word, WPS or LibreOffice arrives as RTF with metafile formulas: they
    // become pictures; one that cannot be shown leaves the mark and a message.
    void pastedMetafiles()
    {
        ScriptedPrompter prompter;
        RichTextEdit editor;
        QMimeData mime;
        mime.setData(QStringLiteral("text/rtf"), "{\\rtf1 S={\\pict\\emfblip\\picwgoal1500\\pichgoal750 "
                                                     + lvtest::sampleEmf().toHex() + "}, T={\\pict\\wmetafile8 0102}}");
        mime.setHtml(QStringLiteral("<p>S=<img src=\"file:///tmp/word-clip/image1.wmz\">, T=</p>"));
        editor.insertMime(&mime);
        QCOMPARE(images(*editor.document()).size(), 1);
        QCOMPARE(editor.plain(), QStringLiteral("S=, T=") + RtfReader::unshownPicture());
        QCOMPARE(prompter.infos.size(), 1);
        QVERIFY(prompter.lastInfo().contains(RtfReader::unshownPicture()));
    }

private:
    QTemporaryDir m_cache;
};

QTEST_MAIN(TestFormulaEditor)
#include "tst_formulaeditor.moc"
