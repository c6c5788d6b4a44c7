// What the program's tests share: the window as the program makes it, and the environment for one
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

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

// An environment variable set for one test, restored after it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// PATH set for one test, restored after it.
class ScopedPath : public ScopedEnv {
public:
    explicit ScopedPath(const std::string& value) : ScopedEnv("PATH", value) {}
};

}  // namespace testsupport
