// The tasks of the host-file library: each exported call creates one task with
// Task::GetInstance, hands it the caller's data, runs it and releases it before returning.
// A task object is used by one thread at a time.
#pragma once

#include <string>

// Selects the task that Task::GetInstance creates. The numbering is internal to the library
// and differs by build: the macOS build numbers the tasks 1, 2, 3, the Windows build 0, 1, 2.
// Any other value creates no task.
#ifdef KORVO_WINDOWS_BUILD
inline constexpr int kFirstTaskType = 0;
#else
inline constexpr int kFirstTaskType = 1;
#endif
enum Task_Type : int {
  Task_Type_CleanUp = kFirstTaskType,
  Task_Type_RevertHostFile,
  Task_Type_CleanUpRequired,
};

class Task {
 public:
  // Sets up the library's log first (once per load of the library, see LoggingService.h).
  Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Runs the task; returns a HostFileResult.
  virtual int performWorkflow() = 0;
  // Hands caller data to the task; the base ignores it and returns 0.
  virtual int setDataForTask(void* data);
  // Tasks are destroyed through a Task* and free all their members.
  virtual ~Task();

  // A new task of the type (owned by the caller, released with ReleaseInstance), or null for
  // a value outside Task_Type. Throws std::bad_alloc.
  static Task* GetInstance(Task_Type type);
  // Destroys *task when it is not null and sets *task to null. A null `task` does nothing.
  static void ReleaseInstance(Task** task);
  // A copy of `text` without its leading and trailing characters that occur in `set` (an
  // empty string when every character is in `set`).
  static std::string Trim(const std::string& text, const std::string& set);

  // Number of matches between the patterns and the hosts file's entries found by the task's
  // reading of the hosts file; 0 at construction and for the restore task.
  int count;
};
