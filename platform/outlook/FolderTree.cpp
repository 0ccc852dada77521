/*
 * Flattens a folder hierarchy into indented rows, depth first. appendRows lists one level through
 * a callable, writes a row for each folder and recurses into that folder's subfolders before
 * moving to the next sibling. folderRowIndex then finds a folder's position among those rows by
 * EntryID.
 */
#include "FolderTree.h"

#include "common/Error.h"

#include <functional>

namespace kestrin::outlook {

namespace {

using FolderList = std::vector<std::shared_ptr<Folder>>;

void appendRows(std::vector<FolderRow>& rows, const std::function<FolderList()>& listFolders, int level)
{
    try {
        const FolderList folders = listFolders();
        for (const std::shared_ptr<Folder>& folder : folders) {
            // At level 2 the name is preceded by eight blanks.
            rows.push_back({QString(level * 4, u' ') + folder->Name(), folder->EntryID()});
            // The lambda holds folder by reference; this stays valid because the call finishes
            // within this iteration.
            appendRows(rows, [&folder] { return folder->Folders(); }, level + 1);
        }
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        RaiseError({}, &caught);
    }
}

} // namespace

std::vector<FolderRow> folderTreeRows(Namespace& parent)
{
    std::vector<FolderRow> rows;
    appendRows(rows, [&parent] { return parent.Folders(); }, 0);
    return rows;
}

std::vector<FolderRow> folderTreeRows(const Folder& parent, int level)
{
    std::vector<FolderRow> rows;
    appendRows(rows, [&parent] { return parent.Folders(); }, level);
    return rows;
}

int folderRowIndex(const std::vector<FolderRow>& rows, const QString& entryId)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].entryId == entryId)
            return int(i);
    return -1;
}

} // namespace kestrin::outlook
