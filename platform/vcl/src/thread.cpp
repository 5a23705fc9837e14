// TThread: Execute on a thread of its own, started suspended.
#include <vcl/classes.h>

#include <pthread.h>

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
        cv_.wait(lock, [this] { return !sleeping_ || terminated_.load(); });
        sleeping_ = false;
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
    }
    // Woken outside the lock, so the thread does not wake only to wait for
    // it: one system call per hand-off instead of two.
    cv_.notify_all();
}

void TThread::Suspend()
{
    std::unique_lock lock(m_);
    // A pending stop request must not be slept through: the owner's single
    // wake-up may already have come.
    if (terminated_.load())
        return;
    sleeping_ = true;
    cv_.wait(lock, [this] { return !sleeping_ || terminated_.load(); });
    sleeping_ = false;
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
        cv_.notify_all();
    }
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
