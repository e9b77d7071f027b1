#include "bank/QuestionEntry.h"
#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmquestionapp.h"
#include "bank/forms/Tfrmquestiondetail.h"
#include "bank/forms/Tfrmquestioninput.h"
#include "core/Prompter.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"

namespace lv {

// Question entry, approval and the detail dialog.
void registerQuestionModules()
{
    ModuleRegistry::add(QStringLiteral("Tfrmquestioninput"), [](QWidget *p) { return new Tfrmquestioninput(p); });
    ModuleRegistry::add(QStringLiteral("Tfrmquestionapp"), [](QWidget *p) { return new Tfrmquestionapp(p); });
}

bool ShowQuestionDetail(const QString &gid, QWidget *parent)
{
    bool exists = false;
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

} // namespace lv
