#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lv {

// 分类管理: the catalog tree editor. Codes are recomputed when it closes.
class Tfrmcatalog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmcatalog)
public:
    enum class Mode { Existing, New };

    explicit Tfrmcatalog(QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    QString currentId() const { return m_currentId; }
    // Rebuilds the tree from the table and makes the node with that id current (when present).
    void reload(const QString &selectId = QString());

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void nodeClicked(QTreeWidgetItem *item);
    void addSibling();
    void addChild();
    void save();
    void remove();
    QTreeWidgetItem *itemOf(const QString &id) const;
    int depthOf(const QString &id) const;

    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_grade = nullptr;
    QLineEdit *m_parentName = nullptr;
    QLineEdit *m_caption = nullptr;

    Mode m_mode = Mode::Existing;
    QString m_currentId;
    // The parent that travels with 父类: where the next new node goes.
    QString m_parentId;
    // The parent of the node last clicked, for 新增同级.
    bool m_clicked = false;
    QString m_clickedParentId;
    QString m_clickedParentCaption;
};

} // namespace lv
