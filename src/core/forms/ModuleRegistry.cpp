/*
 * Keeps one table of module factories for the whole program, keyed by the lowercased class name,
 * with each entry also holding the name as it was registered. That is how create() and names() can
 * give the original case back. A module can be found by contains() or create() only after add()
 * has run for it, and registerAllModules() calls each group's registration function at most once.
 */
#include "core/forms/ModuleRegistry.h"

#include <QHash>

namespace lv {

void registerAdminModules();
void registerBankModules();
void registerKeyTrainingModule();
void registerPracticeModules();
void registerTransferModules();
void registerPaperModules();

namespace {

struct Entry
{
    QString name;
    ModuleRegistry::Factory factory;
};

QHash<QString, Entry> &table()
{
    static QHash<QString, Entry> t;
    return t;
}

} // namespace

void ModuleRegistry::add(const QString &className, Factory factory)
{
    // A second add() under a name that differs only in case replaces the earlier entry, including
    // its spelling.
    table().insert(className.toLower(), {className, std::move(factory)});
}

bool ModuleRegistry::contains(const QString &className)
{
    return table().contains(className.toLower());
}

QWidget *ModuleRegistry::create(const QString &className, QWidget *parent)
{
    const auto it = table().constFind(className.toLower());
    if (it == table().constEnd())
        return nullptr;
    QWidget *w = it->factory(parent);
    // A widget the factory left unnamed is given the registered class name, in its original case.
    if (w && w->objectName().isEmpty())
        w->setObjectName(it->name);
    return w;
}

QStringList ModuleRegistry::names()
{
    QStringList result;
    for (const Entry &e : table())
        result << e.name;
    result.sort(Qt::CaseInsensitive);
    return result;
}

void registerAllModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerAdminModules();
    registerBankModules();
    registerKeyTrainingModule();
    registerPracticeModules();
    registerTransferModules();
    registerPaperModules();
}

} // namespace lv
