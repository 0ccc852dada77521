#pragma once

#include "platform/outlook/OutlookItems.h"

#include <QWidget>

#include <array>

#include <memory>

class QLineEdit;

namespace Ui {
class OutlookItemWindow;
}

namespace kestrin::outlook {

// What Display shows: a contact's names, company and ten numbers, editable, with Save; a
// journal entry read only. Non-modal; it deletes itself when closed.
class OutlookItemWindow : public QWidget {
    Q_OBJECT
public:
    explicit OutlookItemWindow(QWidget* owner = nullptr);
    ~OutlookItemWindow() override;

    // Reads the item into the window; throws Error when it cannot be read or is neither kind.
    void showItem(std::shared_ptr<Item> item);

private:
    // The boxes of the ten phone fields, in their order.
    std::array<QLineEdit*, PhoneFieldCount> phoneBoxes() const;
    void showContact(const ContactItem& contact);
    void showJournal(const JournalItem& entry);
    void btnSave_Click();

    std::unique_ptr<Ui::OutlookItemWindow> m_ui;
    std::shared_ptr<Item> m_item;
};

// Makes Display of every item open an OutlookItemWindow (owned by owner, when given).
void installOutlookItemWindows(QWidget* owner = nullptr);

} // namespace kestrin::outlook
