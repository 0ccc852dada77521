#pragma once

#include "ContactTableMapping.h"

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <optional>


namespace kestrin {

// The contact row that the number rule chose.
struct ContactHit {
    QString key;     // the key text the rule ranks by
    QString number;  // the accepting stored text
    QString firstName;
    QString lastName;
    QString extra;
    QVariant picture; // null when no picture column is mapped
};

// A suffix index of the mapped number columns of an SQLite contacts table, so a lookup reads a
// few candidate rows instead of the whole table. It keeps one read-only connection to the file
// and, in memory, the (reversed digits, rowid) pairs of every mapped number, sorted by the
// digits; nothing is ever written to the file. Another connection's commit, a new file at the
// same path and a changed mapping rebuild it before the next answer; an idle timer catches
// commits in between so the next lookup rarely pays the rebuild.
class ContactNumberIndex : public QObject {
    Q_OBJECT
public:
    // The index of this run, made on first use and gone with the application object.
    static ContactNumberIndex& shared();

    explicit ContactNumberIndex(QObject* parent = nullptr);
    ~ContactNumberIndex() override;

    // The winner for the pattern among the rows of mapping's table, by the rules of
    // chooseContactMatch. nullopt in the outer optional when this source cannot be indexed
    // (not SQLite, not openable, a mapping the schema refuses, a view or a table without rowids): the
    // caller then runs its plain query, which reports the fault as before.
    std::optional<std::optional<ContactHit>> find(const ContactTableMapping& mapping, const QString& pattern);

    // Closes the connection; the next find opens and builds again.
    void close();
    // Whether a connection and its index are held.
    bool isOpen() const { return bool(m_source); }

    // Off, every find answers nullopt: the plain query alone, as the benchmark's baseline.
    void setEnabled(bool enabled);

    // How often the idle timer looks for commits of other connections.
    static constexpr int IdleCheckMs = 3000;

private:
    struct Source;

    bool ensureFresh(const ContactTableMapping& mapping);
    bool open(const ContactTableMapping& mapping);
    bool rebuild();
    bool fileReplaced() const;
    qint64 dataVersion() const;
    void checkWhileIdle();

    std::unique_ptr<Source> m_source;
    QTimer m_idleTimer;
    bool m_enabled = true;
};

} // namespace kestrin
