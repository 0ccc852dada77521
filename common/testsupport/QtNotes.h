#pragma once

// Qt's own notes on a program's standard error ("QObject::connect: No such signal ...", "This
// plugin does not support ..."). A program started with markingQtNotes() prints every message
// of Qt's message handler behind a mark, so that a test tells them from the program's own lines.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrin::testing {

inline constexpr auto QtNoteMark = "Qt note: ";

inline QProcessEnvironment markingQtNotes(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QLatin1String(QtNoteMark) + QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    return environment;
}

// What a running program has written to its standard error so far: QProcess takes it from the
// pipe only while events are processed.
inline QString standardErrorSoFar(QProcess& process)
{
    QCoreApplication::processEvents();
    return QString::fromUtf8(process.readAllStandardError());
}

// The lines of a marked program's standard error that Qt's message handler wrote.
inline QStringList qtNotes(const QString& errors)
{
    QStringList notes;
    for (const QString& line : errors.split(u'\n')) {
        if (line.startsWith(QLatin1String(QtNoteMark)))
            notes << line;
    }
    return notes;
}

} // namespace kestrin::testing
