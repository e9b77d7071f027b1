/*
 * Builds the five answer pages and keeps each page's controls in step with one question column:
 * adx with the letter radio group, adxt with six tick boxes, apd with 对/错, awbjq with the line,
 * and awb with the rich text editor. setValues loads every column with m_loading set, so neither
 * answerEdited nor changed fires during a load; values and value read the columns back. The role
 * changes only the object names and the 填空 page's layout and length limit. showKind picks the
 * visible pages from the base type of a kind.
 */
#include "core/forms/widgets/AnswerPages.h"

#include "core/AnswerKinds.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/widgets/RichTextEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lv {
namespace {

// An exclusive group won't let its checked button be unchecked, so exclusivity is off while
// clearing; afterwards no button is checked.
void clearGroup(QButtonGroup *group)
{
    group->setExclusive(false);
    for (QAbstractButton *b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

void checkByText(QButtonGroup *group, const QString &text)
{
    // An empty or unknown text leaves every button unchecked.
    clearGroup(group);
    for (QAbstractButton *b : group->buttons())
        if (b->text() == text)
            b->setChecked(true);
}

QString checkedText(const QButtonGroup *group)
{
    // Empty when no button is checked.
    return group->checkedButton() ? group->checkedButton()->text() : QString();
}

} // namespace

AnswerPages::AnswerPages(const QString &objectName, QWidget *parent, Role role)
    : QTabWidget(parent)
{
    setObjectName(objectName);
    const bool key = role == Role::Key;
    const auto page = [this, key](const char *name) {
        auto *w = new QWidget(this);
        // Only the Key role names the pages; the Answer role leaves them unnamed.
        if (key)
            w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    auto *single = page("tsadx");
    auto *singleLayout = new QHBoxLayout(single);
    m_single = new QButtonGroup(this);
    for (const QString &letter : AnswerLetters) {
        auto *b = new QRadioButton(letter, single);
        b->setObjectName((key ? QStringLiteral("adx_") : QStringLiteral("rb")) + letter);
        m_single->addButton(b);
        singleLayout->addWidget(b);
    }
    singleLayout->addStretch();
    addTab(single, tr("单选答案"));

    auto *multiple = page("tsadxt");
    auto *multipleLayout = new QHBoxLayout(multiple);
    for (int i = 0; i < 6; ++i) {
        // Uses the first six of AnswerLetters, one per box.
        m_ticks[std::size_t(i)] = new QCheckBox(AnswerLetters.at(i), multiple);
        m_ticks[std::size_t(i)]->setObjectName((key ? QStringLiteral("adxt_") : QStringLiteral("cb")) + AnswerLetters.at(i));
        multipleLayout->addWidget(m_ticks[std::size_t(i)]);
        // toggled fires on setChecked too, so the m_loading check is what keeps setValues quiet;
        // one setValue("adxt") emits changed once for each box whose state actually changes.
        connect(m_ticks[std::size_t(i)], &QCheckBox::toggled, this, [this] {
            if (!m_loading) {
                emit answerEdited(true);
                emit changed(QStringLiteral("adxt"));
            }
        });
    }
    multipleLayout->addStretch();
    addTab(multiple, tr("多选答案"));

    auto *trueFalse = page("tsapd");
    auto *tfLayout = new QHBoxLayout(trueFalse);
    m_trueFalse = new QButtonGroup(this);
    for (const bool isTrue : {true, false}) {
        auto *b = new QRadioButton(isTrue ? tr("对") : tr("错"), trueFalse);
        b->setObjectName(key ? (isTrue ? QStringLiteral("apd_true") : QStringLiteral("apd_false"))
                             : (isTrue ? QStringLiteral("rbTrue") : QStringLiteral("rbFalse")));
        m_trueFalse->addButton(b);
        tfLayout->addWidget(b);
    }
    tfLayout->addStretch();
    addTab(trueFalse, tr("判断答案"));

    auto *exact = page("tsawbjq");
    m_exact = new QLineEdit(exact);
    if (key) {
        m_exact->setObjectName(QStringLiteral("awbjq"));
        auto *exactLayout = new QHBoxLayout(exact);
        exactLayout->addWidget(captionFor(m_exact, tr("填空答案"), exact));
        exactLayout->addWidget(m_exact, 1);
    } else {
        m_exact->setObjectName(QStringLiteral("edExact"));
        // Only the Answer role limits the line to 500 characters.
        m_exact->setMaxLength(500);
        m_exact->setAccessibleName(tr("填空答案"));
        auto *exactLayout = new QVBoxLayout(exact);
        exactLayout->addWidget(m_exact);
        exactLayout->addStretch();
    }
    addTab(exact, tr("填空答案"));

    // The page index is 4 in both roles: Key wraps the editor in a named page, while Answer makes
    // the editor the page itself.
    if (key) {
        auto *fuzzy = page("tsawb");
        m_fuzzy = new RichTextEdit(fuzzy);
        m_fuzzy->setObjectName(QStringLiteral("REawb"));
        (new QVBoxLayout(fuzzy))->addWidget(m_fuzzy);
        addTab(fuzzy, tr("问答答案"));
    } else {
        m_fuzzy = new RichTextEdit(this);
        m_fuzzy->setObjectName(QStringLiteral("edFuzzy"));
        addTab(m_fuzzy, tr("问答答案"));
    }
    m_fuzzy->setAccessibleName(tr("问答答案"));

    // buttonClicked comes only from the user, never from setChecked, so it marks a choice edit.
    for (QButtonGroup *group : {m_single, m_trueFalse})
        connect(group, &QButtonGroup::buttonClicked, this, [this] {
            if (!m_loading)
                emit answerEdited(true);
        });
    // buttonToggled fires for the button losing the check as well as the one gaining it; keeping
    // only the checked one makes a change from A to B emit once, and clearGroup's unchecking emits
    // nothing.
    connect(m_single, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool checked) {
        if (checked && !m_loading)
            emit changed(QStringLiteral("adx"));
    });
    connect(m_trueFalse, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool checked) {
        if (checked && !m_loading)
            emit changed(QStringLiteral("apd"));
    });
    // textEdited comes only from typing, so it needs no m_loading check; textChanged also follows
    // setText and does.
    connect(m_exact, &QLineEdit::textEdited, this, [this] { emit answerEdited(false); });
    connect(m_exact, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            emit changed(QStringLiteral("awbjq"));
    });
    connect(m_fuzzy, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            emit answerEdited(false);
    });
}

void AnswerPages::setValues(const Values &values)
{
    m_loading = true;
    setValue(QStringLiteral("adx"), values.adx);
    setValue(QStringLiteral("adxt"), values.adxt);
    setValue(QStringLiteral("apd"), values.apd);
    setValue(QStringLiteral("awbjq"), values.awbjq);
    // The 问答 answer is stored bytes, passed to the editor whole, not through setValue.
    m_fuzzy->loadStored(values.awb);
    m_loading = false;
}

AnswerPages::Values AnswerPages::values() const
{
    Values v;
    v.adx = value(QStringLiteral("adx"));
    v.adxt = value(QStringLiteral("adxt"));
    v.apd = value(QStringLiteral("apd"));
    v.awbjq = value(QStringLiteral("awbjq"));
    v.awb = m_fuzzy->stored();
    return v;
}

QString AnswerPages::value(const QString &column) const
{
    if (column == QLatin1String("adx"))
        return checkedText(m_single);
    if (column == QLatin1String("adxt")) {
        std::array<bool, 6> ticks{};
        for (std::size_t i = 0; i < 6; ++i)
            ticks[i] = m_ticks[i]->isChecked();
        // The six box states are turned into the column's text by ticksToFlags.
        return ticksToFlags(ticks);
    }
    if (column == QLatin1String("apd"))
        return checkedText(m_trueFalse);
    if (column == QLatin1String("awbjq"))
        return m_exact->text();
    return {};
}

void AnswerPages::setValue(const QString &column, const QString &value)
{
    if (column == QLatin1String("adx")) {
        checkByText(m_single, value);
    } else if (column == QLatin1String("adxt")) {
        const std::array<bool, 6> ticks = flagsToTicks(value);
        for (std::size_t i = 0; i < 6; ++i)
            m_ticks[i]->setChecked(ticks[i]);
    } else if (column == QLatin1String("apd")) {
        checkByText(m_trueFalse, value);
    } else if (column == QLatin1String("awbjq")) {
        m_exact->setText(value);
    }
}

QString AnswerPages::fuzzyPlain() const
{
    return m_fuzzy->plain();
}

void AnswerPages::setReadOnly(bool readOnly)
{
    // Buttons have no read-only state, so they are disabled instead.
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
    // Stays 0 when the kind's type can't be read.
    int b = 0;
    guarded([&] { MainData().KindTypeOf(kindId, b); });
    QList<bool> current;
    for (int i = 0; i < 5; ++i)
        current << isTabVisible(i);
    const QList<bool> shown = AnswerPageVisibility(b, current);
    // count() guards against a widget holding fewer than five tabs.
    for (int i = 0; i < 5 && i < count(); ++i)
        setTabVisible(i, shown.at(i));
    // The first visible page becomes current; when none is visible, the current index is left as
    // it was.
    for (int i = 0; i < 5; ++i) {
        if (shown.at(i)) {
            setCurrentIndex(i);
            break;
        }
    }
}

} // namespace lv
