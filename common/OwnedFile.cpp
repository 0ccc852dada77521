/*
 * Removes the owned file on destruction, unless its path is empty or was released.
 */
#include "OwnedFile.h"

#include <QFile>

namespace kestrin {

OwnedFile::~OwnedFile()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace kestrin
