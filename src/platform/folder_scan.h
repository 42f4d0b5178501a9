#pragma once
// The listing of a watched folder: its regular files whose names match a
// file mask, each with its size and times, read with one status call per
// entry. Symbolic links, folders, devices and FIFOs are never listed.
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kestrin::platform {

// Called for each listed file; answers False to end the listing.
using TFolderScanEvent = std::function<bool(TFileEntry& entry)>;

// Lists the regular files of folder whose names match mask (MatchFileMask),
// in no set order, until onFile answers False. A file that disappears while
// it is listed is left out. Raises EFileSystemError (with the system's error
// number) when the folder cannot be opened or read.
void ScanFolderFiles(const std::string& folder, std::string_view mask, const TFolderScanEvent& onFile);

}  // namespace kestrin::platform
