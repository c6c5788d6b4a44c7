// The application object: start-up, the main window, the message loop, message boxes and the
// error dialog.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "classes.h"
#include "sysutils.h"

namespace forms {

class TForm;

// Message box flags, as the program passes them.
constexpr int MB_OK = 0x0;
constexpr int MB_ICONSTOP = 0x10;
constexpr int MB_ICONERROR = MB_ICONSTOP;
constexpr int MB_SETFOREGROUND = 0x10000;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();

    // Stores the form's address in `reference` before its constructor runs, as the program's
    // global pointer must already hold it then; on failure the reference goes back to null.
    // The first form created becomes the main window.
    template <class T>
    void CreateForm(T*& reference)
    {
        void* memory = ::operator new(sizeof(T));
        reference = static_cast<T*>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        Adopt(reference);
    }

    // Shows the main window and dispatches messages until Terminate or the main window closes.
    void Run();
    void Terminate();

    TForm* MainForm() const { return mainForm_; }
    // Called by a form that is being destroyed.
    void FormDestroyed(TForm* form);

    // The program file's name without folder, cut before its first ".", lower case after the
    // first character.
    std::string Title() const;
    static std::string TitleOf(const std::string& fileName);

    // The program file's full path. Any thread.
    std::string ExeName() const;

    // A modal box for the whole application; safe to call from a job thread, which then waits
    // until the box has been dismissed. Returns the button pressed (1 for OK).
    int MessageBox(const std::string& text, const std::string& caption, int flags);

    // The error dialog for the exception being handled (inside a catch block).
    void HandleException();
    void ShowException(const std::exception& failure);

    // The error dialog's text: the message, with "." added unless it is empty or ends in a
    // character at or below ".".
    static std::string ErrorText(const std::string& message);

private:
    void Adopt(TForm* form);

    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;

// The process's application object, made before the program's entry runs. It holds the Qt
// application and the jobs' lifetime guard.
class ApplicationHost {
public:
    ApplicationHost(int& argc, char** argv);
    ~ApplicationHost();
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // Ends the process with `code`. While job threads still run they may still reach the main
    // window, so the process then ends at once without destroying anything; otherwise the main
    // window and the application are destroyed first.
    [[noreturn]] void Exit(int code);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace forms
