#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace kestrin {

class MainLog;

// The log page: the main log's lines, a button that empties the list and the switch for
// protocol.log.
class LogPage : public QWidget {
    Q_OBJECT
public:
    explicit LogPage(MainLog& log, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectNewestLine();
    void showSelectedLine();

    QListView* m_lstLog;
    QPushButton* m_btnClearLog;
    QCheckBox* m_cbTapiLog;
    QLabel* m_lblLogTapiEvents;
    bool m_scrollOnShow = false;
};

} // namespace kestrin
