#pragma once
#include <QList>

#include <functional>
#include <vector>

class QPushButton;
class QWidget;

namespace lv {

// Buttons that one subsystem adds to another's list window, beside ModuleRegistry: the window
// that owns the list defines its Context (what a button may ask of the list: its filter, a
// reload) and asks for the buttons; other subsystems add their makers when their modules are
// registered, so the list's owner never includes them.
template <typename Context>
class ListActions
{
public:
    using Maker = std::function<QList<QPushButton *>(QWidget *parent, const Context &context)>;

    static void add(Maker maker) { makers().push_back(std::move(maker)); }

    // The buttons of every maker, in the order they were added.
    static QList<QPushButton *> make(QWidget *parent, const Context &context)
    {
        QList<QPushButton *> buttons;
        for (const Maker &maker : makers())
            buttons << maker(parent, context);
        return buttons;
    }

private:
    static std::vector<Maker> &makers()
    {
        static std::vector<Maker> list;
        return list;
    }
};

} // namespace lv
