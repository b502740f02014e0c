/* os2.h - the subset of the OS/2 programming interface that this project uses.
 *
 * Written for this project from what its code needs; grouped as the OS/2 toolkit groups it.
 * Define the INCL_ names of the groups you use before including this file (INCL_DOS and
 * INCL_WIN take all of the control program or of the Presentation Manager).
 * Handles are 32-bit numbers as on OS/2; pointers are the host's.
 */
#ifndef OS2_H_INCLUDED
#define OS2_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#ifdef INCL_DOS
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSMISC
#define INCL_DOSPROCESS
#define INCL_DOSMODULEMGR
#define INCL_DOSSESMGR
#define INCL_DOSQUEUES
#define INCL_DOSEXCEPTIONS
#endif
#ifdef INCL_WIN
#define INCL_WINWINDOWMGR
#define INCL_WINMESSAGEMGR
#define INCL_WINFRAMEMGR
#define INCL_WINSYS
#define INCL_WINDIALOGS
#define INCL_WINSTATICS
#define INCL_WINSHELLDATA
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Base types ------------------------------------------------------------------------- */

#define APIENTRY
#define EXPENTRY

/* Fixed at 32 bits because the host's long may be 64; the record layouts below, and arithmetic
   that wraps at 2^32, depend on this width. */
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef char CHAR;
typedef void VOID;
/* An integer, not a C++ bool: a true result can be some nonzero value other than TRUE, so test
   against zero or FALSE. */
typedef uint32_t BOOL;
typedef uint32_t BOOL32;
typedef uint32_t APIRET;
/* Wide enough for a host pointer. Passing an address through ULONG instead would cut off its upper
   half on a 64-bit host. */
typedef uintptr_t ULONG_PTR; /* an address passed where OS/2 passes a ULONG */

typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCH;
typedef char *PCHAR;
typedef BYTE *PBYTE;
typedef void *PVOID;
typedef PVOID *PPVOID;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;

/* The handle types below are the same integer type to the compiler, so passing an HWND where an
   HFILE belongs compiles without a warning. */
typedef ULONG LHANDLE;
typedef ULONG HFILE;
typedef HFILE *PHFILE;
typedef ULONG HDIR;
typedef HDIR *PHDIR;
typedef ULONG HMODULE;
typedef ULONG PID;
typedef PID *PPID;
typedef ULONG TID;
typedef TID *PTID;
typedef ULONG HQUEUE;
typedef HQUEUE *PHQUEUE;
typedef ULONG HEV;
typedef ULONG HAB;
typedef ULONG HMQ;
typedef ULONG HWND;
typedef HWND *PHWND;
typedef ULONG HINI;
/* Pointer-sized, so one parameter can carry either an address or a 32-bit number; MPFROMLONG and
   LONGFROMMP do the conversion for numbers. */
typedef void *MPARAM;
typedef void *MRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE ((LHANDLE)0)

/* ---- Error codes ------------------------------------------------------------------------- */
#ifdef INCL_DOSERRORS
#define NO_ERROR 0
/* These names exist only if INCL_DOSERRORS or INCL_DOS was defined before the first inclusion; the
   include guard makes a later define without effect. */
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_DRIVE 15
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_PROTECT 19
#define ERROR_BAD_LENGTH 24
#define ERROR_SEEK 25
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_LOCK_VIOLATION 33
#define ERROR_SHARING_BUFFER_EXCEEDED 36
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_INVALID_LEVEL 124
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_INVALID_EXE_SIGNATURE 191
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_ALREADY_RESET 300
#define ERROR_QUE_DUPLICATE 332
#define ERROR_QUE_ELEMENT_NOT_EXIST 333
#define ERROR_QUE_NO_MEMORY 334
#define ERROR_QUE_INVALID_NAME 335
#define ERROR_QUE_INVALID_PRIORITY 336
#define ERROR_QUE_INVALID_HANDLE 337
#define ERROR_QUE_EMPTY 342
#define ERROR_QUE_NAME_NOT_EXIST 343
#define ERROR_QUE_UNABLE_TO_ACCESS 345
#endif

/* ---- File manager ------------------------------------------------------------------------ */
#ifdef INCL_DOSFILEMGR
#define CCHMAXPATH 260
/* Sizes achName below: 255 characters plus the terminating zero. 255 is also the largest length
   that the one-byte cchName can hold. */
#define CCHMAXPATHCOMP 256

/* The origins have the same values as _SEEK_SET, _SEEK_CUR and _SEEK_END in io.h. */
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define FIL_STANDARD 1

#define HDIR_SYSTEM 1
/* Put into the handle variable before DosFindFirst to ask for a new search handle. The call
   overwrites that variable, so set it again before starting another search. */
#define HDIR_CREATE 0xFFFFFFFFu

/* FILE_NORMAL is zero and cannot be tested with &; the others are bits that combine, so a
   read-only directory is 0x0011. */
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

/* DosOpen: what to do when the file exists (low nibble) or is new (high nibble) */
#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
/* Combine one choice from each nibble: 0x0011 opens or creates, 0x0012 replaces or creates. Both
   FAIL choices are zero, so leaving a nibble out means failure in that case. */
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

/* DosOpen: open mode */
#define OPEN_ACCESS_READONLY 0x0000
/* Access and share modes are numbers within their fields, not single bits: DENYREAD 0x30 equals
   DENYREADWRITE | DENYWRITE. Mask the share field with 0x70 and compare. Read-write with DENYNONE
   is 0x0042. */
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
/* The access and share values match those of _sopen in io.h, but the higher flags do not: 0x0100
   means sequential here and _O_CREAT there, so the two flag words cannot be interchanged. */
#define OPEN_FLAGS_SEQUENTIAL 0x0100
#define OPEN_FLAGS_RANDOM 0x0200
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000
#define OPEN_FLAGS_WRITE_THROUGH 0x4000

/* DosOpen: the action taken */
#define FILE_EXISTED 1
#define FILE_CREATED 2
#define FILE_TRUNCATED 3

/* The structure is left incomplete, so code can pass a null pointer of this type but cannot create
   or read such an object. */
typedef struct _EAOP2 *PEAOP2; /* extended attributes: always passed as null here */

/* Packs into 16 bits, with day lowest on the usual little-endian hosts. 15 March 2024 is day 15,
   month 3, year 44, or 0x586F. Seven bits of year end at 2107. */
typedef struct _FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7; /* since 1980 */
} FDATE;

/* Five bits hold no more than 31, so seconds are stored halved. 13:45:31 becomes hours 13, minutes
   45, twosecs 15 and reads back as 13:45:30; times within the same two seconds compare equal. */
typedef struct _FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
} FTIME;

/* Six 16-bit stamps and three ULONGs make 24 bytes with no padding. This is the record for level
   FIL_STANDARD. */
typedef struct _FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    /* A 32-bit count, so a size of 4 GB or more has no representation here. */
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
} FILESTATUS3;
typedef FILESTATUS3 *PFILESTATUS3;

#pragma pack(push, 1) /* 285 bytes, as a 286-byte result buffer expects */
/* 4 + 12 + 12 + 1 + 256 bytes make 285. Without the packing the compiler would round the size up
   to 288, and one record would no longer fit a 286-byte buffer. */
typedef struct _FILEFINDBUF3 {
    /* Byte distance from this record to the next when one call returns several; 0 marks the last. */
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
} FILEFINDBUF3;
#pragma pack(pop)
typedef FILEFINDBUF3 *PFILEFINDBUF3;

/* Four ULONGs stand in a row, so swapping the action flags and the open mode still compiles.
   cbFile is the initial size of a file that is created or replaced and does not matter for a plain
   open. */
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
                        ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
/* The end of the file is not an error: the call returns NO_ERROR with *pcbActual 0. A loop must
   test the count as well as the return code. */
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
APIRET APIENTRY DosClose(HFILE hFile);
APIRET APIENTRY DosDelete(PCSZ pszFile);
APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                               ULONG flOptions);
APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
APIRET APIENTRY DosDeleteDir(PCSZ pszDir);
/* *pcFileNames is the number of records wanted on entry and the number delivered on return, so
   reset it before each DosFindNext. The search ends with ERROR_NO_MORE_FILES, and its handle still
   needs DosFindClose. */
APIRET APIENTRY DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                             PULONG pcFileNames, ULONG ulInfoLevel);
APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET APIENTRY DosFindClose(HDIR hDir);
/* Drives count from 1 for A:, so C: is 3. In the map that DosQueryCurrentDisk stores in *plogical,
   A: is bit 0 and C: is bit 2. */
APIRET APIENTRY DosSetDefaultDisk(ULONG disknum);
APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET APIENTRY DosSetCurrentDir(PCSZ pszDir);
/* The path comes back without the drive letter or leading backslash, so the root is an empty
   string. Disk number 0 means the current drive. */
APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);

/* DosSetFileLocks: a byte range of an open file; flags 0 exclusive, LOCK_SHARED shared */
#define LOCK_SHARED 0x0001
#define LOCK_ATOMIC 0x0002
typedef struct _FILELOCK {
    LONG lOffset;
    LONG lRange;
} FILELOCK;
typedef FILELOCK *PFILELOCK;

/* The unlock range is handled before the lock range; pass null for the one not wanted. */
APIRET APIENTRY DosSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock, ULONG timeout, ULONG flags);
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew);
#endif

/* ---- Miscellaneous: environment, library path --------------------------------------------- */
#ifdef INCL_DOSMISC
#define BEGIN_LIBPATH 1
#define END_LIBPATH 2

/* The result points into the environment itself: do not change or free it. */
APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ *ppszValue);
APIRET APIENTRY DosSetExtLIBPATH(PCSZ pszExtLIBPATH, ULONG flags);
APIRET APIENTRY DosQueryExtLIBPATH(PSZ pszExtLIBPATH, ULONG flags); /* buffer of 1024 bytes */
#endif

/* ---- Processes and threads ---------------------------------------------------------------- */
#ifdef INCL_DOSPROCESS
typedef struct _PIB {
    /* pib_hmte below can be passed to DosQueryModuleName to find the program's own file name. */
    ULONG pib_ulpid;
    ULONG pib_ulppid;
    ULONG pib_hmte;     /* module handle of the program itself */
    PCHAR pib_pchcmd;
    PCHAR pib_pchenv;
    ULONG pib_flstatus;
    ULONG pib_ultype;
} PIB;
typedef PIB *PPIB;
typedef struct _TIB TIB; /* thread block: never asked for here */
typedef TIB *PTIB;

typedef void(APIENTRY FNTHREAD)(ULONG_PTR ulThreadArg);
typedef FNTHREAD *PFNTHREAD;

#define CREATE_READY 0
/* Start state is bit 0 and stack kind bit 1 of the same flag argument of DosCreateThread: 2 is a
   ready thread with a committed stack, 3 a suspended one. */
#define CREATE_SUSPENDED 1
#define STACK_SPARSE 0
#define STACK_COMMITTED 2

APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib);
APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag, ULONG cbStack);
APIRET APIENTRY DosSleep(ULONG msec);

/* DosExitList: the action in the low byte, the invocation order (0 first) in the next */
#define EXLST_ADD 1
/* Combine an action with an order shifted left by 8: EXLST_ADD with order 0x10 is 0x1001. */
#define EXLST_REMOVE 2
#define EXLST_EXIT 3
/* why the process ends, as an exit-list routine is told */
#define TC_EXIT 0
#define TC_HARDERROR 1
#define TC_TRAP 2
#define TC_KILLPROCESS 3
#define TC_EXCEPTION 4

/* On OS/2 such a routine finishes by calling DosExitList with EXLST_EXIT, which passes control to
   the next routine, rather than by returning. */
typedef VOID(APIENTRY FNEXITLIST)(ULONG ulTermCode);
typedef FNEXITLIST *PFNEXITLIST;

APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn);
#endif

/* ---- Exceptions: must-complete sections ---------------------------------------------------- */
#ifdef INCL_DOSEXCEPTIONS
/* The end of the process by a signal waits until no thread is inside such a section. */
APIRET APIENTRY DosEnterMustComplete(PULONG pulNesting);
/* Pairs with DosEnterMustComplete. Calls nest, so each path out of the section, error returns
   included, needs its own exit; a missed one keeps the process from ending by a signal. */
APIRET APIENTRY DosExitMustComplete(PULONG pulNesting);
#endif

/* ---- Modules ------------------------------------------------------------------------------- */
#ifdef INCL_DOSMODULEMGR
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);
#endif

/* ---- Session manager ----------------------------------------------------------------------- */
#ifdef INCL_DOSSESMGR
#define SSF_RELATED_INDEPENDENT 0
#define SSF_RELATED_CHILD 1
#define SSF_FGBG_FORE 0
#define SSF_FGBG_BACK 1
#define SSF_TRACEOPT_NONE 0
#define SSF_INHERTOPT_SHELL 0
#define SSF_INHERTOPT_PARENT 1
#define SSF_TYPE_DEFAULT 0
#define SSF_CONTROL_VISIBLE 0x0000

/* The record OS/2 takes is 60 bytes with 32-bit pointers; Length 60 asks for all of it. */
#define STARTDATA_LENGTH_FULL 60

/* Set Length to STARTDATA_LENGTH_FULL, not sizeof: with 8-byte pointers and their padding this
   structure takes 96 bytes, not 60. Zero the record first so that unused pointers are null. */
typedef struct _STARTDATA {
    USHORT Length;
    USHORT Related;
    USHORT FgBg;
    USHORT TraceOpt;
    PSZ PgmTitle;
    PSZ PgmName;
    PBYTE PgmInputs;
    PBYTE TermQ;
    PBYTE Environment;
    USHORT InheritOpt;
    USHORT SessionType;
    PSZ IconFile;
    ULONG PgmHandle;
    USHORT PgmControl;
    USHORT InitXPos;
    USHORT InitYPos;
    USHORT InitXSize;
    USHORT InitYSize;
    USHORT Reserved;
    PSZ ObjectBuffer;
    ULONG ObjectBuffLen;
} STARTDATA;
typedef STARTDATA *PSTARTDATA;

/* The session and process numbers are meaningful when the session was started with
   SSF_RELATED_CHILD. */
APIRET APIENTRY DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid);
#endif

/* ---- Queues -------------------------------------------------------------------------------- */
#ifdef INCL_DOSQUEUES
#define QUE_FIFO 0
/* The ordering takes the values 0 to 2, and QUE_CONVERT_ADDRESS is added to it: a FIFO queue with
   conversion is 4. */
#define QUE_LIFO 1
#define QUE_PRIORITY 2
#define QUE_NOCONVERT_ADDRESS 0
#define QUE_CONVERT_ADDRESS 4

#define DCWW_WAIT 0
#define DCWW_NOWAIT 1

/* Tells the reader who wrote the element: pid is the writer's process, and ulData is the request
   value it gave to DosWriteQueue. */
typedef struct _REQUESTDATA {
    PID pid;
    ULONG ulData;
} REQUESTDATA;
typedef REQUESTDATA *PREQUESTDATA;

APIRET APIENTRY DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);
APIRET APIENTRY DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName);
/* The element's data stay valid until the next read or the close of the queue. */
APIRET APIENTRY DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element,
                             BOOL32 wait, PBYTE ppriority, HEV hsem);
APIRET APIENTRY DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority);
APIRET APIENTRY DosCloseQueue(HQUEUE hq);
#endif

/* ---- Presentation Manager: windows and messages -------------------------------------------- */
#if defined(INCL_WINWINDOWMGR) || defined(INCL_WINMESSAGEMGR) || defined(INCL_WINFRAMEMGR) ||   \
    defined(INCL_WINSYS) || defined(INCL_WINDIALOGS) || defined(INCL_WINSTATICS)
#define INCL_OS2_PM_COMMON
#endif

#ifdef INCL_OS2_PM_COMMON
typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL;

/* Copying a message copies mp1 and mp2 but not what they point to, so memory passed by address
   must outlive the post until the receiver has used it. */
typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG;
typedef QMSG *PQMSG;

#define MPVOID ((MPARAM)0)
/* The cast through ULONG zero-extends: -1 becomes 0xFFFFFFFF even in a 64-bit pointer. LONGFROMMP
   returns that as unsigned, so cast it to LONG to get -1 back. */
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))

/* Window classes are small numbers disguised as class-name pointers, as on OS/2. */
#define WC_FRAME ((PCSZ)(uintptr_t)0xFFFF0001u)
/* Not addresses of text: reading one as a string would fault. Check for these values before
   comparing a class name by its characters. */
#define WC_BUTTON ((PCSZ)(uintptr_t)0xFFFF0003u)
#define WC_STATIC ((PCSZ)(uintptr_t)0xFFFF0005u)

/* Reserved values in the handle space, so a real window must not get 1 to 4. The first two serve
   as parents, the last two as positions in the stacking order. */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define WS_VISIBLE 0x80000000u
#define WS_ANIMATE 0x00400000u

#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_DLGBORDER 0x00000100u
#define FCF_NOBYTEALIGN 0x00001000u

/* Class-specific styles use the low 16 bits and WS_ styles the high ones, so they share one word:
   visible text centred both ways is 0x80000501. */
#define SS_TEXT 0x0001u
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0100u
#define DT_VCENTER 0x0400u

/* Each bit makes part of the WinSetWindowPos arguments count; without SWP_MOVE, x and y are
   ignored. Size, move, show and activate together are 0x008B. */
#define SWP_SIZE 0x0001u
#define SWP_MOVE 0x0002u
#define SWP_ZORDER 0x0004u
#define SWP_SHOW 0x0008u
#define SWP_HIDE 0x0010u
#define SWP_ACTIVATE 0x0080u

#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

#define PP_FOREGROUNDCOLOR 1
#define PP_BACKGROUNDCOLOR 3
#define PP_FONTNAMESIZE 15

#define WM_NULL 0x0000
#define WM_PAINT 0x0023
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
/* Message numbers from here up are free for the program's own use; lower ones belong to the
   system. */
#define WM_USER 0x1000

/* MB_OK and MB_APPLMODAL are zero and cannot be tested with &. A movable error box is 0x4040. */
#define MB_OK 0x0000u
#define MB_ICONHAND 0x0040u
#define MB_ERROR MB_ICONHAND
#define MB_APPLMODAL 0x0000u
#define MB_MOVEABLE 0x4000u
#define MBID_OK 1
#define MBID_ERROR 0xFFFF

/* Start with this call, then WinCreateMsgQueue, then windows, and tear down in the reverse order.
   A result of 0 from either of the first two means no window can be made. */
HAB APIENTRY WinInitialize(ULONG flOptions);
BOOL APIENTRY WinTerminate(HAB hab);
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
/* Returns the frame and stores the client in *phwndClient. Destroying the frame takes the client
   with it. The FCF_ flags go in by address, not by value. */
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                                 PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                                 PHWND phwndClient);
/* y is measured from the parent's bottom edge to the window's bottom edge: a child 20 high at the
   top of a parent 100 high has y = 80. */
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                              LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                              PVOID pPresParams);
/* cbParam counts bytes: 4 for a colour held in a ULONG, and for a font the string with its
   terminating zero, so "9.WarpSans Bold" is 16. */
BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG APIENTRY WinQuerySysValue(HWND hwndDeskTop, LONG iSysValue);
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
/* Returns FALSE on WM_QUIT, which is what ends a message loop. Zero for the window and both filter
   limits accepts every message. */
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                             ULONG flStyle);
#endif

/* ---- Profiles (the user's OS2.INI) ----------------------------------------------------------- */
#ifdef INCL_WINSHELLDATA
#define HINI_USERPROFILE ((HINI)0xFFFFFFFFu)

/* Copies pszDefault when the key is missing; the returned length includes the terminating zero. */
ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                                     ULONG cchBufferMax);
/* A null pszData deletes the key, and a null pszKey deletes the whole application section. */
BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
#endif

#ifdef __cplusplus
}
#endif

#endif /* OS2_H_INCLUDED */
