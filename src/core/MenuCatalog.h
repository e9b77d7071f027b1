#pragma once
#include <QList>
#include <QString>

namespace lv {

// One item of the main window's menu. Module items carry the class name of the module they
// open; role rights name items by that same name.
struct MenuEntry
{
    QString name;    // component name, e.g. "Tfrmquestioninput"
    QString caption; // e.g. "题目录入"
    int tag = 1;     // 1 top-level group, 2 item of a group
    enum Kind { Group, Module, SwitchUser, Style } kind = Module;
    QString hint;    // style items: the skin file they choose
};

// Every item of the main menu, groups followed by their items, in menu order.
const QList<MenuEntry> &MenuEntries();

} // namespace lv
