// TMP and TEMP as an OS/2 system's CONFIG.SYS sets them, for hosts that set none of TMP, TEMP
// and TMPDIR (as Linux users usually do).
#pragma once

// Once per process, before the environment is first read or handed on: when none of the three
// is set and the host's temporary directory (/tmp) lies on a mapped drive, TMP and TEMP are
// set to its OS/2 form ("C:\tmp"); otherwise nothing changes.
void Os2SettleTempVariables();
