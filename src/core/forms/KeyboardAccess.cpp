/*
 * Gives buttons keyboard shortcuts and Alt+letter mnemonics, looked up by their plain caption in a
 * fixed table, and gives unnamed input widgets accessible names from their labels. An
 * application-wide event filter runs this on every window, and on every widget whose object name
 * starts with Tfrm, each time one is shown. A property set on each button keeps a second pass from
 * adding a second shortcut or tooltip suffix.
 */
#include "core/forms/KeyboardAccess.h"

#include "core/forms/GuiSupport.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>

namespace lv {

namespace {

struct KeyEntry
{
    const char16_t *caption;
    QKeySequence key;
    // A capital letter; MnemonicFor turns it into Alt plus that letter.
    char mnemonic;
};

const QList<KeyEntry> &keyTable()
{
    // An empty key gives a button only its Alt mnemonic; some captions share a letter (K, J, N),
    // and 新增 and 新增同级 also share Ctrl+N.
    static const QList<KeyEntry> table{
        {u"保存", QKeySequence(QKeySequence::Save), 'S'},
        {u"新增", QKeySequence(QKeySequence::New), 'N'},
        {u"新增同级", QKeySequence(QKeySequence::New), 'N'},
        {u"新增下级", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), 'B'},
        {u"查询", QKeySequence(QKeySequence::Find), 'Q'},
        {u"刷新", QKeySequence(QKeySequence::Refresh), 'R'},
        {u"删除", QKeySequence(QKeySequence::Delete), 'D'},
        {u"上一题", QKeySequence(Qt::Key_PageUp), 'P'},
        {u"下一题", QKeySequence(Qt::Key_PageDown), 'X'},
        {u"开始考试", QKeySequence(), 'K'},
        {u"开始练习", QKeySequence(), 'K'},
        {u"结束考试", QKeySequence(), 'J'},
        {u"完成批卷", QKeySequence(), 'J'},
        {u"生成考卷", QKeySequence(), 'G'},
        {u"记录到数据库", QKeySequence(), 'W'},
        {u"导出到word", QKeySequence(), 'E'},
        {u"清空", QKeySequence(), 'L'},
    };
    return table;
}

const KeyEntry *entryFor(const QString &caption)
{
    // Compared after PlainCaption, so "保存(&S)" and "保存：" both find the 保存 row; a caption missing
    // from the table gives nullptr.
    const QString plain = PlainCaption(caption);
    for (const KeyEntry &e : keyTable())
        if (plain == QString::fromUtf16(e.caption))
            return &e;
    return nullptr;
}

const char *const AppliedTip = "lvKeyTip";

void giveKeys(QAbstractButton *button)
{
    const KeyEntry *e = entryFor(button->text());
    // Buttons with no table row are left alone; the lvKeyTip property marks a button already
    // handled, so a second pass adds no second QShortcut or tooltip suffix.
    if (!e || button->property(AppliedTip).isValid())
        return;
    QStringList keys;
    // A shortcut the button already has is kept; the table key is set only on buttons that have
    // none.
    if (!e->key.isEmpty() && button->shortcut().isEmpty()) {
        button->setShortcut(e->key);
        keys << e->key.toString(QKeySequence::NativeText);
    }
    // The mnemonic comes from the same table row, so every button that gets past the check above
    // gets one.
    const QKeySequence mnemonic = MnemonicFor(button->text());
    if (!mnemonic.isEmpty()) {
        // The mnemonic clicks the button only while it can be seen in the active window.
        auto *shortcut = new QShortcut(mnemonic, button);
        QObject::connect(shortcut, &QShortcut::activated, button, [b = QPointer<QAbstractButton>(button)] {
            if (b && b->isVisible() && b->isEnabled())
                b->animateClick();
        });
        keys << mnemonic.toString(QKeySequence::NativeText);
    }
    const QString tip = QStringLiteral("(%1)").arg(keys.join(QStringLiteral(", ")));
    const QString own = button->toolTip();
    // For example, a 保存 button with no tooltip gets "保存 (Ctrl+S, Alt+S)"; a tooltip of its own
    // keeps its text in front.
    button->setToolTip((own.isEmpty() ? PlainCaption(button->text()) : own) + u' ' + tip);
    button->setProperty(AppliedTip, tip);
}

bool isInput(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
        || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

// The label a form layout shows beside the input, or the label that names it as its buddy.
QString labelText(QWidget *input)
{
    // Climbs past a parent only when that parent is a spin box or a combo box, so the line edit
    // inside a combo finds the label its combo has in a form layout.
    for (QWidget *w = input; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        if (auto *form = qobject_cast<QFormLayout *>(parent->layout())) {
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(w)))
                return label->text();
        }
        if (qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent))
            continue; // the line edit inside a spin box or a combo box: its owner is named
        break;
    }
    return {};
}

void nameInput(QWidget *input)
{
    // A name already set, for example by captionFor, is never replaced.
    if (!input->accessibleName().isEmpty())
        return;
    QString name = labelText(input);
    // The editor inside a spin box or a combo box is read out under its owner's name.
    if (name.isEmpty() && input->parentWidget()
        && (qobject_cast<QAbstractSpinBox *>(input->parentWidget()) || qobject_cast<QComboBox *>(input->parentWidget())))
        name = input->parentWidget()->accessibleName();
    // Falls back first to the tooltip, then to a line edit's placeholder text.
    if (name.isEmpty())
        name = input->toolTip();
    if (name.isEmpty())
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            name = edit->placeholderText();
    // Mnemonics and closing colons are taken out, so "姓名(&N)：" is read as "姓名".
    name = PlainCaption(name);
    if (!name.isEmpty())
        input->setAccessibleName(name);
}

class ShowWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // Windows and Tfrm-named widgets are handled on every show, and the property check
            // keeps buttons from getting their keys twice.
            if (w->isWindow() || w->objectName().startsWith(QStringLiteral("Tfrm")))
                ApplyKeyboardAccess(w);
        }
        // Returns false so the Show event still reaches the widget.
        return false;
    }
};

} // namespace

QKeySequence StandardKeyFor(const QString &caption)
{
    const KeyEntry *e = entryFor(caption);
    return e ? e->key : QKeySequence();
}

QKeySequence MnemonicFor(const QString &caption)
{
    const KeyEntry *e = entryFor(caption);
    // Key_A to Key_Z are consecutive, so 'S' - 'A' = 18 gives Key_S and the sequence Alt+S.
    return e ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_A + (e->mnemonic - 'A'))) : QKeySequence();
}

void ApplyKeyboardAccess(QWidget *root)
{
    if (!root)
        return;
    // Covers all descendants, including the editors inside spin boxes and combo boxes.
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        giveKeys(b);
    for (QWidget *w : root->findChildren<QWidget *>())
        if (isInput(w))
            nameInput(w);
}

void InstallKeyboardAccess()
{
    // The QPointer lets a later call install a new filter if the old one was destroyed, and
    // otherwise makes repeated calls do nothing; without qApp nothing is installed.
    static QPointer<ShowWatcher> watcher;
    if (!watcher && qApp) {
        watcher = new ShowWatcher(qApp);
        qApp->installEventFilter(watcher);
    }
}

} // namespace lv
