#pragma once
#include "core/documents/Formula.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace lv {

// 公式: a formula typed as LaTeX, shown typeset below as it is typed. OK takes it only when it
// can be typeset.
class FormulaDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormulaDialog)
public:
    explicit FormulaDialog(const Formula &formula, QWidget *parent = nullptr);

    Formula formula() const;

private:
    void preview();

    QPlainTextEdit *m_tex = nullptr;
    QCheckBox *m_display = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_error = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QTimer *m_delay = nullptr;
};

} // namespace lv
