/*
 * Passes an event between threads through a flag that stays set until a waiter or a reset clears
 * it, so a raise with nobody waiting is not lost. Raising and waiting both take wait_mutex before
 * flag_mutex; reversing that order in one of them could deadlock. Several raises before a wait
 * count as one.
 */
#include "driver/acquisition/signal_group.h"

#include <pthread.h>

#include "driver/runtime/clock.h"

namespace dravix::acquisition {

void RaiseSignal(SignalGroup& g) {
  pthread_mutex_lock(&g.wait_mutex);
  pthread_mutex_lock(&g.flag_mutex);
  g.flag = 1;
  pthread_mutex_unlock(&g.flag_mutex);
  if (g.waiter != 0) pthread_cond_signal(&g.cond);
  pthread_mutex_unlock(&g.wait_mutex);
}

bool WaitSignalRound(SignalGroup& g, uint32_t ms) {
  pthread_mutex_lock(&g.wait_mutex);
  pthread_mutex_lock(&g.flag_mutex);
  if (g.flag == 1) {
    g.flag = 0;
    pthread_mutex_unlock(&g.flag_mutex);
    pthread_mutex_unlock(&g.wait_mutex);
    return true;
  }
  pthread_mutex_unlock(&g.flag_mutex);
  // wait_mutex is held from the flag test up to the sleep, so a raise cannot fall unseen between
  // them.
  g.waiter = 1;
  clockTimedWait(&g.cond, &g.wait_mutex, ms);
  g.waiter = 0;
  // A raise during the wait is taken now rather than one round later.
  pthread_mutex_lock(&g.flag_mutex);
  const bool raised = g.flag == 1;
  if (raised) g.flag = 0;
  pthread_mutex_unlock(&g.flag_mutex);
  pthread_mutex_unlock(&g.wait_mutex);
  return raised;
}

void WakeSignalWaiter(SignalGroup& g) {
  pthread_mutex_lock(&g.wait_mutex);
  pthread_cond_broadcast(&g.cond);
  pthread_mutex_unlock(&g.wait_mutex);
}

void ResetSignal(SignalGroup& g) {
  pthread_mutex_lock(&g.flag_mutex);
  g.flag = 0;
  pthread_mutex_unlock(&g.flag_mutex);
}

}  // namespace dravix::acquisition
