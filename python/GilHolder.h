#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The kernel id of the thread that holds the embedded interpreter's global
// lock (GIL) now; 0 when none does, when the interpreter is not running or
// when the interpreter's thread list stays busy for a second. It reads the
// holder's thread state only while that state is still in the
// interpreter's list, under the list's own lock: a holder that lets go and
// ends frees its state only after it left the list. Needs no GIL. Any
// thread.
unsigned long qvGilHolderThreadId(void);

#ifdef __cplusplus
}
#endif
