/*
 * Main-thread work runs through one queue that any thread can fill. The main thread drains it in
 * processUntil, which both waitForAll and Application::run use. async, wake and each ending worker
 * notify the queue so that this loop checks its condition again. Notifications reach observers
 * through runSync, so handlers always run on the main thread. The worker counter links detach to
 * waitForAll.
 */
#include "platform/mac/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace macplat {

namespace {

// Taken while the library is loaded, which happens on the program's first thread.
const std::thread::id mainThreadId = std::this_thread::get_id();

// Counts the detached threads that have not finished; waitForAll stops when it reaches zero.
std::atomic<std::size_t> runningWorkers{0};

}  // namespace

MainQueue& MainQueue::shared() {
  static MainQueue queue;
  return queue;
}

bool MainQueue::isMainThread() { return std::this_thread::get_id() == mainThreadId; }

void MainQueue::async(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  changed_.notify_all();
}

// On the main thread the work runs directly, because queuing it and then waiting would block the
// only thread that drains the queue. Otherwise the locals below outlive the queued lambda, since
// this call does not return before done is set.
void MainQueue::runSync(const std::function<void()>& work) {
  if (isMainThread()) {
    work();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::exception_ptr failure;
  async([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // failure is written before done is set under doneMutex, so the waiter reads the exception
    // after its wait ends.
    std::lock_guard<std::mutex> lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock<std::mutex> lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

// The queue is swapped out under the lock and the items run without it. An item that calls async
// does not block, and what it queues runs in a later call and is not counted here.
std::size_t MainQueue::processPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
  return batch.size();
}

// The condition is checked before each item and after each wake-up, and items run outside the
// lock.
void MainQueue::processUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (queue_.empty()) {
        // A wake-up without work only means: look at the condition again.
        changed_.wait(lock);
        if (queue_.empty()) continue;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void MainQueue::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* sender, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tokens start at 1 and only grow, so a token of 0 names no observer.
  const Token token = next_++;
  observers_.push_back({token, std::move(name), sender, std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(observers_, [token](const Observer& observer) { return observer.token == token; });
}

void NotificationCenter::post(std::string name, const void* sender, NotificationUserInfo userInfo) {
  const Notification notification{std::move(name), sender, std::move(userInfo)};
  // The notification lives on the caller's stack. That works because runSync returns only after
  // delivery.
  MainQueue::shared().runSync([&] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& notification) {
  // Matching observers are copied under the lock, but handlers run without it. A handler may
  // therefore add or remove observers or post again, and observers added during delivery are not
  // called.
  std::vector<Observer> matching;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Observer& observer : observers_)
      if (observer.name == notification.name && (!observer.sender || observer.sender == notification.sender))
        matching.push_back(observer);
  }
  for (const Observer& observer : matching) {
    bool stillObserving = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                   [&](const Observer& current) { return current.token == observer.token; });
    }
    // An observer removed by an earlier one during this delivery is not called any more.
    if (stillObserving) (*observer.handler)(notification);
  }
}

void WorkerThread::detach(std::function<void()> work) {
  ++runningWorkers;
  std::thread([work = std::move(work)]() mutable {
    work();
    work = nullptr;  // what the work owns goes before the thread counts as ended
    --runningWorkers;
    // Waking the main thread lets waitForAll see the lowered count.
    MainQueue::shared().wake();
  }).detach();
}

std::size_t WorkerThread::running() { return runningWorkers.load(); }

void WorkerThread::waitForAll() {
  MainQueue::shared().processUntil([] { return runningWorkers.load() == 0; });
}

Application& Application::shared() {
  static Application application;
  return application;
}

void Application::finishLaunching() {
  if (launched_) return;
  launched_ = true;
  NotificationCenter::shared().post(kApplicationDidFinishLaunchingNotification, this);
}

void Application::run() {
  finishLaunching();
  MainQueue::shared().processUntil([this] { return terminated_; });
}

void Application::terminate() {
  terminated_ = true;
  MainQueue::shared().wake();
}

void Application::activateIgnoringOtherApps(bool) { active_ = true; }

void Application::addWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

// Windows are held weakly, and destroyed ones are skipped.
std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> live;
  for (const auto& weak : windows_)
    if (auto window = weak.lock()) live.push_back(std::move(window));
  return live;
}

// Without a shown key window, the last visible non-sheet window in registration order wins.
Window* Application::frontWindow() const {
  if (key_ && key_->isVisible()) return key_;
  Window* front = nullptr;
  for (const auto& window : windows())
    if (window->isVisible() && !window->isSheet()) front = window.get();
  return front;
}

void Application::forgetWindow(const Window* window) {
  if (key_ == window) key_ = nullptr;
}

void Application::reset() {
  windows_.clear();
  key_ = nullptr;
  mainMenu_ = Menu();
  launched_ = false;
  terminated_ = false;
  active_ = false;
}

}  // namespace macplat
