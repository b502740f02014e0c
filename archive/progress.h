// A hook that long work of the archive library advances by the bytes it has got through, so
// that a tool can show progress inside one large entry. Called on the working thread.
#pragma once

struct VXProgress {
    void (*advance)(void *context, unsigned long bytes); // null: nobody listens
    void *context;
};

inline void VXAdvance(const VXProgress *progress, unsigned long bytes) {
    if (progress && progress->advance) progress->advance(progress->context, bytes);
}
