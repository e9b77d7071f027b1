#include "bank/forms/Tfrmquestiondetail.h"

#include "bank/forms/Tfrmquestioninput.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// The workbench in its detail form: the constructor for it is not public.
class DetailWorkbench final : public Tfrmquestioninput
{
public:
    DetailWorkbench(const QString &gid, QWidget *parent)
        : Tfrmquestioninput(Mode::Detail, gid, parent)
    {
    }
};

} // namespace

Tfrmquestiondetail::Tfrmquestiondetail(const QString &gid, QWidget *parent)
    : QDialog(parent)
    , m_bench(new DetailWorkbench(gid, this))
{
    setObjectName(QStringLiteral("Tfrmquestiondetail"));
    setWindowTitle(QStringLiteral("查看明细"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_bench, 1);
    auto *buttons = new QHBoxLayout;
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("BitBtn4"));
    auto *closeOk = new QPushButton(QStringLiteral("关闭"), this);
    closeOk->setObjectName(QStringLiteral("bcancel"));
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(closeOk);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(closeOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_bench, &Tfrmquestioninput::detailDone, this, &QDialog::accept);
    resize(1000, 700);
}

void Tfrmquestiondetail::done(int result)
{
    // Whatever closes the dialog: pending changes are asked about, the search helper ends.
    switch (m_bench->finishWork()) {
    case Tfrmquestioninput::Finish::SaveFailed:
        // The changes the user chose to keep are not lost: the dialog stays open with them.
        return;
    case Tfrmquestioninput::Finish::Saved:
        result = QDialog::Accepted;
        break;
    case Tfrmquestioninput::Finish::NothingToSave:
        break;
    }
    QDialog::done(result);
}

} // namespace lv
