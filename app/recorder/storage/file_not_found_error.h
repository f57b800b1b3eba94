#pragma once

#include "app/recorder/storage/file_system_error.h"

// The file system holds no file of the asked name.
class FileNotFoundError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};
