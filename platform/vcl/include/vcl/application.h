// TApplication: the one application object, its event loop, message boxes
// and the forms it made.
#pragma once

#include <vcl/classes.h>
#include <vcl/property.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class QEventLoop;
class TForm;

namespace vcl::detail {
struct Access;
}

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Creates the QApplication (with the arguments vcl_main kept) and sets
    // the classic style.
    void Initialize();

    // Sets *variable before the constructor runs; OnCreate follows it. The
    // first form becomes the main form.
    template <class T>
    void CreateForm(T** variable)
    {
        void* storage = ::operator new(sizeof(T));
        T* form = static_cast<T*>(storage);
        *variable = form;
        try {
            ::new (storage) T(this);
        } catch (...) {
            *variable = nullptr;
            ::operator delete(storage);
            throw;
        }
        FormCreated(form);
    }

    // Shows the main form and runs the event loop until Terminate.
    void Run();
    // Asks the main loop to end and returns at once; safe before Run and
    // from any thread; a nested modal loop keeps running.
    void Terminate();
    vcl::ReadOnlyProperty<bool, TApplication> Terminated{this,
                                                         [](const TApplication* a) { return a->terminate_.load(); }};
    int MessageBox(const char* text, const char* caption, int flags);
    void ShowException(Exception* e);
    // Shows an exception caught in an event dispatch.
    void HandleException(const std::exception& e);

    vcl::StringProperty<TApplication> Title{this, [](TApplication* a) { a->TitleChanged(); }};
    // Sets the application icon (shown in every form's caption) from an
    // embedded XPM; Initialize loads "MAINICON" when it is embedded.
    bool SetIcon(const String& resourceName);

    TForm* MainForm() const { return mainForm_; }
    const std::vector<TForm*>& Forms() const { return forms_; }

    // Destroys the forms, last created first: each is hidden, runs OnDestroy
    // and is deleted. Afterwards the next CreateForm makes a new main form.
    void DestroyForms();
    // DestroyForms, then the QApplication goes away.
    void Shutdown();
    // The same for a process that ends with exitCode afterwards: should
    // Qt's own teardown not be over within `grace` (Qt 6.4's Wayland client
    // can deadlock in it), the process ends there, with exitCode.
    void Shutdown(int exitCode, std::chrono::milliseconds grace);
    // Keeps argc/argv for Initialize.
    void SetArguments(int* argc, char** argv);

    // Runs fn and shows an Exception (or std::exception) escaping it.
    void Dispatch(const std::function<void()>& fn);

private:
    void FormCreated(TForm* form);
    void TitleChanged();
    void ExitMainLoopLater();
    friend struct vcl::detail::Access;
    struct Private;  // the modal boxes in progress
    std::unique_ptr<Private> d_;
    int* argc_ = nullptr;
    char** argv_ = nullptr;
    int defaultArgc_ = 1;
    char defaultArg0_[8] = "vcl";
    char* defaultArgv_[2] = {defaultArg0_, nullptr};
    bool ownsQt_ = false;
    std::atomic<bool> terminate_{false};
    QEventLoop* mainLoop_ = nullptr;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
};

extern TApplication* Application;
