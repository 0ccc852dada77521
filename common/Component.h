#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrin {

// What one executable or plug-in library knows about itself. Libraries are built with hidden
// symbols, so each plug-in has its own context, log file, switches and translations.
struct ComponentContext {
    QString name;  // the executable or library name; names its log folder
    QString title; // the program title on message boxes
    bool debugMode = false; // machine value Debug
    bool logMode = false;   // machine value Log, or the log page's check box
    // The main program's error boxes confirm themselves after a while; elsewhere they wait.
    bool selfConfirmingErrorBox = false;
    // Translates a text and fills its "%s" placeholders in order.
    std::function<QString(const QString& text, const QStringList& values)> translate;
    // The main log once it exists; until then lines go straight to protocol.log.
    std::function<void(const QString& line)> mainLogSink;
};

ComponentContext& component();

// The text in the active language, placeholders filled.
QString translated(const QString& text, const QStringList& values = {});

// Marks of the language data: "{\r}" becomes a carriage return, "{\n}" a line feed.
QString ConvertCrLf(const QString& text);

} // namespace kestrin
