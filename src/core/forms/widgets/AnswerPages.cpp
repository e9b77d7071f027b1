#include "core/forms/widgets/AnswerPages.h"

#include "core/AnswerKinds.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/widgets/RichTextEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lv {
namespace {

void clearGroup(QButtonGroup *group)
{
    group->setExclusive(false);
    for (QAbstractButton *b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

void checkByText(QButtonGroup *group, const QString &text)
{
    clearGroup(group);
    for (QAbstractButton *b : group->buttons())
        if (b->text() == text)
            b->setChecked(true);
}

QString checkedText(const QButtonGroup *group)
{
    return group->checkedButton() ? group->checkedButton()->text() : QString();
}

} // namespace

void ShowAnswerPages(const QString &kindId, QTabWidget *pages)
{
    int b = 0;
    guarded([&] { MainData().KindTypeOf(kindId, b); });
    QList<bool> current;
    for (int i = 0; i < 5; ++i)
        current << pages->isTabVisible(i);
    const QList<bool> shown = AnswerPageVisibility(b, current);
    for (int i = 0; i < 5 && i < pages->count(); ++i)
        pages->setTabVisible(i, shown.at(i));
    for (int i = 0; i < 5; ++i) {
        if (shown.at(i)) {
            pages->setCurrentIndex(i);
            break;
        }
    }
}

AnswerPages::AnswerPages(const QString &objectName, QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(objectName);

    auto *single = new QWidget(this);
    auto *singleLayout = new QHBoxLayout(single);
    m_single = new QButtonGroup(this);
    for (const QString &letter : AnswerLetters) {
        auto *b = new QRadioButton(letter, single);
        b->setObjectName(QStringLiteral("rb") + letter);
        m_single->addButton(b);
        singleLayout->addWidget(b);
    }
    singleLayout->addStretch();
    addTab(single, tr("单选答案"));

    auto *multiple = new QWidget(this);
    auto *multipleLayout = new QHBoxLayout(multiple);
    for (int i = 0; i < 6; ++i) {
        m_ticks[std::size_t(i)] = new QCheckBox(AnswerLetters.at(i), multiple);
        m_ticks[std::size_t(i)]->setObjectName(QStringLiteral("cb") + AnswerLetters.at(i));
        multipleLayout->addWidget(m_ticks[std::size_t(i)]);
        connect(m_ticks[std::size_t(i)], &QCheckBox::toggled, this, [this] {
            if (!m_loading)
                emit answerEdited(true);
        });
    }
    multipleLayout->addStretch();
    addTab(multiple, tr("多选答案"));

    auto *trueFalse = new QWidget(this);
    auto *tfLayout = new QHBoxLayout(trueFalse);
    m_trueFalse = new QButtonGroup(this);
    for (const char *name : {"rbTrue", "rbFalse"}) {
        auto *b = new QRadioButton(qstrcmp(name, "rbTrue") == 0 ? tr("对") : tr("错"), trueFalse);
        b->setObjectName(QString::fromLatin1(name));
        m_trueFalse->addButton(b);
        tfLayout->addWidget(b);
    }
    tfLayout->addStretch();
    addTab(trueFalse, tr("判断答案"));

    auto *exact = new QWidget(this);
    auto *exactLayout = new QVBoxLayout(exact);
    m_exact = new QLineEdit(exact);
    m_exact->setObjectName(QStringLiteral("edExact"));
    m_exact->setMaxLength(500);
    m_exact->setAccessibleName(tr("填空答案"));
    exactLayout->addWidget(m_exact);
    exactLayout->addStretch();
    addTab(exact, tr("填空答案"));

    m_fuzzy = new RichTextEdit(this);
    m_fuzzy->setObjectName(QStringLiteral("edFuzzy"));
    m_fuzzy->setAccessibleName(tr("问答答案"));
    addTab(m_fuzzy, tr("问答答案"));

    for (QButtonGroup *group : {m_single, m_trueFalse})
        connect(group, &QButtonGroup::buttonClicked, this, [this] {
            if (!m_loading)
                emit answerEdited(true);
        });
    connect(m_exact, &QLineEdit::textEdited, this, [this] { emit answerEdited(false); });
    connect(m_fuzzy, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            emit answerEdited(false);
    });
}

void AnswerPages::setValues(const Values &values)
{
    m_loading = true;
    checkByText(m_single, values.adx);
    const std::array<bool, 6> ticks = flagsToTicks(values.adxt);
    for (std::size_t i = 0; i < 6; ++i)
        m_ticks[i]->setChecked(ticks[i]);
    checkByText(m_trueFalse, values.apd);
    m_exact->setText(values.awbjq);
    m_fuzzy->loadStored(values.awb);
    m_loading = false;
}

AnswerPages::Values AnswerPages::values() const
{
    Values v;
    v.adx = checkedText(m_single);
    std::array<bool, 6> ticks{};
    for (std::size_t i = 0; i < 6; ++i)
        ticks[i] = m_ticks[i]->isChecked();
    v.adxt = ticksToFlags(ticks);
    v.apd = checkedText(m_trueFalse);
    v.awbjq = m_exact->text();
    v.awb = m_fuzzy->stored();
    return v;
}

QString AnswerPages::fuzzyPlain() const
{
    return m_fuzzy->plain();
}

void AnswerPages::setReadOnly(bool readOnly)
{
    for (QAbstractButton *b : m_single->buttons() + m_trueFalse->buttons())
        b->setEnabled(!readOnly);
    for (QCheckBox *c : m_ticks)
        c->setEnabled(!readOnly);
    m_exact->setReadOnly(readOnly);
    m_fuzzy->setReadOnly(readOnly);
}

void AnswerPages::setOptionCount(int count)
{
    const QList<QAbstractButton *> letters = m_single->buttons();
    for (int i = 0; i < letters.size(); ++i)
        letters.at(i)->setVisible(i < count || letters.at(i)->isChecked());
    for (int i = 0; i < int(m_ticks.size()); ++i)
        m_ticks[std::size_t(i)]->setVisible(i < count || m_ticks[std::size_t(i)]->isChecked());
}

void AnswerPages::showKind(const QString &kindId)
{
    ShowAnswerPages(kindId, this);
}

} // namespace lv
