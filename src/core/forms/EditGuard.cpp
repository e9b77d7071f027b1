/*
 * An event filter that, while m_browsing is set, stops the first event that would change a watched
 * input field and asks m_ask whether to start editing. Yes clears browsing and lets the event
 * through; no swallows it. watch hooks a field and, for a scroll area, its viewport. watchInputsOf
 * does so for every field already under a container. m_asking lets events pass while the question
 * is open.
 */
#include "core/forms/EditGuard.h"

#include "core/forms/GuiSupport.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

namespace lv {
namespace {

bool isField(QObject *o)
{
    // Push buttons and other QAbstractButton types are not fields; only radio buttons and check
    // boxes are.
    return qobject_cast<QLineEdit *>(o) || qobject_cast<QTextEdit *>(o) || qobject_cast<QPlainTextEdit *>(o)
        || qobject_cast<QComboBox *>(o) || qobject_cast<QAbstractSpinBox *>(o) || qobject_cast<QRadioButton *>(o)
        || qobject_cast<QCheckBox *>(o);
}

// Whether the event would change what a field holds.
bool changesInput(QObject *watched, QEvent *event)
{
    // A text edit's mouse and drop events arrive at its viewport.
    QObject *field = watched;
    if (!isField(field) && watched->parent() && isField(watched->parent()))
        field = watched->parent();
    // A field the user cannot change is no reason to ask.
    if (const auto *line = qobject_cast<QLineEdit *>(field); line && line->isReadOnly())
        return false;
    if (const auto *text = qobject_cast<QTextEdit *>(field); text && text->isReadOnly())
        return false;
    if (const auto *plain = qobject_cast<QPlainTextEdit *>(field); plain && plain->isReadOnly())
        return false;
    // A disabled field of any kind does not ask.
    if (const auto *widget = qobject_cast<QWidget *>(field); widget && !widget->isEnabled())
        return false;
    const bool choice = qobject_cast<QComboBox *>(field) || qobject_cast<QAbstractSpinBox *>(field);
    const bool button = qobject_cast<QAbstractButton *>(field) != nullptr;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::DeleteStartOfWord)
            || key->matches(QKeySequence::DeleteEndOfWord))
            return true;
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
            return true;
        // Arrows change a list's or a number's value; in a text field they only move the cursor.
        if (choice && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
                       || key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Home || key->key() == Qt::Key_End))
            return true;
        if (button && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select))
            return true;
        const QString text = key->text();
        // Printable text typed without Ctrl, Alt or Meta counts: 'a' does, Ctrl+A does not.
        return !text.isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            && text.at(0).isPrint();
    }
    case QEvent::InputMethod: {
        const auto *im = static_cast<QInputMethodEvent *>(event);
        // Text still being composed in an input method counts as well as committed text.
        return !im->commitString().isEmpty() || !im->preeditString().isEmpty();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Choosing from a list or ticking a choice; a click into a text field only places the cursor.
        return (choice && qobject_cast<QComboBox *>(field)) || button;
    case QEvent::Drop:
        // A drop onto any watched field counts.
        return true;
    case QEvent::Wheel:
        // The wheel changes combo boxes and spin boxes only.
        return choice;
    default:
        return false;
    }
}

} // namespace

EditGuard::EditGuard(Ask ask, QObject *parent)
    : QObject(parent)
    , m_ask(std::move(ask))
{
}

void EditGuard::watch(QWidget *field)
{
    field->installEventFilter(this);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(field))
        area->viewport()->installEventFilter(this);
}

void EditGuard::watchInputsOf(QWidget *container)
{
    // Only widgets that exist now are hooked; fields added later need their own watch().
    const QList<QWidget *> children = container->findChildren<QWidget *>();
    for (QWidget *w : children)
        if (isField(w))
            watch(w);
}

bool EditGuard::allowChange()
{
    // Outside browsing, or while the question is already open, everything passes, so events
    // reaching the dialog during the question are not asked about again.
    if (!m_browsing || m_asking)
        return true;
    m_asking = true;
    bool go = false;
    guarded([&] { go = m_ask(); });
    m_asking = false;
    // After a yes, later edits pass without asking until browsing is set again.
    if (go)
        m_browsing = false;
    return go;
}

bool EditGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (m_browsing && !m_asking && changesInput(watched, event))
        return !allowChange();
    return QObject::eventFilter(watched, event);
}

} // namespace lv
