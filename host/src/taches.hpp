// The few threads that run the commands' work off the main thread: however many calls
// the page makes, they wait their turn here instead of each starting a thread.
#pragma once

#include <functional>

namespace tilver {

inline constexpr unsigned FILS_TACHES = 4;

// Queues the task; one of the threads runs it. The threads are never joined: a task
// stuck on the system does not keep the process from ending.
void en_tache(std::function<void()> tache);

}  // namespace tilver
