/*
 * Builds the message a user sees when opening something fails, adding the configuration settings
 * to set when the error says that no program could open it.
 */
#include "core/OpenFailure.h"

#include "core/SysInfo.h"
#include "core/SysShell.h"

wstr openFailureText(const wstr& target, uint32_t error, const wstr& alternatives) {
    wstr text;
    wstr::format(text, L"Cannot open \"{}\": {}", target, Sys::windowsErrorText(error, false));
    const bool noProgram = error == Sys::ERROR_NO_ASSOCIATION || error == Sys::ERROR_NO_TERMINAL;
    if (noProgram && !alternatives.empty())
        text += L" Or set " + alternatives + L" in the [external] section of your configuration.";
    return text;
}
