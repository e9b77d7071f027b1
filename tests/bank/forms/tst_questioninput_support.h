#pragma once
// Helpers shared by the question window suites.
#include "Fixtures.h"
#include "FormDriver.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"
#include "bank/QuestionEntry.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "bank/forms/Tfrmquestioninput.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qt {

inline lv::RichTextEdit *editor(QObject *form, const QString &name)
{
    return child<lv::RichTextEdit>(form, name);
}

inline void trigger(QObject *form, const QString &action)
{
    child<QAction>(form, action)->trigger();
}

inline QImage picture(QRgb colour = qRgb(20, 160, 60))
{
    QImage image(10, 6, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Selects the first occurrence of text in an editor.
inline bool selectText(lv::RichTextEdit *edit, const QString &text)
{
    QTextCursor found = edit->document()->find(text);
    if (found.isNull())
        return false;
    edit->setTextCursor(found);
    return true;
}

// Selects the whole of the first block that holds anything (text or a picture).
inline bool selectFirstParagraph(lv::RichTextEdit *edit)
{
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        if (b.length() <= 1)
            continue;
        QTextCursor c(b);
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
        edit->setTextCursor(c);
        return true;
    }
    return false;
}

inline int pictures(const QTextDocument &doc)
{
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat() && !lv::RichDocument::imageOf(doc, f.toImageFormat().name()).isNull())
                ++n;
        }
    return n;
}

inline int storedPictures(const QByteArray &stored)
{
    QTextDocument doc;
    lv::RichDocument::loadStored(doc, stored);
    return pictures(doc);
}

inline QString text(const lv::RichTextEdit *edit)
{
    return lv::RichDocument::plainText(*edit->document());
}

inline int questionCount(const QString &condition = QString())
{
    return lv::MainData()
        .scalar(QStringLiteral("select count(*) from kx_question") + (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition))
        .toInt();
}

inline QString column(const QString &gid, const QString &name)
{
    return lv::MainData()
        .scalar(QStringLiteral("select \"%1\" from kx_question where gid=:gid").arg(name), {{QStringLiteral("gid"), gid}})
        .toString();
}

// A saved question as the entry workbench would save it.
inline QString addQuestion(const QString &body, const QString &lrr, int level = 0)
{
    QTextDocument doc;
    doc.setPlainText(body);
    lv::QuestionRecord q = lv::QuestionRules::NewQuestion();
    q.lrr = lrr;
    // Filed as every saved question is: under a catalog, with a kind.
    q.catalogid = QStringLiteral("CQ");
    q.kind = lv::MainData().KindIds.value(0);
    q.question = lv::RichDocument::toStored(doc);
    lv::QuestionRules::ApplySavingRules(q, body, QString(), level);
    lv::QuestionStore::Save(q);
    return q.gid;
}

// Index of a kind of base kind b in the kind list of the data module.
inline int kindIndex(int baseKind)
{
    return int(lv::MainData().KindTypes.indexOf(QString::number(baseKind)));
}

inline void chooseKind(QObject *form, int baseKind)
{
    child<QAbstractButton>(form, QStringLiteral("dbrkind_%1").arg(kindIndex(baseKind)))->click();
}

// Files the new question shown under the catalog 测试类目 through the picker, and gives it a kind
// of that base kind when it has none (0: no kind).
inline void fileUnderCatalog(QWidget *form, int baseKind = 1)
{
    if (lv::MainData().scalar(QStringLiteral("select count(*) from kx_catalog where id='CQ'")).toInt() == 0)
        lv::MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('CQ','','测试类目','0009','0')"));
    onModal([](QWidget *dialog) {
        auto *grid = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
        for (int row = 0; row < grid->rowCount(); ++row)
            if (grid->item(row, 0) && grid->item(row, 0)->text().trimmed() == QStringLiteral("测试类目"))
                grid->setCurrentCell(row, 0);
        dialog->findChild<QAbstractButton *>(QStringLiteral("BBok"))->click();
    });
    child<QAbstractButton>(form, QStringLiteral("btncatalog"))->click();
    if (baseKind > 0 && static_cast<lv::Tfrmquestioninput *>(form)->currentRecord().kind.isEmpty())
        chooseKind(form, baseKind);
}

inline void selectRow(QObject *form, int row)
{
    auto *grid = child<QTableView>(form, QStringLiteral("DBGridEh1"));
    grid->setCurrentIndex(grid->model()->index(row, 0));
}

} // namespace qt
