// What the program's tests share: the window as the program makes it, and PATH for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Unit1.h"
#include "forms/application.h"
#include "forms/threads.h"
#include "modal_driver.h"

namespace testsupport {

// One main window per test, made as the program makes it and held in `main`. Jobs are never
// freed, but none may outlive the window that they reach through `main`, so a test ends only
// once every job has ended.
class MainWindowTest : public ::testing::Test {
protected:
    static constexpr int kJobsEndMs = 90000;

    void SetUp() override { forms::Application->CreateForm(ombrix::main); }
    void TearDown() override
    {
        // Well inside CTest's limit, so a stalled job fails here with its own message.
        EXPECT_TRUE(WaitUntil([] { return forms::TThread::Running() == 0; }, kJobsEndMs))
            << forms::TThread::Running() << " job(s) still running " << kJobsEndMs / 1000
            << " s after the test: a conversion or a follower stalled";
        delete ombrix::main;
        ombrix::main = nullptr;
    }
    ombrix::Tmain& form() { return *ombrix::main; }
};

// PATH set for one test, restored after it.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value)
    {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath()
    {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace testsupport
