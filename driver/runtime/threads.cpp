// Thin wrappers over POSIX threads, mutexes and condition variables.
#include <pthread.h>

#include <cerrno>

#include <cstdlib>

#include "druz.h"

// Wraps pthread objects behind plain pointers and integer ids, turning pthread results into the
// layer's own codes. Mutexes and conditions live in heap blocks that the caller owns from the New
// call to the matching Dispose call, which also clears the caller's pointer. Thread ids are
// pthread_t values stored directly in a DRUZThreadID, which is why the size is checked at compile
// time.
static_assert(sizeof(pthread_t) <= sizeof(DRUZThreadID), "thread id must fit");

extern "C" {

// Returns 0 when no thread was started, so callers test for 0 and not for an error code. The
// argument must stay valid for as long as the routine uses it.
DRUZThreadID DRUZNewThread(void* attributes, void* (*routine)(void*), void* argument) {
  if (attributes || !routine) return 0;
  pthread_t t;
  if (pthread_create(&t, nullptr, routine, argument) != 0) return 0;
  return static_cast<DRUZThreadID>(t);
}

// Waits for the thread to end and drops the routine's return value.
int32_t DRUZJoinThread(DRUZThreadID t) {
  if (t == 0) return DRUZ_ERR_ARGUMENT;
  return pthread_join(static_cast<pthread_t>(t), nullptr) == 0 ? DRUZ_OK : DRUZ_ERR_ARGUMENT;
}

// Clears only the caller's copy of the id. Join first, since the id is needed for that.
int32_t DRUZDisposeThread(DRUZThreadID* t) {
  if (!t || *t == 0) return DRUZ_ERR_ARGUMENT;
  *t = 0;
  return DRUZ_OK;
}

void* DRUZNewMutex(void* attributes) {
  if (attributes) return nullptr;
  auto* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  if (!m) return nullptr;
  if (pthread_mutex_init(m, nullptr) != 0) {
    // Only a successfully initialized mutex may reach the caller, so the raw block is given back
    // here.
    std::free(m);
    return nullptr;
  }
  return m;
}

int32_t DRUZDisposeMutex(void** m) {
  if (!m || !*m) return DRUZ_ERR_ARGUMENT;
  // If destroying fails, the block and the caller's pointer are both kept, so the handle remains
  // usable.
  if (pthread_mutex_destroy(static_cast<pthread_mutex_t*>(*m)) != 0) return DRUZ_ERR_ARGUMENT;
  std::free(*m);
  *m = nullptr;
  return DRUZ_OK;
}

int32_t DRUZLockMutex(void* m) {
  if (!m) return DRUZ_ERR_ARGUMENT;
  return pthread_mutex_lock(static_cast<pthread_mutex_t*>(m)) == 0 ? DRUZ_OK : DRUZ_ERR_ARGUMENT;
}

int32_t DRUZUnlockMutex(void* m) {
  if (!m) return DRUZ_ERR_ARGUMENT;
  return pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m)) == 0 ? DRUZ_OK : DRUZ_ERR_ARGUMENT;
}

// Has three results: 0 when the lock was taken, 1 when it is already held, and the argument error
// for anything else. Only 0 obliges the caller to unlock.
int32_t DRUZTryLockMutex(void* m) {
  if (!m) return DRUZ_ERR_ARGUMENT;
  int r = pthread_mutex_trylock(static_cast<pthread_mutex_t*>(m));
  if (r == 0) return 0;
  return r == EBUSY ? 1 : DRUZ_ERR_ARGUMENT;
}

void* DRUZNewCond(void* attributes) {
  if (attributes) return nullptr;
  auto* c = static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t)));
  if (!c) return nullptr;
  if (pthread_cond_init(c, nullptr) != 0) {
    std::free(c);
    return nullptr;
  }
  return c;
}

int32_t DRUZDisposeCond(void** c) {
  if (!c || !*c) return DRUZ_ERR_ARGUMENT;
  // As with the mutex, the memory is freed only after the destroy call succeeded.
  if (pthread_cond_destroy(static_cast<pthread_cond_t*>(*c)) != 0) return DRUZ_ERR_ARGUMENT;
  std::free(*c);
  *c = nullptr;
  return DRUZ_OK;
}

// The caller must hold the mutex, which is released during the wait and held again on return.
// POSIX allows a wake-up without a signal, so call this in a loop that tests the condition.
int32_t DRUZWaitCond(void* c, void* m) {
  if (!c || !m) return DRUZ_ERR_ARGUMENT;
  return pthread_cond_wait(static_cast<pthread_cond_t*>(c), static_cast<pthread_mutex_t*>(m)) == 0
             ? DRUZ_OK
             : DRUZ_ERR_ARGUMENT;
}

// Wakes all waiting threads, not just one, so each waiter must test its condition again.
int32_t DRUZSignalCond(void* c) {
  if (!c) return DRUZ_ERR_ARGUMENT;
  return pthread_cond_broadcast(static_cast<pthread_cond_t*>(c)) == 0 ? DRUZ_OK : DRUZ_ERR_ARGUMENT;
}

}  // extern "C"
