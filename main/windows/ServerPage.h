#pragma once

#include <QWidget>

#include <memory>

class QAbstractItemModel;

namespace Ui {
class ServerPage;
}

namespace kestrin {

class MainOptions;

// The page "Server": the caller-ID server switch, its port and password, and its clients.
class ServerPage : public QWidget {
    Q_OBJECT
public:
    explicit ServerPage(MainOptions& options, QWidget* parent = nullptr);
    ~ServerPage() override;

    void showClients(QAbstractItemModel* clients);
    void focusPasswordRepeat();
    void lockForMonitoring(bool active);

private:
    // The server's settings and clients show only while the server is switched on.
    void cbKestServer_Click();

    MainOptions& m_options;
    std::unique_ptr<Ui::ServerPage> m_ui;
};

} // namespace kestrin
