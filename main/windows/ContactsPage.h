#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ContactsPage;
}

namespace kestrin {

class MainForm;

// The page "Contacts": the contact source with its two buttons, and the reverse lookup.
class ContactsPage : public QWidget {
    Q_OBJECT
public:
    explicit ContactsPage(MainForm& form, QWidget* parent = nullptr);
    ~ContactsPage() override;

    void lockForMonitoring(bool active);

private:
    // The contact buttons for the chosen source; the combo box takes the place of a hidden
    // contact-manager button.
    void cmbDataConnection_Click();
    // The country and plug-in choice only while the reverse lookup is on.
    void cbReverseLookup_Click();
    void cmbReversePlugin_Click();
    void btnReversePluginSettings_Click();
    void btnEditContacts_Click();
    void btnDataConnection_Click();

    MainForm& m_form;
    std::unique_ptr<Ui::ContactsPage> m_ui;
};

} // namespace kestrin
