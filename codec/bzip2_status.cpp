/*
 * Maps each codec status listed here to a fixed English phrase for messages. The texts are string
 * literals: callers may keep the pointer and must not free it.
 */
#include "codec/bzip2_blocks.h"

namespace vxcodec {

const char *Bzip2StatusText(Bzip2Status status) {
    switch (status) {
    case Bzip2Status::Ok: return "no error";
    case Bzip2Status::NoMemory: return "out of memory";
    case Bzip2Status::Corrupt: return "damaged bzip2 data";
    case Bzip2Status::Truncated: return "bzip2 data end before the stream does";
    case Bzip2Status::TrailingData: return "data follow the end of the bzip2 stream";
    case Bzip2Status::OutputTooLong: return "the data decode to more than their declared size";
    case Bzip2Status::OutputTooShort: return "the data decode to less than their declared size";
    case Bzip2Status::SourceFailed: return "the input could not be read";
    case Bzip2Status::SinkFailed: return "the output could not be written";
    case Bzip2Status::BadArgument: return "bad argument";
    case Bzip2Status::Internal: return "internal error of the bzip2 codec";
    }
    // Reached by a value without a case above. The switch has no default label, which lets
    // compilers warn about an enumerator that lacks a text.
    return "unknown error";
}

} // namespace vxcodec
