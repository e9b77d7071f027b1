#pragma once
#include "papers/KeyTraining.h"
#include "papers/documents/PaperDocuments.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTextBrowser;

namespace lv {

class RichTextEdit;
class TextTableModel;

// The file names of key-training papers: "重-" for the paper alone, "重答-" for the paper with its
// answers, and for separate answers a prefix of their own, so the two files of one second differ.
inline const PaperFilePrefixes KeyPaperPrefixes{QStringLiteral("重-"), QStringLiteral("重答-"), QStringLiteral("重-"),
                                                QStringLiteral("重答案-")};

// 重点出题: a practice paper around questions picked by hand from the bank, widened by their most
// similar questions; its documents are written to files, never recorded in the bank.
class Tfrmexamkey final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexamkey)
public:
    explicit Tfrmexamkey(QWidget *parent = nullptr);

    // The steps of the buttons and menu items, callable from tests.
    void SpeedButton1Click();
    void BitBtn1Click();
    void BitBtn4Click();
    void N1Click();
    void MenuItem1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void writeFiles(PaperFileFormat format);

    const QList<KeyChosen> &chosen() const { return m_chosen; }
    const QStringList &paperList() const { return m_paper; }
    // Where the documents go; the program's doc/ folder unless a test points elsewhere.
    void setDocumentDir(const QString &dir) { m_docDir = dir; }

private:
    void search();
    void fillKinds();
    void fillChosen();
    void showPreview(int row);

    QLineEdit *m_catalog = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_title = nullptr;
    TextTableModel *m_bankModel = nullptr;
    QTableView *m_bankGrid = nullptr;
    QLabel *m_footer = nullptr;
    TextTableModel *m_chosenModel = nullptr;
    QTableView *m_chosenGrid = nullptr;
    QTextBrowser *m_preview = nullptr;
    QLineEdit *m_count = nullptr;
    QComboBox *m_genkind = nullptr;
    QLineEdit *m_hc = nullptr;
    QWidget *m_buttons = nullptr;
    QTabWidget *m_pc = nullptr;
    RichTextEdit *m_rve1 = nullptr;
    RichTextEdit *m_rve2 = nullptr;

    QString m_catalogId;
    QStringList m_kindIds;
    int m_history = 1; // 0: the next search keeps only questions of the user's answer history
    QList<KeyChosen> m_chosen;
    QStringList m_paper;
    QString m_docDir;
};

} // namespace lv
