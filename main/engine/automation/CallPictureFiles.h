#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace kestrin {

// The picture files GetCallByID hands to automation clients: one per call, replaced when the call
// is asked for again. A live call's file goes once the call has ended; of the calls that were not
// live, the files of the latest MaxStoredCallFiles stay, the oldest going first.
class CallPictureFiles {
public:
    static constexpr qsizetype MaxStoredCallFiles = 32;

    CallPictureFiles() = default;
    CallPictureFiles(const CallPictureFiles&) = delete;
    CallPictureFiles& operator=(const CallPictureFiles&) = delete;
    ~CallPictureFiles();

    // Takes a file just written into the run's temporary folder as the picture of the call with
    // row id DBCallID, in place of its earlier one, and gives its path. A file elsewhere (a
    // contact's own picture) is given as it is; "" removes the call's file.
    QString keep(qint32 DBCallID, const QString& written, bool live);
    // Removes the files of calls that were live when written and are not among these rows now.
    void dropEnded(const QSet<qint32>& liveRows);

private:
    struct Kept {
        QString path;
        bool live = false;
    };
    void remove(qint32 DBCallID);

    QHash<qint32, Kept> m_files;
    // The rows whose files were written when their calls were not live, oldest first.
    QList<qint32> m_stored;
};

} // namespace kestrin
