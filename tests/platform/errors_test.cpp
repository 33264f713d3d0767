// MessageWithCauses: an error's message, then the message of each error it was raised over.
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

// The message is built inside the handler, while the exception and the causes nested in it are
// still alive; only the finished string leaves the function.
std::string Caught(void (*raise)()) {
    try {
        raise();
    } catch (const std::exception& e) {
        return ok::MessageWithCauses(e);
    }
    // Reached only if raise returns normally. No case expects this text, so a lambda that throws
    // nothing fails its case.
    return "nothing was raised";
}

TEST(MessageWithCauses, ToldOutermostFirst) {
    struct Case {
        const char* what;
        void (*raise)();
        std::string want;
    };
    const Case cases[] = {
        {"no cause", [] { throw ok::EReadError("Stream read failed"); }, "Stream read failed"},
        {"two causes",
         [] {
             try {
                 try {
                     throw ok::EFCreateError("Cannot create file \"/t/x\": Permission denied");
                 } catch (const ok::Exception&) {
                     // std::throw_with_nested takes the exception being handled as the cause, so
                     // each call has to sit inside the catch block of the error below it.
                     std::throw_with_nested(ok::EInOutError("Stream open failed"));
                 }
             } catch (const ok::Exception&) {
                 std::throw_with_nested(ok::Exception("Error compressing file list"));
             }
         },
         "Error compressing file list: Stream open failed: Cannot create file \"/t/x\": Permission denied"},
        {"a cause that is no std::exception",
         [] {
             try {
                 throw 42;
             } catch (...) {
                 // The nested cause is an int, which has no message to add, so the expected text
                 // stops at "outer" with no trailing separator.
                 std::throw_with_nested(ok::Exception("outer"));
             }
         },
         "outer"},
        {"raised with nesting outside a handler", [] { std::throw_with_nested(ok::Exception("alone")); }, "alone"},
    };
    for (const Case& c : cases) EXPECT_EQ(Caught(c.raise), c.want) << c.what;
}

}  // namespace
