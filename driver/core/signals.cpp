// The context's I/O and sequence mutexes and its three signal groups.
#include <pthread.h>

#include "driver/core/context.h"

namespace {

// A bit enters created only once its primitive exists, so after a failure halfway destroyGroup
// takes down just what was made. The bits are added and not reset here, so a group has to arrive
// with created at 0, as destroyGroup leaves it.
bool initGroup(SignalGroup& g) {
  g.flag = 0;
  g.waiter = 0;
  if (pthread_mutex_init(&g.wait_mutex, nullptr) != 0) return false;
  g.created |= kSignalWaitMutex;
  if (pthread_mutex_init(&g.flag_mutex, nullptr) != 0) return false;
  g.created |= kSignalFlagMutex;
  if (pthread_cond_init(&g.cond, nullptr) != 0) return false;
  g.created |= kSignalCond;
  return true;
}

bool destroyGroup(SignalGroup& g) {
  bool ok = true;
  if (g.created & kSignalWaitMutex) {
    // The destroy call stands left of && so that it still runs when ok is already false.
    ok = pthread_mutex_destroy(&g.wait_mutex) == 0 && ok;
  }
  if (g.created & kSignalFlagMutex) {
    ok = pthread_mutex_destroy(&g.flag_mutex) == 0 && ok;
  }
  if (g.created & kSignalCond) {
    ok = pthread_cond_destroy(&g.cond) == 0 && ok;
  }
  g.created = 0;
  return ok;
}

}  // namespace

namespace dravix {
bool initSignalGroup(SignalGroup& group) { return initGroup(group); }
bool destroySignalGroup(SignalGroup& group) { return destroyGroup(group); }
}  // namespace dravix

int createIOMutex(LLDContext* ctx) {
  if (!ctx) return 0;
  // An existing mutex is kept, because initialising a live one again is undefined.
  if (ctx->sync.io_mutex_created) return 1;
  if (pthread_mutex_init(&ctx->sync.io_mutex, nullptr) != 0) return 0;
  ctx->sync.io_mutex_created = true;
  return 1;
}

void CloseInterface(LLDContext* ctx) {
  if (!ctx || !ctx->sync.io_mutex_created) return;
  pthread_mutex_destroy(&ctx->sync.io_mutex);
  ctx->sync.io_mutex_created = false;
}

int signalInit(LLDContext* ctx) {
  if (!ctx) return 0;
  // A failure from here on returns 0 without undoing the earlier steps. Their flags stay set, so
  // signalDestroy and CloseInterface can still release them.
  if (!createIOMutex(ctx)) return 0;
  // Recursive: UnlockScanner holds it over the release command, the thread
  // confirmation and EndJob, and the confirmation may run a feeder status command.
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return 0;
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int made = pthread_mutex_init(&ctx->sync.sequence_mutex, &attributes);
  // The attributes are released before made is tested, so both outcomes free them.
  pthread_mutexattr_destroy(&attributes);
  if (made != 0) return 0;
  ctx->sync.sequence_mutex_created = true;
  if (!initGroup(ctx->sync.start_reading)) return 0;
  if (!initGroup(ctx->sync.page_end)) return 0;
  if (!initGroup(ctx->sync.thread_ready)) return 0;
  return 1;
}

// Leaves the I/O mutex alone; that one belongs to CloseInterface. The flags are cleared even when
// a destroy call fails, so a second call finds nothing to do and returns 1.
int signalDestroy(LLDContext* ctx) {
  if (!ctx) return 0;
  // Destroys every primitive that exists, even after a failure, so nothing leaks.
  bool ok = true;
  if (ctx->sync.sequence_mutex_created) {
    ok = pthread_mutex_destroy(&ctx->sync.sequence_mutex) == 0 && ok;
    ctx->sync.sequence_mutex_created = false;
  }
  ok = destroyGroup(ctx->sync.start_reading) && ok;
  ok = destroyGroup(ctx->sync.page_end) && ok;
  ok = destroyGroup(ctx->sync.thread_ready) && ok;
  return ok ? 1 : 0;
}

void unlockMutexForMac(pthread_mutex_t* mutex) {
  if (!mutex) return;
  pthread_mutex_trylock(mutex);
  pthread_mutex_unlock(mutex);
}
