// TObject, TComponent, event types and TThread.
#pragma once

#include <vcl/property.h>
#include <vcl/sysutils.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// ---- events -------------------------------------------------------------
//
// Standard C++ has no bound-method pointer, so an event holds an object and
// a member function together:
//     item->OnClick = TNotifyEvent(this, &TfrmMain::miSelectInputClick);
//     item->OnClick = MakeEvent(this, &TfrmMain::miSelectInputClick);
// Any callable with the right signature is accepted too; a default event
// does nothing when invoked.
template <class... Args>
class TEvent {
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <class C, class B>
    requires std::is_base_of_v<B, C> TEvent(C* object, void (B::*method)(Args...))
        : f_([object, method](Args... a) { (object->*method)(a...); })
    {
    }
    template <class F>
    requires(std::is_invocable_v<F&, Args...> && !std::is_same_v<std::decay_t<F>, TEvent>) TEvent(F f)
        : f_(std::move(f))
    {
    }
    explicit operator bool() const { return static_cast<bool>(f_); }
    void operator()(Args... a) const
    {
        if (f_)
            f_(a...);
    }

private:
    std::function<void(Args...)> f_;
};

template <class C, class B, class... Args>
TEvent<Args...> MakeEvent(C* object, void (B::*method)(Args...))
{
    return TEvent<Args...>(object, method);
}

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateElement { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState {
public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShiftStateElement> elements)
    {
        for (auto e : elements)
            bits_ |= Bit(e);
    }
    bool Contains(TShiftStateElement e) const { return (bits_ & Bit(e)) != 0; }
    TShiftState& operator<<(TShiftStateElement e)
    {
        bits_ |= Bit(e);
        return *this;
    }
    TShiftState& operator>>(TShiftStateElement e)
    {
        bits_ &= ~Bit(e);
        return *this;
    }
    bool Empty() const { return bits_ == 0; }
    friend bool operator==(const TShiftState&, const TShiftState&) = default;

private:
    static unsigned Bit(TShiftStateElement e) { return 1u << static_cast<unsigned>(e); }
    unsigned bits_ = 0;
};

using TNotifyEvent = TEvent<TObject*>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;

// ---- components ----------------------------------------------------------

// Owns the components created with it as owner and deletes them, last
// created first, when it is deleted.
class TComponent : public TObject {
public:
    static constexpr const char* VclClassName = "TComponent";
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    String Name;
    int Tag = 0;
    vcl::ReadOnlyProperty<TComponent*, TComponent> Owner{this, [](const TComponent* c) { return c->owner_; }};
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_.at(static_cast<std::size_t>(i)); }

protected:
    // Deletes the owned components now (last first), so a subclass can end
    // them while its own state still exists.
    void DestroyComponents();

private:
    void Remove(TComponent* c);
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// ---- TThread -------------------------------------------------------------
//
// Execute runs on its own std::thread. The thread starts suspended: it waits
// for the first Resume() and does not run Execute if a stop request is
// pending by then. A base constructor cannot know when the derived one has
// finished, so CreateSuspended = false is taken as true here: call Resume()
// at the end of the derived constructor.
//
// Resume wakes a suspended thread and does nothing to a running one.
// Suspend, called by the thread itself, sleeps until the next Resume and
// returns at once while a stop request is pending, so StopAndWait (and the
// destructor) always end the thread. A derived destructor must call
// StopAndWait() first so that its own members outlive Execute.
class TThread : public TObject {
public:
    explicit TThread(bool CreateSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate();
    void StopAndWait();
    vcl::ReadOnlyProperty<bool, TThread> Terminated{this, [](const TThread* t) { return t->terminated_.load(); }};
    vcl::ReadOnlyProperty<bool, TThread> Finished{this, [](const TThread* t) { return t->finished_.load(); }};
    // Asleep: in the start gate or in Suspend, so the next Resume wakes it.
    vcl::ReadOnlyProperty<bool, TThread> Suspended{this, [](const TThread* t) { return t->IsSleeping(); }};
    // The exception that ended Execute, if any; nothing shows it.
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;
    // Only the thread itself may call this.
    void Suspend();

private:
    void Main();
    void SleepUntilWoken(std::unique_lock<std::mutex>& lock);
    void Wake();
    bool IsSleeping() const;
    mutable std::mutex m_;
    bool sleeping_ = true;  // waiting in the start gate or in Suspend
    // Bumped under m_ by each wake-up; the sleeper waits on it as a futex.
    std::atomic<std::uint32_t> wakes_{0};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_;
    std::mutex joinMutex_;
    std::thread thread_;
};
