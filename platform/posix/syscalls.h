// The POSIX calls of the layer's file side, through one table that tests may change.
//
//   Os2SyscallTable().read = FailingRead;   // every later read of the layer calls it
//   Os2RestoreSyscalls();                   // back to the real functions
//
// Os2RealSyscalls() keeps the real functions, so a replacement can pass calls through
// (fail the k-th read, let the others happen).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

struct Os2Syscalls {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void *buffer, size_t count);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat *st);
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*ftruncate)(int fd, off_t length);
    int (*unlink)(const char *path);
    int (*mkdir)(const char *path, mode_t mode);
    int (*rmdir)(const char *path);
    int (*chdir)(const char *path);
    char *(*getcwd)(char *buffer, size_t size);
    ssize_t (*readlink)(const char *path, char *buffer, size_t size);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
};

// The table every call of the layer goes through; change entries to inject faults.
Os2Syscalls &Os2SyscallTable();
// The real functions, unchanged.
const Os2Syscalls &Os2RealSyscalls();
// Puts the real functions back into every entry.
void Os2RestoreSyscalls();
