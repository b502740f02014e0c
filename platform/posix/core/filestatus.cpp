// OS/2 file status records from host stat records.
#include "filestatus.h"

#include <cstdint>
#include <ctime>

namespace {

constexpr int kFirstYear = 1980; // FDATE counts years from here, in 7 bits

// Years outside the 7-bit field are pinned to its ends, so an out-of-range year never wraps into a
// wrong one.
void ToFileDateTime(time_t when, FDATE &date, FTIME &time) {
    struct tm local {};
    localtime_r(&when, &local);
    int years = local.tm_year + 1900 - kFirstYear;
    if (years < 0) {
        // A time before 1980 becomes 1 January 1980, 00:00:00; the day is set to 1 because a
        // zeroed tm has day 0, while its month 0 already gives 1 below.
        local = tm{};
        local.tm_mday = 1;
        years = 0;
    } else if (years > 127) {
        // Only the year is pinned, to 2107; month, day and time stay as they were.
        years = 127;
    }
    date.day = static_cast<USHORT>(local.tm_mday) & 0x1F;
    date.month = static_cast<USHORT>(local.tm_mon + 1) & 0x0F;
    date.year = static_cast<USHORT>(years) & 0x7F;
    // Stored in two-second steps, so 59 becomes 29 and odd seconds are lost.
    time.twosecs = static_cast<USHORT>(local.tm_sec / 2) & 0x1F;
    time.minutes = static_cast<USHORT>(local.tm_min) & 0x3F;
    time.hours = static_cast<USHORT>(local.tm_hour) & 0x1F;
}

ULONG Clamp32(long long value) {
    if (value < 0) return 0;
    if (value > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<ULONG>(value);
}

} // namespace

ULONG Os2AttributesFromStat(const struct stat &st) {
    ULONG attributes = FILE_NORMAL;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_DIRECTORY;
    // A directory the owner cannot write, read or enter cannot be emptied: read-only too.
    mode_t needed = S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
    // Every needed bit must be set: a directory with mode 0500 lacks write and so counts as
    // read-only.
    if ((st.st_mode & needed) != needed) attributes |= FILE_READONLY;
    return attributes;
}

void Os2FileStatusFromStat(const struct stat &st, FILESTATUS3 &status) {
    status = FILESTATUS3{};
    ToFileDateTime(st.st_mtime, status.fdateCreation, status.ftimeCreation);
    ToFileDateTime(st.st_atime, status.fdateLastAccess, status.ftimeLastAccess);
    ToFileDateTime(st.st_mtime, status.fdateLastWrite, status.ftimeLastWrite);
    status.cbFile = S_ISDIR(st.st_mode) ? 0 : Clamp32(st.st_size);
    // st_blocks counts 512-byte units, so a sparse file can show less here than in cbFile.
    status.cbFileAlloc = S_ISDIR(st.st_mode) ? 0 : Clamp32(static_cast<long long>(st.st_blocks) * 512);
    status.attrFile = Os2AttributesFromStat(st);
}
