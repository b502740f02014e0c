/* How a program hands its resources to the layer. On OS/2 they are bound into the executable;
 * here a program defines the objects below in a source file of its own, and the layer finds
 * them through weak references (a program that defines none simply has none). A weak reference
 * does not pull an object out of a static library, so the defining file is linked directly. */
#ifndef OS2RES_H_INCLUDED
#define OS2RES_H_INCLUDED

#include <stdint.h>

/* The program's icon (pointer resource 1 of an OS/2 program): width by height pixels, rows from
 * the top, each 0xAARRGGBB with straight (not premultiplied) alpha. */
typedef struct _OS2ICONRES {
    uint32_t width;
    uint32_t height;
    const uint32_t *argb;
} OS2ICONRES;

#ifdef __cplusplus
extern "C" {
#endif

/* Null (its address) when the program links no icon. */
extern const OS2ICONRES Os2ProgramIcon __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif /* OS2RES_H_INCLUDED */
