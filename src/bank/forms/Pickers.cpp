/*
 * Dialog helpers for the question bank. Each builds its form on the stack, applies the skin with
 * SkinForm and runs it modally. Most then turn the outcome into a bool or into the out parameters.
 */
#include "bank/forms/Pickers.h"

#include "bank/QuestionEntry.h"
#include "bank/forms/Tfrmcatalogbrow.h"
#include "bank/forms/Tfrmqcompare.h"
#include "bank/forms/Tfrmqquery.h"
#include "bank/forms/Tfrmquestiondetail.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"

#include <QDialog>
#include <QVBoxLayout>

namespace lv {

bool PickCatalog(QWidget *parent)
{
    // The catalog pick starts from the last picked id, PickedCatalogId.
    return PickCatalogFrom(PickedCatalogId, parent);
}

bool PickCatalogFrom(const QString &initialId, QWidget *parent)
{
    Tfrmcatalogbrow dialog(initialId, parent);
    SkinForm(&dialog);
    // 确定 on an empty list keeps the earlier pick; callers must not take that for a choice.
    return dialog.exec() == QDialog::Accepted && dialog.picked();
}

bool PickQuestion(const QuestionPickFilter &filter, QString *gid, QString *title, QWidget *parent)
{
    Tfrmqquery dialog(filter, parent);
    SkinForm(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // 确定 on an empty list picks nothing.
    return dialog.current(gid, title);
}

bool ShowQuestionDetail(const QString &gid, QWidget *parent)
{
    bool exists = false;
    // If the existence check fails inside guarded, no dialog opens and false is returned. A
    // missing question is reported and also returns false.
    if (!guarded([&] { exists = QuestionStore::Exists(gid); }))
        return false;
    if (!exists) {
        ShowInfo(QStringLiteral("题目不存在或已被删除"));
        return false;
    }
    Tfrmquestiondetail dialog(gid, parent);
    SkinForm(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

void ShowSimilar(const QString &gid, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("Tfrmqcompare_dialog"));
    dialog.setWindowTitle(QObject::tr("类似题"));
    dialog.resize(960, 600);
    // The viewer and the layout are children of the dialog, so they are destroyed with it when it
    // leaves scope.
    auto *viewer = new Tfrmqcompare(&dialog, gid);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewer);
    SkinForm(&dialog);
    dialog.exec();
}

} // namespace lv
