/*
 * A dialog edits a Formula's LaTeX text and its display flag, and typesets a preview. Typing
 * restarts a 250 ms single-shot timer, so a burst of keystrokes yields one preview after the last
 * of them. Toggling the check box previews at once. formula() reads the widgets, so the preview
 * and the caller always see the same trimmed text. OK is enabled only while the current text
 * produced a picture.
 */
#include "core/forms/widgets/FormulaDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

FormulaDialog::FormulaDialog(const Formula &formula, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormulaDialog"));
    setWindowTitle(QStringLiteral("公式"));
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("输入 LaTeX 公式，例如 \\frac{1}{2}、x^{2}、\\sqrt{a+b}、\\ce{H2O}、\\text{面积}"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_tex = new QPlainTextEdit(this);
    m_tex->setObjectName(QStringLiteral("formulaTex"));
    m_tex->setAccessibleName(QStringLiteral("LaTeX 公式"));
    m_tex->setPlainText(formula.tex);
    m_tex->setTabChangesFocus(true);
    layout->addWidget(m_tex, 1);
    m_display = new QCheckBox(QStringLiteral("独立成行"), this);
    m_display->setObjectName(QStringLiteral("formulaDisplay"));
    m_display->setChecked(formula.display);
    layout->addWidget(m_display);
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("formulaPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(60);
    m_preview->setStyleSheet(QStringLiteral("background: white;"));
    layout->addWidget(m_preview);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("formulaError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_error);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(250);
    connect(m_delay, &QTimer::timeout, this, &FormulaDialog::preview);
    // start() with no argument reuses the 250 ms interval. Each change pushes the timeout back.
    connect(m_tex, &QPlainTextEdit::textChanged, m_delay, qOverload<>(&QTimer::start));
    connect(m_display, &QCheckBox::toggled, this, &FormulaDialog::preview);
    resize(520, 320);
    // The first preview sets the picture and the OK state for the formula passed in. A null
    // formula leaves OK disabled and shows no error.
    preview();
}

Formula FormulaDialog::formula() const
{
    return {m_tex->toPlainText().trimmed(), m_display->isChecked()};
}

void FormulaDialog::preview()
{
    // Stops a pending timeout so that a toggle during typing does not render the same text twice.
    m_delay->stop();
    const Formula f = formula();
    QString error;
    // Rendering is skipped for a null formula. The picture is rendered at the widget's device
    // pixel ratio.
    const QImage image = f.isNull() ? QImage() : Formulas::picture(f, devicePixelRatioF(), nullptr, &error);
    if (image.isNull()) {
        m_preview->clear();
        // An error is shown only for a formula that failed to typeset, not for an empty one.
        m_error->setText(f.isNull() ? QString() : error);
    } else {
        QPixmap pixmap = QPixmap::fromImage(image);
        // Without the ratio the pixmap would show at physical size, twice as large on a 2× screen.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_preview->setPixmap(pixmap);
        m_error->clear();
    }
    // The same test that chose the branch above, so OK and the picture always agree.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!image.isNull());
}

} // namespace lv
