// C, not C++: the interpreter's internal headers, which hold the lock of its
// thread list, build as C only.
#define Py_BUILD_CORE 1
#include <Python.h>
#include <internal/pycore_interp.h>
#include <internal/pycore_runtime.h>

#include "python/GilHolder.h"

#include <time.h>

#if PY_VERSION_HEX >= 0x030C0000
#error "from Python 3.12 the current thread state is per thread: find the holder anew"
#endif

static unsigned long listedThreadId(const _PyRuntimeState* runtime, const PyThreadState* wanted) {
    for (PyInterpreterState* interp = runtime->interpreters.head; interp; interp = interp->next)
        for (PyThreadState* state = interp->threads.head; state; state = state->next)
            if (state == wanted)
                return state->native_thread_id;
    return 0;
}

// Tried without waiting, at most a thousand times a millisecond apart: the
// lock is held only briefly, and a timed wait would go through a call that
// the thread sanitizer does not see as taking the lock.
static int takeListLock(PyThread_type_lock listLock) {
    const struct timespec pause = {0, 1000000};
    for (int tries = 0; tries < 1000; ++tries) {
        if (PyThread_acquire_lock(listLock, NOWAIT_LOCK) == PY_LOCK_ACQUIRED)
            return 1;
        nanosleep(&pause, NULL);
    }
    return 0;
}

unsigned long qvGilHolderThreadId(void) {
    _PyRuntimeState* runtime = &_PyRuntime;
    PyThread_type_lock listLock = runtime->interpreters.mutex;
    if (!listLock || !takeListLock(listLock))
        return 0;
    const PyThreadState* holder =
        (const PyThreadState*)_Py_atomic_load_relaxed(&runtime->gilstate.tstate_current);
    const unsigned long id = holder ? listedThreadId(runtime, holder) : 0;
    PyThread_release_lock(listLock);
    return id;
}
