#pragma once

#include <QString>
#include <memory>

// Shows a folder in the desktop's file browser. The path goes to the desktop
// as a file URL: no shell and no command line is made of it, and nothing
// waits for the browser. Tests put a stub in its place.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    // False when the desktop has no handler for folders.
    virtual bool open(const QString& path) = 0;

    static std::shared_ptr<FolderOpener> current();
    static void setCurrent(std::shared_ptr<FolderOpener> opener);
};
