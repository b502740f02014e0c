// PrfQueryProfileString and PrfWriteProfileString on the user profile (HINI_USERPROFILE).
#define INCL_WINSHELLDATA
#include <os2.h>

#include "profile.h"
#include "trace.h"

#include <cstring>
#include <string>

namespace {

// Copies length bytes of text, cut to fit, and the terminating zero; returns what was copied
// with the zero counted.
ULONG CopyOut(const char *text, size_t length, char *buffer, ULONG bufferLength) {
    size_t copied = length < bufferLength - 1 ? length : bufferLength - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<ULONG>(copied + 1);
}

bool WriteEntry(PCSZ app, PCSZ key, PCSZ value) {
    std::string path = os2profile::ProfilePath();
    if (path.empty()) return false;
    std::string keyText = key != nullptr ? key : "";
    std::string valueText = value != nullptr ? value : "";
    os2profile::ProfileEdit edit;
    edit.app = app;
    edit.key = key != nullptr ? &keyText : nullptr;
    edit.value = value != nullptr ? &valueText : nullptr;
    return os2profile::UpdateProfile(path, edit);
}

} // namespace

extern "C" {

// Only the application-and-key form is supported: the lists of names that OS/2 returns for a
// null application or key are not needed here.
ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                                     ULONG cchBufferMax) {
    if (hini != HINI_USERPROFILE || pszApp == nullptr || pszKey == nullptr) return 0;
    if (pBuffer == nullptr || cchBufferMax == 0) return 0;
    char *buffer = static_cast<char *>(pBuffer);
    std::string profile;
    std::string value;
    std::string path = os2profile::ProfilePath();
    if (!path.empty() && os2profile::ReadProfile(path, profile) &&
        os2profile::FindValue(profile, pszApp, pszKey, value)) {
        return CopyOut(value.data(), value.size(), buffer, cchBufferMax);
    }
    if (pszDefault == nullptr) return 0;
    return CopyOut(pszDefault, std::strlen(pszDefault), buffer, cchBufferMax);
}

BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
    TraceLine trace("PrfWriteProfileString");
    trace.Str("app", pszApp).Str("key", pszKey).Str("value", pszData);
    bool ok = hini == HINI_USERPROFILE && pszApp != nullptr && WriteEntry(pszApp, pszKey, pszData);
    trace.Result(ok ? TRUE : FALSE);
    return ok ? TRUE : FALSE;
}

} // extern "C"
