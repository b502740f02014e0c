/* io.h - the language runtime's handle-based file functions, taking OS/2 paths.
 *
 * Byte for byte, no text translation. A handle is a small non-negative number; -1 is failure.
 * Reads return the bytes read, 0 at the end of the file, -1 on an error. A created file gets
 * permission bits 0600 and is never opened through a symbolic link in its last component.
 * While a file is open for writing here, other programs may still write it (Linux does not
 * enforce share modes).
 */
#ifndef OS2_IO_H_INCLUDED
#define OS2_IO_H_INCLUDED

#ifdef __cplusplus
extern "C" {
#endif

/* _sopen: oflag */
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000
/* _sopen: share flag */
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
/* _sopen: permission of a created file */
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

#define _SEEK_SET 0
#define _SEEK_CUR 1
#define _SEEK_END 2

int _sopen(const char *path, int oflag, int shflag, int pmode);
long _read(int handle, void *buffer, unsigned long count);
long _write(int handle, const void *buffer, unsigned long count);
long _lseek(int handle, long offset, int origin); /* the new position, or -1 */
long _tell(int handle);
long _filelength(int handle);
int _close(int handle);

#ifdef __cplusplus
}
#endif

#endif /* OS2_IO_H_INCLUDED */
