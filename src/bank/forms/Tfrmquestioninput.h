#pragma once
#include "bank/QuestionDraft.h"
#include "bank/QuestionEntry.h"

#include <QList>
#include <QWidget>

class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace lv {

class AnswerPages;
class EditGuard;

class RichTextEdit;
class QuestionListModel;

// 题目录入: the question entry workbench. Questions are cut out of a source text pasted into the
// source editor, or typed into their fields. The approval form and the detail dialog are the same
// workbench in another mode.
class Tfrmquestioninput : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmquestioninput)
public:
    enum class Mode { Entry, Approval, Detail };

    explicit Tfrmquestioninput(QWidget *parent = nullptr);
    ~Tfrmquestioninput() override;

    Mode mode() const { return m_mode; }
    // The approval level that saves write into approvenum.
    int SaveApproveLevel() const { return m_saveApproveLevel; }
    // The current question as the editors hold it (not yet saved changes included).
    QuestionRecord currentRecord() const;
    QString currentGid() const { return m_draft.record().gid; }
    // True while the current question exists only in the window.
    bool isNewQuestion() const { return m_draft.isNew(); }
    bool hasPendingChanges() const;

    // Saves the current question (the saving rules apply); throws DbError.
    void post();
    // Saves the current question when it has changes; false when saving failed.
    bool postPending();
    // Saves the shown question through the saving rules; false (with the reason shown) when it
    // cannot be stored.
    bool store();
    // Reloads the list and moves to gid (or the first row, or a new question when there is none).
    void reloadList(const QString &gid = {});
    enum class Finish { NothingToSave, Saved, SaveFailed };
    // What closing does: asks about pending changes, keeps the temporary copy of the source text.
    // After a failed save (already shown) the detail form stays as it is, so its dialog can stay
    // open, and the next closing asks again.
    Finish finishWork();

signals:
    // The detail dialog is done: the question was saved or deleted.
    void detailDone();

protected:
    Tfrmquestioninput(Mode mode, const QString &gid, QWidget *parent);
    void closeEvent(QCloseEvent *event) override;
    QHBoxLayout *buttonBar() const { return m_buttons; }

private:
    void buildUi();
    void buildDetails(QWidget *parent);
    void buildContent(QWidget *parent);
    void buildSourcePages(QWidget *parent);
    void buildMenus();
    QAction *addAction(const QString &name, const QString &caption, void (Tfrmquestioninput::*slot)());
    void selectListRow(const QString &gid);
    void onListRowChanged(int row);
    void showRecord(const QuestionRecord &record, bool isNew);
    void startNewQuestion(const QuestionRecord &from);
    bool loadQuestion(const QString &gid);
    void moveToFirstOrNew();
    // A field of the question was changed by the user: the draft takes its value.
    void touch(const QString &column);
    QuestionDraft::RichEdits richEdits() const;
    void setKindChoice(const QString &kindId);
    QString kindChoice() const;
    QString levelChoice() const;
    void refreshTitle();
    // Moves the selection of the source editor into target through the clipboard.
    void moveSelectionInto(RichTextEdit *target);
    // 修改题目 and 解析: the source selection replaces an editor's content, then the question is saved.
    void replaceFromSource(RichTextEdit *target, const QString &noSelectionMessage);
    bool requireSelection(const QString &message);
    void saveTempCopy(bool report);

    // Buttons and menu commands.
    void onNew();
    // Asked when a browsed question is about to change: true to go on (editing it, or in a new one).
    bool askNewOrEdit();
    void onSave();
    void onDelete();
    void onPickCatalog();
    void onBodyPaste();
    void onBodyClear();
    void onBodyUndo();
    void onFindAnswer();
    void onSimilar();
    void onAwbPaste();
    void onAwbClear();
    void onAwbUndo();
    void onAnalysePaste();
    void onAnalyseClear();
    void onAnalyseUndo();
    void onNewFromSource();
    void onSplitWorksheet();
    void onBodyFromSource();
    void onAnswerFromSource();
    void onAnalyseFromSource();
    void onUndoAll();
    void onSourcePaste();
    void onSourceClear();
    void onLoadTemp();
    void onOpenDocument();

    Mode m_mode;
    EditGuard *m_guard = nullptr;
    QString m_detailGid;
    int m_saveApproveLevel = 0;
    bool m_loading = false;
    bool m_finished = false;
    QuestionDraft m_draft;
    QString m_catalogCaption;
    // What the last 新增 remembered.
    QuestionRecord m_remembered;
    QString m_rememberedCaption;

    QuestionListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QGroupBox *m_details = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_catalog = nullptr;
    QPushButton *m_catalogButton = nullptr;
    QGroupBox *m_kindBox = nullptr;
    QButtonGroup *m_kinds = nullptr;
    QGroupBox *m_levelBox = nullptr;
    QButtonGroup *m_levels = nullptr;
    QComboBox *m_writer = nullptr;
    QLineEdit *m_memo = nullptr;
    RichTextEdit *m_body = nullptr;
    AnswerPages *m_answerPages = nullptr;
    // The 问答 editor of the answer pages.
    RichTextEdit *m_awb = nullptr;
    RichTextEdit *m_analyse = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_delete = nullptr;
    QTabWidget *m_sourcePages = nullptr;
    RichTextEdit *m_source = nullptr;
    QWidget *m_searchPage = nullptr;
};

} // namespace lv
