// The drive table: host roots from OS2_DRIVES, the current drive, and each drive's current
// directory kept as OS/2 path components (with the case found on disk).
#pragma once

#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include <string>
#include <vector>

constexpr int kDriveCount = 26; // A to Z, index 0 is A

using PathComponents = std::vector<std::string>;

// Root and current directory of a drive; false when the drive is not mapped.
bool Os2DriveState(int drive, std::string &root, PathComponents &currentDir);
int Os2CurrentDrive();
ULONG Os2MappedDriveBits(); // bit 0 is A

// Makes the drive current; the host working directory follows it.
APIRET Os2SetCurrentDrive(int drive);
// Records a drive's current directory; for the current drive the host working directory follows.
APIRET Os2SetDriveDirectory(int drive, const PathComponents &dir, const std::string &hostDir);

// The drive whose root is the longest prefix of an absolute host path, and the rest of the path.
bool Os2DriveOfHostPath(const std::string &hostPath, int &drive, PathComponents &rest);

// "/root" + components, with single slashes.
std::string Os2JoinHostPath(const std::string &root, const PathComponents &components);
// "C:\DIR\FILE"; the root alone is "C:\".
std::string Os2FormatPath(int drive, const PathComponents &components);
