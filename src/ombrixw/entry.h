// The program's entry: the application, its main window and the message loop.
#pragma once

#include "forms/application.h"

namespace ombrix {

using HINSTANCE = void*;
using LPSTR = char*;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWMINNOACTIVE = 7;

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The steps of WinMain for a main window of class Form, held in `reference`.
template <class Form>
int RunApplication(Form*& reference)
{
    try {
        forms::Application->Initialize();
        forms::Application->CreateForm(reference);
        forms::Application->Run();
    } catch (const forms::Exception& failure) {
        forms::Application->ShowException(failure);
    } catch (...) {
        try {
            throw forms::Exception("");
        } catch (const forms::Exception& failure) {
            forms::Application->ShowException(failure);
        }
    }
    return 0;
}

}  // namespace ombrix
