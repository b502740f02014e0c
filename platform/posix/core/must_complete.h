// The must-complete sections of DosEnterMustComplete, as the end of the process sees them.
#pragma once

// Waits until no thread is inside a must-complete section; from then on a thread that would
// enter one waits for ever, but for the one that runs the exit list (Os2IsEndingThread).
// Called by the end of the process by a signal, before it holds the other threads and runs
// the exit list.
void Os2WaitForMustCompleteSections();
