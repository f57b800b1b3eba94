/*
 * Opens folders through QDesktopServices, behind one process-wide opener that is made on first use
 * unless another was installed before.
 */
#include "folder_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

class DesktopFolderOpener : public FolderOpener {
public:
    bool open(const QString& path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

std::shared_ptr<FolderOpener>& installedFolderOpener() {
    static std::shared_ptr<FolderOpener> opener;
    return opener;
}

}  // namespace

std::shared_ptr<FolderOpener> FolderOpener::current() {
    if (!installedFolderOpener()) installedFolderOpener() = std::make_shared<DesktopFolderOpener>();
    return installedFolderOpener();
}

// Installing null makes the next current() create the desktop's opener again.
void FolderOpener::setCurrent(std::shared_ptr<FolderOpener> opener) { installedFolderOpener() = std::move(opener); }
