/*
 * Builds the main menu's fixed item table once and hands every caller the same list. Each group
 * entry (tag 1) is followed by the tag 2 entries shown under it, up to the next group. Module
 * entries carry the class name of the module they open. The switch-user and style entries open no
 * module, and each style entry's hint is the skin file it selects.
 */
#include "core/MenuCatalog.h"

namespace lv {

// Returns a reference to one list that lives until the program ends, so callers may keep it across
// calls.
const QList<MenuEntry> &MenuEntries()
{
    using K = MenuEntry;
    // The function-local static is filled on the first call only, and C++ runs that initialisation
    // once even when threads call at the same time. List order is menu order, so moving an item
    // above its group's entry takes it out of that group. Captions repeat (a group and a module
    // are both "用户管理"), so only the names tell entries apart; every name here is distinct, and
    // role rights look items up by name.
    static const QList<MenuEntry> entries = {
        {QStringLiteral("aa"), QStringLiteral("题库管理"), 1, K::Group, {}},
        {QStringLiteral("Tfrmcatalog"), QStringLiteral("分类管理"), 2, K::Module, {}},
        {QStringLiteral("tfrmteacher"), QStringLiteral("老师名单"), 2, K::Module, {}},
        {QStringLiteral("tfrmquestionkind"), QStringLiteral("题型设置"), 2, K::Module, {}},
        {QStringLiteral("Tfrmquestioninput"), QStringLiteral("题目录入"), 2, K::Module, {}},
        {QStringLiteral("Tfrmquestionapp"), QStringLiteral("题目审批"), 2, K::Module, {}},
        {QStringLiteral("Tfrmquestionbrow"), QStringLiteral("题目查询"), 2, K::Module, {}},
        {QStringLiteral("Tfrmqcompare"), QStringLiteral("类似题"), 2, K::Module, {}},
        {QStringLiteral("N7"), QStringLiteral("练习与考试"), 1, K::Group, {}},
        {QStringLiteral("tfrmpra"), QStringLiteral("题目练习"), 2, K::Module, {}},
        {QStringLiteral("Tfrmexamkey"), QStringLiteral("重点训练"), 2, K::Module, {}},
        {QStringLiteral("Tfrmtest"), QStringLiteral("正式考试"), 2, K::Module, {}},
        {QStringLiteral("N2"), QStringLiteral("考试管理"), 1, K::Group, {}},
        {QStringLiteral("Tfrmexamgen"), QStringLiteral("试卷生成"), 2, K::Module, {}},
        {QStringLiteral("Tfrmexambrow"), QStringLiteral("试卷查询"), 2, K::Module, {}},
        {QStringLiteral("tfrmexamset"), QStringLiteral("考试设置"), 2, K::Module, {}},
        {QStringLiteral("Tfrmtestpj"), QStringLiteral("老师批卷"), 2, K::Module, {}},
        {QStringLiteral("Tfrmscorebrow"), QStringLiteral("成绩查询"), 2, K::Module, {}},
        {QStringLiteral("N6"), QStringLiteral("数据处理"), 1, K::Group, {}},
        {QStringLiteral("Tfrmimport"), QStringLiteral("题库导入"), 2, K::Module, {}},
        {QStringLiteral("Tfrmbackup"), QStringLiteral("题库备份"), 2, K::Module, {}},
        {QStringLiteral("Tfrmexpgen"), QStringLiteral("外发程序制作"), 2, K::Module, {}},
        {QStringLiteral("Tfrmexpimport"), QStringLiteral("外发数据导入"), 2, K::Module, {}},
        {QStringLiteral("tfrmstartcmp"), QStringLiteral("智能比对"), 2, K::Module, {}},
        {QStringLiteral("N4"), QStringLiteral("用户管理"), 1, K::Group, {}},
        {QStringLiteral("N5"), QStringLiteral("切换账号"), 2, K::SwitchUser, {}},
        {QStringLiteral("tfrmchangepwd"), QStringLiteral("修改密码"), 2, K::Module, {}},
        {QStringLiteral("N8"), QStringLiteral("显示风格"), 1, K::Group, {}},
        {QStringLiteral("w1"), QStringLiteral("标准风格"), 2, K::Style, QStringLiteral("Windows.skn")},
        {QStringLiteral("N9"), QStringLiteral("苹果风格"), 2, K::Style, QStringLiteral("MacOS2.skn")},
        {QStringLiteral("u1"), QStringLiteral("Ubuntu"), 2, K::Style, QStringLiteral("Ubuntu.skn")},
        {QStringLiteral("N1"), QStringLiteral("系统设置"), 1, K::Group, {}},
        {QStringLiteral("TfrmUser"), QStringLiteral("用户管理"), 2, K::Module, {}},
        {QStringLiteral("Tfrmroleright"), QStringLiteral("权限设定"), 2, K::Module, {}},
        {QStringLiteral("TfrmSysset"), QStringLiteral("系统设置"), 2, K::Module, {}},
    };
    return entries;
}

} // namespace lv
