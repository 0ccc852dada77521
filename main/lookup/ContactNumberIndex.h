#pragma once

#include "ContactIndexBuild.h"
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
// digits; nothing is ever written to the file. The pairs are read on a worker thread with a
// connection of its own, when monitoring starts (prepare) and again after another connection's
// commit; until the new pairs arrive, lookups check the old pairs' rows against the table and
// read the rows added since. Before the first pairs exist, and after a new file at the same
// path or a changed mapping, the caller's plain query answers.
class ContactNumberIndex : public QObject {
    Q_OBJECT
public:
    // The index of this run, made on first use and gone with the application object.
    static ContactNumberIndex& shared();

    explicit ContactNumberIndex(QObject* parent = nullptr);
    ~ContactNumberIndex() override;

    // Opens the source of mapping and starts building its index; returns at once.
    void prepare(const ContactTableMapping& mapping);

    // The winner for the pattern among the rows of mapping's table, by the rules of
    // chooseContactMatch. nullopt in the outer optional when the index cannot answer (no index
    // built yet; not SQLite, not openable, a mapping the schema refuses, a view or a table
    // without rowids): the caller then runs its plain query, which reports the fault as before.
    std::optional<std::optional<ContactHit>> find(const ContactTableMapping& mapping, const QString& pattern);

    // Whether mapping's table holds a row with this key; nullopt when the index's connection
    // cannot answer for mapping.
    std::optional<bool> hasContactKey(const ContactTableMapping& mapping, const QString& key);

    // Closes the connection and drops the index; the next find or prepare opens and builds again.
    void close();
    // Whether a connection to the source is held.
    bool isOpen() const { return bool(m_source); }
    // Whether an index has been built for the held source.
    bool hasIndex() const;
    // Whether a build runs.
    bool isBuilding() const;
    // Whether the index holds every commit seen so far.
    bool isCurrent() const;

    // Off, every find answers nullopt: the plain query alone, as the benchmark's baseline.
    void setEnabled(bool enabled);
    // What builds read the numbers with: readNumberEntries unless a test slows or fails it.
    void setReader(NumberEntriesReader reader) { m_reader = std::move(reader); }

    // How often the idle timer looks for commits of other connections and new files.
    static constexpr int IdleCheckMs = 500;

signals:
    // A build ended; its index is in use unless the read failed.
    void buildFinished();

private:
    struct Source;

    bool ensureOpen(const ContactTableMapping& mapping);
    bool open(const ContactTableMapping& mapping);
    // Whether another connection committed since the index was read; then a build is started
    // unless one runs or the same data failed to build.
    bool rebuildIfStale();
    void takeBuild(quint64 generation);
    bool fileReplaced() const;
    qint64 dataVersion() const;
    void checkWhileIdle();
    void readAhead();

    std::unique_ptr<Source> m_source;
    QTimer m_idleTimer;
    NumberEntriesReader m_reader;
    quint64 m_buildGeneration = 0;
    bool m_enabled = true;
};

} // namespace kestrin
