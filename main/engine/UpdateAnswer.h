#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

// The largest update answer read, in UTF-8 bytes, and its deepest nesting of elements.
inline constexpr qsizetype UpdateAnswerMaxBytes = 64 * 1024;
inline constexpr int UpdateAnswerMaxDepth = 32;

// What an update answer asks of the program: the texts of the elements below its root (a
// missing element reads as "").
struct UpdateAnswer {
    // One machine value to set: SetRegVal/RegVal with its id.
    struct RegVal {
        QString path;
        QString name;
        QString val;
    };

    QString actVersion;
    QString updateMsg; // IfUpdate/UpdateMsg
    QString askUpdateBox; // IfUpdate/AskUpdateBox
    QString askUpdateBoxStyle; // IfUpdate/AskUpdateBoxStyle
    QString updateUrl; // IfUpdate/UpdateURL
    QString forceUrl;
    QString showMsgBox;
    // The entries of id 0, 1, 2, … up to the first whose Val is empty.
    QList<RegVal> regVals;
};

// Why an answer was not read: a phrase of the language data and its values, put into words by
// the thread that logs it (the answer is read on a worker).
struct UpdateRefusal {
    QString phrase;
    QStringList values;
};

// Reads an update answer. Nothing, with refusal saying why, for an answer over
// UpdateAnswerMaxBytes, nested deeper than UpdateAnswerMaxDepth, or that is no XML document.
std::optional<UpdateAnswer> readUpdateAnswer(const QString& body, UpdateRefusal* refusal);

} // namespace kestrin
