#pragma once

#include <QString>
#include <QVariant>

namespace kestrin {

// The path with exactly one "/" at its end: one is added when it has none, one of two is
// removed.
QString AddBackslash(const QString& path);

// This run's private folder (owner-only) under the system's temporary folder, created on first
// use and removed with everything in it when the process exits. Ends with "/"; "" when it
// cannot be created.
QString GetTempFolder();

// Creates a new, empty, owner-only file in GetTempFolder() and returns its path. The extension
// may come with or without its dot; anything but 1 to 10 letters and digits becomes "tmp".
// "" on failure.
QString MakeTempFileName(const QString& extension);

// True when the path names an existing file or folder.
bool FileExists(const QString& path);
// True when the path names an existing folder; a trailing "/" is ignored.
bool DirExists(const QString& path);

// The whole file, one character per byte (U+0000 to U+00FF); "" when the path is missing or
// names a folder. A file that exists but cannot be read raises Error 75.
QString ReadFileToString(const QString& path);

// Deletes the file; true when it existed and is gone. A file whose status cannot be read
// raises Error -1 "Kann <path> nicht löschen!".
bool RemoveFile(const QString& path);
// Writes text + CR LF as UTF-8, to a new or emptied file (overwrite) or at the end (append,
// creating it). New files are owner-only. False on any failure.
bool WriteTextFile(const QString& path, const QString& text, bool overwrite);

// Creates the folder and every missing parent; true when the folder exists afterwards.
bool MakePath(const QString& path);

// Extension helpers look at the file-name part only, so a dot in a folder name never counts.
// The path without the last "." of its file name and what follows; unchanged when none.
QString StripExtension(const QString& path);
// The text after the last "." of the file name, without the dot; "" when there is none.
QString GetFileExtension(const QString& path);

// Writes a binary field (a QByteArray, or anything convertible to one) to a new file at path,
// replacing an old one. True when at least one byte was written; a NULL or unreadable field
// leaves an empty file and gives false.
bool SaveFieldToFile(const QVariant& field, const QString& path);

} // namespace kestrin
