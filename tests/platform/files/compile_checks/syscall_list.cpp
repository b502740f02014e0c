// Compiled only by compile_checks/expect.cmake, once as it stands and once per wrong list: the
// list check of the call table must pass the table's own list and refuse each wrong one.
#include "platform/posix/core/syscalls.h"

#if defined(VX_WRONG_TWO_SWAPPED)
// Two entries given each other's function is, in a list of names, one name listed twice and
// the other left out: here rmdir's place names unlink.
#define rmdir unlink
#define VX_LIST OS2_SYSCALL_ENTRIES
#elif defined(VX_WRONG_ONE_LEFT_OUT)
#define VX_LIST(X) X(open) X(close) X(read)
#elif defined(VX_WRONG_NO_SUCH_MEMBER)
#define VX_LIST(X) OS2_SYSCALL_ENTRIES(X) X(unlinkat)
#else
#define VX_LIST OS2_SYSCALL_ENTRIES
#endif

OS2_CHECK_SYSCALL_LIST(VX_LIST)

int main() { return 0; }
