/*
 * Saves and restores splitter positions and grid column widths in an INI file beside the user key,
 * kept apart per account by the user file's name. Each remembered widget gets its stored state
 * back at once. A single-shot timer then writes the newest state 250 ms after the last change, or
 * when the widget is destroyed.
 */
#include "core/forms/LayoutMemory.h"

#include "core/CurrentUser.h"
#include "core/Settings.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

#include <functional>
#include <memory>

namespace lv {

namespace {

QString settingsKey(const QString &key)
{
    // The user file name as prefix keeps the layouts of different accounts apart within one file.
    return CurrentUser.fileName() + u'/' + key;
}

QByteArray load(const QString &key)
{
    // A missing key gives an empty array, which the callers treat as nothing to restore.
    return QSettings(LayoutFilePath(), QSettings::IniFormat).value(settingsKey(key)).toByteArray();
}

void store(const QString &key, const QByteArray &state)
{
    QSettings settings(LayoutFilePath(), QSettings::IniFormat);
    settings.setValue(settingsKey(key), state);
}

// Dragging sends a stream of changes: the state is written once the user has let go, or when the
// widget goes away before that.
void follow(QObject *owner, const QString &key, std::function<QByteArray()> stateOf, auto changed)
{
    struct Pending
    {
        QByteArray state;
        bool dirty = false;
    };
    // Shared by the flush and the change handler, so the pending state lives as long as either of
    // them.
    auto pending = std::make_shared<Pending>();
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(250);
    // Captures only the key and the shared state, not the owner, so it can still run from
    // destroyed.
    const auto flush = [key, pending] {
        if (!pending->dirty)
            return;
        pending->dirty = false;
        store(key, pending->state);
    };
    QObject::connect(timer, &QTimer::timeout, owner, flush);
    // No context object here, because the connection has to fire while the owner itself is being
    // destroyed, writing any change that is still waiting for the timer.
    QObject::connect(owner, &QObject::destroyed, flush);
    changed([=] {
        pending->state = stateOf();
        pending->dirty = true;
        // Each change restarts the timer, so only a 250 ms pause writes; a drag that sends changes
        // every 16 ms writes once, after the user lets go.
        timer->start();
    });
}

class RestoreAtShow final : public QObject
{
public:
    RestoreAtShow(QSplitter *splitter, QByteArray state)
        : QObject(splitter)
        , m_splitter(splitter)
        , m_state(std::move(state))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_splitter && event->type() == QEvent::Show) {
            // Removed after the first show, so later shows keep the user's current sizes.
            m_splitter->removeEventFilter(this);
            m_splitter->restoreState(m_state);
            // deleteLater, because the object is still inside its own eventFilter call.
            deleteLater();
        }
        return false;
    }

private:
    QSplitter *m_splitter;
    QByteArray m_state;
};

} // namespace

QString LayoutFilePath()
{
    // layout.ini goes in the folder of the user key file.
    return QFileInfo(keyFilePath(ProtectScope::User)).absolutePath() + QStringLiteral("/layout.ini");
}

void RememberSplitter(QSplitter *splitter, const QString &key)
{
    const QByteArray state = load(key);
    if (!state.isEmpty()) {
        splitter->restoreState(state);
        // Restored before the window is laid out, the sizes would be spread again when the
        // splitter gets its final size: they are restored once more when it is first shown.
        if (!splitter->isVisible())
            splitter->installEventFilter(new RestoreAtShow(splitter, state));
    }
    follow(splitter, key, [splitter] { return splitter->saveState(); }, [splitter](auto onChange) {
        QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [onChange](int, int) { onChange(); });
    });
}

void RememberColumnWidths(QHeaderView *header, const QString &key)
{
    const QByteArray state = load(key);
    // A header's state holds section sizes, order and hidden sections; an empty state keeps the
    // grid's defaults.
    if (!state.isEmpty())
        header->restoreState(state);
    follow(header, key, [header] { return header->saveState(); }, [header](auto onChange) {
        QObject::connect(header, &QHeaderView::sectionResized, header, [onChange](int, int, int) { onChange(); });
    });
}

} // namespace lv
