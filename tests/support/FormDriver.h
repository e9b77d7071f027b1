#pragma once
// Driving real windows in form tests: widgets are found by objectName.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QByteArray>
#include <QObject>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <type_traits>

namespace formdriver {

// What stands in for a missing widget of an abstract type.
template <class T> struct StandIn { using type = T; };
template <> struct StandIn<QAbstractButton> { using type = QPushButton; };
template <> struct StandIn<QAbstractItemView> { using type = QTableView; };
template <> struct StandIn<QAbstractSpinBox> { using type = QSpinBox; };

template <class T>
T *standIn(QObject *form, const QString &name)
{
    using S = typename StandIn<T>::type;
    S *made = nullptr;
    if constexpr (std::is_base_of_v<QWidget, S> && std::is_constructible_v<S, QWidget *>) {
        auto *parent = qobject_cast<QWidget *>(form);
        made = new S(parent);
        if (!parent)
            made->deleteLater();
    } else if constexpr (std::is_constructible_v<S, QObject *>) {
        made = new S(form);
    }
    if (made)
        made->setObjectName(name);
    return made;
}

} // namespace formdriver

// The form's widget (or action, or any child object) of type T named name. A missing one fails
// the running test with its type and name, and the test goes on against a stand-in child of the
// same name: a renamed widget fails the checks that need it instead of crashing the suite.
template <class T>
T *child(QObject *form, const QString &name, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (T *found = form->findChild<T *>(name))
        return found;
    const QByteArray message = QByteArray("no ") + T::staticMetaObject.className() + " named \"" + name.toUtf8()
        + "\" in " + form->metaObject()->className() + " \"" + form->objectName().toUtf8() + '"';
    QTest::qFail(message.constData(), file, line);
    return formdriver::standIn<T>(form, name);
}

// Clicks the form's button named name.
inline void click(QObject *form, const QString &name, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    child<QAbstractButton>(form, name, file, line)->click();
}
