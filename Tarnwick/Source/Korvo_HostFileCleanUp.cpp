#include "Tarnwick/Source/Header/Korvo_HostFileCleanUp.h"

#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/Task.h"
#include "Tarnwick/Source/Header/Utilities.h"
#include "platform/image/MachineImage.h"

namespace {

// Creates the task, hands it `data` when given, runs it and releases it. No exception
// crosses the C boundary.
int runTask(Task_Type type, void* data, int* count) noexcept {
  Task* task = nullptr;
  try {
    // Without a machine image there is no machine to act on: not even the log is set up.
    if (!machine::requireImage("Tarnwick", kLibraryMachineOs)) return HostFileResult_NoTask;
    task = Task::GetInstance(type);
    if (task == nullptr) return HostFileResult_NoTask;
    if (data != nullptr) task->setDataForTask(data);
    const int result = task->performWorkflow();
    if (count != nullptr) *count = task->count;
    Task::ReleaseInstance(&task);
    return result;
  } catch (...) {
    Task::ReleaseInstance(&task);
    return HostFileResult_Exception;
  }
}

}  // namespace

int Korvo_Tarnwick_CleanHostFile(int* count) {
  return runTask(Task_Type_CleanUp, nullptr, count);
}

int Korvo_Tarnwick_CleanHostFileForDomains(const char* const* domains, int* count) {
  if (domains == nullptr || domains[0] == nullptr || count == nullptr) {
    return HostFileResult_InvalidArguments;
  }
  return runTask(Task_Type_CleanUp, const_cast<void*>(static_cast<const void*>(domains)), count);
}

int Korvo_Tarnwick_CleanUpRequired(int* count) {
  return runTask(Task_Type_CleanUpRequired, nullptr, count);
}

int Korvo_Tarnwick_RevertHostFile() { return runTask(Task_Type_RevertHostFile, nullptr, nullptr); }
