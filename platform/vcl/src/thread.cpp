// TThread: Execute on a thread of its own, started suspended.
#include <vcl/classes.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

// The sleeper waits on the wake-up count itself. A condition variable would
// do, but glibc's takes its mutex back marked as contended, so every wake-up
// cost the renderer one more system call to release it.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word)
{
    return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

TThread::TThread(bool /*CreateSuspended*/) : thread_([this] { Main(); })
{
    pthread_setname_np(thread_.native_handle(), "TThread");  // for top -H and debuggers
}

TThread::~TThread()
{
    StopAndWait();
}

void TThread::Main()
{
    {
        std::unique_lock lock(m_);
        SleepUntilWoken(lock);
        if (terminated_.load()) {
            finished_ = true;
            return;
        }
    }
    std::exception_ptr fatal;
    try {
        Execute();
    } catch (...) {
        fatal = std::current_exception();
    }
    std::lock_guard lock(m_);
    fatal_ = fatal;
    finished_ = true;
}

void TThread::Resume()
{
    {
        std::lock_guard lock(m_);
        if (!sleeping_)
            return;
        sleeping_ = false;
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    // Woken outside the lock, so the thread does not wake only to wait for
    // it: one system call per hand-off instead of two.
    Wake();
}

void TThread::Suspend()
{
    std::unique_lock lock(m_);
    // A pending stop request must not be slept through: the owner's single
    // wake-up may already have come.
    if (terminated_.load())
        return;
    sleeping_ = true;
    SleepUntilWoken(lock);
}

// With m_ held and sleeping_ set: returns, m_ held again, once a wake-up or
// a stop request has come. A wake-up between the unlock and the wait has
// moved the count on, and the wait then returns at once.
void TThread::SleepUntilWoken(std::unique_lock<std::mutex>& lock)
{
    while (sleeping_ && !terminated_.load()) {
        const std::uint32_t seen = wakes_.load(std::memory_order_relaxed);
        lock.unlock();
        syscall(SYS_futex, FutexWord(wakes_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        lock.lock();
    }
    sleeping_ = false;
}

void TThread::Wake()
{
    syscall(SYS_futex, FutexWord(wakes_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool TThread::IsSleeping() const
{
    std::lock_guard lock(m_);
    return sleeping_ && !finished_.load();
}

void TThread::Terminate()
{
    std::lock_guard lock(m_);
    terminated_ = true;
}

void TThread::StopAndWait()
{
    {
        std::lock_guard lock(m_);
        terminated_ = true;
        sleeping_ = false;
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    Wake();
    std::lock_guard join(joinMutex_);
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(m_);
    return fatal_;
}
