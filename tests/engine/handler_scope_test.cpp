// HandlerScope: handlers and settings set for a scope are what they were once it ends, however it
// ends; a handler set in the scope reaches the one it replaced.
#include "engine/handler_scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Check and Workers start at values other than false and 0, so a member that was merely cleared
// can be told from one that was put back.
struct Source {
    std::function<void(std::string&)> OnName;
    std::function<void(int&)> OnProgress;
    bool Check = true;
    int Workers = -1;
};

TEST(HandlerScope, PutsBackWhatWasSetHoweverTheScopeEnds) {
    Source s;
    std::vector<std::string> told;
    s.OnName = [&](std::string& n) { told.push_back("outer " + n); };
    // Both passes share one Source, so the second starts from what the first put back.
    for (const bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "ended by an exception" : "ended normally");
        try {
            ok::HandlerScope scope(s.OnName, s.OnProgress, s.Check, s.Workers);
            s.OnName = [&](std::string& n) { told.push_back("inner " + n); };
            s.OnProgress = [](int& p) { p = -1; };
            s.Check = false;
            s.Workers = 0;
            std::string n = "a";
            s.OnName(n);
            if (raise) throw std::runtime_error("stop");
        } catch (const std::runtime_error&) {
        }
        // Asserted rather than expected, because calling an empty std::function on the lines below
        // would throw.
        ASSERT_TRUE(s.OnName);
        std::string n = "b";
        s.OnName(n);
        EXPECT_FALSE(s.OnProgress);
        EXPECT_TRUE(s.Check);
        EXPECT_EQ(s.Workers, -1);
    }
    // Each pass adds "inner a" from within the scope, then "outer b" from the handler that is back
    // after it.
    EXPECT_EQ(told, (std::vector<std::string>{"inner a", "outer b", "inner a", "outer b"}));
}

TEST(HandlerScope, AHandlerOfTheScopeCallsTheOneItReplaced) {
    Source s;
    int outerCalls = 0;
    s.OnProgress = [&](int& p) {
        ++outerCalls;
        p += 10;
    };
    {
        ok::HandlerScope scope(s.OnName, s.OnProgress);
        EXPECT_FALSE(scope.Saved(s.OnName));
        // The lambda holds a reference into the scope, so it may be called only while the scope
        // lives. With p = 1 the outer handler makes 11 and the doubling 22.
        s.OnProgress = [&outer = scope.Saved(s.OnProgress)](int& p) {
            outer(p);
            p *= 2;
        };
        int p = 1;
        s.OnProgress(p);
        EXPECT_EQ(p, 22);
    }
    int p = 1;
    s.OnProgress(p);
    EXPECT_EQ(p, 11);
    EXPECT_EQ(outerCalls, 2);
}

TEST(HandlerScope, ClearHidesTheHandlersAndRestoreBringsThemBackOnce) {
    Source s;
    s.OnName = [](std::string& n) { n = "renamed"; };
    s.Workers = 4;
    ok::HandlerScope scope(s.OnName, s.Workers);
    scope.Clear();
    EXPECT_FALSE(s.OnName);
    // Clear leaves a setting at the zero of its type, not at the member's own default of -1.
    EXPECT_EQ(s.Workers, 0);
    scope.Restore();
    ASSERT_TRUE(s.OnName);
    EXPECT_EQ(s.Workers, 4);
    // Set after the early restore: the end of the scope leaves it.
    s.Workers = 7;
    scope.Restore();
    EXPECT_EQ(s.Workers, 7);
}

TEST(HandlerScope, SavedOfAnotherMemberIsRefused) {
    Source s;
    ok::HandlerScope scope(s.OnName);
    std::function<void(std::string&)> other;
    // The type is the same as that of s.OnName and both are empty, so only the object's identity
    // can tell them apart.
    EXPECT_THROW(scope.Saved(other), std::logic_error);
}

}  // namespace
