#pragma once

#include "platform/outlook/OutlookObjects.h"

#include <QString>

#include <vector>

namespace kestrin::outlook {

// One entry of a folder list: four blanks per level, then the name; and the folder's EntryID.
struct FolderRow {
    QString text;
    QString entryId;
};

// Every folder below the parent, depth first, starting at level. A folder whose subfolders
// cannot be listed goes to the central error report; the levels above go on.
std::vector<FolderRow> folderTreeRows(Namespace& parent);
std::vector<FolderRow> folderTreeRows(const Folder& parent, int level);

// The position of entryId among rows (exact comparison), or -1.
int folderRowIndex(const std::vector<FolderRow>& rows, const QString& entryId);

} // namespace kestrin::outlook
