#pragma once

#include <QString>

namespace kestrin {

// True when the path names an existing file or folder.
bool FileExists(const QString& path);
// Deletes the file; true when it existed and is gone. A file whose status cannot be read
// raises Error -1 "Kann <path> nicht löschen!".
bool RemoveFile(const QString& path);
// Writes text + CR LF as UTF-8, to a new or emptied file (overwrite) or at the end (append,
// creating it). New files are owner-only. False on any failure.
bool WriteTextFile(const QString& path, const QString& text, bool overwrite);

} // namespace kestrin
