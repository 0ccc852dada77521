#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>

namespace kestrin {

// What tells a file apart from another at the same path: a file moved or copied into place
// gets a new one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path; nullopt when it cannot be read.
std::optional<FileIdentity> fileIdentity(const QString& path);

} // namespace kestrin
