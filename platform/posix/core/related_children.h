// The related child sessions a process started: on OS/2 they end with it.
#pragma once

#include <sys/types.h>

// Records a started child. False once the process has begun to end its children: the caller
// must then stop this one itself.
bool Os2AddRelatedChild(pid_t pid);
// The child has ended and been reaped.
void Os2ForgetRelatedChild(pid_t pid);
// Ends every recorded child: SIGTERM to each, SIGKILL to those still there after a grace
// period of a few seconds, and returns once all have been reaped (or, should one not go even
// then, after a few seconds more). No child is recorded any more from the first call on.
void Os2EndRelatedChildren();
