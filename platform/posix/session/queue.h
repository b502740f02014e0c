// What the session side asks of this process's queues: the termination queue by its name.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

// 0 when this process owns a queue of that name; ERROR_QUE_UNABLE_TO_ACCESS when another
// process holds it (its contents live there, out of reach); ERROR_QUE_NAME_NOT_EXIST, or
// ERROR_QUE_INVALID_NAME.
APIRET QueueFindOwned(const char *queueName);

// Adds an element to this process's queue of that name, as DosWriteQueue does.
APIRET QueueWriteByName(const char *queueName, ULONG request, const void *data, ULONG cbData, ULONG priority);
