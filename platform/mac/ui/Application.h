// The application object, its main-thread queue, the notification centre and worker threads.
//
// The main thread is the thread that loaded this library (the program's first thread); tests
// run on it too. Work for the user interface goes through MainQueue: a worker hands work to
// the main thread with runSync (and waits) or async; the main thread runs queued work while
// it waits for something (processUntil) and in Application::run.
//
// Notifications are posted from any thread and delivered to their observers on the main
// thread: a post on the main thread delivers at once, a post from another thread waits until
// the main thread has delivered it.
//
// Thread safety: MainQueue, NotificationCenter and WorkerThread may be used from any thread;
// Application, like the windows, from the main thread only.
#pragma once

#include <any>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mac/ui/Views.h"

namespace macplat {

class MainQueue {
 public:
  [[nodiscard]] static MainQueue& shared();
  [[nodiscard]] static bool isMainThread();

  // Queues `work` for the main thread.
  void async(std::function<void()> work);
  // Runs `work` on the main thread and returns when it has run: at once on the main thread,
  // otherwise queued. An exception thrown by `work` is rethrown in the caller.
  void runSync(const std::function<void()>& work);
  // Main thread: runs what is queued now. Returns how many items ran.
  std::size_t processPending();
  // Main thread: runs queued work, waiting for more, until `done` returns true (checked before
  // waiting and after each item or wake-up).
  void processUntil(const std::function<bool()>& done);
  // Wakes a main thread waiting in processUntil, so that it checks its condition again.
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
};

using NotificationUserInfo = std::map<std::string, std::any>;

struct Notification {
  std::string name;
  const void* sender = nullptr;
  NotificationUserInfo userInfo;
};

class NotificationCenter {
 public:
  using Token = std::uint64_t;
  using Handler = std::function<void(const Notification&)>;

  [[nodiscard]] static NotificationCenter& shared();

  // Calls `handler` for every notification `name` from `sender` (null: from any sender).
  // Returns the token that removes the observer.
  [[nodiscard]] Token addObserver(std::string name, const void* sender, Handler handler);
  // After this returns no further call of the observer starts.
  void removeObserver(Token token);
  // Delivers to the observers registered when delivery starts, in the order they registered,
  // on the main thread; returns once they have run.
  void post(std::string name, const void* sender, NotificationUserInfo userInfo = {});

 private:
  struct Observer {
    Token token;
    std::string name;
    const void* sender;
    std::shared_ptr<Handler> handler;
  };
  void deliver(const Notification& notification);

  std::mutex mutex_;
  std::vector<Observer> observers_;
  Token next_ = 1;
};

// Threads that work beside the main thread and end on their own. Whatever the work needs must
// be owned by the work itself (capture a shared_ptr), since nobody joins the thread.
class WorkerThread {
 public:
  // Starts `work` on a new detached thread.
  static void detach(std::function<void()> work);
  // Threads started by detach that have not ended yet.
  [[nodiscard]] static std::size_t running();
  // Main thread: runs main-thread work until every detached thread has ended.
  static void waitForAll();
};

// The name posted once by Application::finishLaunching.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunching";

class Application {
 public:
  [[nodiscard]] static Application& shared();

  // Posts kApplicationDidFinishLaunchingNotification (with the application as sender) the
  // first time it is called; later calls do nothing.
  void finishLaunching();
  // finishLaunching, then main-thread work until terminate. Returns after terminate; the
  // caller ends the program without further output (on the target system terminate does not
  // return).
  void run();
  void terminate();
  [[nodiscard]] bool isTerminated() const { return terminated_; }
  // Brings the application to the front.
  void activateIgnoringOtherApps(bool ignoringOtherApps);
  [[nodiscard]] bool isActive() const { return active_; }

  // The windows of the program, in the order they were registered; a controller registers
  // the windows it owns so that the front end can find the one to show.
  void addWindow(const std::shared_ptr<Window>& window);
  [[nodiscard]] std::vector<std::shared_ptr<Window>> windows() const;
  [[nodiscard]] Window* keyWindow() const { return key_; }
  // The key window when it is shown, else the last registered window on screen, else null.
  [[nodiscard]] Window* frontWindow() const;

  [[nodiscard]] Menu& mainMenu() { return mainMenu_; }

  // Back to the state of a new program: no windows, no menu items, not launched, not
  // terminated. For tests that start the application several times in one process.
  void reset();

 private:
  friend class Window;
  void setKeyWindow(Window* window) { key_ = window; }
  void forgetWindow(const Window* window);

  std::vector<std::weak_ptr<Window>> windows_;
  Window* key_ = nullptr;
  Menu mainMenu_;
  bool launched_ = false;
  bool terminated_ = false;
  bool active_ = false;
};

}  // namespace macplat
