/*
 * Task is the base of the three workflows: GetInstance creates the one for a type with new, and
 * ReleaseInstance deletes it and nulls the caller's pointer.
 */
#include "Tarnwick/Source/Header/Task.h"

#include "Tarnwick/Source/Header/CleanUp.h"
#include "Tarnwick/Source/Header/CleanUpRequired.h"
#include "Tarnwick/Source/Header/LoggingService.h"
#include "Tarnwick/Source/Header/RevertHostFile.h"
#include "Tarnwick/Source/Header/PlatformLibraries.h"

// Every task sets up the logger, and InitializeLogger returns at once when it is already set up.
Task::Task() : count(0) { InitializeLogger(); }

Task::~Task() = default;

int Task::setDataForTask(void* /*data*/) { return 0; }

Task* Task::GetInstance(Task_Type type) {
  switch (type) {
    case Task_Type_CleanUp:
      return new CleanUp();
    case Task_Type_RevertHostFile:
      return new RevertHostFile();
    case Task_Type_CleanUpRequired:
      return new CleanUpRequired();
  }
  // Any other type gives null, which runTask reports as no task.
  return nullptr;
}

void Task::ReleaseInstance(Task** task) {
  if (task == nullptr || *task == nullptr) return;
  delete *task;
  *task = nullptr;
}

std::string Task::Trim(const std::string& text, const std::string& set) {
  return StringUtils::Trim(text, set);
}
