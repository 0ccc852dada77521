#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>

namespace kestrin {

// The working copy of one check box: a view edits it, the engine reads it. changed is emitted
// only when the value changes.
class CheckOption : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool value() const { return m_value; }
    void setValue(bool value);
    // The stored form: "1" checked, "0" unchecked.
    QString storedText() const;

signals:
    void changed(bool value);

private:
    bool m_value = false;
};

// The working copy of one text box.
class TextOption : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString value() const { return m_value; }
    void setValue(const QString& value);

signals:
    void changed(const QString& value);

private:
    QString m_value;
};

// The working copy of one whole-number control (a slider).
class NumberOption : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int value() const { return m_value; }
    void setValue(int value);

signals:
    void changed(int value);

private:
    int m_value = 0;
};

// The working copy of a drop-down or check list: entries with their text, item data, ProgID
// and check state, and the selected (current) entry, -1 for none. Positions count from 0; a
// position outside the list raises Error 381.
class OptionList : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ItemDataRole = Qt::UserRole;
    static constexpr int ProgIdRole = Qt::UserRole + 1;
    static constexpr qint32 ErrInvalidIndex = 381;

    // A checkable list gives its entries check boxes (Qt::CheckStateRole).
    explicit OptionList(bool checkable = false, QObject* parent = nullptr);

    bool isCheckable() const { return m_checkable; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int count() const { return int(m_entries.size()); }
    // Appends an entry, unchecked; returns its position.
    int addItem(const QString& text, qint32 itemData = 0, const QString& progId = {});
    // Appends an entry that shows the translation of native and follows retranslate().
    int addTranslatedItem(const QString& native, qint32 itemData = 0, const QString& progId = {});
    // Shows the entries added translated in the language now in use.
    void retranslate();
    // Removes every entry; the selection becomes -1.
    void clear();

    QString text(int row) const;
    qint32 itemData(int row) const;
    void setItemData(int row, qint32 itemData);
    QString progId(int row) const;
    bool isChecked(int row) const;
    // Emits itemChecked when the state changes.
    void setChecked(int row, bool checked);
    // Positions of the checked entries, in order.
    QList<int> checkedRows() const;

    int currentIndex() const { return m_current; }
    // -1 or a position; emits currentIndexChanged when it changes.
    void setCurrentIndex(int row);
    // The selected entry's text, item data and ProgID; "", 0 and "" when none is selected.
    QString currentText() const;
    qint32 currentItemData() const;
    QString currentProgId() const;

signals:
    void currentIndexChanged(int index);
    // An entry's check state changed, by code or by the user.
    void itemChecked(int row, bool checked);

private:
    struct Entry {
        QString text;
        qint32 itemData = 0;
        QString progId;
        bool checked = false;
        QString native; // empty for an entry added as it is shown
    };
    const Entry& entry(int row) const;
    Entry& entry(int row);

    bool m_checkable;
    QList<Entry> m_entries;
    int m_current = -1;
};

} // namespace kestrin
