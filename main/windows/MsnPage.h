#pragma once

#include "main/engine/ColMSNs.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MsnPage;
}

namespace kestrin {

class MainForm;

// The page "MSNs": the MSN list in a grid, with new, edit and delete. Every change is stored
// at once and the list reloaded.
class MsnPage : public QWidget {
    Q_OBJECT
public:
    // Edits an entry; true when confirmed. otherNames: names the entry may not take.
    using Editor = std::function<bool(CMSN& entry, bool showClients, const QStringList& otherNames)>;

    explicit MsnPage(MainForm& form, QWidget* parent = nullptr);
    ~MsnPage() override;

    // frmMSN by default.
    void setEditor(Editor editor) { m_editMSN = std::move(editor); }
    // Reloads the stored list and refills the grid, keeping the current row.
    void RefreshMSNGrid();
    void translateGridCaptions();

    void btnNewMSN_Click();
    void btnEditMSN_Click();
    void btnDelMSN_Click();

private:
    // The column "Clients" shows only while the server is switched on.
    void showClientsColumn(bool visible);
    int currentRow() const;
    void enableRowButtons();
    QStringList namesBut(int row) const;
    // Stores the list, then reloads it everywhere it is shown or used.
    void saveAndRefresh();

    MainForm& m_form;
    std::unique_ptr<Ui::MsnPage> m_ui;
    ColMSNs m_msns;
    Editor m_editMSN;
};

} // namespace kestrin
