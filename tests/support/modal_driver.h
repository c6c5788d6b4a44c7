// Drives the modal dialogs and message boxes that a test's action opens, as a user would:
// each queued step waits for the next modal window, records it and answers it.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "forms/controls.h"

namespace testsupport {

// How long a test waits for what should come at once: long enough for a sanitizer build on a
// loaded machine, and well below CTest's limit, so that a stall fails with the test's own message.
inline constexpr int kPatience = 45000;

struct SeenWindow {
    std::string title;
    std::string text;      // a message box's text
    int icon = 0;          // QMessageBox::Icon
    int buttons = 0;       // number of buttons of a message box
    std::string kind;      // "box" or "file dialog"
};

class ModalDriver {
public:
    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Steps, taken in order, one per modal window that appears.
    ModalDriver& AcceptBox();
    ModalDriver& ChooseFile(const std::string& path);
    ModalDriver& CancelDialog();
    ModalDriver& Then(std::function<void(QWidget*)> step);

    // Runs the event loop until every step has been taken (false after the timeout).
    bool WaitDone(int timeoutMs = kPatience);
    bool Done() const;
    const std::vector<SeenWindow>& Seen() const { return seen_; }

private:
    struct Impl;
    Impl* impl_;
    std::vector<SeenWindow> seen_;
};

// Runs the event loop until cond holds (false after the timeout).
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = kPatience);

// Clicks a control with the mouse, as a user would.
void Click(forms::TControl& control);
// Picks entry `index` of a drop-down list as a user would (raising its change event).
void Choose(forms::TComboBox& list, int index);

}  // namespace testsupport
