#pragma once

#include "app/recorder/storage/file_system_error.h"

// A file that was to be created new already exists (another process may
// have taken the name a moment ago).
class FileExistsError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};
