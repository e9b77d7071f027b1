#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace lv {

// Module windows are found by class name, ignoring case ("tfrmteacher" finds Tfrmteacher). A
// module is a plain QWidget whose window title is its caption; the main window closes it (its
// close event runs) and deletes it when another module opens.
class ModuleRegistry
{
public:
    using Factory = std::function<QWidget *(QWidget *parent)>;

    static void add(const QString &className, Factory factory);
    static bool contains(const QString &className);
    // nullptr when no module is registered under that name.
    static QWidget *create(const QString &className, QWidget *parent);
    static QStringList names();
};

// Registers every module of the program once.
void registerAllModules();

} // namespace lv
