#pragma once
// The common exception base of every layer, and the file errors the platform raises.
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

namespace ok {

// Every error of the program carries a message meant for the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A file or stream could not be opened.
class EFOpenError : public Exception { using Exception::Exception; };
// A file could not be opened because another holder has it locked (it is in use).
class EFileInUse : public EFOpenError { using EFOpenError::EFOpenError; };
// A file could not be created.
class EFCreateError : public Exception { using Exception::Exception; };
// A read failed, or delivered fewer bytes than a read that must be whole needed.
class EReadError : public Exception { using Exception::Exception; };
// A write failed or was short: the device is full or protected.
class EWriteError : public Exception { using Exception::Exception; };
// A write stopped because the device (or the user's share of it) is full. The first `written`
// bytes of the request reached the file; the file ends there.
class EDiskFull : public EWriteError {
public:
    EDiskFull(const std::string& message, size_t bytesWritten) : EWriteError(message), written(bytesWritten) {}
    size_t written;
};
// Any other input/output failure (a folder that cannot be made, a failed close or seek).
class EInOutError : public Exception { using Exception::Exception; };

// The message of an error followed by those of the errors that caused it (raised with
// std::throw_with_nested), outermost first, each after ": ".
inline std::string MessageWithCauses(const std::exception& e) {
    std::string text = e.what();
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    if (!nested || !nested->nested_ptr()) return text;
    try {
        nested->rethrow_nested();
    } catch (const std::exception& cause) {
        text += ": " + MessageWithCauses(cause);
    } catch (...) {
    }
    return text;
}

}  // namespace ok
